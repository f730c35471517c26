/*
 * Exercises the preference store against real files in a temporary folder. The tests share a
 * pattern: prepare the path, install the store on a TestEngine, then check its values, the log and
 * what is left on disk. Values that must survive are read back through a second engine, so they
 * can only have come from the file. Damaged input is expected to be moved aside, or, where that
 * cannot work, left untouched while the store runs in memory.
 */
#include <gtest/gtest.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include "platform/engine/prefs/Preferences.h"
#include "tests/support/TestEngine.h"

using namespace propyard;
using namespace propyard::test;

TEST(Preferences, RoundTripAndMissingKeys) {
    TempDir dir;
    // Nothing here creates the "user" folder, so the store has to make it before its first write.
    std::string file = dir.path() + "/user/prefs.json";
    {
        TestEngine e;
        Preferences& p = InstallPreferences(e, file);
        EXPECT_EQ(p.GetInt("HDR"), 0);
        EXPECT_EQ(p.GetString("username"), "");
        p.SetInt("Quality Level", 2);
        // The smallest int is spelled as a subtraction because 2147483648 does not fit in an int,
        // so its negation would not be an int constant. It checks the low end of the range the
        // loader must accept.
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
        // No Frame or Save follows, so the value must be on disk by the time the engine is
        // destroyed at the closing brace.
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
    // Each entry fails differently: not JSON, a string where an int belongs, an array at the top
    // level, 1e12 above the int limit of 2147483647, 1e400 beyond what a double holds, and nesting
    // deep enough to exhaust a recursive parser's stack.
    const std::string bads[] = {"not json at all", "{\"ints\": {\"HDR\": \"yes\"}}", "[1, 2]", "{\"ints\": {\"x\": 1e12}}",
                                // once, these aborted the game at every start
                                "{\"ints\": {\"HDR\": 1e400}}", std::string(100000, '[')};
    for (const std::string& bad : bads) {
        TempDir dir;
        std::string file = dir.Write("prefs.json", bad);
        TestEngine e;
        Preferences& p = InstallPreferences(e, file);
        // The text is cut to 40 characters so that a failure on the 100000 bracket case stays
        // readable.
        EXPECT_EQ(e.Claim(LogLevel::Warning, "is damaged"), 1) << bad.substr(0, 40);
        EXPECT_EQ(p.GetInt("HDR"), 0) << bad.substr(0, 40);
        EXPECT_FALSE(p.quarantined().empty());
        EXPECT_TRUE(std::filesystem::exists(p.quarantined())) << "the damaged file is kept for inspection";
        EXPECT_FALSE(std::filesystem::exists(file));
        p.SetInt("HDR", 1);
        EXPECT_TRUE(p.Save());
        // The first engine is still alive here, so the value read comes from the explicit Save and
        // not from a write at shutdown.
        TestEngine again;
        EXPECT_EQ(InstallPreferences(again, file).GetInt("HDR"), 1);
    }
}

namespace {
// Returns the raw bytes of a file. One that cannot be opened gives an empty string, so a missing
// file fails the content checks below instead of throwing.
std::string Contents(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}
} // namespace

TEST(Preferences, AFolderInItsPlaceIsLeftAloneAndTheStoreKeepsToMemory) {
    TempDir dir;
    std::string file = dir.path() + "/prefs.json";
    dir.Write("prefs.json/inside.txt", "mine");
    TestEngine e;
    Preferences& p = InstallPreferences(e, file);
    EXPECT_EQ(e.Claim(LogLevel::Error, "prefs.json is a folder, not a file; it is left as it is; using defaults"), 1);
    EXPECT_TRUE(p.memoryOnly());
    EXPECT_TRUE(p.quarantined().empty());
    p.SetInt("HDR", 1);
    e.Frame(0.01f);
    // Save reports success in memory-only mode too, although nothing is written.
    EXPECT_TRUE(p.Save());
    EXPECT_EQ(p.GetInt("HDR"), 1) << "changes live on in memory";
    EXPECT_TRUE(std::filesystem::is_directory(file));
    EXPECT_EQ(Contents(file + "/inside.txt"), "mine");
    // The one entry is the prefs.json folder itself; a leftover temporary or a ".corrupt-" copy
    // would make it 2.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "nothing made beside it";
}

TEST(Preferences, ALinkIsWrittenThroughAndADamagedTargetIsMovedAsideBehindIt) {
    namespace fs = std::filesystem;
    TempDir dir;
    std::string target = dir.path() + "/dotfiles/prefs.json", link = dir.path() + "/prefs.json";
    fs::create_directories(dir.path() + "/dotfiles");
    // A relative link target is resolved from the link's own folder, so this points at the same
    // file as the target path above, whatever the working directory is.
    fs::create_symlink("dotfiles/prefs.json", link); // a link to a file not made yet
    {
        TestEngine e;
        InstallPreferences(e, link).SetInt("vSync", 1);
    }
    // Renaming a temporary file onto the link's path would turn the link into a plain file, so the
    // store has to resolve it before saving.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_NE(Contents(target).find("\"vSync\": 1"), std::string::npos);
    {
        TestEngine e;
        Preferences& p = InstallPreferences(e, link);
        EXPECT_EQ(p.GetInt("vSync"), 1);
        p.SetInt("vSync", 0);
    }
    EXPECT_TRUE(fs::is_symlink(link)) << "a save replaces the target, not the link";
    EXPECT_NE(Contents(target).find("\"vSync\": 0"), std::string::npos);

    dir.Write("dotfiles/prefs.json", "{broken");
    TestEngine e;
    Preferences& p = InstallPreferences(e, link);
    EXPECT_EQ(e.Claim(LogLevel::Warning, "is damaged"), 1);
    EXPECT_EQ(fs::path(p.quarantined()).parent_path(), fs::path(target).parent_path()) << p.quarantined();
    EXPECT_EQ(Contents(p.quarantined()), "{broken");
    EXPECT_TRUE(fs::is_symlink(link));
    p.SetInt("HDR", 1);
    EXPECT_TRUE(p.Save());
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_NE(Contents(target).find("\"HDR\": 1"), std::string::npos);
}

TEST(Preferences, EachDamagedCopyKeepsItsOwnName) {
    TempDir dir;
    std::string file = dir.path() + "/prefs.json";
    std::vector<std::string> kept;
    for (const char* bad : {"first", "second", "third"}) { // well within one second
        dir.Write("prefs.json", bad);
        TestEngine e;
        // The name is stored in the vector because the store it came from goes away with the
        // engine at the end of each pass.
        kept.push_back(InstallPreferences(e, file).quarantined());
        e.Claim(LogLevel::Warning, "is damaged");
    }
    EXPECT_NE(kept[0], kept[1]);
    EXPECT_NE(kept[1], kept[2]);
    EXPECT_NE(kept[0], kept[2]);
    // Distinct names alone would not show that a later move left the earlier copies intact, so the
    // contents are compared as well.
    EXPECT_EQ(Contents(kept[0]), "first");
    EXPECT_EQ(Contents(kept[1]), "second");
    EXPECT_EQ(Contents(kept[2]), "third");
}

TEST(Preferences, ADamagedFileThatCannotBeMovedAsideIsSaidSoAndLeftAsItIs) {
    // No name beside it fits: the file's name is as long as a name may be (a read-only folder fails the
    // same way, but not for root, who may write anywhere).
    TempDir dir;
    // With the usual limit of 255 bytes for a name, 250 fits, but adding the 9 characters of
    // ".corrupt-" gives 259 and the move fails. Adding ".tmp" gives only 254, so a save could
    // still go through if the store did not switch to memory.
    std::string name(250, 'p');
    std::string file = dir.Write(name, "{damaged");
    TestEngine e;
    Preferences& p = InstallPreferences(e, file);
    // Column 2 is the "d" after the brace, where JSON allows only a quoted key or a closing brace.
    EXPECT_EQ(e.Claim(LogLevel::Error, "is damaged (line 1, column 2:"), 1);
    EXPECT_EQ(e.Count(LogLevel::Error, "and could not be moved aside to " + file + ".corrupt-"), 1);
    EXPECT_EQ(e.Count(LogLevel::Error, "(File name too long); using defaults, and this run keeps its changes in memory"), 1);
    EXPECT_EQ(e.Count(LogLevel::Warning, "kept as"), 0) << "no copy is claimed that was never made";
    EXPECT_TRUE(p.quarantined().empty());
    EXPECT_TRUE(p.memoryOnly());
    p.SetInt("HDR", 1);
    e.Frame(0.01f);
    EXPECT_EQ(Contents(file), "{damaged") << "the damaged file is not overwritten";
}
