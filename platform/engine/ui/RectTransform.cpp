/*
 * Turns anchors, pivot, offset and size into a rectangle in screen pixels. ScreenRect climbs the
 * hierarchy recursively, getting the rectangle above first and then placing this one inside it
 * with LayoutRect. Nothing is cached here, and Place and Stretch just write the fields that
 * ScreenRect reads.
 */
#include "platform/engine/ui/RectTransform.h"
#include "platform/engine/ui/Canvas.h"
#include "platform/engine/core/SceneObject.h"

namespace propyard {

Rect LayoutRect(const Rect& parent, float scale, Vector2 anchorMin, Vector2 anchorMax, Vector2 pivot,
                Vector2 anchoredPosition, Vector2 sizeDelta) {
    // The anchor area inside the parent, then the size added to it and the pivot placed from it.
    const float ax0 = parent.x + parent.width * anchorMin.x, ay0 = parent.y + parent.height * anchorMin.y;
    const float ax1 = parent.x + parent.width * anchorMax.x, ay1 = parent.y + parent.height * anchorMax.y;
    // Equal anchors leave an area of no width, so sizeDelta alone counts: in a parent 1000 wide at
    // x 0, with scale 2, anchors and pivot 0.5, size 100 and offset 10, w is 200, px is 520 and
    // the left edge is 420.
    const float w = (ax1 - ax0) + sizeDelta.x * scale;
    const float h = (ay1 - ay0) + sizeDelta.y * scale;
    const float px = ax0 + (ax1 - ax0) * pivot.x + anchoredPosition.x * scale;
    const float py = ay0 + (ay1 - ay0) * pivot.y + anchoredPosition.y * scale;
    return {px - w * pivot.x, py - h * pivot.y, w, h};
}

RectTransform* RectTransform::parentRect() const {
    for (Transform* t = transform().parent(); t; t = t->parent())
        if (auto* r = t->object().GetComponent<RectTransform>()) return r;
    return nullptr;
}

Canvas* RectTransform::canvas() const {
    return object().GetComponentInParent<Canvas>();
}

Rect RectTransform::ScreenRect() const {
    const SceneObject& self = object();
    // A canvas on the same object wins: the anchors here are ignored and the recursion ends.
    if (auto* c = self.GetComponent<Canvas>()) return c->ScreenRect();
    Canvas* cv = canvas();
    const float scale = cv ? cv->scaleFactor() : 1.0f;
    Rect parent;
    if (RectTransform* p = parentRect())
        parent = p->ScreenRect();
    else if (cv)
        parent = cv->ScreenRect();
    return LayoutRect(parent, scale, anchorMin, anchorMax, pivot, anchoredPosition, sizeDelta);
}

void RectTransform::Place(Vector2 anchor, Vector2 position, Vector2 size, Vector2 pivotPoint) {
    anchorMin = anchorMax = anchor;
    pivot = pivotPoint;
    anchoredPosition = position;
    sizeDelta = size;
}

void RectTransform::Stretch(float inset) {
    anchorMin = {0, 0};
    anchorMax = {1, 1};
    pivot = {0.5f, 0.5f};
    anchoredPosition = {};
    // Inset 10 in a parent 200 wide at scale 1 gives a width of 180 starting at 10.
    sizeDelta = {-2 * inset, -2 * inset};
}

} // namespace propyard
