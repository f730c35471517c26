#include "platform/engine/ui/UiElement.h"
#include <typeinfo>
#include "platform/engine/ui/Canvas.h"
#include "platform/engine/ui/CanvasGroup.h"
#include "platform/engine/ui/RectTransform.h"
#include "platform/engine/ui/UiModule.h"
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

namespace {
// Whether `no` holds for an enabled canvas group on the object or above it (read every frame by the
// widgets: no allocation, and a type test cheaper than dynamic_cast, as nothing derives from the group).
template <class No> bool AnyGroupAbove(const SceneObject& from, No no) {
    for (const SceneObject* o = &from; o; o = o->transform().parent() ? &o->transform().parent()->object() : nullptr)
        for (auto& c : o->components())
            if (typeid(*c) == typeid(CanvasGroup) && c->IsAlive() && c->enabled() && no(static_cast<const CanvasGroup&>(*c)))
                return true;
    return false;
}
} // namespace

bool UiElement::IsVisible() const {
    if (!isActiveAndEnabled() || !object().GetComponentInParent<Canvas>()) return false;
    return !AnyGroupAbove(object(), [](const CanvasGroup& g) { return g.alpha <= 0; });
}

bool UiElement::GroupsAllowInteraction() const {
    return !AnyGroupAbove(object(), [](const CanvasGroup& g) { return !g.interactable; });
}

} // namespace propyard
