// The sandbox scene as a player meets it: scripted input through the real scene data. A tool-gun weld
// from the "Fire" tap to the joined props and the remover on a welded sofa; a walk into the pit ending
// in a dead body and a new player from the respawn button, and a second player while the first lives;
// one meaning per input between the weapons and the physics gun; and a HUD that fits phone and desktop
// screens.
#include "common/Health.h"
#include "platform/engine/audio/Audio.h"
#include "platform/engine/audio/AudioListener.h"
#include "platform/engine/host/ScriptedInput.h"
#include "platform/engine/physics/Rigidbody.h"
#include "platform/engine/render/Camera.h"
#include "platform/engine/ui/Button.h"
#include "platform/engine/ui/Canvas.h"
#include "platform/engine/ui/RectTransform.h"
#include "platform/engine/ui/Text.h"
#include "platform/touch.h"
#include "player/controller/Controller.h"
#include "player/controller/PauseMenu.h"
#include "player/equipment/AmmoBox.h"
#include "player/equipment/WeaponManager.h"
#include "player/tools/playerTools.h"
#include "player/weapon/Weapon.h"
#include "sandbox/ai/AICharacter.h"
#include "sandbox/enemy/EnemyAiTutorial.h"
#include "sandbox/modes/GunModeSwitch.h"
#include "sandbox/physics_gun/PhysicsGunInteractionBehavior.h"
#include "tests/support/SandboxScene.h"
#include <gtest/gtest.h>

using namespace propyard;
using namespace propyard::test;

namespace {
constexpr float kDt = Sandbox::kDt;
} // namespace

// The road of one sandbox event: digit 5 takes out the tool gun (on "weld"), a "Fire" tap aimed at one
// crate picks it, a tap at the other welds the first to it; the firing cycle, the tool and the log
// lines along the way are the real ones.
TEST(Sandbox, AFireTapWithTheToolGunWeldsTwoProps) {
    Sandbox s("10 key 5 down\n"
              "11 key 5 up\n"
              "60 button Fire down\n"
              "62 button Fire up\n"
              "100 button Fire down\n"
              "102 button Fire up\n");
    SceneObject& a = s.Named("Weld Crate A");
    SceneObject& b = s.Named("Weld Crate B");
    s.Until(55);
    Weapon& toolGun = *s.player().weaponManager->CurrentWeapon();
    ASSERT_EQ(toolGun.object().name(), "ToolGun");
    const int clip = toolGun.ClipContent();
    s.LookAt(a.transform().position());
    s.Until(95);
    s.LookAt(b.transform().position());
    s.Until(140);
    EXPECT_EQ(s.w.Count(LogLevel::Info, "Item 1: Weld Crate A"), 2) << "picked, then welded";
    EXPECT_EQ(s.w.Count(LogLevel::Info, "Item 1: Weld Crate A Item 2: Weld Crate B"), 1);
    EXPECT_EQ(a.transform().parent(), &b.transform());
    EXPECT_EQ(a.GetComponent<Rigidbody>(), nullptr) << "A now moves with B's body";
    EXPECT_EQ(toolGun.ClipContent(), clip - 2) << "a round a shot";
    EXPECT_EQ(toolGun.m_CurrentState, WeaponState::Idle) << "back to idle once the fire animation ends";
    s.w.CheckLog();
}

// The sofa is a compound prop: its colliders sit on untagged parts (seat, back, arms). Welded to a crate
// with the tool gun and then shot in the seat with the REMOVER, the sofa goes alone: the crate stays.
TEST(Sandbox, TheRemoverTakesAWeldedSofaAloneWhenItsSeatIsShot) {
    Sandbox s("10 key 5 down\n11 key 5 up\n");
    SceneObject* sofaObject = nullptr;
    for (const auto& o : s.w.scene().objects())
        if (o->IsAlive() && o->name() == "Sofa" && !o->transform().parent()) sofaObject = o.get();
    ASSERT_NE(sofaObject, nullptr);
    Ref<SceneObject> sofa = sofaObject;
    sofa->transform().SetPosition({-3.2f, 0.6f, -15});
    Ref<SceneObject> crate = &s.Named("Weld Crate B");
    s.Until(40);
    ASSERT_EQ(s.player().weaponManager->CurrentWeapon()->object().name(), "ToolGun");
    auto shootAt = [&](Vector3 point) {
        s.LookAt(point);
        s.w.Press("Fire");
        s.w.StepFrames(2, kDt);
        s.w.Release("Fire");
        s.w.StepFrames(40, kDt); // the fire animation ends
    };
    SceneObject& seat = sofa->transform().Find("Seat")->object();
    shootAt(seat.transform().position());
    shootAt(crate->transform().position());
    ASSERT_EQ(sofa->transform().parent(), &crate->transform()) << "the sofa is welded under the crate";

    s.Tap("FirstPersonControllerFinal/HUD/Remover");
    ASSERT_EQ(s.player().GetComponent<playerTools>()->currentTool, "remover");
    shootAt(seat.transform().position());
    EXPECT_FALSE(sofa) << "the welded sofa goes";
    EXPECT_TRUE(crate) << "the crate it was welded to stays";
    s.w.CheckLog();
}

// Walking into the pit kills the player: a dead body where it fell, no player, and the respawn button
// brings a new one at the spawn point, for whom every control works as it did for the first: BALL
// spawns in front of it, its physics gun grabs through its own view, and the pit kills it too.
TEST(Sandbox, AfterADeathInThePitEveryControlWorksForTheNewPlayer) {
    Sandbox s;
    s.Until(5);
    Ref<SceneObject> first = &s.player().object();
    // The pit lies ahead and to the right of the spawn point: face its middle and walk.
    const Vector3 pit{14, 0, 2};
    auto walkIntoThePit = [&](Controller& player) {
        const Ref<SceneObject> walker = &player.object();
        const Vector3 from = player.transform().position();
        player.m_HorizontalAngle =
            Maths::Repeat360(std::atan2(pit.x - from.x, pit.z - from.z) * Maths::Rad2Deg);
        s.w.input().SetKey(KeyCode::W, true);
        for (int i = 0; i < 400 && walker; ++i)
            s.w.StepFrames(1, kDt);
        s.w.input().SetKey(KeyCode::W, false);
    };
    walkIntoThePit(s.player());
    ASSERT_FALSE(first) << "the player walked into the kill volume";
    SceneObject* body = s.w.scene().Find("DeadBody");
    ASSERT_NE(body, nullptr);
    EXPECT_LT(body->transform().position().y, 0) << "down in the pit";
    EXPECT_EQ(Controller::Instance(s.w), nullptr);

    s.Tap("Respawn UI/Respawn");
    s.w.StepFrames(6, kDt);
    Controller& next = s.player();
    Ref<SceneObject> second = &next.object();
    EXPECT_EQ(next.object().name(), "FirstPersonControllerFinal");
    EXPECT_LT(Vector3::Distance(next.transform().position(), s.Named("SpawnPoint").transform().position()),
              0.5f);
    EXPECT_EQ(next.weaponManager->m_Weapons.size(), 5u);

    // BALL: one of the three balls, 2 units ahead of the new player.
    const Vector3 ahead = next.transform().position() + next.transform().forward() * 2;
    auto ballsNear = [&] {
        int n = 0;
        for (const auto& o : s.w.scene().objects())
            n += o->IsAlive() && o->transform().parent() == nullptr &&
                 (o->name() == "Beach Ball" || o->name() == "Football" || o->name() == "Bowling Ball") &&
                 Vector3::Distance(o->transform().position(), ahead) < 1.0f;
        return n;
    };
    EXPECT_EQ(ballsNear(), 0);
    s.Tap("Sandbox HUD/Spawn Ball");
    EXPECT_EQ(ballsNear(), 1) << "BALL spawns for the new player";

    // The physics gun grabs a crate through the new player's own view.
    SceneObject& crate = s.Named("Weld Crate A");
    next.GetComponent<GunModeSwitch>()->ShowPhysicsGun();
    s.w.StepFrames(2, kDt);
    auto& gun = *next.GetComponentInChildren<PhysicsGunInteractionBehavior>();
    s.LookAt(crate.transform().position());
    s.w.Press("Fire");
    s.w.StepFrames(3, kDt);
    EXPECT_EQ(gun.PlayerTransform.get(), &next.transform());
    EXPECT_EQ(gun.CurrentGrabbedTransform(), &crate.transform()) << "the new player's gun grabs";
    s.w.Release("Fire");
    s.w.StepFrames(2, kDt);
    EXPECT_EQ(gun.CurrentGrabbedTransform(), nullptr);
    next.GetComponent<GunModeSwitch>()->ShowWeapons();

    // The pit knew only the first player; it ends the new one's life all the same.
    walkIntoThePit(next);
    EXPECT_FALSE(second) << "the new player died in the pit too";
    int bodies = 0;
    for (const auto& o : s.w.scene().objects())
        bodies += o->IsAlive() && o->name() == "DeadBody";
    EXPECT_EQ(bodies, 2);
    s.w.CheckLog();
}

// RESPAWN while the player lives brings a second player to the spawn point. The newest is the one
// played: the screen shows its view and its HUD, the audio listener is its own, and the controls and
// the sandbox's buttons act on it; the first waits where it stood with its view, sound and HUD off.
// When the second dies, the first is played again. No warning is logged along the way.
TEST(Sandbox, RespawnWhileThePlayerLivesBringsASecondPlayerWhoIsPlayedUntilItDies) {
    Sandbox s;
    s.Until(5);
    Controller& first = s.player();
    first.transform().SetPosition(first.transform().position() + Vector3(3, 0, 0)); // beside the spawn point
    s.w.StepFrames(2, kDt);
    s.Tap("Respawn UI/Respawn");
    s.w.StepFrames(4, kDt);
    std::vector<Controller*> players = s.w.scene().FindObjectsOfType<Controller>();
    ASSERT_EQ(players.size(), 2u) << "a second player";
    Controller& second = s.player();
    ASSERT_NE(&second, &first);
    EXPECT_EQ(second.object().name(), "FirstPersonControllerFinal");
    EXPECT_LT(Vector3::Distance(second.transform().position(), s.Named("SpawnPoint").transform().position()),
              0.5f);
    auto hud = [](Controller& c) -> SceneObject& { return c.transform().Find("HUD")->object(); };
    auto listenerOf = [](Controller& c) { return c.MainCamera->GetComponent<AudioListener>(); };

    // One view, one listener, one HUD: the second player's.
    EXPECT_EQ(s.w.audio().listener(), listenerOf(second));
    EXPECT_EQ(Camera::main(s.w.scene()), second.MainCamera.get());
    EXPECT_FALSE(first.MainCamera->isActiveAndEnabled());
    EXPECT_FALSE(hud(first).activeInHierarchy());
    EXPECT_TRUE(hud(second).activeInHierarchy());

    // Its HUD answers taps, the controls move it, and the buttons of the sandbox act on it.
    s.Tap(hud(second).transform().Find("Balloon")->object());
    EXPECT_EQ(second.GetComponent<playerTools>()->currentTool, "balloon");
    EXPECT_TRUE(hud(second).transform().Find("Tool Hints/Balloon Label")->object().activeSelf());
    EXPECT_EQ(first.GetComponent<playerTools>()->currentTool, "weld");
    const Vector3 firstAt = first.transform().position();
    s.w.Press("Jump");
    s.w.StepFrames(2, kDt);
    s.w.Release("Jump");
    EXPECT_GT(second.m_VerticalSpeed, 0) << "the played player jumps";
    EXPECT_LE(first.m_VerticalSpeed, 0);
    s.w.StepFrames(60, kDt);
    s.Tap("Sandbox HUD/Spawn Crate");
    int crates = 0;
    const Vector3 ahead = second.transform().position() + second.transform().forward() * 2;
    for (const auto& o : s.w.scene().objects())
        crates += o->IsAlive() && o->name() == "Crate" && Vector3::Distance(o->transform().position(), ahead) < 1;
    EXPECT_EQ(crates, 1) << "CRATE spawns in front of the played player";
    s.w.input().SetKey(KeyCode::G, true);
    s.w.StepFrames(1, kDt);
    s.w.input().SetKey(KeyCode::G, false);
    s.w.StepFrames(2, kDt);
    EXPECT_TRUE(second.GetComponent<GunModeSwitch>()->gunMode);
    EXPECT_FALSE(first.GetComponent<GunModeSwitch>()->gunMode);
    auto& gun = *second.GetComponentInChildren<PhysicsGunInteractionBehavior>();
    EXPECT_EQ(gun.PlayerTransform.get(), &second.transform()) << "each gun works for its own player";
    EXPECT_EQ(gun._camera.get(), second.MainCamera.get());
    EXPECT_LT(Vector3::Distance(first.transform().position(), firstAt), 0.05f) << "the first waits";

    // The second dies: the first is played again, with its view, sound and HUD.
    Ref<SceneObject> gone = &second.object();
    second.hp->health = 0;
    s.w.StepFrames(3, kDt);
    ASSERT_FALSE(gone);
    EXPECT_EQ(Controller::Instance(s.w), &first);
    EXPECT_EQ(s.w.audio().listener(), listenerOf(first));
    EXPECT_EQ(Camera::main(s.w.scene()), first.MainCamera.get());
    ASSERT_TRUE(hud(first).activeInHierarchy());
    s.Tap(hud(first).transform().Find("Remover")->object());
    EXPECT_EQ(first.GetComponent<playerTools>()->currentTool, "remover");
    Weapon& pistol = *first.weaponManager->CurrentWeapon();
    const int clip = pistol.ClipContent();
    s.w.Press("Fire");
    s.w.StepFrames(2, kDt);
    s.w.Release("Fire");
    EXPECT_EQ(pistol.ClipContent(), clip - 1) << "the first player's weapon fires again";
    s.w.CheckLog();
}

// With two players the characters that know the player turn to the one played: the enemy (which keeps
// the player it found, also while AI OFF hides it) and the follower and the shy one; AI OFF and AI ON
// retag the played player. When the second dies they turn back to the first.
TEST(Sandbox, WithTwoPlayersTheEnemyAndTheAICharactersActOnThePlayedOne) {
    Sandbox s;
    s.Until(5);
    Controller& first = s.player();
    first.transform().SetPosition(first.transform().position() + Vector3(3, 0, 0)); // beside the spawn point
    s.w.StepFrames(2, kDt);
    auto& enemy = *s.w.scene().FindObjectOfType<EnemyAiTutorial>();
    const std::vector<AICharacter*> characters = s.w.scene().FindObjectsOfType<AICharacter>();
    ASSERT_EQ(characters.size(), 2u) << "the follower and the shy one";
    auto everyoneOn = [&](Controller& c) {
        EXPECT_EQ(enemy.player.get(), &c.transform()) << "the enemy";
        for (AICharacter* a : characters) EXPECT_EQ(a->target.get(), &c.transform()) << a->object().name();
    };
    everyoneOn(first);

    s.Tap("Respawn UI/Respawn");
    s.w.StepFrames(2, kDt);
    Controller& second = s.player();
    ASSERT_NE(&second, &first);
    everyoneOn(second);

    s.Tap("Sandbox HUD/AI Off");
    EXPECT_EQ(second.object().tag(), "Enemy") << "AI OFF hides the played player";
    EXPECT_EQ(first.object().tag(), "Player");
    EXPECT_EQ(enemy.player.get(), &second.transform()) << "the enemy keeps the player it found";
    s.Tap("Sandbox HUD/AI On");
    EXPECT_EQ(second.object().tag(), "Player");
    everyoneOn(second);

    second.hp->health = 0;
    s.w.StepFrames(3, kDt);
    ASSERT_EQ(Controller::Instance(s.w), &first);
    everyoneOn(first);
    s.w.lines(); // the enemy's contact lines
    s.w.CheckLog();
}

// G (the "Mode" button) swaps the weapons for the physics gun and back: while the gun is out, "Fire"
// grabs and the wheel moves the held body instead of switching weapons; the weapons neither fire nor
// switch. While a held body is rotated (R held) mouse movement turns the body, not the view.
TEST(Sandbox, TheModeButtonGivesFireAndTheWheelOneMeaningAtATime) {
    Sandbox s("10 key 1 down\n"
              "11 key 1 up\n"
              "60 key G down\n"
              "61 key G up\n"
              "100 button Fire down\n"
              "130 scroll 1\n"
              "150 key R down\n"
              "151-170 axis \"Mouse X\" 5\n"
              "180 key R up\n"
              "190 button Fire up\n"
              "220 key G down\n"
              "221 key G up\n");
    SceneObject& crate = s.Named("Weld Crate A");
    s.Until(59);
    WeaponManager& manager = *s.player().weaponManager;
    Weapon& pistol = *manager.CurrentWeapon();
    const int clip = pistol.ClipContent();
    s.Until(70);
    auto& modes = *s.player().GetComponent<GunModeSwitch>();
    ASSERT_TRUE(modes.gunMode);
    SceneObject& gunObject = *modes.physicsGun;
    EXPECT_TRUE(gunObject.activeInHierarchy());
    EXPECT_FALSE(manager.enabled());
    EXPECT_FALSE(pistol.object().activeSelf()) << "the weapon is put away";
    SceneObject& weld = s.player().transform().Find("HUD/Weld")->object();
    EXPECT_FALSE(weld.activeSelf()) << "the tool buttons go with the tool gun";

    s.LookAt(crate.transform().position());
    s.Until(125);
    auto& gun = *gunObject.GetComponent<PhysicsGunInteractionBehavior>();
    ASSERT_EQ(gun.CurrentGrabbedTransform(), &crate.transform()) << "Fire grabs";
    s.Until(140);
    EXPECT_EQ(manager.CurrentWeapon(), &pistol) << "the wheel did not switch weapons";
    EXPECT_EQ(pistol.ClipContent(), clip) << "the pistol did not fire";

    s.Until(150);
    const float yaw = s.player().transform().eulerAngles().y;
    const Quaternion held = crate.transform().rotation();
    s.Until(175);
    EXPECT_NEAR(s.player().transform().eulerAngles().y, yaw, 1e-3f) << "the view did not turn";
    EXPECT_GT(Quaternion::Angle(crate.transform().rotation(), held), 5.0f) << "the body did";

    s.Until(230);
    EXPECT_FALSE(modes.gunMode);
    EXPECT_FALSE(gunObject.activeInHierarchy());
    EXPECT_EQ(gun.CurrentGrabbedTransform(), nullptr) << "nothing stays held";
    EXPECT_TRUE(manager.enabled());
    EXPECT_TRUE(pistol.object().activeSelf());
    EXPECT_TRUE(weld.activeSelf());
    EXPECT_FALSE(s.player().LockRotation);
    s.w.CheckLog();
}

// Ammo picked up while the physics gun is out goes into the inventory only: the empty pistol stays put
// away and the label keeps showing the gun; taking the weapons out again brings the pistol loaded.
TEST(Sandbox, AmmoPickedUpWithThePhysicsGunOutLeavesTheWeaponsPutAway) {
    Sandbox s("10 key G down\n"
              "11 key G up\n"
              "60 key G down\n"
              "61 key G up\n");
    s.Until(5);
    WeaponManager& manager = *s.player().weaponManager;
    Weapon& pistol = *manager.CurrentWeapon();
    ASSERT_EQ(pistol.object().name(), "Pistol");
    // Nothing left: the clip shot empty and no rounds of its type.
    manager.m_AmmoInventory[pistol.ammoType] = 0;
    pistol.m_ClipContent = 0;
    pistol.Selected();
    ASSERT_FALSE(pistol.object().activeSelf()) << "an empty weapon leaves the player's hands";
    s.Until(15);
    auto& modes = *s.player().GetComponent<GunModeSwitch>();
    ASSERT_TRUE(modes.gunMode);

    AmmoBox* box = nullptr;
    for (AmmoBox* b : s.w.scene().FindObjectsOfType<AmmoBox>())
        if (b->ammoType == pistol.ammoType) box = b;
    ASSERT_NE(box, nullptr);
    const int amount = box->amount;
    Ref<SceneObject> boxObject = &box->object();
    boxObject->transform().SetPosition(s.player().transform().position() - Vector3(0, 0.5f, 0));
    s.Until(25);
    ASSERT_FALSE(boxObject) << "picked up";
    EXPECT_EQ(manager.GetAmmo(pistol.ammoType), amount);
    EXPECT_FALSE(pistol.object().activeSelf()) << "the pistol stays put away beside the physics gun";
    EXPECT_TRUE(modes.physicsGun->activeInHierarchy());
    ASSERT_NE(s.w.touch().AmmoText(), nullptr);
    EXPECT_EQ(s.w.touch().AmmoText()->text, "") << "the label belongs to the gun";

    s.Until(65);
    EXPECT_FALSE(modes.gunMode);
    EXPECT_TRUE(pistol.object().activeSelf());
    EXPECT_EQ(pistol.ClipContent(), std::min(amount, pistol.clipSize)) << "loaded when taken out";
    s.w.CheckLog();
}

// Taking out the physics gun in the middle of a shot puts the pistol away idle: the player runs again.
TEST(Sandbox, AWeaponPutAwayMidShotLetsThePlayerRun) {
    Sandbox s("5-120 key W down\n"
              "40 button Fire down\n"
              "41 key G down\n"
              "42 key G up\n"
              "43 button Fire up\n");
    s.Until(35);
    Weapon& pistol = *s.player().weaponManager->CurrentWeapon();
    const float running = s.player().RunningSpeed / s.player().PlayerSpeed;
    EXPECT_NEAR(s.player().Speed(), running, 1e-3f) << "the stick pushed far: running";
    s.Until(41);
    ASSERT_EQ(pistol.CurrentState(), WeaponState::Firing);
    s.Until(50);
    ASSERT_TRUE(s.player().GetComponent<GunModeSwitch>()->gunMode);
    EXPECT_EQ(pistol.CurrentState(), WeaponState::Idle) << "a weapon put away is neither firing nor reloading";
    EXPECT_NEAR(s.player().Speed(), running, 1e-3f);
    s.w.CheckLog();
}

// The pause menu: Escape opens it and stills the controls; its buttons lead to the settings and the
// main menu, and the sandbox entered again from the menu has live controls.
TEST(Sandbox, ThePauseMenuLeadsToTheSettingsAndTheMainMenu) {
    Sandbox s("10 key Escape down\n11 key Escape up\n");
    s.Until(15);
    SceneObject& panel = s.Named("Pause Menu/Pause Panel");
    EXPECT_TRUE(panel.activeInHierarchy());
    EXPECT_FALSE(s.w.touch().controlsInteractable());
    s.Named("Pause Menu/Pause Panel/Settings").GetComponent<Button>()->Press();
    s.Until(17);
    EXPECT_EQ(s.w.scenes().activeIndex(), s.w.scenes().IndexOf("settings"));

    ASSERT_TRUE(s.w.scenes().LoadSceneNow("sandbox"));
    s.Until(20);
    s.Named("Pause Menu").GetComponent<PauseMenu>()->Pause();
    s.Named("Pause Menu/Pause Panel/Main Menu").GetComponent<Button>()->Press();
    s.Until(22);
    EXPECT_EQ(s.w.scenes().activeIndex(), 0);
    s.Named("Menu Canvas/Play").GetComponent<Button>()->Press();
    s.Until(24);
    EXPECT_EQ(s.w.scenes().activeIndex(), s.w.scenes().IndexOf("sandbox"));
    EXPECT_TRUE(s.w.touch().controlsInteractable());
    EXPECT_TRUE(s.w.touch().touchPadInteractable());
    s.w.CheckLog();
}

// Every control, button and label of the sandbox's screen stays on screen and apart from the others,
// on a wide phone, a desktop and a small window, with the weapons out and with the physics gun.
TEST(Sandbox, TheHudFitsPhonesAndDesktops) {
    struct Screen {
        int width, height;
    };
    for (Screen screen : {Screen{2400, 1080}, Screen{1920, 1080}, Screen{1280, 720}}) {
        SCOPED_TRACE(std::to_string(screen.width) + "x" + std::to_string(screen.height));
        for (bool gunMode : {false, true}) {
            SCOPED_TRACE(gunMode ? "physics gun out" : "weapons out");
            Sandbox s("", screen.width, screen.height);
            s.Until(5);
            s.player().GetComponent<GunModeSwitch>()->SetGunMode(gunMode);
            s.Until(7);
            // The direct children of every canvas, but the look pad and the pause panel, which cover it all.
            std::vector<std::pair<std::string, Rect>> items;
            for (Canvas* canvas : s.w.scene().FindObjectsOfType<Canvas>()) {
                for (Transform* child : canvas->transform().children()) {
                    SceneObject& o = child->object();
                    auto* r = o.GetComponent<RectTransform>();
                    if (!o.activeInHierarchy() || !r || o.name() == "Look Pad" || o.name() == "Pause Panel")
                        continue;
                    items.emplace_back(canvas->object().name() + "/" + o.name(), r->ScreenRect());
                }
            }
            ASSERT_GT(items.size(), 30u);
            for (size_t i = 0; i < items.size(); ++i) {
                const Rect& a = items[i].second;
                EXPECT_TRUE(a.x >= 0 && a.y >= 0 && a.x + a.width <= screen.width &&
                            a.y + a.height <= screen.height)
                    << items[i].first << " leaves the screen";
                for (size_t j = i + 1; j < items.size(); ++j) {
                    const Rect& b = items[j].second;
                    const bool apart = a.x + a.width <= b.x || b.x + b.width <= a.x ||
                                       a.y + a.height <= b.y || b.y + b.height <= a.y;
                    EXPECT_TRUE(apart) << items[i].first << " overlaps " << items[j].first;
                }
            }
        }
    }
}
