#pragma once
// Gamepad buttons and sticks of one engine. The window layer writes them from its controller events at
// the start of each frame; widgets navigate with them and the touch kit maps them to virtual buttons.
// "Went down" and "went up" hold for the one frame in which the change arrived.
#include <array>
#include <string_view>
#include "platform/engine/math/Math.h"

namespace propyard {

enum class GamepadButton {
    A,
    B,
    X,
    Y,
    Back,
    Start,
    LeftStick,
    RightStick,
    LeftShoulder,
    RightShoulder,
    DpadUp,
    DpadDown,
    DpadLeft,
    DpadRight,
    LeftTrigger,
    RightTrigger,
    Count
};

// "GamepadA", "GamepadDpadUp", "GamepadRightTrigger", ...; Count for an unknown name.
GamepadButton GamepadButtonFromName(std::string_view name);
const char* GamepadButtonName(GamepadButton b);

class Gamepad {
public:
    bool Get(GamepadButton b) const { return m_held[size_t(b)]; }
    bool GetDown(GamepadButton b) const { return m_held[size_t(b)] && !m_prev[size_t(b)]; }
    bool GetUp(GamepadButton b) const { return !m_held[size_t(b)] && m_prev[size_t(b)]; }
    // Sticks in -1..1, +y up.
    Vector2 leftStick, rightStick;
    bool connected = false;

    void Set(GamepadButton b, bool held) {
        if (b != GamepadButton::Count) m_held[size_t(b)] = held;
    }
    // Engine side: the held state of the last frame becomes the reference for down and up.
    void BeginFrame() { m_prev = m_held; }
    void ReleaseAll() {
        m_held.fill(false);
        leftStick = rightStick = {};
    }

private:
    std::array<bool, size_t(GamepadButton::Count)> m_held{}, m_prev{};
};

} // namespace propyard
