#pragma once
// Connects the UI to the renderer: at the start of each frame the UI's screen follows the renderer's
// Screen, and the renderer's overlay hook draws the UI after the 3D scene, with OpenGL ES when the
// renderer has a GL context and without (the frame is still built and recorded) on the null renderer.
// When the engine has a window (built with the window module), its SDL events bring typed text and
// game controllers to the UI (UiSdlInput), and text input follows the focused field.
//
//   InstallUi(engine);            // or InstallTouch(engine)
//   ConnectUiToRenderer(engine);  // after the renderer is installed
#include <memory>
#include <unordered_set>
#include "platform/engine/core/Engine.h"
#include "platform/engine/ui/gl/UiGlDrawer.h"

namespace propyard {

class Renderer;
class UiSdlInput;
class Window;

class UiRenderBridge : public EngineModule {
public:
    UiRenderBridge(UiModule& ui, Renderer& renderer);
    // The GL objects go with the renderer's context; the hook is removed.
    ~UiRenderBridge() override;
    void BeginFrame() override;
    FramePart framePart() const override { return FramePart::UI; }
    UiGlDrawer& drawer() { return m_gl; }

private:
    UiModule& m_ui;
    Renderer& m_renderer;
    UiGlDrawer m_gl;
    int m_hook = 0;
    Window* m_window = nullptr;
    std::unique_ptr<UiSdlInput> m_sdl;
    int m_listener = 0;
    bool m_gpuFrame = false;
    std::unordered_set<const void*> m_failedPictures;
};

// Adds the bridge (once); null, doing nothing, when the engine has no UI module or no renderer.
UiRenderBridge* ConnectUiToRenderer(Engine& engine);

} // namespace propyard
