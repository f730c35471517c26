/*
 * Ties the UI module to the renderer through callbacks that share the bridge's state. BeginFrame
 * sets the screen size; later the overlay hook sets it again from the overlay's own size and draws
 * or just builds the frame. While a GPU frame is built, the texture resolver loads each sprite's
 * PNG on first need and leaves the texture with the GL drawer, keyed by the sprite's address.
 */
#include "platform/engine/ui/render/UiRenderBridge.h"
#include "platform/engine/render/Renderer.h"
#include "platform/engine/render/Texture.h"
#include "platform/engine/ui/Sprite.h"
#include "platform/engine/ui/sdl/UiSdlInput.h"
#ifdef PROPYARD_UI_WINDOW
#include "platform/engine/window/InstallRenderer.h"
#include "platform/engine/window/Window.h"
#endif

namespace propyard {

UiRenderBridge::UiRenderBridge(UiModule& ui, Renderer& renderer) : m_ui(ui), m_renderer(renderer), m_gl(ui) {
    m_hook = renderer.AddOverlayDrawer([this](const OverlayContext& c) {
        m_ui.SetScreenSize({float(c.width), float(c.height)});
        if (c.gpu) {
            m_gpuFrame = true;
            m_ui.DrawNow(m_gl);
            m_gpuFrame = false;
        } else {
            m_ui.BuildFrame();
        }
    });
    // Sprites become GL textures while a GPU frame is built (the context is current then); a frame
    // built for the null renderer draws them as tinted boxes.
    ui.SetTextureResolver([this](const Sprite& s) -> void* {
        if (!m_gpuFrame) return nullptr;
        unsigned t = m_gl.FindPicture(&s);
        // A file that cannot be read is remembered, so it is tried and reported once rather than
        // on each frame.
        if (!t && !m_failedPictures.count(&s)) {
            Image image;
            std::string error;
            if (!ReadPng(s.file, image, error)) {
                m_failedPictures.insert(&s);
                m_ui.engine().log().Warning("UI: cannot draw " + s.path() + ": " + error);
                return nullptr;
            }
            // Image rows run from the bottom; the UI samples pictures from the top row.
            std::vector<uint8_t> top(image.rgba.size());
            const size_t row = size_t(image.width) * 4;
            // With a height of 4, output row 0 is copied from image row 3 and output row 3 from
            // image row 0.
            for (int y = 0; y < image.height; ++y)
                std::copy_n(&image.rgba[size_t(image.height - 1 - y) * row], row, &top[size_t(y) * row]);
            t = m_gl.PictureTexture(&s, top.data(), image.width, image.height);
        }
        return t ? reinterpret_cast<void*>(uintptr_t(t)) : nullptr;
    });
#ifdef PROPYARD_UI_WINDOW
    if ((m_window = WindowOf(ui.engine()))) {
        m_sdl = std::make_unique<UiSdlInput>(ui);
        m_listener = m_window->AddEventListener([this](const SDL_Event& e) { return m_sdl->Handle(e); });
    }
#endif
}

UiRenderBridge::~UiRenderBridge() {
    // The resolver, the hook and the listener all capture this, so they must be gone before the
    // members are destroyed.
    m_ui.SetTextureResolver(nullptr);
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

// Calling it before both modules are installed adds nothing, so it can be called again later. The
// engine owns the bridge.
UiRenderBridge* ConnectUiToRenderer(Engine& engine) {
    if (auto* b = engine.module<UiRenderBridge>()) return b;
    UiModule* ui = FindUi(engine);
    Renderer* r = engine.module<Renderer>();
    if (!ui || !r) return nullptr;
    return &engine.AddModule(std::make_unique<UiRenderBridge>(*ui, *r));
}

} // namespace propyard
