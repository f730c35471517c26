#include <gtest/gtest.h>
#include "shell/ShellTypes.h"
#include "shell/buttons/ExitGameButton.h"
#include "shell/buttons/ExternalLink.h"
#include "shell/buttons/StartGame.h"
#include "tests/support/TestEngine.h"

using namespace propyard;
using namespace propyard::test;

TEST(SceneButtons, LoadSceneByIndexQuitAndRefusedIndex) {
    TempDir dir;
    dir.Write("buildlist.json", R"({"scenes": ["scenes/menu", "scenes/game"]})");
    dir.Write("scenes/menu.json", R"({"objects": [{"name": "Menu", "components": [{"type": "StartGame"}, {"type": "ExitGameButton"}]}]})");
    dir.Write("scenes/game.json", R"({"objects": [{"name": "Game", "components": [{"type": "StartGame"}]}]})");
    TestEngine e(TestConfig(dir.path()));
    RegisterShellTypes(e.types());
    std::string error;
    ASSERT_TRUE(e.scenes().LoadBuildList(error));
    ASSERT_TRUE(e.scenes().LoadSceneNow(1));
    e.scene().Find("Game")->GetComponent<StartGame>()->LoadScene(0);
    e.Frame(0.02f);
    ASSERT_NE(e.scene().Find("Menu"), nullptr) << "LoadScene(0) returns to the first scene";
    EXPECT_EQ(e.scene().Find("Game"), nullptr);
    e.scene().Find("Menu")->GetComponent<StartGame>()->LoadScene(5);
    EXPECT_EQ(e.Claim(LogLevel::Error, "no scene with build index 5"), 1);
    e.Frame(0.02f);
    EXPECT_NE(e.scene().Find("Menu"), nullptr) << "the current scene stays";
    EXPECT_FALSE(e.quitRequested());
    e.scene().Find("Menu")->GetComponent<ExitGameButton>()->QuitGame();
    EXPECT_TRUE(e.quitRequested());
}

TEST(SceneButtons, ExternalLinkOpensTheSettingAndSurvivesNoHandler) {
    TempDir dir;
    dir.Write("project.json", R"({"shell": {"communityInvitation": "https://chat.example/invite"}})");
    TestEngine e(TestConfig(dir.path()));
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
    EXPECT_EQ(e.Claim(LogLevel::Warning, "nothing could open"), 1);
    e.Frame(0.02f);
    EXPECT_FALSE(e.quitRequested()) << "the game keeps running";
}
