#pragma once
// Ties its object's configurable joint to the rigid body of its parent object when it starts (a wheel
// to its car, a part to its frame). A parent without a body leaves the joint anchored to the world.
#include "platform/engine.h"
#include "platform/engine/physics/Rigidbody.h"

namespace propyard {

class JointParent : public Component {
public:
    // The parent object and its rigid body, as found at start.
    Ref<SceneObject> test;
    Ref<Rigidbody> connected;

    void OnStarted() override;
};

} // namespace propyard
