/*
 * Translates SDL keyboard, mouse and touch events into calls on the engine's Input. The owner
 * calls BeginFrame once per frame and then Handle for each event, passing the mapping from window
 * to screen coordinates. Key presses, mouse buttons and touches share one rule: a release that
 * arrives in the same frame as its press is queued, and the next BeginFrame applies it. The
 * per-frame press records and the queues must therefore be cleared together, as BeginFrame and
 * ReleaseAll do.
 */
#include "platform/engine/window/SdlInput.h"

#include <SDL.h>
#include <algorithm>

namespace propyard {

// The ranges are mapped by offset, so the letters, digits, keypad digits and function keys must
// stay consecutive in KeyCode: D is three past A in SDL and becomes KeyCode::A + 3. Zero is
// handled apart because SDL places it after 9, not before 1.
KeyCode KeyFromScancode(int sc) {
    if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z) return KeyCode(int(KeyCode::A) + (sc - SDL_SCANCODE_A));
    if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_9) return KeyCode(int(KeyCode::Alpha1) + (sc - SDL_SCANCODE_1));
    if (sc == SDL_SCANCODE_0) return KeyCode::Alpha0;
    if (sc >= SDL_SCANCODE_KP_1 && sc <= SDL_SCANCODE_KP_9) return KeyCode(int(KeyCode::Keypad1) + (sc - SDL_SCANCODE_KP_1));
    if (sc == SDL_SCANCODE_KP_0) return KeyCode::Keypad0;
    if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F12) return KeyCode(int(KeyCode::F1) + (sc - SDL_SCANCODE_F1));
    switch (sc) {
    case SDL_SCANCODE_SPACE: return KeyCode::Space;
    case SDL_SCANCODE_TAB: return KeyCode::Tab;
    case SDL_SCANCODE_RETURN: return KeyCode::Return;
    case SDL_SCANCODE_KP_ENTER: return KeyCode::Return;
    case SDL_SCANCODE_ESCAPE: return KeyCode::Escape;
    case SDL_SCANCODE_AC_BACK: return KeyCode::Escape; // Android's back button
    case SDL_SCANCODE_BACKSPACE: return KeyCode::Backspace;
    case SDL_SCANCODE_DELETE: return KeyCode::Delete;
    case SDL_SCANCODE_INSERT: return KeyCode::Insert;
    case SDL_SCANCODE_HOME: return KeyCode::Home;
    case SDL_SCANCODE_END: return KeyCode::End;
    case SDL_SCANCODE_PAGEUP: return KeyCode::PageUp;
    case SDL_SCANCODE_PAGEDOWN: return KeyCode::PageDown;
    case SDL_SCANCODE_LSHIFT: return KeyCode::LeftShift;
    case SDL_SCANCODE_RSHIFT: return KeyCode::RightShift;
    case SDL_SCANCODE_LCTRL: return KeyCode::LeftControl;
    case SDL_SCANCODE_RCTRL: return KeyCode::RightControl;
    case SDL_SCANCODE_LALT: return KeyCode::LeftAlt;
    case SDL_SCANCODE_RALT: return KeyCode::RightAlt;
    case SDL_SCANCODE_UP: return KeyCode::UpArrow;
    case SDL_SCANCODE_DOWN: return KeyCode::DownArrow;
    case SDL_SCANCODE_LEFT: return KeyCode::LeftArrow;
    case SDL_SCANCODE_RIGHT: return KeyCode::RightArrow;
    case SDL_SCANCODE_MINUS: return KeyCode::Minus;
    case SDL_SCANCODE_EQUALS: return KeyCode::Equals;
    case SDL_SCANCODE_LEFTBRACKET: return KeyCode::LeftBracket;
    case SDL_SCANCODE_RIGHTBRACKET: return KeyCode::RightBracket;
    case SDL_SCANCODE_BACKSLASH: return KeyCode::Backslash;
    case SDL_SCANCODE_SEMICOLON: return KeyCode::Semicolon;
    case SDL_SCANCODE_APOSTROPHE: return KeyCode::Quote;
    case SDL_SCANCODE_COMMA: return KeyCode::Comma;
    case SDL_SCANCODE_PERIOD: return KeyCode::Period;
    case SDL_SCANCODE_SLASH: return KeyCode::Slash;
    case SDL_SCANCODE_GRAVE: return KeyCode::BackQuote;
    default: return KeyCode::None;
    }
}

namespace {
// The result is an offset from KeyCode::Mouse0; -1 marks a button with no engine key, which Handle
// skips.
int MouseButton(uint8_t sdlButton) {
    switch (sdlButton) {
    case SDL_BUTTON_LEFT: return 0;
    case SDL_BUTTON_RIGHT: return 1;
    case SDL_BUTTON_MIDDLE: return 2;
    case SDL_BUTTON_X1: return 3;
    case SDL_BUTTON_X2: return 4;
    default: return -1;
    }
}

// Scales window coordinates to the game's resolution and flips y. With an 800 x 600 window and a
// 1600 x 1200 screen, (200, 150) becomes (400, 900). A window size of zero gives a scale of 1
// instead of a division by zero.
Vector2 ToScreen(float x, float y, const PointerMapping& m) {
    float sx = m.windowWidth > 0 ? m.screenWidth / m.windowWidth : 1;
    float sy = m.windowHeight > 0 ? m.screenHeight / m.windowHeight : 1;
    return {x * sx, m.screenHeight - y * sy};
}
} // namespace

int SdlInput::FingerSlot(int64_t id, bool create) {
    if (auto it = m_fingers.find(id); it != m_fingers.end()) return it->second;
    if (!create) return -1;
    // The smallest number no finger down uses, so ids stay small and stable during a touch.
    int slot = 0;
    // Each pass tests one number against all fingers in the map, and the break skips the
    // increment, so slot is left at the free number. With 0 and 2 in use, 0 is found taken, 1 is
    // free, and 1 is returned.
    for (bool taken = true; taken; ++slot) {
        taken = false;
        for (auto& [k, v] : m_fingers) taken |= v == slot;
        if (!taken) break;
    }
    m_fingers[id] = slot;
    return slot;
}

// Must run before the frame's events: the queued releases belong to the previous frame, and
// clearing the press records first would be undone by presses handled too early. A finger's number
// stays reserved in the map until its queued release is applied here, so no other finger can take
// it in between.
void SdlInput::BeginFrame() {
    for (KeyCode k : m_deferredUps) m_input.SetKey(k, false);
    m_deferredUps.clear();
    m_pressedThisFrame.fill(false);
    for (auto [id, sdlId] : m_deferredFingerUps) {
        m_input.TouchUp(id);
        m_fingers.erase(sdlId);
    }
    m_deferredFingerUps.clear();
    m_fingersDownThisFrame.clear();
}

// Mouse buttons come through here too, as KeyCode values. A release is queued only if the same key
// went down since the last BeginFrame; otherwise it is applied at once. None is dropped first, so
// unmapped keys never reach the array.
void SdlInput::Key(KeyCode k, bool down) {
    if (k == KeyCode::None) return;
    if (down) {
        m_input.SetKey(k, true);
        m_pressedThisFrame[size_t(k)] = true;
    } else if (m_pressedThisFrame[size_t(k)]) {
        m_deferredUps.push_back(k);
    } else {
        m_input.SetKey(k, false);
    }
}

bool SdlInput::Handle(const SDL_Event& e, const PointerMapping& map) {
    switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        // Auto-repeat counts as handled but changes nothing, so a held key is pressed only once.
        if (e.key.repeat) return true;
        Key(KeyFromScancode(e.key.keysym.scancode), e.type == SDL_KEYDOWN);
        return true;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        if (e.button.which == SDL_TOUCH_MOUSEID) return true; // fingers arrive as touches
        if (int b = MouseButton(e.button.button); b >= 0) Key(KeyCode(int(KeyCode::Mouse0) + b), e.type == SDL_MOUSEBUTTONDOWN);
        m_input.SetMousePosition(ToScreen(float(e.button.x), float(e.button.y), map));
        return true;
    // The delta is scaled by pixels per point, not by the game's resolution, so looking around
    // does not depend on the chosen resolution. Moving 3 right and 4 down at 2 pixels per point
    // gives (6, -8).
    case SDL_MOUSEMOTION:
        if (e.motion.which == SDL_TOUCH_MOUSEID) return true;
        // Movement in drawable pixels, +y up; the position in screen pixels from the bottom left.
        m_input.AddMouseDelta({float(e.motion.xrel) * map.pixelsPerPoint, -float(e.motion.yrel) * map.pixelsPerPoint});
        m_input.SetMousePosition(ToScreen(float(e.motion.x), float(e.motion.y), map));
        return true;
    case SDL_MOUSEWHEEL: {
        if (e.wheel.which == SDL_TOUCH_MOUSEID) return true;
        // The precise value keeps fractions of a notch from smooth wheels and touchpads; the
        // whole-number one is used when it is zero.
        float notches = e.wheel.preciseY != 0 ? e.wheel.preciseY : float(e.wheel.y);
        if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) notches = -notches;
        m_input.AddScroll(notches);
        return true;
    }
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP: {
        // Finger coordinates are 0..1 of the window, from the top left.
        Vector2 p{e.tfinger.x * map.screenWidth, (1.0f - e.tfinger.y) * map.screenHeight};
        // A release does not create a slot, so one for a finger already forgotten, for example by
        // ReleaseAll, gets -1 and is ignored.
        int id = FingerSlot(int64_t(e.tfinger.fingerId), e.type != SDL_FINGERUP);
        if (id < 0) return true;
        if (e.type == SDL_FINGERDOWN) {
            m_input.TouchDown(id, p);
            m_fingersDownThisFrame.push_back(id);
        } else if (e.type == SDL_FINGERMOTION) {
            m_input.TouchMove(id, p);
        } else {
            // The final position is passed on before the release, so the touch ends where the
            // finger was lifted.
            m_input.TouchMove(id, p);
            if (std::find(m_fingersDownThisFrame.begin(), m_fingersDownThisFrame.end(), id) != m_fingersDownThisFrame.end()) {
                m_deferredFingerUps.emplace_back(id, int64_t(e.tfinger.fingerId)); // seen as began first
            } else {
                m_input.TouchUp(id);
                m_fingers.erase(int64_t(e.tfinger.fingerId));
            }
        }
        return true;
    }
    default: return false;
    }
}

// The queues are emptied as well, or the next BeginFrame would release keys and fingers a second
// time.
void SdlInput::ReleaseAll() {
    m_input.ReleaseAll();
    m_fingers.clear();
    m_deferredUps.clear();
    m_deferredFingerUps.clear();
    m_fingersDownThisFrame.clear();
    m_pressedThisFrame.fill(false);
}

} // namespace propyard
