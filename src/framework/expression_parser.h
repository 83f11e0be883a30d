// Evaluates one line of arithmetic such as "Z = A * B + C" against a list of
// named variables and answers with a short text: "Ans = <value>" or
// "Error: <message> (col <column>)". The silting-up model runs the user's
// formulas through it for every cell, so evaluation computes while it parses
// (no syntax tree) and allocates nothing once the variables exist.
//
// Precedence, lowest first; every binary level is left-associative, and the
// levels are kept exactly as stored control files expect, although they differ
// from C:
//   1  &  |  <<  >>            (on operands truncated to 32-bit ints)
//   2  =  <>  <  >  <=  >=     (1 or 0)
//   3  +  -
//   4  *  /  %  ||             (% and || on truncated ints; || is exclusive or)
//   5  ^                       (2^3^2 is 64)
//   6  prefix -, postfix !     (-2^2 is 4, -3! is -3)
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "framework/variable_list.h"

namespace fluvor {

class ExpressionParser {
public:
    // What went wrong and where; thrown inside the parser and turned into the
    // result text by Evaluate, so callers never see it.
    struct Error {
        Error(int code, int col, std::string_view detail = {});

        std::int32_t col;   // 1-based column of the token at fault, -1 when none applies
        std::int32_t code;
        char msg[256];      // the code's text followed by the offending name or part, cut to fit
    };

    static constexpr std::size_t maxExpressionLength = 255;

    // Uses the caller's list (which stays the caller's), or an own empty list.
    explicit ExpressionParser(VariableList* list = nullptr);

    ExpressionParser(const ExpressionParser&) = delete;
    ExpressionParser& operator=(const ExpressionParser&) = delete;

    // Evaluates the text; an assignment "name = ..." stores its value in the
    // list, and every success stores the value under "Ans". The returned text
    // lives until the next call.
    const char* Evaluate(std::string_view text);

private:
    friend class ExpressionCompiler;

    void GetToken();
    double ParseAssignment();
    double ParseBinary(int level);
    double ParseUnary();
    double ParsePrimary();
    double VariableValue() const;
    double ApplyFunction(const char* name, double argument) const;
    int Column() const;

    char expression[256] = {};
    const char* position = nullptr;  // next character to read
    char token[32] = {};
    std::int32_t tokenType = -1;     // -1 none, 0 delimiter, 1 number, 2 variable, 3 function, 4 unknown
    double answer = 0.0;
    char resultText[256] = {};
    VariableList* variables = nullptr;

    const char* tokenStart = nullptr;  // first character of the current token, for columns and numbers
    int tokenOperator = -1;            // operator number of a delimiter token, -1 for none
    std::unique_ptr<VariableList> ownVariables;
};

// A list of expressions read once and then evaluated for many cells, without
// text work or allocation per evaluation. Its values and its failures are
// those of ExpressionParser::Evaluate on the same texts in the same order over
// a list that holds the inputs first: the compiled program does the same
// arithmetic in the same order, and an expression the parser would reject
// fails at the same place. Every name that ever holds a value has a slot;
// which names hold a value before each expression is fixed by the texts, so
// an unknown variable is found while compiling.
class CompiledExpressions {
public:
    CompiledExpressions() = default;
    // texts in the order of evaluation; inputs: the names the list holds
    // before the first expression.
    CompiledExpressions(const std::vector<std::string>& texts, const std::vector<std::string>& inputs);

    int Count() const { return static_cast<int>(starts.size()) - 1; }
    int SlotCount() const { return static_cast<int>(slotNames.size()); }
    // Slot of the name (without regard to case), -1 when it never has a value.
    int Slot(std::string_view name) const;
    // Index of the first expression that assigns the name: -1 for an input,
    // Count() when no expression assigns it.
    int FirstAssignment(std::string_view name) const;

    // Evaluates expressions first .. last - 1 over slots (SlotCount() values,
    // the inputs at their slots). Returns -1 when every one succeeds, else the
    // index of the first one the parser rejects; the slots then hold what the
    // expressions before it assigned. Safe to run from many threads, each on
    // its own slots.
    int Run(int first, int last, double* slots) const;

    // One step of the program; the operation codes are the compiler's.
    struct Instruction {
        std::uint8_t op;
        std::int32_t arg;  // slot, operator, function or expression index
        double value;      // constant
    };
    static constexpr int kStackDepth = 256;

private:
    friend class ExpressionCompiler;

    std::vector<Instruction> code;
    std::vector<std::int32_t> starts;  // first instruction of each expression, then the end
    std::vector<std::string> slotNames;  // upper case
    std::vector<std::int32_t> firstAssignment;
};

}  // namespace fluvor
