/*
 * Keeps a box's centre and size, reports real changes through ShapeChanged, and supplies its
 * triangles in world space.
 */
#include "platform/engine/physics/BoxCollider.h"
#include "platform/engine/core/Mesh.h"
#include "platform/engine/core/Transform.h"

namespace propyard {

void BoxCollider::SetCenter(Vector3 c) {
    if (c == m_center) return;
    m_center = c;
    ShapeChanged();
}

void BoxCollider::SetSize(Vector3 s) {
    if (s == m_size) return;
    m_size = s;
    ShapeChanged();
}

void BoxCollider::AppendWorldTriangles(std::vector<Vector3>& vertices, std::vector<uint32_t>& indices) const {
    auto box = Mesh::Box(m_size);
    // The centre shift applies first, in local space, so the object's rotation and scale act on it
    // too.
    AppendMesh(box->vertices, box->indices, transform().localToWorldMatrix() * Matrix4x4::Translate(m_center), vertices,
               indices);
}

} // namespace propyard
