#include "platform/engine/ui/render/UiRenderBridge.h"
#include "platform/engine/render/Renderer.h"
#include "platform/engine/render/Texture.h"
#include "platform/engine/ui/Sprite.h"
#include "platform/engine/ui/sdl/UiSdlInput.h"
#include <algorithm>
#ifdef PROPYARD_UI_WINDOW
#include "platform/engine/window/InstallRenderer.h"
#include "platform/engine/window/Window.h"
#endif

namespace propyard {

UiRenderBridge::UiRenderBridge(UiModule& ui, Renderer& renderer) : m_ui(ui), m_renderer(renderer), m_gl(ui) {
    // Sprite pictures are PNG files; the renderer's reader gives rows from the bottom, the UI wants the
    // top row first.
    m_gl.SetSpriteLoader(
        [](const Sprite& s, std::vector<unsigned char>& rgba, int& w, int& h, std::string& error) {
            Image image;
            if (!ReadPng(s.file, image, error)) return false;
            w = image.width;
            h = image.height;
            const size_t row = size_t(w) * 4;
            rgba.resize(row * size_t(h));
            for (int y = 0; y < h; ++y)
                std::copy_n(image.rgba.begin() + ptrdiff_t(row * size_t(h - 1 - y)), row,
                            rgba.begin() + ptrdiff_t(row * size_t(y)));
            return true;
        });
    m_hook = renderer.AddOverlayDrawer([this](const OverlayContext& c) {
        m_ui.SetScreenSize({float(c.width), float(c.height)});
        if (c.gpu)
            m_ui.DrawNow(m_gl);
        else
            m_ui.BuildFrame();
    });
#ifdef PROPYARD_UI_WINDOW
    if ((m_window = WindowOf(ui.engine()))) {
        m_sdl = std::make_unique<UiSdlInput>(ui);
        m_listener = m_window->AddEventListener([this](const SDL_Event& e) { return m_sdl->Handle(e); });
    }
#endif
}

UiRenderBridge::~UiRenderBridge() {
    m_gl.SetSpriteLoader(nullptr); // the UI may outlive the drawer
    m_renderer.RemoveOverlayDrawer(m_hook);
#ifdef PROPYARD_UI_WINDOW
    if (m_window) m_window->RemoveEventListener(m_listener);
#endif
}

void UiRenderBridge::BeginFrame() {
    const Screen& s = m_renderer.screen();
    m_ui.SetScreenSize({float(s.width()), float(s.height())});
    if (m_sdl) m_sdl->Update();
}

UiRenderBridge* ConnectUiToRenderer(Engine& engine) {
    if (auto* b = engine.module<UiRenderBridge>()) return b;
    UiModule* ui = FindUi(engine);
    Renderer* r = engine.module<Renderer>();
    if (!ui || !r) return nullptr;
    return &engine.AddModule(std::make_unique<UiRenderBridge>(*ui, *r));
}

} // namespace propyard
