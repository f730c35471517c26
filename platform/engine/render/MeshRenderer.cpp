/*
 * Caches a mesh renderer's world bounds until its mesh or transform changes.
 */
#include "platform/engine/render/MeshRenderer.h"
#include "platform/engine/core/Mesh.h"
#include "platform/engine/core/Transform.h"

namespace propyard {

Bounds MeshRenderer::worldBounds() const {
    if (!mesh) return Bounds{transform().position(), {}};
    const Transform& t = transform();
    // Comparing the pointer catches a swapped mesh; comparing versions catches edits to the same
    // mesh or transform.
    if (m_boundsMesh != mesh.get() || m_boundsTransform != t.version() || m_boundsMeshVersion != mesh->version()) {
        m_bounds = TransformBounds(t.localToWorldMatrix(), mesh->bounds());
        m_boundsMesh = mesh.get();
        m_boundsTransform = t.version();
        m_boundsMeshVersion = mesh->version();
    }
    return m_bounds;
}

} // namespace propyard
