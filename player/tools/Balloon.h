#pragma once
// A tied balloon: it floats above the point it was tied to and lifts the body it hangs on. Each physics
// step it pushes the nearest rigid body above it in the hierarchy (the body of the object it is tied
// to, or of the group that object was welded into) upwards at the tie point with `lift` newtons, as
// long as that body rises slower than `maxRiseSpeed`; a body heavy enough stays down, a light one floats
// up, and one tied off-centre tilts towards the balloon. It keeps itself upright in world space.
#include "platform/engine.h"

namespace propyard {

class Balloon : public Component {
public:
    float lift = 15;        // newtons
    float maxRiseSpeed = 3; // metres per second; no lift while the body rises faster
    bool keepUpright = true;

    void OnPhysicsStep() override;
    void OnAfterFrame() override;
};

} // namespace propyard
