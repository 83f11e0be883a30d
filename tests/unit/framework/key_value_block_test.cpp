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
    int value;
    bool warns;
};

TEST(ReadKeyInt, FirstOccurrenceFromAfterTheEqualsSignToTheSemicolon) {
    const IntCase cases[] = {
        {"numfiles = 3;", "numfiles", -1, 3, false},
        {"numfiles=3", "numfiles", -1, 3, false},
        {"Levels = 1; Level = 2;", "Level", -1, 1, false},
        {"x = 12abc;", "x", -1, 12, false},
        {"x =\n\t 7 ;", "x", -1, 7, false},
        // The first ';' before the '=': the value runs to the end of the block.
        {"a; b = 2;", "a", -1, 2, false},
        // Only white space: the target keeps its value.
        {"x = ;", "x", 5, 5, false},
        {"ID = 4; GRID = 9;", "ID", -1, 4, false},
        {"GRID = 9; ID = 4;", "ID", -1, 9, false},
        // Without '=' the value text starts at the key itself.
        {"numfiles 3;", "numfiles", -1, 0, true},
        {"count = many;", "count", -1, 0, true},
    };
    for (const auto& c : cases) {
        DiagCapture diag;
        int target = c.before;
        ReadKeyInt(c.block, c.key, target, &diag.writer);
        EXPECT_EQ(target, c.value) << c.block;
        const std::string warning = c.warns ? "the value of the key " + c.key + " is not a number" : "";
        EXPECT_EQ(diag.Console().substr(0, warning.size()), warning) << c.block;
        EXPECT_EQ(diag.Console().empty(), !c.warns) << c.block;
    }
    int silent = 4;
    ReadKeyInt("count = many;", "count", silent);
    EXPECT_EQ(silent, 0);
}

TEST(ReadKeyDouble, NumbersAndMissingKeys) {
    double target = -1;
    ReadKeyDouble("factor = 2.5e-1; other = 1;", "factor", target);
    EXPECT_EQ(target, 0.25);
    EXPECT_THROW(ReadKeyDouble("factor = 2;", "absent", target), std::out_of_range);
    EXPECT_EQ(target, 0.25);
}

TEST(ReadKeyString, FirstWordOfTheValue) {
    const struct {
        std::string block, key, before, value;
    } cases[] = {
        {"header = a b; filename = out.txt;", "header", "", "a"},
        {"header = a b; filename = out.txt;", "filename", "", "out.txt"},
        {"format = ;", "format", "fluvor", "fluvor"},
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
    EXPECT_EQ(ReadKeyIntList("Level = 1 2;", "Level", list), 4);
    EXPECT_EQ(list, (std::vector<int>{1, 2, 1, 2}));

    DiagCapture diag;
    std::vector<int> levels;
    EXPECT_EQ(ReadKeyIntList("Levels = 1; Level = 3, x, 4;", "Level", levels, &diag.writer), 3);
    EXPECT_EQ(levels, (std::vector<int>{3, 0, 4}));
    EXPECT_NE(diag.Console().find("the value of the key Level is not a number: x"), std::string::npos);
}

TEST(KeyValueBlock, MissingKeyFailsForSingleValuesOnly) {
    int target = 1;
    std::vector<int> list{5};
    EXPECT_THROW(ReadKeyInt("a = 1;", "b", target), std::out_of_range);
    EXPECT_EQ(target, 1);
    EXPECT_EQ(ReadKeyIntList("a = 1;", "b", list), 0);
    EXPECT_EQ(list, std::vector<int>{5});
}

}  // namespace
}  // namespace fluvor
