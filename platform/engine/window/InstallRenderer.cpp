/*
 * Chooses the renderer for a run and adds it to the engine, falling back to the null renderer
 * whenever the window or the GLES renderer cannot be made. The engine overload does the choosing;
 * the host overload calls it, then sets the host's presenting flag and chains the final screenshot
 * onto its exit callback. A small per-frame hook connects the scripted input to whichever renderer
 * was chosen.
 */
#include "platform/engine/window/InstallRenderer.h"
#include "platform/engine/host/ScriptedInput.h"
#include "platform/engine/render/gles/GlesRenderer.h"
#include "platform/engine/render/null/NullRenderer.h"
#include "platform/engine/window/Window.h"

namespace propyard {

namespace {
// Hands "screenshot FILE" commands of the scripted input (added when the host starts) to the renderer.
class ScreenshotHook : public EngineModule {
public:
    ScreenshotHook(Engine& e, Renderer& r) : m_engine(e), m_renderer(r) {}
    void BeginFrame() override {
        // The lookup repeats every frame until the scripted input module exists, then stops. A
        // screenshot handler that is already set is kept.
        if (m_hooked) return;
        if (auto* s = m_engine.module<ScriptedInput>()) {
            if (!s->onScreenshot) s->onScreenshot = [r = &m_renderer](const std::string& file) { r->RequestScreenshot(file); };
            m_hooked = true;
        }
    }

private:
    Engine& m_engine;
    Renderer& m_renderer;
    bool m_hooked = false;
};
} // namespace

Renderer& InstallRenderer(Engine& engine, const HostOptions& options) {
    if (!engine.types().Find("MeshRenderer")) RegisterRenderTypes(engine.types());
    Renderer* renderer = nullptr;
    if (!options.headless) {
        WindowOptions wo;
        wo.fullScreen = !options.windowed;
        wo.keepWindowed = options.windowed;
        std::string error;
        std::unique_ptr<Window> window = Window::Open(engine, wo, error);
        std::unique_ptr<GlesRenderer> gles;
        if (window) gles = GlesRenderer::Create(engine, *window, error);
        // Both steps must succeed. If only the window opened, it is destroyed at the end of the
        // enclosing block, before the null renderer is installed.
        if (gles) {
            engine.log().Info("renderer: " + gles->DeviceDescription() + " (SDL video driver '" + window->videoDriver() + "')");
            Window& w = engine.AddModule(std::move(window));
            GlesRenderer& g = engine.AddModuleAs<Renderer>(std::move(gles));
            w.AttachScreen(g.screen());
            renderer = &g;
        } else {
            engine.log().Warning("no window: " + error + "; running with the null renderer");
        }
    }
    if (!renderer) renderer = &InstallNullRenderer(engine);
    engine.AddModule(std::make_unique<ScreenshotHook>(engine, *renderer));
    return *renderer;
}

Renderer& InstallRenderer(Host& host) {
    Renderer& r = InstallRenderer(host.engine(), host.options());
    host.presents = WindowOf(host.engine()) != nullptr;
    if (!host.options().screenshot.empty()) {
        std::string file = host.options().screenshot;
        auto previous = host.onExit;
        // The capture comes before the earlier exit handler. The renderer is held by reference, so
        // it must still exist when the host exits.
        host.onExit = [&r, file, previous] {
            r.CaptureScreenshot(file);
            if (previous) previous();
        };
    }
    return r;
}

Window* WindowOf(Engine& engine) { return engine.module<Window>(); }

} // namespace propyard
