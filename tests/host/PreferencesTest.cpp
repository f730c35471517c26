#include <gtest/gtest.h>
#include <filesystem>
#include "platform/engine/prefs/Preferences.h"
#include "tests/support/TestEngine.h"

using namespace propyard;
using namespace propyard::test;

TEST(Preferences, RoundTripAndMissingKeys) {
    TempDir dir;
    std::string file = dir.path() + "/user/prefs.json";
    {
        TestEngine e;
        Preferences& p = InstallPreferences(e, file);
        EXPECT_EQ(p.GetInt("HDR"), 0);
        EXPECT_EQ(p.GetString("username"), "");
        p.SetInt("Quality Level", 2);
        p.SetInt("Big", -2147483647 - 1);
        p.SetString("username", "Ada \"the\" Player");
        e.Frame(0.01f); // written at the end of the frame
        EXPECT_TRUE(std::filesystem::exists(file));
    }
    TestEngine e;
    Preferences& p = InstallPreferences(e, file);
    EXPECT_EQ(p.GetInt("Quality Level"), 2);
    EXPECT_EQ(p.GetInt("Big"), -2147483647 - 1);
    EXPECT_EQ(p.GetString("username"), "Ada \"the\" Player");
    EXPECT_TRUE(p.HasKey("username"));
    p.DeleteKey("username");
    EXPECT_FALSE(p.HasKey("username"));
}

TEST(Preferences, CrashBetweenWriteAndRenameKeepsTheLastGoodFile) {
    TempDir dir;
    std::string file = dir.path() + "/prefs.json";
    {
        TestEngine e;
        InstallPreferences(e, file).SetInt("vSync", 1);
    }
    // A crash after the temporary file was written, before the rename: a torn temporary remains.
    dir.Write("prefs.json.tmp", "{\"ints\": {\"vSync\": 0, \"Anti Al");
    TestEngine e;
    Preferences& p = InstallPreferences(e, file);
    EXPECT_EQ(p.GetInt("vSync"), 1);
    EXPECT_TRUE(p.quarantined().empty());
    p.SetInt("vSync", 0);
    EXPECT_TRUE(p.Save());
    EXPECT_FALSE(std::filesystem::exists(file + ".tmp")) << "the next save replaces the torn temporary";
}

TEST(Preferences, CorruptFileIsReportedKeptAsideAndReplacedByDefaults) {
    for (const char* bad : {"not json at all", "{\"ints\": {\"HDR\": \"yes\"}}", "[1, 2]", "{\"ints\": {\"x\": 1e12}}"}) {
        TempDir dir;
        std::string file = dir.Write("prefs.json", bad);
        TestEngine e;
        Preferences& p = InstallPreferences(e, file);
        EXPECT_EQ(e.Claim(LogLevel::Warning, "is damaged"), 1) << bad;
        EXPECT_EQ(p.GetInt("HDR"), 0) << bad;
        EXPECT_FALSE(p.quarantined().empty());
        EXPECT_TRUE(std::filesystem::exists(p.quarantined())) << "the damaged file is kept for inspection";
        EXPECT_FALSE(std::filesystem::exists(file));
        p.SetInt("HDR", 1);
        EXPECT_TRUE(p.Save());
        TestEngine again;
        EXPECT_EQ(InstallPreferences(again, file).GetInt("HDR"), 1);
    }
}
