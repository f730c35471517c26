// The equipment manager: start-up, switching, the inventory, pickups and ammo boxes.
#include "player/equipment/AmmoBox.h"
#include "tests/player/PlayerWorld.h"

using namespace propyard;
using namespace propyard::test;

namespace {

// Gives a player a chosen number of weapons and runs the one frame in which the manager starts up,
// so that tests can switch, pick up and refill from a known state. Weapon i is named "Weapon" plus
// i and holds 4 + i rounds, so each can be told apart by name and clip: three weapons have clips
// of 4, 5 and 6. The weapons list is a copy of the pointers taken after that frame, so weapons
// picked up later appear only in the manager's own list.
struct Carrying {
    PlayerWorld w;
    std::vector<Weapon*> weapons;
    explicit Carrying(int count, std::vector<AmmoInventoryEntry> ammo = {{1, 50}}) {
        std::vector<AssetRef<Template>> templates;
        for (int i = 0; i < count; ++i)
            templates.push_back(w.MakeWeapon({.name = "Weapon" + std::to_string(i), .clipSize = 4 + i}));
        w.MakePlayer(templates, std::move(ammo));
        w.Step();
        for (auto& r : w.manager->m_Weapons)
            weapons.push_back(r.get());
    }
    int Current() const { return w.manager->m_CurrentWeapon; }
    // One frame in which `feed` acts on the fresh input.
    void FrameWith(std::function<void(Input&)> feed) {
        // The feed is removed after the step, so the input acts in one frame only and a callback
        // that captures locals by reference does not outlive them.
        w.feedModule->feed = std::move(feed);
        w.Step();
        w.feedModule->feed = nullptr;
    }
};

} // namespace

TEST(Equipment, StartUpCreatesEveryWeaponWithAFullClipAndSelectsTheFirst) {
    Carrying c(3, {{1, 30}});
    ASSERT_EQ(c.weapons.size(), 3u);
    EXPECT_EQ(c.Current(), 0);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(c.weapons[i]->object().activeSelf(), i == 0) << i;
        EXPECT_EQ(c.weapons[i]->transform().parent(), c.w.manager->WeaponPosition.get());
        EXPECT_EQ(c.weapons[i]->object().name(), "Weapon" + std::to_string(i));
        EXPECT_EQ(c.weapons[i]->ClipContent(), c.weapons[i]->clipSize);
        EXPECT_EQ(c.weapons[i]->Owner(), c.w.manager);
        EXPECT_EQ(c.weapons[i]->tools.get(), c.w.tools) << "the tool holder above the weapon";
    }
    // Full clips are not paid for from the inventory: taking the 4 + 5 + 6 rounds out of it would
    // have left 15.
    EXPECT_EQ(c.w.manager->GetAmmo(1), 30) << "the inventory exactly as listed";
    // The switcher lists the carried weapons, one slot each.
    WeaponSlotSwitcher* switcher = c.w.touch().SlotSwitcher();
    ASSERT_NE(switcher, nullptr);
    ASSERT_EQ(switcher->slots().size(), 3u);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(switcher->slots()[i].name, c.weapons[i]->object().name());
}

TEST(Equipment, TwoEntriesOfOneTypeStartWithTheLaterAmount) {
    Carrying c(1, {{1, 700}, {1, 600}, {2, 5}});
    // The later entry replaces the earlier one; adding them would give 1300, or 999 after the
    // upper limit.
    EXPECT_EQ(c.w.manager->GetAmmo(1), 600);
    EXPECT_EQ(c.w.manager->GetAmmo(2), 5);
    EXPECT_EQ(c.weapons[0]->ClipContent(), 4);
}

TEST(Equipment, ScrollWheelAndSwitcherWrapAround) {
    Carrying c(3);
    c.FrameWith([](Input& in) { in.AddScroll(-1); });
    EXPECT_EQ(c.Current(), 2) << "down on the first selects the last";
    EXPECT_TRUE(c.weapons[2]->object().activeSelf());
    EXPECT_FALSE(c.weapons[0]->object().activeSelf());
    EXPECT_EQ(c.w.touch().SlotSwitcher()->currentSlot(), 2);
    c.FrameWith([](Input& in) { in.AddScroll(1); });
    EXPECT_EQ(c.Current(), 0) << "up on the last selects the first";

    WeaponSlotSwitcher* switcher = c.w.touch().SlotSwitcher();
    // Starts from the last weapon so that a single Next has to wrap.
    c.w.manager->ChangeWeapon(2, true);
    switcher->Next();
    EXPECT_EQ(c.Current(), 0) << "next on the last selects the first";
    EXPECT_EQ(switcher->currentSlot(), 0) << "and the switcher's display follows";
    switcher->Previous();
    EXPECT_EQ(c.Current(), 2);
    EXPECT_EQ(switcher->currentSlot(), 2);
}

// The switcher's arrows are a phone's only way to switch: with more weapons than the switcher's
// configured slot count, the display still shows the weapon in hand at every step, both ways round.
TEST(Equipment, TheSwitcherShowsTheWeaponInHandWhateverHowManyAreCarried) {
    for (int carried : {1, 5, 7}) {
        Carrying c(carried);
        WeaponSlotSwitcher* switcher = c.w.touch().SlotSwitcher();
        ASSERT_NE(switcher, nullptr);
        // Makes sure that 5 and 7 weapons really exceed the configured slot count, which is the
        // case this test is about.
        ASSERT_LT(switcher->slotCount, 5);
        auto shown = [&] {
            const int s = switcher->currentSlot();
            // A slot index outside the list gives an empty name, so the comparison fails instead
            // of reading past the end.
            return s >= 0 && s < int(switcher->slots().size()) ? switcher->slots()[size_t(s)].name : "";
        };
        // Two full rounds and one step more, starting at index 0. With 5 weapons, 11 steps end at
        // index 1.
        for (int step = 0; step < 2 * carried + 1; ++step) {
            switcher->Next();
            EXPECT_EQ(shown(), c.w.manager->CurrentWeapon()->object().name()) << carried << " next " << step;
        }
        // One full round and two steps more: from index 1 with 5 weapons, 7 steps back end at
        // index 4. The last weapon is then in hand, so the wheel step below has to wrap to the
        // first.
        for (int step = 0; step < carried + 2; ++step) {
            switcher->Previous();
            EXPECT_EQ(shown(), c.w.manager->CurrentWeapon()->object().name()) << carried << " back " << step;
        }
        c.FrameWith([](Input& in) { in.AddScroll(1); });
        EXPECT_EQ(shown(), c.w.manager->CurrentWeapon()->object().name()) << "and after the wheel";
        // A weapon picked up later gets the next slot.
        c.w.manager->PickupWeapon(c.w.MakeWeapon({.name = "Picked"}));
        // The indices before the pickup ran from 0 to carried - 1, so carried is the index of the
        // new weapon. Next then wraps from it to the first.
        c.w.manager->ChangeWeapon(carried, true);
        EXPECT_EQ(shown(), "Picked");
        switcher->Next();
        EXPECT_EQ(shown(), c.w.manager->CurrentWeapon()->object().name());
    }
}

TEST(Equipment, DigitKeysSelectByIndexAndKeyZeroIsTheEleventh) {
    struct Case {
        int carried;
        KeyCode key;
        int expected;
    };
    // A digit d selects index d - 1, and 0 selects index 10. With 3 weapons, keys 4 and 0 point
    // past the end and leave the selection at 1.
    const Case cases[] = {{3, KeyCode::Alpha1, 0}, {3, KeyCode::Alpha3, 2},   {3, KeyCode::Alpha4, 1},
                          {3, KeyCode::Alpha0, 1}, {11, KeyCode::Alpha0, 10}, {11, KeyCode::Alpha9, 8}};
    for (const Case& k : cases) {
        Carrying c(k.carried);
        // Starts at index 1, so that an ignored key (still 1) differs from one that selects the
        // first weapon (0).
        c.w.manager->ChangeWeapon(1, false);
        c.FrameWith([&](Input& in) { in.SetKey(k.key, true); });
        EXPECT_EQ(c.Current(), k.expected) << KeyName(k.key) << " with " << k.carried;
    }
}

TEST(Equipment, ChangeAmmoClampsToTheInventoryRange) {
    Carrying c(1);
    // 0 + 1000 stops at 999, and further down 3 - 5 stops at 0 instead of reaching -2.
    c.w.manager->ChangeAmmo(7, 1000);
    EXPECT_EQ(c.w.manager->GetAmmo(7), 999);
    c.w.manager->m_AmmoInventory[8] = 3;
    c.w.manager->ChangeAmmo(8, -5);
    EXPECT_EQ(c.w.manager->GetAmmo(8), 0);
    EXPECT_EQ(c.w.manager->GetAmmo(9), 0) << "an absent type reads 0";
}

TEST(Equipment, AmmoForAHiddenWeaponBringsItBackLoaded) {
    Carrying c(1, {});
    Weapon* w = c.weapons[0];
    // The weapon starts with a full clip even though the inventory is empty, so the clip is
    // emptied by hand. Selected() then finds nothing to fire or load and hides the weapon.
    w->m_ClipContent = 0;
    w->Selected();
    ASSERT_FALSE(w->object().activeSelf());
    // The new ammo loads the clip at once: 4 of the 30 rounds go into the weapon and 26 stay in
    // the inventory.
    c.w.manager->ChangeAmmo(1, 30);
    EXPECT_TRUE(w->object().activeSelf());
    EXPECT_EQ(w->ClipContent(), 4);
    EXPECT_EQ(c.w.manager->GetAmmo(1), 26);
    EXPECT_EQ(c.w.AmmoLabel(), "26/0");
}

TEST(Equipment, PickingUpACarriedWeaponAddsOneClipOfItsAmmo) {
    Carrying c(2, {{1, 10}});
    // Shares only its name with the carried Weapon1, whose clip holds 5 rounds. The ammo gained
    // follows the template offered here: 6 rounds of type 3.
    auto again = c.w.MakeWeapon({.name = "Weapon1", .clipSize = 6, .ammoType = 3});
    // Counted after the template is made, so that only objects created by the pickup itself could
    // change the number.
    const size_t objects = c.w.scene().objectCount();
    c.w.manager->PickupWeapon(again);
    EXPECT_EQ(c.w.manager->m_Weapons.size(), 2u);
    EXPECT_EQ(c.w.scene().objectCount(), objects) << "nothing created";
    EXPECT_EQ(c.w.manager->GetAmmo(3), 6);
    c.w.manager->PickupWeapon(c.w.MakeWeapon({.name = "Launcher"}));
    ASSERT_EQ(c.w.manager->m_Weapons.size(), 3u);
    EXPECT_FALSE(c.w.manager->m_Weapons[2]->object().activeSelf());
}

TEST(Equipment, EmptyStartingEntriesAreReportedAndLeftOut) {
    PlayerWorld w;
    // The empty entry takes up no index: the weapon listed second becomes number 0 and is
    // selected.
    w.MakePlayer({nullptr, w.MakeWeapon({.name = "Only"})}, {{1, 5}});
    w.Step();
    EXPECT_EQ(w.Claim(LogLevel::Error, "startingWeapons[0] is empty"), 1);
    ASSERT_EQ(w.manager->m_Weapons.size(), 1u);
    EXPECT_EQ(w.Current()->object().name(), "Only");
}

TEST(Equipment, AmmoBoxGivesToTheManagerOnlyAndGoes) {
    Carrying c(1, {{1, 0}});
    auto makeBox = [&](Vector3 at) -> SceneObject& {
        SceneObject& box = c.w.scene().CreateObject("Ammo Box");
        box.SetLayer(c.w.layers().FromName("PlayerCollisionOnly"));
        box.transform().SetPosition(at);
        box.AddComponent<BoxCollider>().SetTrigger(true);
        AmmoBox& a = box.AddComponent<AmmoBox>();
        a.ammoType = 1;
        a.amount = 12;
        return box;
    };
    SceneObject& ball = c.w.scene().CreateObject("Ball");
    ball.transform().SetPosition({5, 3, 0});
    ball.AddComponent<SphereCollider>();
    ball.AddComponent<Rigidbody>();
    // Refs show whether a box has been destroyed. This one lies under the falling ball, the other
    // next to the player.
    Ref<SceneObject> untouched = &makeBox({5, 0.5f, 0});
    Ref<SceneObject> taken = &makeBox({0, 1, 0.6f});
    c.w.Step(60);
    EXPECT_TRUE(untouched) << "a ball without a WeaponManager leaves the box";
    EXPECT_FALSE(taken);
    // The clip is already full, so no reload takes rounds from the 12 and the inventory shows the
    // box's exact amount.
    EXPECT_EQ(c.w.manager->GetAmmo(1), 12);
}

TEST(Equipment, AutoFireShootsAtAnEnemyAheadWithoutTheButton) {
    Carrying c(1);
    c.w.MakeTarget("Enemy", {0, 1.7f, 8}, {2, 2, 1}).SetTag("Enemy");
    const int before = c.weapons[0]->ClipContent();
    // The same 40 frames run first with auto-fire off, which proves that the enemy in view is not
    // enough to make the weapon shoot.
    c.w.Step(40);
    EXPECT_EQ(c.weapons[0]->ClipContent(), before) << "auto-fire is off";
    WeaponInfoUI::Instance(c.w)->SetAutoFire(true);
    c.w.Step(40);
    EXPECT_LT(c.weapons[0]->ClipContent(), before);
}
