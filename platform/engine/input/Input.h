#pragma once
// Input state of one engine for the current frame: keys, mouse, axes, touches and named virtual
// buttons. Sources (the SDL window, a scripted input file) feed it at the start of each frame; game code
// reads it. "Went down" and "went up" are true during the one frame in which the change arrived.
// A scene may have keys and axes stand for its on-screen controls (the touch kit's input mapping sets
// them for the frame before any component runs): game code reads what the mapping says, while the
// widgets and the controls themselves read the devices (Device*).
// Positions, movements, wheel and axis values that are not finite (a faulty driver or script) are
// dropped as they are fed, so they never reach the game.
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>
#include "platform/engine/math/Math.h"

namespace propyard {

enum class KeyCode : int16_t {
    None = 0,
    A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
    Alpha0, Alpha1, Alpha2, Alpha3, Alpha4, Alpha5, Alpha6, Alpha7, Alpha8, Alpha9,
    Keypad0, Keypad1, Keypad2, Keypad3, Keypad4, Keypad5, Keypad6, Keypad7, Keypad8, Keypad9,
    Space, Tab, Return, Escape, Backspace, Delete, Insert, Home, End, PageUp, PageDown,
    LeftShift, RightShift, LeftControl, RightControl, LeftAlt, RightAlt,
    UpArrow, DownArrow, LeftArrow, RightArrow,
    F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
    Minus, Equals, LeftBracket, RightBracket, Backslash, Semicolon, Quote, Comma, Period, Slash, BackQuote,
    Mouse0, Mouse1, Mouse2, Mouse3, Mouse4,
    Count
};

// "A", "Space", "LeftShift", "1" (= Alpha1), "Mouse0"...; None for an unknown name.
KeyCode KeyFromName(std::string_view name);
const char* KeyName(KeyCode key);

enum class TouchPhase { Began, Moved, Stationary, Ended, Canceled };

struct Touch {
    int fingerId = 0;
    Vector2 position;      // pixels from the bottom left
    Vector2 deltaPosition; // since the previous frame
    TouchPhase phase = TouchPhase::Began;
};

class Input {
public:
    // Reading.
    bool GetKey(KeyCode k) const { return Effective(Index(k)); }
    bool GetKeyDown(KeyCode k) const { return Effective(Index(k)) && !m_prevEffective[Index(k)]; }
    bool GetKeyUp(KeyCode k) const { return !Effective(Index(k)) && m_prevEffective[Index(k)]; }
    bool GetKey(std::string_view name) const { return GetKey(KeyFromName(name)); }
    bool GetKeyDown(std::string_view name) const { return GetKeyDown(KeyFromName(name)); }
    bool GetKeyUp(std::string_view name) const { return GetKeyUp(KeyFromName(name)); }
    bool anyKey() const;
    bool anyKeyDown() const;

    // 0 left, 1 right, 2 middle.
    bool GetMouseButton(int b) const { return b >= 0 && b < 5 && GetKey(MouseKey(b)); }
    bool GetMouseButtonDown(int b) const { return b >= 0 && b < 5 && GetKeyDown(MouseKey(b)); }
    bool GetMouseButtonUp(int b) const { return b >= 0 && b < 5 && GetKeyUp(MouseKey(b)); }
    // What the keyboard and the mouse themselves say, whatever a mapping sets this frame.
    bool DeviceKey(KeyCode k) const { return m_keys[Index(k)]; }
    bool DeviceKeyDown(KeyCode k) const { return m_keys[Index(k)] && !m_prevKeys[Index(k)]; }
    bool DeviceKeyUp(KeyCode k) const { return !m_keys[Index(k)] && m_prevKeys[Index(k)]; }
    bool DeviceMouseButton(int b) const { return b >= 0 && b < 5 && DeviceKey(MouseKey(b)); }
    bool DeviceMouseButtonDown(int b) const { return b >= 0 && b < 5 && DeviceKeyDown(MouseKey(b)); }
    bool DeviceMouseButtonUp(int b) const { return b >= 0 && b < 5 && DeviceKeyUp(MouseKey(b)); }
    Vector2 mousePosition() const { return m_mousePosition; }
    Vector2 mouseDelta() const { return m_mouseDelta; }
    float mouseScrollDelta() const { return m_scroll; }

    // "Horizontal", "Vertical" (keys, smoothed), "Mouse X", "Mouse Y" (pointer movement since the last
    // frame x mouseSensitivity), "Mouse ScrollWheel" (0.1 per wheel notch). Unknown names read 0.
    float GetAxis(std::string_view name) const;
    float GetAxisRaw(std::string_view name) const;
    // Whether GetAxis knows the name.
    static bool IsAxisName(std::string_view name);
    // Whether an axis value was set for this frame (OverrideAxis).
    bool AxisOverridden(std::string_view name) const {
        return !m_axisOverride.empty() && m_axisOverride.count(std::string(name)) > 0;
    }

    int touchCount() const { return int(m_touches.size()); }
    const Touch& GetTouch(int i) const { return m_touches[size_t(i)]; }
    const std::vector<Touch>& touches() const { return m_touches; }

    // Named virtual buttons held by a source that is not a finger (scripted input); the touch kit
    // treats them like a touch on the button of that name.
    bool NamedButtonHeld(std::string_view name) const { return !m_named.empty() && m_named.count(std::string(name)) > 0; }
    const std::unordered_set<std::string>& namedButtons() const { return m_named; }
    // Whether a virtual button of that name exists now, as the installed lookup (the touch kit's
    // registry) says; every name exists without one. Scripted input reports names that do not.
    bool NamedButtonExists(std::string_view name) const { return !m_buttonLookup || m_buttonLookup(name); }
    void SetNamedButtonLookup(std::function<bool(std::string_view)> lookup) { m_buttonLookup = std::move(lookup); }

    // The cursor locked to the window for looking (desktop); sources read it.
    bool cursorLocked() const { return m_cursorLocked; }
    void SetCursorLocked(bool on) { m_cursorLocked = on; }

    float mouseSensitivity = 0.1f;
    float axisSensitivity = 3.0f; // units per second towards the pressed direction
    float axisGravity = 3.0f;     // units per second back to 0

    // Feeding (sources).
    // Ends a frame: its state becomes the reference for "went down/up"; per-frame amounts (pointer
    // movement, wheel, axis overrides) reset; ended touches go. Changes fed between two frames (tests,
    // events) therefore count in the next frame.
    void EndFrame();
    // Starts a frame; `dt` (unscaled seconds) drives axis smoothing. A loop that never calls EndFrame
    // gets the rollover here.
    void BeginFrame(float dt);
    void SetKey(KeyCode k, bool down) { if (k != KeyCode::None) m_keys[Index(k)] = down; }
    void SetMouseButton(int b, bool down) { if (b >= 0 && b < 5) SetKey(MouseKey(b), down); }
    void SetMousePosition(Vector2 p) { if (Finite(p)) m_mousePosition = p; }
    void AddMouseDelta(Vector2 d) { if (Finite(d)) m_mouseDelta += d; }
    void AddScroll(float notches) { if (std::isfinite(notches)) m_scroll += notches * 0.1f; }
    // Replaces an axis value for this frame (raw and smoothed).
    void OverrideAxis(std::string_view name, float value) {
        if (std::isfinite(value)) m_axisOverride[std::string(name)] = value;
    }
    // Sets what a key reads for this frame, whatever the keyboard says (a mapping's on-screen control
    // standing for it); went down and went up compare with what it read the frame before.
    void OverrideKey(KeyCode k, bool held) {
        if (k != KeyCode::None) m_keyOverride[Index(k)] = held ? 1 : 0;
    }
    void TouchDown(int fingerId, Vector2 position);
    void TouchMove(int fingerId, Vector2 position);
    void TouchUp(int fingerId);
    void SetNamedButton(std::string_view name, bool held);
    // Drops every key, button, touch and named button (focus lost).
    void ReleaseAll();

private:
    static size_t Index(KeyCode k) { return size_t(k); }
    static std::array<int8_t, size_t(KeyCode::Count)> MakeNoOverrides() {
        std::array<int8_t, size_t(KeyCode::Count)> a;
        a.fill(-1);
        return a;
    }
    static bool Finite(Vector2 v) { return std::isfinite(v.x) && std::isfinite(v.y); }
    static KeyCode MouseKey(int b) { return KeyCode(int(KeyCode::Mouse0) + b); }
    float RawKeysAxis(bool horizontal) const;

    bool Effective(size_t i) const { return m_keyOverride[i] >= 0 ? m_keyOverride[i] != 0 : m_keys[i]; }

    std::array<bool, size_t(KeyCode::Count)> m_keys{};
    std::array<bool, size_t(KeyCode::Count)> m_prevKeys{};
    std::array<int8_t, size_t(KeyCode::Count)> m_keyOverride = MakeNoOverrides();
    std::array<bool, size_t(KeyCode::Count)> m_prevEffective{};
    Vector2 m_mousePosition, m_mouseDelta;
    float m_scroll = 0;
    float m_smoothH = 0, m_smoothV = 0;
    std::unordered_map<std::string, float> m_axisOverride;
    std::vector<Touch> m_touches;
    std::unordered_set<std::string> m_named;
    std::function<bool(std::string_view)> m_buttonLookup;
    bool m_cursorLocked = false;
    bool m_rolledOver = false;
};

} // namespace propyard
