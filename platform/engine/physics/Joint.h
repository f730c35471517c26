#pragma once
// Base of joints. A joint ties the Rigidbody on its own object to `connectedBody`, or to a fixed point
// of the world when that is none. The fields are plain data: a change (including the connected body)
// takes effect at the next physics step, when the joint is rebuilt.
//
// Anchors: `anchor` is in the object's local (scaled) space; `connectedAnchor` is in the connected
// body's local space, or in world space without a connected body. With autoConfigureConnectedAnchor the
// connected anchor is taken from where the anchor is when the joint is built, so the joint starts at
// rest; the rest orientation is likewise the relative orientation at that moment.
// A joint whose force exceeds breakForce (newtons) or torque exceeds breakTorque breaks: its component
// is destroyed at the end of the frame.
#include <cstdint>
#include "platform/engine/core/Component.h"
#include "platform/engine/core/Ref.h"
#include "platform/engine/math/Math.h"

namespace propyard {

class PhysicsWorld;
class Rigidbody;
namespace physics_detail {
struct JointRec;
struct Access;
} // namespace physics_detail

class Joint : public Component {
public:
    ~Joint() override;

    Ref<Rigidbody> connectedBody;
    Vector3 anchor;
    Vector3 connectedAnchor;
    bool autoConfigureConnectedAnchor = true;
    // The joint's primary (x) and secondary (y) axes in the object's local space.
    Vector3 axis{1, 0, 0};
    Vector3 secondaryAxis{0, 1, 0};
    // The two bodies collide with each other only when this is set.
    bool enableCollision = false;
    float breakForce = Maths::Infinity;
    float breakTorque = Maths::Infinity;

    void SetConnectedBody(Rigidbody* body);
    // The body on this object that the joint moves (none: the joint does nothing and says so).
    Rigidbody* body() const;
    // True once the joint has been built into the world.
    bool isBuilt() const;

    void OnEnabled() final;
    void OnDisabled() final;

protected:
    Joint() = default;

private:
    friend class PhysicsWorld;
    friend struct physics_detail::Access;
    PhysicsWorld* m_world = nullptr;
    physics_detail::JointRec* m_rec = nullptr;
};

} // namespace propyard
