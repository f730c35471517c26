// The nav mesh baked from static colliders and agents walking on it.
#include <gtest/gtest.h>
#include "platform/engine/nav/NavMesh.h"
#include "platform/engine/nav/NavMeshAgent.h"
#include "platform/engine/physics/BoxCollider.h"
#include "platform/engine/physics/Rigidbody.h"
#include "tests/support/TestEngine.h"

using namespace propyard;
using namespace propyard::test;

namespace {

// Thirty frames make one simulated second, which the frame counts below rely on.
constexpr float kFrame = 1.0f / 30.0f;

class NavTest : public ::testing::Test {
protected:
    TestEngine engine;
    // Members are initialised in declaration order, so the engine must stay above the two
    // references taken from it.
    NavMesh& nav = InstallNavigation(engine);
    Scene& scene = engine.scene();

    // The position is the middle of the box: a floor 1 high placed at y = -0.5 has its top at y =
    // 0, the height the agents walk on.
    SceneObject& Box(const std::string& name, Vector3 position, Vector3 size) {
        SceneObject& o = scene.CreateObject(name);
        o.transform().SetPosition(position);
        o.AddComponent<BoxCollider>().SetSize(size);
        return o;
    }
    // A 20 x 20 floor with a wall across the middle, open at both ends beyond |z| = 5.
    void Level() {
        Box("Floor", {0, -0.5f, 0}, {20, 1, 20});
        // The wall fills x from -0.5 to 0.5 and z from -5 to 5. The floor runs to 10 either way,
        // which leaves a gap 5 wide at each end.
        Box("Wall", {0, 1, 0}, {1, 2, 10});
    }
};

TEST_F(NavTest, AgentReachesAPointBehindAWall) {
    Level();
    SceneObject& enemy = scene.CreateObject("Enemy");
    enemy.transform().SetPosition({-5, 0, 0});
    auto& agent = enemy.AddComponent<NavMeshAgent>();
    agent.speed = 4;
    agent.stoppingDistance = 0.2f;
    ASSERT_TRUE(agent.SetDestination({5, 0, 0}));
    // The test never calls Bake, so the mesh has been baked on demand by now.
    EXPECT_TRUE(nav.isBaked());
    // Repeating the same destination must not restart or stall the walk, and the added rotation
    // shows that movement does not depend on which way the object faces.
    struct Chaser : Component { // asks every frame, as the game's enemy does
        NavMeshAgent* agent;
        void OnFrame() override { agent->SetDestination({5, 0, 0}); transform().Rotate({0, 1, 0}); }
    };
    enemy.AddComponent<Chaser>().agent = &agent;
    EXPECT_GT(agent.remainingDistance(), 0.0f);
    float widest = 0;
    bool crossedTheWall = false;
    // Twelve seconds at speed 4 allow 48 units, while the way round the wall is about 15, so there
    // is ample time to arrive and settle.
    for (int i = 0; i < 30 * 12; ++i) {
        engine.Frame(kFrame);
        Vector3 p = enemy.transform().position();
        widest = std::max(widest, std::fabs(p.z));
        // The agent's radius widens the wall in x, so this also catches a body that clips the
        // wall's face while its centre stays outside.
        if (std::fabs(p.x) < 0.5f + agent.radius && std::fabs(p.z) < 5) crossedTheWall = true;
    }
    Vector3 p = enemy.transform().position();
    EXPECT_NEAR(p.x, 5, agent.stoppingDistance + 0.1f);
    EXPECT_NEAR(p.z, 0, agent.stoppingDistance + 0.1f);
    EXPECT_NEAR(p.y, 0, 0.15f) << "on the floor";
    EXPECT_GT(widest, 5.0f) << "went round the end of the wall";
    EXPECT_FALSE(crossedTheWall);
    EXPECT_LT(agent.remainingDistance(), 0.3f);
    // It stopped: a few more frames do not move it.
    engine.StepFrames(30, kFrame);
    EXPECT_LT(Vector3::Distance(enemy.transform().position(), p), 0.05f);
    EXPECT_LT(agent.velocity().magnitude(), 0.1f);
}

TEST_F(NavTest, SpeedTimeScaleAndTurning) {
    Box("Floor", {0, -0.5f, 0}, {40, 1, 40});
    SceneObject& o = scene.CreateObject("Walker");
    o.transform().SetPosition({-10, 0, 0});
    auto& agent = o.AddComponent<NavMeshAgent>();
    agent.speed = 2;
    agent.acceleration = 100;
    ASSERT_TRUE(agent.SetDestination({10, 0, 0}));
    // Starting at x = -10, two seconds at speed 2 end at -6. An acceleration of 100 reaches full
    // speed in 0.02 s, less than one frame, so the start costs little of the 0.4 tolerance.
    engine.StepFrames(60, kFrame); // two seconds at 2 m/s
    EXPECT_NEAR(o.transform().position().x, -6, 0.4f);
    EXPECT_NEAR(agent.velocity().magnitude(), 2, 0.05f);
    EXPECT_LT(Quaternion::Angle(o.transform().rotation(), Quaternion::LookRotation(Vector3::right())), 1.0f)
        << "faces where it goes";
    engine.time().SetTimeScale(0);
    Vector3 before = o.transform().position();
    engine.StepFrames(30, kFrame);
    // Exact equality is intended: at time scale 0 not even a tiny drift is allowed.
    EXPECT_EQ(o.transform().position(), before);
    engine.time().SetTimeScale(1);
    // The agent is still far short of x = 10, so it comes to rest because the path was dropped and
    // not because it arrived.
    agent.ResetPath();
    engine.StepFrames(30, kFrame);
    EXPECT_LT(agent.velocity().magnitude(), 0.05f);
}

TEST_F(NavTest, BakesOnlyWalkableStaticGeometry) {
    Box("Floor", {0, -0.5f, 0}, {10, 1, 10});
    SceneObject& crate = Box("Crate", {20, 0.5f, 0}, {4, 1, 4});
    crate.AddComponent<Rigidbody>().SetKinematic(true); // a body: not part of the mesh
    ASSERT_TRUE(nav.Bake());
    Vector3 on;
    EXPECT_TRUE(nav.SamplePosition({1, 0.3f, 1}, 1, on));
    EXPECT_NEAR(on.y, 0, 0.15f);
    // The point lies on the crate's top, at 0.5 + 0.5 = 1. The floor ends at x = 5, far outside
    // the search distance of 1, so a hit could only come from the crate.
    EXPECT_FALSE(nav.SamplePosition({20, 1, 0}, 1, on));
    std::vector<Vector3> corners;
    EXPECT_TRUE(nav.CalculatePath({-3, 0, -3}, {3, 0, 3}, corners));
    // The two corners are the start and the end; a needless bend would add a third.
    EXPECT_EQ(corners.size(), 2u) << "a straight line on an open floor";
}

TEST_F(NavTest, AgentWithoutAMeshSaysSo) {
    SceneObject& o = scene.CreateObject("Lost");
    auto& agent = o.AddComponent<NavMeshAgent>();
    // The scene has no colliders, so there is nothing to bake. The call fails with two warnings,
    // one for the empty bake and one for the refused destination.
    EXPECT_FALSE(agent.SetDestination({1, 0, 0}));
    EXPECT_EQ(engine.Claim(LogLevel::Warning, "no walkable static geometry"), 1);
    EXPECT_EQ(engine.Claim(LogLevel::Warning, "SetDestination: the agent or its destination is not on a nav mesh"), 1);
    // Runs frames with an agent that never got a path, which must not upset its update.
    engine.StepFrames(3, kFrame);
}

} // namespace
