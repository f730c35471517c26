/*
 * Registers the view components under text names; both weapon sways go through one helper, so
 * their field lists stay the same.
 */
#include "player/view/ViewTypes.h"

#include "platform/engine/audio/AudioSource.h"
#include "platform/engine/core/Reflect.h"
#include "player/view/FlashLight.h"
#include "player/view/Sway.h"
#include "player/view/WeaponSway.h"
#include "player/view/WeaponSwayOld.h"

namespace propyard {

namespace {
// For WeaponSwayOld the fields are inherited, so &T::value is a pointer to a member of WeaponSway.
// The casts make it a pointer to a member of T, the class the builder describes.
template <class T> void WeaponSwayFields(TypeBuilder<T> b) {
    b.Field("value", static_cast<float T::*>(&T::value))
        .Field("maxAmount", static_cast<float T::*>(&T::maxAmount))
        .Field("smooth", static_cast<float T::*>(&T::smooth))
        .Field("initialPosition", static_cast<Vector3 T::*>(&T::initialPosition));
}
} // namespace

void RegisterViewTypes(TypeRegistry& r) {
    // OnStarted overwrites origin_rotation, so a value set before then is lost.
    ComponentType<Sway>(r, "Sway")
        .Field("intensity", &Sway::intensity)
        .Field("smooth", &Sway::smooth)
        .Field("isMine", &Sway::isMine)
        .Field("origin_rotation", &Sway::origin_rotation);
    WeaponSwayFields(ComponentType<WeaponSway>(r, "WeaponSway"));
    WeaponSwayFields(ComponentType<WeaponSwayOld>(r, "WeaponSwayOld"));
    ComponentType<FlashLight>(r, "FlashLight")
        .Field("isOn", &FlashLight::isOn)
        .Field("lightSource", &FlashLight::lightSource)
        .Field("clickSound", &FlashLight::clickSound)
        .Field("failSafe", &FlashLight::failSafe);
}

} // namespace propyard
