#pragma once
// A rigid body: makes its object (and the colliders on it and below it that have no body of their own)
// move under physics. Poses are written back to the transform after every physics step; moving the
// transform by hand teleports the body at the next step (a kinematic body moves there smoothly, pushing
// what it meets).
//
// Units: kilograms, metres, seconds; angular velocities in radians per second.
// Forces are collected and applied at the next physics step:
//   Force           newtons, applied over one step:     delta v = F * step / mass
//   Acceleration    metres per second squared, one step: delta v = a * step
//   Impulse         newton seconds:                      delta v = J / mass
//   VelocityChange  metres per second:                   delta v = v (mass ignored)
// Kinematic bodies ignore forces; they follow MovePosition/MoveRotation and their transform.
#include "platform/engine/core/Component.h"
#include "platform/engine/math/Math.h"

namespace propyard {

class PhysicsWorld;
namespace physics_detail {
struct Actor;
struct Access;
} // namespace physics_detail

enum class ForceMode { Force = 0, Acceleration = 1, Impulse = 2, VelocityChange = 3 };
// Interpolate: rendering reads a pose between the last two steps, so bodies move smoothly at any frame
// rate; Extrapolate predicts from the velocity instead. The body's own position/rotation stay exact.
enum class RigidbodyInterpolation { None = 0, Interpolate = 1, Extrapolate = 2 };
// The continuous modes sweep the body each step (swept-sphere continuous collision detection) so fast
// bodies do not tunnel through thin walls; Discrete tests at the step's end poses only.
enum class CollisionDetectionMode { Discrete = 0, Continuous = 1, ContinuousDynamic = 2, ContinuousSpeculative = 3 };

class Rigidbody final : public Component {
public:
    ~Rigidbody() override;

    float mass() const { return m_mass; }
    void SetMass(float mass);
    // Linear and angular damping per second: velocity scales by 1 / (1 + drag * step) every step.
    float drag() const { return m_drag; }
    void SetDrag(float drag);
    float angularDrag() const { return m_angularDrag; }
    void SetAngularDrag(float drag);
    bool useGravity() const { return m_useGravity; }
    void SetUseGravity(bool on);
    bool isKinematic() const { return m_isKinematic; }
    void SetKinematic(bool on);
    // Physics no longer turns the body (contacts, torques); MoveRotation and rotation still do.
    bool freezeRotation() const { return m_freezeRotation; }
    void SetFreezeRotation(bool on);
    RigidbodyInterpolation interpolation() const { return m_interpolation; }
    void SetInterpolation(RigidbodyInterpolation mode);
    CollisionDetectionMode collisionDetectionMode() const { return m_collisionDetection; }
    void SetCollisionDetectionMode(CollisionDetectionMode mode);

    Vector3 velocity() const;
    void SetVelocity(Vector3 v);
    Vector3 angularVelocity() const;
    void SetAngularVelocity(Vector3 w);
    // Velocity of the body at a world point (linear plus angular part).
    Vector3 GetPointVelocity(Vector3 worldPoint) const;

    // The body's pose as physics has it (the transform may show an interpolated pose). Setting them
    // teleports the body and its transform at once.
    Vector3 position() const;
    void SetPosition(Vector3 p);
    Quaternion rotation() const;
    void SetRotation(Quaternion q);
    // Moves the body to the pose at the next physics step: a kinematic body travels there during the
    // step (with the velocity that takes), a dynamic body is placed there.
    void MovePosition(Vector3 p);
    void MoveRotation(Quaternion q);

    // Centre of mass relative to the transform (unscaled local axes). By default the volume-weighted
    // centre of the body's colliders; setting it overrides that until ResetCenterOfMass.
    Vector3 centerOfMass() const;
    void SetCenterOfMass(Vector3 local);
    void ResetCenterOfMass();
    Vector3 worldCenterOfMass() const;

    void AddForce(Vector3 force, ForceMode mode = ForceMode::Force);
    void AddRelativeForce(Vector3 localForce, ForceMode mode = ForceMode::Force);
    void AddTorque(Vector3 torque, ForceMode mode = ForceMode::Force);
    void AddRelativeTorque(Vector3 localTorque, ForceMode mode = ForceMode::Force);
    void AddForceAtPosition(Vector3 force, Vector3 worldPosition, ForceMode mode = ForceMode::Force);
    // The explosion push: `force` scaled by 1 - d / radius, where d is the distance from `position` to
    // the nearest point of the body's bounds (full strength inside them, none at or beyond the radius;
    // a radius of 0 or less gives full strength at any distance). It pushes along the line from
    // `position` lowered by `upwardsModifier` to the centre of mass, so bodies fly up as well as out.
    void AddExplosionForce(float force, Vector3 position, float radius, float upwardsModifier = 0.0f,
                           ForceMode mode = ForceMode::Force);

    bool IsSleeping() const;
    void Sleep();
    void WakeUp();

    void OnEnabled() override;
    void OnDisabled() override;

private:
    friend class PhysicsWorld;
    friend struct physics_detail::Access;
    void Changed(int what);
    void AddVelocityChange(Vector3 dv, Vector3 dw);

    float m_mass = 1.0f;
    float m_drag = 0.0f;
    float m_angularDrag = 0.05f;
    bool m_useGravity = true;
    bool m_isKinematic = false;
    bool m_freezeRotation = false;
    bool m_customCenterOfMass = false;
    RigidbodyInterpolation m_interpolation = RigidbodyInterpolation::None;
    CollisionDetectionMode m_collisionDetection = CollisionDetectionMode::Discrete;
    Vector3 m_centerOfMass;
    // Kept while the body is not in the world (disabled, not yet built).
    Vector3 m_velocity, m_angularVelocity;
    // Collected until the next step (world axes).
    Vector3 m_pendingLinear, m_pendingAngular, m_pendingTorque;
    bool m_hasPending = false;
    bool m_hasMovePosition = false, m_hasMoveRotation = false;
    Vector3 m_movePosition;
    Quaternion m_moveRotation;

    PhysicsWorld* m_world = nullptr;
    physics_detail::Actor* m_actor = nullptr;
};

} // namespace propyard
