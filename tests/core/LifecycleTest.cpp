/*
 * Checks the life of scene objects and their components: callback order, activation, destruction,
 * copying, time, events, searches, profiling, transforms and singletons. Tests that need a scene
 * make their own TestEngine, add objects to it and advance it by hand with Frame or StepFrames, so
 * the time that passes is exact. The callback tests let a Recorder write into a vector and compare
 * the joined text. Much depends on when things happen: activation calls run inside SetActive,
 * start calls wait for the next frame, and a destroyed object reads as none at once but gets its
 * last callbacks at the end of the frame.
 */
#include <gtest/gtest.h>
#include <chrono>
#include <cmath>
#include "platform/engine/core/Reflect.h"
#include "tests/support/TestEngine.h"

using namespace propyard;
using namespace propyard::test;

namespace {

// Writes every callback it receives to a shared journal.
struct Recorder : Component {
    // Null until a test attaches a vector, and Note drops what arrives before that. Several
    // recorders may share one journal, where the label tells them apart and the order across
    // objects stays visible.
    std::vector<std::string>* journal = nullptr;
    std::string label = "r";
    void Note(const char* what) { if (journal) journal->push_back(label + "." + what); }
    void OnCreated() override { Note("created"); }
    void OnEnabled() override { Note("enabled"); }
    void OnStarted() override { Note("started"); }
    void OnPhysicsStep() override { Note("step"); }
    void OnFrame() override { Note("frame"); }
    void OnAfterFrame() override { Note("after"); }
    void OnOverlay() override { Note("overlay"); }
    void OnDisabled() override { Note("disabled"); }
    void OnDestroyed() override { Note("destroyed"); }
};

// Destroys its target during its frame call and reads the reference right after.
struct Destroyer : Component {
    Ref<SceneObject> target;
    bool sawNone = false;
    void OnFrame() override {
        // The pointer is fetched once, as the reference gives nothing from the moment Destroy
        // returns. In later frames the target is already none and the body is skipped.
        if (SceneObject* t = target.get()) {
            scene().Destroy(*t);
            sawNone = !target;
        }
    }
};

// A component with references for the copy test.
struct Linker : Component {
    // The three references cover the cases a copy must tell apart: an object within the copied
    // tree, one outside it, and the component itself.
    Ref<SceneObject> inside;
    Ref<SceneObject> outside;
    Ref<Linker> self;
    int number = 0;
};

std::string Join(const std::vector<std::string>& v) {
    std::string s;
    for (auto& e : v) s += (s.empty() ? "" : " ") + e;
    return s;
}

} // namespace

TEST(Lifecycle, CallbackOrderForActiveObject) {
    TestEngine e;
    std::vector<std::string> j;
    SceneObject& o = e.scene().CreateObject("A");
    auto& r = o.AddComponent<Recorder>();
    r.journal = &j;
    // The created and enabled callbacks ran inside AddComponent, before the journal was attached.
    EXPECT_TRUE(j.empty());
    j.clear();
    // The fixed step is 0.02 s, so this frame holds exactly one physics step, and it runs before
    // the frame call. The next frame brings only 0.01 s, half a step.
    e.Frame(0.02f);
    EXPECT_EQ(Join(j), "r.started r.step r.frame r.after r.overlay");
    j.clear();
    e.Frame(0.01f); // no physics step due in this frame
    EXPECT_EQ(Join(j), "r.frame r.after r.overlay");
}

TEST(Lifecycle, InactiveObjectWaitsForActivation) {
    TestEngine e;
    std::vector<std::string> j;
    SceneObject& o = e.scene().CreateObject("A");
    o.SetActive(false);
    // On an inactive object AddComponent calls nothing, not even the created callback, so the
    // journal attached afterwards misses nothing.
    auto& r = o.AddComponent<Recorder>();
    r.journal = &j;
    e.Frame(0.02f);
    EXPECT_EQ(Join(j), "");
    // Created and enabled run inside SetActive, without a frame in between. The start callback
    // waits for the next frame and comes ahead of the first frame call.
    o.SetActive(true);
    EXPECT_EQ(Join(j), "r.created r.enabled");
    j.clear();
    e.Frame(0.01f);
    EXPECT_EQ(Join(j), "r.started r.frame r.after r.overlay");
    j.clear();
    r.SetEnabled(false);
    e.Frame(0.01f);
    EXPECT_EQ(Join(j), "r.disabled");
    j.clear();
    // Both calls report at once, so a component switched on and off between two frames still sees
    // a matching pair. It does not get the created callback a second time.
    r.SetEnabled(true);
    o.SetActive(false);
    EXPECT_EQ(Join(j), "r.enabled r.disabled");
}

TEST(Lifecycle, ChildrenFollowParentActivation) {
    TestEngine e;
    std::vector<std::string> j;
    SceneObject& parent = e.scene().CreateObject("P");
    SceneObject& child = e.scene().CreateObject("C", &parent.transform());
    auto& r = child.AddComponent<Recorder>();
    r.journal = &j;
    // Only the parent's own flag changes. The child keeps its own and is inactive through the
    // hierarchy, yet its components get the same callbacks as if it had been switched itself.
    parent.SetActive(false);
    EXPECT_FALSE(child.activeInHierarchy());
    EXPECT_TRUE(child.activeSelf());
    parent.SetActive(true);
    EXPECT_EQ(Join(j), "r.disabled r.enabled");
    EXPECT_EQ(e.scene().Find("P/C"), &child);
}

TEST(Lifecycle, DestroyedMidFrameReadsNoneAtOnceAndGoesAtEndOfFrame) {
    TestEngine e;
    std::vector<std::string> j;
    SceneObject& killer = e.scene().CreateObject("Killer");
    SceneObject& victim = e.scene().CreateObject("Victim");
    SceneObject& victimChild = e.scene().CreateObject("VictimChild", &victim.transform());
    auto& d = killer.AddComponent<Destroyer>();
    auto& r = victim.AddComponent<Recorder>();
    auto& rc = victimChild.AddComponent<Recorder>();
    r.journal = &j;
    rc.journal = &j;
    rc.label = "child";
    d.target = &victim;
    Ref<Recorder> ref(&r);
    Ref<SceneObject> childRef(&victimChild);
    // The killer was created first and so runs first. Both recorders have already started by then,
    // because the start callbacks come before the frame calls.
    e.Frame(0.01f);
    EXPECT_TRUE(d.sawNone);
    EXPECT_FALSE(ref);
    // Destroying an object takes its children along, and references to them read none just as
    // early as those to the object itself.
    EXPECT_FALSE(childRef);
    // The victim's pass came after the killer's: it was skipped; disabled and destroyed at frame end.
    EXPECT_EQ(Join(j), "r.started child.started r.disabled child.disabled r.destroyed child.destroyed");
    EXPECT_EQ(e.scene().Find("Victim"), nullptr);
    EXPECT_EQ(e.scene().objectCount(), 1u);
    // One more frame runs after the removal, with the killer as the only object left, to show that
    // no pass still reaches for what is gone.
    e.Frame(0.01f);
}

TEST(Lifecycle, ComponentDestroyedAloneLeavesItsObject) {
    TestEngine e;
    std::vector<std::string> j;
    SceneObject& o = e.scene().CreateObject("A");
    auto& r = o.AddComponent<Recorder>();
    r.journal = &j;
    e.Frame(0.01f);
    j.clear();
    e.scene().Destroy(r);
    e.Frame(0.01f);
    EXPECT_EQ(Join(j), "r.disabled r.destroyed");
    EXPECT_EQ(o.GetComponent<Recorder>(), nullptr);
    // The component left is the transform. Each object has one for as long as it lives, so the
    // request to destroy it is refused with an error in the log.
    EXPECT_EQ(o.components().size(), 1u);
    e.scene().Destroy(o.transform());
    EXPECT_EQ(e.Claim(LogLevel::Error, "transform cannot be destroyed"), 1);
}

TEST(Lifecycle, TemplateCopyRemapsInternalReferences) {
    TestEngine e;
    ComponentType<Linker>(e.types(), "Linker")
        .Field("inside", &Linker::inside)
        .Field("outside", &Linker::outside)
        .Field("self", &Linker::self)
        .Field("number", &Linker::number);
    SceneObject& outside = e.scene().CreateObject("Outside");
    SceneObject& root = e.scene().CreateObject("Root");
    SceneObject& inner = e.scene().CreateObject("Inner", &root.transform());
    inner.transform().SetLocalPosition({0, 1, 0});
    auto& l = root.AddComponent<Linker>();
    l.inside = &inner;
    l.outside = &outside;
    l.self = &l;
    l.number = 7;

    // The copy's root goes to (5, 0, 0) and the inner object keeps its local (0, 1, 0), which puts
    // it at (5, 1, 0) in the world. References into the tree must lead to the copy's own objects,
    // or a change to the copy would reach the original.
    SceneObject& copy = e.scene().Instantiate(root, {5, 0, 0}, Quaternion::identity());
    auto* cl = copy.GetComponent<Linker>();
    ASSERT_NE(cl, nullptr);
    ASSERT_EQ(copy.transform().childCount(), 1);
    SceneObject& copyInner = copy.transform().GetChild(0)->object();
    EXPECT_EQ(cl->inside.get(), &copyInner);
    EXPECT_EQ(cl->outside.get(), &outside);
    EXPECT_EQ(cl->self.get(), cl);
    EXPECT_EQ(cl->number, 7);
    EXPECT_EQ(copy.name(), "Root");
    EXPECT_NEAR(copyInner.transform().position().x, 5, 1e-5f);
    EXPECT_NEAR(copyInner.transform().position().y, 1, 1e-5f);
}

TEST(Lifecycle, PhysicsStepsPerFrameFollowTimeScale) {
    struct Counter : Component {
        int steps = 0;
        void OnPhysicsStep() override { ++steps; }
    };
    struct Case { float scale; float dt; int frames; int steps; };
    // One second at full speed holds 1 / 0.02 = 50 steps. At a quarter of the speed 0.25 / 0.02 =
    // 12.5 gives 12, with the rest kept back. A single frame of half a second is first cut to a
    // third, and 0.333 / 0.02 = 16.7 gives 16.
    for (Case c : {Case{1, 1 / 60.0f, 60, 50}, Case{0.25f, 1 / 60.0f, 60, 12}, Case{0, 1 / 60.0f, 60, 0},
                   Case{1, 0.5f, 1, 16}}) {
        TestEngine e;
        auto& k = e.scene().CreateObject("A").AddComponent<Counter>();
        e.time().SetTimeScale(c.scale);
        e.StepFrames(c.frames, c.dt);
        EXPECT_EQ(k.steps, c.steps) << "time scale " << c.scale << ", dt " << c.dt;
    }
}

TEST(Lifecycle, TimeReadsTheFixedStepInsidePhysics) {
    struct Probe : Component {
        float inStep = -1, inFrame = -1;
        // The same call answers differently by phase: the fixed step during physics, whatever the
        // time scale, and the scaled frame time during the frame call.
        void OnPhysicsStep() override { inStep = time().deltaTime(); }
        void OnFrame() override { inFrame = time().deltaTime(); }
    };
    TestEngine e;
    auto& p = e.scene().CreateObject("A").AddComponent<Probe>();
    e.time().SetTimeScale(0.5f);
    e.Frame(0.1f);
    EXPECT_FLOAT_EQ(p.inStep, 0.02f);
    EXPECT_FLOAT_EQ(p.inFrame, 0.05f);
    // The cap comes before the scale: 1.0 becomes 1/3 and then 1/6. The other way round, 1.0 * 0.5
    // cut to a third would give 1/3.
    e.Frame(1.0f); // capped at a third of a second
    EXPECT_FLOAT_EQ(p.inFrame, 0.5f / 3.0f);
}

TEST(Lifecycle, EventListenerMayRemoveItselfWhileRaised) {
    Event<bool> ev;
    std::vector<std::string> calls;
    int selfId = 0;
    ev.AddListener([&](bool v) { calls.push_back(std::string("a") + (v ? "1" : "0")); });
    // The id exists only once AddListener has returned, so the listener captures the variable by
    // reference and reads it when it is called.
    selfId = ev.AddListener([&](bool) {
        calls.push_back("self");
        ev.RemoveListener(selfId);
    });
    ev.AddListener([&](bool) {
        calls.push_back("c");
        ev.AddListener([&](bool) { calls.push_back("late"); });
    });
    // Removing a listener during the call must not make the one after it be skipped, and one added
    // during the call waits for the next Invoke. That is why late first shows up in the second
    // round, though c adds another one there too.
    ev.Invoke(true);
    EXPECT_EQ(Join(calls), "a1 self c");
    calls.clear();
    ev.Invoke(false);
    EXPECT_EQ(Join(calls), "a0 c late");
}

TEST(Lifecycle, EventListenersTiedToDestroyedComponentsAreDropped) {
    TestEngine e;
    Event<int> ev;
    auto& owner = e.scene().CreateObject("A").AddComponent<Recorder>();
    int heard = 0;
    ev.AddListener(&owner, [&](int) { ++heard; });
    ev.Invoke(1);
    e.scene().Destroy(owner.object());
    // No frame has run since Destroy, so the listener has to be passed over because its owner is
    // marked as destroyed. By the end of this call it is off the list as well.
    ev.Invoke(2);
    EXPECT_EQ(heard, 1);
    EXPECT_EQ(ev.listenerCount(), 0);
}

TEST(Lifecycle, FindsByTagNameAndType) {
    TestEngine e;
    SceneObject& a = e.scene().CreateObject("A");
    SceneObject& b = e.scene().CreateObject("B");
    SceneObject& c = e.scene().CreateObject("C", &b.transform());
    a.SetTag("Player");
    c.SetTag("Player");
    c.AddComponent<Recorder>();
    EXPECT_EQ(e.scene().FindWithTag("Player"), &a);
    EXPECT_EQ(e.scene().FindAllWithTag("Player").size(), 2u);
    a.SetActive(false);
    // Both objects carry the tag, and the search gives the first active one: a at first, then c
    // once a is inactive.
    EXPECT_EQ(e.scene().FindWithTag("Player"), &c);
    EXPECT_EQ(e.scene().Find("A"), nullptr); // inactive objects are not found
    EXPECT_EQ(b.GetComponentInChildren<Recorder>(), c.GetComponent<Recorder>());
    // The search towards the parents begins at the object itself, so c finds its own transform and
    // not that of b.
    EXPECT_EQ(c.GetComponentInParent<Transform>(), &c.transform());
    EXPECT_NE(e.scene().FindObjectOfType<Recorder>(), nullptr);
    c.SetActive(false);
    EXPECT_EQ(b.GetComponentInChildren<Recorder>(), nullptr);
    // Passing true includes inactive objects; without it the recorder on the inactive c stays
    // hidden.
    EXPECT_NE(b.GetComponentInChildren<Recorder>(true), nullptr);
    EXPECT_EQ(e.scene().FindObjectOfType<Recorder>(), nullptr);
}

// A kept find answers what the search answers after every kind of change, also within the frame of
// the change: a destroyed player reads none at once, a respawned one is found, and so on.
TEST(Lifecycle, CachedFindsFollowWhatTheSearchWouldFind) {
    TestEngine e;
    Scene& s = e.scene();
    CachedFind byTag = CachedFind::WithTag("Player");
    CachedFind byName = CachedFind::Named("FirstPersonControllerFinal");
    CachedFind byPath = CachedFind::Named("Rig/Head");
    // Asks each kept find and the plain search one after the other. Calling it after each change
    // also fills the kept answers again, so the next change meets a fresh answer that it has to
    // make invalid.
    auto expectSame = [&](const char* after) {
        EXPECT_EQ(byTag.Get(s), s.FindWithTag("Player")) << after;
        EXPECT_EQ(byName.Get(s), s.Find("FirstPersonControllerFinal")) << after;
        EXPECT_EQ(byPath.Get(s), s.Find("Rig/Head")) << after;
    };
    auto spawn = [&] {
        SceneObject& p = s.CreateObject("FirstPersonControllerFinal");
        p.SetTag("Player");
        return &p;
    };
    expectSame("an empty scene");
    SceneObject* player = spawn();
    expectSame("the first player");
    EXPECT_EQ(byTag.Get(s), player);
    // The stamp stands for the state the kept answers were found in. It must stay the same through
    // frames that change nothing, or the finds would search again every frame and keeping them
    // would gain nothing.
    const uint64_t quiet = s.findStamp();
    e.StepFrames(3);
    EXPECT_EQ(s.findStamp(), quiet) << "frames without changes keep the answer";
    expectSame("quiet frames");

    s.Destroy(*player);
    EXPECT_EQ(byTag.Get(s), nullptr) << "a destroyed player reads none at once";
    expectSame("the player destroyed");
    SceneObject* respawned = spawn();
    EXPECT_EQ(byTag.Get(s), respawned);
    EXPECT_EQ(byName.Get(s), respawned);
    e.StepFrames(1); // the old player's memory goes
    expectSame("the end of the frame");

    // Two candidates: the first in creation order, the next one once the first is gone.
    SceneObject& second = *spawn();
    expectSame("a second player");
    // The first player is only inactive, so it wins again as soon as it is switched back on:
    // creation order decides, not the time of activation.
    respawned->SetActive(false);
    EXPECT_EQ(byTag.Get(s), &second);
    expectSame("the first deactivated");
    respawned->SetActive(true);
    expectSame("the first active again");
    // Tag and name are two separate ways to be found, so both have to change before the by-tag and
    // the by-name find move on to the second player.
    respawned->SetTag("Enemy");
    respawned->SetName("Enemy");
    expectSame("the first retagged and renamed");
    EXPECT_EQ(byTag.Get(s), &second);

    SceneObject& rig = s.CreateObject("Rig");
    SceneObject& head = s.CreateObject("Head");
    expectSame("a rig without a head");
    // Head alone does not match the path Rig/Head. The new parent alone makes it match, so a
    // change of parent must also invalidate kept finds.
    head.transform().SetParent(&rig.transform());
    EXPECT_EQ(byPath.Get(s), &head);
    // Hiding the rig makes the head inactive through the hierarchy, and the path must then lead to
    // nothing although the head itself was not touched.
    rig.SetActive(false);
    expectSame("the rig hidden");
    rig.SetActive(true);
    head.transform().SetParent(nullptr);
    expectSame("the head taken off");
    s.Destroy(rig);
    s.Destroy(second);
    e.StepFrames(1);
    expectSame("everything destroyed");
}

// The frame profiler counts only while on, puts each hook's time in its part (a scope inside a part
// takes its own time out of it), and keeps means and 99th percentiles over the frames counted.
TEST(Lifecycle, TheFrameProfilerSplitsFramesIntoParts) {
    // Spins once outside the audio scope and once inside it, so each part gets at least the set
    // time in each frame. Waiting on the steady clock ensures that minimum on any machine, which
    // is why the checks below are mostly lower bounds.
    struct Busy : Component {
        std::chrono::microseconds spin{0};
        void OnFrame() override {
            const auto until = std::chrono::steady_clock::now() + spin;
            while (std::chrono::steady_clock::now() < until) {}
            FrameProfiler::Scope audio(engine().profiler(), FramePart::Audio);
            const auto inner = std::chrono::steady_clock::now() + spin;
            while (std::chrono::steady_clock::now() < inner) {}
        }
    };
    TestEngine e;
    auto& busy = e.scene().CreateObject("Busy").AddComponent<Busy>();
    busy.spin = std::chrono::microseconds(300);
    e.StepFrames(3);
    EXPECT_EQ(e.profiler().frames(), 0) << "off by default";
    e.profiler().SetEnabled(true);
    e.StepFrames(20);
    busy.spin = std::chrono::microseconds(3000);
    e.StepFrames(1); // one slow frame in 21
    FrameProfiler& p = e.profiler();
    EXPECT_EQ(p.frames(), 21);
    const auto components = p.Part(FramePart::Components), audio = p.Part(FramePart::Audio);
    // Twenty frames of 0.3 ms and one of 3 ms over 21 frames give a mean of at least 0.286 + 0.143
    // = 0.429 ms. The audio check leaves out the slow frame and asks only for 0.286.
    EXPECT_GE(components.meanMs, 0.3 * 20 / 21 + 3.0 / 21) << "every frame spins in the components' pass";
    EXPECT_GE(audio.meanMs, 0.3 * 20 / 21) << "the scope's time is the audio part's";
    EXPECT_GE(components.p99Ms, 2.9) << "the slow frame is the 99th percentile";
    EXPECT_LE(p.Part(FramePart::Render).meanMs, components.meanMs) << "no renderer here";
    // The scope's time is taken out of the components' part, so the two can be added without
    // counting anything twice, and the total must cover both.
    EXPECT_GE(p.Total().meanMs, components.meanMs + audio.meanMs);
    EXPECT_NE(p.Report().find("components"), std::string::npos);
    p.SetEnabled(false);
    e.StepFrames(2);
    EXPECT_EQ(p.frames(), 21) << "off again";
    p.Reset();
    EXPECT_EQ(p.frames(), 0);
}

TEST(Lifecycle, ReparentingKeepsWorldPoseAndRefusesCycles) {
    TestEngine e;
    SceneObject& p = e.scene().CreateObject("P");
    SceneObject& c = e.scene().CreateObject("C");
    p.transform().SetPositionAndRotation({1, 0, 0}, Quaternion::Euler(0, 90, 0));
    c.transform().SetPosition({1, 0, 2});
    EXPECT_TRUE(c.transform().SetParent(&p.transform()));
    EXPECT_NEAR(c.transform().position().z, 2, 1e-5f);
    // The child is 2 along world z from the parent. The parent's turn of 90 degrees about y points
    // its own x axis along -z, so the same place is x = -2 in its space.
    EXPECT_NEAR(c.transform().localPosition().x, -2, 1e-5f);
    // The parent would become a child of its own child, and walking up the hierarchy would have no
    // end. The call returns false and changes nothing.
    EXPECT_FALSE(p.transform().SetParent(&c.transform()));
    EXPECT_EQ(p.transform().parent(), nullptr);
}

// Writing the value a transform already holds (a controller writing its pose every frame) lists nothing
// as moved and leaves the children alone, but still counts as a write for those who watch the version.
TEST(Lifecycle, WritingTheSamePoseMovesNothing) {
    TestEngine e;
    SceneObject& p = e.scene().CreateObject("P");
    SceneObject& c = e.scene().CreateObject("C");
    c.transform().SetParent(&p.transform());
    p.transform().SetPositionAndRotation({1, 2, 3}, Quaternion::Euler(0, 30, 0));
    c.transform().SetLocalPosition({0, 1, 0});
    p.transform().Watch(true);
    c.transform().Watch(true);
    // The poses set up above count as moves, so the list is emptied before the versions are read.
    e.scene().ClearMovedTransforms();
    const uint32_t pv = p.transform().version(), cv = c.transform().version();
    p.transform().SetPositionAndRotation(p.transform().position(), p.transform().rotation());
    p.transform().SetPosition(p.transform().position());
    p.transform().SetLocalRotation(p.transform().localRotation());
    p.transform().SetLocalScale({1, 1, 1});
    // Written in world space, so the value is turned back into a local one and compared with what
    // the child holds. The parent's writes above must not have raised the child's version.
    c.transform().SetPosition(c.transform().position());
    EXPECT_TRUE(e.scene().movedTransforms().empty());
    EXPECT_GT(p.transform().version(), pv);
    EXPECT_EQ(c.transform().version(), cv + 1) << "only its own write counts";
    // -0 is not 0: the write goes through.
    c.transform().SetLocalPosition({-0.0f, 1, 0});
    ASSERT_EQ(e.scene().movedTransforms().size(), 1u);
    EXPECT_TRUE(std::signbit(c.transform().localPosition().x));
    // A real change moves the children with it.
    p.transform().SetPosition({5, 2, 3});
    // The list was not cleared after the child's write, so it already holds the child. Moving the
    // parent adds the parent and does not list the child a second time.
    EXPECT_EQ(e.scene().movedTransforms().size(), 2u);
    EXPECT_NEAR(c.transform().position().x, 5, 1e-5f);
    p.transform().Watch(false);
    c.transform().Watch(false);
}

// A scene-wide singleton (a component's static Instance): the latest one set wins; when it goes, the one
// set before it is the instance again; setting an older one again puts it on top.
TEST(Lifecycle, TheLatestSingletonWinsAndAGoneOneHandsBack) {
    TestEngine e;
    EXPECT_EQ(e.GetInstance<Linker>(), nullptr);
    auto& first = e.scene().CreateObject("First").AddComponent<Linker>();
    auto& second = e.scene().CreateObject("Second").AddComponent<Linker>();
    e.SetInstance(&first);
    e.SetInstance(&second);
    EXPECT_EQ(e.GetInstance<Linker>(), &second);
    // Setting the first again moves it above the second and does not forget the second, which is
    // still there to take over when the first is destroyed.
    e.SetInstance(&first);
    EXPECT_EQ(e.GetInstance<Linker>(), &first);
    e.scene().Destroy(first.object());
    // No frame has run since Destroy, so the lookup itself must pass over an instance that is
    // marked as destroyed.
    EXPECT_EQ(e.GetInstance<Linker>(), &second) << "the first is gone: the second takes over";
    e.scene().Destroy(second.object());
    EXPECT_EQ(e.GetInstance<Linker>(), nullptr);
    // Lets the end of a frame remove both objects after they have served as instances.
    e.Frame(0.02f);
}
