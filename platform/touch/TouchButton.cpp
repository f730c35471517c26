/*
 * Ties a button widget to the kit's registry and paints it. Creation and enabling go through
 * Register, whose result in m_registered guards against a second registration and decides whether
 * OnDestroyed has anything to undo. Draw keeps no pressed state of its own: it asks the kit, so
 * fingers, keys and scripted presses look alike.
 */
#include "platform/touch.h"
#include "platform/engine/ui/Ui.h"

namespace propyard {

void TouchButton::Register() {
    // A refused button keeps m_registered false, so its next OnEnabled tries the name again.
    if (!m_registered) m_registered = TouchKit::Of(*this).RegisterButton(*this);
}

void TouchButton::OnCreated() {
    if (!enabled()) Register(); // created disabled: OnEnabled does not follow
}
void TouchButton::OnEnabled() {
    Register();
}

bool TouchButton::IsInteractableControl() const {
    TouchKit* kit = FindTouch(engine());
    return m_registered && isActiveAndEnabled() && kit && kit->controlsInteractable();
}

void TouchButton::OnDestroyed() {
    if (m_registered)
        if (TouchKit* kit = FindTouch(engine())) kit->UnregisterButton(*this);
    m_registered = false;
}

void TouchButton::Draw(UiPainter& painter, const DrawContext& ctx) {
    TouchKit* kit = FindTouch(engine());
    const bool pressed = kit && kit->IsShownPressed(*this);
    const float fade = ctx.alpha * (kit && !kit->controlsInteractable() ? 0.35f : 1.0f);
    Color c = pressed ? pressedColor : color;
    c.a *= fade;
    const Rect& r = ctx.rect;
    const Vector2 centre = RectCentre(r);
    const float radius = std::min(r.width, r.height) * 0.5f;
    Color ring{1, 1, 1, 0.5f * fade};
    if (round) {
        painter.FillCircle(centre, radius, c);
        painter.StrokeCircle(centre, radius, ring, std::max(2.0f, 3 * ctx.scale));
    } else {
        painter.FillRect(r, c, 16 * ctx.scale);
        painter.StrokeRect(r, ring, std::max(2.0f, 3 * ctx.scale), 16 * ctx.scale);
    }
    if (icon) {
        // The icon's square stays inside the circle: a 100 by 100 button has radius 50 and an icon
        // side of 55, whose corners lie about 39 from the centre.
        float s = radius * 1.1f;
        painter.DrawSprite({centre.x - s * 0.5f, centre.y - s * 0.5f, s, s}, icon.get(), Color{1, 1, 1, fade},
                           {0, 0, 1, 1});
    } else {
        Color l = labelColor;
        l.a *= fade;
        painter.DrawText(r, label.empty() ? buttonName : label, fontSize * ctx.scale, l,
                         UiTextAnchor::MiddleCenter, FontStyle::Bold, false);
    }
}

} // namespace propyard
