/*
 * Makes GunModeSwitch known to the type registry under fixed names, tying each name to a public
 * member or method. Data refers to these strings, so renaming one breaks the data that uses it,
 * while a C++ member can be renamed freely if its string stays.
 */
#include "sandbox/modes/ModesTypes.h"
#include "platform/engine/core/Reflect.h"
#include "platform/engine/ui/Sprite.h"
#include "player/equipment/WeaponManager.h"
#include "sandbox/modes/GunModeSwitch.h"

namespace propyard {

void RegisterModesTypes(TypeRegistry& r) {
    ComponentType<GunModeSwitch>(r, "GunModeSwitch")
        .Field("weaponManager", &GunModeSwitch::weaponManager)
        .Field("physicsGun", &GunModeSwitch::physicsGun)
        .Field("buttonName", &GunModeSwitch::buttonName)
        .Field("gunSlotName", &GunModeSwitch::gunSlotName)
        .Field("gunIcon", &GunModeSwitch::gunIcon)
        .Field("gunModeObjects", &GunModeSwitch::gunModeObjects)
        .Field("weaponModeObjects", &GunModeSwitch::weaponModeObjects)
        .Field("gunModeButtons", &GunModeSwitch::gunModeButtons)
        .Field("weaponModeButtons", &GunModeSwitch::weaponModeButtons)
        .Field("gunModeControls", &GunModeSwitch::gunModeControls)
        .Field("weaponModeControls", &GunModeSwitch::weaponModeControls)
        .Field("gunMode", &GunModeSwitch::gunMode)
        .Operation("Toggle", &GunModeSwitch::Toggle)
        .Operation("ShowWeapons", &GunModeSwitch::ShowWeapons)
        .Operation("ShowPhysicsGun", &GunModeSwitch::ShowPhysicsGun)
        .Operation("SetGunMode", &GunModeSwitch::SetGunMode);
}

} // namespace propyard
