/*
 * Flips a stored state on click and draws it as a box with an inner square. The state is stored
 * before the event is raised, so listeners that read isOn() see the new one.
 */
#include "platform/engine/ui/Toggle.h"

namespace propyard {

void Toggle::SetIsOn(bool on) {
    if (on == m_isOn) return;
    m_isOn = on;
    onValueChanged.Invoke(on);
}

void Toggle::OnClick() {
    if (IsInteractable()) SetIsOn(!m_isOn);
}

void Toggle::Draw(UiPainter& painter, const DrawContext& ctx) {
    const Rect& r = ctx.rect;
    const float side = r.height * 0.8f;
    // A height of 50 gives a box of 40, set 5 in from the left and bottom.
    Rect box{r.x + (r.height - side) * 0.5f, r.y + (r.height - side) * 0.5f, side, side};
    Color tint = stateColor();
    Color b = boxColor * tint;
    b.a *= ctx.alpha;
    painter.FillRect(box, b, side * 0.15f);
    if (m_isOn) {
        Color c = checkColor * tint;
        c.a *= ctx.alpha;
        float inset = side * 0.2f;
        painter.FillRect({box.x + inset, box.y + inset, side - 2 * inset, side - 2 * inset}, c, side * 0.1f);
    }
    Selectable::Draw(painter, ctx);
}

} // namespace propyard
