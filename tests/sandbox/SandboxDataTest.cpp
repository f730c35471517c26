// The sandbox's templates: every one loads and runs without a warning, and the built ones (the bus,
// the explosive barrel, the platforms and their buttons, the countdown) work as parts of a scene.
#include "platform/engine/physics/Physics.h"
#include "platform/engine/ui/Ui.h"
#include "sandbox/behaviours/TimerScript.h"
#include "sandbox/enemy/EnemyAiTutorial.h"
#include "sandbox/forces/JointParent.h"
#include "sandbox/platforms/MovingAction.h"
#include "tests/support/GameWorld.h"
#include <filesystem>
#include <gtest/gtest.h>

using namespace propyard;
using namespace propyard::test;

namespace {

// A world with a floor whose top lies at y = 0: the box is 1 thick and centred at -0.5. The
// heights passed to Spawn can therefore be read as heights above the ground. The scene reference
// is initialised from w, so w has to stay declared before it.
struct Yard {
    GameWorld w;
    Scene& scene = w.scene();
    Yard() {
        SceneObject& floor = scene.CreateObject("Floor");
        floor.transform().SetPosition({0, -0.5f, 0});
        floor.AddComponent<BoxCollider>().SetSize({80, 1, 80});
    }
    // A failed load is recorded without ending the test and null is returned, which lets the loop
    // over the templates report one bad file and go on to the next.
    std::shared_ptr<Template> Load(const std::string& path) {
        std::string error;
        auto t = w.assets().Load<Template>(path, &error);
        EXPECT_TRUE(t) << path << ": " << error;
        return t;
    }
    SceneObject& Spawn(const std::string& path, Vector3 at, Quaternion rotation = Quaternion::identity()) {
        auto t = Load(path);
        return scene.Instantiate(*t, at, rotation);
    }
};

} // namespace

TEST(SandboxData, EveryTemplateLoadsAndRunsCleanly) {
    Yard y;
    SceneObject& player = y.scene.CreateObject("Player");
    player.SetTag("Player");
    player.transform().SetPosition({35, 1, 35});
    std::vector<std::string> paths;
    for (const char* group : {"Props", "Vehicles", "Enemy", "World"})
        for (auto& f : std::filesystem::recursive_directory_iterator(DataRoot() + "/resources/" + group))
            if (f.path().extension() == ".json") {
                // Turns a file name into the form that Load takes, relative to the data root, with
                // forward slashes and no extension: resources/Props/Crate.json becomes
                // resources/Props/Crate.
                std::string rel =
                    std::filesystem::relative(f.path(), DataRoot()).replace_extension().generic_string();
                paths.push_back(rel);
            }
    // Without a lower bound, a wrong data root or emptied folders would let the test pass with
    // hardly anything loaded.
    ASSERT_GE(paths.size(), 20u);
    float x = -30;
    for (const std::string& p : paths) {
        SCOPED_TRACE(p);
        if (auto t = y.Load(p)) y.scene.Instantiate(*t, {x, 1, -20}, Quaternion::identity());
        x += 4;
    }
    // Two seconds of running, so that faults which appear in updates and physics steps reach the
    // log as well as those from loading.
    y.w.StepFrames(120, 1.0f / 60);
    y.w.CheckLog();
}

TEST(SandboxData, BusStandsAndRollsOnItsJointedWheels) {
    Yard y;
    SceneObject& bus = y.Spawn("resources/Vehicles/Bus", {0, 1, 0});
    auto* body = bus.GetComponent<Rigidbody>();
    y.w.StepFrames(100, 0.02f);
    std::vector<JointParent*> found;
    bus.GetComponentsInChildren(found);
    ASSERT_EQ(found.size(), 4u);
    for (JointParent* j : found) {
        // The link is held twice, by the JointParent and by the joint itself, and both have to
        // lead to this bus's own body.
        EXPECT_EQ(j->connected.get(), body);
        EXPECT_EQ(j->GetComponent<ConfigurableJoint>()->connectedBody.get(), body);
    }
    EXPECT_NEAR(bus.transform().position().y, 0.9f, 0.1f) << "on its wheels";
    EXPECT_GT(Vector3::Dot(bus.transform().up(), Vector3::up()), 0.99f);
    // A push along its length: the wheels turn about their axles and the bus rolls.
    body->AddForce(bus.transform().forward() * 3, ForceMode::VelocityChange);
    y.w.StepFrames(50, 0.02f);
    EXPECT_GT(bus.transform().position().z, 1.0f);
    Rigidbody* wheel = found[0]->GetComponent<Rigidbody>();
    // The spin is measured along the bus's right axis, the axle, so a wheel that tumbles some
    // other way does not pass. The sign is left out.
    EXPECT_GT(std::fabs(Vector3::Dot(wheel->angularVelocity(), bus.transform().right())), 1.0f);
    EXPECT_NEAR(Vector3::Distance(wheel->transform().position(),
                                  bus.transform().TransformPoint(wheel->transform().localPosition())),
                0, 1e-3f);
}

TEST(SandboxData, ExplosiveBarrelStaysFrozenUntilSomethingHitsIt) {
    Yard y;
    SceneObject& barrel = y.Spawn("resources/Props/ExplosiveBarrel", {0, 0.46f, 0});
    SceneObject& crate = y.Spawn("resources/Props/Crate", {2.5f, 0.5f, 0});
    // The handle turns empty when the object is destroyed, so the outcome can be tested without
    // touching the plain reference, which is no longer valid by then.
    Ref<SceneObject> ref(barrel);
    y.w.StepFrames(50, 0.02f);
    ASSERT_TRUE(ref) << "standing still, it touches nothing";
    // Falling the whole 3 units would take about 0.78 s, so the ball has struck within the one
    // second that follows.
    y.Spawn("resources/Props/Balls/BowlingBall", {0, 3, 0});
    y.w.StepFrames(50, 0.02f);
    EXPECT_FALSE(ref);
    EXPECT_GT(crate.transform().position().x, 3.0f) << "blown away";
}

TEST(SandboxData, PlatformButtonsStartTheirPlatforms) {
    Yard y;
    SceneObject& root = y.Spawn("resources/World/MovingPlatforms", {0, 0.2f, 0});
    // The platforms need a frame to start before their buttons are pressed, and the start
    // positions are read after it.
    y.w.Frame(0.02f);
    auto* loop = root.transform().Find("Loop Platform");
    auto* lift = root.transform().Find("Lift Platform");
    ASSERT_TRUE(loop && lift);
    const Vector3 loopStart = loop->position(), liftStart = lift->position();
    y.scene.Find("Lift Button")->GetComponent<Button>()->Press();
    y.w.StepFrames(250, 0.02f); // 5 s at 1 m/s: the 4 m lift has arrived
    EXPECT_NEAR(Vector3::Distance(lift->position(), liftStart + Vector3(0, 4, 0)), 0, 1e-3f);
    // The lift's action removes itself on arrival, which tells a finished one-way trip from a
    // platform that has merely stopped.
    EXPECT_EQ(lift->object().GetComponent<MovingAction>(), nullptr);
    EXPECT_EQ(loop->position(), loopStart) << "its own button was not pressed";
    y.scene.Find("Loop Button")->GetComponent<Button>()->Press();
    y.w.StepFrames(50, 0.02f);
    // One second of movement at 2 units a second. The looser tolerance allows for a step more or
    // less.
    EXPECT_NEAR(loop->position().x - loopStart.x, 2, 0.05f);
}

TEST(SandboxData, CountdownLabelAndEnemyAreWiredUp) {
    Yard y;
    SceneObject& countdown = y.Spawn("resources/World/CountdownLabel", {});
    SceneObject& enemy = y.Spawn("resources/Enemy/PatrolEnemy", {0, 1, 0});
    y.w.Frame(0.5f);
    auto* timer = countdown.GetComponent<TimerScript>();
    ASSERT_TRUE(timer && timer->TimerTxt);
    EXPECT_EQ(timer->TimerTxt->text, "02:00");
    auto* e = enemy.GetComponent<EnemyAiTutorial>();
    // The references are tested together, so a single one left unbound in the template's data
    // fails the check.
    EXPECT_TRUE(e->animator && e->attackSound && e->projectile && e->deadBodyTemplate && e->agent &&
                e->health);
}
