/*
 * Maps pointer positions and navigation steps to a number and draws it as track, fill and handle.
 * Input ends in SetValue, which constrains the number and raises the event if it changed. Drawing
 * goes the other way, from value() through normalizedValue() to a position along the track.
 */
#include "platform/engine/ui/Slider.h"

#include <cmath>

namespace propyard {

float Slider::Constrain(float v) const {
    float lo = std::min(minValue, maxValue), hi = std::max(minValue, maxValue);
    // NaN is the one value unequal to itself, and clamping would not reliably remove it.
    if (!(v == v)) v = lo; // NaN from a bad caller
    v = Maths::Clamp(v, lo, hi);
    if (wholeNumbers) v = std::round(v);
    return v;
}

void Slider::SetValue(float v) {
    v = Constrain(v);
    if (v == value()) {
        // The stored number may lie outside the range: with 5 stored and a range of 0 to 1,
        // SetValue(1) raises no event but replaces the 5, so a wider range later does not bring it
        // back.
        m_value = v;
        return;
    }
    m_value = v;
    onValueChanged.Invoke(v);
}

float Slider::normalizedValue() const {
    if (maxValue == minValue) return 0;
    return Maths::Clamp01((value() - minValue) / (maxValue - minValue));
}

void Slider::OnDrag(Vector2 p) {
    if (!IsInteractable()) return;
    Rect r = screenRect();
    float t = horizontal() ? (r.width > 0 ? (p.x - r.x) / r.width : 0)
                           : (r.height > 0 ? (p.y - r.y) / r.height : 0);
    t = Maths::Clamp01(t);
    // At 150 pixels along a width of 200, t is 0.75; RightToLeft makes it 0.25, which is 2.5 in a
    // range of 0 to 10.
    if (reversed()) t = 1 - t;
    SetNormalizedValue(t);
}

bool Slider::OnMove(Vector2 d) {
    if (!IsInteractable()) return false;
    float along = horizontal() ? d.x : d.y;
    float across = horizontal() ? d.y : d.x;
    // A mostly sideways step is left unused.
    if (along == 0 || std::fabs(across) > std::fabs(along)) return false;
    float step = wholeNumbers ? 1.0f : (maxValue - minValue) * 0.1f;
    float sign = (along > 0) != reversed() ? 1.0f : -1.0f;
    SetValue(value() + sign * step);
    // True even at the end of the range, so the step still counts as used.
    return true;
}

void Slider::Draw(UiPainter& painter, const DrawContext& ctx) {
    const Rect& r = ctx.rect;
    const bool h = horizontal();
    const float thick = (h ? r.height : r.width) * 0.3f;
    Rect track = h ? Rect{r.x, r.y + (r.height - thick) * 0.5f, r.width, thick}
                   : Rect{r.x + (r.width - thick) * 0.5f, r.y, thick, r.height};
    Color tint = stateColor();
    auto faded = [&](Color c) {
        c = c * tint;
        c.a *= ctx.alpha;
        return c;
    };
    painter.FillRect(track, faded(trackColor), thick * 0.5f);
    float t = normalizedValue();
    Rect fill = track;
    if (h) {
        fill.width *= t;
        // A reversed fill is anchored at the far end and grows back from there.
        if (reversed()) fill.x = track.x + track.width - fill.width;
    } else {
        fill.height *= t;
        if (reversed()) fill.y = track.y + track.height - fill.height;
    }
    if (t > 0) painter.FillRect(fill, faded(fillColor), thick * 0.5f);
    float pos = reversed() ? 1 - t : t;
    Vector2 handle = h ? Vector2{r.x + r.width * pos, r.y + r.height * 0.5f}
                       : Vector2{r.x + r.width * 0.5f, r.y + r.height * pos};
    painter.FillCircle(handle, (h ? r.height : r.width) * 0.45f, faded(handleColor));
    Selectable::Draw(painter, ctx);
}

} // namespace propyard
