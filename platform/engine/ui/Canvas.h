#pragma once
// The root of a widget tree drawn over the screen. Its rectangle is the whole screen; its scale turns
// canvas units into pixels so a layout made for `referenceResolution` fits any screen. `scaleMode`
// says how:
// - MatchWidthOrHeight: the scale blends the width ratio and the height ratio logarithmically by
//   `matchWidthOrHeight` (0 follows the width, 1 the height, 0.5 both equally);
// - Expand: the smaller of the two ratios to the reference area turned to the screen's orientation,
//   so the whole reference layout fits on every screen shape (a wide phone adds room at the sides, a
//   4:3 or 16:10 tablet above and below) and controls anchored to different edges never run into
//   each other. All the canvases of one scene should use the same mode.
// Canvases draw in `sortingOrder` (higher on top), ties in scene order.
#include "platform/engine/core/Component.h"
#include "platform/engine/math/Math.h"

namespace propyard {

enum class CanvasScaleMode { MatchWidthOrHeight, Expand };

class Canvas : public Component {
public:
    Vector2 referenceResolution{1920, 1080};
    CanvasScaleMode scaleMode = CanvasScaleMode::MatchWidthOrHeight;
    float matchWidthOrHeight = 0.5f;
    int sortingOrder = 0;

    // Pixels per canvas unit on the current screen.
    float scaleFactor() const;
    // The whole screen in pixels from the bottom left.
    Rect ScreenRect() const;
    // Canvas units per screen: the screen size divided by the scale.
    Vector2 size() const;

    // Canvases are listed with the UI module while enabled.
    void OnEnabled() override;
    void OnDisabled() override;
};

// The scale for a screen size (pixels) and a reference resolution.
float CanvasScale(Vector2 screen, Vector2 reference, float match,
                  CanvasScaleMode mode = CanvasScaleMode::MatchWidthOrHeight);

} // namespace propyard
