#pragma once
// Turns SDL events into the engine's Input: keys by scancode (the key's place on the keyboard, so WASD
// works on every layout), mouse buttons, pointer movement and position, the wheel, and fingers. SDL
// types stay in the .cpp; events are passed through a forward-declared SDL_Event.
#include <cstdint>
#include <array>
#include <unordered_map>
#include <vector>
#include "platform/engine/input/Input.h"

union SDL_Event;

namespace propyard {

// How window coordinates become screen pixels (from the bottom left).
struct PointerMapping {
    float windowWidth = 1, windowHeight = 1;  // the window's size in SDL's window coordinates
    float screenWidth = 1, screenHeight = 1;  // the game's resolution (Screen)
    float pixelsPerPoint = 1;                 // drawable pixels per window coordinate (high-DPI displays)
};

// The engine's key for an SDL scancode; None for keys the engine does not name.
KeyCode KeyFromScancode(int scancode);

class SdlInput {
public:
    explicit SdlInput(Input& input) : m_input(input) {}
    // Call at the start of each frame, before the frame's events: releases that arrived in the same
    // frame as their press are applied now, so a quick click or tap is seen down for one frame.
    void BeginFrame();
    // True when the event was input and has been applied.
    bool Handle(const SDL_Event& e, const PointerMapping& map);
    // Focus lost: every key, button and finger is released.
    void ReleaseAll();

private:
    int FingerSlot(int64_t fingerId, bool create);
    void Key(KeyCode k, bool down);
    Input& m_input;
    std::array<bool, size_t(KeyCode::Count)> m_pressedThisFrame{};
    std::vector<KeyCode> m_deferredUps;
    std::vector<std::pair<int, int64_t>> m_deferredFingerUps; // engine id, SDL id
    std::vector<int> m_fingersDownThisFrame;
    std::unordered_map<int64_t, int> m_fingers; // SDL finger id -> the engine's finger id (0, 1, 2 ...)
};

} // namespace propyard
