/*
 * Describes the game database's records field by field and registers the player's types: the
 * database asset first, then one call for each area of the player code. The strings are the
 * registered names and the member pointers say where the values live, so a renamed member can keep
 * its registered name.
 */
#include "player/PlayerTypes.h"
#include "platform/engine/core/Reflect.h"
#include "player/ammo/GameDatabase.h"
#include "player/controller/ControllerTypes.h"
#include "player/equipment/EquipmentTypes.h"
#include "player/feedback/FeedbackTypes.h"
#include "player/projectile/ProjectileTypes.h"
#include "player/tools/ToolsTypes.h"
#include "player/view/ViewTypes.h"
#include "player/weapon/WeaponTypes.h"

namespace propyard {

void AmmoDatabase::Entry::Describe(TypeBuilder<Entry>& b) {
    b.Field("name", &Entry::name).Field("id", &Entry::id);
}

void AmmoDatabase::Describe(TypeBuilder<AmmoDatabase>& b) {
    // The lookups read just the entries; the two bookkeeping fields are described so that they
    // remain part of the data.
    b.Field("maxId", &AmmoDatabase::maxId)
        .Field("freeID", &AmmoDatabase::freeID)
        .Field("entries", &AmmoDatabase::entries);
}

void Episode::Describe(TypeBuilder<Episode>& b) {
    b.Field("title", &Episode::title).Field("scenes", &Episode::scenes);
}

void RegisterPlayerTypes(TypeRegistry& r) {
    DataAssetType<GameDatabase>(r, "GameDatabase")
        .Field("ammoDatabase", &GameDatabase::ammoDatabase)
        .Field("episodes", &GameDatabase::episodes);
    RegisterWeaponTypes(r);
    RegisterEquipmentTypes(r);
    RegisterControllerTypes(r);
    RegisterToolsTypes(r);
    RegisterProjectileTypes(r);
    RegisterViewTypes(r);
    RegisterFeedbackTypes(r);
}

} // namespace propyard
