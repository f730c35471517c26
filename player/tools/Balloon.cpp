#include "player/tools/Balloon.h"

#include "platform/engine/physics/Physics.h"

namespace propyard {

void Balloon::OnPhysicsStep() {
    // Asked every step: a weld can take the body away and hand the object to another one.
    Rigidbody* body = GetComponentInParent<Rigidbody>();
    if (!body || body->isKinematic() || !body->isActiveAndEnabled()) return;
    if (body->velocity().y >= maxRiseSpeed) return;
    body->AddForceAtPosition(Vector3::up() * lift, transform().position(), ForceMode::Force);
}

void Balloon::OnAfterFrame() {
    if (keepUpright) transform().SetRotation(Quaternion::identity());
}

} // namespace propyard
