/*
 * Passes calls from bound widgets straight on: to the kit, installed if need be, or to the
 * engine's input for the cursor lock.
 */
#include "platform/touch.h"

namespace propyard {

void TouchControls::SetInteractable(bool on) {
    TouchKit::Of(*this).SetInteractable(on);
}
void TouchControls::SetAutoFire(bool on) {
    TouchKit::Of(*this).SetAutoFire(on);
}
void TouchControls::SetCursorLocked(bool on) {
    input().SetCursorLocked(on);
}
void TouchControls::ToggleCursorLock() {
    input().SetCursorLocked(!input().cursorLocked());
}

} // namespace propyard
