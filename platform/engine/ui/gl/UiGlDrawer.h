#pragma once
// Draws the UI module's frames with OpenGL ES 3.0 (the same API on Android and the desktop). Use it
// from the renderer's overlay hook, with the GL context current and the screen's framebuffer bound:
//
//   UiGlDrawer drawer(ui);
//   renderer.AddOverlayDrawer([&](const OverlayContext& c) {
//       if (c.gpu) ui.DrawNow(drawer); else ui.BuildFrame();
//   });
//
// The drawer creates its GL objects on its first Draw and keeps the GL state it changes as it found it.
// Release() deletes them; call it with the context current before the context goes (the destructor
// cannot know whether it still is).
#include "platform/engine/ui/UiModule.h"
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace propyard {

class UiGlDrawer : public UiDrawer {
public:
    explicit UiGlDrawer(UiModule& ui) : m_ui(ui) {}
    void Draw(const ImDrawData& data) override;
    void Release();
    bool ready() const { return m_program != 0; }
    // The GL texture of the font atlas (0 before the first Draw).
    unsigned fontTexture() const { return m_font; }

    // Pictures of sprites (images, icons): `loader` reads a sprite's pixels (RGBA8, top row first). With
    // a loader the drawer answers the UI's texture requests: each picture is uploaded the first time it
    // is drawn after the drawer's GL objects exist (before that, and for pictures that cannot be read,
    // sprites draw as tinted boxes) and kept, by file, until Release. A picture that cannot be read is
    // reported once.
    using SpriteLoader = std::function<bool(const Sprite& sprite, std::vector<unsigned char>& rgba,
                                            int& width, int& height, std::string& error)>;
    void SetSpriteLoader(SpriteLoader loader);
    // GL textures made for sprites so far.
    int spriteTextureCount() const;

private:
    bool Create();
    void* SpriteTexture(const Sprite& sprite);
    UiModule& m_ui;
    SpriteLoader m_loader;
    std::unordered_map<std::string, unsigned> m_sprites; // by file; 0: could not be read
    unsigned m_program = 0, m_vbo = 0, m_ibo = 0, m_vao = 0, m_font = 0;
    int m_uProjection = -1, m_uTexture = -1;
    bool m_failed = false;
};

} // namespace propyard
