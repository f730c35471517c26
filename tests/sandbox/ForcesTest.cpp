// The explosive, the two pushes and the joint helper, in a small physics world.
#include "platform/engine/physics/Physics.h"
#include "sandbox/forces/AddForceRebar.h"
#include "sandbox/forces/Addforce.h"
#include "sandbox/forces/JointParent.h"
#include "sandbox/forces/explosionforce.h"
#include "tests/support/GameWorld.h"
#include <gtest/gtest.h>

using namespace propyard;
using namespace propyard::test;

namespace {

// Seconds per frame handed to StepFrames. It ties forces to the momentum expected below: a force F
// acting for one step leaves F * 0.02, so 200 gives 4.
constexpr float kStep = 0.02f;

// The scene reference is bound from w, so w has to stay declared first: members are initialised in
// declaration order.
struct World {
    GameWorld w;
    Scene& scene = w.scene();
    void Step(int n = 1) { w.StepFrames(n, kStep); }

    // One unit thick and centred at y = -0.5, which puts the top face at y = 0; a unit box placed
    // at y = 0.5 therefore rests on it.
    SceneObject& Floor() {
        SceneObject& o = scene.CreateObject("Floor");
        o.transform().SetPosition({0, -0.5f, 0});
        o.AddComponent<BoxCollider>().SetSize({40, 1, 40});
        return o;
    }
    // The returned reference stays valid only as long as the scene keeps the object.
    SceneObject& Box(const std::string& name, Vector3 at, float mass = 1) {
        SceneObject& o = scene.CreateObject(name);
        o.transform().SetPosition(at);
        o.AddComponent<BoxCollider>();
        o.AddComponent<Rigidbody>().SetMass(mass);
        return o;
    }
};

// For a body that started at rest and feels nothing else, this is the sum of the impulses it
// received, whatever its mass.
Vector3 Momentum(const Rigidbody& rb) {
    return rb.velocity() * rb.mass();
}

} // namespace

// The boxes differ from each other in one respect at a time: Masked is as near as Frozen but on
// layer 13, and Far is on the default layer with its nearest face 8.5 units away, beyond the
// radius of 5.
TEST(Explosion, FirstContactUnfreezesAndThrowsBodiesInRangeSkipsMaskedLayersAndGoes) {
    World t;
    t.Floor();
    SceneObject& frozen = t.Box("Frozen", {2, 0.5f, 0});
    frozen.GetComponent<Rigidbody>()->SetKinematic(true);
    SceneObject& masked = t.Box("Masked", {-2, 0.5f, 0});
    masked.SetLayer(13);
    SceneObject& far = t.Box("Far", {0, 0.5f, 9});

    SceneObject& bomb = t.scene.CreateObject("Bomb");
    bomb.transform().SetPosition({0, 1, 0});
    bomb.AddComponent<SphereCollider>().SetRadius(0.25f);
    bomb.AddComponent<Rigidbody>();
    auto& ex = bomb.AddComponent<explosionforce>();
    ex.blastRadius = 5;
    ex.explosionPower = 200;
    ex.explosionLayers = LayerMask(1u << 0);
    // The Ref turns false once the bomb is destroyed, so the loop can poll it; the plain
    // references bomb and ex must not be used after that.
    Ref<SceneObject> bombRef(bomb);

    int frames = 0;
    // The limit of 100 steps makes a bomb that never goes off fail the assertion below instead of
    // hanging the test.
    while (bombRef && frames++ < 100)
        t.Step();
    ASSERT_FALSE(bombRef) << "destroyed after its first contact";
    t.Step();
    auto& frozenBody = *frozen.GetComponent<Rigidbody>();
    EXPECT_FALSE(frozenBody.isKinematic());
    EXPECT_GT(frozenBody.velocity().x, 1) << "thrown outwards";
    EXPECT_GT(frozenBody.velocity().y, 0.5f) << "and upwards";
    EXPECT_LT(masked.GetComponent<Rigidbody>()->velocity().magnitude(), 0.05f)
        << "its layer is not in the mask";
    EXPECT_LT(far.GetComponent<Rigidbody>()->velocity().magnitude(), 0.05f) << "outside the blast";
}

TEST(Explosion, OneImpulsePerOwnColliderAndPerContactOfTheStep) {
    World t;
    // Without gravity or a floor, the blast is the only source of momentum for these boxes.
    auto floating = [&](const char* name, Vector3 at) -> SceneObject& {
        SceneObject& o = t.scene.CreateObject(name);
        o.transform().SetPosition(at);
        o.AddComponent<BoxCollider>();
        o.AddComponent<Rigidbody>().SetUseGravity(false);
        return o;
    };
    // Two colliders on the body's own object, and one on its own object plus one on a child without a
    // body of its own: the same shape and bounds, 2.5 m from the blast.
    SceneObject& twoOwn = floating("TwoOwn", {3, 0, 0});
    twoOwn.AddComponent<BoxCollider>();
    SceneObject& withChild = floating("WithChild", {-3, 0, 0});
    t.scene.CreateObject("Part", &withChild.transform()).AddComponent<BoxCollider>();
    t.Step();

    // It has no collider or body, so only the two contacts delivered by hand can set it off.
    SceneObject& bomb = t.scene.CreateObject("Bomb");
    auto& ex = bomb.AddComponent<explosionforce>();
    ex.blastRadius = 5;
    ex.explosionPower = 10;
    ex.explosionLayers = LayerMask::Everything();
    Ref<SceneObject> bombRef(bomb);
    // Two contacts that begin in the same physics step, as the world reports them: both explode.
    Contact c;
    c.points.push_back(ContactPoint{});
    ex.OnContactEnter(c);
    ex.OnContactEnter(c);
    // Two colliders from each box. The child's collider is listed here although it adds no
    // impulse, and the second contact leaves the count at 4, not 8.
    EXPECT_EQ(ex.hitColliders.size(), 4u);
    EXPECT_TRUE(bombRef) << "still there for the rest of the step's reports";
    t.Step();
    EXPECT_FALSE(bombRef) << "gone before the next step";

    // The box centre is 3 units away and its half width is 0.5, hence 2.5. One impulse is 10 * (1
    // - 0.5) = 5, so TwoOwn should end with 20 and WithChild with 10.
    const float once = 10 * (1 - 2.5f / 5); // falls off with the distance to the body's bounds
    Vector3 p1 = Momentum(*twoOwn.GetComponent<Rigidbody>()),
            p2 = Momentum(*withChild.GetComponent<Rigidbody>());
    EXPECT_NEAR(p1.magnitude(), 4 * once, 1e-3f) << "two contacts x two own colliders";
    EXPECT_NEAR(p2.magnitude(), 2 * once, 1e-3f) << "the child's collider is skipped";
    // The upwards modifier of 1 lowers the centre: pushed out along (3, 1, 0) from (0, -1, 0).
    EXPECT_NEAR(Vector3::Angle(p1, Vector3(3, 1, 0)), 0, 0.1f);
}

TEST(Pushes, OneStepOfForceAlongTheBodysOwnUpAxis) {
    struct Case {
        const char* name;
        float momentum; // along the body's up axis
    };
    // A negative value pushes against the up axis. Over one step of 0.02 s, -140 corresponds to a
    // force of -7000 and 4 to one of 200.
    for (Case c : {Case{"Addforce", -140}, Case{"AddForceRebar", 4}}) {
        SCOPED_TRACE(c.name);
        World t;
        SceneObject& o = t.Box("Body", {0, 10, 0}, 50);
        // At 30 degrees the up axis is about (-0.5, 0.87, 0). A push along the world's up would
        // score only 4 * 0.87 = 3.5 in the dot product below and fail.
        o.transform().SetRotation(Quaternion::Euler({0, 0, 30})); // tilted: the push follows the object
        auto& rb = *o.GetComponent<Rigidbody>();
        rb.SetUseGravity(false);
        if (std::string(c.name) == "Addforce")
            o.AddComponent<Addforce>();
        else
            o.AddComponent<AddForceRebar>();
        t.Step();
        const Vector3 up = o.transform().up();
        EXPECT_NEAR(Vector3::Dot(Momentum(rb), up), c.momentum, 1e-2f);
        // What remains after removing the expected part must vanish, which rules out a sideways
        // component that the dot product cannot see.
        EXPECT_NEAR((Momentum(rb) - up * c.momentum).magnitude(), 0, 1e-2f);
        // A force applied on every step would have reached four times the value by now, such as 16
        // instead of 4.
        t.Step(3);
        EXPECT_NEAR(Vector3::Dot(Momentum(rb), up), c.momentum, 1e-2f) << "pushed once";
    }
    World t; // without a body: nothing to push, nothing said
    t.scene.CreateObject("Bare").AddComponent<Addforce>();
    t.scene.CreateObject("Bare").AddComponent<AddForceRebar>();
    t.Step();
}

TEST(JointParent, ConnectsTheJointToTheParentsBodyOrToTheWorld) {
    World t;
    SceneObject& car = t.Box("Car", {0, 5, 0}, 10);
    // Kinematic, so the car stays at y = 5 and any drop of the wheel comes from the joint alone.
    car.GetComponent<Rigidbody>()->SetKinematic(true);
    SceneObject& frame = t.scene.CreateObject("Frame"); // a parent without a body
    frame.transform().SetPosition({5, 5, 0});
    // The position is in world space: SetParent is told to keep it, so the lamp stays at (5, 3, 0)
    // under a frame at (5, 5, 0). The joint and the parent are in place before JointParent is
    // added, ready for it to connect.
    auto wheel = [&](const char* name, SceneObject& parent, Vector3 at) -> SceneObject& {
        SceneObject& o = t.Box(name, at);
        o.transform().SetParent(&parent.transform(), true);
        auto& j = o.AddComponent<ConfigurableJoint>();
        // Only the linear axes are locked here, which is what holds the height checked below.
        j.xMotion = j.yMotion = j.zMotion = ConfigurableJointMotion::Locked;
        o.AddComponent<JointParent>();
        return o;
    };
    SceneObject& onCar = wheel("Wheel", car, {0, 3, 0});
    SceneObject& onFrame = wheel("Lamp", frame, {5, 3, 0});
    SceneObject& loose = t.Box("Loose", {9, 3, 0}); // no parent, no joint: nothing to do
    loose.AddComponent<JointParent>();
    // Fifty steps make one second, in which a free body falls about 4.9 units. From y = 3 that
    // ends near -1.9, as there is no floor, so a held object and a falling one cannot be confused.
    t.Step(50);

    auto& a = *onCar.GetComponent<JointParent>();
    EXPECT_EQ(a.test.get(), &car);
    EXPECT_EQ(a.connected.get(), car.GetComponent<Rigidbody>());
    EXPECT_EQ(onCar.GetComponent<ConfigurableJoint>()->connectedBody.get(), car.GetComponent<Rigidbody>());
    EXPECT_NEAR(onCar.transform().position().y, 3, 0.02f) << "hangs from the car";

    auto& b = *onFrame.GetComponent<JointParent>();
    EXPECT_EQ(b.test.get(), &frame);
    // The frame is still recorded as the parent, but it has no body to connect; a joint without a
    // connected body is anchored to the world.
    EXPECT_FALSE(b.connected);
    EXPECT_NEAR(onFrame.transform().position().y, 3, 0.02f) << "held by the world";

    EXPECT_FALSE(loose.GetComponent<JointParent>()->test);
    EXPECT_LT(loose.transform().position().y, 0) << "falls freely";
}
