// A scene file with physics and navigation components: the data fields, the scene's gravity, a
// material asset, and the nav mesh baked when the scene loads.
#include <gtest/gtest.h>
#include "platform/engine/nav/NavMesh.h"
#include "platform/engine/nav/NavMeshAgent.h"
#include "platform/engine/physics/ConfigurableJoint.h"
#include "platform/engine/physics/PhysicsWorld.h"
#include "platform/engine/physics/Rigidbody.h"
#include "platform/engine/physics/SphereCollider.h"
#include "tests/support/TestEngine.h"

using namespace propyard;
using namespace propyard::test;

namespace {

// Checks that component data written as JSON reaches live physics and navigation objects, and that
// bad values stop a load. The first test loads this scene, compares fields with the text, then
// runs frames so that the bodies and the agent show the values at work, and finally reloads to
// look for leftovers. The second test feeds one faulty component at a time to a fresh engine. The
// floor's top lies at y = -0.5 + 1/2 = 0, so resting heights can be read directly as distances
// from the ground.
const char* kScene = R"({"name": "lab", "settings": {"gravity": [0, -5, 0]}, "objects": [
  {"id": 1, "name": "Floor", "position": [0, -0.5, 0], "components": [{"type": "BoxCollider", "size": [20, 1, 20]}]},
  {"id": 2, "name": "Crate", "position": [0, 3, 0], "components": [
    {"type": "BoxCollider"},
    {"type": "Rigidbody", "mass": 5, "interpolation": "Interpolate", "collisionDetectionMode": "Continuous"}]},
  {"id": 3, "name": "Enemy", "position": [-5, 0, 0], "components": [{"type": "NavMeshAgent", "speed": 2, "stoppingDistance": 0.5}]},
  {"id": 4, "name": "Lamp", "position": [3, 4, 0], "components": [
    {"type": "SphereCollider", "radius": 0.3}, {"type": "Rigidbody"},
    {"type": "ConfigurableJoint", "xMotion": "Locked", "yMotion": "Locked", "zMotion": "Locked",
     "linearLimit": {"limit": 0.5}}]},
  {"id": 5, "name": "Ball", "position": [6, 2, 0], "components": [
    {"type": "SphereCollider", "material": {"asset": "materials/Bouncy"}}, {"type": "Rigidbody"}]}
]})";

TEST(SceneData, PhysicsAndNavigationFromAFile) {
    TempDir dir;
    dir.Write("scenes/lab.json", kScene);
    // The Ball names this asset without its extension. "Maximum" takes the larger bounciness of
    // the two touching colliders, so the Floor, which has no material, cannot damp the bounce.
    dir.Write("materials/Bouncy.json", R"({"type": "PhysicMaterial", "bounciness": 1, "bounceCombine": "Maximum"})");
    TestEngine e(TestConfig(dir.path()));
    PhysicsWorld& world = InstallPhysics(e);
    // Both installs come before the load, because the nav mesh is baked as part of loading the
    // scene.
    NavMesh& nav = InstallNavigation(e);
    ASSERT_TRUE(e.scenes().LoadSceneNow("scenes/lab"));
    EXPECT_TRUE(nav.isBaked()) << "baked on load: the scene has an agent";
    EXPECT_EQ(world.gravity(), Vector3(0, -5, 0));
    Scene& s = e.scene();
    auto* crate = s.Find("Crate")->GetComponent<Rigidbody>();
    EXPECT_EQ(crate->mass(), 5);
    EXPECT_EQ(crate->interpolation(), RigidbodyInterpolation::Interpolate);
    EXPECT_EQ(crate->collisionDetectionMode(), CollisionDetectionMode::Continuous);
    auto* joint = s.Find("Lamp")->GetComponent<ConfigurableJoint>();
    EXPECT_EQ(joint->yMotion, ConfigurableJointMotion::Locked);
    EXPECT_EQ(joint->linearLimit.limit, 0.5f);
    auto* agent = s.Find("Enemy")->GetComponent<NavMeshAgent>();
    EXPECT_EQ(agent->speed, 2);
    ASSERT_TRUE(agent->SetDestination({5, 0, 5}));

    // The lowest height starts above the Ball's y of 2, so the first frame replaces it. The later
    // peak counts only once the Ball has been below 0.6, which keeps the starting height from
    // passing as a bounce.
    float ballLowest = 10, ballAfter = 0;
    // 150 steps of 0.02 s make 3 s. Under gravity 5 the Crate needs about 1 s to fall 2.5 units,
    // which leaves time to settle.
    for (int i = 0; i < 150; ++i) {
        e.Frame(0.02f);
        float y = s.Find("Ball")->transform().position().y;
        if (y < ballLowest) ballLowest = y;
        else if (ballLowest < 0.6f) ballAfter = std::max(ballAfter, y);
    }
    EXPECT_GT(ballAfter, 1.5f) << "the bouncy ball came back up";
    // The joint names no connected body and locks all three axes, so the Lamp must stay at its
    // starting height despite gravity.
    EXPECT_NEAR(s.Find("Lamp")->transform().position().y, 4, 0.02f);
    EXPECT_NEAR(s.Find("Crate")->transform().position().y, 0.5f, 0.02f);
    // The straight distance at the start is sqrt(10² + 5²), about 11.2, so a value below 10 shows
    // that the agent has moved.
    EXPECT_LT(agent->remainingDistance(), 10.0f);
    // Loading the scene again replaces everything, bodies and joints included.
    ASSERT_TRUE(e.scenes().LoadSceneNow("scenes/lab"));
    // Crate, Lamp and Ball have bodies, and the Floor adds a fourth collider. Leftovers from the
    // first load would raise these counts. The object pointers taken before the reload are not
    // used from here on.
    EXPECT_EQ(world.bodyCount(), 3);
    EXPECT_EQ(world.colliderCount(), 4);
    e.StepFrames(10, 0.02f);
    EXPECT_EQ(world.jointCount(), 1);
    EXPECT_TRUE(nav.isBaked());
}

TEST(SceneData, BadPhysicsFieldsNameTheFileAndField) {
    // The component is JSON placed into the Crate's component list; the error is the text expected
    // after the object's name, and may stop before the reported value.
    struct Case { const char* component; const char* error; };
    const Case cases[] = {
        {R"({"type": "Rigidbody", "interpolation": "Smooth"})",
         "field 'Rigidbody.interpolation': 'Smooth' is not one of None, Interpolate, Extrapolate"},
        {R"({"type": "Rigidbody", "mass": -2})", "field 'Rigidbody.mass': expected a value above 0, got -2"},
        {R"({"type": "Rigidbody", "mass": 0})", "field 'Rigidbody.mass': expected a value above 0, got 0"},
        {R"({"type": "Rigidbody", "drag": -1})", "field 'Rigidbody.drag': expected a value of at least 0, got -1"},
        {R"({"type": "BoxCollider", "size": [1, -1, 1]})", "field 'BoxCollider.size': expected a value of at least 0, got -1"},
        {R"({"type": "SphereCollider", "radius": -0.5})", "field 'SphereCollider.radius': expected a value of at least 0"},
        {R"({"type": "CapsuleCollider", "height": -2})", "field 'CapsuleCollider.height': expected a value of at least 0"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        dir.Write("scenes/bad.json", std::string(R"({"objects": [{"id": 1, "name": "Crate", "components": [)") +
                                         c.component + "]}]}");
        TestEngine e(TestConfig(dir.path()));
        InstallNavigation(e);
        EXPECT_FALSE(e.scenes().LoadSceneNow("scenes/bad")) << c.component;
        EXPECT_EQ(e.Claim(LogLevel::Error, std::string("bad.json: object 'Crate', ") + c.error), 1) << c.component;
        // A failed load leaves no objects behind, not even the Crate whose field was refused.
        EXPECT_EQ(e.scene().objectCount(), 0u);
    }
}

} // namespace
