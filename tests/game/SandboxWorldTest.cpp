// The sandbox's world as a long session meets it: the pit and the teleport pad act on the player alone,
// not on the props and rocks that land in them; the enemy's rocks do not pile up, nor what falls out of
// the world; what the spawn buttons create starts in free space and stays on the ground.
#include "platform/engine/physics/Physics.h"
#include "platform/engine/ui/Ui.h"
#include "tests/character/InputFeed.h"
#include "player/equipment/WeaponManager.h"
#include "player/projectile/Projectile.h"
#include "player/weapon/Weapon.h"
#include "sandbox/enemy/EnemyAiTutorial.h"
#include "services/pool/PoolSystem.h"
#include "tests/support/SandboxScene.h"
#include <gtest/gtest.h>

using namespace propyard;
using namespace propyard::test;

namespace {

SceneObject& Drop(Sandbox& s, const std::string& resource, Vector3 at) {
    std::string error;
    auto t = s.w.assets().Resource<Template>(resource, &error);
    EXPECT_NE(t, nullptr) << error;
    return s.w.scene().Instantiate(*t, at, Quaternion::identity());
}

int Rocks(Sandbox& s) {
    int n = 0;
    for (SceneObject* o : s.w.scene().RootObjects())
        n += o->name() == "Rock";
    return n;
}

} // namespace

// A crate and a rock that fall into the pit, and a crate that falls through the teleport pad's volume,
// leave the player alive where it stands; the player who steps onto the pad is still sent on, and the
// one who walks into the pit still dies there (SandboxTest). The volumes sit on a layer that only the
// walking player's layer reaches.
TEST(SandboxWorld, PropsAndRocksInThePitOrOnThePadLeaveThePlayerBe) {
    Sandbox s;
    s.Until(5);
    Ref<SceneObject> player = &s.player().object();
    const Vector3 stand{-5, 1, -10};
    player->transform().SetPosition(stand);
    s.Until(10);
    Ref<SceneObject> crate = &Drop(s, "Props/Crate", {14, 1, 2});
    Ref<SceneObject> rock = &Drop(s, "Enemy/Rock", {15, 1, 3});
    Ref<SceneObject> padCrate = &Drop(s, "Props/Crate", {24, 3, 8});
    s.Until(100);
    ASSERT_TRUE(crate && rock && padCrate);
    EXPECT_LT(crate->transform().position().y, -3) << "the crate lies in the pit";
    EXPECT_LT(rock->transform().position().y, -3) << "the rock lies in the pit";
    EXPECT_LT(padCrate->transform().position().y, 1) << "the crate fell through the pad's volume";
    ASSERT_TRUE(player) << "a prop in the kill volume killed the player";
    EXPECT_LT(Vector3::Distance(player->transform().position(), stand), 1.5f)
        << "a prop in a teleport volume moved the player";

    // Flying (the ghost of fly mode goes through walls and volumes alike) the pad leaves the player
    // be; walking onto it, the player is sent on.
    const Vector3 pad{24, 1, 8};
    s.w.Press("Fly");
    s.Until(102);
    s.w.Release("Fly");
    ASSERT_TRUE(s.player().isNoclip);
    player->transform().SetPosition(pad);
    s.Until(110);
    EXPECT_LT(Vector3::Distance(player->transform().position(), pad), 1.5f) << "a flying player was teleported";
    s.w.Press("Fly");
    s.Until(112);
    s.w.Release("Fly");
    ASSERT_FALSE(s.player().isNoclip);
    player->transform().SetPosition(pad);
    s.Until(120);
    ASSERT_TRUE(player);
    EXPECT_LT(Vector3::Distance(player->transform().position(), s.Named("Teleport/Teleport Target").transform().position()),
              1.5f)
        << "the pad sends the player on";
    s.w.CheckLog();
}

// A player who stands within the patrolling enemy's attack range for a minute has a rock thrown at it
// every second; the rocks lie about for a while and then leave, so their number stays small. A rock the
// player has built with (welded onto a crate) stays.
TEST(SandboxWorld, TheEnemysRocksLeaveTheWorldAfterAWhile) {
    Sandbox s;
    s.Until(5);
    auto* enemy = s.w.scene().FindObjectOfType<EnemyAiTutorial>();
    ASSERT_NE(enemy, nullptr);
    const Vector3 at = enemy->transform().position();
    s.player().transform().SetPosition({at.x, 1, at.z - 3.5f});
    int most = 0, frame = 5;
    Ref<SceneObject> welded;
    while (frame < 60 * 60) {
        s.Until(frame += 30);
        most = std::max(most, Rocks(s));
        if (!welded && Rocks(s) > 0) {
            // The first rock thrown is welded onto a crate, as the tool gun would.
            for (SceneObject* o : s.w.scene().RootObjects())
                if (o->name() == "Rock") welded = o;
            SceneObject& crate = s.Named("Weld Crate A");
            welded->transform().SetParent(&crate.transform(), true);
            s.w.scene().Destroy(*welded->GetComponent<Rigidbody>());
        }
    }
    EXPECT_GE(enemy->transform().position().y, -1) << "the enemy is still there";
    EXPECT_GT(most, 3) << "the enemy threw rocks";
    EXPECT_LE(most, 12) << "rocks piled up";
    EXPECT_TRUE(welded) << "the welded rock stays";
    s.w.CheckLog();
}

// What falls out of the world leaves it: a crate thrown over the north wall, once it has fallen below
// y = -100, is gone; a rocket of the launcher that flew into the open goes back to its weapon (switched
// off, not destroyed) and a pooled crate back to the pool; the player who falls that far stays (the
// pit's kill volume is the player's end). Everything above the limit stays.
TEST(SandboxWorld, BodiesFallenOutOfTheWorldLeaveItPooledOnesBackToTheirPools) {
    Sandbox s;
    s.Until(5);
    Controller& player = s.player();
    Ref<SceneObject> thrown = &Drop(s, "Props/Crate", {0, 4, 33}); // beyond the north wall, no ground below
    thrown->GetComponent<Rigidbody>()->SetVelocity({0, 5, 3});
    Ref<SceneObject> kept = &Drop(s, "Props/Crate", {-5, 0.5f, -10});

    Weapon& launcher = *player.weaponManager->m_Weapons[3];
    ASSERT_EQ(launcher.object().name(), "Launcher");
    ASSERT_FALSE(launcher.projectiles().empty());
    Ref<SceneObject> rocket = &launcher.projectiles().front()->object();
    launcher.projectiles().front()->Launch(launcher, Vector3::up(), 0);
    rocket->transform().SetPosition({0, -150, 60});

    PoolSystem& pools = *PoolSystem::Instance(s.w);
    std::string error;
    auto crate = s.w.assets().Resource<Template>("Props/Crate", &error);
    ASSERT_TRUE(crate) << error;
    pools.InitPool(*crate, 1);
    Ref<SceneObject> pooled = pools.GetInstance(crate.get());
    ASSERT_TRUE(pooled && pooled->activeSelf());
    pooled->transform().SetPosition({0, -120, 60});

    const Vector3 below{0, -130, 50};
    player.transform().SetPosition(below);
    const int fallFrames = 60 * 7; // about 6.5 s to fall from 4 m up to 100 m down at 10 m/s²
    s.Until(5 + fallFrames);
    EXPECT_FALSE(thrown) << "the crate over the wall went";
    EXPECT_TRUE(kept) << "the crate in the yard stays";
    ASSERT_TRUE(rocket) << "the rocket is its weapon's";
    EXPECT_FALSE(rocket->activeSelf()) << "and back in its queue";
    ASSERT_TRUE(pooled) << "the pooled crate is the pool's";
    EXPECT_FALSE(pooled->activeSelf());
    EXPECT_TRUE(pools.Holds(*pooled));
    EXPECT_EQ(pools.GetInstance(crate.get()), pooled.get()) << "and handed out again";
    EXPECT_EQ(Controller::Instance(s.w), &player) << "the player falls on";
    s.w.lines(); // the player's fall
    s.w.CheckLog();
}

// Twenty-one taps on BUS in one spot: every bus starts clear of the ground and of the buses before it
// (raised onto them), and once they have all come down and settled, none has gone through the ground.
TEST(SandboxWorld, TwentyOneBusesTappedOutInOneSpotStayAboveTheGround) {
    Sandbox s;
    InputFeed& feed = InputFeed::Install(s.w);
    s.Until(5);
    const Vector2 button = RectCentre(s.Named("Sandbox HUD/Spawn Bus").GetComponent<RectTransform>()->ScreenRect());
    PhysicsWorld& physics = Physics(s.w);
    std::vector<Ref<SceneObject>> buses;
    for (int tap = 0; tap < 21; ++tap) {
        SCOPED_TRACE("tap " + std::to_string(tap + 1));
        feed.Next([=](Input& in) { in.TouchDown(1, button); });
        s.w.StepFrames(2, Sandbox::kDt);
        feed.Next([](Input& in) { in.TouchUp(1); });
        SceneObject* bus = nullptr;
        for (int frame = 0; frame < 3 && !bus; ++frame) {
            s.w.StepFrames(1, Sandbox::kDt);
            for (SceneObject* o : s.w.scene().RootObjects())
                if (o->name() == "Bus" && std::find(buses.begin(), buses.end(), Ref<SceneObject>(o)) == buses.end() &&
                    o->transform().position().z < 0)
                    bus = o;
        }
        ASSERT_NE(bus, nullptr) << "the tap made a bus";
        buses.push_back(bus);
        // No physics step has run since it was made: it stands where the spawner put it.
        std::vector<Collider*> colliders;
        bus->GetComponentsInChildren(colliders);
        for (Collider* c : colliders)
            for (Collider* other : physics.OverlapCollider(*c, {}, LayerMask::Everything(), QueryTriggerInteraction::Ignore, 0.02f))
                EXPECT_TRUE(other->transform().IsChildOf(bus->transform()))
                    << c->object().name() << " starts inside " << other->object().name();
        s.w.StepFrames(10, Sandbox::kDt);
    }
    s.w.StepFrames(600, Sandbox::kDt);
    int below = 0;
    for (const Ref<SceneObject>& bus : buses) {
        ASSERT_TRUE(bus);
        below += bus->transform().position().y < -0.5f;
    }
    EXPECT_EQ(below, 0) << "buses fell through the ground";
    s.w.CheckLog();
}

// Props hurled at the ground and at the pit's floor as hard as the physics gun throws (or harder) stop
// on them: the heavy bus, the anvil and the small, fast ones alike.
TEST(SandboxWorld, FastAndHeavyBodiesDoNotTunnelThroughTheGround) {
    struct Case {
        const char* resource;
        Vector3 at;
        float floor; // the top of what it lands on
    };
    const Case cases[] = {{"Vehicles/Bus", {-15, 6, 10}, 0},       {"Props/Anvil", {5, 6, 10}, 0},
                          {"Props/Balls/BowlingBall", {15.5f, 2, 3.5f}, -4}, {"Props/Crate", {12.5f, 2, 0.5f}, -4},
                          {"Enemy/Rock", {-5, 6, 10}, 0},           {"Props/Rebar", {10, 6, 10}, 0}};
    for (float speed : {40.0f, 120.0f, 400.0f}) {
        SCOPED_TRACE(std::to_string(int(speed)) + " m/s");
        Sandbox s;
        s.Until(3);
        std::vector<std::pair<Rigidbody*, float>> bodies;
        for (const Case& c : cases) {
            std::vector<Rigidbody*> parts;
            Drop(s, c.resource, c.at).GetComponentsInChildren(parts);
            for (Rigidbody* b : parts) {
                b->SetVelocity({0, -speed, 0});
                bodies.emplace_back(b, c.floor);
            }
        }
        s.Until(60);
        for (auto [body, floor] : bodies)
            EXPECT_GT(body->position().y, floor - 0.5f) << body->object().name() << " went through";
        s.w.CheckLog();
    }
}
