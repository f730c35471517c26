#pragma once
// Three arrows at the held body's origin along the rotation axes the physics gun uses, shown while the
// player rotates the body (the gun's OnRotation event). Each arrow model points along its local up.
#include "platform/engine.h"

namespace propyard {

class PhysicsGunInteractionBehavior;

class AxisArrows : public Component {
public:
    Ref<SceneObject> XAxis, YAxis, ZAxis;
    bool _arrowActive = false;
    Ref<PhysicsGunInteractionBehavior> _gun;

    void EnableArrows(bool enable);

    void OnStarted() override;
    void OnFrame() override;

private:
    void SetArrowPos(Vector3 up, Vector3 right, Vector3 forward, Transform& t);
};

} // namespace propyard
