#pragma once
// The game database: a data asset ("GameDatabase" in the resource folder) with the ammo catalogue and
// the episodes. Play itself only compares ammo ids; the catalogue names them.
#include "platform/engine.h"
#include <deque>
#include <string>
#include <vector>

namespace propyard {

template <class T> class TypeBuilder;

class AmmoDatabase {
public:
    struct Entry {
        std::string name;
        int id = 0;
        static void Describe(TypeBuilder<Entry>& b);
    };

    int maxId = 0;          // authoring bookkeeping; play does not use it
    std::deque<int> freeID; // authoring bookkeeping; play does not use it
    std::vector<Entry> entries;

    // The first entry with that name (exact) or id; none, with an error logged, when there is none.
    const Entry* GetEntry(const std::string& name, Log& log) const;
    const Entry* GetEntry(int id, Log& log) const;

    static void Describe(TypeBuilder<AmmoDatabase>& b);
};

struct Episode {
    std::string title = "Episode";
    std::vector<std::string> scenes;
    static void Describe(TypeBuilder<Episode>& b);
};

class GameDatabase : public DataAsset {
public:
    AmmoDatabase ammoDatabase;
    std::vector<Episode> episodes;

    // The database, loaded on first use and kept; none, with the error "Game Database couldn't be
    // found.", while the asset is missing (every access tries again).
    static GameDatabase* Instance(Engine& engine);
};

} // namespace propyard
