#include "platform/engine/ui/render/UiRenderBridge.h"
#include "platform/engine/render/Renderer.h"

namespace propyard {

UiRenderBridge::UiRenderBridge(UiModule& ui, Renderer& renderer) : m_ui(ui), m_renderer(renderer), m_gl(ui) {
    m_hook = renderer.AddOverlayDrawer([this](const OverlayContext& c) {
        m_ui.SetScreenSize({float(c.width), float(c.height)});
        if (c.gpu)
            m_ui.DrawNow(m_gl);
        else
            m_ui.BuildFrame();
    });
}

UiRenderBridge::~UiRenderBridge() {
    m_renderer.RemoveOverlayDrawer(m_hook);
}

void UiRenderBridge::BeginFrame() {
    const Screen& s = m_renderer.screen();
    m_ui.SetScreenSize({float(s.width()), float(s.height())});
}

UiRenderBridge* ConnectUiToRenderer(Engine& engine) {
    if (auto* b = engine.module<UiRenderBridge>()) return b;
    UiModule* ui = FindUi(engine);
    Renderer* r = engine.module<Renderer>();
    if (!ui || !r) return nullptr;
    return &engine.AddModule(std::make_unique<UiRenderBridge>(*ui, *r));
}

} // namespace propyard
