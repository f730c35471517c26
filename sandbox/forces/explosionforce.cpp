/*
 * Turns a contact into a blast and puts off the object's own removal. OnContactEnter explodes and
 * raises a flag; the next physics step or frame pass, whichever comes first, sees it and destroys
 * the object.
 */
#include "sandbox/forces/explosionforce.h"

namespace propyard {

void explosionforce::OnContactEnter(const Contact& contact) {
    // A contact that carries no points explodes at the object's position.
    Vector3 point = contact.points.empty() ? transform().position() : contact.points.front().point;
    ExplosionWork(point);
    m_exploded = true;
}

void explosionforce::ExplosionWork(Vector3 explosionPoint) {
    std::vector<Collider*> found = Physics(*this).OverlapSphere(explosionPoint, blastRadius, explosionLayers);
    hitColliders.assign(found.begin(), found.end());
    for (Collider* c : found) {
        Rigidbody* rb = c->GetComponent<Rigidbody>(); // on the collider's own object only
        if (!rb) continue;
        // Comes before the impulse, because a kinematic body does not respond to forces.
        rb->SetKinematic(false);
        rb->AddExplosionForce(explosionPower, explosionPoint, blastRadius, 1.0f, ForceMode::Impulse);
    }
}

void explosionforce::DestroyIfExploded() {
    if (m_exploded) scene().Destroy(object());
}

void explosionforce::OnPhysicsStep() {
    DestroyIfExploded();
}

void explosionforce::OnFrame() {
    DestroyIfExploded();
}

} // namespace propyard
