#pragma once
// The records that contact reports carry. Built by the physics world after each step and handed to
// Component::OnContactEnter / OnContactStay / OnContactExit of both objects; valid during the call only
// (copy what you need). The pointers are never null except `rigidbody` (the other collider is static or
// a character) and, on a contact exit, `points` may be empty.
#include <vector>
#include "platform/engine/math/Math.h"

namespace propyard {

class Collider;
class Rigidbody;
class Transform;
class SceneObject;

struct ContactPoint {
    Vector3 point;           // world position, midway between the two surfaces
    Vector3 normal;          // unit, pointing from the other collider towards this one
    float separation = 0;    // distance between the surfaces; negative while they overlap
    Collider* thisCollider = nullptr;
    Collider* otherCollider = nullptr;
};

struct Contact {
    Collider* collider = nullptr;      // the other collider
    Rigidbody* rigidbody = nullptr;    // the other collider's body (none for static colliders)
    Transform* transform = nullptr;    // the other body's transform, or the other collider's
    SceneObject* object = nullptr; // the other collider's object
    Collider* thisCollider = nullptr;  // the collider of the receiving side
    // Velocity of the other side relative to this one at the first contact point, measured before the
    // step that produced the report (so a body landing on the floor reports its impact speed).
    Vector3 relativeVelocity;
    // The impulse the solver applied over the step, as a vector along the contact normals.
    Vector3 impulse;
    std::vector<ContactPoint> points;

    int contactCount() const { return int(points.size()); }
    const ContactPoint& GetContact(int i) const { return points[size_t(i)]; }
};

} // namespace propyard
