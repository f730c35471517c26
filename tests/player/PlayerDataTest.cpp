// The shipped player and weapon data: every template loads cleanly, and in the test scene the player
// walks, looks, jumps, crouches, flies, shoots, welds, ties balloons, removes and dies, once with mouse
// and keyboard and once with the touch controls.
#include "player/ammo/GameDatabase.h"
#include "player/controller/Controller.h"
#include "player/equipment/AmmoBox.h"
#include "player/projectile/Projectile.h"
#include "player/tools/Balloon.h"
#include "tests/player/PlayerWorld.h"
#include "tests/support/PlayerAim.h"
#include <filesystem>

using namespace propyard;
using namespace propyard::test;

namespace {

// Lists one folder's templates as resource names, with no extension: Pistol.json in Weapons
// becomes "Weapons/Pistol". Subfolders aren't entered. Sorting is needed because directory
// iteration has no defined order, and the templates should be instantiated in the same order on
// each machine.
std::vector<std::string> TemplatesIn(const std::string& folder) {
    std::vector<std::string> out;
    for (auto& f : std::filesystem::directory_iterator(DataRoot() + "/resources/" + folder))
        if (f.path().extension() == ".json") out.push_back(folder + "/" + f.path().stem().string());
    std::sort(out.begin(), out.end());
    return out;
}

// The loaded lab scene with its player, and helpers that work the controls. The members depend on
// their order: `w` must exist before `feed` is added to it. The 20 frames of 0.02 s give the scene
// 0.4 s to settle before the player is looked up. `player` is a plain pointer, so it must be
// fetched again after a death, as DieAndRespawn does.
struct Lab {
    GameWorld w;
    InputFeed* feed = &w.AddModule(std::make_unique<InputFeed>(w));
    Controller* player = nullptr;
    Lab() {
        w.Load("scenes/playerlab");
        w.StepFrames(20, 0.02f);
        player = Controller::Instance(w);
    }
    void Step(int n = 1) { w.StepFrames(n, 0.02f); }
    Vector3 At() const { return player->transform().position(); }
    WeaponManager& manager() const { return *player->weaponManager; }
    // Call this only while a weapon is in hand, since the pointer is turned into a reference.
    Weapon& weapon() const { return *manager().CurrentWeapon(); }
    SceneObject& Named(const char* path) {
        SceneObject* o = w.scene().Find(path);
        EXPECT_NE(o, nullptr) << path;
        return *o;
    }
    // The screen centre of an overlay control, in pixels.
    Vector2 Centre(const char* path) {
        const Rect r = Named(path).GetComponent<RectTransform>()->ScreenRect();
        return {r.x + r.width / 2, r.y + r.height / 2};
    }
    // Turns the view so that the crosshair lies on `point`.
    void LookAt(Vector3 point) {
        AimAt(*player, point);
        Step();
    }
    void Select(KeyCode digit) {
        w.input().SetKey(digit, true);
        Step();
        w.input().SetKey(digit, false);
        Step(25); // the selection animation
    }
    // A full tap: down in one frame, up in the next. The touches go through the feed, so they
    // arrive at the start of a frame. Finger 7 is an id the tests don't use for the stick, look
    // and fire fingers (1, 2 and 3). The feed is empty afterwards, so one set before the call is
    // lost.
    void Tap(const char* control) {
        const Vector2 at = Centre(control);
        feed->feed = [at](Input& in) { in.TouchDown(7, at); };
        Step();
        feed->feed = [](Input& in) { in.TouchUp(7); };
        Step();
        feed->feed = nullptr;
    }
    void Click(const char* button) { Named(button).GetComponent<Button>()->Press(); }
    // One shot with whatever fires: `fire` presses, `release` lets go.
    void Shoot(const std::function<void()>& fire, const std::function<void()>& release) {
        const int clip = weapon().ClipContent();
        fire();
        // The shot may come a few frames after the press, so up to ten frames are run. Leaving the
        // loop as soon as the clip changes lets go of the trigger early, before an automatic
        // weapon fires twice.
        for (int i = 0; i < 10 && weapon().ClipContent() == clip; ++i)
            Step();
        release();
        EXPECT_EQ(weapon().ClipContent(), clip - 1) << weapon().object().name() << " did not fire";
        Step(30);
    }
};

// Weld, balloon and remover on the scene's props, the tools chosen on the HUD's buttons.
void UseTheToolGun(Lab& lab, const std::function<void()>& fire, const std::function<void()>& release,
                   const std::function<void(const char*)>& choose) {
    SceneObject& a = lab.Named("Crate A");
    SceneObject& b = lab.Named("Crate B");
    SceneObject& c = lab.Named("Crate C");
    // Held as a Ref because the remover destroys this one: the Ref then tests false, where a plain
    // reference would dangle.
    Ref<SceneObject> top = &lab.Named("Stack 3");
    choose("FirstPersonControllerFinal/HUD/Weld");
    EXPECT_EQ(lab.player->GetComponent<playerTools>()->currentTool, "weld");
    lab.LookAt(a.transform().position());
    lab.Shoot(fire, release);
    // Welding takes two shots: the first picks crate A, the second picks crate B and makes A its
    // child. A loses its own body and moves with B's.
    lab.LookAt(b.transform().position());
    lab.Shoot(fire, release);
    EXPECT_EQ(a.transform().parent(), &b.transform()) << "welded";
    EXPECT_EQ(a.GetComponent<Rigidbody>(), nullptr);

    choose("FirstPersonControllerFinal/HUD/Balloon");
    Transform& hud = lab.Named("FirstPersonControllerFinal/HUD").transform();
    EXPECT_TRUE(hud.Find("Tool Hints/Balloon Label")->object().activeSelf()) << "the label follows the tool";
    EXPECT_FALSE(hud.Find("Tool Hints/Weld Label")->object().activeSelf());
    const float y = c.transform().position().y;
    lab.LookAt(c.transform().position());
    lab.Shoot(fire, release);
    ASSERT_NE(c.GetComponentInChildren<Balloon>(), nullptr) << "a balloon on crate C";
    lab.Step(100);
    EXPECT_GT(c.transform().position().y, y + 1) << "and it lifts the crate";

    choose("FirstPersonControllerFinal/HUD/Remover");
    lab.LookAt(top->transform().position());
    lab.Shoot(fire, release);
    EXPECT_FALSE(top) << "removed";
}

// Kills the player by emptying the health, then brings a new one in through the respawn button.
// The old object is gone after one frame, so `lab.player` must not be used between that step and
// the fresh lookup below. The new player must carry all five weapons again.
void DieAndRespawn(Lab& lab) {
    Ref<SceneObject> old = &lab.player->object();
    lab.player->hp->health = 0;
    lab.Step();
    EXPECT_FALSE(old);
    EXPECT_NE(lab.w.scene().Find("DeadBody"), nullptr);
    lab.Tap("Respawn UI/Respawn"); // above the touch overlay: a finger reaches it
    lab.Step(5);
    lab.player = Controller::Instance(lab.w);
    ASSERT_NE(lab.player, nullptr) << "a new player";
    EXPECT_EQ(lab.manager().m_Weapons.size(), 5u);
}

} // namespace

TEST(PlayerData, EveryTemplateLoadsAndComesAliveCleanly) {
    PlayerWorld w;
    std::vector<std::string> names = TemplatesIn("Weapons");
    names.push_back("Player/FirstPersonControllerFinal");
    // A lower bound, so that an empty or half-read folder can't let the loops below pass without
    // testing anything.
    ASSERT_GE(names.size(), 14u);
    for (const std::string& name : names) {
        std::string error;
        auto t = w.assets().Resource<Template>(name, &error);
        ASSERT_NE(t, nullptr) << name << ": " << error;
        w.scene().Instantiate(*t, Vector3(0, 1, 30), Quaternion::identity());
    }
    w.Step(10);
    for (const char* weapon : {"Pistol", "Rifle", "Shotgun", "Launcher", "ToolGun"}) {
        auto t = w.assets().Resource<Template>(std::string("Weapons/") + weapon);
        const Weapon* wt = t->root().GetComponent<Weapon>();
        ASSERT_NE(wt, nullptr) << weapon;
        EXPECT_NE(wt->weaponIcon, nullptr) << weapon;
        EXPECT_NE(wt->FireAudioClip, nullptr) << weapon;
        EXPECT_NE(t->root().GetComponent<Animator>(), nullptr) << weapon;
        EXPECT_NE(t->root().transform().Find("Model"), nullptr) << weapon;
    }
    // Every ammo type in the data is one the catalogue names.
    GameDatabase* db = GameDatabase::Instance(w);
    ASSERT_NE(db, nullptr);
    for (const std::string& name : names) {
        auto t = w.assets().Resource<Template>(name);
        // A template can carry several of these components or none, so each is tested on its own
        // and a template without it is passed over.
        if (const Weapon* wt = t->root().GetComponent<Weapon>())
            EXPECT_NE(db->ammoDatabase.GetEntry(wt->ammoType, w.log()), nullptr) << name;
        if (const AmmoBox* box = t->root().GetComponent<AmmoBox>())
            EXPECT_NE(db->ammoDatabase.GetEntry(box->ammoType, w.log()), nullptr) << name;
        if (const WeaponManager* m = t->root().GetComponent<WeaponManager>())
            for (const AmmoInventoryEntry& e : m->startingAmmo)
                EXPECT_NE(db->ammoDatabase.GetEntry(e.ammoType, w.log()), nullptr) << name;
    }
}

TEST(PlayerData, TheLabWithMouseAndKeyboard) {
    Lab lab;
    ASSERT_NE(lab.player, nullptr);
    ASSERT_EQ(lab.manager().m_Weapons.size(), 5u);
    EXPECT_EQ(lab.weapon().object().name(), "Pistol");
    Input& in = lab.w.input();

    // Walk and look.
    const Vector3 start = lab.At();
    // Half a second of W must cover more than 2 units, an average above 4 units per second.
    in.SetKey(KeyCode::W, true);
    lab.Step(25);
    in.SetKey(KeyCode::W, false);
    EXPECT_GT(lab.At().z - start.z, 2) << "walked forward";
    in.SetCursorLocked(true);
    const float yaw = lab.player->m_HorizontalAngle;
    // The delta is added anew in each frame because input is reset between frames: ten frames of
    // 60 make 600 in all.
    lab.feed->feed = [](Input& i) { i.AddMouseDelta({60, 0}); };
    lab.Step(10);
    lab.feed->feed = nullptr;
    // DeltaAngle measures across the wrap at 360: from 350 to 10 is a turn of 20, not -340.
    EXPECT_GT(Maths::DeltaAngle(yaw, lab.player->m_HorizontalAngle), 5) << "the mouse turns the view";

    // Jump, crouch and fly.
    const float ground = lab.At().y;
    in.SetKey(KeyCode::E, true);
    lab.Step(8);
    in.SetKey(KeyCode::E, false);
    EXPECT_GT(lab.At().y, ground + 0.3f) << "jumped";
    lab.Step(60);
    lab.Click("FirstPersonControllerFinal/HUD/Duck");
    lab.Step(30);
    EXPECT_TRUE(lab.player->isCrounch);
    EXPECT_LT(lab.player->GetComponent<CharacterController>()->height(), 1.3f);
    lab.Click("FirstPersonControllerFinal/HUD/Duck");
    // V switches flying on, and a second press further down switches it off. While it is on, E
    // climbs instead of jumping.
    in.SetKey(KeyCode::V, true);
    lab.Step();
    in.SetKey(KeyCode::V, false);
    EXPECT_TRUE(lab.player->isNoclip);
    in.SetKey(KeyCode::E, true);
    lab.Step(20);
    in.SetKey(KeyCode::E, false);
    EXPECT_GT(lab.At().y, ground + 3) << "flew up";
    in.SetKey(KeyCode::V, true);
    lab.Step();
    in.SetKey(KeyCode::V, false);
    lab.Step(120);
    EXPECT_NEAR(lab.At().y, ground, 0.2f) << "back on the ground";

    // Shoot a target with the rifle (digit key 2, the left button while the cursor is locked).
    lab.Select(KeyCode::Alpha2);
    EXPECT_EQ(lab.weapon().object().name(), "Rifle");
    Health* target = lab.Named("Target 3").GetComponent<Health>();
    lab.LookAt(target->transform().position());
    auto mouseDown = [&] { in.SetKey(KeyCode::Mouse0, true); };
    auto mouseUp = [&] { in.SetKey(KeyCode::Mouse0, false); };
    const int clip = lab.weapon().ClipContent();
    mouseDown();
    // 40 frames are 0.8 s, in which the rifle must spend at least five rounds while the button
    // stays down.
    lab.Step(40); // automatic: a burst
    mouseUp();
    EXPECT_LE(lab.weapon().ClipContent(), clip - 5);
    EXPECT_LT(target->health, 100) << "the burst hit";

    // The launcher's rocket flies and comes back to it when it hits something.
    lab.Select(KeyCode::Alpha4);
    lab.LookAt(lab.Named("Back Wall").transform().position());
    lab.Shoot(mouseDown, mouseUp);
    lab.Step(60);
    // projectiles() holds what the weapon made, m_ProjectilePool what is waiting to be fired;
    // equal sizes mean that none is still in flight.
    EXPECT_EQ(lab.weapon().m_ProjectilePool.size(), lab.weapon().projectiles().size())
        << "the rocket came back";

    lab.Select(KeyCode::Alpha5);
    EXPECT_EQ(lab.weapon().object().name(), "ToolGun");
    UseTheToolGun(lab, mouseDown, mouseUp, [&](const char* button) { lab.Click(button); });
    DieAndRespawn(lab);
}

TEST(PlayerData, TheLabWithTheTouchControls) {
    Lab lab;
    ASSERT_NE(lab.player, nullptr);
    const char* stick = "Touch Overlay/Move Stick";

    // Walk: a finger pushes the stick up.
    const Vector3 start = lab.At();
    const Vector2 centre = lab.Centre(stick);
    // The stick is worked by a finger that first lands on it and then moves, so the touch goes
    // down at the centre for one frame and is then held 200 pixels higher.
    lab.feed->feed = [centre](Input& in) { in.TouchDown(1, centre); };
    lab.Step();
    lab.feed->feed = [centre](Input& in) { in.TouchMove(1, centre + Vector2(0, 200)); };
    lab.Step(25);
    lab.feed->feed = [](Input& in) { in.TouchUp(1); };
    lab.Step();
    EXPECT_GT(lab.At().z - start.z, 2) << "walked forward";

    // Look: a finger drags across the free part of the screen.
    const float yaw = lab.player->m_HorizontalAngle;
    // Captured by reference, so each frame's feed moves the same finger on by 30 pixels: ten
    // frames take x from 700 to 1000.
    Vector2 finger{700, 400};
    lab.feed->feed = [&](Input& in) { in.TouchDown(2, finger); };
    lab.Step();
    lab.feed->feed = [&](Input& in) {
        finger.x += 30;
        in.TouchMove(2, finger);
    };
    lab.Step(10);
    lab.feed->feed = [](Input& in) { in.TouchUp(2); };
    lab.Step(40); // the smoothed look comes to rest
    EXPECT_GT(Maths::DeltaAngle(yaw, lab.player->m_HorizontalAngle), 5) << "the touch pad turns the view";

    // Jump and fly on their buttons.
    const float ground = lab.At().y;
    lab.Tap("Touch Overlay/Jump");
    lab.Step(5);
    EXPECT_GT(lab.At().y, ground + 0.2f) << "jumped";
    lab.Step(60);
    lab.Tap("Touch Overlay/Fly");
    EXPECT_TRUE(lab.player->isNoclip);
    lab.Tap("Touch Overlay/Fly");
    EXPECT_FALSE(lab.player->isNoclip);

    // Shoot with the Fire button, switch weapons with the slot switcher's next control.
    Health* target = lab.Named("Target 3").GetComponent<Health>();
    lab.LookAt(target->transform().position());
    const Vector2 fireAt = lab.Centre("Touch Overlay/Fire");
    // A finger on the Fire button for one frame, and off it again.
    std::function<void()> press = [&] {
        lab.feed->feed = [fireAt](Input& in) { in.TouchDown(3, fireAt); };
        lab.Step();
        // Clearing the feed doesn't lift the finger: it stays on the button until `release` sends
        // the TouchUp.
        lab.feed->feed = nullptr;
    };
    std::function<void()> release = [&] {
        lab.feed->feed = [](Input& in) { in.TouchUp(3); };
        lab.Step();
        lab.feed->feed = nullptr;
    };
    lab.Step();
    lab.Shoot(press, release);
    EXPECT_LT(target->health, 100) << "the pistol hit";
    // The pistol is the first of five slots, so four steps forward reach the fifth, the tool gun.
    for (int i = 0; i < 4; ++i) {
        lab.Tap("Touch Overlay/Weapon Slots/Next");
        lab.Step(20);
    }
    EXPECT_EQ(lab.weapon().object().name(), "ToolGun");
    UseTheToolGun(lab, press, release, [&](const char* button) { lab.Tap(button); });
    DieAndRespawn(lab);
}
