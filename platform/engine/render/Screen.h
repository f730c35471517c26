#pragma once
// The screen the game draws to: its size in pixels (what cameras, viewport points and the overlay
// measure against), full screen or windowed, the display's own resolution and the cursor. Owned by the
// renderer (Renderer::screen()); the window backend reports window changes and carries out requests.
//
// width() and height() are the game's resolution: the window's drawable size, or in full screen the
// size asked for with SetResolution (the picture is then drawn at that size and scaled to the display,
// as a phone does).
#include <functional>

namespace propyard {

class Log;

struct Resolution {
    int width = 0, height = 0;
    int refreshRate = 60;
};

class Screen {
public:
    int width() const;
    int height() const;
    bool fullScreen() const { return m_fullScreen; }
    float dpi() const { return m_dpi; }
    // The display's resolution (the desktop mode on a computer, the panel on a phone).
    Resolution currentResolution() const { return m_display; }

    // Asks for a resolution. Full screen: the game draws at width x height, scaled to the display.
    // Windowed: the window is resized. Sizes outside 1..16384 are refused with a warning.
    void SetResolution(int width, int height, bool fullScreen);
    void SetFullScreen(bool on) { SetResolution(m_requestedWidth, m_requestedHeight, on); }

    bool cursorVisible() const { return m_cursorVisible; }
    void SetCursorVisible(bool on) { m_cursorVisible = on; }

    // Backend side.
    // The window's drawable size in pixels changed (resize, rotation, full-screen switch).
    void SetWindowSize(int width, int height);
    int windowWidth() const { return m_windowWidth; }
    int windowHeight() const { return m_windowHeight; }
    void SetDisplay(Resolution display, float dpi) { m_display = display; m_dpi = dpi; }
    void SetFullScreenState(bool on) { m_fullScreen = on; }
    // The window carries out resolution requests; without one (null renderer) the request itself
    // becomes the screen's size.
    std::function<void(int width, int height, bool fullScreen)> onRequest;
    void SetLog(Log* log) { m_log = log; }

private:
    int m_windowWidth = 1280, m_windowHeight = 720;
    int m_requestedWidth = 0, m_requestedHeight = 0;
    bool m_fullScreen = false;
    bool m_cursorVisible = true;
    float m_dpi = 96;
    Resolution m_display{1920, 1080, 60};
    Log* m_log = nullptr;
};

} // namespace propyard
