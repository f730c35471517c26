#pragma once
// The look area: a touch that comes down on it (or on a button that does not block the touch pad) can
// steer the view. Usually stretched over the whole screen; it draws nothing and is a backdrop: a press
// that lands on a control or a panel of any canvas, above or below the pad's, goes there instead.
// `sensitivity` is used when a caller asks with sensitivity 0; a locked mouse cursor and the gamepad's
// right stick (`gamepadLookSpeed` pixels per second at full tilt) look around too.
#include "platform/engine/ui/UiElement.h"

namespace propyard {

class TouchPad : public UiElement {
public:
    float sensitivity = 0.1f;
    float gamepadLookSpeed = 900;

    void OnEnabled() override;
    bool IsBackdrop() const override { return true; }
};

} // namespace propyard
