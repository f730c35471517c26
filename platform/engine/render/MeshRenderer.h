#pragma once
// Draws a mesh (a built-in primitive such as "meshes/box" or a generated one) at its object's
// transform with its materials. Renderers with the same mesh and material are drawn in one instanced
// call. Data: {"type": "MeshRenderer", "mesh": {"asset": "meshes/box"}, "materials": [{"asset": "materials/Crate"}]}
#include "platform/engine/render/RendererComponent.h"

namespace propyard {

class MeshRenderer : public RendererComponent {
public:
    MeshRenderer() : RendererComponent(Kind::Mesh) {}
    RendererSetting<AssetRef<Mesh>> mesh{*this, nullptr};
    const AssetRef<Mesh>& meshValue() const { return mesh; }
    void SetMesh(AssetRef<Mesh> m) { mesh = std::move(m); }

    // Kept until the transform or the mesh changes.
    Bounds worldBounds() const override;

private:
    mutable Bounds m_bounds;
    mutable const Mesh* m_boundsMesh = nullptr;
    mutable uint32_t m_boundsTransform = 0, m_boundsMeshVersion = 0;
};

} // namespace propyard
