/*
 * Finds ammo entries by name or id and fetches the asset that holds them. Lookups scan in list
 * order, so of two entries with id 3 the earlier one wins.
 */
#include "player/ammo/GameDatabase.h"

namespace propyard {

const AmmoDatabase::Entry* AmmoDatabase::GetEntry(const std::string& name, Log& log) const {
    // The result points into the vector, so it must not be kept across a change to the entries.
    for (const Entry& e : entries)
        if (e.name == name) return &e;
    log.Error("the ammo catalogue has no entry named '" + name + "'");
    return nullptr;
}

const AmmoDatabase::Entry* AmmoDatabase::GetEntry(int id, Log& log) const {
    for (const Entry& e : entries)
        if (e.id == id) return &e;
    log.Error("the ammo catalogue has no entry with id " + std::to_string(id));
    return nullptr;
}

GameDatabase* GameDatabase::Instance(Engine& engine) {
    std::string error;
    auto db = engine.assets().Resource<GameDatabase>("GameDatabase", &error);
    if (!db) {
        engine.log().Error("Game Database couldn't be found.");
        return nullptr;
    }
    return db.get(); // the asset cache keeps it for the engine's lifetime
}

} // namespace propyard
