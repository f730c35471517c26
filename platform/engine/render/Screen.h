#pragma once
// The screen the game draws to: its size in pixels (what cameras, viewport points and the overlay
// measure against), full screen or windowed, the display's own resolution and the cursor. Owned by the
// renderer (Renderer::screen()); the window backend reports window changes and carries out requests.
//
// width() and height() are the game's resolution, the size of the picture it draws and lays its
// widgets out for:
// - in a window backend (FollowWindow), always the window's drawable shape: the drawable's size
//   itself, or after a full-screen request a share of it, the request's share of the display (a
//   1344 x 756 request on a 1920 x 1080 display draws 70 % of the drawable). The picture is scaled to
//   the drawable, so it fills the screen at start and after every change (full screen, a resize, a
//   phone's rotation) whatever base size the request was worked out from;
// - without one (the null renderer), the size asked for in full screen, else the window size.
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

    // Asks for a resolution. Full screen: the game draws at width x height (in a window backend, that
    // share of the display), scaled to the display. Windowed: the window is resized. In a window that
    // stays a window (KeepWindowed) a full-screen request keeps the window and only sets the share.
    // Sizes outside 1..16384 are refused with a warning.
    void SetResolution(int width, int height, bool fullScreen);
    void SetFullScreen(bool on) { SetResolution(m_requestedWidth, m_requestedHeight, on); }

    bool cursorVisible() const { return m_cursorVisible; }
    void SetCursorVisible(bool on) { m_cursorVisible = on; }

    // The share of the display a request of width x height stands for: the smaller of its long side
    // over the display's long side and its short side over the display's short side (so a request in
    // the other orientation means the same share), at most 1; 1 when either size is unknown.
    static double DisplayShare(int width, int height, Resolution display);

    // Backend side.
    // The window's drawable size in pixels changed (resize, rotation, full-screen switch).
    void SetWindowSize(int width, int height);
    int windowWidth() const { return m_windowWidth; }
    int windowHeight() const { return m_windowHeight; }
    void SetDisplay(Resolution display, float dpi) { m_display = display; m_dpi = dpi; }
    void SetFullScreenState(bool on) { m_fullScreen = on; }
    // A window backend draws into a drawable of its own: the picture follows the drawable's shape.
    void FollowWindow(bool on) { m_followsWindow = on; }
    // The window stays a window (the player asked for one): full-screen requests are carried out in it.
    void KeepWindowed(bool on) { m_keepWindowed = on; }
    bool keepsWindowed() const { return m_keepWindowed; }
    // The window carries out resolution requests (fullScreen as it is to be carried out); without one
    // (null renderer) the request itself becomes the screen's size.
    std::function<void(int width, int height, bool fullScreen)> onRequest;
    void SetLog(Log* log) { m_log = log; }

private:
    int m_windowWidth = 1280, m_windowHeight = 720;
    int m_requestedWidth = 0, m_requestedHeight = 0;
    double m_share = 1;           // of the drawable, in a window backend
    bool m_fullScreen = false;
    bool m_followsWindow = false;
    bool m_keepWindowed = false;
    bool m_cursorVisible = true;
    float m_dpi = 96;
    Resolution m_display{1920, 1080, 60};
    Log* m_log = nullptr;
};

} // namespace propyard
