/*
 * Loads scenes through the build list in a headless GameWorld, steps frames and checks what is
 * left: a clean log, the active scene's index, or the render statistics and the player's state.
 * Each test reads the build list before it loads a scene, by index or by name. A world's scenes
 * and log are its own, so nothing carries over from one test to the next.
 */
#include <gtest/gtest.h>
#include "platform/engine/character/Character.h"
#include "platform/engine/render/Renderer.h"
#include "platform/engine/ui/Button.h"
#include "tests/support/GameWorld.h"

using namespace propyard;
using namespace propyard::test;

// Every scene of the build list loads and runs ten seconds of frames without a warning or an error.
TEST(Scenes, EveryBuildListSceneRunsCleanly) {
    std::vector<std::string> scenes;
    {
        // This world only supplies the list and is gone at the end of the block, before the first
        // scene runs.
        GameWorld w;
        std::string error;
        ASSERT_TRUE(w.scenes().LoadBuildList(error)) << error;
        scenes = w.scenes().buildList();
    }
    ASSERT_FALSE(scenes.empty());
    for (size_t i = 0; i < scenes.size(); ++i) {
        SCOPED_TRACE(scenes[i]);
        // A fresh world for each scene keeps objects and log lines of one scene out of the next
        // one's check; it has to read the build list again before an index means anything.
        GameWorld w;
        std::string error;
        ASSERT_TRUE(w.scenes().LoadBuildList(error));
        ASSERT_TRUE(w.scenes().LoadSceneNow(int(i)));
        // 600 steps of 1/60 s make the ten seconds.
        w.StepFrames(600, 1.0f / 60.0f);
        w.CheckLog();
    }
}

// The menu's buttons lead to the scenes of the build list, and the settings scene's Back leads home.
TEST(Scenes, MenuButtonsLeadToTheirScenes) {
    GameWorld w;
    std::string error;
    ASSERT_TRUE(w.scenes().LoadBuildList(error)) << error;
    struct Case {
        const char* from;
        const char* button;
        const char* to;
    };
    // All cases share one world, so each loads its own starting scene first, wherever the previous
    // press led.
    for (const Case& c : {Case{"menu", "Menu Canvas/Play", "sandbox"}, Case{"menu", "Menu Canvas/Physics lab", "lab"},
                          Case{"menu", "Menu Canvas/Settings", "settings"},
                          Case{"menu", "Menu Canvas/LAN game", "netyard"}, Case{"menu", "Menu Canvas/Multiplayer", "lobby"},
                          Case{"lobby", "Lobby/Connecting/Back", "menu"},
                          Case{"settings", "Settings Canvas/Panel/Back", "menu"}}) {
        SCOPED_TRACE(c.button);
        ASSERT_TRUE(w.scenes().LoadSceneNow(c.from));
        w.StepFrames(2);
        SceneObject* o = w.scene().Find(c.button);
        ASSERT_NE(o, nullptr);
        o->GetComponent<Button>()->Press();
        // The index is read only after a further frame, which gives the scene change time to
        // happen.
        w.StepFrames(1);
        EXPECT_EQ(w.scenes().activeIndex(), w.scenes().IndexOf(c.to));
    }
    EXPECT_EQ(w.scenes().IndexOf("menu"), 0);
    EXPECT_EQ(w.scenes().IndexOf("arena"), 1) << "the multiplayer game scene loads for the room by index 1";
    EXPECT_EQ(w.scenes().IndexOf("demo"), -1) << "the demo scene loads by name only";
    w.CheckLog();
}

// The demo scene draws headless, with the player standing on its ground.
TEST(Scenes, DemoSceneDrawsHeadless) {
    GameWorld w;
    std::string error;
    ASSERT_TRUE(w.scenes().LoadBuildList(error)) << error;
    // Loaded by name, since the scene has no index in the build list.
    ASSERT_TRUE(w.scenes().LoadSceneNow("demo"));
    w.StepFrames(30);
    const RenderStats& stats = w.renderer().stats();
    EXPECT_GE(stats.cameras, 1);
    EXPECT_GT(stats.visibleRenderers, 5);
    EXPECT_GT(stats.opaqueDrawCalls, 0);
    EXPECT_TRUE(w.renderer().lastFrame().shadow.enabled);
    auto* player = w.scene().FindObjectOfType<FirstPersonController>();
    ASSERT_NE(player, nullptr);
    EXPECT_TRUE(player->isGrounded());
    EXPECT_NEAR(player->pitch(), 12, 1e-3f) << "the camera's tilt of the scene file";
    w.CheckLog();
}
