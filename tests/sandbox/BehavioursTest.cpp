// The small scene behaviours: the countdown label, the sky camera, menu selection, delayed and start
// activation, billboards and the click sound.
#include "platform/engine/audio/Audio.h"
#include "platform/engine/render/Camera.h"
#include "platform/engine/ui/Ui.h"
#include "sandbox/behaviours/AutoSelect.h"
#include "sandbox/behaviours/Billboard.h"
#include "sandbox/behaviours/ButtonAudio.h"
#include "sandbox/behaviours/FaceCam.h"
#include "sandbox/behaviours/LastSelected.h"
#include "sandbox/behaviours/MyController.h"
#include "sandbox/behaviours/SetActiveStart.h"
#include "sandbox/behaviours/SkyCamera.h"
#include "sandbox/behaviours/TimerScript.h"
#include "tests/support/GameWorld.h"
#include <gtest/gtest.h>

using namespace propyard;
using namespace propyard::test;

namespace {
// Checks each axis on its own, so points that are off by eps on all three still pass.
void ExpectNear(Vector3 a, Vector3 b, float eps = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}
} // namespace

// The label shows the time left plus one second, cut down to whole seconds. It therefore reads
// 00:01 during the last second and reaches 00:00 only once the time is below zero.
TEST(TimerScript, CountsDownInWholeSecondsRoundedUpAndSaysTimeIsUpOnce) {
    GameWorld w;
    SceneObject& o = w.scene().CreateObject("Countdown");
    auto& label = o.AddComponent<Text>();
    auto& timer = o.AddComponent<TimerScript>();
    timer.TimeLeft = 61;
    timer.TimerTxt = &label;
    w.Frame(0.02f);
    EXPECT_TRUE(timer.TimerOn);
    EXPECT_EQ(label.text, "01:01") << "60.98 s left: 61.98 shown as 1 minute 1 second";
    // Ends on the first frame with less than a second left. At exactly 1 the label would still say
    // 00:02, as 1 + 1 = 2.
    while (timer.TimeLeft >= 1)
        w.Frame(0.02f);
    EXPECT_EQ(label.text, "00:01");
    // The label is checked before each step, so every value from just under 1 down to 0 is
    // covered. The loop ends on the first value below zero.
    while (timer.TimeLeft >= 0) {
        EXPECT_EQ(label.text, "00:01") << timer.TimeLeft;
        w.Frame(0.02f);
    }
    EXPECT_EQ(label.text, "00:00") << "the frame in which the time fell below zero";
    // The frame that crosses zero still counts as a running one. The message comes from the next
    // frame, which finds the time already used up, switches the timer off and sets the time to 0.
    EXPECT_EQ(w.Count(LogLevel::Info, "Time is UP!"), 0);
    w.Frame(0.02f);
    EXPECT_EQ(w.Count(LogLevel::Info, "Time is UP!"), 1);
    EXPECT_FALSE(timer.TimerOn);
    EXPECT_EQ(timer.TimeLeft, 0);
    // Further frames must not repeat the message once the timer is off.
    w.StepFrames(10, 0.02f);
    EXPECT_EQ(w.Count(LogLevel::Info, "Time is UP!"), 1);

    // Already out of time at start: said on the first frame, the label untouched.
    auto& done = w.scene().CreateObject("Done").AddComponent<TimerScript>();
    done.TimerTxt = &label;
    // A text the timer would not write itself, so that a write to the label would show. The first
    // timer shares this label but has stopped.
    label.text = "--";
    w.Frame(0.02f);
    EXPECT_EQ(w.Count(LogLevel::Info, "Time is UP!"), 2);
    EXPECT_FALSE(done.TimerOn);
    EXPECT_EQ(label.text, "--");

    struct Case {
        float left;
        const char* shown;
    };
    // Worked through: 0.4 + 1 = 1.4 gives 1 s, 58.5 + 1 = 59.5 gives 59 s, 59.5 + 1 = 60.5 gives
    // one minute, and -0.01 + 1 = 0.99 gives 0. In the last case 6000.5 s make 100 minutes, which
    // are not carried into hours.
    for (Case c : {Case{0.4f, "00:01"}, Case{58.5f, "00:59"}, Case{59.5f, "01:00"}, Case{-0.01f, "00:00"},
                   Case{5999.5f, "100:00"}})
        EXPECT_EQ(TimerScript::FormatTime(c.left), c.shown) << c.left;
}

TEST(SkyCamera, FollowsThePlayerCameraAtAFiftiethOfItsMovement) {
    GameWorld w;
    SceneObject& player = w.scene().CreateObject("Main Camera");
    auto& playerCam = player.AddComponent<Camera>();
    playerCam.fieldOfView = 75;
    player.transform().SetPositionAndRotation({100, 10, -50}, Quaternion::Euler({10, 40, 0}));
    SceneObject& box = w.scene().CreateObject("Sky Box");
    box.transform().SetPosition({0, 500, 0});
    SceneObject& skyObj = w.scene().CreateObject("Sky Camera");
    auto& skyCam = skyObj.AddComponent<Camera>();
    auto& sky = skyObj.AddComponent<SkyCamera>();
    sky.PlayerCamera = &playerCam;
    sky.SkyboxLocation = &box.transform();
    w.Frame(0.02f);
    // The player's position divided by 50 is added to the box's: (100, 10, -50) / 50 = (2, 0.2,
    // -1), and with (0, 500, 0) that makes (2, 500.2, -1).
    ExpectNear(skyObj.transform().position(), {2, 500.2f, -1});
    // Only the movement is scaled down; rotation and field of view are taken over whole.
    EXPECT_LT(Quaternion::Angle(skyObj.transform().rotation(), player.transform().rotation()), 1e-3f);
    EXPECT_EQ(skyCam.fieldOfView, 75);

    // Without a player camera set (or once it is gone, as with a respawned player) it follows the
    // camera tagged "MainCamera".
    w.scene().Destroy(player);
    SceneObject& next = w.scene().CreateObject("Main Camera");
    next.SetTag("MainCamera");
    next.AddComponent<Camera>().fieldOfView = 50;
    next.transform().SetPosition({-50, 0, 100});
    w.Frame(0.02f);
    // With two frames, finding the new camera in one and following it in the next also passes.
    w.Frame(0.02f);
    EXPECT_EQ(sky.PlayerCamera.get(), next.GetComponent<Camera>());
    // (-50, 0, 100) / 50 = (-1, 0, 2), again added to the box at height 500.
    ExpectNear(skyObj.transform().position(), {-1, 500, 2});
    EXPECT_EQ(skyCam.fieldOfView, 50);
    // With only its depth cleared, the player's camera draws over the sky image already there
    // instead of wiping it.
    EXPECT_EQ(next.GetComponent<Camera>()->clearFlags, CameraClearFlags::Depth);
}

TEST(LastSelected, HoldsTheSelectionBeforeTheCurrentOne) {
    GameWorld w;
    auto& events = w.scene().CreateObject("EventSystem").AddComponent<EventSystem>();
    auto& last = w.scene().CreateObject("Menu").AddComponent<LastSelected>();
    last.eventSystem = &events;
    std::vector<Button*> buttons;
    for (const char* n : {"A", "B", "C"})
        buttons.push_back(&w.scene().CreateObject(n).AddComponent<Button>());
    // A frame with nothing selected, so the component has started before the first selection is
    // made.
    w.Frame(0.02f);
    for (Button* b : buttons) {
        // One frame for each selection gives the component the chance to see every change. After
        // A, B and C the one before the current is B.
        b->Select();
        w.Frame(0.02f);
    }
    EXPECT_EQ(last.lastSelectedGameObject.get(), &buttons[1]->object());
    EXPECT_EQ(last.currentSelectedGameObject_Recent.get(), &buttons[2]->object());
    w.Frame(0.02f); // no change: kept
    EXPECT_EQ(last.lastSelectedGameObject.get(), &buttons[1]->object());

    // AutoSelect gives the button on its own object the focus when it starts.
    SceneObject& first = w.scene().CreateObject("First");
    first.AddComponent<Button>();
    first.AddComponent<AutoSelect>();
    w.Frame(0.02f);
    EXPECT_EQ(events.currentSelection(), &first);
}

TEST(Activation, SetActiveStartAtOnceMyControllerAfterSevenSeconds) {
    GameWorld w;
    SceneObject& car = w.scene().CreateObject("Car");
    SceneObject& late = w.scene().CreateObject("Late Car");
    car.SetActive(false);
    late.SetActive(false);
    // Both switches sit on objects of their own, apart from the cars, which start inactive.
    w.scene().CreateObject("Starter").AddComponent<SetActiveStart>().car = &car;
    w.scene().CreateObject("Timer").AddComponent<MyController>().target = &late;
    w.Frame(0.02f);
    EXPECT_TRUE(car.activeSelf());
    w.StepFrames(345, 0.02f); // 6.9 s after the start
    EXPECT_FALSE(late.activeSelf());
    w.StepFrames(10, 0.02f); // 7.1 s
    EXPECT_TRUE(late.activeSelf());
}

TEST(Billboards, BillboardShowsItsFrontToTheCameraFaceCamTakesTheCamerasOrientation) {
    GameWorld w;
    SceneObject& camObj = w.scene().CreateObject("Player Camera");
    camObj.SetTag("PlayerCam");
    camObj.AddComponent<Camera>();
    // Pitch, yaw and roll are all set, so a label that took over only part of the camera's
    // rotation would fail.
    camObj.transform().SetPositionAndRotation({0, 2, -10}, Quaternion::Euler({20, 30, 5}));
    SceneObject& sign = w.scene().CreateObject("Sign");
    sign.transform().SetPosition({3, 0, 4});
    auto& board = sign.AddComponent<Billboard>();
    SceneObject& label = w.scene().CreateObject("Label");
    label.transform().SetPosition({-2, 1, 0});
    label.AddComponent<FaceCam>();
    w.Frame(0.02f);
    EXPECT_EQ(board.cam.get(), camObj.GetComponent<Camera>()) << "the first camera of the scene";
    // (3, 0, 4) - (0, 2, -10) = (3, -2, 14), about 12 degrees to the right, while the camera
    // itself is turned by 30. A sign that merely copied the camera's rotation would fail here.
    Vector3 fromCamera = (sign.transform().position() - camObj.transform().position()).normalized();
    EXPECT_LT(Vector3::Angle(sign.transform().forward(), fromCamera), 0.01f)
        << "its -Z side faces the camera";
    EXPECT_LT(Quaternion::Angle(label.transform().rotation(), camObj.transform().rotation()), 0.01f);
}

TEST(ButtonAudio, PlaysItsClipFromTheStart) {
    GameWorld w;
    SceneObject& o = w.scene().CreateObject("Button");
    auto& source = o.AddComponent<AudioSource>();
    // Switched off so that the playing seen below can only come from playClip.
    source.playOnAwake = false;
    auto& click = o.AddComponent<ButtonAudio>();
    click.audioSource = &source;
    click.audioClip = w.assets().Load<AudioClip>("sounds/click");
    // Without a loaded clip, the comparison below could pass with both sides empty.
    ASSERT_TRUE(click.audioClip);
    w.Frame(0.02f);
    click.playClip();
    EXPECT_EQ(source.clip(), click.audioClip);
    EXPECT_TRUE(source.isPlaying());
    // No frame has run since playClip, so the position is still at the start.
    EXPECT_NEAR(source.time(), 0, 1e-6f);
}
