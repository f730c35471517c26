#pragma once
// The character-capsule mover: an upright capsule that moves only when told to, by Move(displacement).
// Move sweeps the capsule through the world, climbs steps up to stepOffset, walks up slopes up to
// slopeLimit degrees, slides along walls and steeper slopes, and keeps skinWidth from what it touches.
// Bodies do not push it; it blocks them like a kinematic body. Which layers it collides with follows
// the collision matrix for its object's layer (read at every Move). Triggers see it like a body.
// Moving the transform by hand places it there (nothing is swept). It is also a collider: ray casts and
// overlaps find it.
#include <cstdint>
#include "platform/engine/physics/Collider.h"

namespace propyard {

enum class CollisionFlags : uint8_t { None = 0, Sides = 1, Above = 2, Below = 4 };
constexpr CollisionFlags operator|(CollisionFlags a, CollisionFlags b) { return CollisionFlags(uint8_t(a) | uint8_t(b)); }
constexpr CollisionFlags operator&(CollisionFlags a, CollisionFlags b) { return CollisionFlags(uint8_t(a) & uint8_t(b)); }
inline CollisionFlags& operator|=(CollisionFlags& a, CollisionFlags b) { return a = a | b; }
constexpr bool HasFlag(CollisionFlags set, CollisionFlags flag) { return (uint8_t(set) & uint8_t(flag)) != 0; }

class CharacterController final : public Collider {
public:
    // Full height including both caps (default 2), radius (0.5), centre in the object's local space.
    float height() const { return m_height; }
    void SetHeight(float h);
    float radius() const { return m_radius; }
    void SetRadius(float r);
    Vector3 center() const { return m_center; }
    void SetCenter(Vector3 c);
    // Steepest walkable slope in degrees (default 45): steeper ground counts as a wall and is slid down.
    float slopeLimit() const { return m_slopeLimit; }
    void SetSlopeLimit(float degrees);
    // Highest step that is climbed without jumping (default 0.3, at most the height).
    float stepOffset() const { return m_stepOffset; }
    void SetStepOffset(float h);
    // The gap kept to obstacles (default 0.08); contact within it counts as touching.
    float skinWidth() const { return m_skinWidth; }
    void SetSkinWidth(float w);
    // Moves shorter than this are ignored (default 0.001).
    float minMoveDistance() const { return m_minMoveDistance; }
    void SetMinMoveDistance(float d);

    // Moves by `motion` (world units) at once and returns what the capsule touched on the way: Below
    // (walkable ground), Sides (walls, steep slopes, bodies), Above (a ceiling while moving up).
    CollisionFlags Move(Vector3 motion);
    // Touching walkable ground at the end of the last Move.
    bool isGrounded() const { return HasFlag(m_flags, CollisionFlags::Below); }
    CollisionFlags collisionFlags() const { return m_flags; }
    // The distance the last Move covered divided by the frame time.
    Vector3 velocity() const { return m_velocity; }

    ColliderKind kind() const override { return ColliderKind::Character; }
    void AppendWorldTriangles(std::vector<Vector3>& vertices, std::vector<uint32_t>& indices) const override;

private:
    float m_height = 2.0f;
    float m_radius = 0.5f;
    Vector3 m_center;
    float m_slopeLimit = 45.0f;
    float m_stepOffset = 0.3f;
    float m_skinWidth = 0.08f;
    float m_minMoveDistance = 0.001f;
    CollisionFlags m_flags = CollisionFlags::None;
    Vector3 m_velocity;
};

} // namespace propyard
