// The time-scale slider and button, the scale slider and the snapping-angle slider, bound in data.
#include "sandbox/sliders/AngleSlider.h"
#include "sandbox/sliders/SliderScale.h"
#include "sandbox/sliders/TimeScaleSlider.h"
#include "sandbox/sliders/timeSpeed.h"
#include "tests/sandbox/GunWorld.h"

using namespace propyard;
using namespace propyard::test;

namespace {

// Continues the object list of another scene: it opens with the comma after the last object there
// and closes the list and the scene itself. The ids 21 to 23 link the sliders to their targets, so
// they must differ from the ids already used in that scene.
const char* kSliders = R"(,
  {"name": "Canvas", "components": [{"type": "Canvas"}], "children": [
    {"name": "Time", "components": [{"type": "RectTransform"},
       {"type": "Slider", "minValue": 0.1, "maxValue": 2, "value": 1,
        "onValueChanged": [{"target": {"ref": 21}, "call": "TimeScaleSlider.SetTimeScale"}]},
       {"id": 21, "type": "TimeScaleSlider"}]},
    {"name": "Real Time", "components": [{"type": "RectTransform"},
       {"type": "Button", "onClick": [{"target": {"ref": 22}, "call": "timeSpeed.Speed"}]}, {"id": 22, "type": "timeSpeed"}]},
    {"id": 23, "name": "Size", "components": [{"type": "RectTransform"}, {"type": "Slider", "minValue": 0, "maxValue": 3, "value": 1}]},
    {"name": "Angle", "components": [{"type": "RectTransform"}, {"type": "Slider", "minValue": 1, "maxValue": 90, "value": 30},
                                     {"type": "AngleSlider"}],
     "children": [{"name": "Value", "components": [{"type": "RectTransform"}, {"type": "Text", "text": "?"}]}]}]},
  {"name": "Scaled", "position": [20, 0, 20], "components": [{"type": "SliderScale", "slider": {"ref": 23}}]},
  {"name": "Faller", "position": [20, 30, 20], "components": [{"type": "SphereCollider"}, {"type": "Rigidbody"}]}
]})";

// Cuts the scene before its last closing line and lets kSliders supply the ending. The scene text
// must close with a line that starts with "]}", because that is the place searched for, from the
// back.
std::string WithSliders(std::string scene) {
    size_t end = scene.rfind("\n]}");
    return scene.substr(0, end) + kSliders;
}

// Marks the end of a one-second wait, which makes it visible whether timed sequences count game
// time or real time.
struct Timer : Component {
    bool done = false;
    void OnStarted() override { StartSequence(Run()); }
    Sequence Run() {
        co_await WaitSeconds(1);
        done = true;
    }
};

} // namespace

TEST(Sliders, TimeScaleSlowsPhysicsAndTimedSequencesAndTheButtonRestoresIt) {
    GunWorld g(WithSliders(kGunScene));
    Slider& slider = *g.Obj("Canvas/Time").GetComponent<Slider>();
    Rigidbody& faller = g.Body("Faller");
    EXPECT_FLOAT_EQ(g.w->time().timeScale(), 1) << "the slider's start value is not sent";
    slider.SetValue(0.25f);
    EXPECT_FLOAT_EQ(g.w->time().timeScale(), 0.25f);

    Timer& timer = g.Obj("Scaled").AddComponent<Timer>();
    // Both values are sampled now because the body is already moving. The expected fall is worked
    // out from this state and not from rest.
    const float y0 = faller.position().y, v0 = faller.velocity().y; // falling since the scene started
    g.Frames(50); // one second of real time, a quarter of game time
    const float t = 0.25f;
    // A quarter second of gravity adds about 2.45 to the falling speed. The tolerance of 0.25 is a
    // little more than one full physics step contributes (9.81 x 0.02 = 0.196).
    EXPECT_NEAR(faller.velocity().y, v0 - 9.81f * t, 0.25f);
    EXPECT_NEAR(faller.position().y - y0, v0 * t - 0.5f * 9.81f * t * t, 0.06f);
    g.Frames(140);
    EXPECT_FALSE(timer.done) << "3.8 s of real time are 0.95 s of game time";
    // Twenty more frames bring the total to 4.2 s of real time, or 1.05 s of game time, just past
    // the one-second wait.
    g.Frames(20);
    EXPECT_TRUE(timer.done);

    g.Obj("Canvas/Real Time").GetComponent<Button>()->Press();
    EXPECT_FLOAT_EQ(g.w->time().timeScale(), 1);
    g.w->CheckLog();
}

TEST(Sliders, ScaleFollowsItsSliderEveryPhysicsStep) {
    GunWorld g(WithSliders(kGunScene));
    Slider& size = *g.Obj("Canvas/Size").GetComponent<Slider>();
    Transform& scaled = g.Obj("Scaled").transform();
    EXPECT_EQ(scaled.localScale(), Vector3(1, 1, 1));
    size.SetValue(2);
    // The slider has already moved here, so the unchanged scale shows that the value is applied by
    // the physics step and not by the slider's own notification.
    g.w->Frame(0); // no physics step: not yet
    EXPECT_EQ(scaled.localScale(), Vector3(1, 1, 1));
    g.Frames();
    EXPECT_EQ(scaled.localScale(), Vector3(2, 2, 2));
    scaled.SetLocalScale({5, 5, 5}); // overwritten at the next step, the slider resting
    g.Frames();
    EXPECT_EQ(scaled.localScale(), Vector3(2, 2, 2));
    size.SetValue(0);
    g.Frames();
    EXPECT_EQ(scaled.localScale(), Vector3(0, 0, 0)) << "collapsed to a point";
    g.w->CheckLog();
}

TEST(Sliders, TheAngleSliderSetsTheGridOnlyOnceMoved) {
    GunWorld g(WithSliders(kGunScene));
    Slider& angle = *g.Obj("Canvas/Angle").GetComponent<Slider>();
    Text& label = *g.Obj("Canvas/Angle/Value").GetComponent<Text>();
    EXPECT_EQ(label.text, "30") << "shows the slider's start value";
    EXPECT_FLOAT_EQ(g.gun->SnapRotationDegrees, 45) << "the gun keeps its own grid until the slider moves";

    // The first real move sends the value to the gun and the label together. Until then the label
    // showed 30 while the gun used 45, so the two agree from here on.
    angle.SetValue(15);
    EXPECT_FLOAT_EQ(g.gun->SnapRotationDegrees, 15);
    EXPECT_EQ(label.text, "15");
    // The next snap uses 15-degree steps: 22 degrees go to 15 (to 0 on the 45-degree grid).
    g.Body("Light").SetRotation(Quaternion::Euler(0, 22, 0));
    g.Grab("Light");
    g.feed->Key(KeyCode::R, true);
    g.Frames();
    g.feed->Key(KeyCode::LeftShift, true);
    g.Frames();
    // 22 / 15 is about 1.47 and rounds to 1, hence 15 degrees. On the old grid 22 / 45 is about
    // 0.49 and rounds to 0, so the result tells which grid was used.
    EXPECT_LT(AngleBetween(g.gun->_desiredRotation, Quaternion::Euler(0, 15, 0)), 0.05f);
    angle.SetValue(22.5f);
    // A fraction is shown as it is, while whole values such as 15 appear without a decimal point.
    EXPECT_EQ(label.text, "22.5");
    g.w->CheckLog();

    // Without a physics gun the slider shows its start value and is otherwise ignored.
    const std::string gunComponent =
        R"({"type": "PhysicsGunInteractionBehavior", "_grabLayer": ["Props"], "_laserStartPoint": {"ref": 4}},)";
    std::string scene = WithSliders(kGunScene);
    scene.replace(scene.find(gunComponent), gunComponent.size(), "");
    GunWorld bare(scene);
    // The beam's complaint about the absent gun is expected in this scene and is claimed before
    // the log is checked at the end.
    bare.w->Claim(LogLevel::Error, "GunLineRenderer is missng a PhysicsGunInteractionBehavior");
    Text& bareLabel = *bare.Obj("Canvas/Angle/Value").GetComponent<Text>();
    EXPECT_EQ(bareLabel.text, "30");
    bare.Obj("Canvas/Angle").GetComponent<Slider>()->SetValue(60);
    // The label keeps 30 although the slider now stands at 60: with no gun to take the angle, the
    // move is not shown either.
    EXPECT_EQ(bareLabel.text, "30");
    bare.w->CheckLog();
}

// The time scale outlives scenes: a slider that starts later shows the scale in force.
TEST(Sliders, ATimeScaleSliderStartsAtTheScaleInForce) {
    GunWorld g(WithSliders(kGunScene));
    g.w->time().SetTimeScale(0.5f);
    SceneObject& later = g.w->scene().CreateObject("Later");
    later.AddComponent<RectTransform>();
    Slider& shown = later.AddComponent<Slider>();
    // The range is set before the TimeScaleSlider is added, so that 0.5 lies within it when the
    // scale is taken over.
    shown.minValue = 0.1f;
    shown.maxValue = 2;
    later.AddComponent<TimeScaleSlider>();
    g.Frames(1);
    // Both directions are checked: the slider has taken the scale in force, and it has not pushed
    // a value of its own back over it.
    EXPECT_FLOAT_EQ(shown.value(), 0.5f);
    EXPECT_FLOAT_EQ(g.w->time().timeScale(), 0.5f);
}
