#include "platform/engine/render/Screen.h"
#include "platform/engine/core/Log.h"

#include <string>

namespace propyard {

int Screen::width() const { return m_fullScreen && m_requestedWidth > 0 ? m_requestedWidth : m_windowWidth; }
int Screen::height() const { return m_fullScreen && m_requestedHeight > 0 ? m_requestedHeight : m_windowHeight; }

void Screen::SetResolution(int w, int h, bool fullScreen) {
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
    m_fullScreen = fullScreen;
    if (!fullScreen) SetWindowSize(w, h);
    if (onRequest) onRequest(w, h, fullScreen);
}

void Screen::SetWindowSize(int w, int h) {
    if (w > 0 && h > 0) {
        m_windowWidth = w;
        m_windowHeight = h;
    }
}

} // namespace propyard
