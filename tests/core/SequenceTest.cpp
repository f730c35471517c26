/*
 * Checks when a coroutine started on a component resumes and when it is dropped. A test component
 * logs its progress around the waits, and the tests step the engine by frames of fixed length and
 * read the log back. Delayed calls by operation name are checked in a similar way, with a counter.
 */
#include <gtest/gtest.h>
#include "platform/engine/core/Reflect.h"
#include "tests/support/TestEngine.h"

using namespace propyard;
using namespace propyard::test;

namespace {

// Lives in the coroutine's frame, so its destructor tells when that frame is destroyed, even if
// the body never ran to its end.
struct Alive {
    int* count;
    explicit Alive(int* c) : count(c) { ++*count; }
    ~Alive() { --*count; }
};

struct Waiter : Component {
    std::vector<std::string> log;
    int alive = 0;
    Sequence WaitThenNote(float seconds) {
        Alive guard(&alive);
        log.push_back("begin");
        co_await WaitSeconds(seconds);
        log.push_back("after " + std::to_string(time().frameCount()));
    }
    Sequence Phases() {
        log.push_back("start");
        co_await WaitEndOfFrame();
        log.push_back("end-of-frame");
        co_await NextFrame();
        log.push_back("next-frame");
        co_await WaitPhysicsStep();
        log.push_back("physics-step");
    }
    int calls = 0;
    void Ping() { ++calls; }
};

} // namespace

TEST(Sequences, SecondsFollowTheTimeScale) {
    // At scale 0.5 a frame adds 0.01 s, so 51 frames give about half a second and 101 just over
    // one. At scale 0 game time stands still.
    struct Case { float scale; int frames; bool done; };
    // One second of game time at 50 frames per second of 0.02 s.
    for (Case c : {Case{1, 51, true}, Case{0.5f, 51, false}, Case{0.5f, 101, true}, Case{0, 500, false}}) {
        TestEngine e;
        auto& w = e.scene().CreateObject("W").AddComponent<Waiter>();
        e.time().SetTimeScale(c.scale);
        w.StartSequence(w.WaitThenNote(1.0f));
        ASSERT_EQ(w.log.size(), 1u) << "runs up to its first wait at once";
        e.StepFrames(c.frames, 0.02f);
        EXPECT_EQ(w.log.size() == 2, c.done) << "scale " << c.scale << " after " << c.frames << " frames";
    }
}

TEST(Sequences, EndWithDeactivationOrDestruction) {
    TestEngine e;
    auto& w = e.scene().CreateObject("W").AddComponent<Waiter>();
    w.StartSequence(w.WaitThenNote(10));
    EXPECT_EQ(w.alive, 1);
    w.object().SetActive(false);
    EXPECT_EQ(w.alive, 0) << "the sequence's locals are gone with it";
    w.object().SetActive(true);
    // 600 frames of 0.02 s are 12 s, past the 10 s wait, so a sequence still alive would have
    // logged.
    e.StepFrames(600, 0.02f);
    EXPECT_EQ(w.log.size(), 1u) << "a stopped sequence does not come back";

    w.StartSequence(w.WaitThenNote(10));
    EXPECT_EQ(w.alive, 1);
    e.scene().Destroy(w.object());
    e.Frame(0.02f);
    EXPECT_EQ(e.scene().sequenceCount(), 0u);
}

TEST(Sequences, ResumePoints) {
    TestEngine e;
    auto& w = e.scene().CreateObject("W").AddComponent<Waiter>();
    // Puts the clock at 0.01 s, so the next three frames end at 0.02, 0.03 and 0.04 s and the
    // middle one has no physics step.
    e.Frame(0.01f);
    w.StartSequence(w.Phases());
    EXPECT_EQ(w.log.back(), "start");
    e.Frame(0.01f); // end of this frame, then nothing more
    EXPECT_EQ(w.log.back(), "end-of-frame");
    e.Frame(0.01f); // 0.03 s: no physics step is due in this frame
    EXPECT_EQ(w.log.back(), "next-frame");
    e.Frame(0.01f); // 0.04 s: the second step
    EXPECT_EQ(w.log.back(), "physics-step");
}

TEST(Sequences, DelayedCallsByOperationName) {
    TestEngine e;
    ComponentType<Waiter>(e.types(), "Waiter").Operation("Ping", &Waiter::Ping);
    auto& w = e.scene().CreateObject("W").AddComponent<Waiter>();
    w.Invoke("Ping", 0.1f);
    EXPECT_TRUE(w.IsInvoking("Ping"));
    // 4 frames make 0.08 s, short of the 0.1 s delay; two more make 0.12 s.
    e.StepFrames(4, 0.02f);
    EXPECT_EQ(w.calls, 0);
    e.StepFrames(2, 0.02f);
    EXPECT_EQ(w.calls, 1);
    EXPECT_FALSE(w.IsInvoking("Ping"));
    w.Invoke("Ping", 0.1f);
    w.CancelInvoke("Ping");
    // 0.2 s is twice the delay, so a call that had not been cancelled would have run.
    e.StepFrames(10, 0.02f);
    EXPECT_EQ(w.calls, 1);
    w.Invoke("Missing", 0.1f);
    EXPECT_EQ(e.Claim(LogLevel::Error, "has no operation 'Missing'"), 1);
}
