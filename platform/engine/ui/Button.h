#pragma once
// A push button: `onClick` is raised by a press and release on it, by the submit key or gamepad
// button while it is selected, or by Press() from code. Its look is the UiImage on the same object.
#include "platform/engine/core/Event.h"
#include "platform/engine/ui/Selectable.h"

namespace propyard {

class Button : public Selectable {
public:
    Event<> onClick;
    // Raises onClick if the button is interactable.
    void Press();
    void OnClick() override { Press(); }
};

} // namespace propyard
