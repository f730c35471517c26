#pragma once
// A sphere collider: `radius` (default 0.5) around `center`; the largest axis of the scale scales it.
#include "platform/engine/physics/Collider.h"

namespace propyard {

class SphereCollider final : public Collider {
public:
    Vector3 center() const { return m_center; }
    void SetCenter(Vector3 c);
    float radius() const { return m_radius; }
    void SetRadius(float r);

    ColliderKind kind() const override { return ColliderKind::Sphere; }
    void AppendWorldTriangles(std::vector<Vector3>& vertices, std::vector<uint32_t>& indices) const override;

private:
    Vector3 m_center;
    float m_radius = 0.5f;
};

} // namespace propyard
