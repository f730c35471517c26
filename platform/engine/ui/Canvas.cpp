/*
 * Derives the pixels per canvas unit from the UI module's screen size, or from 1280 x 720 without
 * a module, and keeps the canvas listed there while enabled.
 */
#include "platform/engine/ui/Canvas.h"
#include "platform/engine/ui/UiModule.h"
#include "platform/engine/core/Engine.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace propyard {

float CanvasScale(Vector2 screen, Vector2 reference, float match, CanvasScaleMode mode) {
    if (reference.x <= 0 || reference.y <= 0 || screen.x <= 0 || screen.y <= 0) return 1;
    if (mode == CanvasScaleMode::Expand) {
        // A 1080 x 1920 screen turns a 1920 x 1080 reference upright, giving scale 1 instead of
        // 0.5625.
        if ((screen.x < screen.y) != (reference.x < reference.y)) std::swap(reference.x, reference.y);
        return std::min(screen.x / reference.x, screen.y / reference.y);
    }
    const float t = Maths::Clamp01(match);
    // Blending logarithms makes opposite ratios cancel: 2 and 0.5 at a match of 0.5 give 1, where
    // a plain average would give 1.25.
    const float lw = std::log2(screen.x / reference.x), lh = std::log2(screen.y / reference.y);
    return std::exp2(lw + (lh - lw) * t);
}

float Canvas::scaleFactor() const {
    UiModule* ui = FindUi(engine());
    return CanvasScale(ui ? ui->screenSize() : Vector2{1280, 720}, referenceResolution, matchWidthOrHeight, scaleMode);
}

Rect Canvas::ScreenRect() const {
    UiModule* ui = FindUi(engine());
    Vector2 s = ui ? ui->screenSize() : Vector2{1280, 720};
    return {0, 0, s.x, s.y};
}

Vector2 Canvas::size() const {
    Rect r = ScreenRect();
    float k = scaleFactor();
    return {r.width / k, r.height / k};
}

void Canvas::OnEnabled() {
    if (UiModule* ui = FindUi(engine())) ui->AddCanvas(this);
}

void Canvas::OnDisabled() {
    if (UiModule* ui = FindUi(engine())) ui->RemoveCanvas(this);
}

} // namespace propyard
