// The scripted demo (data/demo/demo.input) played headless through the sandbox, as `--demo` plays it:
// at each of its screenshots the step the picture shows has really happened, the player lives through
// the whole run and moves only by its own walking, the run ends on the script's "quit", and nothing
// logs a warning or an error.
#include "common/Health.h"
#include "platform/engine/host/ScriptedInput.h"
#include "platform/engine/physics/Rigidbody.h"
#include "player/controller/Controller.h"
#include "player/tools/Balloon.h"
#include "sandbox/modes/GunModeSwitch.h"
#include "sandbox/physics_gun/PhysicsGunInteractionBehavior.h"
#include "tests/support/GameWorld.h"
#include <gtest/gtest.h>
#include <map>

using namespace propyard;
using namespace propyard::test;

namespace {

constexpr float kDt = 1.0f / 60.0f;

// Root objects tagged "Physics" with the given name ("" for any).
int CountProps(Scene& scene, std::string_view name = {}) {
    int n = 0;
    for (SceneObject* o : scene.FindAllWithTag("Physics"))
        n += !o->transform().parent() && (name.empty() || o->name() == name);
    return n;
}

} // namespace

TEST(Demo, EveryStepOfTheScriptedDemoHappens) {
    EngineConfig config = TestConfig();
    config.seed = 1; // the game's default, which the demo is played with
    GameWorld w(config);
    std::string text, error;
    ASSERT_TRUE(ReadTextFile(w.assets().FilePath("demo/demo", "input"), text, error)) << error;
    std::vector<InputCommand> commands;
    ASSERT_TRUE(ParseInputScript(text, commands, error)) << error;
    // The demo's milestones are the frames of its screenshots.
    std::map<std::string, int, std::less<>> shots;
    int quit = -1;
    for (const InputCommand& c : commands) {
        if (c.verb == "screenshot") shots[c.args[0]] = c.first;
        if (c.verb == "quit") quit = c.first;
    }
    ASSERT_GT(quit, 0) << "the demo ends with quit";
    w.AddModule(std::make_unique<ScriptedInput>(w, std::move(commands)));
    ASSERT_TRUE(w.scenes().LoadBuildList(error)) << error;
    ASSERT_TRUE(w.scenes().LoadSceneNow("sandbox"));

    Ref<SceneObject> player;
    Vector3 last;
    // Runs every frame up to and including the one of the screenshot `name`; the player must stay
    // the same object and move no more than walking does in a frame (no death, no teleport).
    auto through = [&](std::string_view name) {
        auto it = shots.find(name);
        if (it == shots.end()) {
            ADD_FAILURE() << "the demo takes no screenshot " << name;
            return false;
        }
        while (w.time().frameCount() <= it->second) {
            const bool first = w.time().frameCount() == 0;
            w.StepFrames(1, kDt);
            if (first && Controller::Instance(w)) {
                player = &Controller::Instance(w)->object();
                last = player->transform().position();
            }
            if (!player) {
                ADD_FAILURE() << "no player at frame " << w.time().frameCount();
                return false;
            }
            const Vector3 at = player->transform().position();
            if (Vector3::Distance(at, last) > 0.5f) {
                ADD_FAILURE() << "the player was moved " << Vector3::Distance(at, last) << " m at frame "
                              << w.time().frameCount();
                return false;
            }
            last = at;
        }
        return true;
    };

    ASSERT_TRUE(through("demo-03-physics-gun.png"));
    SceneObject* ballObject = w.scene().Find("Beach Ball");
    ASSERT_NE(ballObject, nullptr);
    SceneObject& ball = *ballObject;
    auto& modes = *player->GetComponent<GunModeSwitch>();
    ASSERT_TRUE(modes.gunMode);
    EXPECT_EQ(modes.physicsGun->GetComponent<PhysicsGunInteractionBehavior>()->CurrentGrabbedTransform(),
              &ball.transform())
        << "the physics gun holds the beach ball";
    const Vector3 held = ball.transform().position();

    ASSERT_TRUE(through("demo-05-weld.png"));
    EXPECT_GT(Vector3::Distance(ball.transform().position(), held), 8) << "the ball was thrown";
    EXPECT_EQ(w.scene().Find("Enemy/Patrol Enemy"), nullptr) << "the rifle brought the enemy down";
    EXPECT_NE(w.scene().Find("Dead Body"), nullptr);
    EXPECT_LT(w.scene().Find("Targets/Target 4")->GetComponent<Health>()->health, 100);
    SceneObject* a = w.scene().Find("Weld Crate B/Weld Crate A");
    ASSERT_NE(a, nullptr) << "crate A welded to crate B";
    EXPECT_EQ(a->GetComponent<Rigidbody>(), nullptr) << "A moves with B's body";
    EXPECT_EQ(w.Count(LogLevel::Info, "Item 1: Weld Crate A Item 2: Weld Crate B"), 1);

    SceneObject* bottle = w.scene().Find("Bottle");
    ASSERT_NE(bottle, nullptr);
    const float ground = bottle->transform().position().y;
    ASSERT_TRUE(through("demo-06-balloon.png"));
    EXPECT_NE(bottle->GetComponentInChildren<Balloon>(), nullptr) << "a balloon tied to the bottle";
    EXPECT_GT(bottle->transform().position().y, ground + 1) << "and it lifts it";

    ASSERT_TRUE(through("demo-07-bus.png"));
    // (The tap reaches the BUS button only while the sandbox HUD is drawn above the touch overlay,
    // whose look pad covers the whole screen.)
    EXPECT_EQ(CountProps(w.scene(), "Bus"), 2) << "the scene's bus and the one from the BUS button";

    ASSERT_TRUE(through("demo-08-cleared.png"));
    EXPECT_EQ(CountProps(w.scene()), 0) << "CLEAR PROPS took every prop, the buses with them";

    while (!w.quitRequested() && w.time().frameCount() <= quit)
        w.StepFrames(1, kDt);
    EXPECT_TRUE(w.quitRequested());
    EXPECT_TRUE(player) << "the player lived to the end";
    w.CheckLog();
}
