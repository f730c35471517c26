/*
 * Checks how the game database asset is loaded and searched. Each test sets up an engine,
 * registers the player types so that the JSON's "GameDatabase" type can be resolved, and then asks
 * GameDatabase::Instance for the database. Two tests work in a temporary folder, with an asset
 * they write themselves or with none at first; the last uses the default engine setup and the data
 * found there.
 */
#include "player/ammo/GameDatabase.h"
#include "player/PlayerTypes.h"
#include "tests/support/TestEngine.h"
#include <gtest/gtest.h>

using namespace propyard;
using namespace propyard::test;

TEST(GameDatabase, LoadsOnceAndLooksUpTheFirstMatch) {
    TempDir dir;
    dir.Write("resources/GameDatabase.json", R"({"type": "GameDatabase",
        "ammoDatabase": {"entries": [{"name": "Shells", "id": 3}, {"name": "Shells", "id": 4}, {"name": "Cells", "id": 7}]},
        "episodes": [{"title": "One", "scenes": ["sandbox"]}, {}]})");
    TestEngine e(TestConfig(dir.path()));
    RegisterPlayerTypes(e.types());
    GameDatabase* db = GameDatabase::Instance(e);
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(GameDatabase::Instance(e), db) << "loaded once";
    const AmmoDatabase& ammo = db->ammoDatabase;
    ASSERT_NE(ammo.GetEntry("Shells", e.log()), nullptr);
    EXPECT_EQ(ammo.GetEntry("Shells", e.log())->id, 3) << "the earlier of two equal names";
    EXPECT_EQ(ammo.GetEntry(7, e.log())->name, "Cells");
    EXPECT_EQ(ammo.GetEntry("shells", e.log()), nullptr) << "names are case-sensitive";
    EXPECT_EQ(ammo.GetEntry(99, e.log()), nullptr);
    // The two failed lookups, "shells" and 99, account for one error each; the successful ones log
    // nothing under this text.
    EXPECT_EQ(e.Claim(LogLevel::Error, "no entry"), 2);
    ASSERT_EQ(db->episodes.size(), 2u);
    // The second episode is an empty object, so its title is the type's default.
    EXPECT_EQ(db->episodes[1].title, "Episode");
}

TEST(GameDatabase, MissingAssetIsReportedOnEveryAccess) {
    TempDir dir;
    TestEngine e(TestConfig(dir.path()));
    RegisterPlayerTypes(e.types());
    EXPECT_EQ(GameDatabase::Instance(e), nullptr);
    EXPECT_EQ(GameDatabase::Instance(e), nullptr);
    EXPECT_EQ(e.Claim(LogLevel::Error, "Game Database couldn't be found."), 2);
    dir.Write("resources/GameDatabase.json", R"({"type": "GameDatabase"})");
    EXPECT_NE(GameDatabase::Instance(e), nullptr) << "the next access tries again";
}

TEST(GameDatabase, TheShippedDatabaseLoads) {
    TestEngine e;
    RegisterPlayerTypes(e.types());
    GameDatabase* db = GameDatabase::Instance(e);
    ASSERT_NE(db, nullptr);
    EXPECT_FALSE(db->ammoDatabase.entries.empty());
}
