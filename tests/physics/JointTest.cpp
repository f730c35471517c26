// Joints: to a connected body (a parent's, set when the game starts) and to the world.
#include "platform/engine/physics/ConfigurableJoint.h"
#include "platform/engine/physics/FixedJoint.h"
#include "tests/physics/PhysicsFixture.h"

using namespace propyard;
using namespace propyard::test;

namespace {

using JointTest = PhysicsTest;

ConfigurableJoint& LockedJoint(SceneObject& o) {
    auto& j = o.AddComponent<ConfigurableJoint>();
    j.xMotion = j.yMotion = j.zMotion = ConfigurableJointMotion::Locked;
    return j;
}

// Like the game's joint helper: connects its joint to the parent's body when it starts.
struct ConnectToParent : Component {
    void OnStarted() override {
        Transform* p = transform().parent();
        if (auto* j = GetComponent<ConfigurableJoint>(); j && p) j->SetConnectedBody(p->object().GetComponent<Rigidbody>());
    }
};

TEST_F(JointTest, JointToAParentsBodyHangsAndFollowsIt) {
    SceneObject& crane = BodyBox("Crane", {0, 10, 0});
    auto& craneBody = *crane.GetComponent<Rigidbody>();
    craneBody.SetKinematic(true);
    SceneObject& load = BodySphere("Load", {0, 8, 0});
    load.transform().SetParent(&crane.transform(), true);
    LockedJoint(load).anchor = {0, 2, 0}; // at the crane's centre
    load.AddComponent<ConnectToParent>();
    Step(50);
    EXPECT_EQ(world.jointCount(), 1);
    EXPECT_NEAR(load.transform().position().y, 8, 0.02f) << "hangs where it was attached";
    for (int i = 1; i <= 50; ++i) {
        craneBody.MovePosition({0.04f * i, 10, 0});
        Step();
    }
    EXPECT_NEAR(crane.transform().position().x, 2, 1e-4f);
    EXPECT_GT(load.transform().position().x, 1) << "dragged along";
    // Only the linear motion is locked: it swings on a 2 m rope around the crane's centre.
    EXPECT_NEAR(Vector3::Distance(load.transform().position(), crane.transform().position()), 2, 0.03f);
    // Its parent's pose is written first; the load keeps its own simulated pose.
    EXPECT_NEAR(load.transform().localPosition().magnitude(), 2, 0.03f);
}

TEST_F(JointTest, JointWithoutConnectedBodyHoldsToTheWorld) {
    SceneObject& lamp = BodySphere("Lamp", {0, 5, 0});
    LockedJoint(lamp);
    SceneObject& swing = BodySphere("Swing", {3, 5, 0});
    auto& limited = swing.AddComponent<ConfigurableJoint>();
    limited.xMotion = limited.zMotion = ConfigurableJointMotion::Locked;
    limited.yMotion = ConfigurableJointMotion::Limited;
    limited.linearLimit.limit = 0.5f;
    SceneObject& free = BodySphere("Free", {6, 5, 0});
    free.AddComponent<ConfigurableJoint>(); // everything free by default
    Step(100);
    EXPECT_NEAR(lamp.transform().position().y, 5, 0.02f);
    EXPECT_NEAR(swing.transform().position().y, 4.5f, 0.03f) << "falls to its limit";
    EXPECT_LT(free.transform().position().y, -10);
}

TEST_F(JointTest, FixedJointMovesTwoBodiesAsOneAndBreaks) {
    Floor();
    SceneObject& base = BodyBox("Base", {0, 0.5f, 0}, 2);
    SceneObject& top = BodyBox("Top", {0, 1.6f, 0});
    auto& weld = top.AddComponent<FixedJoint>();
    weld.connectedBody = base.GetComponent<Rigidbody>();
    Step(20);
    base.GetComponent<Rigidbody>()->AddForce({3, 0, 0}, ForceMode::VelocityChange);
    Step(40);
    EXPECT_GT(base.transform().position().x, 0.15f);
    Vector3 rel = base.transform().InverseTransformPoint(top.transform().position());
    EXPECT_NEAR(rel.x, 0, 0.02f);
    EXPECT_NEAR(rel.y, 1.1f, 0.02f);
    EXPECT_LT(Quaternion::Angle(base.transform().rotation(), top.transform().rotation()), 1.0f);
    // A joint that cannot hold its load breaks and its component goes.
    Ref<FixedJoint> ref(weld);
    weld.breakForce = 1;
    Step(5);
    EXPECT_FALSE(ref);
    EXPECT_EQ(world.jointCount(), 0);
}

TEST_F(JointTest, JointNeedsABodyOnItsObject) {
    SceneObject& o = StaticBox("Post", {0, 0, 0}, {1, 1, 1});
    o.AddComponent<FixedJoint>();
    Step();
    EXPECT_EQ(engine.Claim(LogLevel::Warning, "FixedJoint needs a Rigidbody on its object"), 1);
    o.AddComponent<Rigidbody>();
    Step();
    EXPECT_EQ(world.jointCount(), 1);
}

} // namespace

// A jointed pair destroyed together (a vehicle cleared away) leaves the world at the frame's end; a
// step or a query before then neither rebuilds its joints nor warns that their body is missing.
TEST_F(JointTest, AJointDestroyedWithItsBodiesGoesQuietly) {
    SceneObject& car = BodyBox("Car", {0, 1, 0});
    SceneObject& wheel = BodySphere("Wheel", {1, 1, 0});
    wheel.transform().SetParent(&car.transform(), true);
    LockedJoint(wheel).SetConnectedBody(car.GetComponent<Rigidbody>());
    Step(5);
    ASSERT_EQ(world.jointCount(), 1);
    engine.scene().Destroy(car);
    world.SyncTransforms();
    world.PhysicsStep(0.02f);
    Step();
    EXPECT_EQ(world.jointCount(), 0);
    EXPECT_EQ(engine.Count(LogLevel::Warning, "needs a Rigidbody"), 0);
}
