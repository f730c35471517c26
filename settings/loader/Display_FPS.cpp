#include "settings/loader/Display_FPS.h"
#include <algorithm>
#include <cstdio>
#include "platform/engine/core/Format.h"
#include "platform/engine/render/Renderer.h"
#include "platform/engine/ui/Gui.h"

namespace propyard {

void Display_FPS::OnFrame() {
    deltaTime += (time().deltaTime() - deltaTime) * 0.1f;
    FrameProfiler& profiler = engine().profiler();
    if (showFrameParts && !profiler.enabled()) {
        profiler.SetEnabled(true);
        m_profiling = true;
    } else if (!showFrameParts && m_profiling) {
        profiler.SetEnabled(false);
        m_profiling = false;
    }
}

void Display_FPS::OnDisabled() {
    if (m_profiling) engine().profiler().SetEnabled(false);
    m_profiling = false;
}

std::string Display_FPS::FramePartsText() const {
    const FrameProfiler& profiler = engine().profiler();
    std::string text;
    char part[48];
    for (int p = 0; p < kFrameParts; ++p) {
        std::snprintf(part, sizeof part, "%s%s %.2f", p ? "  " : "", FramePartName(FramePart(p)),
                      profiler.RecentMs(FramePart(p)));
        text += part;
    }
    return text + " ms";
}

std::string Display_FPS::LabelText() const {
    float fps = deltaTime > 0 ? 1.0f / deltaTime : 0.0f;
    return Format("{0:0.0} ms ({1:0.} fps)", deltaTime * 1000.0f, fps);
}

void Display_FPS::OnOverlay() {
    // The screen the game draws to; the overlay measures against the same size.
    int w = 0, h = 0;
    if (Renderer* r = engine().module<Renderer>()) {
        w = r->screen().width();
        h = r->screen().height();
    } else {
        w = int(Gui::ScreenWidth(*this));
        h = int(Gui::ScreenHeight(*this));
    }
    int s = LabelHeight(h);
    GuiStyle style;
    style.alignment = alignment;
    style.fontSize = s;
    style.normalTextColor = color;
    style.fontStyle = fontStyle;
    Gui::Label(*this, Rect{0, 0, float(w), float(s)}, LabelText(), style);
    if (!showFrameParts || !engine().profiler().enabled()) return;
    GuiStyle parts = style;
    parts.fontSize = std::max(1, s / 3);
    Gui::Label(*this, Rect{0, float(s), float(w), float(parts.fontSize) * 1.25f}, FramePartsText(), parts);
}

} // namespace propyard
