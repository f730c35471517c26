/*
 * Translates gamepad buttons to and from their text names through one table, so both directions
 * always agree.
 */
#include "platform/engine/ui/Gamepad.h"

namespace propyard {

namespace {
// Indexed by the value of GamepadButton, so the entries must stay in the order of the enum.
constexpr const char* kNames[] = {"GamepadA",
                                  "GamepadB",
                                  "GamepadX",
                                  "GamepadY",
                                  "GamepadBack",
                                  "GamepadStart",
                                  "GamepadLeftStick",
                                  "GamepadRightStick",
                                  "GamepadLeftShoulder",
                                  "GamepadRightShoulder",
                                  "GamepadDpadUp",
                                  "GamepadDpadDown",
                                  "GamepadDpadLeft",
                                  "GamepadDpadRight",
                                  "GamepadLeftTrigger",
                                  "GamepadRightTrigger"};
// Stops the build when a button is added without a name; it cannot notice two names in the wrong
// order.
static_assert(sizeof(kNames) / sizeof(kNames[0]) == size_t(GamepadButton::Count));
} // namespace

GamepadButton GamepadButtonFromName(std::string_view name) {
    for (size_t i = 0; i < size_t(GamepadButton::Count); ++i)
        if (name == kNames[i]) return GamepadButton(i);
    // An empty or differently cased name ends here too. Gamepad::Set ignores Count, but Get has no
    // slot for it.
    return GamepadButton::Count;
}

const char* GamepadButtonName(GamepadButton b) {
    return b == GamepadButton::Count ? "None" : kNames[size_t(b)];
}

} // namespace propyard
