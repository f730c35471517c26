#pragma once
// Tilts its object (a view or weapon holder) a little against the look movement ("Mouse X", "Mouse Y")
// and lets it settle back to its rest rotation. Inert until `intensity` and `smooth` are given.
#include "platform/engine.h"

namespace propyard {

class Sway : public Component {
public:
    float intensity = 0; // degrees of tilt per unit of axis input
    float smooth = 0;    // each frame closes frame time x smooth (at most all) of the gap to the target
    bool isMine = false; // input is followed only when set; otherwise it only settles back
    Quaternion origin_rotation; // rest rotation, captured at start

    void OnStarted() override { origin_rotation = transform().localRotation(); }
    void OnFrame() override { UpdateSway(); }
    void UpdateSway();
};

} // namespace propyard
