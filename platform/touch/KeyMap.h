#pragma once
// Which keys, mouse buttons and gamepad buttons work the on-screen controls on a desktop or with a
// gamepad. Stored as JSON (data/input/keymap.json; a scene overrides entries in its settings):
//
//   {"buttons":  {"Fire": ["Mouse0", "GamepadRightTrigger"], "Jump": ["E", "GamepadA"], ...},
//    "joystick": {"up": ["W"], "down": ["S"], "left": ["A"], "right": ["D"]},
//    "cursorLock": ["M"],
//    "slots": {"next": ["GamepadRightShoulder"], "previous": ["GamepadLeftShoulder"]},
//    "reserved": {"PhysicsGun": ["R", "LeftShift", "Tab", "Space", "LeftControl", "LeftAlt"]}}
//
// Names are those of Input.h (keys, "Mouse0".."Mouse4") and Gamepad.h ("GamepadA", ...). A chord joins
// names with "+": "LeftControl+Z", "LeftControl+LeftShift+Z", "GamepadBack+GamepadLeftShoulder": the
// last name acts while all the others (its modifiers) are held, and while they are, what that last name
// means alone or in a chord of fewer modifiers does not act (Back+LB undoes without switching the
// weapon; Ctrl+Shift+Z is not also Ctrl+Z). An override replaces whole entries (an empty list
// unbinds). Within one map no key may mean two things: a key bound to two buttons, to a button and a
// direction, or to a button and a reserved owner is an error; so is a chord modifier with a meaning of
// its own (a reserved key may be a modifier: its owner reads it only in its own moments).
// The slot keys step the weapon slot switcher (as its arrows do); they may also work a virtual button,
// since the weapons and the physics gun are never out together: the gamepad's bumpers switch weapons
// and push and pull the physics gun.
// Mouse buttons act through the map only while the cursor is locked; a free mouse is a finger. While
// a widget has the selection (a menu is being worked with the keys or a gamepad), gamepad buttons
// belong to the menu and work no control.
#include <map>
#include <string>
#include <vector>
#include "platform/engine/core/Data.h"
#include "platform/engine/input/Input.h"
#include "platform/engine/ui/Gamepad.h"

namespace propyard {

struct KeyBinding {
    KeyCode key = KeyCode::None;
    GamepadButton pad = GamepadButton::Count;
    // Held first for a chord (keys or gamepad buttons, themselves without modifiers).
    std::vector<KeyBinding> modifiers;
    bool operator==(const KeyBinding&) const = default;
    bool operator<(const KeyBinding& o) const {
        if (key != o.key) return key < o.key;
        if (pad != o.pad) return pad < o.pad;
        return modifiers < o.modifiers;
    }
    bool isMouse() const { return key >= KeyCode::Mouse0 && key <= KeyCode::Mouse4; }
    // The key or button itself, without modifiers.
    bool SameMain(const KeyBinding& o) const { return key == o.key && pad == o.pad; }
    std::string Name() const;
};

struct KeyMap {
    std::map<std::string, std::vector<KeyBinding>, std::less<>> buttons;
    std::vector<KeyBinding> up, down, left, right;
    std::vector<KeyBinding> cursorLock;
    std::vector<KeyBinding> nextSlot, previousSlot;
    std::map<std::string, std::vector<KeyBinding>, std::less<>> reserved;

    // The built-in map, the same as the shipped data file.
    static KeyMap Defaults();
    // Merges a JSON document over this map; false with a reason naming the entry (the map is then
    // unchanged).
    bool Merge(const DataValue& doc, std::string& error);
    // False with a reason when one key means two things.
    bool Check(std::string& error) const;
    // Bindings of a button name (empty when unbound).
    const std::vector<KeyBinding>& For(std::string_view button) const;
    // Every chord of the map (bindings with modifiers).
    std::vector<KeyBinding> Chords() const;
};

} // namespace propyard
