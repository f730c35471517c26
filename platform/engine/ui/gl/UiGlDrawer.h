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
#include <cstdint>
#include <unordered_map>
#include "platform/engine/ui/UiModule.h"

namespace propyard {

class UiGlDrawer : public UiDrawer {
public:
    explicit UiGlDrawer(UiModule& ui) : m_ui(ui) {}
    void Draw(const ImDrawData& data) override;
    void Release();
    bool ready() const { return m_program != 0; }
    // The GL texture of the font atlas (0 before the first Draw).
    unsigned fontTexture() const { return m_font; }
    // The GL texture of a picture, uploaded on first use and kept under `key` (a sprite asset) until
    // Release. `rgba` runs from the top row. Needs the context current.
    unsigned PictureTexture(const void* key, const uint8_t* rgba, int width, int height);
    unsigned FindPicture(const void* key) const;

private:
    bool Create();
    UiModule& m_ui;
    unsigned m_program = 0, m_vbo = 0, m_ibo = 0, m_vao = 0, m_font = 0;
    int m_uProjection = -1, m_uTexture = -1;
    bool m_failed = false;
    std::unordered_map<const void*, unsigned> m_pictures;
};

} // namespace propyard
