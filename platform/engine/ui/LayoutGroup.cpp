/*
 * Places the active children of an object one after another by rewriting the anchors, pivot and
 * position of their RectTransforms. A running offset carries the stacking position from child to
 * child.
 */
#include "platform/engine/ui/LayoutGroup.h"
#include "platform/engine/ui/RectTransform.h"
#include "platform/engine/core/Reflect.h"

namespace propyard {

void RectOffset::Describe(TypeBuilder<RectOffset>& b) {
    b.Field("left", &RectOffset::left)
        .Field("right", &RectOffset::right)
        .Field("top", &RectOffset::top)
        .Field("bottom", &RectOffset::bottom);
}

void LayoutGroup::Apply() {
    float along = m_vertical ? padding.top : padding.left;
    for (Transform* child : transform().children()) {
        SceneObject& o = child->object();
        // A skipped child does not advance the offset, so it leaves no gap.
        if (!o.activeSelf() || !o.IsAlive()) continue;
        RectTransform* r = o.GetComponent<RectTransform>();
        if (!r) continue;
        if (m_vertical) {
            r->anchorMin = {0, 1};
            r->anchorMax = {controlChildSize ? 1.0f : 0.0f, 1};
            r->pivot = {controlChildSize ? 0.5f : 0.0f, 1};
            r->anchoredPosition = {controlChildSize ? (padding.left - padding.right) * 0.5f : padding.left,
                                   -along};
            // The anchors span the full width, so the size is an inset: padding 10 left and 30
            // right gives -40, and the centre shifts by -10.
            if (controlChildSize) r->sizeDelta.x = -(padding.left + padding.right);
            // With top padding 8, height 50 and spacing 4, the second child starts at 62.
            along += r->sizeDelta.y + spacing;
        } else {
            r->anchorMin = {0, controlChildSize ? 0.0f : 1.0f};
            r->anchorMax = {0, 1};
            r->pivot = {0, controlChildSize ? 0.5f : 1.0f};
            r->anchoredPosition = {along,
                                   controlChildSize ? (padding.bottom - padding.top) * 0.5f : -padding.top};
            if (controlChildSize) r->sizeDelta.y = -(padding.top + padding.bottom);
            along += r->sizeDelta.x + spacing;
        }
    }
}

} // namespace propyard
