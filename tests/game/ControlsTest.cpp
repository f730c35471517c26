// The input layer in the real scenes: every control takes a press where it is drawn, whatever the
// order of its canvas and the touch overlay's.
#include "platform/engine/host/ScriptedInput.h"
#include "platform/engine/ui/Ui.h"
#include "platform/touch.h"
#include "player/controller/Controller.h"
#include "player/controller/PauseMenu.h"
#include "player/equipment/WeaponManager.h"
#include "player/weapon/Weapon.h"
#include "sandbox/history/WorldStore.h"
#include "sandbox/modes/GunModeSwitch.h"
#include "sandbox/physics_gun/PhysicsGunInteractionBehavior.h"
#include "platform/engine/physics/Rigidbody.h"
#include "tests/support/PlayerAim.h"
#include "tests/character/InputFeed.h"
#include "tests/support/GameWorld.h"
#include <cmath>
#include <gtest/gtest.h>

using namespace propyard;
using namespace propyard::test;

namespace {

constexpr float kDt = 1.0f / 60.0f;

// Whether `o` is `ancestor` or lies below it.
bool Within(const SceneObject* o, const SceneObject* ancestor) {
    for (; o; o = o->transform().parent() ? &o->transform().parent()->object() : nullptr)
        if (o == ancestor) return true;
    return false;
}

// The controls a player can work on the screen now: interactable widgets and live touch controls.
std::vector<UiElement*> LiveControls(Engine& e) {
    std::vector<UiElement*> out;
    for (UiElement* el : FindUi(e)->VisibleElements())
        if (el->IsInteractableControl()) out.push_back(el);
    return out;
}

} // namespace

// A press at the centre of every live control of every scene reaches that control (not the look pad
// stretched over the screen, nor another canvas), on a desktop window and on a phone's screen.
TEST(Controls, EveryControlOfEverySceneTakesAPressWhereItIsDrawn) {
    for (Vector2 screen : {Vector2{1280, 720}, Vector2{2400, 1080}}) {
        for (const char* scene : {"menu", "sandbox", "lab", "settings"}) {
            SCOPED_TRACE(std::string(scene) + " at " + std::to_string(int(screen.x)));
            GameWorld w(TestConfig(), int(screen.x), int(screen.y));
            std::string error;
            ASSERT_TRUE(w.scenes().LoadBuildList(error)) << error;
            ASSERT_TRUE(w.Load(scene));
            w.StepFrames(3, kDt);
            UiModule& ui = *FindUi(w);
            const auto controls = LiveControls(w);
            EXPECT_FALSE(controls.empty());
            for (UiElement* c : controls) {
                const Vector2 at = RectCentre(c->screenRect());
                UiElement* hit = ui.Raycast(at);
                EXPECT_TRUE(hit && Within(&hit->object(), &c->object()))
                    << c->object().Path() << " at (" << at.x << ", " << at.y << ") is covered by "
                    << (hit ? hit->object().Path() : std::string("nothing"));
            }
            w.CheckLog();
        }
    }
}

namespace {

// A scene driven by a script, frame by frame.
struct Scripted {
    GameWorld w;
    Scripted(const char* scene, std::string_view script, int width = 1280, int height = 720)
        : w(TestConfig(), width, height) {
        std::vector<InputCommand> commands;
        std::string error;
        EXPECT_TRUE(ParseInputScript(script, commands, error)) << error;
        w.AddModule(std::make_unique<ScriptedInput>(w, std::move(commands)));
        EXPECT_TRUE(w.scenes().LoadBuildList(error)) << error;
        EXPECT_TRUE(w.Load(scene));
    }
    // Runs until the engine's frame counter reaches `frame` (the script's clock).
    void Until(int frame) {
        while (w.time().frameCount() < frame)
            w.StepFrames(1, kDt);
    }
    SceneObject& Named(std::string_view path) {
        SceneObject* o = w.scene().Find(path);
        EXPECT_NE(o, nullptr) << path;
        return *o;
    }
};

} // namespace

// On a desktop the first left click in the game view captures the mouse (and neither looks nor
// fires); then the left button fires. Escape frees it (and pauses), Resume takes it again, M frees
// it. A click on a control works the control and leaves the cursor free; the menu has no view to
// capture the mouse for.
TEST(Controls, AClickInTheViewCapturesTheMouseAndEscapeOrMFreesIt) {
    Scripted s("sandbox", R"(
        5  pointer 640 300
        6  mouse 0 down
        8  mouse 0 up
        20 mouse 0 down
        22 mouse 0 up
        40 key Escape down
        41 key Escape up
        60 key M down
        61 key M up
    )");
    s.Until(3);
    ASSERT_EQ(FindUi(s.w)->Raycast({640, 300})->object().name(), "Look Pad") << "free screen";
    Controller& player = *Controller::Instance(s.w);
    Weapon& pistol = *player.weaponManager->CurrentWeapon();
    const int clip = pistol.ClipContent();
    const float yaw = player.m_HorizontalAngle;
    s.Until(10);
    EXPECT_TRUE(s.w.input().cursorLocked()) << "captured";
    EXPECT_EQ(pistol.ClipContent(), clip) << "the capturing click does not fire";
    EXPECT_EQ(player.m_HorizontalAngle, yaw);
    s.Until(30);
    EXPECT_EQ(pistol.ClipContent(), clip - 1) << "the next click fires";
    s.Until(45);
    EXPECT_FALSE(s.w.input().cursorLocked()) << "Escape frees the mouse";
    PauseMenu* pause = s.w.scene().FindObjectOfType<PauseMenu>();
    ASSERT_TRUE(pause && pause->isPaused);
    pause->Resume();
    s.Until(50);
    EXPECT_TRUE(s.w.input().cursorLocked()) << "resuming takes it again";
    s.Until(65);
    EXPECT_FALSE(s.w.input().cursorLocked()) << "M frees it";
    s.w.CheckLog();
}

TEST(Controls, AClickOnAControlOrInTheMenuLeavesTheMouseFree) {
    Scripted s("sandbox", "");
    s.Until(3);
    const Vector2 crate = RectCentre(s.Named("Sandbox HUD/Spawn Crate").GetComponent<RectTransform>()->ScreenRect());
    const size_t objects = s.w.scene().objectCount();
    s.w.input().SetMousePosition(crate);
    s.w.input().SetMouseButton(0, true);
    s.w.StepFrames(2, kDt);
    s.w.input().SetMouseButton(0, false);
    s.w.StepFrames(2, kDt);
    EXPECT_FALSE(s.w.input().cursorLocked());
    EXPECT_GT(s.w.scene().objectCount(), objects) << "CRATE spawned a crate";

    ASSERT_TRUE(s.w.Load("menu"));
    s.w.StepFrames(2, kDt);
    s.w.input().SetMousePosition({30, 30});
    s.w.input().SetMouseButton(0, true);
    s.w.StepFrames(2, kDt);
    s.w.input().SetMouseButton(0, false);
    s.w.StepFrames(2, kDt);
    EXPECT_FALSE(s.w.input().cursorLocked());
    s.w.CheckLog();
}

// Values that are not finite, from a faulty driver, never reach the player: the view and the body
// stay where they were (they used to turn non-finite for the rest of the run).
TEST(Controls, InputThatIsNotFiniteLeavesThePlayerWhereItWas) {
    Scripted s("sandbox", "");
    InputFeed& feed = InputFeed::Install(s.w);
    s.Until(5);
    Controller& player = *Controller::Instance(s.w);
    const float nan = std::nanf(""), inf = INFINITY;
    const Vector3 at = player.transform().position();
    const float yaw = player.m_HorizontalAngle;
    feed.Next([=](Input& in) {
        in.TouchDown(4, {640, 300});
        in.SetCursorLocked(true);
        in.AddMouseDelta({nan, 3});
        in.OverrideAxis("Horizontal", inf);
    });
    s.w.StepFrames(1, kDt);
    feed.Next([=](Input& in) {
        in.TouchMove(4, {nan, inf});
        in.SetMousePosition({inf, nan});
        in.AddScroll(nan);
    });
    s.w.StepFrames(1, kDt);
    feed.Next([](Input& in) { in.TouchUp(4); });
    s.w.StepFrames(30, kDt);
    for (Transform* t = &player.transform(); t; t = t->children().empty() ? nullptr : t->children().front()) {
        const Vector3 p = t->position();
        EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) << t->object().Path();
    }
    EXPECT_EQ(player.m_HorizontalAngle, yaw);
    EXPECT_NEAR((player.transform().position() - at).magnitude(), 0, 0.05f);
    s.w.CheckLog();
}
// A player with a gamepad plays the sandbox through: walks, looks, fires, reloads and switches weapons
// (the bumpers), takes out the physics gun (the left stick's click), grabs with the right trigger,
// pushes and pulls with the bumpers and freezes with the left trigger; works the HUD with the d-pad and
// A and leaves it with B; pauses with Start and resumes with the d-pad and A.
TEST(Controls, APlayerWithAGamepadPlaysTheSandboxThrough) {
    Scripted s("sandbox", R"(
        10  stick left 0 -1
        40  stick left 0 0
        50  stick right 1 0
        60  stick right 0 0
        70  pad RightTrigger down
        72  pad RightTrigger up
        100 pad X down
        104 pad X up
        240 pad RightShoulder down
        241 pad RightShoulder up
        250 pad LeftShoulder down
        251 pad LeftShoulder up
        260 pad LeftStick down
        261 pad LeftStick up
        280 pad RightTrigger down
        300 pad RightShoulder down
        301 pad RightShoulder up
        305 pad RightShoulder down
        306 pad RightShoulder up
        310 pad LeftShoulder down
        311 pad LeftShoulder up
        320 pad LeftTrigger down
        321 pad LeftTrigger up
        330 pad RightTrigger up
        340 pad LeftStick down
        341 pad LeftStick up
        350 pad DpadDown down
        351 pad DpadDown up
        352 pad DpadDown down
        353 pad DpadDown up
        360 pad A down
        361 pad A up
        370 pad B down
        372 pad B up
        380 stick left 0 -1
        390 stick left 0 0
        400 pad Start down
        401 pad Start up
        410 pad DpadDown down
        411 pad DpadDown up
        416 pad DpadUp down
        417 pad DpadUp up
        420 pad A down
        421 pad A up
    )");
    s.Until(5);
    Controller& player = *Controller::Instance(s.w);
    WeaponManager& manager = *player.weaponManager;
    WeaponSlotSwitcher& switcher = *s.w.touch().SlotSwitcher();
    auto shown = [&] { return switcher.slots()[size_t(switcher.currentSlot())].name; };
    Weapon& pistol = *manager.CurrentWeapon();
    const Vector3 start = player.transform().position();
    const float yaw = player.m_HorizontalAngle;

    s.Until(45);
    EXPECT_LT(Vector3::Dot(player.transform().position() - start, player.transform().forward()), -1.0f)
        << "walked back";
    s.Until(65);
    EXPECT_GT(Maths::DeltaAngle(yaw, player.m_HorizontalAngle), 5.0f) << "looked right";
    const int clip = pistol.clipSize;
    s.Until(75);
    EXPECT_EQ(pistol.ClipContent(), clip - 1) << "fired";
    s.Until(106);
    EXPECT_EQ(pistol.CurrentState(), WeaponState::Reloading);
    s.Until(235);
    EXPECT_EQ(pistol.ClipContent(), clip) << "reloaded";

    s.Until(245);
    EXPECT_EQ(manager.m_CurrentWeapon, 1) << "the right bumper takes the next weapon";
    EXPECT_EQ(shown(), manager.CurrentWeapon()->object().name());
    s.Until(255);
    EXPECT_EQ(manager.CurrentWeapon(), &pistol) << "the left bumper the previous one";
    EXPECT_EQ(shown(), "Pistol");

    s.Until(265);
    auto& modes = *player.GetComponent<GunModeSwitch>();
    ASSERT_TRUE(modes.gunMode);
    auto& gun = *modes.physicsGun->GetComponent<PhysicsGunInteractionBehavior>();
    SceneObject& crate = s.Named("Weld Crate A");
    AimAt(player, crate.transform().position());
    s.Until(290);
    ASSERT_EQ(gun.CurrentGrabbedTransform(), &crate.transform()) << "the right trigger grabs";
    const float distance = gun._currentGrabDistance;
    s.Until(303);
    EXPECT_GT(gun._currentGrabDistance, distance + 0.5f) << "the right bumper pushes it away";
    s.Until(308);
    const float pushed = gun._currentGrabDistance;
    EXPECT_EQ(manager.CurrentWeapon(), &pistol) << "and switches no weapon";
    s.Until(315);
    EXPECT_LT(gun._currentGrabDistance, pushed - 0.1f) << "the left bumper pulls it closer";
    s.Until(325);
    EXPECT_EQ(gun.CurrentGrabbedTransform(), nullptr) << "the left trigger freezes it in the air";
    EXPECT_TRUE(crate.GetComponent<Rigidbody>()->isKinematic());
    s.Until(345);
    EXPECT_FALSE(modes.gunMode) << "the weapons again";

    // The d-pad reaches the HUD (RESPAWN first, the auto-fire switch below it); A flips the switch,
    // B leaves the HUD and the sticks walk again.
    EventSystem& events = *FindUi(s.w)->eventSystem();
    s.Until(355);
    ASSERT_NE(events.currentSelection(), nullptr);
    EXPECT_EQ(events.currentSelection()->Path(), "Touch Overlay/Auto Fire");
    ASSERT_FALSE(s.w.touch().autoFire());
    s.Until(365);
    EXPECT_TRUE(s.w.touch().autoFire()) << "A flipped the switch";
    const Vector3 before = player.transform().position();
    s.Until(375);
    EXPECT_EQ(events.currentSelection(), nullptr) << "B left the HUD";
    EXPECT_FALSE(player.isCrounch) << "and did not crouch";
    s.Until(392);
    EXPECT_GT((player.transform().position() - before).magnitude(), 0.5f) << "the stick walks (back) again";

    // Start pauses with the focus on Resume, as every menu opens on its first button; the first d-pad
    // press moves from there (on the pause panel, not to the controls under it), up again, A resumes
    // and leaves no focus behind (the stick walks).
    PauseMenu& pause = *s.w.scene().FindObjectOfType<PauseMenu>();
    const auto focus = [&] { return events.currentSelection() ? events.currentSelection()->name() : "nothing"; };
    s.Until(405);
    ASSERT_TRUE(pause.isPaused);
    EXPECT_EQ(focus(), "Resume");
    s.Until(414);
    EXPECT_EQ(focus(), "Save Load") << "the first press moved";
    s.Until(419);
    EXPECT_EQ(focus(), "Resume");
    s.Until(425);
    EXPECT_FALSE(pause.isPaused);
    EXPECT_EQ(focus(), "nothing");
    EXPECT_TRUE(s.w.touch().controlsInteractable());
    s.w.CheckLog();
}

// Scripts play the menus as a player does, by where the controls are on screen: the main menu's
// Settings, a drop-down option and a switch there, Back, then the physics lab and its time slider.
TEST(Controls, ScriptsWorkTheMenusWhereTheControlsAreDrawn) {
    Scripted s("menu", R"(
        5  click "Menu Canvas/Settings"
        10 choose "Settings Canvas/Panel/Anti Aliasing" 4x
        16 click "Settings Canvas/Panel/Display FPS"
        20 click "Settings Canvas/Panel/Back"
        25 click "Menu Canvas/Physics lab"
        40-50 drag "Lab HUD/Sliders/Time Scale" 0.5 0.5 0 0.5
        60 click "Lab HUD/Sliders/Real Time"
    )");
    s.Until(8);
    ASSERT_EQ(s.w.scene().name(), "settings");
    Dropdown& aa = *s.Named("Settings Canvas/Panel/Anti Aliasing").GetComponent<Dropdown>();
    Toggle& fps = *s.Named("Settings Canvas/Panel/Display FPS").GetComponent<Toggle>();
    const bool fpsBefore = fps.isOn();
    s.Until(15);
    EXPECT_EQ(aa.captionText(), "4x");
    s.Until(19);
    EXPECT_NE(fps.isOn(), fpsBefore);
    s.Until(23);
    ASSERT_EQ(s.w.scene().name(), "menu");
    s.Until(30);
    ASSERT_EQ(s.w.scene().name(), "lab");
    Slider& time = *s.Named("Lab HUD/Sliders/Time Scale").GetComponent<Slider>();
    s.Until(53);
    EXPECT_FLOAT_EQ(time.value(), time.minValue) << "dragged to its left end";
    EXPECT_NEAR(s.w.time().timeScale(), time.minValue, 1e-4f);
    s.Until(63);
    EXPECT_EQ(time.value(), 1) << "1x";
    s.w.CheckLog();
}

// The overlay's own buttons take scripted clicks as fingers (held over a range); while the pause menu
// has made them not interactable, a click on them is refused.
TEST(Controls, ScriptsPressTheOverlaysButtonsLikeAFinger) {
    Scripted s("sandbox", R"(
        10-12 click "Touch Overlay/Fire"
        30 click "Touch Overlay/Jump"
        60 key Escape down
        61 key Escape up
        70 click "Touch Overlay/Fire"
    )");
    s.Until(5);
    Controller& player = *Controller::Instance(s.w);
    Weapon& pistol = *player.weaponManager->CurrentWeapon();
    const int clip = pistol.ClipContent();
    s.Until(20);
    EXPECT_EQ(pistol.ClipContent(), clip - 1) << "FIRE, held for three frames: one shot";
    const float y = player.transform().position().y;
    s.Until(40);
    EXPECT_GT(player.transform().position().y, y + 0.2f) << "JUMP";
    s.Until(75);
    EXPECT_EQ(s.w.Claim(LogLevel::Warning,
                        "input script line 6: click 'Touch Overlay/Fire': refused, the control is not interactable"),
              1);
    s.w.CheckLog();
}

// On a phone the switcher's arrows are the only way to switch weapons: tapped round all five weapons
// and back, it shows the weapon in hand at every step (it wrapped at four slots, off by one from then).
TEST(Controls, TheSwitchersArrowsShowTheWeaponInHandRoundAllFive) {
    std::string script;
    for (int i = 0; i < 7; ++i) script += std::to_string(10 + 10 * i) + " click \"Touch Overlay/Weapon Slots/Next\"\n";
    for (int i = 0; i < 3; ++i) script += std::to_string(80 + 10 * i) + " click \"Touch Overlay/Weapon Slots/Previous\"\n";
    Scripted s("sandbox", script);
    s.Until(5);
    WeaponManager& manager = *Controller::Instance(s.w)->weaponManager;
    ASSERT_EQ(manager.m_Weapons.size(), 5u);
    WeaponSlotSwitcher& switcher = *s.w.touch().SlotSwitcher();
    Text* name = switcher.nameText.get();
    ASSERT_NE(name, nullptr);
    std::vector<int> carried;
    for (int i = 0; i < 10; ++i) {
        s.Until(15 + 10 * i);
        carried.push_back(manager.m_CurrentWeapon);
        EXPECT_EQ(name->text, manager.CurrentWeapon()->object().name()) << "after tap " << i + 1;
    }
    EXPECT_EQ(carried, (std::vector<int>{1, 2, 3, 4, 0, 1, 2, 1, 0, 4}));
    s.w.CheckLog();
}

// The lab's pause menu by gamepad: Start opens it, the d-pad stays on its panel, A on Resume resumes.
TEST(Controls, TheLabsPauseMenuWorksWithAGamepad) {
    Scripted s("lab", R"(
        10 pad Start down
        11 pad Start up
        20 pad DpadDown down
        21 pad DpadDown up
        26 pad DpadUp down
        27 pad DpadUp up
        30 pad A down
        31 pad A up
    )");
    EventSystem& events = *FindUi(s.w)->eventSystem();
    const auto focus = [&] { return events.currentSelection() ? events.currentSelection()->Path() : "nothing"; };
    s.Until(15);
    PauseMenu* pause = s.w.scene().FindObjectOfType<PauseMenu>();
    ASSERT_NE(pause, nullptr);
    ASSERT_TRUE(pause->isPaused);
    EXPECT_EQ(focus(), "Pause Menu/Pause Panel/Resume") << "the menu opens on its first button";
    s.Until(25);
    EXPECT_EQ(focus(), "Pause Menu/Pause Panel/Save Load") << "the first press moves from it";
    s.Until(29);
    EXPECT_EQ(focus(), "Pause Menu/Pause Panel/Resume");
    s.Until(35);
    EXPECT_FALSE(pause->isPaused);
    EXPECT_EQ(focus(), "nothing") << "no focus left behind on the hidden panel";
    s.w.CheckLog();
}

// A tap or click on a HUD control does not hand the gamepad a selection: A after a click on RESPAWN
// jumps (it used to press RESPAWN again) and the stick walks the player (it used to steer the HUD until
// B). The gamepad's own way to the HUD, the d-pad and A, still presses RESPAWN.
TEST(Controls, ATapOnTheHudLeavesTheGamepadWithThePlayer) {
    Vector2 respawn;
    {
        Scripted probe("sandbox", "");
        probe.Until(3);
        respawn = RectCentre(probe.Named("Respawn UI/Respawn").GetComponent<Button>()->screenRect());
    }
    const std::string finger = "10 touch 1 down " + std::to_string(respawn.x) + " " + std::to_string(respawn.y) +
                               "\n11 touch 1 up\n";
    for (const std::string& press : {std::string("10 click \"Respawn UI/Respawn\"\n"), finger}) {
        SCOPED_TRACE(press);
        Scripted s("sandbox", press + R"(
            40 pad A down
            42 pad A up
            60 stick left 0 1
            90 stick left 0 0
            100 pad DpadDown down
            101 pad DpadDown up
            110 pad A down
            111 pad A up
        )");
        auto players = [&] { return s.w.scene().FindAllWithTag("Player").size(); };
        s.Until(5);
        ASSERT_EQ(players(), 1u);
        s.Until(20);
        ASSERT_EQ(players(), 2u) << "the press respawned";
        Controller& played = *Controller::Instance(s.w);
        EventSystem& events = *FindUi(s.w)->eventSystem();
        EXPECT_EQ(events.gamepadSelected(), nullptr);
        s.Until(45);
        EXPECT_EQ(players(), 2u) << "A did not press RESPAWN again";
        const Vector3 before = played.transform().position();
        s.Until(92);
        EXPECT_GT((played.transform().position() - before).magnitude(), 1.0f) << "the stick walks";
        s.Until(105);
        ASSERT_NE(events.gamepadSelected(), nullptr) << "the d-pad reached the HUD";
        EXPECT_EQ(events.currentSelection()->Path(), "Respawn UI/Respawn");
        s.Until(115);
        EXPECT_EQ(players(), 3u) << "A on the d-pad's selection pressed RESPAWN";
        s.w.CheckLog();
    }
}

// A click on SAVE / LOAD in the pause menu opens the page without handing the gamepad its first slot:
// A then saves nothing (it saved into slot 1); the d-pad still enters the page.
TEST(Controls, AClickInThePauseMenuHandsTheGamepadNoSlot) {
    TempDir dir;
    Scripted s("sandbox", R"(
        10 key Escape down
        11 key Escape up
        20 click "Pause Menu/Pause Panel/Save Load"
        30 pad A down
        31 pad A up
        40 pad DpadDown down
        41 pad DpadDown up
    )");
    WorldStore& store = WorldStore::Of(s.w);
    store.SetFolder(dir.path());
    s.Until(25);
    ASSERT_TRUE(s.Named("Pause Menu/Pause Panel/Saves").activeInHierarchy());
    EventSystem& events = *FindUi(s.w)->eventSystem();
    EXPECT_EQ(events.gamepadSelected(), nullptr);
    s.Until(35);
    for (int slot = 1; slot <= WorldStore::kSlots; ++slot) EXPECT_FALSE(store.SlotInfo(slot)) << "slot " << slot;
    s.Until(45);
    ASSERT_NE(events.gamepadSelected(), nullptr) << "the d-pad entered the page";
    EXPECT_TRUE(Within(&events.gamepadSelected()->object(), &s.Named("Pause Menu/Pause Panel/Saves")));
    s.w.CheckLog();
}

// The overlay shows what the played scene can use: in the sandbox PUSH, PULL and FREEZE only with the
// physics gun out and RELOAD only with the weapons; the lab (the physics gun alone) has no weapon
// switcher, auto-fire switch, RELOAD, CROUCH, FLY or LIGHT, and keeps the gun's buttons.
TEST(Controls, TheOverlayShowsOnlyWhatTheSceneAndItsModeUse) {
    auto shown = [](Scripted& s, const char* control) {
        Transform* o = s.Named("Touch Overlay").transform().Find(control);
        EXPECT_NE(o, nullptr) << control;
        return o && o->object().activeInHierarchy();
    };
    const std::vector<const char*> gun = {"ForwardScroll", "Back", "Freeze"};
    const std::vector<const char*> weaponsOnly = {"Weapon Slots", "Auto Fire", "Reload", "Crouch", "Fly", "FKey"};
    {
        Scripted s("sandbox", "3 click \"Touch Overlay/Auto Fire\"\n10 key G down\n11 key G up\n20 key G down\n21 key G up\n");
        s.Until(5);
        for (const char* c : gun) EXPECT_FALSE(shown(s, c)) << c << " with the weapons";
        for (const char* c : weaponsOnly) EXPECT_TRUE(shown(s, c)) << c << " with the weapons";
        ASSERT_TRUE(s.w.touch().autoFire()) << "switched on by the tap";
        s.Until(15);
        ASSERT_TRUE(Controller::Instance(s.w)->GetComponent<GunModeSwitch>()->gunMode);
        for (const char* c : gun) EXPECT_TRUE(shown(s, c)) << c << " with the physics gun";
        EXPECT_FALSE(shown(s, "Reload")) << "with the physics gun";
        EXPECT_FALSE(shown(s, "Auto Fire")) << "with the physics gun";
        s.Until(25);
        for (const char* c : gun) EXPECT_FALSE(shown(s, c)) << c << " with the weapons again";
        EXPECT_TRUE(shown(s, "Reload"));
        EXPECT_TRUE(shown(s, "Auto Fire"));
        EXPECT_TRUE(s.w.touch().autoFire()) << "hidden, the switch kept its setting";
        EXPECT_TRUE(s.Named("Touch Overlay").transform().Find("Auto Fire")->object().GetComponent<Toggle>()->isOn());
        s.w.CheckLog();
    }
    {
        Scripted s("lab", "");
        s.Until(5);
        for (const char* c : gun) EXPECT_TRUE(shown(s, c)) << c << " in the lab";
        for (const char* c : {"Fire", "Jump", "Move Stick", "Pause"}) EXPECT_TRUE(shown(s, c)) << c << " in the lab";
        for (const char* c : weaponsOnly) EXPECT_FALSE(shown(s, c)) << c << " in the lab";
        s.w.CheckLog();
    }
}
