#pragma once
// Layout of a widget: a rectangle placed in its parent's rectangle by anchors and a pivot, with an
// offset and a size in canvas units (the canvas's reference resolution, scaled to the screen).
//
//   anchorMin, anchorMax  corners of the anchor area, as fractions of the parent rectangle (0..1);
//                         equal anchors place a fixed-size box, different ones stretch with the parent
//   pivot                 the point of the rectangle that anchoredPosition places (0..1 of its size)
//   anchoredPosition      offset of the pivot from the anchor point, canvas units
//   sizeDelta             the size added to the anchor area (the full size when the anchors are equal)
//
// The parent rectangle is that of the nearest ancestor with a RectTransform, or the canvas (the screen).
#include "platform/engine/core/Component.h"
#include "platform/engine/math/Math.h"

namespace propyard {

class Canvas;

class RectTransform : public Component {
public:
    Vector2 anchorMin{0.5f, 0.5f};
    Vector2 anchorMax{0.5f, 0.5f};
    Vector2 pivot{0.5f, 0.5f};
    Vector2 anchoredPosition;
    Vector2 sizeDelta{100, 100};

    // Screen pixels from the bottom left, computed from the current layout of the chain above.
    Rect ScreenRect() const;
    // The canvas this rectangle is laid out on (nearest ancestor Canvas), or null.
    Canvas* canvas() const;
    // The nearest RectTransform above, or null.
    RectTransform* parentRect() const;
    // Helpers for code that builds layouts: a box of `size` at `position` from the anchor (a, a).
    void Place(Vector2 anchor, Vector2 position, Vector2 size, Vector2 pivotPoint = {0.5f, 0.5f});
    // Fills the parent, inset by `inset` canvas units on every side.
    void Stretch(float inset = 0);
};

// The rectangle of a child laid out in `parent` (pixels) with `scale` pixels per canvas unit.
Rect LayoutRect(const Rect& parent, float scale, Vector2 anchorMin, Vector2 anchorMax, Vector2 pivot,
                Vector2 anchoredPosition, Vector2 sizeDelta);

} // namespace propyard
