#pragma once
// The root of a widget tree drawn over the screen. Its rectangle is the whole screen; its scale turns
// canvas units into pixels so a layout made for `referenceResolution` fits any screen: the scale
// blends the width ratio and the height ratio logarithmically by `matchWidthOrHeight` (0 follows the
// width, 1 the height, 0.5 both equally), so a layout works on a phone held either way and on a
// desktop window. Canvases draw in `sortingOrder` (higher on top), ties in scene order.
#include "platform/engine/core/Component.h"
#include "platform/engine/math/Math.h"

namespace propyard {

class Canvas : public Component {
public:
    Vector2 referenceResolution{1920, 1080};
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
float CanvasScale(Vector2 screen, Vector2 reference, float match);

} // namespace propyard
