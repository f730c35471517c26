#pragma once
// Shifts its object (the held weapon's holder) against the look movement ("Mouse X", "Mouse Y") by
// `value` local units per unit of input, at most `maxAmount` on each of x and y, and lets it drift back
// to its rest position; z never changes. Inert until `value` and `smooth` are given.
#include "platform/engine.h"

namespace propyard {

class WeaponSway : public Component {
public:
    float value = 0;
    float maxAmount = 0;
    float smooth = 0;        // each frame closes frame time x smooth (at most all) of the gap
    Vector3 initialPosition; // rest position, captured at start

    // The offset for the given axis values: each component -axis x value, clamped to +-maxAmount.
    Vector2 Offset(float mouseX, float mouseY) const;

    void OnStarted() override { initialPosition = transform().localPosition(); }
    void OnFrame() override;
};

} // namespace propyard
