#include "platform/engine/render/MeshRenderer.h"
#include "platform/engine/core/Mesh.h"
#include "platform/engine/core/Transform.h"

namespace propyard {

Bounds MeshRenderer::worldBounds() const {
    if (!mesh) return Bounds{transform().position(), {}};
    return TransformBounds(transform().localToWorldMatrix(), mesh->bounds());
}

} // namespace propyard
