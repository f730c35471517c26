/*
 * Holds a mesh and a convex flag, and requests a shape rebuild only when either changes.
 */
#include "platform/engine/physics/MeshCollider.h"
#include "platform/engine/core/Transform.h"

namespace propyard {

void MeshCollider::SetMesh(AssetRef<Mesh> mesh) {
    if (mesh == m_mesh) return;
    m_mesh = std::move(mesh);
    ShapeChanged();
}

void MeshCollider::SetConvex(bool convex) {
    if (convex == m_convex) return;
    m_convex = convex;
    ShapeChanged();
}

void MeshCollider::AppendWorldTriangles(std::vector<Vector3>& vertices, std::vector<uint32_t>& indices) const {
    if (!m_mesh) return;
    // The mesh's own triangles are appended even when m_convex is set, not its hull.
    AppendMesh(m_mesh->vertices, m_mesh->indices, transform().localToWorldMatrix(), vertices, indices);
}

} // namespace propyard
