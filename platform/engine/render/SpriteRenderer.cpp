/*
 * Builds a sprite's quad matrix, where a flip is a negative scale, and derives its world bounds
 * from the same matrix.
 */
#include "platform/engine/render/SpriteRenderer.h"
#include "platform/engine/core/Transform.h"

namespace propyard {

Matrix4x4 SpriteRenderer::quadMatrix() const {
    Vector3 s{size.x * (flipX ? -1.0f : 1.0f), size.y * (flipY ? -1.0f : 1.0f), 1};
    return transform().localToWorldMatrix() * Matrix4x4::Scale(s);
}

Bounds SpriteRenderer::worldBounds() const {
    return TransformBounds(quadMatrix(), Bounds{{0, 0, 0}, {0.5f, 0.5f, 0}});
}

} // namespace propyard
