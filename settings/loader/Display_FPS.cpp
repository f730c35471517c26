#include "settings/loader/Display_FPS.h"
#include <algorithm>
#include <cstdio>
#include "platform/engine/core/Format.h"
#include "platform/engine/render/Renderer.h"
#include "platform/engine/ui/Gui.h"
#include "platform/engine/ui/UiElement.h"
#include "platform/engine/ui/Text.h"
#include "platform/engine/ui/UiModule.h"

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
        const char* gap = p == 0 ? "" : p % kFramePartsPerLine == 0 ? "\n" : "  ";
        std::snprintf(part, sizeof part, "%s%s %.2f", gap, FramePartName(FramePart(p)),
                      profiler.RecentMs(FramePart(p)));
        text += part;
    }
    return text + " ms";
}

std::string Display_FPS::LabelText() const {
    float fps = deltaTime > 0 ? 1.0f / deltaTime : 0.0f;
    return Format("{0:0.0} ms ({1:0.} fps)", deltaTime * 1000.0f, fps);
}

namespace {
constexpr float kGlyphWidth = 0.56f; // of the font size: a little wider than the font's average glyph

// The characters of the longest line of `text`, and how many lines it has.
std::pair<size_t, int> LongestLine(std::string_view text) {
    size_t longest = 0, from = 0;
    int lines = 1;
    for (size_t end; (end = text.find('\n', from)) != std::string_view::npos; from = end + 1, ++lines)
        longest = std::max(longest, end - from);
    return {std::max(longest, text.size() - from), lines};
}

// Where a text's glyphs are inside its rectangle (a help line's rectangle is often far wider than
// its words), from its length, size and alignment.
Rect GlyphBox(const Text& t, const Rect& r) {
    const float size = t.fontSize * t.canvasScale();
    const auto [longest, lines] = LongestLine(t.text);
    const float width = float(longest) * size * kGlyphWidth;
    if (t.wrap && width > r.width) return r;
    Rect g{r.x, r.y, std::min(r.width, width), std::min(r.height, size * 1.25f * float(lines))};
    const int column = int(t.alignment) % 3, row = int(t.alignment) / 3; // row 0 upper, 2 lower
    g.x += (r.width - g.width) * (column == 0 ? 0.0f : column == 1 ? 0.5f : 1.0f);
    g.y += (r.height - g.height) * (row == 0 ? 1.0f : row == 1 ? 0.5f : 0.0f);
    return g;
}
} // namespace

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
    // The split's lines keep to the label's side, at their top.
    parts.alignment = UiTextAnchor(int(alignment) % 3);
    const std::string text = FramePartsText();
    const int frame = time().frameCount();
    if (frame - m_partsPlacedFrame >= 30 || m_partsPlacedScreen != Vector2{float(w), float(h)}) {
        // A third of the label's size, or a quarter where that does not fit between the controls.
        m_partsFont = std::max(1, s / 3);
        m_partsTop = float(s);
        for (int size : {s / 3, s / 4}) {
            if (size < 1) break;
            const float top = FramePartsTop(float(s), FramePartsBlock(text, size), w, h);
            if (top < 0) continue;
            m_partsFont = size;
            m_partsTop = top;
            break;
        }
        m_partsPlacedFrame = frame;
        m_partsPlacedScreen = {float(w), float(h)};
    }
    parts.fontSize = m_partsFont;
    Gui::Label(*this, Rect{0, m_partsTop, float(w), FramePartsBlock(text, m_partsFont).y}, text, parts);
}

Vector2 Display_FPS::FramePartsBlock(const std::string& text, int fontSize) {
    const size_t longest = LongestLine(text).first;
    return {float(longest) * float(fontSize) * kGlyphWidth, float(fontSize) * 1.25f * float(kFramePartsLines)};
}

float Display_FPS::FramePartsTop(float labelBottom, Vector2 block, int w, int h) const {
    UiModule* ui = FindUi(engine());
    if (!ui) return labelBottom;
    const int column = int(alignment) % 3;
    const float left = column == 0 ? 0.0f : column == 1 ? (float(w) - block.x) * 0.5f : float(w) - block.x;
    const float right = left + block.x;
    // The HUD's elements as overlay rectangles (from the top): top and bottom edge, left and right.
    struct Span {
        float top, bottom, left, right;
    };
    std::vector<Span> spans;
    for (UiElement* e : ui->VisibleElements()) {
        Rect r = e->screenRect(); // from the bottom left
        if (r.width * r.height > 0.25f * float(w) * float(h)) continue;
        if (const auto* t = dynamic_cast<const Text*>(e)) {
            if (t->text.empty()) continue;
            r = GlyphBox(*t, r);
        }
        spans.push_back({float(h) - (r.y + r.height), float(h) - r.y, r.x, r.x + r.width});
    }
    float top = labelBottom;
    for (bool moved = true; moved;) {
        moved = false;
        for (const Span& sp : spans)
            if (sp.left < right && sp.right > left && sp.top < top + block.y && sp.bottom > top) {
                top = sp.bottom + 2.0f;
                moved = true;
            }
        if (top + block.y > float(h) * 0.5f) return -1;
    }
    return top;
}

} // namespace propyard
