#include "platform/engine/ui/UiElement.h"
#include <typeinfo>
#include "platform/engine/ui/Canvas.h"
#include "platform/engine/ui/CanvasGroup.h"
#include "platform/engine/ui/RectTransform.h"
#include "platform/engine/ui/UiModule.h"
#include "platform/engine/core/Scene.h"
#include "platform/engine/core/SceneObject.h"

namespace propyard {

RectTransform* UiElement::rectTransform() const {
    return object().GetComponent<RectTransform>();
}

Rect UiElement::screenRect() const {
    RectTransform* r = rectTransform();
    return r ? r->ScreenRect() : Rect{};
}

float UiElement::canvasScale() const {
    Canvas* c = object().GetComponentInParent<Canvas>();
    return c ? c->scaleFactor() : 1.0f;
}

UiModule* UiElement::ui() const {
    return FindUi(engine());
}

// Whether `no` holds for an enabled canvas group on the element's object or above it (read every frame
// by the widgets: no allocation, and a type test cheaper than dynamic_cast, as nothing derives from the
// group). A walk that meets no group at all is remembered until the scene's components or hierarchy
// change.
template <class No> bool AnyGroupAbove(const UiElement& element, No no) {
    const Scene& scene = element.object().scene();
    const uint64_t stamps[2] = {scene.objectStamp(), scene.findStamp()};
    if (element.m_noGroupsAt[0] == stamps[0] && element.m_noGroupsAt[1] == stamps[1]) return false;
    bool anyGroup = false;
    for (const SceneObject* o = &element.object(); o; o = o->transform().parent() ? &o->transform().parent()->object() : nullptr)
        for (auto& c : o->components())
            if (typeid(*c) == typeid(CanvasGroup)) {
                anyGroup = true;
                if (c->IsAlive() && c->enabled() && no(static_cast<const CanvasGroup&>(*c))) return true;
            }
    if (!anyGroup) {
        element.m_noGroupsAt[0] = stamps[0];
        element.m_noGroupsAt[1] = stamps[1];
    }
    return false;
}

bool UiElement::IsVisible() const {
    if (!isActiveAndEnabled() || !object().GetComponentInParent<Canvas>()) return false;
    return !AnyGroupAbove(*this, [](const CanvasGroup& g) { return g.alpha <= 0; });
}

bool UiElement::GroupsAllowInteraction() const {
    return !AnyGroupAbove(*this, [](const CanvasGroup& g) { return !g.interactable; });
}

} // namespace propyard
