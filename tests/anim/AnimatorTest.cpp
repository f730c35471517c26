// The state machine: timing of states against their clip length and speed parameter, triggers,
// conditions, time scale, re-enabling.
#include "tests/anim/AnimTest.h"

#include <cmath>

using namespace propyard;
using namespace propyard::test;

namespace {

// The weapon's contract in small: "fire" plays for its clip length / "fireSpeed", then goes back to idle.
std::string FireController(float clipLength) {
    // idle has no transition to fire, so fire is entered through anyState, which works from reload
    // too. exitTime 1 is one full pass of the clip, so a 0.5 s clip at fireSpeed 2 is left after
    // 0.25 s.
    return R"({"parameters": [{"name": "fire", "type": "Trigger"}, {"name": "reload", "type": "Trigger"},
                             {"name": "fireSpeed", "type": "Float", "default": 1}],
      "layers": [{"states": [
        {"name": "idle", "transitions": [{"to": "reload", "conditions": [{"parameter": "reload"}]}]},
        {"name": "fire", "clip": {"length": )" + std::to_string(clipLength) + R"(}, "speedParameter": "fireSpeed",
         "transitions": [{"to": "idle", "exitTime": 1}]},
        {"name": "reload", "clip": {"length": 0.2}, "transitions": [{"to": "idle", "exitTime": 1}]}],
       "anyState": [{"to": "fire", "conditions": [{"parameter": "fire"}]}]}]})";
}

} // namespace

TEST(Animator, FireStateLastsClipLengthOverSpeedParameterThenReturnsToIdle) {
    struct Case { float clipLength, fireSpeed, dt, timeScale; int frames; };
    // frames is clipLength / (fireSpeed * timeScale * dt) rounded up. The last row needs some
    // tolerance in the animator: 15 steps of 0.0166666 s at speed 2 add up to 0.499998, just short
    // of 0.5, and a strict comparison would take a 16th frame.
    const Case cases[] = {
        {0.5f, 2.0f, 1 / 60.0f, 1.0f, 15},  // 0.25 s
        {0.5f, 1.0f, 1 / 60.0f, 1.0f, 30},  // 0.5 s
        {0.3f, 0.5f, 1 / 60.0f, 1.0f, 36},  // 0.6 s
        {0.5f, 2.0f, 1 / 60.0f, 0.5f, 30},  // 0.25 s of game time at half speed
        {0.5f, 2.0f, 1 / 30.0f, 1.0f, 8},   // 7.5 frames: left during the 8th
        {0.5f, 2.0f, 0.0166666f, 1.0f, 15}, // a fixed step written a little under 1/60 s still ends in the 15th frame
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "clip " << c.clipLength << " s, fireSpeed " << c.fireSpeed << ", dt " << c.dt
                                        << ", time scale " << c.timeScale);
        TestEngine e;
        InstallAnimation(e);
        e.time().SetTimeScale(c.timeScale);
        Rig rig(e, ControllerFrom(e, FireController(c.clipLength)));
        const int fireHash = Animator::StringToHash("fire");
        rig.animator->SetFloat("fireSpeed", c.fireSpeed);
        e.Frame(c.dt);
        EXPECT_TRUE(rig.in("idle")) << "nothing fires by itself";

        rig.animator->SetTrigger("fire");
        int frames = 0;
        AnimatorStateInfo first;
        // The state is still idle when the loop starts, so the body has to run before the check.
        // The limit stops the loop if the state never ends.
        do {
            e.Frame(c.dt);
            ++frames;
            // Kept from the first frame, because by the end of the loop the current state is idle.
            if (frames == 1) first = rig.animator->GetCurrentAnimatorStateInfo(0);
        } while (rig.state() == fireHash && frames < 1000);
        EXPECT_EQ(frames, c.frames) << "frames from the trigger to the frame that returns to idle";
        EXPECT_TRUE(rig.in("idle"));
        EXPECT_EQ(first.shortNameHash, fireHash);
        EXPECT_TRUE(first.IsName("fire"));
        EXPECT_TRUE(first.IsName("Base.fire"));
        // length is the clip's own and isn't shortened by the speed, which is reported separately
        // as speedMultiplier.
        EXPECT_FLOAT_EQ(first.length, c.clipLength);
        EXPECT_FLOAT_EQ(first.speedMultiplier, c.fireSpeed);
        // The frame that takes the trigger also plays its full time in fire: in the first case
        // 1/60 * 2 / 0.5 = 0.067.
        EXPECT_NEAR(first.normalizedTime, c.dt * c.timeScale * c.fireSpeed / c.clipLength, 1e-5f);
        // Forty more frames would show a second shot if the trigger were still set.
        e.StepFrames(40, c.dt);
        EXPECT_TRUE(rig.in("idle")) << "the trigger was consumed by the transition it fired";
    }
}

TEST(Animator, ExitTimeCarriesTheRestOfTheFrameIntoTheNextState) {
    TestEngine e;
    InstallAnimation(e);
    Rig rig(e, ControllerFrom(e, FireController(0.5f)));
    rig.animator->SetFloat("fireSpeed", 2);
    rig.animator->SetTrigger("fire");
    e.Frame(0.2f);  // fire: 0.4 of 0.5 s
    e.Frame(0.1f);  // 0.05 s of frame time finish the fire state, 0.05 s run in idle (1 s without a clip)
    ASSERT_TRUE(rig.in("idle"));
    // 0 would mean that the rest of the frame was dropped, 0.1 that idle was given the whole
    // frame.
    EXPECT_NEAR(rig.animator->GetCurrentAnimatorStateInfo(0).normalizedTime, 0.05f, 1e-4f);
}

TEST(Animator, TriggersAreConsumedOnceAndWaitUntilATransitionUsesThem) {
    TestEngine e;
    InstallAnimation(e);
    Rig rig(e, ControllerFrom(e, FireController(0.1f)));
    Animator& a = *rig.animator;

    // A trigger is a flag, not a count, so the second call changes nothing.
    a.SetTrigger("fire");
    a.SetTrigger("fire");
    EXPECT_TRUE(a.IsTriggerSet("fire"));
    e.Frame(1 / 60.0f);
    EXPECT_TRUE(rig.in("fire"));
    EXPECT_FALSE(a.IsTriggerSet("fire")) << "two sets before an update make one pass";

    a.SetTrigger("reload"); // no transition out of "fire" uses it: it waits
    e.StepFrames(3);
    EXPECT_TRUE(rig.in("fire"));
    EXPECT_TRUE(a.IsTriggerSet("reload"));
    e.StepFrames(3); // fire ends in frame 6 (0.1 s) and idle takes the waiting trigger in the same update
    EXPECT_TRUE(rig.in("reload"));
    EXPECT_FALSE(a.IsTriggerSet("reload"));

    a.SetTrigger("fire"); // any-state transition: firing interrupts the reload
    a.ResetTrigger("fire");
    e.StepFrames(30);
    EXPECT_TRUE(rig.in("idle")) << "a reset trigger fires nothing; the reload ended by its exit time";
}

TEST(Animator, ConditionsOnBoolFloatAndIntParameters) {
    struct Case { const char* conditions; void (*set)(Animator&); bool moves; };
    // The parameters start at false and 0, so rows with an empty set function test those defaults.
    // Without a mode, a bool condition asks for true. Greater is strict: 0.6 passes a threshold of
    // 0.5, but 0.5 doesn't. With several conditions all have to hold, which is why b alone isn't
    // enough in the second-last row.
    const Case cases[] = {
        {R"([{"parameter": "b"}])", [](Animator& a) { a.SetBool("b", true); }, true},
        {R"([{"parameter": "b"}])", [](Animator&) {}, false},
        {R"([{"parameter": "b", "mode": "IfNot"}])", [](Animator&) {}, true},
        {R"([{"parameter": "b", "mode": "IfNot"}])", [](Animator& a) { a.SetBool("b", true); }, false},
        {R"([{"parameter": "f", "mode": "Greater", "threshold": 0.5}])", [](Animator& a) { a.SetFloat("f", 0.6f); }, true},
        {R"([{"parameter": "f", "mode": "Greater", "threshold": 0.5}])", [](Animator& a) { a.SetFloat("f", 0.5f); }, false},
        {R"([{"parameter": "f", "mode": "Less", "threshold": 0.5}])", [](Animator&) {}, true},
        {R"([{"parameter": "f", "mode": "Less", "threshold": -1}])", [](Animator&) {}, false},
        {R"([{"parameter": "i", "mode": "Equals", "threshold": 3}])", [](Animator& a) { a.SetInteger("i", 3); }, true},
        {R"([{"parameter": "i", "mode": "Equals", "threshold": 3}])", [](Animator& a) { a.SetInteger("i", 4); }, false},
        {R"([{"parameter": "i", "mode": "NotEqual", "threshold": 3}])", [](Animator&) {}, true},
        {R"([{"parameter": "i", "mode": "Greater", "threshold": 1}])", [](Animator& a) { a.SetInteger("i", 2); }, true},
        {R"([{"parameter": "b"}, {"parameter": "f", "mode": "Greater", "threshold": 0}])",
         [](Animator& a) { a.SetBool("b", true); }, false},
        {R"([{"parameter": "b"}, {"parameter": "f", "mode": "Greater", "threshold": 0}])",
         [](Animator& a) { a.SetBool("b", true); a.SetFloat("f", 1); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.conditions);
        TestEngine e;
        InstallAnimation(e);
        // The row's conditions are spliced in as a whole JSON array. The transition has no exit
        // time, so they alone decide.
        Rig rig(e, ControllerFrom(e, std::string(R"({"parameters": [{"name": "b", "type": "Bool"},
              {"name": "f", "type": "Float"}, {"name": "i", "type": "Int"}],
              "layers": [{"states": [{"name": "start", "transitions": [{"to": "next", "conditions": )") +
                                             c.conditions + R"(}]}, {"name": "next"}]}]})"));
        c.set(*rig.animator);
        e.Frame(1 / 60.0f);
        EXPECT_EQ(rig.in("next"), c.moves);
    }
}

TEST(Animator, TimeScaleZeroFreezesStatesPosesAndEvents) {
    TestEngine e;
    InstallAnimation(e);
    Rig rig(e, ControllerFrom(e, R"({"parameters": [{"name": "go", "type": "Trigger"}],
      "layers": [{"states": [
        {"name": "sway", "clip": {"length": 1, "loop": true, "events": [{"time": 0.5, "operation": "WriteDefaultValues"}],
                                  "curves": [{"path": "Model", "property": "position",
                                              "keys": [{"time": 0, "value": [0, 0, 0]}, {"time": 1, "value": [0, 1, 0]}]}]},
         "transitions": [{"to": "other", "conditions": [{"parameter": "go"}]}]},
        {"name": "other"}]}]})"));
    Animator& a = *rig.animator;
    e.StepFrames(15, 1 / 60.0f); // 0.25 s
    const float t = a.GetCurrentAnimatorStateInfo(0).normalizedTime;
    const Vector3 pose = rig.model.transform().localPosition();
    EXPECT_NEAR(pose.y, 0.25f, 1e-4f);

    e.time().SetTimeScale(0);
    a.SetTrigger("go");
    // Left unfrozen, these frames would run 2 s on from 0.25 s, passing the event at 0.5 s twice
    // and wrapping the loop.
    e.StepFrames(120, 1 / 60.0f);
    EXPECT_TRUE(rig.in("sway")) << "no transition while frozen";
    // Compared exactly, because a frozen state must not drift even by a rounding step.
    EXPECT_EQ(a.GetCurrentAnimatorStateInfo(0).normalizedTime, t);
    EXPECT_EQ(rig.model.transform().localPosition(), pose) << "the event at 0.5 s did not run";

    e.time().SetTimeScale(1);
    e.Frame(1 / 60.0f);
    EXPECT_TRUE(rig.in("other")) << "the waiting trigger is taken once time runs again";

    rig.animator->speed = 0; // the animator's own speed freezes it too
    // Play takes effect with speed 0 as well: the state becomes sway at a quarter of its clip, and
    // ten frames later the time is still the same.
    a.Play("sway", 0, 0.25f);
    e.StepFrames(10, 1 / 60.0f);
    EXPECT_FLOAT_EQ(a.GetCurrentAnimatorStateInfo(0).normalizedTime, 0.25f);
}

TEST(Animator, ReenablingStartsOverUnlessKeptAndBadCallsWarnOnce) {
    TestEngine e;
    InstallAnimation(e);
    Rig rig(e, ControllerFrom(e, FireController(0.5f)));
    Animator& a = *rig.animator;
    // At half speed the 0.5 s clip lasts 1 s, so the 0.1 s frame leaves fire well under way.
    a.SetFloat("fireSpeed", 0.5f);
    a.SetTrigger("fire");
    e.Frame(0.1f);
    ASSERT_TRUE(rig.in("fire"));
    rig.gun.SetActive(false);
    e.StepFrames(100, 0.1f);
    rig.gun.SetActive(true);
    // Checked before another frame runs, so the reset has to come from the disabling or enabling
    // itself.
    EXPECT_TRUE(rig.in("idle")) << "reactivated in its default state";
    EXPECT_FLOAT_EQ(a.GetFloat("fireSpeed"), 1) << "parameters back at their defaults";

    // fireSpeed is back at 1, so fire now lasts 0.5 s; the 10 s spent inactive would have ended it
    // if they counted.
    a.keepStateOnDisable = true;
    a.SetTrigger("fire");
    e.Frame(0.1f);
    rig.gun.SetActive(false);
    e.StepFrames(100, 0.1f);
    rig.gun.SetActive(true);
    EXPECT_TRUE(rig.in("fire")) << "kept, and not updated while inactive";

    // Unknown names and wrong types: one warning each, however often they are used.
    for (int i = 0; i < 3; ++i) {
        a.SetFloat("speeed", 1);
        a.SetBool("fireSpeed", true);
        // Reading a trigger as a bool gives false. The warnings are counted after three rounds, so
        // the animator has to remember which ones it has given.
        EXPECT_FALSE(a.GetBool("fire"));
    }
    EXPECT_EQ(e.Claim(LogLevel::Warning, "has no parameter 'speeed'"), 1);
    EXPECT_EQ(e.Claim(LogLevel::Warning, "SetBool on the Float parameter 'fireSpeed'"), 1);
    EXPECT_EQ(e.Claim(LogLevel::Warning, "GetBool on the Trigger parameter 'fire'"), 1);
    // A layer that doesn't exist gives an info with hash 0 and a warning, not a failure.
    EXPECT_EQ(a.GetCurrentAnimatorStateInfo(3).shortNameHash, 0);
    EXPECT_EQ(e.Claim(LogLevel::Warning, "has no layer 3"), 1);

    SceneObject& bare = e.scene().CreateObject("Bare");
    Animator& none = bare.AddComponent<Animator>();
    // Two sets and the query below make three calls without a controller, yet only one warning is
    // expected.
    none.SetTrigger("fire");
    none.SetTrigger("fire");
    EXPECT_EQ(none.GetCurrentAnimatorStateInfo(0).shortNameHash, 0);
    EXPECT_EQ(e.Claim(LogLevel::Warning, "without a controller"), 1);

    // The error comes from adding the component alone, as no frame is run. InstallAnimation
    // therefore has to come before animators are created.
    TestEngine plain; // no animation module
    plain.scene().CreateObject("Lonely").AddComponent<Animator>();
    EXPECT_EQ(plain.Claim(LogLevel::Error, "the animation module is not installed"), 1);
}
