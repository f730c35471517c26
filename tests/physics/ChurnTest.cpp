// A scripted storm of structural changes (create, destroy, deactivate, re-parent, switch kinematic,
// resize, re-layer, joints, triggers, queries from inside callbacks), checked for consistency; the
// sanitizers catch anything left dangling.
#include "platform/engine/physics/ConfigurableJoint.h"
#include "platform/engine/physics/FixedJoint.h"
#include "tests/physics/PhysicsFixture.h"

using namespace propyard;
using namespace propyard::test;

namespace {

// Runs queries and changes the world from inside the reports.
struct Meddler : Component {
    int reports = 0;
    // Meddle runs while the world is still delivering its reports, so each query and change here
    // lands in the middle of a step. Report 7 flips the kinematic state and report 11 destroys the
    // object that is listening.
    void Meddle() {
        ++reports;
        Physics(*this).OverlapSphere(transform().position(), 1);
        RaycastHit hit;
        Physics(*this).Raycast(transform().position() + Vector3(0, 3, 0), Vector3::down(), hit);
        // Case 2 of make() adds a Meddler to a trigger box without a Rigidbody, hence the null
        // check.
        if (reports % 7 == 0)
            if (auto* rb = GetComponent<Rigidbody>()) rb->SetKinematic(!rb->isKinematic());
        if (reports % 11 == 0) scene().Destroy(object());
    }
    void OnContactEnter(const Contact&) override { Meddle(); }
    void OnContactStay(const Contact& c) override {
        // A callback earlier in the same step may have destroyed the other collider; such a stay
        // is neither counted nor answered with changes.
        if (c.collider->IsAlive()) Meddle();
    }
    void OnTriggerEnter(Collider&) override { Meddle(); }
};

TEST(PhysicsChurn, StructuralChangesKeepTheWorldConsistent) {
    TestEngine engine;
    PhysicsWorld& world = InstallPhysics(engine);
    Scene& scene = engine.scene();
    Random& rng = engine.random();
    SceneObject& floor = scene.CreateObject("Floor");
    floor.transform().SetPosition({0, -0.5f, 0});
    floor.AddComponent<BoxCollider>().SetSize({30, 1, 30});
    // Refs turn null once their object is destroyed, so dead entries stay in the list and must be
    // tested before use.
    std::vector<Ref<SceneObject>> things;
    auto make = [&] {
        SceneObject& o = scene.CreateObject("Thing");
        o.transform().SetPosition({rng.Range(-5.0f, 5.0f), rng.Range(0.5f, 6.0f), rng.Range(-5.0f, 5.0f)});
        // The upper bound of an integer Range is exclusive: this draws 0 to 4, and 4 falls to the
        // default case, the character controller.
        switch (rng.Range(0, 5)) {
        case 0: o.AddComponent<BoxCollider>(); o.AddComponent<Rigidbody>(); break;
        case 1: o.AddComponent<SphereCollider>(); o.AddComponent<Rigidbody>(); o.AddComponent<Meddler>(); break;
        case 2: {
            o.AddComponent<BoxCollider>().SetTrigger(true);
            o.AddComponent<Meddler>();
            break;
        }
        case 3: {
            o.AddComponent<Rigidbody>();
            // The only collider sits on a child, so it belongs to the body of the parent and has
            // to follow it through re-parenting, deactivation and destruction.
            SceneObject& part = scene.CreateObject("Part", &o.transform());
            part.transform().SetLocalPosition({0.6f, 0, 0});
            part.AddComponent<CapsuleCollider>();
            // One axis is locked and the others keep their free default. With no connected body
            // yet, the joint holds to the world until case 7 below connects it.
            o.AddComponent<ConfigurableJoint>().xMotion = ConfigurableJointMotion::Locked;
            break;
        }
        default: {
            auto& cc = o.AddComponent<CharacterController>();
            cc.SetCenter({0, 1, 0});
            break;
        }
        }
        things.push_back(Ref<SceneObject>(o));
    };
    for (int i = 0; i < 30; ++i) make();
    for (int frame = 0; frame < 240; ++frame) {
        for (int k = 0; k < 3; ++k) {
            if (things.empty()) break;
            // With 30 entries this draws 0 to 29. The pick may be an object that is already gone,
            // which uses up its turn without a change.
            SceneObject* o = things[size_t(rng.Range(0, int(things.size())))].get();
            if (!o) continue;
            switch (rng.Range(0, 10)) {
            case 0: scene.Destroy(*o); break;
            case 1: o->SetActive(!o->activeSelf()); break;
            case 2: {
                SceneObject* other = things[size_t(rng.Range(0, int(things.size())))].get();
                // The two picks are independent, so they can be the same object, and an object
                // cannot become its own parent.
                if (other && other != o) o->transform().SetParent(&other->transform(), true);
                break;
            }
            case 3:
                // Only the body goes; colliders stay behind without one, and a joint left on the
                // object causes the "needs a Rigidbody" warning claimed at the end.
                if (auto* rb = o->GetComponent<Rigidbody>()) scene.Destroy(*rb);
                break;
            case 4:
                if (auto* rb = o->GetComponent<Rigidbody>()) rb->SetKinematic(!rb->isKinematic());
                break;
            case 5:
                if (auto* b = o->GetComponent<BoxCollider>()) b->SetSize({rng.Range(0.2f, 2.0f), 1, 1});
                else o->transform().SetLocalScale(Vector3::one() * rng.Range(0.5f, 1.5f));
                break;
            // A draw of 0 gives layer 8 and a draw of 1 gives layer 0, the two layers whose
            // collisions are switched off halfway.
            case 6: o->SetLayer(rng.Range(0, 2) ? 0 : 8); break;
            case 7:
                if (auto* j = o->GetComponent<ConfigurableJoint>()) {
                    SceneObject* other = things[size_t(rng.Range(0, int(things.size())))].get();
                    // A null body ties the joint to the world. The second pick may also be the
                    // joint's own object, which leads to the "own body" warning claimed below.
                    j->SetConnectedBody(other ? other->GetComponent<Rigidbody>() : nullptr);
                }
                break;
            case 8:
                if (auto* cc = o->GetComponent<CharacterController>()) cc->Move({rng.Range(-0.3f, 0.3f), -0.2f, rng.Range(-0.3f, 0.3f)});
                else o->transform().SetPosition({rng.Range(-5.0f, 5.0f), 3, rng.Range(-5.0f, 5.0f)});
                break;
            default: make(); break;
            }
        }
        engine.Frame(kStep);
        // Frames 0 to 120 run with the two layers colliding and the remaining 119 without, so
        // pairs that are already touching are cut apart too.
        if (frame == 120) world.IgnoreLayerCollision(0, 8);
        // Every enabled collider on an active object is in the world, nothing else.
        int live = 0;
        for (Collider* c : scene.FindObjectsOfType<Collider>()) live += c->isActiveAndEnabled() ? 1 : 0;
        // Compared after the frame, when destroyed objects have left the scene. ASSERT ends the
        // test at the first mismatch, so the frame printed is the one where the count went wrong.
        ASSERT_EQ(world.colliderCount(), live) << "frame " << frame;
    }
    std::erase_if(things, [](const Ref<SceneObject>& r) { return !r; });
    EXPECT_GT(things.size(), 0u);
    // These warnings are expected results of random picks. The counts Claim returns are ignored,
    // since a run may produce any number of them.
    engine.Claim(LogLevel::Warning, "needs a Rigidbody");
    engine.Claim(LogLevel::Warning, "connected body is the joint's own body");
    engine.Claim(LogLevel::Warning, "CharacterController.Move called on a controller that is not active");
}

} // namespace
