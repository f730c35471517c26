// Contact and trigger reports, callbacks that change the world, the collision matrix and its settings.
#include "tests/physics/PhysicsFixture.h"

using namespace propyard;
using namespace propyard::test;

namespace {

using ContactTest = PhysicsTest;

TEST_F(ContactTest, DroppedBodyEntersOnceStaysAndReportsItsImpactSpeed) {
    SceneObject& floor = Floor();
    auto& floorLog = floor.AddComponent<Recorder>();
    SceneObject& box = BodyBox("Box", {0, 1.5f, 0}); // falls 1 m
    auto& boxLog = box.AddComponent<Recorder>();
    Step(100);
    EXPECT_EQ(Join(boxLog.journal), "enter Floor, stay Floor");
    EXPECT_EQ(Join(floorLog.journal), "enter Box, stay Box");
    EXPECT_GT(boxLog.stays, 50);
    ASSERT_EQ(boxLog.enters.size(), 1u);
    const Contact& c = boxLog.enters[0];
    EXPECT_EQ(c.collider, floor.GetComponent<BoxCollider>());
    EXPECT_EQ(c.thisCollider, box.GetComponent<BoxCollider>());
    EXPECT_EQ(c.rigidbody, nullptr);
    EXPECT_EQ(c.transform, &floor.transform());
    // The floor rushes up at the box at the speed of a 1 m fall (within a step of gravity).
    EXPECT_NEAR(c.relativeVelocity.y, std::sqrt(2 * 9.81f * 1.0f), 9.81f * kStep * 1.5f);
    ASSERT_GE(c.contactCount(), 1);
    EXPECT_NEAR(c.GetContact(0).normal.y, 1, 1e-3f) << "from the floor towards the box";
    EXPECT_NEAR(c.GetContact(0).point.y, 0, 0.05f);
    const Contact& f = floorLog.enters[0];
    EXPECT_EQ(f.rigidbody, box.GetComponent<Rigidbody>());
    EXPECT_NEAR(f.relativeVelocity.y, -c.relativeVelocity.y, 1e-5f);
    EXPECT_NEAR(f.GetContact(0).normal.y, -1, 1e-3f);
    // Lifted off: one exit.
    box.GetComponent<Rigidbody>()->SetPosition({0, 5, 0});
    Step();
    EXPECT_EQ(Join(boxLog.journal), "enter Floor, stay Floor, exit Floor");
}

TEST_F(ContactTest, TriggerReportsEnterStayExitInOrder) {
    SceneObject& zone = StaticBox("Zone", {0, 5, 0}, {2, 2, 2});
    zone.GetComponent<BoxCollider>()->SetTrigger(true);
    auto& zoneLog = zone.AddComponent<Recorder>();
    StaticBox("Pillar", {0.8f, 5, 0}, {0.2f, 0.2f, 0.2f}); // static inside a static trigger: never reported
    SceneObject& ball = BodySphere("Ball", {-0.5f, 10, 0}, 0.25f);
    auto& ballLog = ball.AddComponent<Recorder>();
    Step(150);
    EXPECT_EQ(Join(zoneLog.journal), "tenter Ball, tstay Ball, texit Ball");
    EXPECT_EQ(Join(ballLog.journal), "tenter Zone, tstay Zone, texit Zone");
    EXPECT_LT(ball.transform().position().y, 0) << "triggers do not stop bodies";
}

TEST_F(ContactTest, TriggerOnAMovingBodyFeelsTheGround) {
    Floor();
    SceneObject& player = BodyBox("Player", {0, 3, 0});
    auto& playerLog = player.AddComponent<Recorder>();
    SceneObject& feet = scene.CreateObject("GroundCheck", &player.transform());
    feet.transform().SetLocalPosition({0, -0.55f, 0});
    auto& probe = feet.AddComponent<BoxCollider>();
    probe.SetSize({0.8f, 0.2f, 0.8f});
    probe.SetTrigger(true);
    auto& feetLog = feet.AddComponent<Recorder>();
    Step(100);
    EXPECT_EQ(feetLog.Count("tenter Floor"), 1);
    EXPECT_EQ(feetLog.Count("tenter Player"), 0) << "not its own body";
    EXPECT_EQ(playerLog.Count("tenter Floor"), 1) << "the body's object hears its trigger too";
    EXPECT_EQ(playerLog.Count("enter Floor"), 1);
    player.GetComponent<Rigidbody>()->SetPosition({0, 5, 0});
    Step(2);
    EXPECT_EQ(feetLog.Count("texit Floor"), 1);
}

// Destroys its own object on the first contact and creates a new body in its place.
struct SelfDestruct : Component {
    int contacts = 0;
    void OnContactEnter(const Contact& c) override {
        ++contacts;
        Vector3 at = transform().position();
        scene().Destroy(object());
        SceneObject& spawned = scene().CreateObject("Spawned");
        spawned.transform().SetPosition(at + Vector3(0, 2, 0));
        spawned.AddComponent<BoxCollider>();
        spawned.AddComponent<Rigidbody>().AddForce(c.relativeVelocity, ForceMode::VelocityChange);
    }
};

TEST_F(ContactTest, CallbacksMayDestroyAndCreateObjects) {
    SceneObject& floor = Floor();
    auto& floorLog = floor.AddComponent<Recorder>();
    // Two bombs land in the same step; the first one's callback also destroys the second.
    struct DestroyOther : Component {
        Ref<SceneObject> victim;
        void OnContactEnter(const Contact&) override {
            if (victim) scene().Destroy(*victim);
        }
    };
    SceneObject& bomb = BodyBox("Bomb", {0, 1, 0});
    SceneObject& other = BodyBox("Other", {3, 1, 0});
    Ref<SceneObject> bombRef(bomb), otherRef(other);
    bomb.AddComponent<DestroyOther>().victim = otherRef;
    bomb.AddComponent<SelfDestruct>();
    Step(150);
    EXPECT_FALSE(bombRef);
    EXPECT_FALSE(otherRef);
    SceneObject* spawned = scene.Find("Spawned");
    ASSERT_NE(spawned, nullptr);
    EXPECT_NEAR(spawned->transform().position().y, 0.5f, 0.05f) << "the new body fell and landed";
    EXPECT_EQ(floorLog.Count("enter Bomb"), 1);
    EXPECT_EQ(floorLog.Count("enter Spawned"), 1);
    EXPECT_EQ(floorLog.Count("exit Bomb"), 0) << "destroyed colliders leave silently";
    EXPECT_EQ(floorLog.Count("enter Other"), 0) << "destroyed before its turn: no report";
}

// Like the game's projectile: on its first contact it hides itself and stops, to be launched again.
struct Shot : Component {
    int hits = 0;
    void OnContactEnter(const Contact&) override {
        ++hits;
        object().SetActive(false);
        auto* rb = GetComponent<Rigidbody>();
        rb->SetVelocity({});
        rb->SetAngularVelocity({});
    }
};

TEST_F(ContactTest, BodyDeactivatedInsideItsCallbackCanBeLaunchedAgain) {
    StaticBox("Wall", {0, 5, 5}, {4, 4, 1});
    SceneObject& shot = BodySphere("Shot", {0, 5, 0}, 0.1f);
    auto& rb = *shot.GetComponent<Rigidbody>();
    rb.SetUseGravity(false);
    auto& s = shot.AddComponent<Shot>();
    for (int round = 1; round <= 2; ++round) {
        shot.transform().SetPosition({0, 5, 0});
        shot.SetActive(true);
        rb.AddForce({0, 0, 400}, ForceMode::Force); // 8 m/s: at the wall in about 28 steps
        Step(40);
        EXPECT_EQ(s.hits, round);
        EXPECT_FALSE(shot.activeSelf());
        EXPECT_EQ(rb.velocity(), Vector3());
    }
}

TEST_F(ContactTest, ChildCollidersReportToTheirBody) {
    Floor();
    SceneObject& cart = scene.CreateObject("Cart");
    cart.transform().SetPosition({0, 2, 0});
    cart.AddComponent<Rigidbody>();
    auto& cartLog = cart.AddComponent<Recorder>();
    SceneObject& wheel = scene.CreateObject("Wheel", &cart.transform());
    wheel.transform().SetLocalPosition({0, -0.5f, 0});
    auto& wheelCollider = wheel.AddComponent<SphereCollider>();
    Step(100);
    ASSERT_EQ(cartLog.enters.size(), 1u);
    EXPECT_EQ(cartLog.enters[0].thisCollider, &wheelCollider);
    EXPECT_NEAR(cart.transform().position().y, 1, 0.02f) << "the wheel rests on the floor";
}

// The world remembers a pair's place from step to step on the manifold that holds its points. A pair
// whose manifold is made anew keeps its stay; a new pair on a freed manifold enters.
TEST_F(ContactTest, PairsKeepTheirPhaseWhenTheirManifoldsAreRemadeOrReused) {
    SceneObject& floor = Floor();
    auto& floorLog = floor.AddComponent<Recorder>();
    SceneObject& a = BodyBox("A", {0, 0.5f, 0});
    SceneObject& b = BodyBox("B", {3, 0.5f, 0});
    SceneObject& high = BodyBox("High", {-3, 20, 0});
    high.GetComponent<Rigidbody>()->SetUseGravity(false);
    auto& aLog = a.AddComponent<Recorder>();
    Step(20);
    EXPECT_EQ(Join(aLog.journal), "enter Floor, stay Floor");

    // A resized collider is built again, with new manifolds: still the same touching pair.
    a.GetComponent<BoxCollider>()->SetSize({1.01f, 1, 1.01f});
    const int stays = aLog.stays;
    Step(5);
    EXPECT_EQ(Join(aLog.journal), "enter Floor, stay Floor");
    EXPECT_EQ(aLog.stays, stays + 5) << "a stay every step";

    // B leaves and High takes its place in the same step, likely on the manifold B had.
    b.GetComponent<Rigidbody>()->SetPosition({3, 20, 6});
    b.GetComponent<Rigidbody>()->SetUseGravity(false);
    high.GetComponent<Rigidbody>()->SetPosition({3, 0.5f, 0});
    Step(3);
    EXPECT_EQ(floorLog.Count("exit B"), 1);
    EXPECT_EQ(floorLog.Count("enter High"), 1);
    EXPECT_EQ(floorLog.Count("enter A"), 1);
    EXPECT_EQ(floorLog.Count("exit A"), 0);

    // A destroyed and another body dropped into its place in the same frame: a new pair.
    scene.Destroy(a);
    BodyBox("C", {0, 0.5f, 0});
    Step(3);
    EXPECT_EQ(floorLog.Count("enter C"), 1);
    EXPECT_EQ(floorLog.Count("exit A"), 0) << "destroyed colliders leave silently";
    EXPECT_GE(floorLog.stays, 1);
    // And a pair that ends and starts again between two steps enters again.
    SceneObject& c = *scene.Find("C");
    c.GetComponent<Rigidbody>()->SetPosition({0, 5, 0});
    Step();
    c.GetComponent<Rigidbody>()->SetPosition({0, 0.5f, 0});
    Step();
    EXPECT_EQ(floorLog.Count("exit C"), 1);
    EXPECT_EQ(floorLog.Count("enter C"), 2);
}

TEST_F(ContactTest, CollisionMatrixDecidesWhoMeets) {
    Floor();
    SceneObject& ghost = BodyBox("Ghost", {0, 2, 0});
    ghost.SetLayer(8);
    world.IgnoreLayerCollision(8, 0);
    EXPECT_TRUE(world.GetIgnoreLayerCollision(0, 8));
    Step(40);
    EXPECT_LT(ghost.transform().position().y, 0) << "fell through the floor";
    // Back on a layer that collides: it lands on the next floor down.
    StaticBox("Lower", {0, -20.5f, 0}, {40, 1, 40});
    ghost.SetLayer(0);
    Step(150);
    EXPECT_NEAR(ghost.transform().position().y, -19.5f, 0.05f);
}

TEST(PhysicsSettings, ProjectDataSetsGravityAndTheMatrix) {
    TempDir dir;
    dir.Write("project.json", R"({"layers": {"8": "Props", "9": "Player", "11": "PlayerCollisionOnly"},
      "physics": {"gravity": [0, -5, 0], "queriesHitTriggers": false,
                  "collisionMatrix": {"only": {"PlayerCollisionOnly": ["Player"]}, "ignore": [["Props", 9]]}}})");
    TestEngine e(TestConfig(dir.path()));
    PhysicsWorld& w = InstallPhysics(e);
    EXPECT_EQ(w.gravity(), Vector3(0, -5, 0));
    EXPECT_FALSE(w.queriesHitTriggers());
    EXPECT_TRUE(w.GetIgnoreLayerCollision(8, 9));
    EXPECT_FALSE(w.GetIgnoreLayerCollision(11, 9));
    EXPECT_TRUE(w.GetIgnoreLayerCollision(11, 0));
    EXPECT_TRUE(w.GetIgnoreLayerCollision(11, 11));
    EXPECT_FALSE(w.GetIgnoreLayerCollision(0, 8));
}

TEST(PhysicsSettings, BadValuesAreReportedAndDefaultsKept) {
    TempDir dir;
    dir.Write("project.json", R"({"physics": {"gravity": [0, "down"], "solverIterations": 0, "wind": 3,
      "collisionMatrix": {"ignore": [["Nowhere", 0]]}}})");
    TestEngine e(TestConfig(dir.path()));
    PhysicsWorld& w = InstallPhysics(e);
    EXPECT_EQ(w.gravity(), Vector3(0, -9.81f, 0));
    EXPECT_FALSE(w.GetIgnoreLayerCollision(0, 0));
    EXPECT_EQ(e.Claim(LogLevel::Error, "project.json: physics.gravity: expected [x, y, z]"), 1);
    EXPECT_EQ(e.Claim(LogLevel::Error, "physics.solverIterations"), 1);
    EXPECT_EQ(e.Claim(LogLevel::Error, "physics.wind: unknown member"), 1);
    EXPECT_EQ(e.Claim(LogLevel::Error, "physics.collisionMatrix.ignore[0]: expected a pair of known layers"), 1);
}

} // namespace
