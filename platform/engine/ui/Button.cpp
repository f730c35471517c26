/*
 * Raises the click event on a press, and silently ignores it while the button is not interactable.
 */
#include "platform/engine/ui/Button.h"

namespace propyard {

void Button::Press() {
    if (!IsInteractable()) return;
    onClick.Invoke();
}

} // namespace propyard
