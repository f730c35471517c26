/*
 * Drives the menu's button components by calling their handlers directly on headless engines, then
 * checks which scene is loaded, whether a quit was asked for and which address was opened. Project
 * files are written into a TempDir before the engine is built on that folder. Expected warnings
 * and errors are claimed from the log, because the engine's destructor fails the test for those
 * left over.
 */
#include <gtest/gtest.h>
#include "shell/ShellTypes.h"
#include "shell/buttons/ExitGameButton.h"
#include "shell/buttons/ExternalLink.h"
#include "shell/buttons/StartGame.h"
#include "platform/engine/prefs/Preferences.h"
#include "platform/engine/render/Camera.h"
#include "platform/engine/render/Render.h"
#include "tests/support/GameWorld.h"
#include "tests/support/TestEngine.h"

using namespace propyard;
using namespace propyard::test;

TEST(SceneButtons, LoadSceneByIndexQuitAndRefusedIndex) {
    // Declared before the engine so that it is destroyed after it: the data folder outlives its
    // user.
    TempDir dir;
    dir.Write("buildlist.json", R"({"scenes": ["scenes/menu", "scenes/game"]})");
    dir.Write("scenes/menu.json", R"({"objects": [{"name": "Menu", "components": [{"type": "StartGame"}, {"type": "ExitGameButton"}]}]})");
    dir.Write("scenes/game.json", R"({"objects": [{"name": "Game", "components": [{"type": "StartGame"}]}]})");
    TestEngine e(TestConfig(dir.path()));
    RegisterShellTypes(e.types());
    std::string error;
    ASSERT_TRUE(e.scenes().LoadBuildList(error));
    // Index 1 is the second entry, scenes/game, so that LoadScene(0) below has to leave it for
    // scenes/menu.
    ASSERT_TRUE(e.scenes().LoadSceneNow(1));
    e.scene().Find("Game")->GetComponent<StartGame>()->LoadScene(0);
    e.Frame(0.02f);
    ASSERT_NE(e.scene().Find("Menu"), nullptr) << "LoadScene(0) returns to the first scene";
    EXPECT_EQ(e.scene().Find("Game"), nullptr);
    e.scene().Find("Menu")->GetComponent<StartGame>()->LoadScene(5);
    // The list holds indices 0 and 1, so 5 is refused with one logged error, already there before
    // the next frame runs.
    EXPECT_EQ(e.Claim(LogLevel::Error, "no scene with build index 5"), 1);
    e.Frame(0.02f);
    EXPECT_NE(e.scene().Find("Menu"), nullptr) << "the current scene stays";
    EXPECT_FALSE(e.quitRequested());
    e.scene().Find("Menu")->GetComponent<ExitGameButton>()->QuitGame();
    EXPECT_TRUE(e.quitRequested());
}

// Back to build index 0 from a later scene: the first scene's settings loader runs its start-up again,
// as the first scene's (resolution included), while the later scene's loader left the resolution alone.
TEST(SceneButtons, LoadSceneZeroRunsTheFirstScenesSettingsLoaderAgain) {
    TempDir dir;
    dir.Write("buildlist.json", R"({"scenes": ["scenes/menu", "scenes/game"]})");
    dir.Write("scenes/menu.json", R"({"objects": [
        {"name": "Menu", "components": [{"type": "StartGame"}, {"type": "Load_Settings"}]},
        {"name": "Menu Camera", "components": [{"type": "Camera", "allowHDR": false}]}]})");
    dir.Write("scenes/game.json", R"({"objects": [
        {"name": "Game", "components": [{"type": "StartGame"}, {"type": "Load_Settings", "isFirstScene": false}]}]})");
    GameWorld e(TestConfig(dir.path()), 1080, 2400);
    std::string error;
    ASSERT_TRUE(e.scenes().LoadBuildList(error)) << error;
    ASSERT_TRUE(e.scenes().LoadSceneNow(0));
    e.StepFrames(1);
    Preferences& p = Prefs(e);
    ASSERT_EQ(p.GetInt("The First Run"), 1);
    Renderer& r = e.renderer();
    EXPECT_EQ(r.screen().width(), 1080);
    // Chosen in the menu meanwhile: half size, vertical sync and HDR.
    p.SetInt("Resolution Quality", 2);
    p.SetInt("vSync", 1);
    p.SetInt("HDR", 1);

    e.scene().Find("Menu")->GetComponent<StartGame>()->LoadScene(1);
    e.StepFrames(2);
    ASSERT_NE(e.scene().Find("Game"), nullptr);
    EXPECT_EQ(r.quality().vSyncCount(), 1) << "the later scene's loader ran";
    // The chosen quality of 2 would halve the width to 540, but isFirstScene is false in this
    // scene, so 1080 stays.
    EXPECT_EQ(r.screen().width(), 1080) << "but it leaves the resolution";

    e.scene().Find("Game")->GetComponent<StartGame>()->LoadScene(0);
    e.StepFrames(2);
    ASSERT_NE(e.scene().Find("Menu"), nullptr);
    // Quality 2 divides both sides by two: 1080 x 2400 becomes 540 x 1200.
    EXPECT_EQ(r.screen().width(), 540) << "the first scene's loader ran again";
    EXPECT_EQ(r.screen().height(), 1200);
    // The scene file sets allowHDR to false, so true here comes from the loader applying the HDR
    // setting.
    EXPECT_TRUE(e.scene().Find("Menu Camera")->GetComponent<Camera>()->allowHDR);
    e.CheckLog();
}

TEST(SceneButtons, ExternalLinkOpensTheSettingAndSurvivesNoHandler) {
    TempDir dir;
    dir.Write("project.json", R"({"shell": {"communityInvitation": "https://chat.example/invite"}})");
    TestEngine e(TestConfig(dir.path()));
    // The component gets no address here, so OpenDiscord falls back to shell.communityInvitation
    // of project.json.
    auto& link = e.scene().CreateObject("Link").AddComponent<ExternalLink>();
    std::vector<std::string> opened;
    e.SetUrlOpener([&](const std::string& url) { opened.push_back(url); return true; });
    link.OpenDiscord();
    EXPECT_EQ(opened, (std::vector<std::string>{"https://chat.example/invite"}));
    link.address = "https://other.example/x";
    link.OpenDiscord();
    EXPECT_EQ(opened.back(), "https://other.example/x");
    e.SetUrlOpener([](const std::string&) { return false; }); // no handler for the address
    link.OpenDiscord();
    // A count of exactly one also shows that the two opens that succeeded logged no such warning.
    EXPECT_EQ(e.Claim(LogLevel::Warning, "nothing could open"), 1);
    e.Frame(0.02f);
    EXPECT_FALSE(e.quitRequested()) << "the game keeps running";
}
