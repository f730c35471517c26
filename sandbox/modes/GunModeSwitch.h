#pragma once
// One meaning per input: the player holds either its weapons or the physics gun. Both answer "Fire",
// and the scroll wheel both switches weapons and moves a held body, so only one of them is out at a
// time. In gun mode the current weapon is put away and hidden and the WeaponManager disabled (it then
// neither fires nor switches on the wheel, the digit keys or the slot switcher), the gun's object is
// active and the slot switcher shows the gun; in weapon mode the gun's object is inactive (a held body
// is let go) and the manager and its current weapon are back.
//
// Sits on the player object, so a respawned player brings its own. Toggled by the virtual button
// `buttonName` (an on-screen button and a key of the key map) and by Toggle/ShowWeapons/ShowPhysicsGun
// bound in data; a scene without that button keeps the player in the mode it starts in.
#include "platform/engine.h"
#include <string>
#include <vector>

namespace propyard {

class Sprite;
class WeaponManager;

class GunModeSwitch : public Component {
public:
    Ref<WeaponManager> weaponManager; // the one on this object when unset
    Ref<SceneObject> physicsGun;      // the gun's object: active in gun mode only
    std::string buttonName = "Mode";
    std::string gunSlotName = "Physics Gun"; // shown by the slot switcher in gun mode
    AssetRef<Sprite> gunIcon;
    // Shown only in gun mode (its help line) and only in weapon mode (the tool hints).
    std::vector<Ref<SceneObject>> gunModeObjects;
    std::vector<Ref<SceneObject>> weaponModeObjects;
    // Virtual buttons whose on-screen controls (the scene's touch overlay) are shown in gun mode only
    // and in weapon mode only: the physics gun's PUSH, PULL and FREEZE do nothing with the weapons
    // out, RELOAD nothing with the gun.
    std::vector<std::string> gunModeButtons;
    std::vector<std::string> weaponModeButtons;
    // Other overlay controls, by their path below the overlay, shown in one mode only: the auto-fire
    // switch works the weapons alone (hidden, it keeps its setting).
    std::vector<std::string> gunModeControls;
    std::vector<std::string> weaponModeControls;
    bool gunMode = false; // the mode at start, then the current one

    void Toggle() { SetGunMode(!gunMode); }
    void ShowWeapons() { SetGunMode(false); }
    void ShowPhysicsGun() { SetGunMode(true); }
    void SetGunMode(bool on);

    void OnStarted() override;
    void OnFrame() override;

private:
    void Apply();
    bool m_Started = false;
    bool m_Played = true;
};

} // namespace propyard
