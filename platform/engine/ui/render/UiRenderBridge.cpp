#include "platform/engine/ui/render/UiRenderBridge.h"
#include "platform/engine/render/Renderer.h"
#include "platform/engine/ui/sdl/UiSdlInput.h"
#ifdef PROPYARD_UI_WINDOW
#include "platform/engine/window/InstallRenderer.h"
#include "platform/engine/window/Window.h"
#endif

namespace propyard {

UiRenderBridge::UiRenderBridge(UiModule& ui, Renderer& renderer) : m_ui(ui), m_renderer(renderer), m_gl(ui) {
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
