/*
 * Builds the key map from names, lays JSON overrides over it and checks that its keys do not
 * clash. Text passes from single names to chords to lists, and a list reaches the map only when
 * all of it could be read. Merging judges the form of a document alone; clashes between meanings
 * come out only in the separate check, so a merged map has to go through it before use. Bindings
 * are compared with their modifiers included, which is why chords are kept in one normal order.
 */
#include "platform/touch/KeyMap.h"

#include <algorithm>

namespace propyard {

namespace {
// Lookups return a reference, so the answer for an unbound button must be an object that outlives
// the call.
const std::vector<KeyBinding> kNone;

bool ParseName(std::string_view n, KeyBinding& out, std::string& error) {
    if (KeyCode k = KeyFromName(n); k != KeyCode::None) {
        // Exactly one of key and pad is set; KeyCode::None and GamepadButton::Count mark the other
        // as absent, and Name() relies on that to choose what to print.
        out = {k, GamepadButton::Count, {}};
        return true;
    }
    if (GamepadButton b = GamepadButtonFromName(n); b != GamepadButton::Count) {
        out = {KeyCode::None, b, {}};
        return true;
    }
    error = "unknown key '" + std::string(n) + "'";
    return false;
}

bool ParseBinding(const DataValue& v, KeyBinding& out, std::string& error) {
    if (!v.isString()) {
        error = std::string("expected a key name, got ") + v.kindName();
        return false;
    }
    // "Mod+Mod+Key": the last name is the key, the others its modifiers.
    std::string_view rest = v.AsString();
    std::vector<KeyBinding> parts;
    while (true) {
        // For the last name no plus is found, and substr(0, npos) then takes all that is left.
        // "LeftControl+LeftShift+Z" gives three parts in three rounds: Z becomes the key and the
        // other two its modifiers.
        const size_t plus = rest.find('+');
        KeyBinding part;
        if (!ParseName(rest.substr(0, plus), part, error)) return false;
        // The parts carry no modifiers yet, so comparing the main key is enough to refuse "Z+Z".
        for (const KeyBinding& p : parts)
            if (p.SameMain(part)) {
                error = "'" + v.AsString() + "' names '" + part.Name() + "' twice";
                return false;
            }
        parts.push_back(part);
        if (plus == std::string_view::npos) break;
        rest.remove_prefix(plus + 1);
    }
    out = parts.back();
    parts.pop_back();
    std::sort(parts.begin(), parts.end()); // "Ctrl+Shift+Z" and "Shift+Ctrl+Z" are one chord
    out.modifiers = std::move(parts);
    return true;
}

// Puts the place in front of the reason, so a bad second name for Fire reads "buttons.Fire[1]:
// unknown key ...". The caller's list is replaced whole on success and left alone on failure.
bool ParseList(const DataValue& v, std::vector<KeyBinding>& out, const std::string& where,
               std::string& error) {
    std::vector<KeyBinding> list;
    if (v.isString()) { // one key alone
        KeyBinding b;
        if (!ParseBinding(v, b, error)) {
            error = where + ": " + error;
            return false;
        }
        list.push_back(b);
    } else if (v.isArray()) {
        for (size_t i = 0; i < v.size(); ++i) {
            KeyBinding b;
            if (!ParseBinding(v[i], b, error)) {
                error = where + "[" + std::to_string(i) + "]: " + error;
                return false;
            }
            list.push_back(b);
        }
    } else {
        error = where + ": expected a list of key names, got " + v.kindName();
        return false;
    }
    out = std::move(list);
    return true;
}

// Sends the built-in names through the parser used for data files, so default chords have their
// modifiers sorted the same way and compare equal to loaded ones.
std::vector<KeyBinding> Keys(std::initializer_list<const char*> names) {
    std::vector<KeyBinding> out;
    for (const char* n : names) {
        KeyBinding b;
        std::string e;
        ParseBinding(DataValue(n), b, e);
        out.push_back(b);
    }
    return out;
}
} // namespace

// Modifiers have none of their own, so the recursion ends after one level. They print in sorted
// order, which may differ from the order in the data file.
std::string KeyBinding::Name() const {
    std::string n;
    for (const KeyBinding& m : modifiers) n += m.Name() + "+";
    return n + (key != KeyCode::None ? KeyName(key) : GamepadButtonName(pad));
}

KeyMap KeyMap::Defaults() {
    KeyMap m;
    m.buttons = {
        {"Fire", Keys({"Mouse0", "GamepadRightTrigger"})},
        {"Reload", Keys({"Q", "GamepadX"})},
        {"Jump", Keys({"E", "GamepadA"})},
        {"Crouch", Keys({"C", "GamepadB"})},
        {"Fly", Keys({"V", "GamepadY"})},
        {"Back", Keys({"PageDown", "Mouse3", "GamepadLeftShoulder"})},
        {"ForwardScroll", Keys({"PageUp", "Mouse4", "GamepadRightShoulder"})},
        {"Freeze", Keys({"Mouse1", "GamepadLeftTrigger"})},
        {"FKey", Keys({"F", "GamepadRightStick"})},
        {"Pause", Keys({"Escape", "GamepadStart"})},
        {"Mode", Keys({"G", "GamepadLeftStick"})},
        {"Undo", Keys({"LeftControl+Z", "GamepadBack+GamepadLeftShoulder"})},
        {"Redo", Keys({"LeftControl+Y", "LeftControl+LeftShift+Z", "GamepadBack+GamepadRightShoulder"})},
    };
    m.up = Keys({"W"});
    m.down = Keys({"S"});
    m.left = Keys({"A"});
    m.right = Keys({"D"});
    m.cursorLock = Keys({"M"});
    // The bumpers also work Back and ForwardScroll above; Check() lets slot keys share a key with
    // a button.
    m.nextSlot = Keys({"GamepadRightShoulder"});
    m.previousSlot = Keys({"GamepadLeftShoulder"});
    // LeftControl and LeftShift are reserved here and also serve as modifiers of the undo and redo
    // chords, which Check() permits for reserved keys only.
    m.reserved = {
        {"PhysicsGun", Keys({"R", "LeftShift", "Tab", "Space", "LeftControl", "LeftAlt"})},
        {"WeaponSlots", Keys({"1", "2", "3", "4", "5", "6", "7", "8", "9", "0"})},
        {"Navigation", Keys({"UpArrow", "DownArrow", "LeftArrow", "RightArrow", "Return", "Backspace",
                             "GamepadDpadUp", "GamepadDpadDown", "GamepadDpadLeft", "GamepadDpadRight"})},
    };
    return m;
}

bool KeyMap::Merge(const DataValue& doc, std::string& error) {
    if (!doc.isObject()) {
        error = std::string("expected an object, got ") + doc.kindName();
        return false;
    }
    // Works on a copy, so an error halfway through leaves this map as it was. Entries that the
    // document does not name keep their bindings. For example, {"buttons": {"Jump": ["Space"]}}
    // drops both E and GamepadA from Jump; it merges over the defaults without complaint, and
    // Check() then reports Space as both Jump and PhysicsGun.
    KeyMap m = *this;
    for (auto& [key, value] : doc.AsObject()) {
        if (key == "buttons" || key == "reserved") {
            if (!value.isObject()) {
                error = key + ": expected an object of names and key lists";
                return false;
            }
            auto& target = key == "buttons" ? m.buttons : m.reserved;
            for (auto& [name, list] : value.AsObject()) {
                std::vector<KeyBinding> keys;
                if (!ParseList(list, keys, key + "." + name, error)) return false;
                // An empty list removes the name altogether, and For() then answers with the empty
                // list. Directions, cursor lock and slots are plain lists that just become empty.
                if (keys.empty())
                    target.erase(name);
                else
                    target[name] = std::move(keys);
            }
        } else if (key == "joystick") {
            if (!value.isObject()) {
                error = "joystick: expected an object with up, down, left, right";
                return false;
            }
            for (auto& [dir, list] : value.AsObject()) {
                std::vector<KeyBinding>* t = dir == "up"      ? &m.up
                                             : dir == "down"  ? &m.down
                                             : dir == "left"  ? &m.left
                                             : dir == "right" ? &m.right
                                                              : nullptr;
                if (!t) {
                    error = "joystick." + dir + ": not one of up, down, left, right";
                    return false;
                }
                if (!ParseList(list, *t, "joystick." + dir, error)) return false;
            }
        } else if (key == "cursorLock") {
            if (!ParseList(value, m.cursorLock, key, error)) return false;
        } else if (key == "slots") {
            if (!value.isObject()) {
                error = "slots: expected an object with next, previous";
                return false;
            }
            for (auto& [dir, list] : value.AsObject()) {
                std::vector<KeyBinding>* t = dir == "next" ? &m.nextSlot : dir == "previous" ? &m.previousSlot : nullptr;
                if (!t) {
                    error = "slots." + dir + ": not one of next, previous";
                    return false;
                }
                if (!ParseList(list, *t, "slots." + dir, error)) return false;
            }
        } else {
            error = "unknown entry '" + key + "' (expected buttons, joystick, cursorLock, slots, reserved)";
            return false;
        }
    }
    *this = std::move(m);
    return true;
}

bool KeyMap::Check(std::string& error) const {
    using Meanings = std::map<KeyBinding, std::string>;
    auto add = [&](Meanings& meaning, const std::vector<KeyBinding>& keys, const std::string& what) {
        for (const KeyBinding& k : keys) {
            // emplace keeps the first meaning, so a key listed twice for the same purpose passes
            // and only a different purpose is a clash. "Z" and "LeftControl+Z" are separate
            // entries, because the modifiers are part of the map key.
            auto [it, fresh] = meaning.emplace(k, what);
            if (!fresh && it->second != what) {
                error = "key '" + k.Name() + "' means both '" + it->second + "' and '" + what + "'";
                return false;
            }
        }
        return true;
    };
    // Everything but the slot keys, then the slot keys against everything but the buttons.
    Meanings all, others;
    for (auto& [name, keys] : buttons)
        if (!add(all, keys, name)) return false;
    // Both tables get the directions, the cursor lock and the reserved keys, but only the first
    // holds the buttons. GamepadLeftShoulder can thus be Back in one and the previous slot in the
    // other, while a slot key that is also a direction or a reserved key still fails.
    for (Meanings* m : {&all, &others}) {
        if (!add(*m, up, "joystick up") || !add(*m, down, "joystick down") || !add(*m, left, "joystick left") ||
            !add(*m, right, "joystick right") || !add(*m, cursorLock, "cursor lock"))
            return false;
        for (auto& [owner, keys] : reserved)
            if (!add(*m, keys, owner)) return false;
    }
    if (!add(others, nextSlot, "next weapon slot") || !add(others, previousSlot, "previous weapon slot")) return false;
    // A modifier must not act by itself: nothing but a reserved owner may give it a meaning alone.
    Meanings alone;
    for (auto& [name, keys] : buttons)
        if (!add(alone, keys, name)) return false;
    if (!add(alone, up, "joystick up") || !add(alone, down, "joystick down") || !add(alone, left, "joystick left") ||
        !add(alone, right, "joystick right") || !add(alone, cursorLock, "cursor lock"))
        return false;
    // Plain emplace instead of add, because a slot key may share its key with a button, and add
    // would report that as a clash. The button's meaning then stays and is the one named in the
    // error below.
    for (const auto* keys : {&nextSlot, &previousSlot})
        for (const KeyBinding& k : *keys) alone.emplace(k, keys == &nextSlot ? "next weapon slot" : "previous weapon slot");
    // A modifier is stored without modifiers, so it matches only a key bound by itself. A chord
    // "C+Z" would fail under the defaults because C alone means Crouch; GamepadBack passes because
    // nothing binds it alone.
    for (const KeyBinding& chord : Chords())
        for (const KeyBinding& m : chord.modifiers)
            if (auto it = alone.find(m); it != alone.end()) {
                error = "modifier '" + m.Name() + "' of '" + chord.Name() + "' also means '" + it->second + "'";
                return false;
            }
    return true;
}

// Returns copies, so a list kept by a caller does not follow later changes to the map and must be
// collected again.
std::vector<KeyBinding> KeyMap::Chords() const {
    std::vector<KeyBinding> out;
    auto collect = [&](const std::vector<KeyBinding>& keys) {
        for (const KeyBinding& k : keys)
            if (!k.modifiers.empty()) out.push_back(k);
    };
    for (auto& [name, keys] : buttons) collect(keys);
    for (const auto* keys : {&up, &down, &left, &right, &cursorLock, &nextSlot, &previousSlot}) collect(*keys);
    return out;
}

// The reference points into this map and lasts only until that button's entry is erased or the map
// is replaced.
const std::vector<KeyBinding>& KeyMap::For(std::string_view button) const {
    auto it = buttons.find(button);
    return it == buttons.end() ? kNone : it->second;
}

} // namespace propyard
