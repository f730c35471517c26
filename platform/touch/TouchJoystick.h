#pragma once
// The movement joystick: a round area that a finger drags. Its value is the finger's offset from the
// area's centre over the area's half size, scaled down to unit length when longer; without a finger
// the mapped keys (W A S D by default) or the gamepad's left stick move it. Running while the vertical
// value is at least `runningThreshold`.
#include "platform/engine/ui/UiElement.h"

namespace propyard {

class TouchJoystick : public UiElement {
public:
    float runningThreshold = 0.75f;
    // Stick values below this length read as centred (gamepad sticks rest a little off centre).
    float gamepadDeadZone = 0.15f;
    Color baseColor{1, 1, 1, 0.18f};
    Color knobColor{1, 1, 1, 0.55f};
    Color runColor{1, 0.85f, 0.2f, 0.7f};

    void OnEnabled() override;
    bool IsControl() const override { return true; }
    bool IsInteractableControl() const override;
    void Draw(UiPainter& painter, const DrawContext& ctx) override;
};

} // namespace propyard
