/*
 * Checks the text ExpressionParser returns for a formula, either "Ans = " with the value or
 * "Error: " with a reason and a column. A table of expression and result pairs runs through one
 * parameterized test with a fresh parser and list per case. The later tests reuse one parser over
 * several calls, because assignments and Ans live in the VariableList and carry over, and some
 * read that list back to see what was stored. The last test feeds in random token sequences and
 * checks only the form of the result.
 */
#include "framework/expression_parser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace fluvor {
namespace {

// Both members point to string literals, so cases can be copied into the parameter generators
// without any ownership.
struct Case {
    const char* expression;
    // The whole returned text. Values carry at most six significant digits, so -2147483648 reads
    // -2.14748e+09.
    const char* result;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Case.
// Without it a failing parameter is printed as raw bytes, here pointer values.
void PrintTo(const Case& c, std::ostream* os) { *os << '"' << c.expression << '"'; }

// Each case runs on a fresh parser whose list holds x = 2 and y = 3.
class ExpressionResults : public ::testing::TestWithParam<Case> {};

TEST_P(ExpressionResults, ResultText) {
    VariableList list;
    list.AddVariable("x", 2.0);
    list.AddVariable("y", 3.0);
    ExpressionParser parser(&list);
    // Compares characters; EXPECT_EQ on two char pointers would compare addresses.
    EXPECT_STREQ(parser.Evaluate(GetParam().expression), GetParam().result) << GetParam().expression;
}

// Equal levels group from the left, powers too: 2 ^ 3 ^ 2 is 8 ^ 2 = 64, not 2 ^ 9. The sign
// belongs to the operand, so -2 ^ 2 is (-2) ^ 2 = 4. The exclusive or || shares the level of * and
// %: 5 || 3 * 2 is 6 * 2 = 12. | and & share a level as well, so 6 | 1 & 4 is 7 & 4 = 4. In 1 < 2
// << 3 the comparison's 1 is shifted by 3, which gives 8.
INSTANTIATE_TEST_SUITE_P(
    PrecedenceAndAssociativity, ExpressionResults,
    ::testing::Values(Case{"2 + 3 * 4", "Ans = 14"}, Case{"2 ^ 3 ^ 2", "Ans = 64"}, Case{"-2 ^ 2", "Ans = 4"},
                      Case{"2 ^ -1", "Ans = 0.5"}, Case{"2 * 3 ^ 2", "Ans = 18"}, Case{"6 - 2 - 1", "Ans = 3"},
                      Case{"8 / 2 / 2", "Ans = 2"}, Case{"10 - -2", "Ans = 12"}, Case{"2*-3", "Ans = -6"},
                      Case{"2+-3", "Ans = -1"}, Case{"(2 + 3) * 4", "Ans = 20"},
                      // Shifts and bit operators bind loosest, below the comparisons.
                      Case{"1 < 2 << 3", "Ans = 8"}, Case{"1 << 2 < 3", "Ans = 2"}, Case{"2 * 7 % 4", "Ans = 2"},
                      Case{"2 * 5 || 1", "Ans = 11"}, Case{"6 | 1 & 4", "Ans = 4"}, Case{"1 << 2 + 1", "Ans = 8"},
                      Case{"1 = 1 = 1", "Ans = 1"}, Case{"5 || 3 * 2", "Ans = 12"}, Case{"7 % 3 * 2", "Ans = 2"},
                      // Negation first, then the factorial.
                      Case{"-3!", "Ans = -3"}, Case{"2 ^ 3!", "Ans = 64"}, Case{"3!", "Ans = 6"},
                      Case{"0!", "Ans = 1"}, Case{"1!", "Ans = 1"}, Case{"3 !", "Ans = 6"}));

// || is a bitwise exclusive or: 101 with 011 gives 110, which is 6. % drops the fractions first,
// so 7.9 % 3.9 is 7 % 3 = 1, and its result takes the sign of the left operand. Shift counts work
// modulo 32: 33 shifts by 1 and -1 by 31, which reaches the sign bit. Division stays in floating
// point, so a zero divisor gives an infinity.
INSTANTIATE_TEST_SUITE_P(
    Operators, ExpressionResults,
    ::testing::Values(Case{"7 % 3", "Ans = 1"}, Case{"-7 % 3", "Ans = -1"}, Case{"7.9 % 3.9", "Ans = 1"},
                      Case{"5 || 3", "Ans = 6"}, Case{"1 << 4", "Ans = 16"}, Case{"-8 >> 1", "Ans = -4"},
                      Case{"1 << 33", "Ans = 2"}, Case{"1 << -1", "Ans = -2.14748e+09"},
                      Case{"1 << 31", "Ans = -2.14748e+09"}, Case{"12 & 10", "Ans = 8"}, Case{"12 | 3", "Ans = 15"},
                      Case{"3 < 4", "Ans = 1"}, Case{"3 > 4", "Ans = 0"}, Case{"3 <= 3", "Ans = 1"},
                      Case{"3 >= 4", "Ans = 0"}, Case{"3 <> 4", "Ans = 1"}, Case{"3 = 4", "Ans = 0"},
                      Case{"1 / 0", "Ans = inf"}, Case{"-1 / 0", "Ans = -inf"}));

// Saturation shows in the low bits: 1e10 becomes 2147483647, which is odd, so & 1 gives 1, and
// 1e300 % 7 is 2147483647 % 7 = 1. A shift count of 1e20 saturates too, and modulo 32 it is 31.
// 170! is about 7.257e306, the last factorial that fits a double.
INSTANTIATE_TEST_SUITE_P(
    IntegerEdges, ExpressionResults,
    ::testing::Values(
        // A remainder by a divisor that truncates to 0 has no value; no signal is raised.
        Case{"5 % 0.5", "Ans = nan"}, Case{"5 % 0", "Ans = nan"},
        // The most negative int by -1 traps in 32-bit integer division.
        Case{"-2147483648 % -1", "Ans = 0"},
        // Values beyond the int range saturate, NaN truncates to 0.
        Case{"1e10 & 1", "Ans = 1"}, Case{"-1e10 | 0", "Ans = -2.14748e+09"}, Case{"1e300 % 7", "Ans = 1"},
        Case{"2147483647.9 | 0", "Ans = 2.14748e+09"}, Case{"(5 % 0) | 3", "Ans = 3"}, Case{"1 << 1e20", "Ans = -2.14748e+09"},
        // A huge factorial is infinite at once.
        Case{"170! > 7.25e306", "Ans = 1"}, Case{"171!", "Ans = inf"}, Case{"1e300!", "Ans = inf"},
        Case{"factorial(1e308)", "Ans = inf"}, Case{"(1/0)!", "Ans = inf"}, Case{"-(1/0)!", "Ans = -inf"}));

// Names ignore case, and a blank may stand between a function and its parenthesis. 1.2.3 reads as
// 1.2, the rest of the token being dropped. sqrt(-1) is NaN, which is unequal even to itself, so
// that comparison gives 0. A negative integer passes through factorial unchanged, hence -4 here
// and -3 for -3! above.
INSTANTIATE_TEST_SUITE_P(
    FunctionsConstantsNumbers, ExpressionResults,
    ::testing::Values(Case{"abs(-2)", "Ans = 2"}, Case{"EXP(0)", "Ans = 1"}, Case{"sign(-3)", "Ans = -1"},
                      Case{"sign(0)", "Ans = 0"}, Case{"Sign(0.1)", "Ans = 1"}, Case{"sqrt(16)", "Ans = 4"},
                      Case{"log(euler)", "Ans = 1"}, Case{"log10(1000)", "Ans = 3"}, Case{"sin(0)", "Ans = 0"},
                      Case{"cos(0)", "Ans = 1"}, Case{"tan(0)", "Ans = 0"}, Case{"asin(1) * 2", "Ans = 3.14159"},
                      Case{"acos(1)", "Ans = 0"}, Case{"atan(1) * 4", "Ans = 3.14159"},
                      Case{"factorial(5)", "Ans = 120"}, Case{"factorial(-4)", "Ans = -4"},
                      Case{"SIN (pi / 2)", "Ans = 1"}, Case{"sqrt(4) ^ 3", "Ans = 8"}, Case{"-abs(2)", "Ans = -2"},
                      Case{"sqrt(-1) = sqrt(-1)", "Ans = 0"}, Case{"PI", "Ans = 3.14159"},
                      Case{"Euler", "Ans = 2.71828"}, Case{"1.2.3", "Ans = 1.2"}, Case{"1e3", "Ans = 1000"},
                      Case{"2E-2", "Ans = 0.02"}, Case{".5", "Ans = 0.5"}, Case{"1e400", "Ans = inf"},
                      Case{"1e-400", "Ans = 0"}, Case{"1000000000000000000000000000000000000000", "Ans = 1e+39"},
                      Case{"x * y", "Ans = 6"}, Case{"X + Y", "Ans = 5"}, Case{"\tx\t-\ty ", "Ans = -1"}));

// Columns count from 1 and point at the token reached when the error is found. A function is
// resolved after the token behind its closing parenthesis has been read, so FOO(1) reports column
// 7 and factorial(2.5) + 1 reports the + in column 16. The operator ! passes no position, which
// gives -1. Runs such as == or !! form one operator, so 3!! is not a repeated factorial. A name
// with no parenthesis after it is a variable, as in sqrt 4.
INSTANTIATE_TEST_SUITE_P(
    Errors, ExpressionResults,
    ::testing::Values(Case{"", "Error: Empty expression (col 1)"}, Case{"   ", "Error: Empty expression (col 4)"},
                      Case{"2 +", "Error: Unexpected end of expression (col 4)"},
                      Case{"(1 + 2", "Error: Parentesis ) missing (col 7)"},
                      Case{"2 3", "Error: Unexpected part: 3 (col 3)"},
                      Case{"2 x", "Error: Unexpected part: x (col 3)"},
                      Case{"2 == 3", "Error: Unknown operator == (col 3)"},
                      Case{"2 != 3", "Error: Unknown operator != (col 3)"},
                      Case{"1 <=> 2", "Error: Unknown operator <=> (col 3)"},
                      Case{"(1 + 2))", "Error: Unknown operator ) (col 8)"},
                      Case{"3!!", "Error: Unknown operator !! (col 2)"},
                      Case{"2 # 3", "Error: Syntax error in part: # 3 (col 3)"},
                      Case{"2 * )", "Error: Value expected (col 5)"}, Case{"*2", "Error: Value expected (col 1)"},
                      Case{"--2", "Error: Value expected (col 2)"},
                      Case{"FOO(1)", "Error: Unknown function FOO (col 7)"},
                      Case{"foo(1) + 2", "Error: Unknown function foo (col 8)"},
                      Case{"y + z", "Error: Unknown variable z (col 5)"},
                      Case{"sqrt 4", "Error: Unknown variable sqrt (col 1)"},
                      Case{"2.5!", "Error: Integer value expected in function factorial (col -1)"},
                      Case{"sqrt(-1)!", "Error: Integer value expected in function factorial (col -1)"},
                      Case{"factorial(2.5)", "Error: Integer value expected in function factorial (col 15)"},
                      Case{"factorial(2.5) + 1", "Error: Integer value expected in function factorial (col 16)"},
                      Case{"z = ", "Error: Unexpected end of expression (col 5)"},
                      Case{"2 \xc3\xa9", "Error: Syntax error in part: \xc3\xa9 (col 3)"},
                      Case{"1\n", "Error: Syntax error in part: \n (col 2)"}));

// The order of the calls matters: they share one list, and a successful result becomes the Ans
// that the next call sees.
TEST(ExpressionParser, AssignmentsAndAnsCarryOverBetweenEvaluations) {
    VariableList list;
    ExpressionParser parser(&list);
    EXPECT_STREQ(parser.Evaluate("x = 5"), "Ans = 5");
    EXPECT_STREQ(parser.Evaluate("X * 2"), "Ans = 10");
    EXPECT_STREQ(parser.Evaluate("ans + 1"), "Ans = 11");
    // An error leaves Ans alone.
    EXPECT_STREQ(parser.Evaluate("2 +"), "Error: Unexpected end of expression (col 4)");
    EXPECT_STREQ(parser.Evaluate("ANS"), "Ans = 11");

    double value = 0.0;
    ASSERT_TRUE(list.GetValue("x", value));
    EXPECT_EQ(value, 5.0);
    // Ans is kept in the list under that name, so callers can read the last result without parsing
    // the text.
    ASSERT_TRUE(list.GetValue("Ans", value));
    EXPECT_EQ(value, 11.0);

    // The value of an assignment is that of its right side, and = after it compares.
    EXPECT_STREQ(parser.Evaluate("w = x = 5"), "Ans = 1");
    ASSERT_TRUE(list.GetValue("W", value));
    EXPECT_EQ(value, 1.0);
    // A name followed by a comparison is not an assignment.
    EXPECT_STREQ(parser.Evaluate("x == 5"), "Error: Unknown operator == (col 3)");
    EXPECT_STREQ(parser.Evaluate("x<=5"), "Ans = 1");
}

// The value is stored as soon as the right side is complete, before the parser notices that text
// is left over. Callers therefore can't treat an error as "nothing changed".
TEST(ExpressionParser, AssignmentBeforeAnErrorStaysAssigned) {
    VariableList list;
    ExpressionParser parser(&list);
    EXPECT_STREQ(parser.Evaluate("v = 3 3"), "Error: Unexpected part: 3 (col 7)");
    double value = 0.0;
    ASSERT_TRUE(list.GetValue("v", value));
    EXPECT_EQ(value, 3.0);
    // An error inside the right side stores nothing.
    EXPECT_STREQ(parser.Evaluate("u = 1 + q"), "Error: Unknown variable q (col 9)");
    EXPECT_EQ(list.IndexOf("u"), -1);
}

// Assigning to Euler is accepted and yields 1, yet the name still reads as 2.71828, because
// constants are tried before the list.
TEST(ExpressionParser, ConstantsWinOverVariablesOfTheSameName) {
    VariableList list;
    list.AddVariable("pi", 3.0);
    ExpressionParser parser(&list);
    EXPECT_STREQ(parser.Evaluate("Euler = 1"), "Ans = 1");
    EXPECT_STREQ(parser.Evaluate("pI"), "Ans = 3.14159");
    EXPECT_STREQ(parser.Evaluate("EULER"), "Ans = 2.71828");
}

TEST(ExpressionParser, OwnListWhenNoneIsGiven) {
    ExpressionParser parser;
    EXPECT_STREQ(parser.Evaluate("a = 4"), "Ans = 4");
    EXPECT_STREQ(parser.Evaluate("a * ans"), "Ans = 16");
}

TEST(ExpressionParser, LongTextsStayWithinTheirBuffers) {
    ExpressionParser parser;
    // 255 characters is the longest text accepted; one more is refused as a whole, with -1 for the
    // column.
    const std::string limit(255, '1');
    EXPECT_STREQ(parser.Evaluate(limit), "Ans = 1.11111e+254");
    EXPECT_STREQ(parser.Evaluate(limit + "1"),
                 "Error: Too long expression, maximum number of characters exceeded (col -1)");

    // A name longer than the token is cut in the message; assigned, it is kept
    // cut to 30 characters and so never found again under its full name.
    const std::string name(40, 'n');
    // The token holds 31 characters but a stored name 30, so the lookup compares 31 n's with 30
    // and fails.
    EXPECT_STREQ(parser.Evaluate(name + " = 1"), "Ans = 1");
    EXPECT_EQ(parser.Evaluate(name), "Error: Unknown variable " + std::string(31, 'n') + " (col 1)");

    EXPECT_EQ(parser.Evaluate("1 " + std::string(40, '+') + " 1"),
              "Error: Unknown operator " + std::string(31, '+') + " (col 3)");

    // The rest of the expression named by a syntax error is cut to fit the
    // result, which still ends with the column.
    const std::string rest = std::string("#").append(250, 'r');
    // The input has 2 + 251 = 253 characters, within the limit, so it is the message that must be
    // cut. The result is 7 + 230 + 8 = 245 characters long.
    const std::string result = parser.Evaluate("1 " + rest);
    EXPECT_EQ(result, "Error: " + ("Syntax error in part: " + rest).substr(0, 230) + " (col 3)");
}

TEST(ExpressionParser, SiltingUpFormulasWithoutBlanks) {
    VariableList list;
    ExpressionParser parser(&list);
    list.AddVariable("E", 2.0);
    list.AddVariable("O", 10.0);
    list.AddVariable("P", 10.0);
    EXPECT_STREQ(parser.Evaluate("Z=E*(1-EXP(-0.05*O))"), "Ans = 0.786939");
    EXPECT_STREQ(parser.Evaluate("W=11.9+8.7*LOG10(P)"), "Ans = 20.6");
    double z = 0.0;
    ASSERT_TRUE(list.GetValue("z", z));
    // The list keeps the full double, not the six digits of the text.
    EXPECT_DOUBLE_EQ(z, 2.0 * (1.0 - std::exp(-0.5)));
}

// Random sequences of tokens and stray characters, some beyond the length limit:
// every one must end in a value or an error text, never in a crash.
TEST(ExpressionParser, RandomExpressionsEndInValueOrError) {
    const std::vector<std::string> fragments = {
        "1", "2.5", "0", "1e400", "3e-5", ".", "1.2.3", "7E", "x", "Y", "ans", "pi", "abc_def", "_q1",
        "(", ")", "-", "+", "*", "/", "%", "^", "!", "<<", ">>", "&", "|", "||", "=", "<>", "<=", ">=",
        "==", " ", "\t", "sin(", "factorial(", "FOO(", "sign (", "#", "$", "\xff", "2147483648", "-1e300"};
    // The fixed seed makes a failing sequence repeatable with the same standard library.
    std::mt19937 random(12345);
    std::uniform_int_distribution<std::size_t> pick(0, fragments.size() - 1);
    std::uniform_int_distribution<int> length(0, 120);
    VariableList list;
    ExpressionParser parser(&list);
    int values = 0;
    for (int i = 0; i < 30000; ++i) {
        // Drops Ans and whatever earlier texts assigned, so a failing text can be rerun on its
        // own.
        list.Clear();
        list.AddVariable("x", 1.5);
        list.AddVariable("y", -2.0);
        std::string text;
        for (int n = length(random); n > 0; --n) text += fragments[pick(random)];
        const std::string result = parser.Evaluate(text);
        // Leaves room for the terminating null in 256 characters.
        ASSERT_LT(result.size(), 256u);
        const bool value = result.rfind("Ans = ", 0) == 0;
        ASSERT_TRUE(value || result.rfind("Error: ", 0) == 0) << text << " -> " << result;
        values += value ? 1 : 0;
    }
    // Both outcomes must really have been exercised.
    EXPECT_GT(values, 100);
}

}  // namespace
}  // namespace fluvor
