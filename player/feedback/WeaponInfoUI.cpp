/*
 * Formats the two counts in a stack buffer and writes them to the touch kit's ammo label, if there
 * is one.
 */
#include "player/feedback/WeaponInfoUI.h"

#include "platform/engine/ui/Text.h"
#include "platform/touch.h"
#include <charconv>

namespace propyard {

void WeaponInfoUI::OnEnabled() {
    engine().SetInstance(this);
}

void WeaponInfoUI::UpdateAmmoAmount(int amount, int magazine) {
    Text* text = TouchKit::Of(*this).AmmoText();
    if (!text) return;
    char buffer[32];
    // Stopping the first number at 12 characters leaves 19 after the slash, enough for any 32-bit
    // int.
    char* end = std::to_chars(buffer, buffer + 12, amount).ptr;
    *end++ = '/';
    end = std::to_chars(end, buffer + sizeof buffer, magazine).ptr;
    text->text.assign(buffer, size_t(end - buffer)); // reuses the string's storage
}

void WeaponInfoUI::SetAutoFire(bool value) {
    TouchKit::Of(*this).SetAutoFire(value);
}

} // namespace propyard
