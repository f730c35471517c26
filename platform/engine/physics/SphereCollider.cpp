/*
 * Stores a sphere's centre and radius, reports real changes through ShapeChanged, and can append
 * the sphere as world triangles.
 */
#include "platform/engine/physics/SphereCollider.h"
#include "platform/engine/core/Mesh.h"
#include "platform/engine/core/Transform.h"

namespace propyard {

void SphereCollider::SetCenter(Vector3 c) {
    if (c == m_center) return;
    m_center = c;
    ShapeChanged();
}

void SphereCollider::SetRadius(float r) {
    if (r == m_radius) return;
    m_radius = r;
    ShapeChanged();
}

void SphereCollider::AppendWorldTriangles(std::vector<Vector3>& vertices, std::vector<uint32_t>& indices) const {
    auto sphere = Mesh::Sphere(std::fabs(m_radius), 12, 8);
    // The centre offset is applied first, so the object's scale and rotation act on it too.
    AppendMesh(sphere->vertices, sphere->indices, transform().localToWorldMatrix() * Matrix4x4::Translate(m_center),
               vertices, indices);
}

} // namespace propyard
