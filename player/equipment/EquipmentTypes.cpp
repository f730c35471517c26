/*
 * Binds the equipment components and the ammo entry struct to string names in the type registry.
 * Each string is a lookup key, so renaming one breaks data or callers that use it, even though the
 * code still compiles.
 */
#include "player/equipment/EquipmentTypes.h"

#include "platform/engine/core/Reflect.h"
#include "player/controller/Controller.h"
#include "player/equipment/AmmoBox.h"
#include "player/equipment/WeaponManager.h"

namespace propyard {

// The entry is a plain struct rather than a component, so it describes its own fields;
// startingAmmo is a list of these.
void AmmoInventoryEntry::Describe(TypeBuilder<AmmoInventoryEntry>& b) {
    b.Field("ammoType", &AmmoInventoryEntry::ammoType).Field("amount", &AmmoInventoryEntry::amount);
}

void RegisterEquipmentTypes(TypeRegistry& r) {
    ComponentType<WeaponManager>(r, "WeaponManager")
        .Field("startingWeapons", &WeaponManager::startingWeapons)
        .Field("startingAmmo", &WeaponManager::startingAmmo)
        .Field("WeaponPosition", &WeaponManager::WeaponPosition)
        .Field("controller", &WeaponManager::controller)
        .Field("m_CurrentWeapon", &WeaponManager::m_CurrentWeapon)
        .Operation("InputControl", &WeaponManager::InputControl);
    ComponentType<AmmoBox>(r, "AmmoBox")
        .Field("ammoType", &AmmoBox::ammoType)
        .Field("amount", &AmmoBox::amount);
}

} // namespace propyard
