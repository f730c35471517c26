#pragma once
// A collider made from a triangle mesh asset ("meshes/box", a loaded model...). Convex: the convex hull
// of the vertices, usable on moving bodies. Not convex: the exact triangles, for static geometry and
// kinematic bodies; on a dynamic body a non-convex mesh is simulated as its convex hull (with a warning).
// Triangles are one-sided for ray casts: rays hit them from the front only. Editing the mesh (its
// version) rebuilds the shape.
#include "platform/engine/core/Mesh.h"
#include "platform/engine/physics/Collider.h"

namespace propyard {

class MeshCollider final : public Collider {
public:
    const AssetRef<Mesh>& mesh() const { return m_mesh; }
    void SetMesh(AssetRef<Mesh> mesh);
    bool convex() const { return m_convex; }
    void SetConvex(bool convex);

    ColliderKind kind() const override { return ColliderKind::Mesh; }
    void AppendWorldTriangles(std::vector<Vector3>& vertices, std::vector<uint32_t>& indices) const override;

private:
    AssetRef<Mesh> m_mesh;
    bool m_convex = false;
};

} // namespace propyard
