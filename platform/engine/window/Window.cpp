/*
 * Owns the SDL window and its GL context, and drives input and window state once per frame. Open
 * builds the object in stages, and AttachScreen then links it to the renderer's Screen: sizes flow
 * to the Screen, and resolution requests come back through its callback. BeginFrame drains SDL's
 * queue, offering each event to the listeners before the window and the input translator act on
 * it, and then applies the cursor state. Sizes come in two units, window points and drawable
 * pixels, and the code converts between them wherever they meet.
 */
#include "platform/engine/window/Window.h"
#include "platform/engine/render/Screen.h"
#include "platform/engine/window/SdlInput.h"

#include <EGL/egl.h>
#include <SDL.h>
#include <cstdlib>
#include <cstring>
#include <string>

namespace propyard {

// Construct only after SDL_InitSubSystem has succeeded, because the destructor always gives that
// start back.
Window::Window(Engine& engine) : m_engine(engine), m_input(std::make_unique<SdlInput>(engine.input())) {}

// Every failure after the object exists can simply return null: the destructor skips handles that
// are still null and releases the rest. `error` is written on each failing path.
std::unique_ptr<Window> Window::Open(Engine& engine, const WindowOptions& options, std::string& error) {
    // Fingers arrive as touches only, the mouse as a mouse only.
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    // EGL on X11 as everywhere else, so the drawable's real size can be asked of the surface.
    SDL_SetHint(SDL_HINT_VIDEO_X11_FORCE_EGL, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        error = std::string("cannot start SDL video: ") + SDL_GetError();
        return nullptr;
    }
    std::unique_ptr<Window> w(new Window(engine));
    w->m_keepWindowed = options.keepWindowed;
    const char* driver = SDL_GetCurrentVideoDriver();
    w->m_driver = driver ? driver : "";
    // Any non-empty value counts as asking for a driver, so the off-screen and dummy drivers are
    // refused only when SDL picked them by itself.
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    if ((w->m_driver == "offscreen" || w->m_driver == "dummy") && !(asked && *asked)) {
        error = "no display to open a window on (SDL fell back to its '" + w->m_driver + "' driver)";
        return nullptr;
    }
    // These attributes are global to SDL and are read when the window and context are created, so
    // they are reset and set before both.
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);   // the scene draws into its own targets
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, 0);

    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    int x = SDL_WINDOWPOS_CENTERED, y = SDL_WINDOWPOS_CENTERED, width = options.width, height = options.height;
    if (options.fullScreen) {
        flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
        // Made at the display's place and size: it covers the display even where no window manager
        // carries out the full-screen request.
        SDL_Rect display{};
        if (SDL_GetDisplayBounds(0, &display) == 0 && display.w > 0 && display.h > 0) {
            x = display.x;
            y = display.y;
            width = display.w;
            height = display.h;
        }
    }
    // Sizes are raised to at least 1, so zero or negative options still give a valid window size.
    w->m_window = SDL_CreateWindow(options.title.c_str(), x, y, std::max(1, width), std::max(1, height), flags);
    if (!w->m_window) {
        error = std::string("cannot open a window: ") + SDL_GetError();
        return nullptr;
    }
    w->m_context = SDL_GL_CreateContext(w->m_window);
    if (!w->m_context) {
        error = std::string("no OpenGL ES 3.0 context: ") + SDL_GetError();
        return nullptr;
    }
    // Creation can succeed with something other than what was requested, so the context itself is
    // asked. A later version such as 3.2 passes; a desktop GL profile does not.
    int major = 0, profile = 0;
    SDL_GL_GetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, &major);
    SDL_GL_GetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, &profile);
    if (major < 3 || profile != SDL_GL_CONTEXT_PROFILE_ES) {
        error = "the driver offers no OpenGL ES 3.0 context";
        return nullptr;
    }
    SDL_GL_MakeCurrent(w->m_window, w->m_context);
    return w;
}

// Releases in reverse order of creation: the context needs its window, and both need the video
// subsystem. Relative mouse mode is global to SDL, so it is ended first.
Window::~Window() {
    if (m_relative) SDL_SetRelativeMouseMode(SDL_FALSE);
    if (m_context) SDL_GL_DeleteContext(m_context);
    if (m_window) SDL_DestroyWindow(m_window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
}

// Ids count up from 1 and are not reused, so an old id cannot remove a newer listener.
int Window::AddEventListener(EventListener l) {
    m_listeners.emplace_back(m_nextListener, std::move(l));
    return m_nextListener++;
}

void Window::RemoveEventListener(int id) {
    std::erase_if(m_listeners, [&](auto& e) { return e.first == id; });
}

// The display and the full-screen state are reported before the request callback is installed, and
// the size last. The callback holds this window, so the Screen must make no requests once the
// window is gone.
void Window::AttachScreen(Screen& screen) {
    m_screen = &screen;
    screen.FollowWindow(true);
    screen.KeepWindowed(m_keepWindowed);
    UpdateDisplay();
    screen.SetFullScreenState((SDL_GetWindowFlags(m_window) & SDL_WINDOW_FULLSCREEN) != 0);
    screen.onRequest = [this](int w, int h, bool fs) { ApplyResolution(w, h, fs); };
    UpdateScreenSize();
}

void Window::UpdateDisplay() {
    if (!m_screen) return;
    SDL_DisplayMode mode{};
    // SDL returns a negative index on failure, which becomes display 0.
    int display = std::max(0, SDL_GetWindowDisplayIndex(m_window));
    if (SDL_GetDesktopDisplayMode(display, &mode) == 0 && mode.w > 0 && mode.h > 0) {
        float ddpi = 96;
        SDL_GetDisplayDPI(display, &ddpi, nullptr, nullptr);
        // A refresh rate of 0 means SDL does not know it, so 60 is reported; a DPI that is not
        // positive becomes 96.
        m_screen->SetDisplay({mode.w, mode.h, mode.refresh_rate > 0 ? mode.refresh_rate : 60}, ddpi > 0 ? ddpi : 96);
    }
}

void Window::UpdateScreenSize() {
    if (!m_screen) return;
    int w = 0, h = 0;
    DrawableSize(w, h);
    m_screen->SetWindowSize(w, h);
}

// Does nothing when the display's bounds cannot be read, which leaves the window where it is.
void Window::CoverDisplay() {
    SDL_Rect b{};
    if (SDL_GetDisplayBounds(std::max(0, SDL_GetWindowDisplayIndex(m_window)), &b) != 0 || b.w <= 0 || b.h <= 0) return;
    SDL_SetWindowPosition(m_window, b.x, b.y);
    SDL_SetWindowSize(m_window, b.w, b.h);
}

// Carries out a request from the Screen, in drawable pixels. Both branches end by reporting the
// new size and state back, so the renderer need not wait for SDL's resize event.
void Window::ApplyResolution(int width, int height, bool fullScreen) {
    bool wasFullScreen = (SDL_GetWindowFlags(m_window) & SDL_WINDOW_FULLSCREEN) != 0;
    if (fullScreen) {
        // Full screen at the desktop's size; the renderer draws the requested share and scales it.
        if (!wasFullScreen) CoverDisplay();
        SDL_SetWindowFullscreen(m_window, SDL_WINDOW_FULLSCREEN_DESKTOP);
    } else {
        // Full screen is left first, so that the sizes read and set below are those of the
        // ordinary window.
        SDL_SetWindowFullscreen(m_window, 0);
        int pw = 0, ph = 0, ww = 0, wh = 0;
        SDL_GL_GetDrawableSize(m_window, &pw, &ph);
        SDL_GetWindowSize(m_window, &ww, &wh);
        float ppp = ww > 0 ? float(pw) / float(ww) : 1.0f;
        // SDL takes window points, so the pixels are divided by the density: 1280 x 720 at 2
        // pixels per point asks for 640 x 360.
        SDL_SetWindowSize(m_window, std::max(1, int(width / ppp)), std::max(1, int(height / ppp)));
        // Only a window coming back from full screen is centred; one that was already windowed
        // keeps the place the user gave it.
        if (wasFullScreen) SDL_SetWindowPosition(m_window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
    }
    UpdateScreenSize();
    if (m_screen) {
        m_screen->SetFullScreenState(fullScreen);
        // Replaces the size just measured, which may still be the old one. A later size event
        // measures again and corrects it if the window manager decided otherwise.
        if (!fullScreen) m_screen->SetWindowSize(width, height); // until the window manager confirms
    }
}

void Window::HandleWindowEvent(const SDL_Event& e) {
    switch (e.window.event) {
    case SDL_WINDOWEVENT_SIZE_CHANGED:
    case SDL_WINDOWEVENT_RESIZED:
    case SDL_WINDOWEVENT_DISPLAY_CHANGED:
        UpdateDisplay(); // a rotation turns the display's mode too
        UpdateScreenSize();
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        // Key releases go to whichever window has the focus, so keys held now would otherwise stay
        // down.
        m_input->ReleaseAll();
        break;
    case SDL_WINDOWEVENT_MINIMIZED:
    case SDL_WINDOWEVENT_HIDDEN:
        SetBackground(true);
        break;
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_MAXIMIZED:
        SetBackground(false);
        break;
    default: break;
    }
}

// Several events can report the same change, such as the two phone events for entering the
// background. The early return reduces them to one notification. Held input is released before the
// engine's pause callbacks run.
void Window::SetBackground(bool background) {
    if (background == m_background) return;
    m_background = background;
    if (background) m_input->ReleaseAll();
    m_engine.applicationPaused.Invoke(background);
}

void Window::BeginFrame() {
    // Comes before polling, so that releases held back from the last frame are applied before new
    // events.
    m_input->BeginFrame();
    // The mapping is computed once, before the queue is read. A resize handled in the loop below
    // therefore affects pointer positions from the next frame on.
    PointerMapping map;
    PointSize(map.windowWidth, map.windowHeight, map.pixelsPerPoint);
    map.screenWidth = m_screen ? float(m_screen->width()) : map.windowWidth * map.pixelsPerPoint;
    map.screenHeight = m_screen ? float(m_screen->height()) : map.windowHeight * map.pixelsPerPoint;

    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        bool consumed = false;
        for (size_t i = 0; i < m_listeners.size(); ++i) {
            // The copy keeps the function alive while it runs. The index and the size check are
            // used because a call may change the list, which would invalidate iterators.
            EventListener l = m_listeners[i].second; // a listener may remove itself
            // The call is not short-circuited: later listeners still see an event that an earlier
            // one has consumed.
            consumed |= l(e);
        }
        switch (e.type) {
        case SDL_QUIT:
        case SDL_APP_TERMINATING:
            // Polling goes on after the quit request, so the events behind it are still handled.
            m_engine.Quit();
            break;
        case SDL_WINDOWEVENT:
            HandleWindowEvent(e);
            break;
        // A phone's app going to the background and back (a desktop window reports minimising).
        case SDL_APP_WILLENTERBACKGROUND:
        case SDL_APP_DIDENTERBACKGROUND:
            SetBackground(true);
            break;
        case SDL_APP_WILLENTERFOREGROUND:
        case SDL_APP_DIDENTERFOREGROUND:
            SetBackground(false);
            break;
        case SDL_KEYUP:
        case SDL_MOUSEBUTTONUP:
        case SDL_FINGERUP:
            // Releases always reach the game, so a key held before a widget took the keyboard does
            // not stay down.
            m_input->Handle(e, map);
            break;
        default:
            if (!consumed) m_input->Handle(e, map);
            break;
        }
    }

    if (m_screen) {
        int dw = 0, dh = 0;
        DrawableSize(dw, dh);
        std::string size = "window: drawable " + std::to_string(dw) + " x " + std::to_string(dh) + ", picture " +
                           std::to_string(m_screen->width()) + " x " + std::to_string(m_screen->height()) +
                           (m_screen->fullScreen() ? ", full screen" : ", in a window");
        // The line is stored as it is logged, so it is written again only when a size or the mode
        // changes.
        if (size != m_loggedSize) m_engine.log().Debug(m_loggedSize = std::move(size));
    }

    // Cursor lock for looking, and visibility, as the game last asked.
    bool lock = m_engine.input().cursorLocked() && (SDL_GetWindowFlags(m_window) & SDL_WINDOW_INPUT_FOCUS);
    if (lock != m_relative) {
        SDL_SetRelativeMouseMode(lock ? SDL_TRUE : SDL_FALSE);
        m_relative = lock;
    }
    // A locked cursor is hidden whatever the Screen asks. Without a Screen, it is visible unless
    // locked.
    bool show = m_screen ? m_screen->cursorVisible() && !lock : !lock;
    if (show != m_cursorShown) {
        SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
        m_cursorShown = show;
    }
}

void Window::MakeCurrent() { SDL_GL_MakeCurrent(m_window, m_context); }
void Window::SwapBuffers() { SDL_GL_SwapWindow(m_window); }

// True means that some interval was accepted, not always the one asked for: if 2 is refused, 1 is
// tried in its place. A refused 0, 1 or negative interval is reported as false.
bool Window::SetSwapInterval(int interval) {
    if (SDL_GL_SetSwapInterval(interval) == 0) return true;
    return interval > 1 && SDL_GL_SetSwapInterval(1) == 0;
}

// SDL's answer is written first and stays in place unless EGL gives two positive sizes, so the
// outputs are set on every path. The current window is a per-thread matter, so another thread may
// get SDL's figures.
void Window::DrawableSize(int& width, int& height) const {
    SDL_GL_GetDrawableSize(m_window, &width, &height);
    // What the surface really holds, where this window's EGL surface is current: SDL reports the size
    // the window system was asked for, which a bare X server never carries out for full screen.
    if (SDL_GL_GetCurrentWindow() != m_window) return;
    EGLDisplay display = eglGetCurrentDisplay();
    EGLSurface surface = eglGetCurrentSurface(EGL_DRAW);
    EGLint w = 0, h = 0;
    if (display != EGL_NO_DISPLAY && surface != EGL_NO_SURFACE && eglQuerySurface(display, surface, EGL_WIDTH, &w) &&
        eglQuerySurface(display, surface, EGL_HEIGHT, &h) && w > 0 && h > 0) {
        width = w;
        height = h;
    }
}

// The density comes from SDL's own two sizes, and the real surface is then divided by it. If SDL
// reports 960 points and 1920 pixels, the density is 2, and a surface 1280 pixels wide counts as
// 640 points.
void Window::PointSize(float& width, float& height, float& pixelsPerPoint) const {
    int ww = 1, wh = 1, pw = 1, ph = 1;
    SDL_GetWindowSize(m_window, &ww, &wh);
    SDL_GL_GetDrawableSize(m_window, &pw, &ph);
    pixelsPerPoint = ww > 0 && pw > 0 ? float(pw) / float(ww) : 1.0f;
    int dw = pw, dh = ph;
    DrawableSize(dw, dh);
    // Pointer positions are the window system's, in the window it really has.
    width = std::max(1.0f, float(dw) / pixelsPerPoint);
    // The lower bound of 1 keeps the pointer mapping from dividing by zero when the window has no
    // area.
    height = std::max(1.0f, float(dh) / pixelsPerPoint);
}

void* Window::GetProcAddress(const char* name) const { return SDL_GL_GetProcAddress(name); }

} // namespace propyard
