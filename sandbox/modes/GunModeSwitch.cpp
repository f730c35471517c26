/*
 * Keeps the weapons, the physics gun and the on-screen controls in step with one flag, gunMode.
 * Changes go through SetGunMode, which stores the flag and calls Apply; Apply does all the
 * switching and can be run again for the same mode. OnStarted applies the starting mode, and
 * OnFrame applies it again when this player comes back into play.
 */
#include "sandbox/modes/GunModeSwitch.h"
#include "platform/engine/ui/Text.h"
#include "platform/touch.h"
#include "player/controller/Controller.h"
#include "player/equipment/WeaponManager.h"
#include "player/weapon/Weapon.h"

namespace propyard {

void GunModeSwitch::OnStarted() {
    if (!weaponManager) weaponManager = GetComponent<WeaponManager>();
    m_Started = true;
    Apply();
}

void GunModeSwitch::OnFrame() {
    // With several players only the played one switches; played again after waiting, its mode is
    // shown again (the switcher and the hints showed the other player's).
    const Controller* player = GetComponent<Controller>();
    const bool played = !player || player->InUse();
    if (played && !m_Played) Apply();
    m_Played = played;
    if (!played) return;
    TouchKit& kit = TouchKit::Of(*this);
    if (kit.HasButton(buttonName) && kit.GetButtonDown(buttonName)) Toggle();
}

// Before OnStarted only the flag is stored, because the weapon manager may not be found yet;
// OnStarted then applies it.
void GunModeSwitch::SetGunMode(bool on) {
    if (on == gunMode) return;
    gunMode = on;
    if (m_Started) Apply();
}

void GunModeSwitch::Apply() {
    TouchKit& kit = TouchKit::Of(*this);
    WeaponManager* manager = weaponManager.get();
    Weapon* weapon = manager ? manager->CurrentWeapon() : nullptr;
    if (gunMode) {
        // The trigger is let go before the weapon is hidden, so it is not left firing. A weapon
        // already hidden is skipped, so a repeated Apply does not put it away twice.
        if (weapon && weapon->object().activeSelf()) {
            weapon->SetTriggerDown(false);
            weapon->PutAway();
            weapon->object().SetActive(false);
        }
        if (manager) manager->SetEnabled(false);
        if (SceneObject* gun = physicsGun.get()) gun->SetActive(true);
        kit.SetSlots({WeaponSlot{gunSlotName, gunIcon}});
        kit.ShowSlot(0);
        if (Text* ammo = kit.AmmoText()) ammo->text.clear();
    } else {
        if (SceneObject* gun = physicsGun.get()) gun->SetActive(false);
        // A manager that is still enabled, as at a start in weapon mode, is left alone, so its
        // weapon is not selected a second time.
        if (manager && !manager->enabled()) {
            manager->SetEnabled(true); // lists the weapons on the slot switcher again
            if (weapon) {
                weapon->object().SetActive(true);
                weapon->Selected();
            }
            kit.ShowSlot(manager->m_CurrentWeapon);
        }
    }
    // Empty references and unknown names are skipped. An object in both lists follows the weapon
    // list, which is applied last.
    for (const Ref<SceneObject>& o : gunModeObjects)
        if (o) o->SetActive(gunMode);
    for (const Ref<SceneObject>& o : weaponModeObjects)
        if (o) o->SetActive(!gunMode);
    for (const std::string& name : gunModeButtons)
        if (TouchButton* b = kit.ButtonControl(name)) b->object().SetActive(gunMode);
    for (const std::string& name : weaponModeButtons)
        if (TouchButton* b = kit.ButtonControl(name)) b->object().SetActive(!gunMode);
    for (const std::string& path : gunModeControls)
        if (SceneObject* c = kit.OverlayControl(path)) c->SetActive(gunMode);
    for (const std::string& path : weaponModeControls)
        if (SceneObject* c = kit.OverlayControl(path)) c->SetActive(!gunMode);
}

} // namespace propyard
