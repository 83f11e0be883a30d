/*
 * Checks the text helpers against literal inputs and results: splitting at delimiters, finding a
 * substring, cutting out a piece and taking off brace blocks. SplitString adds to a list the
 * caller passes in, while CutString and GetBracedText change the caller's string itself, so the
 * tests look at the argument afterwards as well as at the result.
 */
#include "framework/string_helpers.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace fluvor {
namespace {

using Fields = std::vector<std::string>;

struct SplitCase {
    std::string text;
    std::string delimiters;
    // With true an empty field can still drop out: "a,,b" gives a and b, while "a,b," ends in an
    // empty third field.
    bool keepEmpty;
    Fields fields;
};

TEST(SplitString, FieldsForEachCase) {
    const SplitCase cases[] = {
        {"a,,b", ",", false, {"a", "b"}},
        {"a,,b", ",", true, {"a", "b"}},
        {"a,b,", ",", true, {"a", "b", ""}},
        {"a,b,", ",", false, {"a", "b"}},
        {",,", ",", true, {"", ""}},
        {",,", ",", false, {}},
        {"", ",", true, {}},
        {",a", ",", true, {"a"}},
        {" \tx; y ", " \t;", false, {"x", "y"}},
        // A quoted field keeps its quotes and its inner blank.
        {"x \"y z\" w", " ", false, {"x", "\"y z\"", "w"}},
        // One backslash escapes the quote, two do not.
        {"\"a\\\" b\" c", " ", false, {"\"a\\\" b\"", "c"}},
        {"\"a\\\\\" b", " ", false, {"\"a\\\\\"", "b"}},
        // An unclosed quote runs to the end and ends the splitting.
        {"x \"y z", " ", false, {"x", "\"y z"}},
        // With the quote among the delimiters it separates like any other.
        {"x \"y z\"", " \"", false, {"x", "y", "z"}},
    };
    for (const auto& c : cases) {
        Fields fields;
        EXPECT_EQ(SplitString(c.text, c.delimiters, fields, c.keepEmpty), static_cast<int>(c.fields.size()))
            << c.text;
        EXPECT_EQ(fields, c.fields) << c.text;
    }
}

TEST(SplitString, AppendsToWhatTheListHeld) {
    Fields fields{"old"};
    // The result is the size of the whole list, 3 with the old entry, not the two fields added.
    EXPECT_EQ(SplitString("a b", " ", fields, false), 3);
    EXPECT_EQ(fields, (Fields{"old", "a", "b"}));
}

// A result of 0 means both "at the start" and "not found", so a caller cannot tell the two apart.
TEST(StringPosition, OffsetOrZero) {
    EXPECT_EQ(StringPosition("abc", "a"), 0);
    EXPECT_EQ(StringPosition("abc", "x"), 0);
    EXPECT_EQ(StringPosition("abc", "c"), 2);
    EXPECT_EQ(StringPosition("file.nc<var>3", "<"), 7);
}

// Start 1 with length 2 takes offsets 1 to 3, "bcd"; a negative start or length leaves the text as
// it was.
TEST(CutString, KeepsLengthPlusOneCharacters) {
    const struct {
        std::string text;
        long start, length;
        std::string result;
    } cases[] = {
        {"abcdef", 1, 2, "bcd"},  {"abcdef", 0, 0, "a"},   {"abcdef", 4, 10, "ef"},
        {"abcdef", 9, 1, ""},     {"abcdef", -1, 2, "abcdef"}, {"abcdef", 1, -2, "abcdef"},
    };
    for (const auto& c : cases) {
        std::string buffer = c.text;
        EXPECT_EQ(&CutString(buffer, c.start, c.length), &buffer);
        EXPECT_EQ(buffer, c.result) << c.start << "," << c.length;
    }
}

// The block comes back without its opening brace but with its closing one, and the text before it
// is dropped too.
TEST(GetBracedText, TakesBlocksOffInTurn) {
    std::string text = "head {a = 1; b = 2;} tail {c = 3;}";
    EXPECT_EQ(GetBracedText(text), "a = 1; b = 2;}");
    EXPECT_EQ(text, " tail {c = 3;}");
    EXPECT_EQ(GetBracedText(text), "c = 3;}");
    EXPECT_EQ(text, "");
}

TEST(GetBracedText, UnclosedAndMissingBraces) {
    std::string open = "x {a = 1;";
    EXPECT_EQ(GetBracedText(open), "a = 1;");
    EXPECT_EQ(open, "x {a = 1;");

    std::string none = "a = 1;";
    // Without an opening brace the call throws before it changes the text.
    EXPECT_THROW(GetBracedText(none), std::out_of_range);
    EXPECT_EQ(none, "a = 1;");
}

}  // namespace
}  // namespace fluvor
