/*
 * Checks the reading of a SiltingUpExpressions block from control file lines and the evaluation of
 * its expressions in two passes. The reader returns 0 and the expressions stripped of blanks, or a
 * code from 400 to 402. The evaluator splits the list at the assignment of V: FirstPass runs what
 * stands before it, SecondPass the rest with a new energy. Values live in a slot array that the
 * caller sizes with SlotCount and fills with SetInputs before the first pass.
 */
#include "surface/silting_up_expressions.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace fluvor {
namespace {

// Reads the block from text as from the lines of a control file.
int Read(const std::string& text, std::vector<std::string>& expressions) {
    std::istringstream in(text);
    // The cast is needed because a stream converts to bool only explicitly; false tells the reader
    // that the text has ended.
    return ReadSiltingUpExpressionBlock([&in](std::string& line) { return static_cast<bool>(std::getline(in, line)); },
                                        expressions);
}

TEST(SiltingUpExpressionBlock, ReadsTheBlockInItsForms) {
    const std::vector<std::string> three = {"Z=E*O", "W=11.89+8.73*LOG10(P)", "V=A*EXP(-B*Z*Q)*R/60"};
    struct Case {
        const char* what;
        std::string text;
        int code;
        std::vector<std::string> expressions;
    };
    // Code 400 means no opening brace after the keyword, 401 no closing brace, and 402 that no
    // block with a finished expression was found. Blank lines are skipped between keyword and
    // brace, but one before the keyword stops the search.
    const Case cases[] = {
        {"one line", "SiltingUpExpressions { Z = E*O; W=11.89+8.73*LOG10(P); V=A*EXP(-B*Z*Q)*R/60; }\n", 0, three},
        {"spread over lines, brace on the next line",
         "SiltingUpExpressions\n{\n  Z = E * O;\n\tW = 11.89 + 8.73 * LOG10(P);\n  V = A*EXP(-B*Z*Q)\n   *R/60;\n}\n", 0,
         three},
        {"blank lines before the brace", "SiltingUpExpressions  \n   \n{ Z=E*O; W=11.89+8.73*LOG10(P);V=A*EXP(-B*Z*Q)*R/60;}",
         0, three},
        {"text after the last ; is ignored", "SiltingUpExpressions {Z=1; W=2}\n", 0, {"Z=1"}},
        {"lines before the keyword are passed over", "some text\nSiltingUpExpressions {Z=1;}\n", 0, {"Z=1"}},
        {"a block without ; is not taken", "SiltingUpExpressions {Z=1}\nSiltingUpExpressions {Z=2;}\n", 0, {"Z=2"}},
        {"two ; in a row end no expression", "SiltingUpExpressions {Z=1;;W=2;}\n", 0, {"Z=1", "W=2"}},
        {"no brace", "SiltingUpExpressions Z=1;\n", 400, {}},
        {"no brace before other text", "SiltingUpExpressions\nZ=1;\n{W=2;}\n", 400, {}},
        {"no brace before the end", "SiltingUpExpressions\n\n", 400, {}},
        {"no closing brace", "SiltingUpExpressions {Z=1;\nW=2;\n", 401, {}},
        {"only a block without ;", "SiltingUpExpressions {Z=1}\n", 402, {}},
        {"no keyword", "Z=1;\n", 402, {}},
        {"an empty line ends the search", "\nSiltingUpExpressions {Z=1;}\n", 402, {}},
    };
    for (const Case& k : cases) {
        std::vector<std::string> got;
        EXPECT_EQ(Read(k.text, got), k.code) << k.what;
        if (k.code == 0) {
            EXPECT_EQ(got, k.expressions) << k.what;
        }
    }
}

TEST(SiltingUpExpressions, SecondPassStartsAtTheAssignmentOfV) {
    struct Case {
        std::vector<std::string> texts;
        int split;
    };
    // Without a V the split equals the number of expressions, so the second pass is empty; with V
    // in front it is 0 and the first pass is empty.
    const Case cases[] = {{{"Z=1", "W=2", "V=3", "X=4"}, 2},
                          {{"Z=1", "AV=2", "V=AV"}, 2},  // "AV=" assigns another name
                          {{"Z=1", "W=2"}, 2},
                          {{"V=1", "Z=2"}, 0}};
    for (const Case& k : cases) EXPECT_EQ(SiltingUpExpressions(k.texts).SecondPassStart(), k.split);
    EXPECT_TRUE(SiltingUpExpressions({"Z=1", "V=Z"}).AssignsDisposition());
    // Z is assigned here, but behind V and so in the second pass, which does not count.
    EXPECT_FALSE(SiltingUpExpressions({"W=1", "V=2", "Z=3"}).AssignsDisposition());
}

TEST(SiltingUpExpressions, SecondPassSeesTheNewEnergyAndResultsDefaultToZero) {
    const SiltingUpExpressions e({"Z=Q", "W=P*2", "V=Q+Z"});
    SiltingUpExpressionInputs in;
    in.intensity = 3;
    in.kineticEnergy = 5;
    std::vector<double> slots(static_cast<std::size_t>(e.SlotCount()));
    e.SetInputs(in, slots.data());
    ASSERT_EQ(e.FirstPass(slots.data()), -1);
    EXPECT_EQ(e.Disposition(slots.data()), 5);
    EXPECT_EQ(e.EnergyPerUnit(slots.data()), 6);
    EXPECT_EQ(e.CrustedInfiltration(slots.data()), 0);
    EXPECT_EQ(e.Capacity(slots.data()), 0);
    ASSERT_EQ(e.SecondPass(11, slots.data()), -1);
    // Q is now 11 while Z keeps the 5 of the first pass, so V = 11 + 5 = 16; the old Q would give
    // 10.
    EXPECT_EQ(e.Capacity(slots.data()), 16);
    // A result of the previous cell does not stay: the slots start again.
    e.SetInputs(in, slots.data());
    EXPECT_EQ(e.Capacity(slots.data()), 0);
    // The parser says the same, and names the failing expression's fault.
    EXPECT_EQ(SiltingUpExpressions({"Z=1", "V=FOO(Q)"}).ParserMessage(in, 2, 1).find("Unknown function"), 7u);
}

}  // namespace
}  // namespace fluvor
