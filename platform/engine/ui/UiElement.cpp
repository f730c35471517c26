#include "platform/engine/ui/UiElement.h"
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

bool UiElement::IsVisible() const {
    if (!isActiveAndEnabled() || !object().GetComponentInParent<Canvas>()) return false;
    for (const SceneObject* o = &object(); o;
         o = o->transform().parent() ? &o->transform().parent()->object() : nullptr)
        for (auto* g : o->GetComponents<CanvasGroup>())
            if (g->enabled() && g->alpha <= 0) return false;
    return true;
}

bool UiElement::GroupsAllowInteraction() const {
    for (const SceneObject* o = &object(); o;
         o = o->transform().parent() ? &o->transform().parent()->object() : nullptr)
        for (auto* g : o->GetComponents<CanvasGroup>())
            if (g->enabled() && !g->interactable) return false;
    return true;
}

} // namespace propyard
