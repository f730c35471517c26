#pragma once
// Base of everything drawn on a canvas (images, texts, selectables, the touch controls). The element's
// rectangle is the RectTransform on its object; elements draw in hierarchy order (parents first) and
// the topmost one under a point takes pointer and touch hits (backdrops only when nothing else is there).
#include "platform/engine/core/Component.h"
#include "platform/engine/ui/UiTypes.h"

namespace propyard {

class RectTransform;
class Canvas;
class UiModule;

// Per-element state that the module works out while it walks a canvas.
struct DrawContext {
    Rect rect;       // the element's rectangle, screen pixels
    float scale = 1; // pixels per canvas unit
    float alpha = 1; // product of the canvas groups above
    bool interactable = true;
};

class UiElement : public Component {
public:
    // Draws the element into its rectangle. Called while the frame is built, after the overlay pass.
    virtual void Draw(UiPainter& painter, const DrawContext& context) {}
    // Whether pointer and touch hits stop at this element.
    virtual bool IsRaycastTarget() const { return true; }
    // Whether the element takes only the hits that land on no other target, whatever the order of the
    // canvases: the look pad stretched behind every canvas is one, so a press on a control of a canvas
    // drawn below it still reaches that control.
    virtual bool IsBackdrop() const { return false; }
    // Controls are the elements a press works: widgets, on-screen buttons and sticks. Whether this is
    // one, and whether it would work a press now (enabled, interactable, its kit live).
    virtual bool IsControl() const { return false; }
    virtual bool IsInteractableControl() const { return false; }
    // Whether a point inside the rectangle hits (round controls refine it).
    virtual bool HitTest(Vector2 screenPoint, const Rect& rect) const { return rect.Contains(screenPoint); }

    RectTransform* rectTransform() const;
    // Screen pixels from the bottom left; empty without a RectTransform.
    Rect screenRect() const;
    // Pixels per canvas unit of the element's canvas (1 off a canvas).
    float canvasScale() const;
    // The UI module of the element's engine, null when none is installed.
    UiModule* ui() const;
    // Visible: active, enabled, on a canvas, and not faded out by its groups.
    bool IsVisible() const;
    // The groups above allow interaction.
    bool GroupsAllowInteraction() const;

private:
    template <class No> friend bool AnyGroupAbove(const UiElement& element, No no);
    // The scene's object and find stamps when no canvas group was on the object or above it: until
    // a component comes or goes or the hierarchy changes, the widgets' per-frame checks need no walk.
    mutable uint64_t m_noGroupsAt[2] = {0, 0};
};

} // namespace propyard
