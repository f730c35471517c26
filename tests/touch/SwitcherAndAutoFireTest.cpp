#include <gtest/gtest.h>
#include "tests/touch/TouchFixture.h"

using namespace propyard;
using namespace propyard::test;

namespace {
struct SwitcherEngine : TouchEngine {
    WeaponSlotSwitcher* switcher;
    Text *name, *ammo;
    Button *next, *previous;
    SwitcherEngine() {
        SceneObject& root = Box("Switcher", {0.5f, 0}, {0, 120}, {600, 160});
        name = &Box("Name", {0.5f, 0.5f}, {0, 30}, {300, 60}, &root).AddComponent<Text>();
        ammo = &Box("Ammo", {0.5f, 0.5f}, {0, -40}, {300, 60}, &root).AddComponent<Text>();
        next = &Widget<Button>("Next", {0.5f, 0}, {250, 120}, {100, 100});
        previous = &Widget<Button>("Previous", {0.5f, 0}, {-250, 120}, {100, 100});
        root.SetActive(false);
        switcher = &root.AddComponent<WeaponSlotSwitcher>();
        switcher->nameText = name;
        switcher->ammoText = ammo;
        switcher->nextButton = next;
        switcher->previousButton = previous;
        root.SetActive(true);
    }
};
} // namespace

TEST(SlotSwitcher, ChangeEventDoneFlagAndWrap) {
    SwitcherEngine e;
    EXPECT_EQ(e.kit.SlotSwitcher(), e.switcher);
    e.kit.SetSlots({{"Pistol", nullptr}, {"Shotgun", nullptr}, {"ToolGun", nullptr}});
    EXPECT_EQ(e.name->text, "Pistol");
    e.kit.AddSlot({"Rifle", nullptr});
    e.kit.AmmoText()->text = "3/27";
    EXPECT_EQ(e.ammo->text, "3/27");

    std::vector<bool> forwards;
    bool setDone = false;
    e.kit.weaponChanged.AddListener([&](WeaponSlotSwitcher* sender, WeaponChangeEventArgs& args) {
        EXPECT_EQ(sender, e.switcher);
        forwards.push_back(args.forward);
        args.done = setDone;
    });
    e.switcher->Next(); // nobody says done: the display stays
    EXPECT_EQ(e.switcher->currentSlot(), 0);
    setDone = true;
    e.Click({960 + 250, 120}); // the next button, clicked
    EXPECT_EQ(e.switcher->currentSlot(), 1);
    EXPECT_EQ(e.name->text, "Shotgun");
    e.Click({960 - 250, 120});
    e.Click({960 - 250, 120}); // previous from 0 wraps to the last of the slot count
    EXPECT_EQ(e.switcher->currentSlot(), 3);
    EXPECT_EQ(e.name->text, "Rifle");
    e.switcher->Next();
    EXPECT_EQ(e.switcher->currentSlot(), 0);
    EXPECT_EQ(forwards, (std::vector<bool>{true, true, false, false, true}));
    // The wrap follows the configured count, not the list: with 3 slots, from 2 forward is 0.
    e.switcher->slotCount = 3;
    e.kit.ShowSlot(2);
    e.switcher->Next();
    EXPECT_EQ(e.switcher->currentSlot(), 0);
    // A listener that names the slot now in hand is shown that slot, not a step.
    int named = 2;
    e.kit.weaponChanged.AddListener([&](WeaponSlotSwitcher*, WeaponChangeEventArgs& args) { args.slot = named; });
    e.kit.ShowSlot(0);
    e.switcher->Next();
    EXPECT_EQ(e.switcher->currentSlot(), 2);
    EXPECT_EQ(e.name->text, "ToolGun");
    named = 3;
    e.switcher->Previous();
    EXPECT_EQ(e.switcher->currentSlot(), 3);
    // A slot beyond the list shows no name.
    e.kit.ShowSlot(7);
    EXPECT_EQ(e.name->text, "");
    // Paused controls do not switch.
    e.kit.SetInteractable(false);
    e.switcher->Next();
    EXPECT_EQ(forwards.size(), 8u);
}

namespace {
// An aim probe over a row of objects along +z: whatever lies within range straight ahead.
struct Row {
    std::vector<std::pair<float, SceneObject*>> objects; // distance from the camera
    SceneObject* Probe(Vector3, Vector3, float range) const {
        for (auto& [d, o] : objects)
            if (d <= range && o->activeInHierarchy()) return o;
        return nullptr;
    }
};
} // namespace

TEST(AutoFire, TriggersAfterItsWaitingTimeAndNotBefore) {
    TouchEngine e;
    e.scene().CreateObject("Camera").SetTag("MainCamera");
    SceneObject& settings = e.scene().CreateObject("AimAssist");
    auto& af = settings.AddComponent<AutoFire>();
    af.detectionTags = {"Enemy"};
    af.detectionRange = 20;
    af.waitTime = 0.5f;
    SceneObject& enemy = e.scene().CreateObject("Enemy");
    enemy.SetTag("Enemy");
    SceneObject& hitbox = e.scene().CreateObject("Hitbox", &enemy.transform());
    Row row;
    row.objects = {{10, &hitbox}};
    e.kit.SetAimProbe([&](Vector3 o, Vector3 d, float r) { return row.Probe(o, d, r); });

    const float dt = 0.1f;
    e.StepFrames(3, dt);
    EXPECT_FALSE(e.kit.AutoFireTriggered()); // the global setting is off
    e.kit.SetAutoFire(true);
    std::vector<bool> seen;
    for (int i = 0; i < 7; ++i) {
        e.StepFrames(1, dt);
        seen.push_back(e.kit.AutoFireTriggered());
    }
    // First seen in frame 0; 0.5 s in a row are complete in frame 5.
    EXPECT_EQ(seen, (std::vector<bool>{false, false, false, false, false, true, true}));
    // Looking away restarts the wait.
    hitbox.SetActive(false);
    e.StepFrames(1, dt);
    EXPECT_FALSE(e.kit.AutoFireTriggered());
    hitbox.SetActive(true);
    e.StepFrames(3, dt);
    EXPECT_FALSE(e.kit.AutoFireTriggered());
    // Out of range, or a tag not in the list, never triggers.
    row.objects = {{25, &hitbox}};
    e.StepFrames(10, dt);
    EXPECT_FALSE(e.kit.AutoFireTriggered());
    row.objects = {{5, &settings}};
    e.StepFrames(10, dt);
    EXPECT_FALSE(e.kit.AutoFireTriggered());
}

TEST(AutoFire, WithoutAProbeItWarnsOnce) {
    TouchEngine e;
    e.scene().CreateObject("Camera").SetTag("MainCamera");
    e.scene().CreateObject("AimAssist").AddComponent<AutoFire>().SetAutoFire(true);
    e.StepFrames(5);
    EXPECT_FALSE(e.kit.AutoFireTriggered());
    EXPECT_EQ(e.Claim(LogLevel::Warning, "auto-fire has no aim probe"), 1);
}
