// Clips: keyframes moving child transforms, default values, cross-fades, animation events.
#include "tests/anim/AnimTest.h"
#include "platform/engine/core/Reflect.h"

using namespace propyard;
using namespace propyard::test;

namespace {

// No operation is registered for it, so events pass it over and pings stays 0.
struct Bystander : Component {
    int pings = 0;
};
struct Receiver : Component {
    std::vector<int> hits;
    int pings = 0;
    void Hit(int v) { hits.push_back(v); }
    void Ping() { ++pings; }
};

// Run this on an engine before looking either type up by name. Hit takes an int, which an event
// supplies through its argument.
void RegisterReceivers(TypeRegistry& r) {
    ComponentType<Bystander>(r, "TestBystander");
    ComponentType<Receiver>(r, "TestReceiver").Operation("Hit", &Receiver::Hit).Operation("Ping", &Receiver::Ping);
}

// One state playing `clip` (written inline), optionally looping.
std::string OneState(const std::string& clip) {
    // The clip text is inserted as it is, so it has to be a complete JSON object; the last string
    // closes the state, the layer and the document.
    return R"({"layers": [{"states": [{"name": "play", "clip": )" + clip + "}]}]}";
}

} // namespace

TEST(AnimationClip, KeyframesMoveChildrenAndWriteDefaultValuesRestoresThem) {
    TestEngine e;
    InstallAnimation(e);
    Rig rig(e, ControllerFrom(e, R"({"parameters": [{"name": "rest", "type": "Trigger"}],
      "layers": [{"states": [
        {"name": "move", "clip": {"length": 1, "curves": [
           {"path": "Model", "property": "position", "keys": [{"time": 0, "value": [0, 0, 0]}, {"time": 0.5, "value": [0, 0, -1]}]},
           {"path": "Model", "property": "rotation", "keys": [{"time": 0, "value": [0, 0, 0]}, {"time": 1, "value": [80, 0, 0]}]},
           {"path": "Model/Sight", "property": "scale", "relative": true,
            "keys": [{"time": 0, "value": [1, 1, 1]}, {"time": 1, "value": [3, 3, 3]}]},
           {"path": "", "property": "position", "relative": true, "keys": [{"time": 0, "value": [0, 0, 0]}, {"time": 1, "value": [0, 2, 0]}]}]},
         "transitions": [{"to": "rest", "conditions": [{"parameter": "rest"}], "duration": 0.2}]},
        {"name": "rest"}]}]})"));
    // Made after the controller was set but before the first frame, and the curve on Model/Sight
    // still reaches it. The values set here and below become the defaults that WriteDefaultValues
    // restores.
    SceneObject& sight = e.scene().CreateObject("Sight", &rig.model.transform());
    sight.transform().SetLocalScale({0.5f, 0.5f, 0.5f});
    rig.gun.transform().SetLocalPosition({5, 0, 0});
    const Quaternion modelTurn = Quaternion::Euler(0, 30, 0);
    rig.model.transform().SetLocalRotation(modelTurn);
    const Vector3 modelStart = rig.model.transform().localPosition();
    Transform& model = rig.model.transform();

    // A quarter second in: position is half way to its key at 0.5 s, rotation is 80 * 0.25 = 20
    // degrees and replaces the 30 degree turn, the relative scale multiplies 0.5 by 1 + 2 * 0.25 =
    // 1.5, and the relative position adds 2 * 0.25 = 0.5 to the gun's y.
    e.Frame(0.25f);
    EXPECT_TRUE(Near(model.localPosition(), {0, 0, -0.5f}));
    EXPECT_NEAR(Quaternion::Angle(model.localRotation(), Quaternion::Euler(20, 0, 0)), 0, 0.05f);
    EXPECT_TRUE(Near(sight.transform().localScale(), Vector3{0.5f, 0.5f, 0.5f} * 1.5f));
    EXPECT_TRUE(Near(rig.gun.transform().localPosition(), {5, 0.5f, 0})) << "a relative curve offsets the start value";
    e.StepFrames(2, 0.25f); // frames are capped at 1/3 s
    EXPECT_TRUE(Near(model.localPosition(), {0, 0, -1})) << "after the last key the last value holds";

    rig.animator->WriteDefaultValues();
    EXPECT_TRUE(Near(model.localPosition(), modelStart));
    EXPECT_NEAR(Quaternion::Angle(model.localRotation(), modelTurn), 0, 0.01f);
    EXPECT_TRUE(Near(sight.transform().localScale(), {0.5f, 0.5f, 0.5f}));
    EXPECT_TRUE(Near(rig.gun.transform().localPosition(), {5, 0, 0}));
    EXPECT_TRUE(rig.in("move"));
    // WriteDefaultValues rewinds the state as well as the pose, so the next two frames start from
    // 0 again.
    EXPECT_EQ(rig.animator->GetCurrentAnimatorStateInfo(0).normalizedTime, 0) << "back to its start";

    // A state without a clip writes the default values; a cross-fade blends towards them.
    e.StepFrames(2, 0.25f); // move at 0.5 s: Model at z = -1
    rig.animator->SetTrigger("rest");
    e.Frame(0.1f); // half of the 0.2 s fade to rest
    EXPECT_TRUE(rig.in("rest")) << "the new state is current at once";
    EXPECT_TRUE(rig.animator->IsInTransition(0));
    // move holds its last key's -1 from 0.5 s on, so the fade's starting point stays fixed: half
    // way between -1 and 0.4 is -0.3.
    EXPECT_NEAR(model.localPosition().z, (-1 + modelStart.z) / 2, 1e-4f);
    e.Frame(0.15f);
    EXPECT_FALSE(rig.animator->IsInTransition(0));
    EXPECT_TRUE(Near(model.localPosition(), modelStart));
    EXPECT_NEAR(Quaternion::Angle(model.localRotation(), modelTurn), 0, 0.01f);
}

TEST(AnimationClip, LayersCoverTheLayersBeforeThemByTheirWeight) {
    TestEngine e;
    InstallAnimation(e);
    Rig rig(e, ControllerFrom(e, R"({"layers": [
      {"states": [{"name": "base", "clip": {"length": 1, "curves": [
         {"path": "Model", "property": "position", "keys": [{"time": 0, "value": [1, 0, 0]}]},
         {"path": "Model", "property": "rotation", "keys": [{"time": 0, "value": [0, 90, 0]}]}]}}]},
      {"name": "Aim", "weight": 0.5, "states": [{"name": "aim", "clip": {"length": 1, "curves": [
         {"path": "Model", "property": "position", "keys": [{"time": 0, "value": [0, 2, 0]}]}]}}]}]})"));
    Animator& a = *rig.animator;
    Transform& model = rig.model.transform();
    e.Frame(0.1f);
    // Half weight mixes the two layers: x goes from 1 towards 0 and y from 0 towards 2, giving
    // (0.5, 1, 0).
    EXPECT_TRUE(Near(model.localPosition(), {0.5f, 1, 0}));
    EXPECT_NEAR(Quaternion::Angle(model.localRotation(), Quaternion::Euler(0, 90, 0)), 0, 0.01f)
        << "what the upper layer does not animate comes from the layer below";
    EXPECT_EQ(a.layerCount(), 2);
    EXPECT_EQ(a.GetLayerIndex("Aim"), 1);
    EXPECT_TRUE(rig.in("aim", 1));
    EXPECT_TRUE(a.GetCurrentAnimatorStateInfo(1).IsName("Aim.aim"));
    // A new weight shows in the pose at the next frame. At 0 the base layer is left unchanged, at
    // 1 the upper layer replaces its position entirely, x included.
    a.SetLayerWeight(1, 0);
    e.Frame(0.1f);
    EXPECT_TRUE(Near(model.localPosition(), {1, 0, 0}));
    a.SetLayerWeight(1, 1);
    e.Frame(0.1f);
    EXPECT_TRUE(Near(model.localPosition(), {0, 2, 0}));
}

TEST(AnimationClip, RebindFindsChildrenAddedLaterAndMissingPathsWarnOnce) {
    TestEngine e;
    InstallAnimation(e);
    Rig rig(e, ControllerFrom(e, OneState(R"({"length": 1, "loop": true, "curves": [
        {"path": "Model/Flash", "property": "scale", "keys": [{"time": 0, "value": [0, 0, 0]}, {"time": 1, "value": [2, 2, 2]}]}]})")));
    e.StepFrames(3, 0.25f);
    EXPECT_EQ(e.Claim(LogLevel::Warning, "animates 'Model/Flash', which is not below 'Gun'"), 1);

    SceneObject& flash = e.scene().CreateObject("Flash", &rig.model.transform());
    rig.animator->Rebind();
    e.Frame(0.25f);
    // Rebind also starts the clip over. It had run for 0.75 s, so without that this frame would
    // end at 1 s and wrap to a scale of 0, not reach 2 * 0.25 = 0.5.
    EXPECT_TRUE(Near(flash.transform().localScale(), {0.5f, 0.5f, 0.5f}));
    rig.animator->WriteDefaultValues();
    EXPECT_TRUE(Near(flash.transform().localScale(), {1, 1, 1})) << "the default is the value it had when bound";
}

TEST(AnimationEvents, CallTheFirstComponentWithTheOperationOncePerPass) {
    struct Case { const char* what; bool loop; float speed, dt; int frames; int pings; std::vector<int> hits; };
    // An event runs each time the clip passes it, and one at the start runs on the first frame.
    // With a 0.5 s loop, 8 frames of 0.125 s cover 1 s and pass 0, 0.5 and 1, so 3 pings, and 0.25
    // and 0.75, so 2 hits. The third case covers 10 * 0.25 = 2.5 s in one frame: 6 pings, 5 hits.
    // Played backwards, the clip wraps from its start to its end and the counts are the same.
    const Case cases[] = {
        {"frame by frame over two loops", true, 1, 0.125f, 8, 3, {7, 7}},
        {"frames that jump over event times", true, 1, 0.3f, 3, 2, {7, 7}},
        {"several loops in one frame", true, 10, 0.25f, 1, 6, {7, 7, 7, 7, 7}},
        {"a clip that does not loop runs its events once", false, 1, 0.125f, 20, 1, {7}},
        {"played backwards", true, -1, 0.125f, 8, 3, {7, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestEngine e;
        InstallAnimation(e);
        RegisterReceivers(e.types());
        Rig rig(e, ControllerFrom(e, OneState(std::string(R"({"length": 0.5, "loop": )") + (c.loop ? "true" : "false") +
                                              R"(, "events": [{"time": 0, "operation": "Ping"},
                                                            {"time": 0.25, "operation": "Hit", "argument": 7}]})")));
        // The order of adding matters: the bystander comes before the receivers and has to be
        // skipped, and first has to win over second.
        auto& bystander = static_cast<Bystander&>(rig.gun.AddComponent(*e.types().Find("TestBystander")));
        auto& first = static_cast<Receiver&>(rig.gun.AddComponent(*e.types().Find("TestReceiver")));
        auto& second = static_cast<Receiver&>(rig.gun.AddComponent(*e.types().Find("TestReceiver")));
        rig.animator->speed = c.speed;
        e.StepFrames(c.frames, c.dt);
        EXPECT_EQ(first.pings, c.pings);
        EXPECT_EQ(first.hits, c.hits);
        EXPECT_EQ(second.pings + int(second.hits.size()) + bystander.pings, 0) << "only the first receiver is called";
    }
}

TEST(AnimationEvents, EventAtTheEndOfAStateLeftByItsExitTimeRunsOnceAndMissingReceiversWarnOnce) {
    TestEngine e;
    InstallAnimation(e);
    RegisterReceivers(e.types());
    // Ping lies at the clip's end, the very moment exitTime 1 leaves the state. Events, unlike
    // keys, may be listed out of time order, as these two are.
    Rig rig(e, ControllerFrom(e, R"({"parameters": [{"name": "fire", "type": "Trigger"}],
      "layers": [{"states": [
        {"name": "idle", "transitions": [{"to": "fire", "conditions": [{"parameter": "fire"}]}]},
        {"name": "fire", "clip": {"length": 0.1, "events": [{"time": 0.1, "operation": "Ping"}, {"time": 0.05, "operation": "Nope"}]},
         "transitions": [{"to": "idle", "exitTime": 1}]}]}]})"));
    auto& receiver = static_cast<Receiver&>(rig.gun.AddComponent(*e.types().Find("TestReceiver")));
    for (int shot = 1; shot <= 3; ++shot) {
        rig.animator->SetTrigger("fire");
        // Ten frames are about 0.17 s, enough for the 0.1 s state to end; pings equal to the shot
        // number means neither a lost nor a doubled event.
        e.StepFrames(10, 1 / 60.0f);
        EXPECT_TRUE(rig.in("idle"));
        EXPECT_EQ(receiver.pings, shot);
    }
    // Nope is reached in all three shots but warned of once. 'inline' is the name ControllerFrom
    // gives the document.
    EXPECT_EQ(e.Claim(LogLevel::Warning, "animation event 'Nope' of clip 'inline: layers[0].states[1].clip' has no receiver"), 1);
}

TEST(AnimationEvents, AnEventThatDestroysItsObjectEndsTheUpdateCleanly) {
    struct Destroyer : Component {
        // Points to a counter outside the component, since the component is gone when the test
        // reads it.
        int* calls = nullptr;
        void Boom() {
            ++*calls;
            scene().Destroy(object());
        }
    };
    TestEngine e;
    InstallAnimation(e);
    ComponentType<Destroyer>(e.types(), "TestDestroyer").Operation("Boom", &Destroyer::Boom);
    Rig rig(e, ControllerFrom(e, OneState(R"({"length": 0.5, "events": [{"time": 0.1, "operation": "Boom"},
                                                                          {"time": 0.2, "operation": "Boom"}]})")));
    auto& d = static_cast<Destroyer&>(rig.gun.AddComponent(*e.types().Find("TestDestroyer")));
    int calls = 0;
    d.calls = &calls;
    Ref<Destroyer> ref(&d);
    // One frame passes both events, so the first destroys the object while the second is still
    // due.
    e.Frame(0.3f);
    EXPECT_FALSE(ref);
    EXPECT_EQ(calls, 1) << "the second event of the frame is dropped with the object";
    e.StepFrames(5, 0.1f);
    EXPECT_EQ(e.scene().Find("Gun"), nullptr);
}
