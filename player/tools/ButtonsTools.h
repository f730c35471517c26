#pragma once
// An on-screen tool button: pressing it selects this button's tool on the player's `playerTools`.
#include "platform/engine.h"
#include <string>

namespace propyard {

class playerTools;

class ButtonsTools : public Component {
public:
    Ref<SceneObject> player; // the player object that carries playerTools
    std::string tool = "weld";
    Ref<playerTools> pTools; // found on press

    // Bound to the button's press. When the player it names is gone (after a death and respawn), the
    // object tagged "Player" is asked instead, so the buttons keep working for the new player.
    void ButtonPressTool();
};

} // namespace propyard
