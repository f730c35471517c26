// The tool gun: weld, balloon and remover, the tool buttons and the tool labels.
#include "player/tools/Balloon.h"
#include "player/tools/ButtonsTools.h"
#include "player/tools/ToolGunTextChanger.h"
#include "tests/player/PlayerWorld.h"
#include <cmath>

using namespace propyard;
using namespace propyard::test;

namespace {

// A player at z = -2 with a tool gun, facing props that stand at z = 3 and beyond. The clip of 100
// keeps a reload from getting between shots, and the balloon prefab goes into the weapon's
// template before MakePlayer makes the copy.
struct ToolGun {
    PlayerWorld w;
    Weapon* gun = nullptr;
    std::shared_ptr<Template> balloon;
    ToolGun() {
        balloon = MakeTemplate(w, "Balloon");
        balloon->root().AddComponent<Balloon>();
        auto t = w.MakeWeapon({.name = "ToolGun",
                               .trigger = TriggerType::Manual,
                               .type = WeaponType::ToolGun,
                               .clipSize = 100,
                               .trail = false});
        t->root().GetComponent<Weapon>()->balloonPrefab = balloon;
        w.MakePlayer({t}, {{1, 100}}, {0, 1, -2});
        w.Step(20);
        gun = w.Current();
    }
    // A prop tagged "Physics" with a body, resting on the floor.
    SceneObject& Prop(std::string name, Vector3 at, float mass = 1, bool tagged = true) {
        SceneObject& o = w.scene().CreateObject(std::move(name));
        if (tagged) o.SetTag("Physics");
        o.transform().SetPosition(at);
        o.AddComponent<BoxCollider>();
        o.AddComponent<Rigidbody>().SetMass(mass);
        return o;
    }
    // Turns the view so the crosshair points at `point`, then shoots once and lets the shot finish.
    void Shoot(Vector3 point, int after = 12) {
        Controller& c = *w.controller;
        const Vector3 eye = c.MainCamera->transform().position();
        const Vector3 d = point - eye;
        // Yaw is measured from +z towards +x: d = (1, 0, 1) gives 45, and d = (-1, 0, 1) gives
        // -45, which Repeat360 turns into 315. Pitch is negated because looking up is negative
        // here: a point as far above the eye as it is away gives -45.
        c.m_HorizontalAngle = Maths::Repeat360(std::atan2(d.x, d.z) * Maths::Rad2Deg);
        c.m_VerticalAngle = -std::atan2(d.y, std::sqrt(d.x * d.x + d.z * d.z)) * Maths::Rad2Deg;
        // The camera takes up the new angles in this frame, so the shot must come after it.
        w.Step();
        ASSERT_EQ(gun->CurrentState(), WeaponState::Idle);
        const int clip = gun->ClipContent();
        gun->Fire();
        EXPECT_EQ(gun->ClipContent(), clip - 1) << "every action uses up a unit of the clip";
        // The default 12 frames (0.24 s) bring the gun back to Idle, which the next call asserts
        // before it fires.
        w.Step(after);
    }
    void Use(const char* tool) { w.tools->currentTool = tool; }
};

Vector3 At(const SceneObject& o) {
    return o.transform().position();
}

} // namespace

TEST(ToolGun, WeldMakesTheFirstPickAChildOfTheSecondAndTheyMoveAsOne) {
    ToolGun g;
    SceneObject& a = g.Prop("A", {-1, 0.5f, 3});
    SceneObject& b = g.Prop("B", {1, 0.5f, 3});
    g.w.Step(10);
    // The first shot only records the pick; nothing is joined until the second one hits another
    // prop.
    g.Shoot(At(a));
    EXPECT_EQ(g.gun->wItem1.get(), &a);
    EXPECT_EQ(g.w.Count(LogLevel::Info, "Item 1: A"), 1);
    const Vector3 placeA = At(a);
    const Quaternion turnA = a.transform().rotation();
    g.Shoot(At(b));
    EXPECT_EQ(a.transform().parent(), &b.transform());
    EXPECT_LT(Vector3::Distance(At(a), placeA), 1e-3f) << "keeps its place";
    EXPECT_LT(Quaternion::Angle(a.transform().rotation(), turnA), 0.1f);
    EXPECT_EQ(a.GetComponent<Rigidbody>(), nullptr) << "its own body is gone";
    EXPECT_FALSE(g.gun->wItem1);
    EXPECT_FALSE(g.gun->wItem2);
    EXPECT_EQ(g.w.Count(LogLevel::Info, "Item 1: A Item 2: B"), 1);
    EXPECT_GE(g.w.Count(LogLevel::Info, "PreRay: A null"), 1);
    // One body now: push it and the pair moves together.
    const Vector3 offset = At(a) - At(b);
    // At 4 units per second the pair would rise 0.8 in the ten frames (0.2 s). Gravity takes some
    // of that, so from a start at 0.5 a height above 0.8 is asked for.
    b.GetComponent<Rigidbody>()->SetVelocity({0, 4, 0});
    g.w.Step(10);
    EXPECT_GT(At(b).y, 0.8f);
    EXPECT_LT(Vector3::Distance(At(a) - At(b), offset), 1e-3f);
}

TEST(ToolGun, TheWeldPickWaitsThroughAToolChange) {
    ToolGun g;
    SceneObject& a = g.Prop("A", {-1.5f, 0.5f, 3});
    SceneObject& b = g.Prop("B", {1.5f, 0.5f, 3});
    // C weighs 20 so that its balloon can't carry it off; in the lift test below a mass of 5
    // already stays down.
    SceneObject& c = g.Prop("C", {0, 0.5f, 4}, 20);
    g.w.Step(10);
    g.Shoot(At(a));
    g.Use("balloon");
    g.Shoot(At(c));
    EXPECT_EQ(c.transform().childCount(), 1) << "a balloon on C";
    g.Use("weld");
    g.Shoot(At(b));
    EXPECT_EQ(a.transform().parent(), &b.transform());
}

TEST(ToolGun, ThePickIsTheTopmostAncestorAndAGroupIsNeverWeldedToItself) {
    ToolGun g;
    // Base is a fixed box whose front face lies at z = 3.5. Part sticks out of it to z = 3.15 and
    // has its own kinematic body, so a shot at it hits Part, not Base.
    SceneObject& base = g.w.MakeTarget("Base", {0, 1, 4}, {3, 2, 1});
    base.SetTag("Physics");
    SceneObject& part = g.w.scene().CreateObject("Part", &base.transform());
    part.SetTag("Physics");
    part.transform().SetPosition({0, 1.7f, 3.4f});
    part.AddComponent<BoxCollider>().SetSize({0.5f, 0.5f, 0.5f});
    part.AddComponent<Rigidbody>().SetKinematic(true);
    g.w.Step();
    g.Shoot(At(part));
    EXPECT_EQ(g.gun->wItem1.get(), &base) << "the part's topmost ancestor";
    // This is the point (1, 1, 3.5) on Base's front face, clear of Part, which reaches only 0.25
    // to either side of x = 0.
    g.Shoot(At(base) + Vector3(1, 0, -0.5f));
    EXPECT_EQ(g.gun->wItem1.get(), &base) << "the same group again: refused, the pick keeps waiting";
    EXPECT_FALSE(g.gun->wItem2);
    EXPECT_EQ(base.transform().parent(), nullptr);
}

TEST(ToolGun, ABalloonIsTiedUprightAtTheHitPointAndLiftsWhatItIsTiedTo) {
    ToolGun g;
    SceneObject& light = g.Prop("Light", {-1, 0.5f, 3}, 1);
    SceneObject& heavy = g.Prop("Heavy", {1.5f, 0.5f, 3}, 5);
    // Turned by 30 degrees so that the upright check means something: a balloon that took over the
    // prop's rotation would be 30 degrees off.
    light.transform().SetRotation(Quaternion::Euler(0, 30, 0));
    g.w.Step(10);
    g.Use("balloon");
    RaycastHit hit;
    // No frames run after the shot, so the ray cast below meets the prop where the shot did and
    // gives the same hit point. The 12 frames left out are made up before the next shot.
    g.Shoot(At(light), 0);
    const Vector3 eye = g.w.controller->MainCamera->transform().position();
    ASSERT_TRUE(Physics(g.w).Raycast(eye, At(light) - eye, hit));
    ASSERT_EQ(light.transform().childCount(), 1);
    SceneObject& balloon = light.transform().GetChild(0)->object();
    EXPECT_LT(Vector3::Distance(At(balloon), hit.point), 0.05f) << "at the hit point";
    EXPECT_LT(Quaternion::Angle(balloon.transform().rotation(), Quaternion::identity()), 0.1f) << "upright";
    g.w.Step(12);
    g.Shoot(At(heavy));
    g.w.Step(100);
    EXPECT_GT(At(light).y, 3) << "a one-kilogram prop floats up";
    // No point on a unit cube is further than about 0.87 from its centre, so 0.9 holds wherever
    // the balloon was tied.
    EXPECT_LT(Vector3::Distance(At(balloon), At(light)), 0.9f) << "the balloon follows its object";
    EXPECT_NEAR(At(heavy).y, 0.5f, 0.05f) << "a heavy one stays down";
}

TEST(ToolGun, RemoverTakesWhatWasAimedAtWithWhatHangsBelow) {
    ToolGun g;
    SceneObject& a = g.Prop("A", {-1, 0.5f, 3});
    SceneObject& b = g.Prop("B", {1, 0.5f, 3});
    SceneObject& c = g.Prop("C", {-1, 0.5f, 5});
    SceneObject& d = g.Prop("D", {1, 0.5f, 5});
    SceneObject& plain = g.Prop("Plain", {0, 0.5f, 7}, 1, false);
    g.w.Step(10);
    g.Shoot(At(a));
    g.Shoot(At(b)); // A under B
    g.Shoot(At(c));
    g.Shoot(At(d)); // C under D
    Ref<SceneObject> ra = &a, rb = &b, rc = &c, rd = &d, rp = &plain;
    g.Use("remover");
    g.Shoot(At(b));
    EXPECT_FALSE(rb);
    EXPECT_FALSE(ra) << "the group's parent takes its welded part along";
    // C has had no body since the weld and hangs under D, so a shot at it must still be traced to
    // C itself, or D would go too.
    g.Shoot(At(c));
    EXPECT_FALSE(rc) << "a welded part goes alone";
    EXPECT_TRUE(rd);
    g.Shoot(At(plain));
    EXPECT_TRUE(rp) << "not tagged Physics: nothing happens";
}

// A compound prop's colliders sit on untagged children (the sofa's seat, back and arms). Welded to
// another prop it has no body of its own, so a shot at its seat hits the group's body: the remover
// still takes the sofa alone, and the prop it was welded to stays.
TEST(ToolGun, RemoverOnAWeldedCompoundPropTakesThatPropAlone) {
    ToolGun g;
    std::string error;
    auto sofaTemplate = g.w.assets().Load<Template>("resources/Props/Sofa", &error);
    ASSERT_TRUE(sofaTemplate) << error;
    SceneObject& sofa = g.w.scene().Instantiate(*sofaTemplate, {-1.5f, 0.6f, 4}, Quaternion::identity());
    SceneObject& crate = g.Prop("Crate", {1.5f, 0.5f, 4});
    g.w.Step(30);
    Transform* seat = sofa.transform().Find("Seat");
    ASSERT_NE(seat, nullptr);
    // Asserted so that the test can't lose its point: with a tagged seat the remover wouldn't have
    // to look further up for the prop.
    ASSERT_FALSE(seat->object().CompareTag("Physics"));
    g.Shoot(At(seat->object()));
    g.Shoot(At(crate)); // the sofa under the crate
    ASSERT_EQ(sofa.transform().parent(), &crate.transform());
    ASSERT_EQ(sofa.GetComponent<Rigidbody>(), nullptr);

    Ref<SceneObject> rs = &sofa, rc = &crate;
    g.Use("remover");
    g.Shoot(At(seat->object()));
    EXPECT_FALSE(rs) << "the welded sofa goes, with its seat, back and arms";
    EXPECT_TRUE(rc) << "the prop it was welded to stays";
}

TEST(ToolGun, AnUnknownToolOnlyUsesUpAUnitOfTheClip) {
    ToolGun g;
    SceneObject& a = g.Prop("A", {0, 0.5f, 3});
    g.w.Step(10);
    g.Use("paint");
    // An unchanged count shows that nothing was created, such as a balloon, or removed.
    const size_t objects = g.w.scene().objectCount();
    g.Shoot(At(a));
    EXPECT_EQ(g.w.scene().objectCount(), objects);
    EXPECT_FALSE(g.gun->wItem1);
}

TEST(ToolGun, ToolButtonsSelectTheirToolAlsoForANewPlayer) {
    ToolGun g;
    ButtonsTools& button = g.w.scene().CreateObject("Remover Button").AddComponent<ButtonsTools>();
    // This player is destroyed further down, so the second press finds the reference dead and has
    // to look for a player again. The new one comes from the same template and so has the same
    // "Player" tag.
    button.player = &g.w.controller->object();
    button.tool = "remover";
    button.ButtonPressTool();
    EXPECT_EQ(g.w.tools->currentTool, "remover");
    g.w.scene().Destroy(g.w.controller->object());
    g.w.Step();
    SceneObject& next = g.w.scene().Instantiate(*g.w.playerTemplate);
    g.w.Step();
    button.tool = "balloon";
    button.ButtonPressTool();
    EXPECT_EQ(next.GetComponent<playerTools>()->currentTool, "balloon")
        << "the respawned player is found by its tag";
}

TEST(ToolGun, LabelsStayReachableWhileHidden) {
    PlayerWorld w;
    SceneObject& weld = w.scene().CreateObject("Weld Label");
    weld.SetTag("WeldText");
    SceneObject& balloon = w.scene().CreateObject("Balloon Label");
    balloon.SetTag("BalloonText");
    balloon.SetActive(false); // hidden from the start
    ToolGunTextChanger& changer = w.scene().CreateObject("Tool Labels").AddComponent<ToolGunTextChanger>();
    w.Step();
    // The changer has to keep its reference to a label while that label is hidden, since it needs
    // it to show the label again.
    changer.DeactivateWeldText();
    w.Step(3);
    changer.ActivateWeldText();
    EXPECT_TRUE(weld.activeSelf());
    changer.ActivateBalloonText();
    EXPECT_TRUE(balloon.activeSelf());
    changer.DeactivateRemoverText(); // no remover label: nothing to do
    w.Step();
    EXPECT_EQ(changer.weldText.get(), &weld);
}
