/*
 * Checks how values are read from brace-delimited parameter blocks held as plain text. A key is
 * located first and the raw text behind it cut out; the numeric readers are then tested on single
 * values, fixed-length lists and day lists. Unusable values are expected to surface as
 * BlockValueError.
 */
#include "tables/table_block.h"

#include <gtest/gtest.h>

namespace fluvor {
namespace {

TEST(TableBlock, ValueTextRules) {
    struct Case {
        const char* block;
        const char* key;
        const char* value;
    };
    // The expected text keeps the blank after '=' and inner line breaks, and stops before the ';'.
    const Case cases[] = {
        {"{ a = 1 2; b = 3; }", "a", " 1 2"},
        {"{ b = 3;\n a = x\ny; }", "a", " x\ny"},
        {"{ a = 7 }", "a", " 7 }"},           // no ';': to the end
        {"{ a 7; b = 2; }", "a", " 2"},        // no '=' right after: the next one
        {"{ a 7 }", "a", "a 7 }"},             // no '=' at all: from the key itself
        {"{ xa = 1; a = 2; }", "a", " 1"},     // plain text, first occurrence
    };
    for (const Case& c : cases) EXPECT_EQ(BlockValueText(c.block, std::string_view(c.key)), c.value) << c.block;
}

TEST(TableBlock, SingleValuesAreTheirFirstWordWhole) {
    const std::string block = "{ IntercepCap = 2.5 mm; count = 12.7; ten = 1.0E+01}; w = ; }";
    EXPECT_DOUBLE_EQ(BlockDouble(block, "IntercepCap"), 2.5);
    // BlockInt drops the fraction: 12.7 gives 12.
    EXPECT_EQ(BlockInt(block, "count"), 12);
    EXPECT_EQ(BlockInt(block, "ten"), 10);
    // An empty value reads as 0, while an absent key throws.
    EXPECT_DOUBLE_EQ(BlockDouble(block, "w"), 0);
    EXPECT_THROW(BlockDouble(block, "absent"), BlockValueError);
    // A word that is no number is named with where it stands.
    for (const char* value : {"8abc", "8,5", "mm", "2.889e-6x"}) {
        const std::string text = std::string("{ SR_K_ST = ") + value + "; }";
        try {
            BlockDouble(text, "SR_K_ST");
            ADD_FAILURE() << value;
        } catch (const BlockValueError& e) {
            EXPECT_EQ(std::string(e.what()), std::string("SR_K_ST \"") + value + "\" is no number");
            // The prefix "{ SR_K_ST = " has 12 characters, so the error points into the caller's
            // text at the word's first character.
            EXPECT_EQ(e.at, text.data() + 12) << value;
        }
    }
    // Too large for a 32-bit int.
    EXPECT_THROW(BlockInt("{ n = 99999999999; }", "n"), BlockValueError);
}

TEST(TableBlock, ListsFillIndexOneOnAndRepeatTheLastAtZero) {
    double v[4] = {};
    BlockDoubles("{ c = 1 2\n 3 4; }", "c", v, 3);
    // Three values need four slots, since slot 0 holds a copy of the last.
    EXPECT_EQ(v[0], 3);
    EXPECT_EQ(v[1], 1);
    EXPECT_EQ(v[3], 3);
    EXPECT_THROW(BlockDoubles("{ c = 1 2; }", "c", v, 3), BlockValueError);
    // The block's closing brace ends the last value, as in a single value.
    BlockDoubles("{ c = 4 5 6}", "c", v, 3);
    EXPECT_EQ(v[3], 6);
    EXPECT_THROW(BlockDoubles("{ c = 4 5}", "c", v, 3), BlockValueError);
    EXPECT_THROW(BlockDoubles("{ c = 1 x 3; }", "c", v, 3), BlockValueError);
    double last[2] = {};
    BlockDoubles("{ c = 1; c = 2; }", "c", last, 1, KeyOccurrence::Last);
    EXPECT_EQ(last[1], 2);

    EXPECT_EQ(BlockDayList("{ JulDays = 1 100 200 366; }", "JulDays"), (std::vector<int>{0, 1, 100, 200, 366}));
    EXPECT_EQ(BlockDayList("{ JulDays = 1 100 200 366}", "JulDays"), (std::vector<int>{0, 1, 100, 200, 366}));
    // Slot 0 is the last day less 366: 270 - 366 = -96, and 366 gives 0 above.
    EXPECT_EQ(BlockDayList("{ SoilTillage = 90,\n 270; }", "SoilTillage"), (std::vector<int>{-96, 90, 270}));
    EXPECT_THROW(BlockDayList("{ JulDays = ; }", "JulDays"), BlockValueError);
    // Days must be whole; nothing is truncated as in BlockInt.
    EXPECT_THROW(BlockDayList("{ JulDays = 1 1.5; }", "JulDays"), BlockValueError);
}

}  // namespace
}  // namespace fluvor
