/*
 * Registers the movement stick with the kit and paints the value the kit reports, so the knob also
 * moves for keys and the gamepad.
 */
#include "platform/touch.h"
#include "platform/engine/ui/Ui.h"

namespace propyard {

void TouchJoystick::OnEnabled() {
    TouchKit::Of(*this).AddJoystick(*this);
}

bool TouchJoystick::IsInteractableControl() const {
    TouchKit* kit = FindTouch(engine());
    return isActiveAndEnabled() && kit && kit->controlsInteractable();
}

void TouchJoystick::Draw(UiPainter& painter, const DrawContext& ctx) {
    TouchKit* kit = FindTouch(engine());
    const float fade = ctx.alpha * (kit && !kit->controlsInteractable() ? 0.35f : 1.0f);
    const Rect& r = ctx.rect;
    const Vector2 centre = RectCentre(r);
    const Vector2 v = kit ? kit->ShownJoystick(*this) : Vector2{};
    const bool running = v.y >= runningThreshold;
    Color base = baseColor, knob = running ? runColor : knobColor;
    base.a *= fade;
    knob.a *= fade;
    const float radius = std::min(r.width, r.height) * 0.5f;
    painter.FillCircle(centre, radius, base);
    painter.StrokeCircle(centre, radius, Color{1, 1, 1, 0.4f * fade}, std::max(2.0f, 3 * ctx.scale));
    // Reverses the kit's division by the half size, so the knob sits under the finger until the
    // value is clamped: in a 200 wide area, x 0.5 draws it 50 from the centre.
    painter.FillCircle({centre.x + v.x * r.width * 0.5f, centre.y + v.y * r.height * 0.5f}, radius * 0.4f,
                       knob);
}

} // namespace propyard
