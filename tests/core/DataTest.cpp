// The data layer on damaged input: JSON text that must fail with a located error instead of aborting,
// and whole-file reads and writes on folders and symbolic links.
#include <gtest/gtest.h>
#include <filesystem>
#include <sys/stat.h>
#include "platform/engine/core/Data.h"
#include "tests/support/TestEngine.h"

using namespace propyard;
using namespace propyard::test;

namespace {
// Puts depth openings before inner and as many closings after it. Nested(2, "{\"k\": ", "}", "1")
// gives {"k": {"k": 1}}.
std::string Nested(int depth, const char* open = "[", const char* close = "]", const char* inner = "") {
    std::string s;
    for (int i = 0; i < depth; ++i) s += open;
    s += inner;
    for (int i = 0; i < depth; ++i) s += close;
    return s;
}
} // namespace

TEST(DataParse, DamagedTextFailsWithItsPlaceAndNeverAborts) {
    struct Case { std::string what, text, error; };
    // Lines and columns count from 1. With a limit of 256 the bracket at column 257 is the first
    // one refused; after the comment the second line starts with a space, which moves it to column
    // 258. The brackets inside the comment must not count as levels.
    const Case cases[] = {
        {"a number too large for a double", "1e400", "line 1, column 1: the number 1e400 is too large"},
        {"a negative one, deeper in", "{\"a\": [1,\n -1e400]}", "line 2, column 2: the number -1e400 is too large"},
        {"nesting past the limit", Nested(30000), "line 1, column 257: arrays and objects nested deeper than 256 levels"},
        {"objects nested past the limit", Nested(100000, "{\"a\":", "}"), "nested deeper than 256 levels"},
        {"past the limit after a comment with brackets", "// [[[ {{{\n " + Nested(300), "line 2, column 258:"},
        {"bad syntax", "{\"a\": 1,, }", "line 1, column 9: syntax error"},
        {"text after the value", "{} {}", "line 1, column 4:"},
        {"nothing", "", "line 1, column 1:"},
        {"a string that is not UTF-8", "[\"\xff\"]", "invalid string"},
    };
    for (const Case& c : cases) {
        std::string error;
        DataValue v = DataValue::Parse(c.text, error);
        // A failed parse gives null, and so does the valid text null, so callers have to look at
        // the error to tell the two apart.
        EXPECT_TRUE(v.isNull()) << c.what;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
    }
}

TEST(DataParse, NestingUpToTheLimitReadsAndGoesCleanly) {
    std::string error;
    // Exactly the limit must still be read, where one level more fails. The value is also
    // destroyed at the end of the test, so taking down the deepest tree is covered as well.
    DataValue deep = DataValue::Parse(Nested(DataValue::kMaxDepth), error);
    ASSERT_TRUE(error.empty()) << error;
    int depth = 0;
    // Follows the first element down to the innermost array, which is empty. That one is counted
    // before the break, and the break keeps the loop condition from being evaluated on a null
    // pointer.
    for (const DataValue* v = &deep; v->isArray(); v = v->size() ? &(*v)[0] : nullptr) {
        ++depth;
        if (!v->size()) break;
    }
    EXPECT_EQ(depth, DataValue::kMaxDepth);
    // The last argument lowers the limit for this call. Ten objects around the number 1 pass,
    // because a plain value adds no level; the eleventh object does not.
    EXPECT_TRUE(DataValue::Parse(Nested(10, "{\"k\": ", "}", "1"), error, 10).isObject()) << error;
    EXPECT_TRUE(DataValue::Parse(Nested(11, "{\"k\": ", "}", "1"), error, 10).isNull());
    EXPECT_NE(error.find("nested deeper than 10 levels"), std::string::npos) << error;
}

TEST(DataParse, ARepeatedKeyKeepsItsPlaceAndTakesTheLastValue) {
    for (int keys : {3, 40}) { // small objects search their members, big ones use an index
        std::string text = "{";
        // Each member ends in a comma so that the second k1 can follow. With 3 keys the text holds
        // k0, k1, k2 and k1 again, and the result must have three members with k1 still at index
        // 1.
        for (int i = 0; i < keys; ++i) text += "\"k" + std::to_string(i) + "\": " + std::to_string(i) + ", ";
        text += "\"k1\": \"again\" /* comments are allowed */}";
        std::string error;
        DataValue v = DataValue::Parse(text, error);
        ASSERT_TRUE(error.empty()) << error;
        ASSERT_EQ(v.size(), size_t(keys));
        EXPECT_EQ(v.AsObject()[1].first, "k1");
        EXPECT_EQ(v.Find("k1")->AsString(), "again");
        EXPECT_EQ(v.Find("k2")->AsNumber(), 2);
    }
}

TEST(DataParse, StringsThatAreNotUtf8AreWrittenAsReplacementCharacters) {
    DataValue v = DataValue::MakeObject();
    // The literal is split because B is a hexadecimal digit and would otherwise be read as part of
    // the \xfe escape.
    v["name"] = std::string("A\xff\xfe" "B");
    std::string json = v.ToJson();
    // Each bad byte becomes its own U+FFFD, three bytes long in UTF-8, so two bad bytes give six.
    // The original bytes are lost, and reading the text back yields the replacements.
    EXPECT_NE(json.find("\"A\xef\xbf\xbd\xef\xbf\xbd" "B\""), std::string::npos) << json;
    std::string error;
    EXPECT_EQ(DataValue::Parse(json, error).Find("name")->AsString(), "A\xef\xbf\xbd\xef\xbf\xbd" "B");
}

// On Linux a folder can be opened for reading like a file and only the read itself fails, so
// without a check of its own it could pass for an empty file.
TEST(DataFiles, AFolderIsRefusedNotReadAsEmpty) {
    TempDir dir;
    std::filesystem::create_directory(dir.path() + "/scene.json");
    std::string text, error;
    EXPECT_FALSE(ReadTextFile(dir.path() + "/scene.json", text, error));
    EXPECT_NE(error.find("it is a folder, not a file"), std::string::npos) << error;
}

TEST(DataFiles, WritesGoThroughSymbolicLinksToTheirTargets) {
    namespace fs = std::filesystem;
    TempDir dir;
    std::string target = dir.Write("real/prefs.json", "old");
    ::chmod(target.c_str(), 0600);
    // A relative link target is resolved from the folder of the link, not from the working
    // directory.
    fs::create_symlink("real/prefs.json", dir.path() + "/link.json");
    std::string error, text;
    ASSERT_TRUE(WriteTextFileAtomic(dir.path() + "/link.json", "new", error)) << error;
    EXPECT_TRUE(fs::is_symlink(dir.path() + "/link.json")) << "the link stays a link";
    ASSERT_TRUE(ReadTextFile(target, text, error));
    EXPECT_EQ(text, "new");
    // An atomic write puts a new file in the place of the old one, so the mode 0600 survives only
    // if it is carried over.
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write)
        << "the target keeps its permissions";
    EXPECT_FALSE(fs::exists(target + ".tmp"));

    // A link to a file not yet made makes it; a loop of links is refused.
    fs::create_symlink(dir.path() + "/later.json", dir.path() + "/dangling.json");
    // The target does not exist yet, so its path has to come from the link and not from an
    // existing file.
    ASSERT_TRUE(WriteTextFileAtomic(dir.path() + "/dangling.json", "made", error)) << error;
    EXPECT_TRUE(fs::is_symlink(dir.path() + "/dangling.json"));
    ASSERT_TRUE(ReadTextFile(dir.path() + "/later.json", text, error));
    EXPECT_EQ(text, "made");
    // a points to b and b back to a, so following them has no end and the write must fail with an
    // error.
    fs::create_symlink("b", dir.path() + "/a");
    fs::create_symlink("a", dir.path() + "/b");
    EXPECT_FALSE(WriteTextFileAtomic(dir.path() + "/a", "x", error));
    EXPECT_NE(error.find("too many levels of symbolic links"), std::string::npos) << error;
}
