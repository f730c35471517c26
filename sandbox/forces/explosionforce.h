#pragma once
// An explosive (a bomb, a shell): when its collider first touches something it pushes every body in the
// blast sphere away with the physics engine's explosion impulse and then vanishes. Every contact that
// starts in that same physics step explodes as well; the object is destroyed before the next step (or
// in the frame pass when no further step comes), so later contacts never see it.
#include "platform/engine.h"
#include "platform/engine/physics/Physics.h"
#include <vector>

namespace propyard {

class explosionforce : public Component {
public:
    // The colliders found by the last explosion.
    std::vector<Ref<Collider>> hitColliders;
    float blastRadius = 0;
    float explosionPower = 0;
    LayerMask explosionLayers;

    void OnContactEnter(const Contact& contact) override;
    void OnPhysicsStep() override;
    void OnFrame() override;

private:
    // Pushes the bodies of the colliders (on `explosionLayers`) overlapping the blast sphere around the
    // point: each collider whose own object has a body unfreezes that body and gives it one explosion
    // impulse, so a body with several such colliders is pushed once per collider.
    void ExplosionWork(Vector3 explosionPoint);
    void DestroyIfExploded();

    bool m_exploded = false;
};

} // namespace propyard
