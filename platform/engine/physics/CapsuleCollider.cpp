/*
 * Keeps a capsule's dimensions and axis, reports real changes through ShapeChanged, and builds its
 * world triangles from a Y-aligned mesh.
 */
#include "platform/engine/physics/CapsuleCollider.h"
#include "platform/engine/core/Mesh.h"
#include "platform/engine/core/Transform.h"

namespace propyard {

void CapsuleCollider::SetCenter(Vector3 c) {
    if (c == m_center) return;
    m_center = c;
    ShapeChanged();
}

void CapsuleCollider::SetRadius(float r) {
    if (r == m_radius) return;
    m_radius = r;
    ShapeChanged();
}

void CapsuleCollider::SetHeight(float h) {
    if (h == m_height) return;
    m_height = h;
    ShapeChanged();
}

void CapsuleCollider::SetDirection(CapsuleDirection d) {
    if (d == m_direction) return;
    m_direction = d;
    ShapeChanged();
}

void CapsuleCollider::AppendWorldTriangles(std::vector<Vector3>& vertices, std::vector<uint32_t>& indices) const {
    float r = std::fabs(m_radius);
    // Signs are dropped and the length is at least both caps: radius 0.5 with height 0.6 gives
    // length 1, a sphere.
    auto capsule = Mesh::Capsule(r, std::max(std::fabs(m_height), 2 * r), 12, 4);
    // The built-in capsule runs along Y; turn it onto the collider's axis.
    Quaternion turn = m_direction == CapsuleDirection::X ? Quaternion::AngleAxis(90, Vector3::forward())
                      : m_direction == CapsuleDirection::Z ? Quaternion::AngleAxis(90, Vector3::right())
                                                           : Quaternion::identity();
    // The capsule is turned about its own middle before moving to m_center, so the direction never
    // shifts the centre. The object's matrix comes last.
    AppendMesh(capsule->vertices, capsule->indices,
               transform().localToWorldMatrix() * Matrix4x4::TRS(m_center, turn, Vector3::one()), vertices, indices);
}

} // namespace propyard
