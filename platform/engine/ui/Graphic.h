#pragma once
// A visible element with a colour: the base of UiImage and Text. `raycastTarget` false lets hits pass.
#include "platform/engine/ui/UiElement.h"

namespace propyard {

class Graphic : public UiElement {
public:
    Color color = Color::white();
    bool raycastTarget = true;

    bool IsRaycastTarget() const override { return raycastTarget; }
    // A tint applied on top of `color` by a selectable on the same object (its pressed or disabled look).
    Color tint = Color::white();
};

} // namespace propyard
