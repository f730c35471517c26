// Rigid bodies: gravity, the force modes, the explosion push, kinematic and frozen bodies, hand moves
// and the world's time scale.
#include "tests/physics/PhysicsFixture.h"

using namespace propyard;
using namespace propyard::test;

namespace {

using BodyTest = PhysicsTest;

TEST_F(BodyTest, FreeFallFollowsGravity) {
    SceneObject& ball = BodySphere("Ball", {0, 100, 0});
    auto& rb = *ball.GetComponent<Rigidbody>();
    rb.SetDrag(0);
    const int steps = 50; // one second
    Step(steps);
    const float t = steps * kStep;
    EXPECT_NEAR(rb.velocity().y, -9.81f * t, 1e-3f);
    // Semi-implicit Euler falls a little further than 1/2 g t^2: by g * dt * t / 2.
    EXPECT_NEAR(ball.transform().position().y, 100 - 0.5f * 9.81f * t * t, 9.81f * kStep * t);
    EXPECT_EQ(ball.transform().position().y, rb.position().y);
}

TEST_F(BodyTest, ForceModesChangeMomentumAsSpecified) {
    struct Case {
        ForceMode mode;
        float mass;
        Vector3 push;
        float momentum; // expected change of m * v along x
    };
    const Case cases[] = {
        {ForceMode::Force, 50, {7000, 0, 0}, 140},          // applied over one 0.02 s step
        {ForceMode::Acceleration, 50, {10, 0, 0}, 50 * 0.2f}, // a * dt, whatever the mass
        {ForceMode::Impulse, 50, {30, 0, 0}, 30},
        {ForceMode::VelocityChange, 50, {3, 0, 0}, 150},     // mass ignored: delta v = 3
        {ForceMode::VelocityChange, 5, {3, 0, 0}, 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.mode));
        SceneObject& o = BodyBox("Box", {0, 10, 0}, c.mass);
        auto& rb = *o.GetComponent<Rigidbody>();
        rb.SetUseGravity(false);
        Step();
        rb.AddForce(c.push, c.mode);
        EXPECT_EQ(rb.velocity().x, 0) << "forces wait for the next step";
        Step();
        EXPECT_NEAR(rb.mass() * rb.velocity().x, c.momentum, 1e-3f);
        Step();
        EXPECT_NEAR(rb.mass() * rb.velocity().x, c.momentum, 1e-3f) << "a push acts once";
        scene.Destroy(o);
        Step();
    }
}

TEST_F(BodyTest, ExplosionFallsOffWithDistanceAndRespectsTheLayerMask) {
    // Balls of radius 0.5 around the blast, each in its own direction; the nearest point of each is
    // `gap` away from the centre.
    const float radius = 5, power = 100;
    struct Case {
        float gap;
        int layer;
        float expected; // momentum away from the blast
    };
    const Case cases[] = {{1, 0, power * (1 - 1 / radius)}, {3, 0, power * (1 - 3 / radius)},
                          {1, 8, 0} /* not in the mask */, {6, 0, 0} /* outside the radius */};
    const Vector3 directions[] = {{1, 0, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 0, -1}};
    std::vector<Rigidbody*> bodies;
    for (size_t i = 0; i < 4; ++i) {
        SceneObject& o = BodySphere("Ball", directions[i] * (cases[i].gap + 0.5f));
        o.SetLayer(cases[i].layer);
        auto* rb = o.GetComponent<Rigidbody>();
        rb->SetUseGravity(false);
        bodies.push_back(rb);
    }
    Step();
    // What the explosive does: overlap the blast sphere on its layers, push each body found.
    std::vector<Collider*> found = world.OverlapSphere({0, 0, 0}, radius, 1u << 0);
    EXPECT_EQ(found.size(), 2u);
    for (Collider* c : found) c->attachedRigidbody()->AddExplosionForce(power, {0, 0, 0}, radius, 0, ForceMode::Impulse);
    Step();
    for (size_t i = 0; i < bodies.size(); ++i) {
        SCOPED_TRACE(i);
        Vector3 p = bodies[i]->velocity() * bodies[i]->mass();
        EXPECT_NEAR(Vector3::Dot(p, directions[i]), cases[i].expected, 1e-3f);
        EXPECT_NEAR((p - directions[i] * Vector3::Dot(p, directions[i])).magnitude(), 0, 1e-4f);
    }
    // The upwards modifier lowers the centre used for the direction: the push points up from there.
    Rigidbody& b = *bodies[1];
    b.SetVelocity({});
    const Vector3 at = b.position();
    b.AddExplosionForce(power, {0, 0, 0}, radius, 2, ForceMode::Impulse);
    Step();
    Vector3 expectedDir = (at - Vector3(0, -2, 0)).normalized();
    EXPECT_GT(b.velocity().y, 0.1f);
    EXPECT_NEAR(Vector3::Angle(b.velocity(), expectedDir), 0, 0.05f);
}

TEST_F(BodyTest, KinematicBodiesIgnoreForcesAndPushWhatTheyMoveInto) {
    Floor();
    SceneObject& pusher = BodyBox("Pusher", {-3, 0.5f, 0});
    auto& k = *pusher.GetComponent<Rigidbody>();
    k.SetKinematic(true);
    SceneObject& crate = BodyBox("Crate", {0, 0.5f, 0});
    Step(5);
    k.AddForce({1000, 0, 0}, ForceMode::Impulse);
    Step(5);
    EXPECT_NEAR(pusher.transform().position().x, -3, 1e-5f);
    EXPECT_NEAR(pusher.transform().position().y, 0.5f, 1e-5f) << "no gravity either";
    // MovePosition travels there during the step: 5 cm per step to the right.
    for (int i = 1; i <= 60; ++i) {
        k.MovePosition({-3 + 0.05f * i, 0.5f, 0});
        Step();
    }
    EXPECT_NEAR(pusher.transform().position().x, 0, 1e-4f);
    EXPECT_GT(crate.transform().position().x, 0.9f) << "the crate was pushed ahead";
}

TEST_F(BodyTest, FrozenRotationKeepsTheBodyUpright) {
    Floor();
    const Quaternion tilted = Quaternion::Euler(0, 0, 30);
    SceneObject& frozen = BodyBox("Frozen", {-2, 1.5f, 0});
    frozen.transform().SetRotation(tilted);
    frozen.GetComponent<Rigidbody>()->SetFreezeRotation(true);
    SceneObject& free = BodyBox("Free", {2, 1.5f, 0});
    free.transform().SetRotation(tilted);
    Step(100);
    EXPECT_LT(Quaternion::Angle(frozen.transform().rotation(), tilted), 0.01f);
    EXPECT_GT(Quaternion::Angle(free.transform().rotation(), tilted), 20.0f) << "tipped onto a face";
    // MoveRotation still turns a frozen body.
    frozen.GetComponent<Rigidbody>()->MoveRotation(Quaternion::identity());
    Step();
    EXPECT_LT(Quaternion::Angle(frozen.transform().rotation(), Quaternion::identity()), 0.01f);
}

TEST_F(BodyTest, TimeScaleSlowsAndStopsTheWorldAndHandMovesArePickedUp) {
    SceneObject& a = BodySphere("A", {0, 0, 0});
    auto& rb = *a.GetComponent<Rigidbody>();
    rb.SetUseGravity(false);
    rb.SetDrag(0);
    rb.SetVelocity({2, 0, 0});
    engine.time().SetTimeScale(0.25f);
    engine.StepFrames(60, 1.0f / 60.0f); // one second of real time: a quarter of it in steps
    const float oneStep = 2 * kStep;
    EXPECT_NEAR(a.transform().position().x, 0.5f, oneStep);
    const float before = a.transform().position().x;
    engine.time().SetTimeScale(0);
    engine.StepFrames(60, 1.0f / 60.0f);
    EXPECT_EQ(a.transform().position().x, before);
    engine.time().SetTimeScale(1);
    a.transform().SetPosition({10, 5, 0});
    Step();
    EXPECT_NEAR(rb.position().x, 10 + 2 * kStep, 1e-4f) << "teleported, velocity kept";
    EXPECT_NEAR(a.transform().position().y, 5, 1e-4f);
}

TEST_F(BodyTest, DisabledBodyKeepsItsStateAndAPushAfterReactivation) {
    SceneObject& p = BodySphere("Projectile", {0, 10, 0});
    auto& rb = *p.GetComponent<Rigidbody>();
    rb.SetUseGravity(false);
    rb.SetVelocity({5, 0, 0});
    Step(5);
    p.SetActive(false);
    rb.SetVelocity({});
    rb.SetAngularVelocity({});
    Step(5);
    p.transform().SetPosition({0, 10, 0});
    p.SetActive(true);
    rb.AddForce({0, 0, 100}, ForceMode::Force);
    Step();
    EXPECT_NEAR(rb.velocity().x, 0, 1e-5f);
    EXPECT_NEAR(rb.velocity().z, 100 * kStep / rb.mass(), 1e-4f);
}

} // namespace

namespace {

using propyard::test::PhysicsTest;

TEST_F(PhysicsTest, WeldedChildJoinsItsParentsBody) {
    Floor();
    SceneObject& a = BodyBox("A", {0, 0.5f, 0});
    SceneObject& b = BodyBox("B", {1.5f, 0.5f, 0});
    Step(30);
    // The weld tool: A under B keeping its place, then A's own body goes.
    a.transform().SetParent(&b.transform(), true);
    scene.Destroy(*a.GetComponent<Rigidbody>());
    Step();
    EXPECT_EQ(world.bodyCount(), 1);
    auto& rb = *b.GetComponent<Rigidbody>();
    EXPECT_NEAR(rb.centerOfMass().x, -0.75f, 1e-3f) << "between the two boxes";
    RaycastHit hit;
    ASSERT_TRUE(world.Raycast({0, 5, 0}, Vector3::down(), hit));
    EXPECT_EQ(hit.collider, a.GetComponent<BoxCollider>());
    EXPECT_EQ(hit.rigidbody, &rb);
    // Lifted and dropped, the pair falls and lands as one.
    rb.SetPosition({1.5f, 3, 0});
    Step(100);
    EXPECT_NEAR(a.transform().position().y, 0.5f, 0.02f);
    EXPECT_NEAR(b.transform().position().y, 0.5f, 0.02f);
    EXPECT_NEAR(Vector3::Distance(a.transform().position(), b.transform().position()), 1.5f, 1e-3f);
    // An object without a body put under B joins it too.
    SceneObject& plank = StaticBox("Plank", {5, 3, 0}, {1, 0.2f, 1});
    plank.transform().SetParent(&b.transform(), true);
    Step();
    ASSERT_TRUE(world.Raycast({5, 5, 0}, Vector3::down(), hit));
    EXPECT_EQ(hit.rigidbody, &rb);
}

TEST_F(PhysicsTest, PartsMovedOnTheirBodyMoveWithIt) {
    SceneObject& car = BodyBox("Car", {0, 5, 0});
    car.GetComponent<Rigidbody>()->SetKinematic(true);
    SceneObject& door = StaticBox("Door", {0, 5, 1}, {1, 1, 0.2f});
    door.transform().SetParent(&car.transform(), true);
    Step();
    for (float x : {1.0f, 2.0f, 3.0f}) {
        door.transform().SetLocalPosition({x, 0, 1});
        Step();
        RaycastHit hit;
        ASSERT_TRUE(world.Raycast({x, 10, 1}, Vector3::down(), hit));
        EXPECT_EQ(hit.collider, door.GetComponent<BoxCollider>());
        EXPECT_EQ(hit.rigidbody, car.GetComponent<Rigidbody>());
        EXPECT_FALSE(world.Raycast({x - 1, 10, 1}, Vector3::down(), hit)) << "gone from where it was";
    }
}

TEST_F(PhysicsTest, ScaleAndSizeChangesTakeEffect) {
    Floor();
    SceneObject& box = BodyBox("Box", {0, 0.5f, 0});
    Step(20);
    box.transform().SetLocalScale({2, 2, 2});
    Step(60);
    EXPECT_NEAR(box.transform().position().y, 1.0f, 0.02f);
    box.GetComponent<BoxCollider>()->SetSize({1, 0.5f, 1});
    Step(60);
    EXPECT_NEAR(box.transform().position().y, 0.5f, 0.02f);
}

} // namespace

namespace {

using propyard::test::PhysicsTest;

TEST_F(PhysicsTest, InterpolatedBodiesRenderBetweenSteps) {
    SceneObject& smooth = BodySphere("Smooth", {0, 10, 0});
    SceneObject& plain = BodySphere("Plain", {0, 10, 5});
    for (SceneObject* o : {&smooth, &plain}) {
        auto* rb = o->GetComponent<Rigidbody>();
        rb->SetUseGravity(false);
        rb->SetVelocity({1, 0, 0});
    }
    smooth.GetComponent<Rigidbody>()->SetInterpolation(RigidbodyInterpolation::Interpolate);
    // Frames of half a step: a step every other frame.
    float t = 0;
    for (int i = 0; i < 20; ++i) {
        engine.Frame(kStep / 2);
        t += kStep / 2;
        const float stepped = std::floor(t / kStep + 1e-4f) * kStep; // time simulated so far
        EXPECT_NEAR(plain.transform().position().x, stepped, 1e-4f);
        // Rendering lags a step behind and moves smoothly: exactly the time minus one step.
        EXPECT_NEAR(smooth.transform().position().x, std::max(0.0f, t - kStep), 1e-4f) << "frame " << i;
        EXPECT_NEAR(smooth.GetComponent<Rigidbody>()->position().x, stepped, 1e-4f) << "physics keeps its own pose";
    }
}

TEST_F(PhysicsTest, WritingTheShownPoseOfAnInterpolatedBodyPutsTheBodyThere) {
    // Between steps an interpolated body is shown behind where physics has it. A script that writes
    // the shown pose back (the same value the transform holds) still moves the body there.
    SceneObject& o = BodySphere("Smooth", {0, 10, 0});
    auto& rb = *o.GetComponent<Rigidbody>();
    rb.SetUseGravity(false);
    rb.SetDrag(0);
    rb.SetVelocity({1, 0, 0});
    rb.SetInterpolation(RigidbodyInterpolation::Interpolate);
    for (int i = 0; i < 7; ++i) engine.Frame(kStep / 2);
    const Vector3 shown = o.transform().position();
    ASSERT_GT(rb.position().x - shown.x, kStep / 2) << "physics is ahead of what is shown";
    o.transform().SetPosition(shown);
    EXPECT_EQ(o.transform().position(), shown);
    engine.Frame(kStep / 2); // completes a step
    EXPECT_NEAR(rb.position().x, shown.x + kStep, 1e-4f) << "teleported to the written pose, velocity kept";
}

TEST_F(PhysicsTest, KinematicMeshPlatformLiftsWhatRestsOnIt) {
    SceneObject& lift = scene.CreateObject("Lift");
    auto& mesh = lift.AddComponent<MeshCollider>();
    mesh.SetMesh(engine.assets().Load<Mesh>("meshes/plane")); // non-convex: exact triangles
    auto& rb = lift.AddComponent<Rigidbody>();
    rb.SetKinematic(true);
    SceneObject& crate = BodyBox("Crate", {0, 0.6f, 0});
    Step(30);
    EXPECT_NEAR(crate.transform().position().y, 0.5f, 0.02f);
    for (int i = 1; i <= 50; ++i) {
        rb.MovePosition({0, 0.02f * i, 0});
        Step();
    }
    EXPECT_NEAR(lift.transform().position().y, 1, 1e-4f);
    EXPECT_NEAR(crate.transform().position().y, 1.5f, 0.03f);
}

} // namespace
