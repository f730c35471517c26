// The sandbox's world as a long session meets it: the pit and the teleport pad act on the player alone,
// not on the props and rocks that land in them.
#include "platform/engine/physics/Rigidbody.h"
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
