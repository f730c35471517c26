// Ray casts and sphere overlaps.
#include "tests/physics/PhysicsFixture.h"

using namespace propyard;
using namespace propyard::test;

namespace {

using QueryTest = PhysicsTest;

TEST_F(QueryTest, RaySkipsTriggersAndMaskedLayersAndReportsTheBody) {
    Floor();
    StaticBox("Zone", {0, 1, -5}, {1, 1, 1}).GetComponent<BoxCollider>()->SetTrigger(true);
    StaticBox("Ignored", {0, 1, -3}, {1, 1, 1}).SetLayer(Layers::kIgnoreRaycast);
    StaticBox("Prop", {0, 1, -1}, {1, 1, 1}).SetLayer(8);
    // A body whose collider sits on a child object.
    SceneObject& car = scene.CreateObject("Car");
    car.transform().SetPosition({0, 1, 3});
    car.AddComponent<Rigidbody>().SetKinematic(true);
    SceneObject& door = scene.CreateObject("Door", &car.transform());
    door.transform().SetLocalPosition({0, 0, -0.5f});
    auto& doorCollider = door.AddComponent<BoxCollider>();
    doorCollider.SetSize({2, 1, 0.2f});

    const Vector3 origin{0, 1, -10};
    const uint32_t noProps = Layers::kDefaultQueryMask & ~(1u << 8);
    struct Case {
        const char* what;
        uint32_t mask;
        QueryTriggerInteraction triggers;
        const char* hit;
        float distance;
    };
    const Case cases[] = {
        {"triggers ignored, props masked", noProps, QueryTriggerInteraction::Ignore, "Door", 12.4f},
        {"triggers hit", noProps, QueryTriggerInteraction::Collide, "Zone", 4.5f},
        {"props in the mask", Layers::kDefaultQueryMask, QueryTriggerInteraction::Ignore, "Prop", 8.5f},
        {"every layer", LayerMask::Everything(), QueryTriggerInteraction::Ignore, "Ignored", 6.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RaycastHit hit;
        ASSERT_TRUE(world.Raycast(origin, Vector3::forward(), hit, Maths::Infinity, c.mask, c.triggers));
        EXPECT_EQ(hit.collider->object().name(), c.hit);
        EXPECT_NEAR(hit.distance, c.distance, 1e-3f);
        EXPECT_NEAR(hit.point.z, origin.z + c.distance, 1e-3f);
        EXPECT_NEAR(hit.normal.z, -1, 1e-3f);
    }
    RaycastHit hit;
    ASSERT_TRUE(world.Raycast(origin, Vector3::forward(), hit, 100, noProps, QueryTriggerInteraction::Ignore));
    EXPECT_EQ(hit.collider, &doorCollider);
    EXPECT_EQ(hit.rigidbody, car.GetComponent<Rigidbody>());
    EXPECT_EQ(hit.transform, &car.transform()) << "the body's transform, not the collider's";
    EXPECT_FALSE(world.Raycast(origin, Vector3::forward(), hit, 12, noProps, QueryTriggerInteraction::Ignore));
    EXPECT_FALSE(world.Raycast(origin, Vector3::up(), hit));
    // Down onto the floor, from far away and without a limit.
    ASSERT_TRUE(world.Raycast({5, 500, 5}, Vector3::down(), hit));
    EXPECT_EQ(hit.collider->object().name(), "Floor");
    EXPECT_NEAR(hit.distance, 500, 1e-2f);
    EXPECT_NEAR(hit.normal.y, 1, 1e-4f);
    EXPECT_EQ(world.RaycastAll(origin, Vector3::forward(), 100, LayerMask::Everything(), QueryTriggerInteraction::Collide).size(), 4u);
}

// A ray tests each collider's own layer, also when a body's only collider sits on a child of another
// layer than the body's object (a bus on the props layer with its one box on the default layer).
TEST_F(QueryTest, RayTestsTheLayerOfTheColliderNotOfItsBody) {
    for (int doorLayer : {0, 8}) {
        SCOPED_TRACE(doorLayer);
        SceneObject& car = scene.CreateObject("Car");
        car.SetLayer(8);
        car.transform().SetPosition({0, 1, 3});
        car.AddComponent<Rigidbody>().SetKinematic(true);
        SceneObject& door = scene.CreateObject("Door", &car.transform());
        door.SetLayer(doorLayer);
        door.AddComponent<BoxCollider>().SetSize({2, 1, 0.2f});
        RaycastHit hit;
        EXPECT_EQ(world.Raycast({0, 1, 0}, Vector3::forward(), hit, 100, 1u << 8), doorLayer == 8);
        EXPECT_EQ(world.Raycast({0, 1, 0}, Vector3::forward(), hit, 100, 1u << 0), doorLayer == 0);
        scene.Destroy(car);
        Step(); // gone at the end of the frame
    }
}

TEST_F(QueryTest, RayStartingInsideAColliderDoesNotHitIt) {
    StaticBox("Room", {0, 0, 0}, {2, 2, 2});
    StaticBox("Wall", {0, 0, 5}, {2, 2, 1});
    RaycastHit hit;
    ASSERT_TRUE(world.Raycast({0, 0, 0}, Vector3::forward(), hit));
    EXPECT_EQ(hit.collider->object().name(), "Wall");
}

TEST_F(QueryTest, DestroyedCollidersLeaveQueriesAtOnce) {
    SceneObject& box = StaticBox("Box", {0, 0, 0}, {1, 1, 1});
    Step();
    RaycastHit hit;
    EXPECT_TRUE(world.Raycast({0, 0, -5}, Vector3::forward(), hit));
    scene.Destroy(box);
    EXPECT_FALSE(world.Raycast({0, 0, -5}, Vector3::forward(), hit));
    EXPECT_TRUE(world.OverlapSphere({0, 0, 0}, 1).empty());
    Step();
    EXPECT_FALSE(world.Raycast({0, 0, -5}, Vector3::forward(), hit));
    EXPECT_EQ(world.colliderCount(), 0);

    // A body destroyed on its own (the weld tool does this) leaves its collider without a body at once.
    SceneObject& crate = BodyBox("Crate", {0, 0, 0});
    Step();
    ASSERT_TRUE(world.Raycast({0, 0, -5}, Vector3::forward(), hit));
    EXPECT_NE(hit.rigidbody, nullptr);
    scene.Destroy(*crate.GetComponent<Rigidbody>());
    ASSERT_TRUE(world.Raycast({0, 0, -5}, Vector3::forward(), hit));
    EXPECT_EQ(hit.rigidbody, nullptr);
    EXPECT_EQ(hit.transform, &crate.transform());
}

TEST_F(QueryTest, OverlapSphereTestsExactShapes) {
    // Each shape at the origin of its own row; the probe sits off a corner or cap, where the bounds
    // overlap but the shape itself is `gap` away.
    SceneObject& box = StaticBox("Box", {0, 0, 0}, {1, 1, 1});
    SceneObject& ball = scene.CreateObject("Ball");
    ball.transform().SetPosition({0, 0, 10});
    ball.AddComponent<SphereCollider>().SetRadius(1);
    SceneObject& pill = scene.CreateObject("Pill");
    pill.transform().SetPosition({0, 0, 20});
    auto& capsule = pill.AddComponent<CapsuleCollider>();
    capsule.SetHeight(3);
    capsule.SetDirection(CapsuleDirection::X);
    SceneObject& hull = scene.CreateObject("Hull");
    hull.transform().SetPosition({0, 0, 30});
    auto& hullMesh = hull.AddComponent<MeshCollider>();
    hullMesh.SetMesh(engine.assets().Load<Mesh>("meshes/box"));
    hullMesh.SetConvex(true);
    SceneObject& ground = scene.CreateObject("Ground");
    ground.transform().SetPosition({0, 0, 40});
    ground.AddComponent<MeshCollider>().SetMesh(engine.assets().Load<Mesh>("meshes/plane"));

    struct Case {
        const char* name;
        Vector3 probe;
        float gap; // from the probe to the shape's surface
    };
    const float diag = std::sqrt(2.0f);
    const Case cases[] = {
        {"Box", Vector3(0.5f, 0.5f, 0) + Vector3(1, 1, 0) * 0.3f, 0.3f * diag},
        {"Ball", Vector3(1, 1, 10 + 1) * 1.0f, std::sqrt(3.0f) - 1},
        {"Pill", {1.9f, 0.4f, 20}, std::sqrt(0.9f * 0.9f + 0.4f * 0.4f) - 0.5f}, // cap centre at x = 1
        {"Hull", Vector3(0.5f, 0.5f, 30.5f) + Vector3(1, 1, 1) * 0.2f, 0.2f * std::sqrt(3.0f) + 0.01f},
        {"Ground", {2, 0.3f, 40}, 0.3f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Collider*> out;
        EXPECT_EQ(world.OverlapSphere(c.probe, c.gap - 0.02f, out), 0);
        ASSERT_EQ(world.OverlapSphere(c.probe, c.gap + 0.02f, out), 1);
        EXPECT_EQ(out[0]->object().name(), c.name);
        EXPECT_TRUE(world.CheckSphere(c.probe, c.gap + 0.02f));
        EXPECT_FALSE(world.CheckSphere(c.probe, c.gap - 0.02f));
    }
    // A size change is seen by the next query, a scale change after the next step.
    EXPECT_FALSE(world.CheckSphere({0, 0, -1.1f}, 0.05f));
    box.GetComponent<BoxCollider>()->SetSize({1, 1, 2.4f});
    EXPECT_TRUE(world.CheckSphere({0, 0, -1.1f}, 0.05f));
    box.transform().SetLocalScale({1, 1, 0.5f});
    EXPECT_TRUE(world.CheckSphere({0, 0, -1.1f}, 0.05f));
    Step();
    EXPECT_FALSE(world.CheckSphere({0, 0, -1.1f}, 0.05f));
    EXPECT_TRUE(world.CheckSphere({0, 0, -0.55f}, 0.05f));
}

// A sphere check on layers few colliders are on looks at those alone: it still follows colliders
// that come, go, are switched off or change layer, bodies that move, and a layer that fills up.
TEST_F(QueryTest, CheckSphereOnARareLayerFollowsWhatIsOnIt) {
    Floor();
    constexpr int kSeeker = 9, kOther = 10, kCrowd = 8;
    const uint32_t seeker = 1u << kSeeker, other = 1u << kOther, crowd = 1u << kCrowd;
    std::vector<SceneObject*> crowdBoxes;
    for (int i = 0; i < 20; ++i) {
        crowdBoxes.push_back(&StaticBox("Crowd", {float(i) * 2 - 19, 0.5f, 10}, {1, 1, 1}));
        crowdBoxes.back()->SetLayer(kCrowd);
    }
    SceneObject& target = BodyBox("Target", {0, 0.5f, 0});
    target.SetLayer(kSeeker);
    Step();
    const Vector3 near{0, 0.5f, -2}, far{0, 0.5f, -8};
    EXPECT_TRUE(world.CheckSphere(near, 2));
    EXPECT_TRUE(world.CheckSphere(near, 2, seeker));
    EXPECT_FALSE(world.CheckSphere(far, 2, seeker));
    EXPECT_FALSE(world.CheckSphere(near, 2, other));
    EXPECT_TRUE(world.CheckSphere({1, 0.5f, 8}, 1.6f, crowd)) << "a crowded layer";
    EXPECT_FALSE(world.CheckSphere({0, 0.5f, 6}, 2, crowd));
    EXPECT_TRUE(world.CheckSphere({0, 0.5f, 6}, 4.2f, crowd | seeker));

    // A body that moves is looked for where it is now.
    target.transform().SetPosition({0, 0.5f, -7});
    Step();
    EXPECT_FALSE(world.CheckSphere(near, 1.2f, seeker));
    EXPECT_TRUE(world.CheckSphere(far, 2, seeker));
    // Another layer, then switched off, back on, destroyed; a newcomer.
    target.SetLayer(kOther);
    Step();
    EXPECT_FALSE(world.CheckSphere(far, 2, seeker));
    EXPECT_TRUE(world.CheckSphere(far, 2, other));
    target.GetComponent<BoxCollider>()->SetEnabled(false);
    EXPECT_FALSE(world.CheckSphere(far, 2, other));
    target.GetComponent<BoxCollider>()->SetEnabled(true);
    EXPECT_TRUE(world.CheckSphere(far, 2, other));
    scene.Destroy(target);
    Step();
    EXPECT_FALSE(world.CheckSphere(far, 2, other));
    StaticBox("Newcomer", {0, 0.5f, -7}, {1, 1, 1}).SetLayer(kSeeker);
    EXPECT_TRUE(world.CheckSphere(far, 2, seeker));
    // The crowd thins out below the few a layer may hold to be looked at alone, and fills up again.
    for (int i = 0; i < 18; ++i) scene.Destroy(*crowdBoxes[size_t(i)]);
    Step();
    EXPECT_FALSE(world.CheckSphere({1, 0.5f, 8}, 1.6f, crowd)) << "its boxes are gone";
    EXPECT_TRUE(world.CheckSphere({17, 0.5f, 8}, 1.6f, crowd)) << "one of the two left";
    for (int i = 0; i < 20; ++i) StaticBox("Crowd", {float(i) * 2 - 19, 0.5f, 12}, {1, 1, 1}).SetLayer(kSeeker);
    EXPECT_TRUE(world.CheckSphere({1, 0.5f, 14}, 1.6f, seeker));
    EXPECT_TRUE(world.CheckSphere(far, 2, seeker));
    EXPECT_FALSE(world.CheckSphere({0, 0.5f, 3}, 2, seeker));
}

TEST_F(QueryTest, OverlapSkipsTriggersWhenAskedAndFindsEachColliderOnce) {
    SceneObject& zone = StaticBox("Zone", {0, 0, 0}, {4, 4, 4});
    zone.GetComponent<BoxCollider>()->SetTrigger(true);
    SceneObject& crate = BodyBox("Crate", {0, 0, 0});
    crate.GetComponent<Rigidbody>()->SetKinematic(true);
    SceneObject& lid = scene.CreateObject("Lid", &crate.transform());
    lid.transform().SetLocalPosition({0, 0.6f, 0});
    lid.AddComponent<BoxCollider>().SetSize({1, 0.2f, 1});
    auto all = world.OverlapSphere({0, 0, 0}, 1, Layers::kDefaultQueryMask, QueryTriggerInteraction::Collide);
    EXPECT_EQ(all.size(), 3u);
    auto solid = world.OverlapSphere({0, 0, 0}, 1, Layers::kDefaultQueryMask, QueryTriggerInteraction::Ignore);
    ASSERT_EQ(solid.size(), 2u);
    EXPECT_EQ(solid[0]->attachedRigidbody(), crate.GetComponent<Rigidbody>());
    EXPECT_EQ(solid[1]->attachedRigidbody(), crate.GetComponent<Rigidbody>());
    lid.SetLayer(8);
    Step(); // layer changes are applied with the step
    EXPECT_EQ(world.OverlapSphere({0, 0, 0}, 1, 1u << 8).size(), 1u) << "each child by its own layer";
}

} // namespace

namespace {

std::vector<std::string> Names(const std::vector<Collider*>& colliders) {
    std::vector<std::string> names;
    for (Collider* c : colliders)
        names.push_back(c->object().name());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

// A shape's overlaps where it is and moved by an offset: exact shapes (a sphere in a box's corner is no
// overlap), resting contact is none, its own body's other colliders are left out, and layers and
// triggers filter as in the other queries.
TEST_F(QueryTest, ColliderOverlapsFindWhatAShapePenetrates) {
    Floor();
    StaticBox("Wall", {3, 1, 0}, {1, 2, 4});
    StaticBox("Zone", {-3, 1, 0}, {1, 2, 4}).GetComponent<BoxCollider>()->SetTrigger(true);
    StaticBox("Prop", {0, 1, 3}, {1, 2, 1}).SetLayer(8);
    // A body of two colliders, sunk 0.3 into the floor; the right one reaches into the wall.
    SceneObject& car = BodyBox("Car", {0, 0.2f, 0}, 10, {1, 1, 1});
    SceneObject& side = scene.CreateObject("Side", &car.transform());
    side.transform().SetLocalPosition({2.1f, 0.5f, 0});
    auto& sideCollider = side.AddComponent<BoxCollider>();
    sideCollider.SetSize({1.4f, 0.5f, 0.5f});
    SceneObject& ball = BodySphere("Ball", {2.5f + 0.3f, 2.0f + 0.3f, 2 + 0.3f}, 0.35f);
    BodyBox("Resting", {-6, 0.5f, 0});
    const Collider& body = *car.GetComponent<BoxCollider>();
    const uint32_t all = LayerMask::Everything();
    struct Case {
        const char* what;
        const Collider* collider;
        Vector3 offset;
        uint32_t mask;
        QueryTriggerInteraction triggers;
        std::vector<std::string> overlaps;
    };
    const Case cases[] = {
        {"sunk into the floor", &body, {}, all, QueryTriggerInteraction::Ignore, {"Floor"}},
        {"raised clear", &body, {0, 0.35f, 0}, all, QueryTriggerInteraction::Ignore, {}},
        {"the child in the wall", &sideCollider, {}, all, QueryTriggerInteraction::Ignore, {"Wall"}},
        {"moved into the trigger", &body, {-3, 1, 0}, all, QueryTriggerInteraction::Collide, {"Zone"}},
        {"triggers ignored", &body, {-3, 1, 0}, all, QueryTriggerInteraction::Ignore, {}},
        {"moved into the prop", &body, {0, 1, 3}, all, QueryTriggerInteraction::Ignore, {"Prop"}},
        {"props masked", &body, {0, 1, 3}, all & ~(1u << 8), QueryTriggerInteraction::Ignore, {}},
        {"a sphere off the wall's corner", ball.GetComponent<Collider>(), {}, all, QueryTriggerInteraction::Ignore, {}},
        {"resting on the floor", scene.Find("Resting")->GetComponent<Collider>(), {}, all,
         QueryTriggerInteraction::Ignore, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Names(world.OverlapCollider(*c.collider, c.offset, c.mask, c.triggers)), c.overlaps);
    }
    // Moved by hand: seen at the next step, or at once after SyncTransforms.
    scene.Find("Resting")->transform().SetPosition({0, 1.2f, 0});
    world.SyncTransforms();
    EXPECT_EQ(Names(world.OverlapCollider(body, {0, 0.35f, 0}, all, QueryTriggerInteraction::Ignore)),
              std::vector<std::string>{"Resting"});
}
