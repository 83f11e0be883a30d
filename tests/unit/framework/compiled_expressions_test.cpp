/*
 * Runs the same formula texts two ways, text by text through ExpressionParser over a VariableList
 * and as a CompiledExpressions program over an array of slots, and requires the same outcome.
 * ByParser goes first, because Compiled reads back just the names the parser's list ended up with.
 * ExpectSame ties the two together; one test feeds it a table of chosen cases, another random
 * programs. The last test checks the program's index and slot functions against fixed numbers.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "framework/expression_parser.h"
#include "framework/variable_list.h"

namespace fluvor {
namespace {

struct Outcome {
    // Index of the first text that failed, or -1 when each one succeeded, the same convention as
    // the result of Run.
    int failed = -1;
    // The value of each name the parser's list holds afterwards.
    std::vector<std::pair<std::string, double>> values;
};

const std::vector<std::string> kInputs = {"x", "Y", "q"};

// The texts in order through the parser, over a list that holds the inputs.
Outcome ByParser(const std::vector<std::string>& texts, const std::vector<double>& inputs,
                 const std::vector<std::string>& names) {
    VariableList list;
    ExpressionParser parser(&list);
    for (std::size_t i = 0; i < kInputs.size(); ++i) list.AddVariable(kInputs[i], inputs[i]);
    Outcome out;
    // The loop ends at the first failure, so nothing after it can assign a value; a failure is
    // recognised by the word Error in the returned text.
    for (std::size_t i = 0; i < texts.size() && out.failed < 0; ++i)
        if (std::strstr(parser.Evaluate(texts[i]), "Error") != nullptr) out.failed = static_cast<int>(i);
    for (const std::string& name : names) {
        double value = 0;
        if (list.GetValue(name, value)) out.values.emplace_back(name, value);
    }
    return out;
}

// Runs the whole program over slots that start at zero, with the inputs put in place first. The
// program must have been built with kInputs, which gives these names a slot; for a name without
// one Slot returns -1, which must not become an index.
Outcome Compiled(const CompiledExpressions& program, const std::vector<double>& inputs,
                 const std::vector<std::string>& names, const Outcome& reference) {
    std::vector<double> slots(static_cast<std::size_t>(program.SlotCount()), 0.0);
    for (std::size_t i = 0; i < kInputs.size(); ++i) slots[static_cast<std::size_t>(program.Slot(kInputs[i]))] = inputs[i];
    Outcome out;
    out.failed = program.Run(0, program.Count(), slots.data());
    (void)names;
    // Following the reference keeps both value lists equal in length and order, which lets
    // ExpectSame compare them by index.
    for (const auto& [name, value] : reference.values) {
        const int slot = program.Slot(name.substr(0, VariableList::maxNameLength));
        out.values.emplace_back(name, slot < 0 ? -12345.0 : slots[static_cast<std::size_t>(slot)]);
    }
    return out;
}

void ExpectSame(const std::vector<std::string>& texts, const std::vector<double>& inputs,
                const std::vector<std::string>& names) {
    const CompiledExpressions program(texts, kInputs);
    const Outcome expected = ByParser(texts, inputs, names);
    const Outcome got = Compiled(program, inputs, names, expected);
    std::string all;
    for (const std::string& t : texts) all += t + " ; ";
    ASSERT_EQ(got.failed, expected.failed) << all;
    // After a failure the slots hold what the parser's list held as well,
    // apart from what the failing expression itself assigned before it failed.
    if (expected.failed >= 0) return;
    for (std::size_t i = 0; i < expected.values.size(); ++i) {
        const double a = expected.values[i].second, b = got.values[i].second;
        // The bits are compared because == would take 0.0 and -0.0 for equal. NaN is the
        // exception: two of them count as the same whatever their bits, and a != a holds for NaN
        // alone.
        ASSERT_TRUE(std::memcmp(&a, &b, sizeof a) == 0 || (a != a && b != b))
            << expected.values[i].first << ": " << a << " vs " << b << " in " << all;
    }
}

TEST(CompiledExpressions, SameValuesAndFailuresAsTheParser) {
    const std::vector<std::string> names = {"x", "Y", "q", "Ans", "a", "B", "Z", "W", "V", "tmp",
                                            std::string(30, 'n'), std::string(31, 'n')};
    struct Case {
        const char* what;
        std::vector<std::string> texts;
    };
    const std::string long30(30, 'n'), long31(31, 'n'), long40(40, 'N');
    // The titles say what a case is about, but only agreement is checked: if parser and program
    // changed in the same way, these cases would still pass.
    const Case cases[] = {
        {"precedence as stored files expect", {"a=-2^2", "B=2^3^2", "Z=-3!", "W=1+2*3-4/5%3", "V=7||3&6|1<<2>>1"}},
        {"comparisons and functions",
         {"a=(x<Y)+(x>Y)*2+(x<=Y)*4+(x>=Y)*8+(x=Y)*16+(x<>Y)*32",
          "B=ABS(x)+EXP(Y/10)+SIGN(q)+SQRT(ABS(x))+LOG(ABS(Y)+1)+LOG10(ABS(q)+1)",
          "Z=SIN(x)+COS(Y)+TAN(q)+ASIN(0.5)+ACOS(0.5)+ATAN(x)+factorial(4)", "W=pi*EULER", "V=Ans*2"}},
        {"assignments are seen by later expressions and Ans", {"tmp=x*2", "a=tmp+1", "B=Ans", "tmp=tmp*tmp"}},
        {"an assignment of a name still to come fails", {"a=tmp", "tmp=1"}},
        {"Ans does not exist before the first success", {"a=Ans"}},
        {"unknown function after its argument", {"a=1", "B=FOO(x)"}},
        {"syntax errors", {"a=1", "B=(x+1"}},
        {"unexpected part", {"a=1 2"}},
        {"empty expression", {""}},
        {"too long", {"a=" + std::string(300, '1')}},
        {"factorial of a fraction fails while running", {"a=x!"}},
        {"factorial function of a fraction", {"a=factorial(x)"}},
        {"constant wins over a variable", {"pi=3", "a=pi"}},
        {"name of 30 characters", {long30 + "=x", "a=" + long30 + "*2"}},
        {"longer names are kept cut and never found", {long31 + "=x", "a=" + long30}},
        {"a cut name that exists keeps its value", {long30 + "=5", long31 + "=x", "a=" + long30}},
        {"reading a long name fails", {long40 + "=1", "a=" + long40}},
        {"case does not matter", {"TMP=2", "a=tmp*Tmp", "x=X+1"}},
        {"division by zero is a value", {"a=x/0", "B=-x/0", "Z=0/0", "W=5%0"}},
    };
    // Each row is x, Y, q and is tried with each case. x is a fraction in two rows and whole in
    // the others, which matters for the factorials; x equals Y only in the second row, and
    // EXP(Y/10) overflows to infinity for 1e300.
    const std::vector<std::vector<double>> inputs = {{1.5, -2, 3}, {3, 3, 0}, {0.25, 1e300, -7}, {-1, 0.5, 2}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        for (const auto& in : inputs) ExpectSame(k.texts, in, names);
    }
}

// Random formulas over inputs, earlier results and stray tokens.
std::string RandomTerm(std::mt19937& random, int depth) {
    static const std::vector<std::string> leaves = {"x", "Y", "q", "a", "b", "Ans", "1", "2.5", "0", "3e-2",
                                                    "pi", "tmp", "unknown", "7"};
    static const std::vector<std::string> operators = {"+", "-", "*", "/", "^", "%", "||", "&", "|", "<<",
                                                       ">>", "=", "<>", "<", ">", "<=", ">=", "+-", "#"};
    static const std::vector<std::string> functions = {"ABS", "EXP", "SIGN", "SQRT", "LOG", "LOG10", "SIN",
                                                       "COS", "TAN", "ASIN", "ACOS", "ATAN", "FACTORIAL", "NOPE"};
    // From depth 4 on only kinds 0 and 1 remain, both leaves, which ends the recursion: doubling
    // at depths 0 to 3 gives at most 16 leaves in a formula.
    std::uniform_int_distribution<int> kind(0, depth > 3 ? 1 : 5);
    switch (kind(random)) {
        case 0:
        case 1: return leaves[std::uniform_int_distribution<std::size_t>(0, leaves.size() - 1)(random)];
        case 2: return "(" + RandomTerm(random, depth + 1) + ")";
        case 3:
            return functions[std::uniform_int_distribution<std::size_t>(0, functions.size() - 1)(random)] + "(" +
                   RandomTerm(random, depth + 1) + ")";
        case 4: return "-" + RandomTerm(random, depth + 1) + (random() % 4 == 0 ? "!" : "");
        default:
            // No parentheses are put around the operands, so which operator binds first is left
            // for the two evaluators to decide and agree on.
            return RandomTerm(random, depth + 1) +
                   operators[std::uniform_int_distribution<std::size_t>(0, operators.size() - 1)(random)] +
                   RandomTerm(random, depth + 1);
    }
}

TEST(CompiledExpressions, RandomFormulasAgreeWithTheParser) {
    std::mt19937 random(2024);
    const std::vector<std::string> targets = {"a", "b", "tmp", "Z", ""};
    const std::vector<std::string> names = {"x", "Y", "q", "Ans", "a", "b", "tmp", "Z"};
    int succeeded = 0;
    for (int n = 0; n < 3000; ++n) {
        std::vector<std::string> texts;
        for (int k = 1 + static_cast<int>(random() % 4); k > 0; --k) {
            const std::string& target = targets[random() % targets.size()];
            texts.push_back((target.empty() ? "" : target + "=") + RandomTerm(random, 0));
        }
        // x runs from -2.5 to 3.5 in steps of one and so is never whole, Y is 0 to 4, and q goes
        // from 0 to 4 in halves.
        const std::vector<double> in = {static_cast<double>(random() % 7) - 2.5, static_cast<double>(random() % 5),
                                        0.5 * static_cast<double>(random() % 9)};
        ExpectSame(texts, in, names);
        if (ByParser(texts, in, names).failed < 0) ++succeeded;
    }
    // Both outcomes must really have been compared.
    EXPECT_GT(succeeded, 300);
}

// The name lookups ignore case. FirstAssignment gives the index of the expression that first
// assigns the name, -1 for the input x, and Count(), here 3, for a name the program does not know.
TEST(CompiledExpressions, FirstAssignmentAndSlots) {
    const CompiledExpressions program({"a=x", "b=a*2", "V=b"}, {"x"});
    EXPECT_EQ(program.Count(), 3);
    EXPECT_EQ(program.FirstAssignment("X"), -1);
    EXPECT_EQ(program.FirstAssignment("A"), 0);
    EXPECT_EQ(program.FirstAssignment("v"), 2);
    EXPECT_EQ(program.FirstAssignment("Z"), 3);
    EXPECT_EQ(program.Slot("Z"), -1);
    // Passes run on their own: the second sees what the first assigned.
    std::vector<double> slots(static_cast<std::size_t>(program.SlotCount()), 0.0);
    slots[static_cast<std::size_t>(program.Slot("x"))] = 4;
    // The range is half open: 0 to 2 runs a=x and b=a*2, giving 4 and 8, and leaves V at 0.
    EXPECT_EQ(program.Run(0, 2, slots.data()), -1);
    EXPECT_EQ(slots[static_cast<std::size_t>(program.Slot("V"))], 0);
    // Replacing the 8 by 1 shows that the next pass reads b from the slots: V becomes 1.
    slots[static_cast<std::size_t>(program.Slot("b"))] = 1;
    EXPECT_EQ(program.Run(2, 3, slots.data()), -1);
    EXPECT_EQ(slots[static_cast<std::size_t>(program.Slot("V"))], 1);
}

}  // namespace
}  // namespace fluvor
