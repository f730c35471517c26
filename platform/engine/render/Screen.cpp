/*
 * Derives the picture's size from the window size, the last accepted request and, when following a
 * window, a share of the drawable. SetResolution stores the new state before it calls onRequest,
 * so a handler that reads width() or height() sees the updated values.
 */
#include "platform/engine/render/Screen.h"
#include "platform/engine/core/Log.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace propyard {

int Screen::width() const {
    if (m_followsWindow) return std::max(1, int(std::lround(m_windowWidth * m_share)));
    return m_fullScreen && m_requestedWidth > 0 ? m_requestedWidth : m_windowWidth;
}

int Screen::height() const {
    if (m_followsWindow) return std::max(1, int(std::lround(m_windowHeight * m_share)));
    return m_fullScreen && m_requestedHeight > 0 ? m_requestedHeight : m_windowHeight;
}

double Screen::DisplayShare(int w, int h, Resolution display) {
    if (w <= 0 || h <= 0 || display.width <= 0 || display.height <= 0) return 1;
    double longSide = double(std::max(w, h)) / double(std::max(display.width, display.height));
    // Pairing long with long and short with short ignores orientation; 1280 x 1080 on a 1920 x
    // 1080 display gives the smaller of 0.667 and 1, so 0.667.
    double shortSide = double(std::min(w, h)) / double(std::min(display.width, display.height));
    return std::clamp(std::min(longSide, shortSide), 0.0, 1.0);
}

void Screen::SetResolution(int w, int h, bool fullScreen) {
    // Only a request with both sides non-positive takes this path; 0 x 720 goes on to the range
    // check and is refused.
    if (w <= 0 && h <= 0) {
        // SetFullScreen before any resolution request: keep the current size.
        w = width();
        h = height();
    }
    if (w < 1 || h < 1 || w > 16384 || h > 16384) {
        if (m_log) m_log->Warning("Screen.SetResolution: " + std::to_string(w) + " x " + std::to_string(h) + " is not a usable size");
        return;
    }
    m_requestedWidth = w;
    m_requestedHeight = h;
    if (!m_followsWindow) {
        m_fullScreen = fullScreen;
        if (!fullScreen) SetWindowSize(w, h);
        if (onRequest) onRequest(w, h, fullScreen);
        return;
    }
    if (!fullScreen) {
        // A window of that size, drawn at its full size.
        m_share = 1;
        m_fullScreen = false;
        SetWindowSize(w, h); // until the window reports its new size
        if (onRequest) onRequest(w, h, false);
        return;
    }
    m_share = DisplayShare(w, h, m_display);
    if (m_keepWindowed) return; // the window stays as it is; only the share changes
    m_fullScreen = true;
    if (onRequest) onRequest(w, h, true);
}

void Screen::SetWindowSize(int w, int h) {
    // A zero or negative size is ignored, so the last usable window size stays in force.
    if (w > 0 && h > 0) {
        m_windowWidth = w;
        m_windowHeight = h;
    }
}

} // namespace propyard
