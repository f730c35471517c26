// The firing cycle, reloads and selection, and the shot kinds of held weapons.
#include "services/impacts/ImpactManager.h"
#include "tests/player/PlayerWorld.h"

using namespace propyard;
using namespace propyard::test;

namespace {

// Frames until `done` holds (at most `limit`); -1 when it never does.
int FramesUntil(PlayerWorld& w, const std::function<bool()>& done, int limit = 500) {
    for (int i = 0; i < limit; ++i) {
        if (done()) return i;
        w.Step();
    }
    return done() ? limit : -1;
}

// A world whose player holds a single weapon, with the given inventory for that weapon's ammo
// type. The constructor runs one frame before it asks for the current weapon, so tests start at
// frame two. The pointer is good as long as w lives.
struct Armed {
    PlayerWorld w;
    Weapon* weapon = nullptr;
    Armed(WeaponSetup setup, int inventory) {
        w.MakePlayer({w.MakeWeapon(setup)}, {{setup.ammoType, inventory}});
        w.Step();
        weapon = w.Current();
    }
    // Presses "Fire" for `frames` frames and returns the shots fired meanwhile.
    int Hold(int frames) {
        const int before = weapon->ClipContent();
        w.Press("Fire");
        w.Step(frames);
        w.Release("Fire");
        return before - weapon->ClipContent();
    }
};

// The impact services with one effect for every surface ("Spark") and their sound sources, ready after
// one frame.
struct SparksAt {
    PlayerWorld& w;
    std::shared_ptr<Template> spark, sound;
    explicit SparksAt(PlayerWorld& world)
        : w(world), spark(MakeTemplate(world, "Spark")), sound(MakeTemplate(world, "Sound")) {
        // Set on the template so that copies made from it stay silent until they are told to play.
        sound->root().AddComponent<AudioSource>().playOnAwake = false;
        SceneObject& services = w.scene().CreateObject("Impacts");
        services.AddComponent<WorldAudioPool>().WorldSFXSourcePrefab = sound;
        services.AddComponent<ImpactManager>().DefaultSettings.ParticlePrefab = spark;
        w.Step();
    }
    // Objects that exist but are inactive are left out, so the result holds the effects on show at
    // this moment. The pointers belong to the scene.
    std::vector<SceneObject*> Shown() const {
        std::vector<SceneObject*> out;
        for (const auto& o : w.scene().objects())
            if (o->IsAlive() && o->name() == "Spark" && o->activeSelf()) out.push_back(o.get());
        return out;
    }
};

} // namespace

TEST(WeaponCycle, ManualFiresOncePerPressAndRearmsOnRelease) {
    Armed a({.name = "Pistol", .trigger = TriggerType::Manual, .fireRate = 0.1f, .clipSize = 10}, 0);
    // 60 frames are 1.2 s, about twelve times the fire rate, so a trigger that repeated would have
    // emptied much of the clip.
    EXPECT_EQ(a.Hold(60), 1) << "held for a second: one shot";
    a.w.Step(20);
    EXPECT_EQ(a.Hold(1), 1) << "released and pressed again: the next shot";
}

TEST(WeaponCycle, ManualPressWhileBusyIsSwallowed) {
    Armed a({.name = "Pistol", .trigger = TriggerType::Manual, .fireRate = 0.3f, .clipSize = 10}, 0);
    EXPECT_EQ(a.Hold(1), 1);
    // Three frames, 0.06 s, have passed since the press, well short of the 0.3 s fire rate, so the
    // weapon is still firing when the second press comes.
    a.w.Step(2);
    ASSERT_EQ(a.weapon->CurrentState(), WeaponState::Firing);
    // Pressed during the fire animation and held past its end: the latch is set, no shot.
    EXPECT_EQ(a.Hold(40), 0);
    EXPECT_EQ(a.weapon->CurrentState(), WeaponState::Idle);
    // Hold ends with the release set but not yet seen. This frame lets the weapon notice it and
    // clear the latch; without it the next press would look like the same one held on.
    a.w.Step();
    EXPECT_EQ(a.Hold(1), 1);
}

TEST(WeaponCycle, AutoShotsAreAtLeastFireRateApart) {
    // 0.15 s is no whole number of 0.02 s frames: the shot has to wait for the eighth frame, 0.16
    // s. That is why the upper bound allows one frame more than fireRate.
    for (float fireRate : {0.1f, 0.15f, 0.3f}) {
        Armed a({.fireRate = fireRate, .clipSize = 40}, 0);
        std::vector<float> shots;
        a.w.Press("Fire");
        int clip = a.weapon->ClipContent();
        // 150 frames are 3 s. Even at 0.1 s per shot that is about 30 rounds, fewer than the 40 in
        // the clip, so no empty clip disturbs the intervals.
        for (int i = 0; i < 150 && a.weapon->ClipContent() > 0; ++i) {
            a.w.Step();
            // A changed clip count marks the frame in which a shot fell, which gives its time to
            // the frame.
            if (a.weapon->ClipContent() != clip) shots.push_back(a.w.time().time());
            clip = a.weapon->ClipContent();
        }
        ASSERT_GT(shots.size(), 5u);
        // The constructor of Armed used up the first frame, so the earliest frame that can see the
        // trigger is the second.
        EXPECT_NEAR(shots[0], a.w.time().deltaTime() * 2, 1e-4f) << "the first shot at once";
        for (size_t i = 1; i < shots.size(); ++i) {
            EXPECT_GE(shots[i] - shots[i - 1], fireRate - 1e-4f) << "fireRate " << fireRate << " shot " << i;
            EXPECT_LE(shots[i] - shots[i - 1], fireRate + 0.02f + 1e-4f)
                << "fireRate " << fireRate << " shot " << i;
        }
    }
}

TEST(WeaponCycle, LastShotReloadsByItselfAndBlocksFiringUntilTheReloadEnds) {
    Armed a({.trigger = TriggerType::Manual, .fireRate = 0.1f, .reloadTime = 0.5f, .clipSize = 1}, 5);
    EXPECT_EQ(a.Hold(1), 1);
    EXPECT_EQ(a.weapon->ClipContent(), 0);
    // The shot leaves the clip empty with 5 in the inventory. The weapon goes on to reload without
    // a call from the test, but not before its fire animation is over.
    const int frames = FramesUntil(a.w, [&] { return a.weapon->CurrentState() == WeaponState::Reloading; });
    EXPECT_GE(frames, 3) << "the reload waits for the end of the fire animation";
    EXPECT_EQ(a.weapon->ClipContent(), 1) << "the clip fills at once";
    // The round moves from inventory to clip when the reload begins, 5 - 1 = 4, not when its
    // animation ends. That is why the state, and not the clip count, has to block firing.
    EXPECT_EQ(a.w.manager->GetAmmo(1), 4);
    EXPECT_EQ(a.w.Played("reload"), 1u);
    EXPECT_EQ(a.Hold(1), 0) << "blocked while reloading";
    // 0.5 s are 25 frames, one of which the blocked Hold above has already used. The tolerance of
    // 0.05 s covers that frame and the rounding to whole frames.
    const int reload = FramesUntil(a.w, [&] { return a.weapon->CurrentState() == WeaponState::Idle; });
    EXPECT_NEAR(reload * 0.02f, 0.5f, 0.05f) << "the reload animation is stretched to reloadTime";
    EXPECT_EQ(a.Hold(1), 1);
}

TEST(WeaponCycle, LastShotWithAnEmptyInventoryHidesTheWeapon) {
    Armed a({.trigger = TriggerType::Manual, .clipSize = 1}, 0);
    EXPECT_EQ(a.Hold(1), 1);
    // At least 1, since the weapon is still shown in the frame of the shot and hides later.
    EXPECT_GE(FramesUntil(a.w, [&] { return !a.weapon->object().activeSelf(); }), 1);
    EXPECT_EQ(a.w.Current(), a.weapon) << "it stays the current weapon";
}

TEST(WeaponCycle, ReloadAndSelectionArithmetic) {
    // One start state, the call made on it and the state expected at once after it, without a
    // frame in between.
    struct Case {
        const char* what;
        int clip, inventory;
        bool select; // Selected() instead of Reload()
        int clipAfter, inventoryAfter;
        bool shown;
    };
    // A reload moves the smaller of the free space in the clip and the inventory: 0 of 4 with 10
    // leaves 4 and 6, 0 of 4 with 3 leaves 3 and 0. With nothing to load, Reload() hides the
    // weapon even with 2 rounds in it, while Selected() hides it only if the clip is empty too. A
    // full clip changes nothing.
    const Case cases[] = {
        {"reload 0 of 4 with 3 in the inventory", 0, 3, false, 3, 0, true},
        {"select an empty clip with 10 in the inventory", 0, 10, true, 4, 6, true},
        {"select an empty clip with an empty inventory", 0, 0, true, 0, 0, false},
        {"reload 2 of 4 with an empty inventory", 2, 0, false, 2, 0, false},
        {"select a clip of 2 with an empty inventory", 2, 0, true, 2, 0, true},
        {"reload a full clip", 4, 9, false, 4, 9, true},
    };
    for (const Case& c : cases) {
        Armed a({.clipSize = 4}, 0);
        // The counts are written directly into the fields after the setup frame, so the case
        // starts from exactly these numbers whatever the weapon did while it was being equipped.
        a.weapon->m_ClipContent = c.clip;
        a.w.manager->m_AmmoInventory[1] = c.inventory;
        if (c.select)
            a.weapon->Selected();
        else
            a.weapon->Reload();
        EXPECT_EQ(a.weapon->ClipContent(), c.clipAfter) << c.what;
        EXPECT_EQ(a.w.manager->GetAmmo(1), c.inventoryAfter) << c.what;
        EXPECT_EQ(a.weapon->object().activeSelf(), c.shown) << c.what;
    }
}

TEST(WeaponCycle, HiddenWithTwoRoundsItShowsThemWhenSelectedAgain) {
    Armed a({.clipSize = 4}, 0);
    a.weapon->m_ClipContent = 2;
    // The empty inventory makes this reload hide the weapon although two rounds are left.
    a.weapon->Reload();
    EXPECT_FALSE(a.weapon->object().activeSelf());
    // Index 0 is the weapon already current. Choosing it again still runs the selection, which
    // shows it and refreshes the label.
    a.w.manager->ChangeWeapon(0, false);
    EXPECT_TRUE(a.weapon->object().activeSelf());
    EXPECT_EQ(a.weapon->ClipContent(), 2);
    EXPECT_EQ(a.w.AmmoLabel(), "2/0");
}

TEST(WeaponShots, SixPelletsCostOneRoundOneSoundOneShake) {
    Armed a({.name = "Shotgun", .trigger = TriggerType::Manual, .clipSize = 6, .damage = 10, .pellets = 6},
            0);
    SceneObject& target = a.w.MakeTarget("Target", {0, 1.7f, 10}, {4, 4, 1});
    CameraShaker* shaker = CameraShaker::Instance(a.w);
    ASSERT_NE(shaker, nullptr);
    // Called directly and with no frame after it, so the shake time below is still the full 0.2 s
    // and the six trails are all alive.
    a.weapon->Fire();
    EXPECT_EQ(a.weapon->ClipContent(), 5);
    EXPECT_EQ(a.w.Played("gunshot_rifle"), 1u);
    EXPECT_FLOAT_EQ(shaker->m_RemainingShakeTime, 0.2f);
    EXPECT_FLOAT_EQ(shaker->m_ShakeStrength, 0.05f);
    EXPECT_EQ(a.weapon->m_ActiveTrails.size(), 6u);
    // 100 - 6 x 10 = 40: the pellets hit one by one, though they share the round, the sound and
    // the shake.
    EXPECT_FLOAT_EQ(target.GetComponent<Health>()->health, 40) << "six damage applications";
    EXPECT_EQ(a.w.Count(LogLevel::Info, "Run 1"), 6);
}

// A pellet's ray goes through a point of the screen at most spreadAngle / (vertical field of view)
// from the crosshair, in viewport units; without spread every one goes through the crosshair.
TEST(WeaponShots, PelletsSpreadWithinTheirConeAndWithoutSpreadMeetAtTheCrosshair) {
    for (float spread : {0.0f, 12.0f}) {
        SCOPED_TRACE(spread);
        Armed a({.trigger = TriggerType::Manual, .clipSize = 4, .pellets = 8, .spread = spread}, 0);
        Camera& cam = *a.w.controller->MainCamera;
        cam.transform().parent()->SetLocalEulerAngles({-30, 0, 0}); // into the open: trails to 200 units
        a.weapon->Fire();
        ASSERT_EQ(a.weapon->m_ActiveTrails.size(), 8u);
        // In viewport units the picture is 1 high, so an angle becomes its share of the vertical
        // field of view: 12 degrees in a view of 60 would be 0.2.
        const float limit = spread / cam.fieldOfView;
        float widest = 0;
        std::vector<Vector2> through;
        for (const ActiveTrail& t : a.weapon->m_ActiveTrails) {
            // Point 1 of the trail is its far end. Projected back through the camera it gives the
            // screen point the pellet's ray went through, with the crosshair at 0.5, 0.5.
            const Vector3 v = cam.WorldToViewportPoint(t.renderer->GetPosition(1));
            const Vector2 off{v.x - 0.5f, v.y - 0.5f};
            widest = std::max(widest, off.magnitude());
            through.push_back(off);
        }
        EXPECT_LE(widest, limit + 1e-3f) << "inside the cone";
        if (spread == 0) {
            EXPECT_LT(widest, 1e-4f) << "all through the crosshair";
        } else {
            // The directions vary, so the lower bound is loose: it asks merely that the widest of
            // eight pellets gets a fifth of the way out.
            EXPECT_GT(widest, limit * 0.2f) << "spread out";
            EXPECT_NE(through.front(), through.back()) << "each pellet its own way";
        }
    }
}

// Every hit shows its impact at the hit point, also a near one whose trail runs on to 200 units.
TEST(WeaponShots, TrailEndsAtFarHitsAndRunsOnPastNearOnes) {
    for (float distance : {3.0f, 20.0f}) {
        Armed a({.trigger = TriggerType::Manual, .clipSize = 4}, 0);
        // Has to come before the shot, as the impact services need the frame it runs to get ready.
        SparksAt sparks(a.w);
        // The wall is 1 deep, so a centre at distance + 0.5 puts its front face exactly at
        // distance.
        a.w.MakeTarget("Wall", {0, 1.7f, distance + 0.5f}, {6, 6, 1});
        a.weapon->Fire();
        const std::vector<SceneObject*> shown = sparks.Shown();
        ASSERT_EQ(shown.size(), 1u) << "one impact";
        EXPECT_NEAR(shown[0]->transform().position().z, distance, 1e-3f) << "at the hit point";
        EXPECT_NEAR(shown[0]->transform().position().y, a.w.controller->MainCamera->transform().position().y,
                    1e-3f);
        ASSERT_EQ(a.weapon->m_ActiveTrails.size(), 1u);
        LineRenderer* line = a.weapon->m_ActiveTrails[0].renderer.get();
        ASSERT_NE(line, nullptr);
        EXPECT_TRUE(line->object().activeSelf());
        const Vector3 end = line->GetPosition(1);
        const Camera* cam = a.w.controller->MainCamera.get();
        // Distance along the view direction alone, so the sideways offset between the trail and
        // the camera does not count.
        const float along = Vector3::Dot(end - cam->transform().position(), Vector3::forward());
        // The ray begins 0.3 in front of the camera, so its point at 200 units lies 200.3 from the
        // camera. The hit itself still counts in both cases, as the impact above and the health
        // below show.
        if (distance < 5)
            EXPECT_NEAR(along, 200.3f, 0.1f) << "a hit within 5 units keeps the 200-unit trail";
        else
            EXPECT_NEAR(along, distance, 0.01f) << "the trail stops at the hit";
        EXPECT_FLOAT_EQ(a.w.scene().Find("Wall")->GetComponent<Health>()->health, 75);
    }
}

TEST(WeaponShots, ARayIntoTheOpenHasATrailToTheFarPointAndNoImpact) {
    Armed a({.trigger = TriggerType::Manual, .clipSize = 4}, 0);
    SparksAt sparks(a.w);
    a.w.controller->MainCamera->transform().parent()->SetLocalEulerAngles({-30, 0, 0}); // above the floor
    a.weapon->Fire();
    EXPECT_TRUE(sparks.Shown().empty());
    ASSERT_EQ(a.weapon->m_ActiveTrails.size(), 1u);
    // No frame has run since the shot, so the camera still gives the ray the weapon used.
    const Ray ray = a.w.controller->MainCamera->ViewportPointToRay({0.5f, 0.5f, 0});
    const Vector3 end = a.weapon->m_ActiveTrails[0].renderer->GetPosition(1);
    EXPECT_LT(Vector3::Distance(end, ray.GetPoint(200)), 1e-2f);
}

TEST(WeaponShots, TrailsLiveThreeTenthsAndSlideFifteenUnits) {
    Armed a({.trigger = TriggerType::Manual, .clipSize = 4}, 0);
    a.weapon->Fire();
    // The renderer outlives its entry in the list of active trails: it is switched off, not
    // destroyed, so it can still be read after the trail has ended.
    LineRenderer* line = a.weapon->m_ActiveTrails.at(0).renderer.get();
    const Vector3 start = line->GetPosition(0);
    // Copied, because the entry it comes from is removed before the last check.
    const Vector3 direction = a.weapon->m_ActiveTrails[0].direction;
    a.w.Step(14);
    EXPECT_TRUE(line->object().activeSelf()) << "0.28 s";
    a.w.Step(1);
    EXPECT_FALSE(line->object().activeSelf()) << "0.30 s";
    EXPECT_TRUE(a.weapon->m_ActiveTrails.empty());
    // 15 units in 0.3 s is a speed of 50 units per second along the shot.
    EXPECT_NEAR(Vector3::Dot(line->GetPosition(0) - start, direction), 15, 1e-3f);
}

TEST(WeaponShots, PuttingAWeaponAwayHidesItsTrails) {
    PlayerWorld w;
    w.MakePlayer({w.MakeWeapon({.name = "A"}), w.MakeWeapon({.name = "B"})}, {{1, 50}});
    w.Step();
    Weapon* a = w.Current();
    a->Fire();
    LineRenderer* line = a->m_ActiveTrails.at(0).renderer.get();
    // No step follows: the trails have to go within the change itself, as a weapon put away would
    // not be there to end them in later frames.
    w.manager->ChangeWeapon(1, false);
    EXPECT_FALSE(line->object().activeSelf());
    EXPECT_TRUE(a->m_ActiveTrails.empty());
}

TEST(WeaponShots, LabelReadsClipOverInventory) {
    Armed a({.trigger = TriggerType::Manual, .clipSize = 8}, 20);
    a.weapon->Fire();
    EXPECT_EQ(a.w.AmmoLabel(), "7/20");
    // 20 + 10 = 30. This path knows the inventory and not the clip, so the label loses the 7 until
    // something writes both numbers again.
    a.w.manager->ChangeAmmo(1, 10);
    EXPECT_EQ(a.w.AmmoLabel(), "30/0") << "an inventory change shows the inventory over 0";
    WeaponInfoUI::Instance(a.w)->UpdateAmmoAmount(0, 0);
    EXPECT_EQ(a.w.AmmoLabel(), "0/0");
}

TEST(WeaponData, CountsOutsideTheirRangeAreRefusedAtLoad) {
    // A negative clip never empties, one past int's range wrapped to INT_MIN, and the projectiles made
    // beforehand (clip size x projectiles per shot) overflowed.
    struct Case { const char* fields; const char* error; };
    // The message has to carry the path of the field, the allowed range and the value as a plain
    // number: 1e10 is reported as 10000000000, not cut to an int first.
    const Case cases[] = {
        {R"("clipSize": -5)", "field 'Weapon.clipSize': expected a value from 0 to 999, got -5"},
        {R"("clipSize": 1000)", "field 'Weapon.clipSize': expected a value from 0 to 999, got 1000"},
        {R"("clipSize": 1e10)", "field 'Weapon.clipSize': expected a value from 0 to 999, got 10000000000"},
        {R"("advancedSettings": {"projectilePerShot": 3000000})",
         "field 'Weapon.advancedSettings.projectilePerShot': expected a value from 0 to 100, got 3000000"},
    };
    for (const Case& c : cases) {
        GameWorld w;
        std::string error;
        DataValue doc = DataValue::Parse(
            std::string(R"({"objects": [{"name": "Pistol", "components": [{"type": "Weapon", )") + c.fields + "}]}]}",
            error);
        // The document itself is valid JSON, so the refusal below comes from the range check and
        // not from the parser.
        ASSERT_TRUE(error.empty()) << error;
        std::vector<SceneObject*> roots;
        EXPECT_FALSE(LoadObjectTree(w, w.scene(), doc, "weapon.json", nullptr, roots, error));
        EXPECT_NE(error.find(std::string("weapon.json: object 'Pistol', ") + c.error), std::string::npos) << error;
        // One bad field refuses the whole tree: the object it belongs to does not stay behind half
        // built.
        EXPECT_EQ(w.scene().objectCount(), 0u);
    }
}
