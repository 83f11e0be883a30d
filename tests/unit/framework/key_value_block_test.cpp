/*
 * Checks the readers that take the value of a key out of a block of "key = value;" text, as a
 * single number or word or as a list of numbers. The tables give each reader a target that already
 * holds something, so that a kept, replaced or extended target can be told apart. Single-value
 * readers use the first occurrence of the key and throw std::out_of_range when it is missing; list
 * readers use the last one, append to the list and return 0 for a missing key. A value that is no
 * number is refused by throwing the code passed in, with a message if a writer is given.
 */
#include "framework/key_value_block.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "unit/framework/diag_capture.h"

namespace fluvor {
namespace {

using test::DiagCapture;

struct IntCase {
    std::string block;
    std::string key;
    int before;
    int value;  // the target afterwards; -1000: the value is refused
    std::string word{};  // the word refused
};

TEST(ReadKeyInt, FirstOccurrenceFromAfterTheEqualsSignToTheSemicolon) {
    constexpr int kRefused = -1000;
    // The key is looked for as plain text, also inside a longer word: "Level" is first met in
    // "Levels = 1;" and gives 1, and "ID" is first met in "GRID = 9;" and gives 9. The order of
    // the entries in a block therefore decides the result.
    const IntCase cases[] = {
        {"numfiles = 3;", "numfiles", -1, 3},
        {"numfiles=3", "numfiles", -1, 3},
        {"Levels = 1; Level = 2;", "Level", -1, 1},
        {"x =\n\t 7 ;", "x", -1, 7},
        {"x = 1.2E+01;", "x", -1, 12},
        // The first ';' before the '=': the value runs to the end of the block.
        {"a; b = 2;", "a", -1, 2},
        // Only white space: the target keeps its value.
        {"x = ;", "x", 5, 5},
        {"ID = 4; GRID = 9;", "ID", -1, 4},
        {"GRID = 9; ID = 4;", "ID", -1, 9},
        // A closing brace ends the value as a ';' does.
        {"options { format = fluvor; skiprows = 2}", "skiprows", -1, 2},
        {"skiprows = 2} more = 3;", "skiprows", -1, 2},
        {"x = } y = 3;", "x", 5, 5},
        // A number is the whole word.
        {"x = 12abc;", "x", -1, kRefused, "12abc"},
        {"x = 12,5;", "x", -1, kRefused, "12,5"},
        {"x = 2.5;", "x", -1, kRefused, "2.5"},
        {"count = many;", "count", -1, kRefused, "many"},
        // Without '=' the value text starts at the key itself.
        {"numfiles 3;", "numfiles", -1, kRefused, "numfiles"},
    };
    for (const auto& c : cases) {
        DiagCapture diag;
        int target = c.before;
        if (c.value != kRefused) {
            // The braces hold the writer for the message and the code thrown on refusal, here 104.
            ReadKeyInt(c.block, c.key, target, {&diag.writer, 104});
            EXPECT_EQ(target, c.value) << c.block;
            EXPECT_EQ(diag.Console(), "") << c.block;
            continue;
        }
        try {
            ReadKeyInt(c.block, c.key, target, {&diag.writer, 104});
            // Reached only if the reader did not throw, so a value accepted by mistake is reported
            // with what it was read as.
            ADD_FAILURE() << c.block << " read as " << target;
        } catch (int code) {
            EXPECT_EQ(code, 104) << c.block;
        }
        EXPECT_NE(diag.Console().find("error in control file, the value of the key " + c.key + " \"" + c.word +
                                      "\" is no number"),
                  std::string::npos)
            << c.block << "\n" << diag.Console();
    }
    // Without a writer the refusal is the code alone.
    int silent = 4;
    EXPECT_THROW(ReadKeyInt("count = many;", "count", silent), int);
}

TEST(ReadKeyDouble, NumbersAndMissingKeys) {
    double target = -1;
    ReadKeyDouble("factor = 2.5e-1; other = 1;", "factor", target);
    // An exact comparison is possible because 0.25 has an exact binary form.
    EXPECT_EQ(target, 0.25);
    EXPECT_THROW(ReadKeyDouble("factor = 2;", "absent", target), std::out_of_range);
    // The missing key was noticed before the target was touched: it still holds the value of the
    // first read.
    EXPECT_EQ(target, 0.25);
    ReadKeyDouble("default-liquid-percentage = 10}", "default-liquid-percentage", target);
    EXPECT_EQ(target, 10);
}

TEST(ReadKeyString, FirstWordOfTheValue) {
    // A value ends at the first white space inside it, so "a b" gives "a"; an empty value leaves
    // the preset word in place.
    const struct {
        std::string block, key, before, value;
    } cases[] = {
        {"header = a b; filename = out.txt;", "header", "", "a"},
        {"header = a b; filename = out.txt;", "filename", "", "out.txt"},
        {"format = ;", "format", "fluvor", "fluvor"},
        {"split-into-liquid-and-solid = true}", "split-into-liquid-and-solid", "", "true"},
    };
    for (const auto& c : cases) {
        std::string target = c.before;
        ReadKeyString(c.block, c.key, target);
        EXPECT_EQ(target, c.value) << c.block << " " << c.key;
    }
    std::string target = "kept";
    EXPECT_THROW(ReadKeyString("a = 1;", "b", target), std::out_of_range);
    EXPECT_EQ(target, "kept");
}

TEST(ReadKeyDoubleList, LastOccurrenceAppendedToTheList) {
    // The result is the length of the list after the call, not the number of items read: "Xcoords
    // = 5" added to {7} gives 2. Commas and white space both separate items, and several in a row
    // add no empty item.
    const struct {
        std::string block;
        std::vector<double> before;
        std::vector<double> after;
        int result;
    } cases[] = {
        {"Xcoords = 1,2 ,, 3;", {}, {1, 2, 3}, 3},
        {"Xcoords = ;", {9}, {9}, 1},
        {"Xcoords = 1; Xcoords = 2.5\t4;", {}, {2.5, 4}, 2},
        {"Xcoords = 1,\n 2\n3;", {}, {1, 2, 3}, 3},
        {"Xcoords = 5", {7}, {7, 5}, 2},
        {"Xcoords = 1 2}", {}, {1, 2}, 2},
        {"Xcoords = 1, 2 } Ycoords = 3;", {}, {1, 2}, 2},
        // A missing key adds nothing and gives 0.
        {"Ycoords = 5;", {7}, {7}, 0},
    };
    for (const auto& c : cases) {
        std::vector<double> list = c.before;
        EXPECT_EQ(ReadKeyDoubleList(c.block, "Xcoords", list), c.result) << c.block;
        EXPECT_EQ(list, c.after) << c.block;
    }
}

TEST(ReadKeyIntList, RepeatedCallsAndUnreadableItems) {
    std::vector<int> list;
    EXPECT_EQ(ReadKeyIntList("Level = 1 2;", "Level", list), 2);
    // The second call appends to what the first one left, hence 4 and not 2.
    EXPECT_EQ(ReadKeyIntList("Level = 1 2;", "Level", list), 4);
    EXPECT_EQ(list, (std::vector<int>{1, 2, 1, 2}));
    list.clear();
    EXPECT_EQ(ReadKeyIntList("ID = a; Level = 1}", "Level", list, {nullptr, 1007}), 1);
    EXPECT_EQ(list, std::vector<int>{1});

    // An item that is no number is named with the line it stands on, counted
    // from the line the block begins on.
    DiagCapture diag;
    std::vector<int> levels;
    EXPECT_THROW(ReadKeyIntList("Levels = 1;\n Level = 3,\n x, 4;", "Level", levels,
                                {&diag.writer, 1007, {"run.ctl.intern", 40}}),
                 int);
    EXPECT_NE(diag.Console().find("error in control file run.ctl, line 42: the value of the key Level \"x\" is no number"),
              std::string::npos)
        << diag.Console();
}

TEST(KeyValueBlock, MissingKeyFailsForSingleValuesOnly) {
    int target = 1;
    std::vector<int> list{5};
    EXPECT_THROW(ReadKeyInt("a = 1;", "b", target), std::out_of_range);
    EXPECT_EQ(target, 1);
    // A result of 0 does not mean an empty list: the 5 put in before is still there.
    EXPECT_EQ(ReadKeyIntList("a = 1;", "b", list), 0);
    EXPECT_EQ(list, std::vector<int>{5});
}

}  // namespace
}  // namespace fluvor
