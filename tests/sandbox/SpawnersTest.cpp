/*
 * Presses the handlers of the spawn, cleanup and AI-toggle components directly and checks what the
 * scene holds afterwards. Each test builds its own engine with a player at the origin facing +x,
 * so a distance ahead of the player reads straight off as an x coordinate. In the spawner tests a
 * frame runs between setup and the first press, because the spawners look up the player in their
 * frame callbacks rather than in the handler. Results are read by object name, position, tag and
 * object count.
 */
#include "platform/engine/physics/Physics.h"
#include "sandbox/SandboxTypes.h"
#include "sandbox/spawners/CleanupEverything.h"
#include "sandbox/spawners/DisableAI.h"
#include "sandbox/spawners/SpawnBall.h"
#include "sandbox/spawners/SpawnPrefab.h"
#include "sandbox/spawners/SpawnPrefabBus.h"
#include "tests/support/TestEngine.h"
#include <gtest/gtest.h>

using namespace propyard;
using namespace propyard::test;

namespace {
// The engine must stay declared before the player, since the player's initialiser already creates
// an object in the engine's scene.
struct Fixture {
    TestEngine e;
    SceneObject& player = e.scene().CreateObject("FirstPersonControllerFinal");
    Fixture() {
        RegisterSandboxTypes(e.types());
        player.SetTag("Player");
        player.transform().SetRotation(Quaternion::LookRotation(Vector3::right())); // facing +x
    }
};

// A failed ASSERT returns from this helper only. The calling test runs on, but the null object is
// not dereferenced here.
void ExpectAt(const SceneObject* o, Vector3 p) {
    ASSERT_NE(o, nullptr);
    EXPECT_NEAR(o->transform().position().x, p.x, 1e-4f);
    EXPECT_NEAR(o->transform().position().y, p.y, 1e-4f);
    EXPECT_NEAR(o->transform().position().z, p.z, 1e-4f);
}
} // namespace

TEST(Spawners, CreateAheadOfThePlayerWithItsRotation) {
    Fixture f;
    auto crate = MakeTemplate(f.e, "Crate");
    auto bus = MakeTemplate(f.e, "Bus");
    auto& s = f.e.scene().CreateObject("SpawnButton").AddComponent<SpawnPrefab>();
    auto& sb = f.e.scene().CreateObject("BusButton").AddComponent<SpawnPrefabBus>();
    s.item = crate;
    sb.item = bus;
    f.e.Frame(0.02f);
    s.ButtonInteract();
    sb.ButtonInteract();
    // From the origin along +x, a crate lands 2 units ahead and a bus 7.
    ExpectAt(f.e.scene().Find("Crate"), {2, 0, 0});
    ExpectAt(f.e.scene().Find("Bus"), {7, 0, 0});
    EXPECT_LT(
        Quaternion::Angle(f.e.scene().Find("Bus")->transform().rotation(), f.player.transform().rotation()),
        1e-3f);
}

// What the spawner creates starts in free space: a crate made where another lies, or half in the floor,
// is raised onto it by as little as it takes; one made inside a tower reaching higher than the search
// is not made at all, with a warning.
TEST(Spawners, WhatIsMadeIsRaisedOutOfWhatItWouldStartIn) {
    Fixture f;
    InstallPhysics(f.e);
    auto crate = MakeTemplate(f.e, "Crate");
    // The box keeps its default size, a unit cube, so a crate resting on a surface has its centre
    // 0.5 above it.
    crate->root().AddComponent<BoxCollider>();
    crate->root().AddComponent<Rigidbody>();
    SceneObject& floor = f.e.scene().CreateObject("Floor");
    // A centre at -0.5 and a height of 1 put the top face at y = 0.
    floor.transform().SetPosition({0, -0.5f, 0});
    floor.AddComponent<BoxCollider>().SetSize({40, 1, 40});
    SceneObject& tower = f.e.scene().CreateObject("Tower");
    // The tower spans y 0 to 200 and x -2.5 to -1.5, so it encloses the point two units to the
    // player's left.
    tower.transform().SetPosition({-2, 100, 0});
    tower.AddComponent<BoxCollider>().SetSize({1, 200, 1});
    auto& s = f.e.scene().CreateObject("SpawnButton").AddComponent<SpawnPrefab>();
    s.item = crate;
    f.e.Frame(0.02f);
    s.ButtonInteract();
    SceneObject* first = f.e.scene().Find("Crate");
    ASSERT_NE(first, nullptr);
    // The crate would start at y = 0, half sunk in the floor. Raised by its half height it sits at
    // 0.5, and the tolerance leaves room for a small gap.
    EXPECT_NEAR(first->transform().position().y, 0.5f, 0.03f) << "out of the floor, onto it";
    EXPECT_NEAR(first->transform().position().x, 2, 1e-4f) << "straight up";
    // No frame runs between the presses, so the search must already see the first crate: 0.5 + 1
    // gives 1.5.
    s.ButtonInteract();
    auto crates = f.e.scene().FindAllWithTag("Untagged");
    // The floor, the tower and the buttons are untagged too, so the list is cut down by name.
    std::erase_if(crates, [](SceneObject* o) { return o->name() != "Crate"; });
    ASSERT_EQ(crates.size(), 2u);
    EXPECT_NEAR(crates[1]->transform().position().y, 1.5f, 0.03f) << "onto the first, made in the same frame";

    f.player.transform().SetRotation(Quaternion::LookRotation(Vector3::left()));
    s.ButtonInteract();
    EXPECT_EQ(f.e.Claim(LogLevel::Warning, "No free space for 'Crate'"), 1);
    f.e.Frame(0.02f);
    crates = f.e.scene().FindAllWithTag("Untagged");
    std::erase_if(crates, [](SceneObject* o) { return o->name() != "Crate"; });
    EXPECT_EQ(crates.size(), 2u) << "nothing made inside the tower";
}

TEST(Spawners, PlayerTaggedEnemyStopsPerFrameSpawnersButNotTheBallSpawner) {
    Fixture f;
    auto crate = MakeTemplate(f.e, "Crate");
    auto ball = MakeTemplate(f.e, "Ball");
    auto& s = f.e.scene().CreateObject("SpawnButton").AddComponent<SpawnPrefab>();
    s.item = crate;
    auto& balls = f.e.scene().CreateObject("BallButton").AddComponent<SpawnBall>();
    // With the same template in all three slots, the random choice cannot change the count.
    balls.Ball1 = balls.Ball2 = balls.Ball3 = ball;
    auto& ai = f.e.scene().CreateObject("AIToggle").AddComponent<DisableAI>();
    ai.player = &f.player;
    // This frame must come before the tag changes, because the ball spawner looks for the player
    // just once, at start.
    f.e.Frame(0.02f);
    ai.DisableAIButton();
    EXPECT_EQ(f.player.tag(), "Enemy");
    // The crate spawner repeats its search in this frame and finds nobody tagged as the player.
    // Without the frame it would still hold the earlier find.
    f.e.Frame(0.02f);
    size_t before = f.e.scene().objectCount();
    s.ButtonInteract();
    EXPECT_EQ(f.e.scene().objectCount(), before) << "no player found this frame: nothing created";
    balls.ButtonInteract();
    EXPECT_EQ(f.e.scene().objectCount(), before + 1) << "the ball spawner kept the player it found at start";
    ai.EnableAIButton();
    EXPECT_EQ(f.player.tag(), "Player");
}

TEST(Spawners, BallsComeAboutEquallyOftenAndAnEmptySlotMakesNothing) {
    Fixture f;
    auto& balls = f.e.scene().CreateObject("BallButton").AddComponent<SpawnBall>();
    balls.Ball1 = MakeTemplate(f.e, "Red");
    balls.Ball2 = MakeTemplate(f.e, "Green");
    balls.Ball3 = nullptr;
    f.e.Frame(0.02f);
    // A fair choice among three slots gives about 300 each with a standard deviation near 14, so a
    // margin of 60 allows more than four deviations.
    for (int i = 0; i < 900; ++i)
        balls.ButtonInteract();
    auto count = [&](const char* n) {
        int c = 0;
        for (auto& o : f.e.scene().objects())
            c += o->name() == n;
        return c;
    };
    EXPECT_NEAR(count("Red"), 300, 60);
    EXPECT_NEAR(count("Green"), 300, 60);
    // The two ones are the player and the button. With 310 red and 290 green balls the scene must
    // hold 602 objects, which shows that the remaining 300 presses created nothing.
    EXPECT_EQ(f.e.scene().objectCount(), size_t(1 + 1 + count("Red") + count("Green")));
}

TEST(Spawners, CleanupDestroysExactlyWhatCarriedTheTagAtThePress) {
    Fixture f;
    auto& c = f.e.scene().CreateObject("Cleanup").AddComponent<CleanupEverything>();
    SceneObject& a = f.e.scene().CreateObject("A");
    SceneObject& b = f.e.scene().CreateObject("B");
    SceneObject& other = f.e.scene().CreateObject("Other");
    a.SetTag("Physics");
    b.SetTag("Physics");
    f.player.SetTag("Physics");
    c.CleanUpButton("Physics");
    SceneObject& late = f.e.scene().CreateObject("Late");
    late.SetTag("Physics"); // tagged after the press: stays
    // From here on `a`, `b` and `f.player` refer to destroyed objects, so the checks look them up
    // by name instead of using the references.
    f.e.Frame(0.02f);
    EXPECT_EQ(f.e.scene().Find("A"), nullptr);
    EXPECT_EQ(f.e.scene().Find("B"), nullptr);
    EXPECT_EQ(f.e.scene().Find("FirstPersonControllerFinal"), nullptr) << "the player carried the tag too";
    EXPECT_EQ(f.e.scene().Find("Other"), &other);
    EXPECT_EQ(f.e.scene().Find("Late"), &late);
    // A tag that nothing carries is a valid argument. Getting through the call is the whole check.
    c.CleanUpButton("Nothing");
}
