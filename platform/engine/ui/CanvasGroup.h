#pragma once
// Fades and locks a whole widget subtree: `alpha` multiplies the opacity of everything below (0 hides
// it); `interactable` false disables every selectable below; `blocksRaycasts` false lets pointers and
// touches pass through the subtree. Groups nest: alphas multiply, and any group that says no wins.
#include "platform/engine/core/Component.h"

namespace propyard {

class CanvasGroup : public Component {
public:
    float alpha = 1;
    bool interactable = true;
    bool blocksRaycasts = true;

    float GetAlpha() const { return alpha; }
    void SetAlpha(float a) { alpha = a < 0 ? 0 : (a > 1 ? 1 : a); }
};

} // namespace propyard
