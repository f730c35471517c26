#pragma once
// Operations on the kit for widgets bound in data (a pause panel, a settings toggle).
#include "platform/engine/core/Component.h"

namespace propyard {

class TouchControls : public Component {
public:
    // All buttons, joysticks and the touch pad at once.
    void SetInteractable(bool on);
    void SetAutoFire(bool on);
    void SetCursorLocked(bool on);
    void ToggleCursorLock();
};

} // namespace propyard
