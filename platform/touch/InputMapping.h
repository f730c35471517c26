#pragma once
// Engine input names that a scene's on-screen controls stand for, so game code that reads the
// engine's keys and axes plays by touch and gamepad as well (the controls take the keyboard, the mouse
// and the gamepad through the key map). Set in the scene's settings:
//
//   "inputMapping": {
//     "axes": {"Horizontal": "joystick.x", "Vertical": "joystick.y", "Mouse X": "look.x", "Mouse Y":
//     "look.y"}, "keys": {"Mouse0": "Fire", "Space": "Jump", "LeftShift": "Run", "Tab": "Scores"}, "wheel":
//     {"up": "NextItem", "down": "PreviousItem"}
//   }
//
// Each frame, before any component runs, a mapped key reads as its virtual button is held; a mapped
// joystick axis reads the joystick where it is pushed; a mapped look axis reads the pointer's movement
// while the cursor is locked plus the look pad's fingers and the gamepad's right stick (the same units
// as the mouse); a wheel button that went down this frame turns the wheel one notch. While the controls
// are not interactable (a pause menu) the mapped names read released and zero. Scenes without a
// mapping leave the engine's input as the devices fed it.
#include "platform/engine/core/Data.h"
#include "platform/engine/input/Input.h"
#include <string>
#include <utility>
#include <vector>

namespace propyard {

struct InputMapping {
    enum class Source { JoystickX, JoystickY, LookX, LookY };
    std::vector<std::pair<std::string, Source>> axes;  // axis name <- source
    std::vector<std::pair<KeyCode, std::string>> keys; // key <- virtual button
    std::string wheelUp, wheelDown;                    // virtual buttons

    bool empty() const { return axes.empty() && keys.empty() && wheelUp.empty() && wheelDown.empty(); }
    // The virtual buttons the mapping reads.
    std::vector<std::string> Buttons() const;
    // Reads the settings entry; false with a reason naming the entry (the mapping is then unchanged).
    bool Parse(const DataValue& doc, std::string& error);
};

} // namespace propyard
