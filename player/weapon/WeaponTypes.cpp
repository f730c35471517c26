/*
 * Binds text names to members of the weapon components, so that settings, state and actions can be
 * found by name. RegisterWeaponTypes enters both components in the registry it is given, while
 * AdvancedSettings, held as a value inside Weapon, lists its own members in Describe. The text is
 * separate from the member pointer: renaming a member in C++ leaves the registered name as it was.
 */
#include "player/weapon/WeaponTypes.h"

#include "platform/engine/anim/Animation.h"
#include "platform/engine/audio/AudioSource.h"
#include "platform/engine/core/Reflect.h"
#include "platform/engine/ui/Sprite.h"
#include "player/equipment/WeaponManager.h"
#include "player/feedback/AmmoDisplay.h"
#include "player/tools/playerTools.h"
#include "player/weapon/Weapon.h"
#include "player/weapon/WeaponLayerMask.h"

namespace propyard {

// Weapon::ToolRay divides spreadAngle by the camera's field of view to get a viewport offset: 6 at
// a field of view of 60 moves the aim by at most 0.1 of the view.
void AdvancedSettings::Describe(TypeBuilder<AdvancedSettings>& b) {
    b.Field("spreadAngle", &AdvancedSettings::spreadAngle)
        .Field("projectilePerShot", &AdvancedSettings::projectilePerShot).Within(0, 100)
        .Field("screenShakeMultiplier", &AdvancedSettings::screenShakeMultiplier);
}

void RegisterWeaponTypes(TypeRegistry& r) {
    ComponentType<WeaponLayerMask>(r, "WeaponLayerMask").Field("layerMask", &WeaponLayerMask::layerMask);
    // Run-time state is registered beside the settings. wItem1 carries the first weld pick from
    // one shot to the next, and tryWeld clears it and wItem2 once the second pick has been
    // handled.
    ComponentType<Weapon>(r, "Weapon")
        .Field("triggerType", &Weapon::triggerType)
        .Field("weaponType", &Weapon::weaponType)
        .Field("fireRate", &Weapon::fireRate)
        .Field("reloadTime", &Weapon::reloadTime)
        .Field("clipSize", &Weapon::clipSize).Within(0, 999)
        .Field("damage", &Weapon::damage)
        .Field("ammoType", &Weapon::ammoType)
        .Field("projectilePrefab", &Weapon::projectilePrefab)
        .Field("projectileLaunchForce", &Weapon::projectileLaunchForce)
        .Field("EndPoint", &Weapon::EndPoint)
        .Field("advancedSettings", &Weapon::advancedSettings)
        .Field("FireAnimationClip", &Weapon::FireAnimationClip)
        .Field("ReloadAnimationClip", &Weapon::ReloadAnimationClip)
        .Field("FireAudioClip", &Weapon::FireAudioClip)
        .Field("ReloadAudioClip", &Weapon::ReloadAudioClip)
        .Field("PrefabRayTrail", &Weapon::PrefabRayTrail)
        .Field("weaponIcon", &Weapon::weaponIcon)
        .Field("layerMask", &Weapon::layerMask)
        .Field("wLayerMask", &Weapon::wLayerMask)
        .Field("AmmoDisplay", &Weapon::AmmoDisplay)
        .Field("wItem1", &Weapon::wItem1)
        .Field("wItem2", &Weapon::wItem2)
        .Field("balloonPrefab", &Weapon::balloonPrefab)
        .Field("tools", &Weapon::tools)
        .Field("unlimitedAmmo", &Weapon::unlimitedAmmo)
        .Field("m_CurrentState", &Weapon::m_CurrentState)
        .Field("m_ShotTimer", &Weapon::m_ShotTimer)
        .Field("m_ClipContent", &Weapon::m_ClipContent)
        .Operation("Fire", &Weapon::Fire)
        .Operation("Reload", &Weapon::Reload)
        .Operation("Selected", &Weapon::Selected)
        .Operation("PutAway", &Weapon::PutAway);
}

} // namespace propyard
