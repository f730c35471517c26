#pragma once
// A capsule collider: `height` is the full length including both caps (default 2), `radius` (0.5), along
// the local axis `direction` (X, Y or Z; default Y), around `center`. A height below twice the radius
// makes it a sphere.
#include "platform/engine/physics/Collider.h"

namespace propyard {

enum class CapsuleDirection { X = 0, Y = 1, Z = 2 };

class CapsuleCollider final : public Collider {
public:
    Vector3 center() const { return m_center; }
    void SetCenter(Vector3 c);
    float radius() const { return m_radius; }
    void SetRadius(float r);
    float height() const { return m_height; }
    void SetHeight(float h);
    CapsuleDirection direction() const { return m_direction; }
    void SetDirection(CapsuleDirection d);

    ColliderKind kind() const override { return ColliderKind::Capsule; }
    void AppendWorldTriangles(std::vector<Vector3>& vertices, std::vector<uint32_t>& indices) const override;

private:
    Vector3 m_center;
    float m_radius = 0.5f;
    float m_height = 2.0f;
    CapsuleDirection m_direction = CapsuleDirection::Y;
};

} // namespace propyard
