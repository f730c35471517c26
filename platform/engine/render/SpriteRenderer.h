#pragma once
// A sprite: a texture on a quad of `size` metres in the object's XY plane, tinted by `color`, visible
// from both sides. Sprites with the same texture are drawn in one call. Without a texture the sprite
// is a plain `color` rectangle.
#include "platform/engine/render/RendererComponent.h"

namespace propyard {

class Texture;

class SpriteRenderer : public RendererComponent {
public:
    SpriteRenderer() : RendererComponent(Kind::Sprite) { shadowCastingMode = ShadowCastingMode::Off; }

    AssetRef<Texture> sprite;
    Color color = Color::white();
    Vector2 size{1, 1};
    bool flipX = false, flipY = false;

    Matrix4x4 quadMatrix() const; // object matrix x the quad's size and flips
    Bounds worldBounds() const override;
};

} // namespace propyard
