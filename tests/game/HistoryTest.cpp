// Undo and redo in the real sandbox, driven as a player drives it: the HUD's buttons, the tool gun's
// shots, the physics gun's holds, and UNDO / REDO through the virtual buttons (and their keys).
#include <functional>
#include <gtest/gtest.h>
#include "platform/engine/physics/Physics.h"
#include "platform/engine/ui/Ui.h"
#include "player/equipment/WeaponManager.h"
#include "player/weapon/Weapon.h"
#include "sandbox/history/WorldHistory.h"
#include "sandbox/history/WorldStore.h"
#include "sandbox/modes/GunModeSwitch.h"
#include "sandbox/physics_gun/PhysicsGunInteractionBehavior.h"
#include "services/pool/PoolSystem.h"
#include "tests/support/SandboxScene.h"

using namespace propyard;
using namespace propyard::test;

namespace {

struct Play {
    Sandbox s;
    Play() { s.Until(60); } // the props have settled

    WorldHistory& history() { return *s.w.scene().FindObjectOfType<WorldHistory>(); }
    void Frames(int n) { s.Until(s.w.time().frameCount() + n); }
    void Tap(std::string_view button) {
        s.w.Press(button);
        Frames(1);
        s.w.Release(button);
        Frames(1);
    }
    void Click(const std::string& path) {
        s.Named(path).GetComponent<Button>()->Press();
        Frames(1);
    }
    void Undo() { Tap("Undo"); }
    void Redo() { Tap("Redo"); }

    // The tool gun with a tool chosen on the HUD.
    void Tool(const char* tool) {
        s.player().GetComponent<GunModeSwitch>()->ShowWeapons();
        WeaponManager& m = *s.player().weaponManager;
        for (size_t i = 0; i < m.m_Weapons.size(); ++i)
            if (m.m_Weapons[i]->name() == "ToolGun" && m.m_CurrentWeapon != int(i)) m.ChangeWeapon(int(i), true);
        Frames(30); // out and ready to fire
        s.player().transform().Find(std::string("HUD/") + tool)->object().GetComponent<Button>()->Press();
        Frames(1);
    }
    // Stands the player a few metres before a point (nearer the spawn side), for a clear line to it.
    void Approach(Vector3 at, float distance = 4) {
        s.player().transform().SetPosition({at.x, 1.0f, at.z - distance});
        Frames(2);
    }
    void Shoot(Vector3 at) {
        s.LookAt(at);
        s.w.Press("Fire");
        Frames(2);
        s.w.Release("Fire");
        Frames(20);
    }
    // The physics gun: hold Fire on a body, turn the view, let go.
    void Grab(Vector3 at) {
        s.player().GetComponent<GunModeSwitch>()->ShowPhysicsGun();
        Frames(2);
        s.LookAt(at);
        s.w.Press("Fire");
        Frames(3);
    }
    void Turn(float yaw, int frames = 40) {
        for (int i = 0; i < frames; ++i) {
            s.player().m_HorizontalAngle += yaw / float(frames);
            Frames(1);
        }
    }
    void LetGo() {
        s.w.Release("Fire");
        Frames(2);
    }
    void Freeze() {
        Tap("Freeze");
        LetGo();
    }
    PhysicsGunInteractionBehavior& gun() {
        return *s.player().GetComponent<GunModeSwitch>()->physicsGun->GetComponent<PhysicsGunInteractionBehavior>();
    }
    // Objects made while playing from a template.
    std::vector<SceneObject*> Made(std::string_view templatePath) {
        std::vector<SceneObject*> out;
        WorldIndex& index = WorldStore::Of(s.w).index();
        for (SceneObject* o : s.w.scene().RootObjects())
            if (o->templatePath() == templatePath && index.KeyOf(*o).empty()) out.push_back(o);
        return out;
    }
    // A prop of the yard (or a group's part) by name; the player's own parts are not looked at.
    SceneObject* Find(std::string_view name) {
        for (auto& o : s.w.scene().objects())
            if (o->IsAlive() && o->name() == name && o->transform().root().object().name() != "FirstPersonControllerFinal")
                return o.get();
        return nullptr;
    }
};

struct Pose {
    Vector3 p;
    Quaternion q;
};
Pose PoseOf(const SceneObject& o) { return {o.transform().position(), o.transform().rotation()}; }
void ExpectPose(const SceneObject* o, const Pose& at, float metres, const char* what) {
    ASSERT_NE(o, nullptr) << what;
    EXPECT_LT(Vector3::Distance(o->transform().position(), at.p), metres) << what;
    EXPECT_LT(Quaternion::Angle(o->transform().rotation(), at.q), 3.0f) << what;
}

} // namespace

// Every kind of action, done, undone and redone, each checked on the scene: what is there, where it
// is, what it hangs on, whether it has a body and a joint, whether it is frozen.
TEST(History, EveryActionUndoesAndRedoes) {
    Play p;
    struct Case {
        const char* name;
        std::function<void()> act;
        std::function<void(bool done)> check;
    };
    Ref<SceneObject> made;
    Pose madeAt;
    auto spawned = [&](const char* button, const char* templ) {
        return Case{button, [&, button, templ] {
                        p.Approach({0, 0, -16});
                        const size_t before = p.Made(templ).size();
                        p.Click(std::string("Sandbox HUD/") + button);
                        auto now = p.Made(templ);
                        ASSERT_EQ(now.size(), before + 1);
                        made = now.back();
                        p.Frames(60); // it settles
                        madeAt = PoseOf(*made);
                    },
                    [&, templ](bool done) {
                        auto now = p.Made(templ);
                        EXPECT_EQ(now.size(), done ? 1u : 0u);
                        if (done && !now.empty()) ExpectPose(now.back(), madeAt, 0.05f, "back where it was");
                    }};
    };
    SceneObject& a = p.s.Named("Weld Crate A");
    SceneObject& b = p.s.Named("Weld Crate B");
    const Pose aAt = PoseOf(a);
    Ref<SceneObject> barrel = p.Find("Barrel"), cone = p.Find("Traffic Cone"), small = p.Find("Small Crate");
    Pose coneAt, coneLeft, smallAt;
    auto balls = [&] {
        size_t n = 0;
        for (const char* t : {"resources/Props/Balls/BeachBall", "resources/Props/Balls/Football",
                              "resources/Props/Balls/BowlingBall"})
            n += p.Made(t).size();
        return n;
    };
    const std::vector<Case> cases = {
        {"weld",
         [&] {
             p.Tool("Weld");
             p.Approach(a.transform().position());
             p.Shoot(a.transform().position());
             p.Shoot(b.transform().position());
         },
         [&](bool done) {
             EXPECT_EQ(a.transform().parent(), done ? &b.transform() : nullptr);
             EXPECT_EQ(a.GetComponent<Rigidbody>() == nullptr, done) << "a welded part has no body of its own";
             ExpectPose(&a, aAt, 0.05f, "A keeps its place");
         }},
        {"balloon",
         [&] {
             p.Tool("Balloon");
             p.Approach(barrel->transform().position());
             p.Shoot(barrel->transform().position() + Vector3(0, 0.3f, 0));
         },
         [&](bool done) {
             ASSERT_TRUE(barrel);
             int balloons = 0;
             for (Transform* c : barrel->transform().children()) balloons += c->object().CompareTag("Balloon");
             EXPECT_EQ(balloons, done ? 1 : 0);
         }},
        {"move",
         [&] {
             coneAt = PoseOf(*cone);
             p.Approach(cone->transform().position(), 5);
             p.Grab(cone->transform().position());
             ASSERT_EQ(p.gun().CurrentGrabbedTransform(), &cone->transform());
             p.Turn(25);
             p.LetGo();
             p.Frames(60);
             coneLeft = PoseOf(*cone);
         },
         [&](bool done) {
             ASSERT_TRUE(cone);
             if (done) {
                 EXPECT_GT(Vector3::Distance(cone->transform().position(), coneAt.p), 1.0f) << "it was carried off";
             } else {
                 ExpectPose(cone.get(), coneAt, 0.05f, "back where it was picked up");
                 EXPECT_LT(cone->GetComponent<Rigidbody>()->velocity().magnitude(), 0.2f) << "at rest";
             }
         }},
        {"freeze",
         [&] {
             smallAt = PoseOf(*small);
             p.Approach(small->transform().position(), 5);
             p.Grab(small->transform().position());
             p.Turn(-20);
             p.Freeze();
         },
         [&](bool done) {
             ASSERT_TRUE(small);
             EXPECT_EQ(small->GetComponent<Rigidbody>()->isKinematic(), done);
             if (!done) ExpectPose(small.get(), smallAt, 0.05f, "unfrozen where it was picked up");
         }},
        {"unfreeze",
         [&] {
             p.Grab(small->transform().position());
             p.Freeze();
         },
         [&](bool done) {
             ASSERT_TRUE(small);
             EXPECT_EQ(small->GetComponent<Rigidbody>()->isKinematic(), !done) << "frozen again by the undo";
         }},
        {"remove",
         [&] {
             p.Tool("Remover");
             p.Approach(b.transform().position());
             p.Shoot(b.transform().position());
         },
         [&](bool done) {
             SceneObject* group = p.Find("Weld Crate B");
             EXPECT_EQ(group == nullptr, done);
             if (!group) return;
             SceneObject* back = p.Find("Weld Crate A");
             ASSERT_NE(back, nullptr) << "the welded crate came back with it";
             EXPECT_EQ(back->transform().parent(), &group->transform());
         }},
        {"pop balloons",
         [&] { p.Click("Sandbox HUD/Clear Balloons"); },
         [&](bool done) { EXPECT_EQ(p.s.w.scene().FindAllWithTag("Balloon").size(), done ? 0u : 1u); }},
        spawned("Spawn Crate", "resources/Props/Crate"),
        {"Spawn Ball", [&] { p.Click("Sandbox HUD/Spawn Ball"); }, [&](bool done) { EXPECT_EQ(balls(), done ? 1u : 0u); }},
        {"Spawn Bus",
         [&] {
             p.Click("Sandbox HUD/Spawn Bus");
             made = p.Made("resources/Vehicles/Bus").back();
             p.Frames(180); // it lands and stops rocking
             madeAt = PoseOf(*made);
         },
         [&](bool done) {
             auto buses = p.Made("resources/Vehicles/Bus");
             ASSERT_EQ(buses.size(), done ? 1u : 0u);
             if (!done) return;
             ExpectPose(buses.back(), madeAt, 0.05f, "the bus is back where it was");
             Rigidbody* body = buses.back()->GetComponent<Rigidbody>();
             auto* wheel = buses.back()->transform().Find("Wheel Front Left");
             ASSERT_NE(wheel, nullptr);
             auto* joint = wheel->object().GetComponent<Joint>();
             ASSERT_NE(joint, nullptr) << "the wheel's joint is there";
             EXPECT_EQ(joint->connectedBody.get(), body) << "and holds the bus";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int steps = p.history().undoCount();
        c.act();
        p.Frames(2);
        ASSERT_EQ(p.history().undoCount(), steps + 1) << "one step for the action";
        c.check(true);
        p.Undo();
        EXPECT_EQ(p.history().lastMessage().rfind("Undo: ", 0), 0u) << p.history().lastMessage();
        c.check(false);
        p.Frames(30);
        p.Redo();
        EXPECT_EQ(p.history().lastMessage().rfind("Redo: ", 0), 0u) << p.history().lastMessage();
        c.check(true);
    }

    // CLEAR PROPS and its undo: every prop goes, every prop comes back where it was.
    std::vector<std::pair<std::string, Pose>> props;
    for (SceneObject* o : p.s.w.scene().RootObjects())
        if (o->CompareTag("Physics")) props.emplace_back(o->Path(), PoseOf(*o));
    p.Click("Sandbox HUD/Clear Props");
    p.Frames(2);
    for (SceneObject* o : p.s.w.scene().RootObjects()) EXPECT_FALSE(o->CompareTag("Physics")) << o->Path();
    p.Undo();
    std::vector<SceneObject*> restored;
    for (SceneObject* o : p.s.w.scene().RootObjects())
        if (o->CompareTag("Physics")) restored.push_back(o);
    EXPECT_EQ(restored.size(), props.size());
    for (auto& [path, at] : props) {
        bool found = false;
        for (SceneObject* o : restored)
            found |= o->Path() == path && Vector3::Distance(o->transform().position(), at.p) < 0.1f;
        EXPECT_TRUE(found) << path << " back where it was";
    }
    p.Redo();
    p.Frames(2);
    for (SceneObject* o : p.s.w.scene().RootObjects()) EXPECT_FALSE(o->CompareTag("Physics")) << o->Path();
    p.s.w.CheckLog();
}

// A removed group comes back as it was when it went: the prop welded to it, the balloon tied to it, its
// frozen state and its pose; nothing of it is made twice by a second undo or redo.
TEST(History, UndoOfARemoveBringsTheGroupBackAsItWas) {
    Play p;
    Ref<SceneObject> barrel = p.Find("Barrel"), plank = p.Find("Plank");
    plank->transform().SetPosition(barrel->transform().position() + Vector3(0, 1.2f, 0)); // lying on the barrel
    p.Frames(30);
    p.Tool("Weld");
    p.Approach(barrel->transform().position(), 5);
    p.Shoot(plank->transform().position());
    p.Shoot(barrel->transform().position());
    ASSERT_EQ(plank->transform().parent(), &barrel->transform());
    p.Tool("Balloon");
    p.Shoot(barrel->transform().position() + Vector3(0, 0.3f, 0));
    p.Grab(barrel->transform().position());
    ASSERT_EQ(p.gun().CurrentGrabbedTransform(), &barrel->transform());
    p.Turn(10);
    p.Freeze();
    p.Frames(10);
    ASSERT_TRUE(barrel->GetComponent<Rigidbody>()->isKinematic());
    const Pose at = PoseOf(*barrel);
    const Pose plankAt = PoseOf(*plank);

    p.Tool("Remover");
    p.Shoot(barrel->transform().position());
    ASSERT_FALSE(barrel) << "the group is gone";
    p.Undo();
    p.Frames(20);
    SceneObject* back = p.Find("Barrel");
    ASSERT_NE(back, nullptr);
    ExpectPose(back, at, 0.01f, "the barrel hangs where it was");
    EXPECT_TRUE(back->GetComponent<Rigidbody>()->isKinematic()) << "still frozen";
    SceneObject* plankBack = p.Find("Plank");
    ASSERT_NE(plankBack, nullptr);
    EXPECT_EQ(plankBack->transform().parent(), &back->transform()) << "still welded";
    EXPECT_EQ(plankBack->GetComponent<Rigidbody>(), nullptr);
    ExpectPose(plankBack, plankAt, 0.01f, "the plank too");
    int balloons = 0;
    for (Transform* c : back->transform().children()) balloons += c->object().CompareTag("Balloon");
    EXPECT_EQ(balloons, 1) << "still tied";
    // The welds and holds of the group still undo on the copy that came back.
    p.Undo(); // before the removal came the freeze
    EXPECT_EQ(p.history().lastMessage().rfind("Undo: freeze Barrel", 0), 0u) << p.history().lastMessage();
    EXPECT_FALSE(back->GetComponent<Rigidbody>()->isKinematic());
    p.Undo(); // balloon
    p.Undo(); // weld
    EXPECT_EQ(plankBack->transform().parent(), nullptr) << "the weld undoes on the copy";
    EXPECT_NE(plankBack->GetComponent<Rigidbody>(), nullptr) << "with its own body again";
    for (int i = 0; i < 4; ++i) p.Redo();
    p.Frames(2);
    int barrels = 0;
    for (SceneObject* o : p.s.w.scene().RootObjects()) barrels += o->name() == "Barrel";
    EXPECT_EQ(barrels, 0) << "redone to the end: removed again, and never twice";
    p.s.w.CheckLog();
}

// What went since an action was taken: a prop that fell into the pit still comes back from there; one
// that exploded, or a pooled object handed out again, makes its step be skipped with a message. Nothing
// is made twice and nothing crashes.
TEST(History, AStepWhoseObjectHasGoneIsSkipped) {
    Play p;
    WorldHistory& h = p.history();
    // Into the pit: moved, then it falls in; undo brings it back from there.
    Ref<SceneObject> ball = p.Find("Football");
    const Pose ballAt = PoseOf(*ball);
    p.Approach(ball->transform().position(), 5);
    p.Grab(ball->transform().position());
    ASSERT_EQ(p.gun().CurrentGrabbedTransform(), &ball->transform());
    p.Turn(15);
    p.LetGo();
    ball->transform().SetPosition({14, 1, 2});
    ball->GetComponent<Rigidbody>()->SetVelocity({});
    p.Frames(150);
    ASSERT_TRUE(ball);
    ASSERT_LT(ball->transform().position().y, -2) << "it lies in the pit";
    p.Undo();
    ExpectPose(ball.get(), ballAt, 0.05f, "back from the pit");

    // Exploded: the explosive barrel is welded to a crate, then it blows up.
    Ref<SceneObject> bomb = p.Find("Explosive Barrel"), crate = p.Find("Crate");
    crate->transform().SetPosition(bomb->transform().position() + Vector3(1.2f, 0.1f, 0));
    p.Frames(30);
    p.Tool("Weld");
    p.Approach(bomb->transform().position(), 5);
    p.Shoot(crate->transform().position());
    p.Shoot(bomb->transform().position());
    ASSERT_EQ(crate->transform().parent(), &bomb->transform());
    const int before = h.undoCount();
    bomb->transform().SetPosition(bomb->transform().position() + Vector3(0, 3, 0));
    bomb->GetComponent<Rigidbody>()->SetKinematic(false); // it falls, and goes off where it lands
    p.Frames(120);
    ASSERT_FALSE(bomb) << "it blew up when it landed";
    p.Undo();
    EXPECT_EQ(h.lastMessage().rfind("Skipped weld Crate to Explosive Barrel", 0), 0u) << h.lastMessage();
    EXPECT_EQ(h.undoCount(), before - 1) << "the step is dropped";
    EXPECT_EQ(h.redoCount(), 0) << "and is not to be redone";

    // Pooled: a held body that its pool hands out for something else.
    PoolSystem* pool = PoolSystem::Instance(p.s.w);
    ASSERT_NE(pool, nullptr);
    std::string error;
    auto t = p.s.w.assets().Resource<Template>("Props/SmallCrate", &error);
    pool->InitPool(*t, 1);
    SceneObject* pooled = pool->GetInstance(t.get());
    pooled->transform().SetPosition({5, 1, -10});
    Rigidbody& body = *pooled->GetComponent<Rigidbody>();
    h.Grabbed(body, false); // as the physics gun reports a hold
    body.SetPosition({5, 3, -10});
    h.Released(body);
    pooled->SetActive(false); // its use is over ...
    ASSERT_EQ(pool->GetInstance(t.get()), pooled); // ... and it is taken for the next
    p.Undo();
    EXPECT_EQ(h.lastMessage(), "Skipped move Small Crate: it is gone");
    EXPECT_GT(pooled->transform().position().y, 2.5f) << "the reused object is left alone";

    // Nothing left: a short message.
    while (h.undoCount() > 0) p.Undo();
    p.Undo();
    EXPECT_EQ(h.lastMessage(), "Nothing to undo");
    p.s.w.CheckLog();
}

// The history keeps at least a hundred steps; the oldest go beyond its size. Ctrl+Z, Ctrl+Y and
// Ctrl+Shift+Z, and Back with the bumpers on a gamepad, work it; while a body is held it waits.
TEST(History, KeepsItsStepsAndTakesItsKeys) {
    Play p;
    WorldHistory& h = p.history();
    EXPECT_GE(h.maxSteps, 100);
    for (int i = 0; i < h.maxSteps + 20; ++i) h.Spawned(p.s.w.scene().CreateObject("Marker"), "Marker");
    EXPECT_EQ(h.undoCount(), h.maxSteps);

    auto chord = [&](std::initializer_list<KeyCode> keys) {
        for (KeyCode k : keys) {
            p.s.w.input().SetKey(k, true);
            p.Frames(1);
        }
        for (KeyCode k : keys) p.s.w.input().SetKey(k, false);
        p.Frames(1);
    };
    chord({KeyCode::LeftControl, KeyCode::Z});
    EXPECT_EQ(h.redoCount(), 1);
    chord({KeyCode::LeftControl, KeyCode::LeftShift, KeyCode::Z});
    EXPECT_EQ(h.redoCount(), 0);
    chord({KeyCode::LeftControl, KeyCode::Z});
    chord({KeyCode::LeftControl, KeyCode::Y});
    EXPECT_EQ(h.redoCount(), 0);

    Gamepad& pad = FindUi(p.s.w)->gamepad();
    pad.connected = true;
    pad.Set(GamepadButton::Back, true);
    p.Frames(1);
    pad.Set(GamepadButton::LeftShoulder, true);
    p.Frames(1);
    pad.Set(GamepadButton::LeftShoulder, false);
    pad.Set(GamepadButton::Back, false);
    p.Frames(1);
    EXPECT_EQ(h.redoCount(), 1) << "Back + left bumper undoes";
    EXPECT_EQ(p.s.player().weaponManager->m_CurrentWeapon, 0) << "and does not switch the weapon";

    Ref<SceneObject> ball = p.Find("Beach Ball");
    p.Approach(ball->transform().position(), 5);
    p.Grab(ball->transform().position());
    ASSERT_EQ(p.gun().CurrentGrabbedTransform(), &ball->transform());
    p.Undo();
    EXPECT_EQ(h.lastMessage(), "Let go of the body first");
    EXPECT_EQ(h.redoCount(), 1);
    p.LetGo();
    p.s.w.CheckLog();
}
