#pragma once
// The game window: an SDL2 window with an OpenGL ES 3.0 context through EGL (the same APIs as on
// Android; on a desktop Mesa or the driver provides them), resizable, full screen (the desktop's size)
// or windowed. As an engine module it polls SDL's events at the start of every frame and feeds the
// engine's Input (keys, mouse buttons, pointer movement, wheel, fingers), reports window size changes
// to the renderer's Screen, carries out the Screen's resolution requests, applies the cursor lock
// (Input::cursorLocked: relative mouse mode for looking) and visibility, and turns a close request
// into engine.Quit(). Going to the background (a phone's home button, a minimised or hidden window)
// and coming back are reported once each through engine.applicationPaused.
//
// The drawable size is the GL surface's own (EGL's), not what the window system was asked for: where
// no window manager carries out a full-screen request (a bare X server), SDL reports the display's
// size while the window keeps its old one. A full-screen window is therefore also placed over its
// display and given the display's size, so it covers the display with or without a window manager.
//
// SDL's event queue is process-wide: one window per process receives the input.
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>
#include "platform/engine/core/Engine.h"
#include "platform/engine/render/gles/GlContext.h"

union SDL_Event;
struct SDL_Window;

namespace propyard {

class Screen;
class SdlInput;

struct WindowOptions {
    std::string title = "Propyard";
    bool fullScreen = true; // the desktop's size; false: a window of width x height
    int width = 1280, height = 720;
    // The window stays a window: full-screen requests (the settings loader's) are carried out in it.
    bool keepWindowed = false;
};

class Window : public EngineModule, public GlContext {
public:
    // Opens the window and makes its GL context current; null with `error` when there is no display
    // (SDL chose its off-screen or dummy driver without being asked to) or no OpenGL ES 3 context.
    // Setting SDL_VIDEODRIVER=offscreen asks for drawing without a display.
    static std::unique_ptr<Window> Open(Engine& engine, const WindowOptions& options, std::string& error);
    ~Window() override;

    // SDL event listeners, for the widgets module: each event goes to the listeners first, in the
    // order added; a listener that returns true keeps the event from the game's input (a click on a
    // widget). Window, quit and focus events, and releases of keys, buttons and fingers, always reach
    // the window and the game as well.
    using EventListener = std::function<bool(const SDL_Event&)>;
    int AddEventListener(EventListener listener);
    void RemoveEventListener(int id);

    // For backends that talk to SDL directly (Dear ImGui's SDL2 and OpenGL3 backends).
    SDL_Window* sdlWindow() const { return m_window; }
    void* sdlGLContext() const { return m_context; }
    const std::string& videoDriver() const { return m_driver; }

    // The renderer's screen: window size reports, resolution requests, cursor visibility.
    void AttachScreen(Screen& screen);

    void BeginFrame() override;
    FramePart framePart() const override { return FramePart::Input; }

    // GlContext
    void MakeCurrent() override;
    void SwapBuffers() override;
    bool SetSwapInterval(int interval) override;
    void DrawableSize(int& width, int& height) const override;
    void* GetProcAddress(const char* name) const override;

private:
    explicit Window(Engine& engine);
    void HandleWindowEvent(const SDL_Event& e);
    void SetBackground(bool background);
    void ApplyResolution(int width, int height, bool fullScreen);
    void UpdateScreenSize();
    void UpdateDisplay();
    // Places the window over its display at the display's size (before a full-screen switch).
    void CoverDisplay();
    // The window's size in points as the drawable shows it, and pixels per point.
    void PointSize(float& width, float& height, float& pixelsPerPoint) const;

    Engine& m_engine;
    SDL_Window* m_window = nullptr;
    void* m_context = nullptr;
    std::string m_driver;
    Screen* m_screen = nullptr;
    std::unique_ptr<SdlInput> m_input;
    std::vector<std::pair<int, EventListener>> m_listeners;
    int m_nextListener = 1;
    bool m_relative = false;
    bool m_cursorShown = true;
    bool m_background = false;
    bool m_keepWindowed = false;
    std::string m_loggedSize; // the last size line written to the log (debug level)
};

} // namespace propyard
