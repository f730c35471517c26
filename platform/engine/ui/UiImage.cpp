/*
 * Draws a picture or a plain rectangle, whole or partly filled, tinted by the state of a
 * Selectable on the same object.
 */
#include "platform/engine/ui/UiImage.h"
#include "platform/engine/ui/Selectable.h"
#include "platform/engine/core/Scene.h"
#include "platform/engine/core/SceneObject.h"

namespace propyard {

namespace {
Color WithAlpha(Color c, float a) {
    c.a *= a;
    return c;
}
} // namespace

Selectable* UiImage::selectable() const {
    const uint64_t stamp = object().scene().objectStamp(); // counts components added and removed
    // The stamp is compared first, so the cached pointer is not touched once components have come
    // or gone. A null result is cached too, which spares images without a widget the search.
    if (m_selectableAt != stamp || (m_selectable && !m_selectable->IsAlive())) {
        m_selectable = object().GetComponent<Selectable>();
        m_selectableAt = stamp;
    }
    return m_selectable;
}

void UiImage::Draw(UiPainter& painter, const DrawContext& ctx) {
    Color c = color;
    if (auto* s = selectable()) c = c * s->stateColor();
    c = WithAlpha(c, ctx.alpha);
    if (c.a <= 0) return;
    Rect r = ctx.rect;
    Rect uv{0, 0, 1, 1};
    const float f = type == ImageType::Filled ? m_fillAmount : 1.0f;
    if (f <= 0) return;
    if (type == ImageType::Filled && fillMethod == FillMethod::Radial360) {
        Vector2 centre = RectCentre(r);
        float radius = std::min(r.width, r.height) * 0.5f;
        // A radial fill draws a plain pie and does not use the sprite; 0.25 sweeps 90 degrees.
        painter.FillPie(centre, radius, 0, 360 * f, c);
        return;
    }
    if (type == ImageType::Filled && fillMethod == FillMethod::Horizontal) {
        r.width *= f;
        // Cropping the picture along with the rectangle keeps it from being squashed: at 0.25, a
        // 200 pixel image shows its first quarter in 50 pixels.
        uv.width = f;
    } else if (type == ImageType::Filled && fillMethod == FillMethod::Vertical) {
        r.height *= f;
        uv.height = f;
    }
    if (sprite)
        painter.DrawSprite(r, sprite.get(), c, uv);
    else
        painter.FillRect(r, c, cornerRadius * ctx.scale);
}

} // namespace propyard
