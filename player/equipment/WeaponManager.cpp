#include "player/equipment/WeaponManager.h"

#include "platform/touch.h"
#include "player/controller/Controller.h"
#include "player/feedback/WeaponInfoUI.h"
#include "player/weapon/Weapon.h"

namespace propyard {

namespace {

// Digit keys in the order they are read; key 0 selects index 10, key n index n - 1.
constexpr KeyCode kDigitKeys[] = {KeyCode::Alpha0, KeyCode::Alpha1, KeyCode::Alpha2, KeyCode::Alpha3,
                                  KeyCode::Alpha4, KeyCode::Alpha5, KeyCode::Alpha6, KeyCode::Alpha7,
                                  KeyCode::Alpha8, KeyCode::Alpha9};

Weapon* WeaponOf(const AssetRef<Template>& t) {
    return t ? t->root().GetComponent<Weapon>() : nullptr;
}

} // namespace

std::vector<AssetRef<Template>> WeaponManager::UsableStartingWeapons() {
    std::vector<AssetRef<Template>> usable;
    for (size_t i = 0; i < startingWeapons.size(); ++i) {
        if (WeaponOf(startingWeapons[i])) {
            usable.push_back(startingWeapons[i]);
        } else if (!m_Reported) {
            log().Error("WeaponManager: startingWeapons[" + std::to_string(i) + "] " +
                            (startingWeapons[i] ? "'" + startingWeapons[i]->path() + "' has no Weapon"
                                                : std::string("is empty")) +
                            "; it is left out",
                        this);
        }
    }
    if (usable.empty() && !m_Reported)
        log().Error("WeaponManager: no starting weapon; the player carries nothing", this);
    m_Reported = true;
    return usable;
}

void WeaponManager::OnEnabled() {
    TouchKit& kit = TouchKit::Of(*this);
    m_Listener =
        kit.weaponChanged.AddListener(this, [this](WeaponSlotSwitcher* sender, WeaponChangeEventArgs& args) {
            OnWeaponChange(sender, args);
        });
    if (!m_Weapons.empty()) { // enabled again (after the physics gun): the weapons carried
        kit.SetSlots(CarriedSlots());
        return;
    }
    std::vector<WeaponSlot> slots;
    for (const AssetRef<Template>& t : UsableStartingWeapons())
        slots.push_back({t->root().name(), WeaponOf(t)->weaponIcon});
    kit.SetSlots(slots);
}

std::vector<WeaponSlot> WeaponManager::CarriedSlots() const {
    std::vector<WeaponSlot> slots;
    for (const Ref<Weapon>& w : m_Weapons)
        if (w) slots.push_back({w->object().name(), w->weaponIcon});
    return slots;
}

void WeaponManager::OnDisabled() {
    if (m_Listener) TouchKit::Of(*this).weaponChanged.RemoveListener(m_Listener);
    m_Listener = 0;
}

void WeaponManager::OnStarted() {
    for (const AssetRef<Template>& t : UsableStartingWeapons())
        PickupWeapon(t);
    // One slot per carried weapon, in carrying order, so slot i is always weapon i (picking up appended
    // the weapons once more after the entries listed when enabled).
    TouchKit::Of(*this).SetSlots(CarriedSlots());
    for (const AmmoInventoryEntry& e : startingAmmo)
        ChangeAmmo(e.ammoType, e.amount);
    m_CurrentWeapon = -1;
    ChangeWeapon(0, false);
    // Whatever the first selection took from the inventory goes back: play starts with every clip full
    // and the inventory exactly as listed (a later entry of the same type wins, unclamped).
    for (const AmmoInventoryEntry& e : startingAmmo)
        m_AmmoInventory[e.ammoType] = e.amount;
}

Weapon* WeaponManager::CurrentWeapon() const {
    if (m_CurrentWeapon < 0 || m_CurrentWeapon >= int(m_Weapons.size())) return nullptr;
    return m_Weapons[size_t(m_CurrentWeapon)].get();
}

int WeaponManager::GetAmmo(int ammoType) const {
    auto it = m_AmmoInventory.find(ammoType);
    return it == m_AmmoInventory.end() ? 0 : it->second;
}

void WeaponManager::ChangeAmmo(int ammoType, int amount) {
    int& count = m_AmmoInventory[ammoType];
    const int previous = count;
    count = Maths::Clamp(previous + amount, 0, kMaxAmmo);
    Weapon* current = CurrentWeapon();
    if (!current || current->ammoType != ammoType) return;
    // While the weapons are put away (the manager disabled: the physics gun is out) the rounds only go
    // into the inventory; the weapon is taken out and loaded when the weapons come back.
    if (!enabled()) return;
    // Ammo for a weapon that was hidden for lack of it: it reappears and loads its clip.
    if (amount > 0 && previous == 0) current->Selected();
    if (WeaponInfoUI* ui = WeaponInfoUI::Instance(engine())) ui->UpdateAmmoAmount(GetAmmo(ammoType), 0);
}

void WeaponManager::ChangeWeapon(int number, bool callMobileSwitcher) {
    if (m_Weapons.empty()) return;
    if (Weapon* current = CurrentWeapon(); current && m_CurrentWeapon != -1) {
        current->PutAway();
        current->object().SetActive(false);
    }
    const int count = int(m_Weapons.size());
    m_CurrentWeapon = number < 0 ? count - 1 : (number >= count ? 0 : number);
    if (Weapon* next = CurrentWeapon()) {
        next->object().SetActive(true);
        next->Selected();
    }
    if (callMobileSwitcher) TouchKit::Of(*this).ShowSlot(m_CurrentWeapon);
}

void WeaponManager::PickupWeapon(const AssetRef<Template>& weapon) {
    Weapon* original = WeaponOf(weapon);
    if (!original) {
        log().Error("WeaponManager: cannot pick up '" + (weapon ? weapon->path() : std::string("nothing")) +
                        "': it has no Weapon",
                    this);
        return;
    }
    const std::string& name = weapon->root().name();
    for (const Ref<Weapon>& carried : m_Weapons)
        if (carried && carried->object().name() == name) {
            ChangeAmmo(original->ammoType, original->clipSize);
            return;
        }
    SceneObject& o = scene().Instantiate(*weapon, WeaponPosition.get());
    o.SetName(name);
    o.transform().SetLocalPosition({});
    o.transform().SetLocalRotation(Quaternion::identity());
    o.SetActive(false);
    Weapon* w = o.GetComponent<Weapon>();
    w->PickedUp(this);
    m_Weapons.emplace_back(w);
    TouchKit::Of(*this).AddSlot({o.name(), w->weaponIcon});
}

bool WeaponManager::Played() {
    Controller* c = controller.get();
    const bool played = !c || c->InUse();
    // Played again after waiting (the newer player is gone): the switcher shows this player's weapon.
    if (played && !m_Played && !m_Weapons.empty()) ChangeWeapon(m_CurrentWeapon, true);
    m_Played = played;
    return played;
}

void WeaponManager::InputControl() {
    TouchKit& kit = TouchKit::Of(*this);
    Weapon* weapon = CurrentWeapon();
    if (!Played()) { // a player that waits takes no input
        if (weapon) weapon->SetTriggerDown(false);
        return;
    }
    if (weapon) {
        const bool fire = kit.autoFire() && kit.AutoFireTriggered() ? true : kit.GetButton("Fire");
        weapon->SetTriggerDown(fire);
        if (kit.GetButton("Reload")) weapon->Reload();
    }
    const float scroll = input().GetAxis("Mouse ScrollWheel");
    if (scroll < 0)
        ChangeWeapon(m_CurrentWeapon - 1, true);
    else if (scroll > 0)
        ChangeWeapon(m_CurrentWeapon + 1, true);
    for (int digit = 0; digit < 10; ++digit) {
        if (!input().GetKeyDown(kDigitKeys[digit])) continue;
        const int index = digit == 0 ? 10 : digit - 1;
        if (index < int(m_Weapons.size())) ChangeWeapon(index, true);
    }
}

void WeaponManager::OnWeaponChange(WeaponSlotSwitcher*, WeaponChangeEventArgs& args) {
    if (Controller* c = controller.get(); c && !c->InUse()) return; // the played player's manager answers
    ChangeWeapon(m_CurrentWeapon + (args.forward ? 1 : -1), false);
    args.done = true;
    args.slot = m_CurrentWeapon; // the switcher shows the weapon in hand, however many are carried
}

} // namespace propyard
