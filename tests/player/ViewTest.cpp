// View sway and the flashlight.
#include "player/view/FlashLight.h"
#include "player/view/Sway.h"
#include "player/view/WeaponSway.h"
#include "player/view/WeaponSwayOld.h"
#include "tests/player/PlayerWorld.h"

using namespace propyard;
using namespace propyard::test;

namespace {

// Installs a feed on the world that overrides both look axes whenever it runs. The lambda copies x
// and y because it outlives this call: the feed stays until another replaces it, so the tests
// clear it at their end.
void Axes(PlayerWorld& w, float x, float y) {
    w.feedModule->feed = [x, y](Input& in) {
        in.OverrideAxis("Mouse X", x);
        in.OverrideAxis("Mouse Y", y);
    };
}

} // namespace

TEST(ViewSway, WeaponSwayTrailsTheLookWithinItsLimit) {
    EXPECT_EQ(WeaponSway{}.Offset(10, -1), Vector2(0, 0)) << "inert without values";
    WeaponSway s;
    s.value = 0.02f;
    s.maxAmount = 0.06f;
    // The offset is the negated look times value, limited to maxAmount: -10 x 0.02 = -0.2 is cut
    // to -0.06, while 1 x 0.02 = 0.02 fits and passes unchanged.
    EXPECT_NEAR(s.Offset(10, -1).x, -0.06f, 1e-6f) << "clamped";
    EXPECT_NEAR(s.Offset(10, -1).y, 0.02f, 1e-6f);

    PlayerWorld w;
    for (bool old : {false, true}) {
        SceneObject& o = w.scene().CreateObject(old ? "Old Holder" : "Holder");
        o.transform().SetLocalPosition({0.3f, -0.2f, 0.5f});
        // Both branches bind to WeaponSway&, so the two components are held to one set of
        // expectations.
        WeaponSway& sway = old ? o.AddComponent<WeaponSwayOld>() : o.AddComponent<WeaponSway>();
        sway.value = 0.02f;
        sway.maxAmount = 0.06f;
        sway.smooth = 100; // frame time x smooth above 1: snaps to the target
        Axes(w, 10, -1);
        w.Step();
        // The offset is added to the position the holder started from: 0.3 - 0.06 = 0.24 and -0.2
        // + 0.02 = -0.18, with z untouched.
        EXPECT_LT(Vector3::Distance(o.transform().localPosition(), {0.24f, -0.18f, 0.5f}), 1e-5f) << old;
        sway.smooth = 5;
        Axes(w, 0, 0);
        w.Step(200);
        EXPECT_LT(Vector3::Distance(o.transform().localPosition(), {0.3f, -0.2f, 0.5f}), 1e-4f)
            << "drifts back";
    }
    w.feedModule->feed = nullptr;
}

TEST(ViewSway, SwayTiltsAgainstTheLookOnlyWhenItIsMine) {
    PlayerWorld w;
    SceneObject& o = w.scene().CreateObject("View");
    const Quaternion rest = Quaternion::Euler(0, 20, 0);
    o.transform().SetLocalRotation(rest);
    Sway& sway = o.AddComponent<Sway>();
    sway.intensity = 2;
    sway.smooth = 1000;
    // One frame at the rest pose before look input arrives.
    w.Step();
    Axes(w, 3, 0);
    w.Step();
    EXPECT_LT(Quaternion::Angle(o.transform().localRotation(), rest), 1e-3f) << "not mine: input ignored";
    sway.isMine = true;
    w.Step();
    // Look 3 x intensity 2 gives 6 degrees, turned the opposite way about the up axis and applied
    // on top of the rest rotation.
    EXPECT_LT(
        Quaternion::Angle(o.transform().localRotation(), rest * Quaternion::AngleAxis(-6, Vector3::up())),
        1e-2f);
    Axes(w, 0, 1);
    w.Step();
    EXPECT_LT(
        Quaternion::Angle(o.transform().localRotation(), rest * Quaternion::AngleAxis(2, Vector3::right())),
        1e-2f);
    // The feed still reports a vertical look of 1 here, so settling back shows that the input is
    // dropped, not that it ended.
    sway.isMine = false;
    sway.smooth = 10;
    w.Step(100);
    EXPECT_LT(Quaternion::Angle(o.transform().localRotation(), rest), 1e-2f) << "settles back";
    w.feedModule->feed = nullptr;
}

namespace {

// The light sits on an object of its own, so switching it off leaves the FlashLight component
// active to hear the key. w has to be declared first because the initializer of light uses it.
struct Torch {
    PlayerWorld w;
    SceneObject& light = w.scene().CreateObject("Light");
    FlashLight* torch = nullptr;
    Torch() {
        light.AddComponent<Light>().type = LightType::Spot;
        light.SetActive(false);
        SceneObject& o = w.scene().CreateObject("Flashlight");
        AudioSource& click = o.AddComponent<AudioSource>();
        click.playOnAwake = false;
        click.SetClip(w.assets().Load<AudioClip>("sounds/click"));
        torch = &o.AddComponent<FlashLight>();
        torch->lightSource = &light;
        torch->clickSound = &click;
        w.Step();
    }
    // Presses "FKey" for one frame, then waits `frames` frames.
    void Press(int frames) {
        w.Press("FKey");
        w.Step();
        w.Release("FKey");
        w.Step(frames);
    }
};

} // namespace

TEST(Flashlight, PressesWithinTheLockAreDropped) {
    Torch t;
    t.Press(4); // 0.0 s
    EXPECT_TRUE(t.torch->isOn);
    EXPECT_TRUE(t.light.activeSelf());
    t.Press(9); // 0.1 s: locked
    EXPECT_TRUE(t.light.activeSelf());
    t.Press(0); // 0.3 s
    EXPECT_FALSE(t.torch->isOn);
    EXPECT_FALSE(t.light.activeSelf());
    // The dropped press makes no click either: three presses, two sounds.
    EXPECT_EQ(t.w.Played("click"), 2u);
}

TEST(Flashlight, TheLockHoldsWhileTimeStandsStillAndEndsWithTheObject) {
    Torch t;
    t.Press(0);
    EXPECT_TRUE(t.torch->failSafe);
    t.w.time().SetTimeScale(0);
    t.Press(30);
    t.Press(30);
    EXPECT_TRUE(t.torch->isOn) << "locked while the time scale is 0";
    EXPECT_TRUE(t.torch->failSafe);
    t.w.time().SetTimeScale(1);
    // 15 frames are 0.3 s of running game time, enough for the lock to end.
    t.w.Step(15);
    EXPECT_FALSE(t.torch->failSafe);
    t.Press(0);
    EXPECT_FALSE(t.torch->isOn);
    // Switched off while locked: the pending unlock ends with the object, the lock goes when it is back.
    t.torch->object().SetActive(false);
    // 0.4 s pass while the object is inactive, longer than the lock lasts, yet no unlock can come
    // from the inactive object.
    t.w.Step(20);
    t.torch->object().SetActive(true);
    t.Press(0);
    EXPECT_TRUE(t.torch->isOn);
}
