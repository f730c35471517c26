/*
 * Registers the projectile with its effect template only; its owner and rigid body references are
 * filled at run time.
 */
#include "player/projectile/ProjectileTypes.h"

#include "platform/engine/core/Reflect.h"
#include "player/projectile/Projectile.h"

namespace propyard {

void RegisterProjectileTypes(TypeRegistry& r) {
    ComponentType<Projectile>(r, "Projectile").Field("PrefabOnDestruction", &Projectile::PrefabOnDestruction);
}

} // namespace propyard
