/*
 * Checks how VariableList finds, overwrites and cuts names: lookup ignores case, indices count
 * from 0 in the order of adding, and an absent name gives -1 or false. Each test builds its own
 * list, so none depends on another having run.
 */
#include "framework/variable_list.h"

#include <gtest/gtest.h>

#include <string>

namespace fluvor {
namespace {

TEST(VariableList, NamesMatchWithoutCaseAndAsWholeStrings) {
    VariableList list;
    EXPECT_TRUE(list.AddVariable("Rain", 1.0));
    // "R" is a prefix of "Rain", so a prefix match would find index 0 for "r" instead of 1.
    EXPECT_TRUE(list.AddVariable("R", 2.0));
    EXPECT_EQ(list.IndexOf("rain"), 0);
    EXPECT_EQ(list.IndexOf("r"), 1);
    EXPECT_EQ(list.IndexOf("Rai"), -1);
    EXPECT_EQ(list.IndexOf("Rains"), -1);

    double value = 0.0;
    ASSERT_TRUE(list.GetValue("RAIN", value));
    EXPECT_EQ(value, 1.0);

    // Set and Add overwrite in place and keep the order.
    EXPECT_TRUE(list.SetVariable("rAIN", 5.0));
    EXPECT_TRUE(list.AddVariable("r", 6.0));
    EXPECT_EQ(list.IndexOf("rain"), 0);
    EXPECT_EQ(list.IndexOf("R"), 1);
    ASSERT_TRUE(list.GetValue("rain", value));
    EXPECT_EQ(value, 5.0);
    ASSERT_TRUE(list.GetValue("R", value));
    EXPECT_EQ(value, 6.0);
}

TEST(VariableList, AbsentNameLeavesTargetUntouched) {
    VariableList list;
    list.AddVariable("a", 1.0);
    list.Clear();
    // 42.0 is never stored, so a write to the target on a failed lookup would show.
    double value = 42.0;
    EXPECT_FALSE(list.GetValue("a", value));
    EXPECT_EQ(value, 42.0);
    EXPECT_EQ(list.IndexOf("a"), -1);
    // Numbering restarts at 0 after Clear.
    list.AddVariable("b", 2.0);
    EXPECT_EQ(list.IndexOf("b"), 0);
}

TEST(VariableList, LongNamesAreCutToThirtyCharacters) {
    VariableList list;
    const std::string thirty(30, 'k');
    list.AddVariable(thirty, 1.0);
    EXPECT_EQ(list.IndexOf(thirty), 0);

    // Kept as its first 30 characters: found under those, never under the full name.
    list.AddVariable(thirty + "xyz", 2.0);
    EXPECT_EQ(list.IndexOf(thirty + "xyz"), -1);
    EXPECT_EQ(list.IndexOf(thirty), 0);
    double value = 0.0;
    ASSERT_TRUE(list.GetValue(thirty, value));
    // Still 1.0: cutting the 33-character name before looking it up would have matched entry 0 and
    // overwritten it with 2.0.
    EXPECT_EQ(value, 1.0);
    EXPECT_EQ(list.IndexOf(std::string(30, 'j')), -1);
}

}  // namespace
}  // namespace fluvor
