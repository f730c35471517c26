// Camera shake, the ammo displays and the liquid container they fill.
#include "player/feedback/LiquidAmmoDisplay.h"
#include "player/feedback/TextAmmoDisplay.h"
#include "sandbox/liquid/LiquidContainer.h"
#include "tests/player/PlayerWorld.h"
#include <cmath>

using namespace propyard;
using namespace propyard::test;

namespace {

// Builds a liquid container on an object of its own in the given scene, for the tests that drive
// its level and wobble. The container is added last, when the renderer already has its mesh and
// material. The tests then read the results back from the material or from the container's wobble
// fields.
LiquidContainer& MakeContainer(Scene& scene, Engine& e, const char* name = "Bottle") {
    SceneObject& o = scene.CreateObject(name);
    MeshRenderer& r = o.AddComponent<MeshRenderer>();
    r.mesh = e.assets().Load<Mesh>("meshes/cylinder");
    r.SetSharedMaterial(Material::Create("Liquid"));
    return o.AddComponent<LiquidContainer>();
}

// Reads the value from the material, so a test checks what the shader receives.
float Fill(const LiquidContainer& c) {
    return c.material()->GetFloat("_FillAmount");
}

} // namespace

TEST(CameraShake, OneShotJittersWithinItsStrengthThenReturnsExactly) {
    PlayerWorld w;
    w.MakePlayer({w.MakeWeapon({.trigger = TriggerType::Manual})}, {{1, 10}});
    w.Step(5);
    CameraShaker* shaker = CameraShaker::Instance(w);
    Transform& cam = shaker->transform();
    // A copy of the resting position, since the shake moves the transform itself.
    const Vector3 rest = cam.localPosition();
    w.Current()->Fire();
    int moved = 0;
    // Nine frames of 0.02 s end at 0.18 s, inside the 0.2 s shake. The two frames after the loop
    // reach 0.22 s, when the exact resting position must be back.
    for (int i = 0; i < 9; ++i) {
        w.Step();
        EXPECT_LE(Vector3::Distance(cam.localPosition(), rest), 0.05f + 1e-6f);
        moved += cam.localPosition() != rest;
    }
    EXPECT_GE(moved, 8);
    w.Step(2);
    EXPECT_EQ(cam.localPosition(), rest) << "0.2 s later: back exactly";
}

TEST(AmmoDisplays, LiquidLevelFollowsTheClip) {
    PlayerWorld w;
    auto t =
        w.MakeWeapon({.name = "Bubbler", .trigger = TriggerType::Manual, .fireRate = 0.05f, .clipSize = 4});
    // The tank is built inside the weapon's template, so the spawned weapon carries its own copy.
    // The test therefore looks that copy up instead of reading tank.
    LiquidContainer& tank = MakeContainer(t->prototypes(), w, "Tank");
    tank.transform().SetParent(&t->root().transform());
    LiquidAmmoDisplay& display = tank.object().AddComponent<LiquidAmmoDisplay>();
    display.Container = &tank;
    display.MinLiquidAmount = 0.2f;
    display.MaxLiquidAmount = 0.8f;
    t->root().GetComponent<Weapon>()->AmmoDisplay = &display;
    w.MakePlayer({t}, {});
    w.Step();
    Weapon* gun = w.Current();
    LiquidContainer* mine = gun->GetComponentInChildren<LiquidContainer>();
    ASSERT_NE(mine, nullptr);
    EXPECT_NEAR(Fill(*mine), 0.8f, 1e-6f) << "full clip";
    gun->Fire();
    // The level runs linearly from MinLiquidAmount to MaxLiquidAmount: 3 of 4 rounds give 0.2 +
    // 0.75 * 0.6 = 0.65.
    EXPECT_NEAR(Fill(*mine), 0.65f, 1e-6f);
    for (int i = 0; i < 3; ++i) {
        // 10 frames are 0.2 s, longer than the 0.05 s fire rate, so the next shot is not held
        // back. The inventory is empty, so no reload refills the clip.
        w.Step(10);
        gun->Fire();
    }
    EXPECT_EQ(gun->ClipContent(), 0);
    EXPECT_NEAR(Fill(*mine), 0.2f, 1e-6f) << "empty clip";
    display.UpdateAmount(1, 0); // a clip size of 0 shows empty rather than dividing by zero
}

TEST(AmmoDisplays, TextShowsTheClipAlone) {
    PlayerWorld w;
    SceneObject& o = w.scene().CreateObject("Counter");
    Text& text = o.AddComponent<Text>();
    TextMesh& label = o.AddComponent<TextMesh>();
    TextAmmoDisplay& d = o.AddComponent<TextAmmoDisplay>();
    d.DisplayText = &text;
    d.DisplayTextMesh = &label;
    d.UpdateAmount(17, 30);
    EXPECT_EQ(text.text, "17");
    EXPECT_EQ(label.text, "17");
}

TEST(LiquidContainer, WobbleDecaysAtRestAndGrowsByAtMostMaxWobblePerFrame) {
    PlayerWorld w;
    LiquidContainer& c = MakeContainer(w.scene(), w);
    w.Step(1, 1.0f / 60);
    c.m_WobbleAmountToAddX = 0.03f;
    c.m_WobbleAmountToAddZ = 0.03f;
    w.Step(60, 1.0f / 60);
    // Each frame keeps 59/60 of the wobble, so 60 frames leave about 36 percent: 0.03 becomes
    // roughly 0.011.
    EXPECT_NEAR(c.m_WobbleAmountToAddX, 0.03f * std::pow(1 - 1.0f / 60, 60.0f), 1e-5f);
    EXPECT_NEAR(c.m_WobbleAmountToAddX, 0.011f, 0.0005f);
    EXPECT_NEAR(c.m_WobbleAmountToAddZ, c.m_WobbleAmountToAddX, 1e-7f);

    // Moving along +x: the velocity is previous minus current, and each frame adds at most MaxWobble.
    c.m_WobbleAmountToAddX = 0;
    for (int i = 0; i < 10; ++i) {
        const float before = c.m_WobbleAmountToAddX;
        c.transform().SetPosition(c.transform().position() + Vector3(0.5f, 0, 0)); // 30 units per second
        w.Step(1, 1.0f / 60);
        EXPECT_NEAR(c.m_Velocity.x, -30, 1e-2f);
        // Taking off the decayed old value leaves what this frame added. The limit holds per
        // frame, not for the total, which reaches about -0.28 after ten frames.
        EXPECT_NEAR(c.m_WobbleAmountToAddX - before * (1 - 1.0f / 60), -0.03f, 1e-5f);
    }
}

TEST(LiquidContainer, TurnsAndLevelsReachTheShaderAndAStoppedClockIsHarmless) {
    PlayerWorld w;
    LiquidContainer& c = MakeContainer(w.scene(), w);
    w.Step(1, 1.0f / 60);
    // With the wobble cleared and the position unchanged, what the next frame adds comes from the
    // turn alone.
    c.m_WobbleAmountToAddX = c.m_WobbleAmountToAddZ = 0;
    c.transform().SetEulerAngles({0, 0, 359}); // through the 0/360 boundary about z
    w.Step(1, 1.0f / 60);
    EXPECT_NEAR(c.m_WobbleAmountToAddX, c.MaxWobble, 1e-6f) << "the full step for that frame";

    c.ChangeLiquidAmount(0.5f);
    EXPECT_FLOAT_EQ(Fill(c), 0.5f);
    w.Step(5, 1.0f / 60);
    const Matrix4x4 m = c.material()->GetMatrix("_LiquidRotation");
    // The axes cross over: the Z amount turns about right and the X amount about forward. The
    // order matters, as the turn about forward is applied first.
    const Matrix4x4 expected =
        Matrix4x4::Rotate(Quaternion::AngleAxis(c.m_WobbleAmountZ, Vector3::right()) *
                          Quaternion::AngleAxis(c.m_WobbleAmountX, Vector3::forward()));
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(m.m[i], expected.m[i], 1e-6f);

    w.time().SetTimeScale(0);
    // Moving while no time passes would make the velocity 3 / 0. An infinite wobble would not
    // decay away, so the values are checked again once the clock runs.
    c.transform().SetPosition({3, 0, 0});
    w.Step(3, 1.0f / 60);
    EXPECT_TRUE(std::isfinite(c.m_WobbleAmountToAddX) && std::isfinite(c.m_WobbleAmountToAddZ));
    w.time().SetTimeScale(1);
    w.Step(3, 1.0f / 60);
    EXPECT_TRUE(std::isfinite(c.m_WobbleAmountX));
}
