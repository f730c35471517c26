// The networked fire command in the LAN yard: a press on the controlling client fires the server's
// copy of its weapon once, and every client sees the server's shot.
#include <gtest/gtest.h>

#include "common/Health.h"
#include "tests/netvoice/YardSession.h"

using namespace propyard;
using namespace propyard::test;

namespace {

// The first ammo-less moment: the server's clip count as each client shows it.
int ShownClip(Yard& y, int connection) { return y.Gun(connection)->ClipContent(); }

float HealthOf(Yard& y, const char* target) {
    SceneObject* o = y.e->scene().Find(target);
    return o ? o->GetComponent<Health>()->health : -1;
}

// A press of each kind, 40 frames apart (the pistol fires at most every 0.3 s).
constexpr const char* kPresses = R"(
0 pointer 640 360
0 mouse 0 down
2 mouse 0 up
40 mouse 0 down
42 mouse 0 up
80 click "Touch Overlay/Fire"
120 pad RightTrigger down
122 pad RightTrigger up
)";
constexpr int kPressCount = 3; // the first click only takes the mouse for looking

} // namespace

TEST(NetworkedFire, EachPressOnTheControllingClientFiresTheServersWeaponOnceAndEveryoneSeesTheShot) {
    Yard server, a, b;
    ASSERT_TRUE(StartSession(server, false, {&a, &b}));
    const int ca = a->connectionId(), cb = b->connectionId();
    RunFor({&server, &a, &b}, 10);
    Weapon* gun = server.Gun(ca);
    ASSERT_NE(gun, nullptr);
    ASSERT_EQ(server.Shooter(ca)->_raycastShot.get(), gun) << "the server's copy fires the weapon below it";
    EXPECT_EQ(a.Shooter(ca)->_raycastShot.get(), nullptr) << "the clients' copies leave it unset";
    const int clip = gun->ClipContent();
    const float health = HealthOf(server, "Target 1");

    a.Script(kPresses);
    std::vector<int> firedAt; // the frames in which the server ran the command
    int seenTrails = 0;
    for (int frame = 0; frame < 170; ++frame) {
        const int before = server.Count(LogLevel::Info, "Ran CMDFire");
        RunFor({&server, &a, &b}, 1);
        if (server.Count(LogLevel::Info, "Ran CMDFire") > before) firedAt.push_back(frame);
        seenTrails = std::max(seenTrails, int(b.Gun(ca)->m_ActiveTrails.size()));
    }
    EXPECT_EQ(server.Count(LogLevel::Info, "Ran CMDFire"), kPressCount) << "one command per press, none for the capturing click";
    EXPECT_EQ(int(firedAt.size()), kPressCount);
    EXPECT_EQ(gun->ClipContent(), clip - kPressCount) << "one shot attempt each";
    EXPECT_EQ(server.Gun(cb)->ClipContent(), clip) << "the other player's weapon did not fire";
    // The shot went where A looked: from the first spawn point straight at the second target.
    EXPECT_EQ(HealthOf(server, "Target 2"), 100 - 25 * kPressCount);
    EXPECT_EQ(HealthOf(server, "Target 1"), health);
    EXPECT_EQ(HealthOf(b, "Target 2"), 100) << "damage is the server's";
    // The observer saw the server's shots on its copy of A's weapon, and the clip follows the server's.
    EXPECT_GE(seenTrails, 1);
    EXPECT_EQ(ShownClip(b, ca), clip - kPressCount);
    EXPECT_EQ(ShownClip(a, ca), clip - kPressCount);
    EXPECT_EQ(b.e->Count(LogLevel::Info, "Ran CMDFire"), 0);

    // B presses: B's own weapon fires; A's copy on B, observed, sends nothing.
    b.Script("0 click \"Touch Overlay/Fire\"\n");
    RunFor({&server, &a, &b}, 20);
    EXPECT_EQ(server.Count(LogLevel::Info, "Ran CMDFire"), kPressCount + 1);
    EXPECT_EQ(server.Gun(cb)->ClipContent(), clip - 1);
    EXPECT_EQ(gun->ClipContent(), clip - kPressCount);
}

TEST(NetworkedFire, OnAHostThePressFiresTheHostsOwnServerSideWeapon) {
    Yard host, client;
    ASSERT_TRUE(StartSession(host, true, {&client}));
    RunFor({&host, &client}, 10);
    Weapon* gun = host.Gun(kLocalConnection);
    const int clip = gun->ClipContent();
    host.Script("0 click \"Touch Overlay/Fire\"\n");
    int hostTrails = 0, clientTrails = 0;
    for (int frame = 0; frame < 12; ++frame) {
        RunFor({&host, &client}, 1);
        hostTrails = std::max(hostTrails, int(gun->m_ActiveTrails.size()));
        clientTrails = std::max(clientTrails, int(client.Gun(kLocalConnection)->m_ActiveTrails.size()));
    }
    EXPECT_EQ(host.Count(LogLevel::Info, "Ran CMDFire"), 1);
    EXPECT_EQ(gun->ClipContent(), clip - 1);
    EXPECT_EQ(hostTrails, 1) << "the host's view is the server's: the shot is drawn once";
    EXPECT_EQ(clientTrails, 1);
    EXPECT_EQ(HealthOf(host, "Target 2"), 75);
}

TEST(NetworkedFire, ACommandWithNoWeaponToFireWarnsOnceAndFiresNothing) {
    Yard server, a;
    ASSERT_TRUE(StartSession(server, false, {&a}));
    const int ca = a->connectionId();
    server.e->scene().Destroy(server.Gun(ca)->object());
    RunFor({&server, &a}, 5);
    a.Script("0 click \"Touch Overlay/Fire\"\n40 click \"Touch Overlay/Fire\"\n");
    RunFor({&server, &a}, 60);
    EXPECT_EQ(server.Count(LogLevel::Info, "Ran CMDFire"), 2);
    EXPECT_EQ(server.e->Claim(LogLevel::Warning, "has no Weapon to fire; CmdFire does nothing"), 1);
    EXPECT_EQ(HealthOf(server, "Target 2"), 100);
}
