// The sandbox's world as a long session meets it: the pit and the teleport pad act on the player alone,
// not on the props and rocks that land in them; the enemy's rocks do not pile up.
#include "platform/engine/physics/Rigidbody.h"
#include "sandbox/enemy/EnemyAiTutorial.h"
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
// one who walks into the pit still dies there (SandboxTest).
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

    player->transform().SetPosition({24, 1, 8});
    s.Until(110);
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
