/*
 * Turns the fed device state into what game code reads: keys by name or code, axes and touches.
 * Sources change the raw keys, movement and touches, and reads of keys go through Effective, so a
 * key override set for the frame wins over the keyboard. EndFrame makes the current state the
 * reference for "went down/up" and clears the per-frame amounts. BeginFrame then advances the
 * smoothed axes from the keys held at that moment. A flag shared by the two keeps a frame from
 * being rolled over twice.
 */
#include "platform/engine/input/Input.h"
#include <algorithm>
#include <cstring>

namespace propyard {

namespace {
struct KeyNameEntry { const char* name; KeyCode key; };
// Digits have two names each, and the short one comes first: KeyName relies on being able to skip
// it and still find the "Alpha" entry further down.
constexpr KeyNameEntry kKeyNames[] = {
    {"A", KeyCode::A}, {"B", KeyCode::B}, {"C", KeyCode::C}, {"D", KeyCode::D}, {"E", KeyCode::E},
    {"F", KeyCode::F}, {"G", KeyCode::G}, {"H", KeyCode::H}, {"I", KeyCode::I}, {"J", KeyCode::J},
    {"K", KeyCode::K}, {"L", KeyCode::L}, {"M", KeyCode::M}, {"N", KeyCode::N}, {"O", KeyCode::O},
    {"P", KeyCode::P}, {"Q", KeyCode::Q}, {"R", KeyCode::R}, {"S", KeyCode::S}, {"T", KeyCode::T},
    {"U", KeyCode::U}, {"V", KeyCode::V}, {"W", KeyCode::W}, {"X", KeyCode::X}, {"Y", KeyCode::Y},
    {"Z", KeyCode::Z},
    {"0", KeyCode::Alpha0}, {"1", KeyCode::Alpha1}, {"2", KeyCode::Alpha2}, {"3", KeyCode::Alpha3},
    {"4", KeyCode::Alpha4}, {"5", KeyCode::Alpha5}, {"6", KeyCode::Alpha6}, {"7", KeyCode::Alpha7},
    {"8", KeyCode::Alpha8}, {"9", KeyCode::Alpha9},
    {"Alpha0", KeyCode::Alpha0}, {"Alpha1", KeyCode::Alpha1}, {"Alpha2", KeyCode::Alpha2}, {"Alpha3", KeyCode::Alpha3},
    {"Alpha4", KeyCode::Alpha4}, {"Alpha5", KeyCode::Alpha5}, {"Alpha6", KeyCode::Alpha6}, {"Alpha7", KeyCode::Alpha7},
    {"Alpha8", KeyCode::Alpha8}, {"Alpha9", KeyCode::Alpha9},
    {"Keypad0", KeyCode::Keypad0}, {"Keypad1", KeyCode::Keypad1}, {"Keypad2", KeyCode::Keypad2},
    {"Keypad3", KeyCode::Keypad3}, {"Keypad4", KeyCode::Keypad4}, {"Keypad5", KeyCode::Keypad5},
    {"Keypad6", KeyCode::Keypad6}, {"Keypad7", KeyCode::Keypad7}, {"Keypad8", KeyCode::Keypad8},
    {"Keypad9", KeyCode::Keypad9},
    {"Space", KeyCode::Space}, {"Tab", KeyCode::Tab}, {"Return", KeyCode::Return}, {"Escape", KeyCode::Escape},
    {"Backspace", KeyCode::Backspace}, {"Delete", KeyCode::Delete}, {"Insert", KeyCode::Insert},
    {"Home", KeyCode::Home}, {"End", KeyCode::End}, {"PageUp", KeyCode::PageUp}, {"PageDown", KeyCode::PageDown},
    {"LeftShift", KeyCode::LeftShift}, {"RightShift", KeyCode::RightShift},
    {"LeftControl", KeyCode::LeftControl}, {"RightControl", KeyCode::RightControl},
    {"LeftAlt", KeyCode::LeftAlt}, {"RightAlt", KeyCode::RightAlt},
    {"UpArrow", KeyCode::UpArrow}, {"DownArrow", KeyCode::DownArrow},
    {"LeftArrow", KeyCode::LeftArrow}, {"RightArrow", KeyCode::RightArrow},
    {"F1", KeyCode::F1}, {"F2", KeyCode::F2}, {"F3", KeyCode::F3}, {"F4", KeyCode::F4}, {"F5", KeyCode::F5},
    {"F6", KeyCode::F6}, {"F7", KeyCode::F7}, {"F8", KeyCode::F8}, {"F9", KeyCode::F9}, {"F10", KeyCode::F10},
    {"F11", KeyCode::F11}, {"F12", KeyCode::F12},
    {"Minus", KeyCode::Minus}, {"Equals", KeyCode::Equals}, {"LeftBracket", KeyCode::LeftBracket},
    {"RightBracket", KeyCode::RightBracket}, {"Backslash", KeyCode::Backslash}, {"Semicolon", KeyCode::Semicolon},
    {"Quote", KeyCode::Quote}, {"Comma", KeyCode::Comma}, {"Period", KeyCode::Period}, {"Slash", KeyCode::Slash},
    {"BackQuote", KeyCode::BackQuote},
    {"Mouse0", KeyCode::Mouse0}, {"Mouse1", KeyCode::Mouse1}, {"Mouse2", KeyCode::Mouse2},
    {"Mouse3", KeyCode::Mouse3}, {"Mouse4", KeyCode::Mouse4},
};
} // namespace

// Exact, case-sensitive match. An unknown name gives None, whose slot SetKey and OverrideKey
// refuse to write, so a query by a wrong name reads as not held.
KeyCode KeyFromName(std::string_view name) {
    for (auto& e : kKeyNames)
        if (name == e.name) return e.key;
    return KeyCode::None;
}

const char* KeyName(KeyCode key) {
    // Single digits are passed over so that Alpha1 is reported as "Alpha1" and not "1"; letters
    // are single characters too, but stay.
    for (auto& e : kKeyNames)
        if (e.key == key && !(std::strlen(e.name) == 1 && e.name[0] >= '0' && e.name[0] <= '9')) return e.name;
    return "None";
}

// Mouse buttons are key codes as well, so a click counts here, and so does a key that only an
// override holds.
bool Input::anyKey() const {
    for (size_t i = 0; i < m_keys.size(); ++i)
        if (Effective(i)) return true;
    return false;
}

// True when at least one key is newly held, even while others have been held for many frames.
bool Input::anyKeyDown() const {
    for (size_t i = 0; i < m_keys.size(); ++i)
        if (Effective(i) && !m_prevEffective[i]) return true;
    return false;
}

// Opposite directions cancel to 0, while two keys for the same direction (D and the right arrow)
// still give 1, not 2.
float Input::RawKeysAxis(bool horizontal) const {
    float v = 0;
    if (horizontal) {
        if (GetKey(KeyCode::D) || GetKey(KeyCode::RightArrow)) v += 1;
        if (GetKey(KeyCode::A) || GetKey(KeyCode::LeftArrow)) v -= 1;
    } else {
        if (GetKey(KeyCode::W) || GetKey(KeyCode::UpArrow)) v += 1;
        if (GetKey(KeyCode::S) || GetKey(KeyCode::DownArrow)) v -= 1;
    }
    return v;
}

float Input::GetAxisRaw(std::string_view name) const {
    // An override replaces the value outright, without sensitivity or smoothing. The empty test
    // spares building a string for the lookup in the usual frame without overrides.
    if (!m_axisOverride.empty())
        if (auto it = m_axisOverride.find(std::string(name)); it != m_axisOverride.end()) return it->second;
    if (name == "Horizontal") return RawKeysAxis(true);
    if (name == "Vertical") return RawKeysAxis(false);
    // With the default sensitivity of 0.1, a movement of 10 pixels reads as 1.
    if (name == "Mouse X") return m_mouseDelta.x * mouseSensitivity;
    if (name == "Mouse Y") return m_mouseDelta.y * mouseSensitivity;
    if (name == "Mouse ScrollWheel") return m_scroll;
    return 0;
}

bool Input::IsAxisName(std::string_view name) {
    return name == "Horizontal" || name == "Vertical" || name == "Mouse X" || name == "Mouse Y" ||
           name == "Mouse ScrollWheel";
}

float Input::GetAxis(std::string_view name) const {
    if (!m_axisOverride.empty())
        if (auto it = m_axisOverride.find(std::string(name)); it != m_axisOverride.end()) return it->second;
    // Only the two key axes have a smoothed value; the others fall through to the raw reading.
    if (name == "Horizontal") return m_smoothH;
    if (name == "Vertical") return m_smoothV;
    return GetAxisRaw(name);
}

void Input::EndFrame() {
    // This must run before the overrides are cleared, because Effective reads them. A key held
    // only by an override this frame then reports "went up" in the next frame if nothing holds it
    // there.
    for (size_t i = 0; i < m_keys.size(); ++i)
        m_prevEffective[i] = Effective(i);
    m_prevKeys = m_keys;
    m_keyOverride.fill(-1);
    m_mouseDelta = {};
    m_scroll = 0;
    m_axisOverride.clear();
    // Touches that ended go; the rest become stationary until they move.
    std::erase_if(m_touches, [](const Touch& t) { return t.phase == TouchPhase::Ended || t.phase == TouchPhase::Canceled; });
    for (auto& t : m_touches) {
        t.phase = TouchPhase::Stationary;
        t.deltaPosition = {};
    }
    m_rolledOver = true;
}

void Input::BeginFrame(float dt) {
    // Rolling over again after EndFrame would take keys fed between the two calls into the
    // reference, and their "went down" would be lost.
    if (!m_rolledOver) EndFrame();
    m_rolledOver = false;
    // Key axes move towards the pressed direction, snap through zero when reversed, and fall back
    // to zero when released.
    auto smooth = [&](float& s, float target) {
        if (target != 0) {
            // Example at 3 units per second and dt 0.1: from 0.8 with the opposite key pressed, s
            // drops to 0 and then goes to -0.3 in the same frame.
            if (target * s < 0) s = 0;
            s = Maths::MoveTowards(s, target, axisSensitivity * dt);
        } else {
            s = Maths::MoveTowards(s, 0, axisGravity * dt);
        }
    };
    smooth(m_smoothH, RawKeysAxis(true));
    smooth(m_smoothV, RawKeysAxis(false));
}

// A finger id has at most one entry: a second touch down with the same id restarts that entry
// instead of adding another.
void Input::TouchDown(int id, Vector2 p) {
    if (!Finite(p)) return;
    for (auto& t : m_touches)
        if (t.fingerId == id) { t.position = p; t.phase = TouchPhase::Began; return; }
    m_touches.push_back({id, p, {}, TouchPhase::Began});
}

void Input::TouchMove(int id, Vector2 p) {
    if (!Finite(p)) return;
    for (auto& t : m_touches)
        if (t.fingerId == id) {
            // Several moves in one frame add up: 100 to 103 to 108 gives a delta of 8.
            t.deltaPosition += p - t.position;
            t.position = p;
            // A touch that began this frame stays Began even if it moves, or readers would miss
            // its start.
            if (t.phase != TouchPhase::Began) t.phase = TouchPhase::Moved;
            return;
        }
    // A move for an unknown finger counts as its touch down.
    TouchDown(id, p);
}

// The entry stays in the list until EndFrame, so that this frame's readers can see the Ended
// phase.
void Input::TouchUp(int id) {
    for (auto& t : m_touches)
        if (t.fingerId == id) t.phase = TouchPhase::Ended;
}

void Input::SetNamedButton(std::string_view name, bool held) {
    if (held) m_named.insert(std::string(name));
    else m_named.erase(std::string(name));
}

// The previous-frame state is left alone, so released keys still report "went up", and canceled
// touches stay readable until EndFrame removes them.
void Input::ReleaseAll() {
    m_keys.fill(false);
    for (auto& t : m_touches) t.phase = TouchPhase::Canceled;
    m_named.clear();
}

} // namespace propyard
