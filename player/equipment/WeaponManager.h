#pragma once
// The equipment manager on the player: carries the weapons (one instance of each starting weapon under
// the weapon mount, only the current one active) and the ammo inventory (rounds per ammo type id,
// 0..999). Every frame it writes the trigger into the current weapon, calls its reload while "Reload"
// is held, and switches weapons on the scroll wheel and the digit keys. It keeps the touch kit's weapon
// slot switcher in step with the current weapon (one slot per carried weapon) and answers the
// switcher's next and previous controls.
#include "platform/engine.h"
#include <map>
#include <vector>

namespace propyard {

class Controller;
class Weapon;
class WeaponSlotSwitcher;
struct WeaponChangeEventArgs;
struct WeaponSlot;
template <class T> class TypeBuilder;

struct AmmoInventoryEntry {
    int ammoType = 0;
    int amount = 0;
    static void Describe(TypeBuilder<AmmoInventoryEntry>& b);
};

class WeaponManager : public Component {
public:
    static constexpr int kMaxAmmo = 999;

    // Scene editor data.
    std::vector<AssetRef<Template>> startingWeapons; // in slot order; each a template with a Weapon
    std::vector<AmmoInventoryEntry> startingAmmo;
    Ref<Transform> WeaponPosition;
    Ref<Controller> controller;

    // State.
    int m_CurrentWeapon = 0; // -1: none yet
    std::vector<Ref<Weapon>> m_Weapons;
    std::map<int, int> m_AmmoInventory;

    // The current weapon; none before start or without weapons.
    Weapon* CurrentWeapon() const;
    int GetAmmo(int ammoType) const;
    // Adds `amount` (negative takes), clamped to 0..999; ammo arriving for the current weapon's empty
    // type re-selects it; the ammo label then reads the inventory count over 0. While the manager is
    // disabled (its weapons put away) only the inventory changes.
    void ChangeAmmo(int ammoType, int amount);
    // Makes weapon `number` current: below 0 wraps to the last, at or beyond the count to the first.
    void ChangeWeapon(int number, bool callMobileSwitcher);
    // Adds a weapon made from the template, or one clip of its ammo when a weapon of that name is carried.
    void PickupWeapon(const AssetRef<Template>& weapon);
    void InputControl();
    // The slot switcher's next / previous control.
    void OnWeaponChange(WeaponSlotSwitcher* sender, WeaponChangeEventArgs& args);

    void OnEnabled() override;
    void OnDisabled() override;
    void OnStarted() override;
    void OnFrame() override { InputControl(); }

private:
    // Whether this manager's player is the one played (with several players only one takes input).
    bool Played();
    bool m_Played = true;
    // The usable starting weapons (empty entries and templates without a Weapon are reported once).
    std::vector<AssetRef<Template>> UsableStartingWeapons();
    // One switcher slot per carried weapon.
    std::vector<WeaponSlot> CarriedSlots() const;
    int m_Listener = 0;
    bool m_Reported = false;
};

} // namespace propyard
