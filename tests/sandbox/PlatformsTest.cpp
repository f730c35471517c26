#include "sandbox/SandboxTypes.h"
#include "sandbox/platforms/GameTrigger.h"
#include "sandbox/platforms/Helpers.h"
#include "sandbox/platforms/MovingAction.h"
#include "tests/support/TestEngine.h"
#include <gtest/gtest.h>

using namespace propyard;
using namespace propyard::test;

namespace {
struct Platform {
    TestEngine e;
    SceneObject& obj = e.scene().CreateObject("Platform");
    MovingAction& action;
    GameTrigger& trigger;
    explicit Platform(PathSystem::PathType type)
        : action(obj.AddComponent<MovingAction>()),
          trigger(e.scene().CreateObject("Button").AddComponent<GameTrigger>()) {
        action.path.pathType = type;
        action.path.localNodes = {{0, 0, 0}, {10, 0, 0}};
        trigger.actions = {&action};
    }
};
} // namespace

TEST(Platforms, BackAndForthLoopAndOnceFollowTheWorkedExamples) {
    struct Case {
        PathSystem::PathType type;
        float seconds;
        Vector3 at;
    };
    for (Case c : {Case{PathSystem::PathType::BackForth, 6, {8, 0, 0}},
                   Case{PathSystem::PathType::Loop, 12, {4, 0, 0}}}) {
        Platform p(c.type);
        p.e.Frame(0.02f); // starts: the path is frozen in world space here
        p.trigger.Trigger();
        p.e.StepFrames(int(std::lround(c.seconds / 0.02f)), 0.02f);
        Vector3 pos = p.obj.transform().position();
        EXPECT_NEAR(pos.x, c.at.x, 1e-3f) << int(c.type);
        if (c.type == PathSystem::PathType::BackForth) {
            EXPECT_EQ(p.action.pathData.direction, -1);
        }
    }
    // The move that passes the far end of a back-and-forth path reports the change of direction; a loop
    // never does.
    PathSystem path;
    path.localNodes = {{0, 0, 0}, {10, 0, 0}};
    TestEngine e;
    SceneObject& o = e.scene().CreateObject("O");
    path.Init(o.transform());
    PathSystem::PathData d;
    path.InitData(d);
    EXPECT_EQ(path.Move(d, 9), int(PathSystem::PathEvent::Nothing));
    EXPECT_EQ(path.Move(d, 2), int(PathSystem::PathEvent::ChangedDirection));
    EXPECT_NEAR(d.position.x, 9, 1e-4f);
    path.pathType = PathSystem::PathType::Loop;
    path.InitData(d);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(path.Move(d, 3.3f), int(PathSystem::PathEvent::Nothing));
}

TEST(Platforms, OnceStopsExactlyAtTheEndAndRemovesItself) {
    Platform p(PathSystem::PathType::Once);
    p.e.Frame(0.02f);
    p.trigger.Trigger();
    p.e.StepFrames(300, 0.02f); // 6 s of movement: 12 units asked for, 10 available
    EXPECT_NEAR(p.obj.transform().position().x, 10, 1e-4f);
    EXPECT_EQ(p.obj.GetComponent<MovingAction>(), nullptr);
    p.trigger.Trigger(); // nothing left to start
}

TEST(Platforms, PathIsFrozenAtStartAndBadPathsDoNotHang) {
    Platform p(PathSystem::PathType::BackForth);
    p.obj.transform().SetPosition({0, 5, 0});
    p.e.Frame(0.02f);
    p.obj.transform().SetPosition({100, 100, 100}); // moved after start: the path stays where it was
    p.trigger.Trigger();
    p.e.StepFrames(50, 0.02f); // 1 s: 2 units along
    EXPECT_NEAR(p.obj.transform().position().x, 2, 1e-3f);
    EXPECT_NEAR(p.obj.transform().position().y, 5, 1e-3f);

    // A path that cannot move warns that the object stays put, and it does: it neither walks nor jumps
    // to a node.
    struct Bad {
        const char* what;
        PathSystem::PathType type;
        std::vector<Vector3> nodes;
    };
    for (const Bad& bad : {Bad{"no node", PathSystem::PathType::BackForth, {}},
                           Bad{"one node", PathSystem::PathType::Loop, {{2, 0, 0}}},
                           Bad{"one node", PathSystem::PathType::Once, {{2, 0, 0}}},
                           Bad{"all nodes at one point", PathSystem::PathType::Loop, {{1, 1, 1}, {1, 1, 1}}},
                           Bad{"all nodes at one point", PathSystem::PathType::BackForth,
                               {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}}}) {
        SCOPED_TRACE(bad.what);
        Platform q(bad.type);
        q.action.path.localNodes = bad.nodes;
        q.obj.transform().SetPosition({3, 4, 5});
        q.e.Frame(0.02f);
        EXPECT_EQ(q.e.Claim(LogLevel::Warning, "needs two nodes at different places; the object stays put"), 1);
        q.trigger.Trigger();
        q.e.StepFrames(5, 0.02f);
        EXPECT_EQ(q.obj.transform().position(), Vector3(3, 4, 5));
    }

    // A one-way path of no length is walked at once: it finishes and the action goes.
    Platform still(PathSystem::PathType::Once);
    still.action.path.localNodes = {{0, 0, 0}, {0, 0, 0}};
    still.e.Frame(0.02f);
    still.trigger.Trigger();
    still.e.Frame(0.02f);
    EXPECT_EQ(still.obj.GetComponent<MovingAction>(), nullptr);
}

TEST(Platforms, RecursiveLayerChangeReachesEveryDescendant) {
    TestEngine e;
    SceneObject& a = e.scene().CreateObject("A");
    SceneObject& b = e.scene().CreateObject("B", &a.transform());
    SceneObject& c = e.scene().CreateObject("C", &b.transform());
    Helpers::RecursiveLayerChange(a.transform(), 10);
    EXPECT_EQ(a.layer(), 10);
    EXPECT_EQ(b.layer(), 10);
    EXPECT_EQ(c.layer(), 10);
}
