/*
 * Passes a body component's settings, forces and pose requests to its Bullet body. Setters store
 * the value and flag the change to the world. Forces and moves gather in pending fields until the
 * next step, while velocities and teleports go straight to Bullet when an actor exists. Without an
 * actor the component's own fields and its transform answer instead. Getters that need the built
 * body call Flush first, and since that can rebuild, they test m_actor again afterwards.
 */
#include "platform/engine/physics/Rigidbody.h"
#include "platform/engine/physics/detail/BulletWorld.h"

#include <cmath>

namespace propyard {

using namespace physics_detail;

namespace {
float StepOf(const Component& c) { return c.engine().time().fixedDeltaTime; }
} // namespace

Rigidbody::~Rigidbody() {
    if (m_world) Access::Impl(*m_world).RemoveBody(*this);
}

void Rigidbody::OnEnabled() {
    m_world = &Physics(*this);
    Access::Impl(*m_world).AddBody(*this);
}

void Rigidbody::OnDisabled() {
    if (m_world) Access::Impl(*m_world).RemoveBody(*this);
}

void Rigidbody::Changed(int what) {
    if (m_world && m_actor) Access::Impl(*m_world).BodyChanged(*this, what);
}

void Rigidbody::SetMass(float mass) {
    // The negated test also catches NaN. Zero and negative masses become 1e-7, so the divisions by
    // m_mass in AddForce never divide by zero.
    if (!(mass > 1e-7f)) mass = 1e-7f;
    if (mass == m_mass) return;
    m_mass = mass;
    Changed(kChangeMass);
}

void Rigidbody::SetDrag(float drag) {
    // With 0 as the first argument std::max also turns NaN into 0.
    drag = std::max(0.0f, drag);
    if (drag == m_drag) return;
    m_drag = drag;
    Changed(kChangeFlags);
}

void Rigidbody::SetAngularDrag(float drag) {
    drag = std::max(0.0f, drag);
    if (drag == m_angularDrag) return;
    m_angularDrag = drag;
    Changed(kChangeFlags);
}

void Rigidbody::SetUseGravity(bool on) {
    if (on == m_useGravity) return;
    m_useGravity = on;
    Changed(kChangeFlags);
}

void Rigidbody::SetKinematic(bool on) {
    if (on == m_isKinematic) return;
    m_isKinematic = on;
    // Forces gathered while dynamic are dropped, or they would still be waiting when the body
    // turns dynamic again. Targets of MovePosition and MoveRotation have their own flags and stay.
    if (on) {
        m_pendingLinear = m_pendingAngular = m_pendingTorque = Vector3();
        m_hasPending = false;
    }
    Changed(kChangeKinematic);
}

void Rigidbody::SetFreezeRotation(bool on) {
    if (on == m_freezeRotation) return;
    m_freezeRotation = on;
    if (on) m_angularVelocity = Vector3();
    Changed(kChangeFlags);
}

void Rigidbody::SetInterpolation(RigidbodyInterpolation mode) {
    if (mode == m_interpolation) return;
    m_interpolation = mode;
    Changed(kChangeFlags);
}

void Rigidbody::SetCollisionDetectionMode(CollisionDetectionMode mode) {
    if (mode == m_collisionDetection) return;
    m_collisionDetection = mode;
    Changed(kChangeFlags);
}

Vector3 Rigidbody::velocity() const { return m_actor ? FromBt(m_actor->bt->getLinearVelocity()) : m_velocity; }

void Rigidbody::SetVelocity(Vector3 v) {
    if (!m_actor) {
        m_velocity = v;
        return;
    }
    m_actor->bt->setLinearVelocity(ToBt(v));
    // Bullet does not move sleeping bodies, so a non-zero velocity has to wake this one. Setting
    // zero leaves a sleeper asleep.
    if (v.sqrMagnitude() > 0) m_actor->bt->activate(true);
}

Vector3 Rigidbody::angularVelocity() const { return m_actor ? FromBt(m_actor->bt->getAngularVelocity()) : m_angularVelocity; }

void Rigidbody::SetAngularVelocity(Vector3 w) {
    if (m_freezeRotation) w = Vector3();
    if (!m_actor) {
        m_angularVelocity = w;
        return;
    }
    m_actor->bt->setAngularVelocity(ToBt(w));
    if (w.sqrMagnitude() > 0) m_actor->bt->activate(true);
}

Vector3 Rigidbody::GetPointVelocity(Vector3 worldPoint) const {
    // Adds w x r to the linear velocity. A spin of (0, 0, 2) at a point (3, 0, 0) from the centre
    // of mass adds (0, 6, 0).
    return velocity() + Vector3::Cross(angularVelocity(), worldPoint - worldCenterOfMass());
}

Vector3 Rigidbody::position() const {
    if (!m_actor) return transform().position();
    Access::Impl(*m_world).Flush();
    if (!m_actor || !m_actor->inWorld) return transform().position();
    const btTransform& t = m_actor->bt->getWorldTransform();
    // Bullet's origin is the centre of mass, so the turned offset is taken off. Unrotated, with
    // com (0, 0.5, 0) and Bullet's origin at (2, 3, 0), the result is (2, 2.5, 0).
    return FromBt(t.getOrigin()) - FromBt(t.getRotation()) * m_actor->com;
}

Quaternion Rigidbody::rotation() const {
    if (!m_actor) return transform().rotation();
    Access::Impl(*m_world).Flush();
    if (!m_actor || !m_actor->inWorld) return transform().rotation();
    return FromBt(m_actor->bt->getWorldTransform().getRotation());
}

void Rigidbody::SetPosition(Vector3 p) {
    // Read before the transform moves; it also flushes, so the actor used below is up to date.
    Quaternion q = rotation();
    transform().SetPosition(p);
    if (!m_actor || !m_actor->inWorld) return;
    btTransform pose = Pose(p + q * m_actor->com, q);
    m_actor->bt->setWorldTransform(pose);
    // Bullet keeps a second pose for interpolation, which would otherwise still start from the old
    // place.
    m_actor->bt->setInterpolationWorldTransform(pose);
    // Taking over the new version keeps the next step from treating this as a transform moved by
    // hand.
    m_actor->version = transform().version();
    // Refreshes the broadphase bounds, so queries made before the next step find the body at its
    // new place.
    Access::Impl(*m_world).world.updateSingleAabb(m_actor->bt.get());
    m_actor->bt->activate(true);
}

void Rigidbody::SetRotation(Quaternion q) {
    q = Quaternion::Normalize(q);
    Vector3 p = position();
    transform().SetRotation(q);
    if (!m_actor || !m_actor->inWorld) return;
    // The turn is about the transform's origin, so the centre of mass swings around p: an offset
    // of (1, 0, 0) turned half around y ends at p + (-1, 0, 0).
    btTransform pose = Pose(p + q * m_actor->com, q);
    m_actor->bt->setWorldTransform(pose);
    m_actor->bt->setInterpolationWorldTransform(pose);
    m_actor->version = transform().version();
    Access::Impl(*m_world).world.updateSingleAabb(m_actor->bt.get());
    m_actor->bt->activate(true);
}

void Rigidbody::MovePosition(Vector3 p) {
    // The last call before a step wins; targets are not summed as forces are.
    m_movePosition = p;
    m_hasMovePosition = true;
    if (m_world && m_actor) Access::Impl(*m_world).AddPending(*this);
}

void Rigidbody::MoveRotation(Quaternion q) {
    m_moveRotation = Quaternion::Normalize(q);
    m_hasMoveRotation = true;
    if (m_world && m_actor) Access::Impl(*m_world).AddPending(*this);
}

Vector3 Rigidbody::centerOfMass() const {
    if (m_world && m_actor) {
        Access::Impl(*m_world).Flush();
        if (m_actor) return m_actor->com;
    }
    return m_customCenterOfMass ? m_centerOfMass : Vector3();
}

void Rigidbody::SetCenterOfMass(Vector3 local) {
    m_customCenterOfMass = true;
    m_centerOfMass = local;
    // Child shapes are placed relative to the centre of mass, so moving it counts as a shape
    // change.
    Changed(kChangeShape);
}

void Rigidbody::ResetCenterOfMass() {
    if (!m_customCenterOfMass) return;
    m_customCenterOfMass = false;
    Changed(kChangeShape);
}

Vector3 Rigidbody::worldCenterOfMass() const { return position() + rotation() * centerOfMass(); }

void Rigidbody::AddVelocityChange(Vector3 dv, Vector3 dw) {
    if (m_isKinematic) return;
    m_pendingLinear += dv;
    m_pendingAngular += dw;
    m_hasPending = true;
    if (m_world && m_actor) Access::Impl(*m_world).AddPending(*this);
}

void Rigidbody::AddForce(Vector3 force, ForceMode mode) {
    const float step = StepOf(*this);
    switch (mode) {
    // The mass is used at the time of the call, so a later SetMass does not rescale what is
    // pending. 10 N on 2 kg with a step of 0.02 s adds 0.1 m/s.
    case ForceMode::Force: AddVelocityChange(force * (step / m_mass), {}); break;
    case ForceMode::Acceleration: AddVelocityChange(force * step, {}); break;
    case ForceMode::Impulse: AddVelocityChange(force / m_mass, {}); break;
    case ForceMode::VelocityChange: AddVelocityChange(force, {}); break;
    }
}

void Rigidbody::AddRelativeForce(Vector3 localForce, ForceMode mode) { AddForce(rotation() * localForce, mode); }

void Rigidbody::AddTorque(Vector3 torque, ForceMode mode) {
    if (m_isKinematic) return;
    const float step = StepOf(*this);
    switch (mode) {
    // Force and Impulse stay torques, as turning them into spin takes the inertia, which is not at
    // hand here. The other two modes ignore inertia and go directly into the angular velocity
    // change.
    case ForceMode::Force: m_pendingTorque += torque; break;
    case ForceMode::Impulse: m_pendingTorque += torque / step; break; // an impulse is that torque over one step
    case ForceMode::Acceleration: m_pendingAngular += torque * step; break;
    case ForceMode::VelocityChange: m_pendingAngular += torque; break;
    }
    m_hasPending = true;
    if (m_world && m_actor) Access::Impl(*m_world).AddPending(*this);
}

void Rigidbody::AddRelativeTorque(Vector3 localTorque, ForceMode mode) { AddTorque(rotation() * localTorque, mode); }

void Rigidbody::AddForceAtPosition(Vector3 force, Vector3 worldPosition, ForceMode mode) {
    if (m_isKinematic) return;
    // This call also puts the body on the world's pending list, so the torque added below needs no
    // AddPending.
    AddForce(force, mode);
    // The turning part, as a torque in the same units.
    Vector3 r = worldPosition - worldCenterOfMass();
    const float step = StepOf(*this);
    Vector3 f = force;
    // Modes that ignore mass are multiplied by it to get a force or impulse. A VelocityChange of 3
    // m/s on 2 kg gives 6, and at a 1 m arm with a 0.02 s step the torque is 6 / 0.02 = 300.
    if (mode == ForceMode::Acceleration || mode == ForceMode::VelocityChange) f = force * m_mass;
    Vector3 torque = Vector3::Cross(r, f);
    if (mode == ForceMode::Impulse || mode == ForceMode::VelocityChange) torque = torque / step;
    m_pendingTorque += torque;
    m_hasPending = true;
}

void Rigidbody::AddExplosionForce(float force, Vector3 position, float radius, float upwardsModifier, ForceMode mode) {
    if (m_isKinematic) return;
    Vector3 com = worldCenterOfMass();
    Vector3 nearest = com;
    if (m_world && m_actor && m_actor->inWorld && m_actor->top) {
        btVector3 mn, mx;
        m_actor->top->getAabb(m_actor->bt->getWorldTransform(), mn, mx);
        // Clamps the position into the world-axis bounds; inside them the distance is 0. From (5,
        // 0, 0) to bounds of -1 to 1 it is 4, and a radius of 10 scales the force by 0.6.
        nearest = Vector3::Min(Vector3::Max(position, FromBt(mn)), FromBt(mx));
    }
    float distance = Vector3::Distance(nearest, position);
    float scale = 1.0f;
    if (radius > 0) {
        if (distance >= radius) return;
        scale = 1.0f - distance / radius;
    }
    Vector3 from = position - Vector3::up() * upwardsModifier;
    Vector3 dir = (com - from).normalized();
    // No direction is left when the lowered position meets the centre of mass, so the push goes
    // straight up.
    if (dir.sqrMagnitude() == 0) dir = Vector3::up();
    AddForce(dir * (force * scale), mode);
}

bool Rigidbody::IsSleeping() const {
    if (!m_world || !m_actor) return false;
    Access::Impl(*m_world).Flush();
    return m_actor && m_actor->inWorld && m_actor->bt->getActivationState() == ISLAND_SLEEPING;
}

void Rigidbody::Sleep() {
    if (!m_world || !m_actor) return;
    Access::Impl(*m_world).Flush();
    if (!m_actor || !m_actor->inWorld) return;
    // Velocities are cleared first, or the body would carry on with them once woken.
    m_actor->bt->setLinearVelocity(btVector3(0, 0, 0));
    m_actor->bt->setAngularVelocity(btVector3(0, 0, 0));
    // The forced variant also applies to bodies whose deactivation is disabled, where
    // setActivationState would do nothing.
    m_actor->bt->forceActivationState(ISLAND_SLEEPING);
}

void Rigidbody::WakeUp() {
    if (m_actor) m_actor->bt->activate(true);
}

} // namespace propyard
