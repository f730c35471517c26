/*
 * Checks how numbers become text through digit patterns and how numbered placeholders are filled
 * from arguments. The first test calls FormatNumber on a table of values; the second goes through
 * Format, whose placeholders may carry such a pattern after a colon.
 */
#include "platform/engine/core/Format.h"
#include <gtest/gtest.h>
#include <limits>

using namespace propyard;

TEST(Format, CustomNumericPatterns) {
    // Ties round away from zero, so 2.5 gives 3 and -2.5 gives -3. A 0 forces a digit where #
    // leaves it out, % multiplies by 100 first, and -0.04 loses its sign because it rounds to
    // zero.
    struct Case {
        double value;
        const char* pattern;
        const char* expected;
    } cases[] = {
        {16.6667, "0.0", "16.7"},
        {60.0, "0.", "60"},
        {59.5, "0.", "60"},
        {2.5, "0", "3"},
        {-2.5, "0", "-3"},
        {0.05, "0.0", "0.1"},
        {7, "00", "07"},
        {123, "00", "123"},
        {0.5, "#.##", ".5"},
        {2.5, "#.##", "2.5"},
        {0, "#", ""},
        {0, "0.00", "0.00"},
        {1234567.891, "#,##0.00", "1,234,567.89"},
        {999.96, "0.0", "1000.0"},
        {0.256, "0%", "26%"},
        {-0.04, "0.0", "0.0"},
        {9.99, "0.#", "10"},
        {3.14159, "0.000", "3.142"},
        {12, "'x'0", "x12"},
        {5, "0 ms", "5 ms"},
        {1e20, "0", "100000000000000000000"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatNumber(c.value, c.pattern), c.expected) << c.value << " with " << c.pattern;
    EXPECT_EQ(FormatNumber(std::numeric_limits<double>::infinity(), "0.0"), "Infinity");
    EXPECT_EQ(FormatNumber(std::nan(""), "0"), "NaN");
}

TEST(Format, PlaceholdersAndArguments) {
    EXPECT_EQ(Format("{0:0.0} ms ({1:0.} fps)", 16.667f, 1 / 0.016667f), "16.7 ms (60 fps)");
    EXPECT_EQ(Format("{0:00}:{1:00}", 1, 5), "01:05");
    EXPECT_EQ(Format("{0:00}:{1:00}", 125, 59), "125:59") << "minutes are not limited to two digits";
    EXPECT_EQ(Format("{0}/{1}", 3, 27), "3/27");
    EXPECT_EQ(Format("{0}", 87.5f), "87.5");
    EXPECT_EQ(Format("{0}", 0.1f), "0.1") << "the shortest form of the float, not of its double";
    EXPECT_EQ(Format("{0} and {0}", "a"), "a and a");
    EXPECT_EQ(Format("{{{0}}}", -4), "{-4}");
    // Index 2 has no argument, x is no index and the last brace is not closed.
    EXPECT_EQ(Format("{2} {x} {0", 1), "{2} {x} {0") << "bad placeholders are copied";
    EXPECT_EQ(Format("{0:00}", -3), "-03");
}
