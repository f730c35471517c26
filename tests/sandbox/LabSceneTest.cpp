// The physics lab scene as a player meets it: with the on-screen controls and with mouse and keyboard.
#include "tests/sandbox/GunWorld.h"

using namespace propyard;
using namespace propyard::test;

namespace {

struct Lab {
    GameWorld w;
    InputFeed& feed = InputFeed::Install(w);
    PhysicsGunInteractionBehavior* gun = nullptr;
    FirstPersonController* fpc = nullptr;
    Lab() {
        std::string error;
        EXPECT_TRUE(w.scenes().LoadBuildList(error)) << error;
        if (!w.Load("lab")) return;
        gun = w.scene().FindObjectOfType<PhysicsGunInteractionBehavior>();
        fpc = w.scene().FindObjectOfType<FirstPersonController>();
        w.StepFrames(30, kGunFrame);
    }
    void Aim(const char* name) {
        Vector3 d = w.scene().Find(name)->transform().position() - fpc->cameraTransform->position();
        fpc->SetLook(std::atan2(d.x, d.z) * Maths::Rad2Deg,
                     -std::atan2(d.y, Vector2(d.x, d.z).magnitude()) * Maths::Rad2Deg);
    }
    Vector2 Button(const char* name) {
        return RectCentre(w.scene()
                              .Find(std::string("Touch Overlay/") + name)
                              ->GetComponent<RectTransform>()
                              ->ScreenRect());
    }
    SceneObject* Held() const {
        return gun->CurrentGrabbedTransform() ? &gun->CurrentGrabbedTransform()->object() : nullptr;
    }
};

} // namespace

TEST(LabScene, PlaysWithTheOnScreenControls) {
    Lab lab;
    ASSERT_NE(lab.gun, nullptr);
    ASSERT_NE(lab.fpc, nullptr);
    SceneObject& frozen = *lab.w.scene().Find("Frozen Box");
    Rigidbody& body = *frozen.GetComponent<Rigidbody>();
    ASSERT_TRUE(body.isKinematic());
    lab.Aim("Frozen Box");

    // A finger holds FIRE: the frozen box under the crosshair is grabbed and outlined.
    const Vector2 fire = lab.Button("Fire");
    lab.feed.Next([=](Input& in) { in.TouchDown(1, fire); });
    lab.w.StepFrames(3, kGunFrame);
    ASSERT_EQ(lab.Held(), &frozen);
    EXPECT_NE(frozen.GetComponent<Outline>(), nullptr);
    const float distance = lab.gun->_currentGrabDistance;

    // A second finger taps PUSH: the box goes two units further out (along the player's level forward,
    // so a little less along a view that looks up at it).
    auto tap = [&](const char* button) {
        const Vector2 at = lab.Button(button);
        lab.feed.Next([=](Input& in) { in.TouchDown(2, at); });
        lab.w.Frame(kGunFrame);
        lab.feed.Next([](Input& in) { in.TouchUp(2); });
        lab.w.StepFrames(2, kGunFrame);
    };
    tap("ForwardScroll");
    EXPECT_NEAR(lab.gun->_currentGrabDistance, distance + 2, 0.05f);
    tap("Back");
    EXPECT_NEAR(lab.gun->_currentGrabDistance, distance, 0.05f);

    // FREEZE lets the frozen box go as a dynamic body; it falls, and FIRE still held grabs nothing.
    tap("Freeze");
    EXPECT_EQ(lab.Held(), nullptr);
    EXPECT_FALSE(body.isKinematic());
    const float y = body.position().y;
    lab.w.StepFrames(15, kGunFrame);
    EXPECT_LT(body.position().y, y - 0.2f);
    EXPECT_EQ(lab.Held(), nullptr);
    lab.feed.Next([](Input& in) { in.TouchUp(1); });
    lab.w.StepFrames(2, kGunFrame);
    lab.w.CheckLog();
}

TEST(LabScene, PlaysWithMouseAndKeyboard) {
    Lab lab;
    ASSERT_NE(lab.gun, nullptr);
    SceneObject& crate = *lab.w.scene().Find("Box 1 kg (2)");
    // M locks the cursor; the left button is then "Fire".
    lab.feed.Key(KeyCode::M, true);
    lab.w.Frame(kGunFrame);
    lab.feed.Key(KeyCode::M, false);
    lab.w.Frame(kGunFrame);
    ASSERT_TRUE(lab.w.input().cursorLocked());
    lab.w.StepFrames(60, kGunFrame); // the stack settles
    lab.Aim("Box 1 kg (2)");
    lab.feed.Next([](Input& in) { in.SetMouseButton(0, true); });
    lab.w.StepFrames(2, kGunFrame);
    ASSERT_EQ(lab.Held(), &crate);

    // R turns the crate with the mouse and keeps the view still; the snapped-axis label shows with Shift.
    const float yaw = lab.fpc->yaw();
    const Quaternion before = crate.transform().rotation();
    lab.feed.Key(KeyCode::R, true);
    lab.feed.move = {30, 0};
    lab.w.StepFrames(20, kGunFrame);
    lab.feed.move = {};
    EXPECT_EQ(lab.fpc->yaw(), yaw);
    EXPECT_GT(Quaternion::Angle(before, crate.transform().rotation()), 30);
    Text* label = lab.w.scene().FindObjectOfType<GUIController>()->_rotationText.get();
    ASSERT_NE(label, nullptr);
    EXPECT_FALSE(label->object().activeInHierarchy());
    lab.feed.Key(KeyCode::LeftShift, true);
    lab.w.Frame(kGunFrame);
    EXPECT_TRUE(label->object().activeInHierarchy());
    EXPECT_EQ(label->text, "Snapped Axis = Player Axis");
    lab.feed.Key(KeyCode::LeftShift, false);
    lab.feed.Key(KeyCode::R, false);
    lab.w.Frame(kGunFrame);

    // The wheel pulls it closer; letting go while the view turns throws it.
    const float distance = lab.gun->_currentGrabDistance;
    lab.feed.Next([](Input& in) { in.AddScroll(-2); });
    lab.w.StepFrames(2, kGunFrame);
    EXPECT_NEAR(lab.gun->_currentGrabDistance, distance - 1, 0.05f);
    lab.feed.move = {40, 0};
    lab.w.StepFrames(10, kGunFrame);
    lab.feed.Next([](Input& in) { in.SetMouseButton(0, false); });
    lab.w.Frame(kGunFrame);
    lab.feed.move = {};
    EXPECT_EQ(lab.Held(), nullptr);
    EXPECT_GT(crate.GetComponent<Rigidbody>()->velocity().magnitude(), 2) << "thrown";
    EXPECT_GT(Maths::DeltaAngle(yaw, lab.fpc->yaw()), 10) << "the view turns again";
    lab.w.CheckLog();
}

// The lab's own panel lies on a canvas drawn below the touch overlay, whose look pad covers the whole
// screen: a finger or the free mouse on a slider drags the slider (not the view), and 1x sets the time
// scale back. Sort orders decide what is drawn on top, not which of them a press on a control reaches.
TEST(LabScene, ThePanelSlidersAndTheirButtonTakeFingersAndTheMouse) {
    Lab lab;
    ASSERT_NE(lab.fpc, nullptr);
    Slider& time = *lab.w.scene().Find("Lab HUD/Sliders/Time Scale")->GetComponent<Slider>();
    Slider& ball = *lab.w.scene().Find("Lab HUD/Sliders/Object Scale")->GetComponent<Slider>();
    const Rect timeRect = time.screenRect(), ballRect = ball.screenRect();
    const Vector2 oneX = RectCentre(lab.w.scene().Find("Lab HUD/Sliders/Real Time")->GetComponent<RectTransform>()->ScreenRect());
    const float yaw = lab.fpc->yaw(), pitch = lab.fpc->pitch();
    ASSERT_EQ(time.value(), 1);

    // The finger: down on the time slider's left part, dragged to its right end, lifted.
    const Vector2 left{timeRect.x + timeRect.width * 0.1f, timeRect.y + timeRect.height * 0.5f};
    lab.feed.Next([=](Input& in) { in.TouchDown(2, left); });
    lab.w.Frame(kGunFrame);
    EXPECT_LT(time.value(), 0.5f);
    EXPECT_NEAR(lab.w.time().timeScale(), time.value(), 1e-4f);
    lab.feed.Next([=](Input& in) { in.TouchMove(2, {timeRect.x + timeRect.width, left.y}); });
    lab.w.Frame(kGunFrame);
    EXPECT_FLOAT_EQ(time.value(), time.maxValue);
    lab.feed.Next([](Input& in) { in.TouchUp(2); });
    lab.w.StepFrames(2, kGunFrame);
    EXPECT_EQ(lab.fpc->yaw(), yaw) << "the drag worked the slider, not the view";
    EXPECT_EQ(lab.fpc->pitch(), pitch);

    // 1x by a tap within one frame.
    lab.feed.Next([=](Input& in) {
        in.TouchDown(3, oneX);
        in.TouchUp(3);
    });
    lab.w.StepFrames(2, kGunFrame);
    EXPECT_EQ(time.value(), 1);
    EXPECT_NEAR(lab.w.time().timeScale(), 1, 1e-4f);

    // The free mouse drags the ball-size slider the same way, without capturing the cursor.
    ASSERT_FALSE(lab.w.input().cursorLocked());
    const Vector2 from{ballRect.x + ballRect.width * 0.5f, ballRect.y + ballRect.height * 0.5f};
    lab.feed.Next([=](Input& in) {
        in.SetMousePosition(from);
        in.SetMouseButton(0, true);
    });
    lab.w.Frame(kGunFrame);
    lab.feed.Next([=](Input& in) { in.SetMousePosition({ballRect.x + ballRect.width * 0.9f, from.y}); });
    lab.w.Frame(kGunFrame);
    lab.feed.Next([](Input& in) { in.SetMouseButton(0, false); });
    lab.w.StepFrames(2, kGunFrame);
    EXPECT_NEAR(ball.value(), ball.minValue + (ball.maxValue - ball.minValue) * 0.9f, 0.05f);
    EXPECT_FALSE(lab.w.input().cursorLocked()) << "a press on a control does not capture the mouse";
    EXPECT_EQ(lab.fpc->yaw(), yaw);
    lab.w.CheckLog();
}
