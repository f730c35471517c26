#pragma once
// Shared value types of the widgets: text anchors, font styles, the painter that widgets draw with and
// what one drawn frame recorded. Screen coordinates here are pixels from the bottom left of the screen;
// the immediate-mode overlay alone uses the top left (see Gui.h).
#include <string>
#include <string_view>
#include <vector>
#include "platform/engine/core/EnumNames.h"
#include "platform/engine/math/Math.h"

namespace propyard {

class Sprite;

enum class UiTextAnchor {
    UpperLeft,
    UpperCenter,
    UpperRight,
    MiddleLeft,
    MiddleCenter,
    MiddleRight,
    LowerLeft,
    LowerCenter,
    LowerRight
};
enum class FontStyle { Normal, Bold, Italic, BoldAndItalic };

// Member names for data files (game components have fields of these kinds too).
template <> struct EnumNames<UiTextAnchor> {
    static constexpr std::pair<const char*, UiTextAnchor> values[] = {
        {"UpperLeft", UiTextAnchor::UpperLeft},       {"UpperCenter", UiTextAnchor::UpperCenter},
        {"UpperRight", UiTextAnchor::UpperRight},     {"MiddleLeft", UiTextAnchor::MiddleLeft},
        {"MiddleCenter", UiTextAnchor::MiddleCenter}, {"MiddleRight", UiTextAnchor::MiddleRight},
        {"LowerLeft", UiTextAnchor::LowerLeft},       {"LowerCenter", UiTextAnchor::LowerCenter},
        {"LowerRight", UiTextAnchor::LowerRight}};
};
template <> struct EnumNames<FontStyle> {
    static constexpr std::pair<const char*, FontStyle> values[] = {
        {"Normal", FontStyle::Normal},
        {"Bold", FontStyle::Bold},
        {"Italic", FontStyle::Italic},
        {"BoldAndItalic", FontStyle::BoldAndItalic}};
};

// What a widget draws with: implemented over Dear ImGui draw lists by the UI module. All coordinates
// are screen pixels from the bottom left.
class UiPainter {
public:
    virtual ~UiPainter() = default;
    virtual void FillRect(const Rect& r, Color c, float rounding = 0) = 0;
    virtual void StrokeRect(const Rect& r, Color c, float thickness, float rounding = 0) = 0;
    virtual void FillCircle(Vector2 centre, float radius, Color c) = 0;
    virtual void StrokeCircle(Vector2 centre, float radius, Color c, float thickness) = 0;
    // A pie slice from `fromDegrees` to `toDegrees`, clockwise from the top.
    virtual void FillPie(Vector2 centre, float radius, float fromDegrees, float toDegrees, Color c) = 0;
    // `uv` is the part of the sprite shown (0..1, bottom left to top right).
    virtual void DrawSprite(const Rect& r, const Sprite* sprite, Color tint, Rect uv) = 0;
    // Text in a rectangle: `size` in pixels, wrapped to the width when `wrap`.
    virtual void DrawText(const Rect& r, std::string_view text, float size, Color c, UiTextAnchor anchor,
                          FontStyle style, bool wrap) = 0;
    virtual Vector2 MeasureText(std::string_view text, float size, FontStyle style) = 0;
};

// What the last built frame drew; headless tests read it (the null side of the drawing).
struct UiFrameRecord {
    struct TextItem {
        std::string text;
        Rect rect; // screen pixels from the bottom left
        float size = 0;
        Color color;
        UiTextAnchor anchor = UiTextAnchor::UpperLeft;
        FontStyle style = FontStyle::Normal;
    };
    int frame = -1;
    std::vector<TextItem> texts;
    int shapes = 0;
    int sprites = 0;
    int vertices = 0; // in the Dear ImGui draw data
    const TextItem* FindText(std::string_view fragment) const {
        for (auto& t : texts)
            if (t.text.find(fragment) != std::string::npos) return &t;
        return nullptr;
    }
};

inline Vector2 RectCentre(const Rect& r) {
    return {r.x + r.width * 0.5f, r.y + r.height * 0.5f};
}

} // namespace propyard
