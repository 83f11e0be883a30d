#include "framework/expression_parser.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <system_error>

namespace fluvor {
namespace {

// Operator texts indexed by operator number.
constexpr std::string_view operatorTexts[] = {"&", "|", "<<", ">>", "=", "<>", "<", ">", "<=",
                                              ">=", "+", "-", "*", "/", "%", "||", "^", "!"};
constexpr int operatorCount = static_cast<int>(sizeof operatorTexts / sizeof operatorTexts[0]);
constexpr int minusOperator = 11;
constexpr int factorialOperator = 17;
constexpr int highestBinaryLevel = 5;

// Binary precedence level of an operator number, 0 for none (unary or no operator).
int OperatorLevel(int op) {
    if (op < 0) return 0;
    if (op <= 3) return 1;
    if (op <= 9) return 2;
    if (op <= 11) return 3;
    if (op <= 15) return 4;
    if (op == 16) return 5;
    return 0;
}

int OperatorNumber(std::string_view text) {
    for (int op = 0; op < operatorCount; ++op) {
        if (text == operatorTexts[op]) return op;
    }
    return -1;
}

// Character classes in ASCII only: locale-independent, and safe for bytes above 127.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsNameChar(char c) { return IsLetter(c) || IsDigit(c) || c == '_'; }
bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsOperatorChar(char c) {
    switch (c) {
        case '&': case '|': case '<': case '>': case '=': case '+':
        case '/': case '*': case '%': case '^': case '!': return true;
        default: return false;
    }
}

bool SameText(const char* a, const char* upper) {
    for (; *a && *upper; ++a, ++upper) {
        const char c = (*a >= 'a' && *a <= 'z') ? static_cast<char>(*a - 'a' + 'A') : *a;
        if (c != *upper) return false;
    }
    return *a == *upper;
}

// Stores a run of the expression in a token, cut to what the token holds.
void CopyCut(char (&target)[32], const char* begin, const char* end) {
    const std::size_t length = std::min<std::size_t>(static_cast<std::size_t>(end - begin), sizeof target - 1);
    std::memcpy(target, begin, length);
    target[length] = '\0';
}

// The number at the start of a run of digits, dots and an exponent. Text after
// the first character that does not fit is ignored (1.2.3 reads as 1.2), a run
// without digits reads as 0, and magnitudes beyond the double range become
// infinity or 0 as a C library conversion would give them.
double NumberValue(const char* begin, const char* end) {
    double value = 0.0;
    const auto result = std::from_chars(begin, end, value);
    if (result.ec == std::errc::invalid_argument) return 0.0;
    if (result.ec == std::errc::result_out_of_range) {
        // Only an exponent can leave the range within the length limit of an
        // expression: its sign tells overflow from underflow.
        const char* exponent = std::find_if(begin, result.ptr, [](char c) { return c == 'e' || c == 'E'; });
        const bool negativeExponent = exponent + 1 < result.ptr && exponent[1] == '-';
        return negativeExponent ? 0.0 : std::numeric_limits<double>::infinity();
    }
    return value;
}

// Truncation to a 32-bit int that is defined for every double: NaN gives 0,
// values beyond the range give the nearest end of the range.
std::int32_t ToInt32(double x) {
    if (std::isnan(x)) return 0;
    if (x >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    if (x <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(x);
}

// n * (n-1) * ... * 2 in doubles, in that order. A negative integer is its own
// result; beyond 170 the product overflows, so infinity is returned at once
// instead of multiplying (possibly for ever, for a huge n).
double Factorial(double x, int col) {
    if (!(x == std::trunc(x))) throw ExpressionParser::Error(400, col, "factorial");
    if (x < 0.0) return x;
    if (x > 170.0) return std::numeric_limits<double>::infinity();
    double result = 1.0;
    for (double k = x; k >= 2.0; k -= 1.0) result *= k;
    return result;
}

[[gnu::always_inline]] inline double Combine(int op, double a, double b) {
    switch (op) {
        case 0: return ToInt32(a) & ToInt32(b);
        case 1: return ToInt32(a) | ToInt32(b);
        case 2: {
            // Shift as unsigned so that bits pushed out of the sign are simply lost.
            const auto bits = static_cast<std::uint32_t>(ToInt32(a)) << (ToInt32(b) & 31);
            return static_cast<std::int32_t>(bits);
        }
        case 3: return ToInt32(a) >> (ToInt32(b) & 31);
        case 4: return a == b ? 1.0 : 0.0;
        case 5: return a != b ? 1.0 : 0.0;
        case 6: return a < b ? 1.0 : 0.0;
        case 7: return a > b ? 1.0 : 0.0;
        case 8: return a <= b ? 1.0 : 0.0;
        case 9: return a >= b ? 1.0 : 0.0;
        case 10: return a + b;
        case 11: return a - b;
        case 12: return a * b;
        case 13: return a / b;
        case 14: {
            // An integer remainder by 0 would raise a signal; there is no such remainder.
            const std::int32_t divisor = ToInt32(b);
            if (divisor == 0) return std::numeric_limits<double>::quiet_NaN();
            // In 64 bits: the most negative int by -1 has no 32-bit quotient.
            return static_cast<double>(static_cast<std::int64_t>(ToInt32(a)) % divisor);
        }
        case 15: return ToInt32(a) ^ ToInt32(b);
        case 16: return std::pow(a, b);
        default: return 0.0;
    }
}

// Function names in the order of their numbers.
constexpr const char* functionNames[] = {"ABS",  "EXP",  "SIGN", "SQRT", "LOG",  "LOG10",    "SIN",
                                         "COS",  "TAN",  "ASIN", "ACOS", "ATAN", "FACTORIAL"};
constexpr int factorialFunction = 12;

int FunctionNumber(const char* name) {
    for (int f = 0; f < static_cast<int>(sizeof functionNames / sizeof functionNames[0]); ++f)
        if (SameText(name, functionNames[f])) return f;
    return -1;
}

// Every function but the factorial, which may fail.
double ApplyFunctionNumber(int function, double x) {
    switch (function) {
        case 0: return std::fabs(x);
        case 1: return std::exp(x);
        case 2: return x > 0.0 ? 1.0 : (x < 0.0 ? -1.0 : 0.0);
        case 3: return std::sqrt(x);
        case 4: return std::log(x);
        case 5: return std::log10(x);
        case 6: return std::sin(x);
        case 7: return std::cos(x);
        case 8: return std::tan(x);
        case 9: return std::asin(x);
        case 10: return std::acos(x);
        case 11: return std::atan(x);
        default: return 0.0;
    }
}

const char* TextOfCode(int code) {
    switch (code) {
        case 1: return "Syntax error in part: ";
        case 2: return "Syntax error";
        case 3: return "Parentesis ) missing";
        case 4: return "Empty expression";
        case 5: return "Unexpected part: ";
        case 6: return "Unexpected end of expression";
        case 7: return "Value expected";
        case 101: return "Unknown operator ";
        case 102: return "Unknown function ";
        case 103: return "Unknown variable ";
        case 200: return "Too long expression, maximum number of characters exceeded";
        case 300: return "Defining variable failed";
        case 400: return "Integer value expected in function ";
        default: return "Unknown error";
    }
}

}  // namespace

ExpressionParser::Error::Error(int code, int col, std::string_view detail) : col(col), code(code) {
    std::snprintf(msg, sizeof msg, "%s%.*s", TextOfCode(code), static_cast<int>(detail.size()), detail.data());
}

ExpressionParser::ExpressionParser(VariableList* list) : variables(list) {
    if (!variables) {
        ownVariables = std::make_unique<VariableList>();
        variables = ownVariables.get();
    }
}

int ExpressionParser::Column() const { return static_cast<int>(tokenStart - expression) + 1; }

const char* ExpressionParser::Evaluate(std::string_view text) {
    try {
        // The column would not refer to this text, which is not read at all.
        if (text.size() > maxExpressionLength) throw Error(200, -1);
        std::memcpy(expression, text.data(), text.size());
        expression[text.size()] = '\0';
        position = expression;
        answer = 0.0;

        GetToken();
        if (tokenType == 0 && token[0] == '\0') throw Error(4, Column());
        const double value = ParseAssignment();
        if (tokenType != 0) throw Error(5, Column(), token);
        if (token[0] != '\0') throw Error(101, Column(), token);

        if (!variables->AddVariable("Ans", value)) throw Error(300, Column());
        answer = value;
        std::snprintf(resultText, sizeof resultText, "Ans = %g", value);
    } catch (const Error& error) {
        // A long message is cut before the column, so that the column is always shown.
        std::snprintf(resultText, sizeof resultText, "Error: %.230s (col %i)", error.msg, error.col);
    }
    return resultText;
}

void ExpressionParser::GetToken() {
    tokenType = -1;
    token[0] = '\0';
    tokenOperator = -1;
    while (IsBlank(*position)) ++position;
    tokenStart = position;

    const char c = *position;
    if (c == '\0') {
        tokenType = 0;
        return;
    }
    if (c == '(' || c == ')' || c == '-') {
        tokenType = 0;
        CopyCut(token, position, position + 1);
        ++position;
        if (c == '-') tokenOperator = minusOperator;
        return;
    }
    if (IsOperatorChar(c)) {
        while (IsOperatorChar(*position)) ++position;
        tokenType = 0;
        CopyCut(token, tokenStart, position);
        tokenOperator = OperatorNumber(std::string_view(tokenStart, static_cast<std::size_t>(position - tokenStart)));
        return;
    }
    if (IsDigit(c) || c == '.') {
        while (IsDigit(*position) || *position == '.') ++position;
        if (*position == 'E' || *position == 'e') {
            ++position;
            if (*position == '+' || *position == '-') ++position;
            while (IsDigit(*position)) ++position;
        }
        tokenType = 1;
        CopyCut(token, tokenStart, position);
        return;
    }
    if (IsLetter(c) || c == '_') {
        while (IsNameChar(*position)) ++position;
        CopyCut(token, tokenStart, position);
        const char* next = position;
        while (IsBlank(*next)) ++next;
        tokenType = (*next == '(') ? 3 : 2;
        return;
    }
    tokenType = 4;
    const std::string_view rest(position);
    CopyCut(token, position, position + rest.size());
    throw Error(1, Column(), rest);
}

double ExpressionParser::ParseAssignment() {
    if (tokenType == 2) {
        char name[sizeof token];
        std::memcpy(name, token, sizeof token);
        const char* nameStart = tokenStart;
        const char* afterName = position;

        GetToken();
        if (tokenType == 0 && std::strcmp(token, "=") == 0) {
            GetToken();
            const double value = ParseBinary(1);
            if (!variables->AddVariable(name, value)) throw Error(300, Column());
            return value;
        }
        // Not an assignment: read the name again as the start of an expression.
        std::memcpy(token, name, sizeof token);
        tokenType = 2;
        tokenOperator = -1;
        tokenStart = nameStart;
        position = afterName;
    }
    return ParseBinary(1);
}

double ExpressionParser::ParseBinary(int level) {
    if (level > highestBinaryLevel) return ParseUnary();
    double left = ParseBinary(level + 1);
    while (tokenType == 0 && OperatorLevel(tokenOperator) == level) {
        const int op = tokenOperator;
        GetToken();
        const double right = ParseBinary(level + 1);
        left = Combine(op, left, right);
    }
    return left;
}

double ExpressionParser::ParseUnary() {
    bool negate = false;
    if (tokenType == 0 && tokenOperator == minusOperator) {
        negate = true;
        GetToken();
    }
    double value;
    if (tokenType == 3) {
        char name[sizeof token];
        std::memcpy(name, token, sizeof token);
        GetToken();
        const double argument = ParsePrimary();
        value = ApplyFunction(name, argument);
    } else {
        value = ParsePrimary();
    }
    if (negate) value = -value;
    while (tokenType == 0 && tokenOperator == factorialOperator) {
        GetToken();
        value = Factorial(value, -1);
    }
    return value;
}

double ExpressionParser::ParsePrimary() {
    double value = 0.0;
    if (tokenType == 1) {
        value = NumberValue(tokenStart, position);
    } else if (tokenType == 2) {
        value = VariableValue();
    } else if (tokenType == 0 && std::strcmp(token, "(") == 0) {
        GetToken();
        value = ParseBinary(1);
        if (!(tokenType == 0 && std::strcmp(token, ")") == 0)) throw Error(3, Column());
    } else if (tokenType == 0 && token[0] == '\0') {
        throw Error(6, Column());
    } else {
        throw Error(7, Column());
    }
    GetToken();
    return value;
}

double ExpressionParser::VariableValue() const {
    // The constants win over variables of the same name.
    if (SameText(token, "PI")) return 3.141592653589793;
    if (SameText(token, "EULER")) return 2.718281828459045;
    double value = 0.0;
    if (!variables->GetValue(token, value)) throw Error(103, Column(), token);
    return value;
}

double ExpressionParser::ApplyFunction(const char* name, double x) const {
    const int function = FunctionNumber(name);
    if (function == factorialFunction) return Factorial(x, Column());
    if (function < 0) throw Error(102, Column(), name);
    return ApplyFunctionNumber(function, x);
}

// Operation codes of the compiled program. A binary operation takes its right
// operand from the stack, from a slot or from a constant: the last two save
// the push of an operand that is a single name or number.
enum OpCode : std::uint8_t { kConstant, kLoad, kStore, kNegate, kFactorial, kFunction, kEnd, kFail, kBinary };
constexpr int kFromStack = 0, kFromSlot = 1, kFromConstant = 2;
constexpr std::uint8_t BinaryCode(int op, int source) { return static_cast<std::uint8_t>(kBinary + 3 * op + source); }

// Compiles by the parser's own grammar and tokens: each rule emits the
// instruction of the arithmetic the parser does at that point, so the program
// computes the same values in the same order. A rule that would throw leaves
// the instructions emitted so far (the arithmetic the parser has done before
// it fails, which may fail first) followed by Fail.
class ExpressionCompiler {
public:
    ExpressionCompiler(CompiledExpressions& programIn, const std::vector<std::string>& inputs) : program(programIn) {
        for (const std::string& input : inputs) Define(input, -1);
    }

    void Compile(const std::string& text, int index) {
        expressionIndex = index;
        program.starts.push_back(static_cast<std::int32_t>(program.code.size()));
        depth = 0;
        try {
            if (text.size() > ExpressionParser::maxExpressionLength) throw ExpressionParser::Error(200, -1);
            std::memcpy(p.expression, text.data(), text.size());
            p.expression[text.size()] = '\0';
            p.position = p.expression;
            p.GetToken();
            if (p.tokenType == 0 && p.token[0] == '\0') throw ExpressionParser::Error(4, p.Column());
            Assignment();
            if (p.tokenType != 0) throw ExpressionParser::Error(5, p.Column(), p.token);
            if (p.token[0] != '\0') throw ExpressionParser::Error(101, p.Column(), p.token);
            Emit(kEnd, Define("Ans", index));
            --depth;
        } catch (const ExpressionParser::Error&) {
            Emit(kFail, index);
        }
    }

private:
    static std::string Upper(std::string_view name) {
        std::string upper(name);
        for (char& c : upper)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        return upper;
    }

    int Find(std::string_view name) const {
        const std::string key = Upper(name);
        for (std::size_t i = 0; i < program.slotNames.size(); ++i)
            if (program.slotNames[i] == key) return static_cast<int>(i);
        return -1;
    }

    // The slot the name is stored in from now on.
    int Define(std::string_view name, int index) {
        int slot = Find(name);
        if (slot < 0) {
            slot = static_cast<int>(program.slotNames.size());
            program.slotNames.push_back(Upper(name));
            program.firstAssignment.push_back(index);
            defined.push_back(false);
        }
        defined[static_cast<std::size_t>(slot)] = true;
        return slot;
    }

    void Emit(std::uint8_t op, int arg, double value = 0.0) {
        program.code.push_back(CompiledExpressions::Instruction{op, static_cast<std::int32_t>(arg), value});
    }
    // A right operand that is one name or number is taken where it is.
    void EmitBinary(int op) {
        CompiledExpressions::Instruction& last = program.code.back();
        const bool fused = program.code.size() > static_cast<std::size_t>(program.starts.back()) &&
                           (last.op == kLoad || last.op == kConstant);
        if (fused) {
            last.op = BinaryCode(op, last.op == kLoad ? kFromSlot : kFromConstant);
            return;
        }
        Emit(BinaryCode(op, kFromStack), 0);
    }
    void Push() {
        if (++depth > CompiledExpressions::kStackDepth) throw ExpressionParser::Error(200, -1);
    }

    void Assignment() {
        if (p.tokenType == 2) {
            char name[sizeof p.token];
            std::memcpy(name, p.token, sizeof p.token);
            const char* nameStart = p.tokenStart;
            const char* afterName = p.position;
            p.GetToken();
            if (p.tokenType == 0 && std::strcmp(p.token, "=") == 0) {
                p.GetToken();
                Binary(1);
                Store(name);
                return;
            }
            std::memcpy(p.token, name, sizeof p.token);
            p.tokenType = 2;
            p.tokenOperator = -1;
            p.tokenStart = nameStart;
            p.position = afterName;
        }
        Binary(1);
    }

    // The list keeps names cut to their longest length and never finds a
    // longer name: such an assignment appends an entry under the cut name,
    // which is only ever read when no entry of that name was there before.
    void Store(const char* name) {
        const std::string_view text(name);
        if (text.size() > VariableList::maxNameLength) {
            const std::string_view cut = text.substr(0, VariableList::maxNameLength);
            const int slot = Find(cut);
            if (slot >= 0 && defined[static_cast<std::size_t>(slot)]) return;
            Emit(kStore, Define(cut, expressionIndex));
            return;
        }
        Emit(kStore, Define(text, expressionIndex));
    }

    void Binary(int level) {
        if (level > highestBinaryLevel) {
            Unary();
            return;
        }
        Binary(level + 1);
        while (p.tokenType == 0 && OperatorLevel(p.tokenOperator) == level) {
            const int op = p.tokenOperator;
            p.GetToken();
            Binary(level + 1);
            EmitBinary(op);
            --depth;
        }
    }

    void Unary() {
        bool negate = false;
        if (p.tokenType == 0 && p.tokenOperator == minusOperator) {
            negate = true;
            p.GetToken();
        }
        if (p.tokenType == 3) {
            char name[sizeof p.token];
            std::memcpy(name, p.token, sizeof p.token);
            p.GetToken();
            Primary();
            const int function = FunctionNumber(name);
            if (function < 0) throw ExpressionParser::Error(102, p.Column(), name);
            if (function == factorialFunction)
                Emit(kFactorial, expressionIndex);
            else
                Emit(kFunction, function);
        } else {
            Primary();
        }
        if (negate) Emit(kNegate, 0);
        while (p.tokenType == 0 && p.tokenOperator == factorialOperator) {
            p.GetToken();
            Emit(kFactorial, expressionIndex);
        }
    }

    void Primary() {
        if (p.tokenType == 1) {
            Push();
            Emit(kConstant, 0, NumberValue(p.tokenStart, p.position));
        } else if (p.tokenType == 2) {
            Push();
            if (SameText(p.token, "PI")) {
                Emit(kConstant, 0, 3.141592653589793);
            } else if (SameText(p.token, "EULER")) {
                Emit(kConstant, 0, 2.718281828459045);
            } else {
                const int slot = std::strlen(p.token) > VariableList::maxNameLength ? -1 : Find(p.token);
                if (slot < 0 || !defined[static_cast<std::size_t>(slot)])
                    throw ExpressionParser::Error(103, p.Column(), p.token);
                Emit(kLoad, slot);
            }
        } else if (p.tokenType == 0 && std::strcmp(p.token, "(") == 0) {
            p.GetToken();
            Binary(1);
            if (!(p.tokenType == 0 && std::strcmp(p.token, ")") == 0)) throw ExpressionParser::Error(3, p.Column());
        } else if (p.tokenType == 0 && p.token[0] == '\0') {
            throw ExpressionParser::Error(6, p.Column());
        } else {
            throw ExpressionParser::Error(7, p.Column());
        }
        p.GetToken();
    }

    CompiledExpressions& program;
    ExpressionParser p;
    std::vector<bool> defined;
    int expressionIndex = 0;
    int depth = 0;
};

CompiledExpressions::CompiledExpressions(const std::vector<std::string>& texts, const std::vector<std::string>& inputs) {
    ExpressionCompiler compiler(*this, inputs);
    for (std::size_t i = 0; i < texts.size(); ++i) compiler.Compile(texts[i], static_cast<int>(i));
    starts.push_back(static_cast<std::int32_t>(code.size()));
}

int CompiledExpressions::Slot(std::string_view name) const {
    for (std::size_t i = 0; i < slotNames.size(); ++i) {
        const std::string& stored = slotNames[i];
        if (stored.size() != name.size()) continue;
        bool same = true;
        for (std::size_t k = 0; same && k < name.size(); ++k) {
            const char c = (name[k] >= 'a' && name[k] <= 'z') ? static_cast<char>(name[k] - 'a' + 'A') : name[k];
            same = c == stored[k];
        }
        if (same) return static_cast<int>(i);
    }
    return -1;
}

int CompiledExpressions::FirstAssignment(std::string_view name) const {
    const int slot = Slot(name);
    return slot < 0 ? Count() : firstAssignment[static_cast<std::size_t>(slot)];
}

int CompiledExpressions::Run(int first, int last, double* slots) const {
    double stack[kStackDepth];
    int top = -1;
    const Instruction* const end = code.data() + starts[static_cast<std::size_t>(last)];
    for (const Instruction* i = code.data() + starts[static_cast<std::size_t>(first)]; i != end; ++i) {
        switch (i->op) {
            case kConstant: stack[++top] = i->value; break;
            case kLoad: stack[++top] = slots[i->arg]; break;
            case kStore: slots[i->arg] = stack[top]; break;
            case kNegate: stack[top] = -stack[top]; break;
            case kFactorial:
                if (!(stack[top] == std::trunc(stack[top]))) return i->arg;
                stack[top] = Factorial(stack[top], -1);
                break;
            case kFunction: stack[top] = ApplyFunctionNumber(i->arg, stack[top]); break;
            case kEnd: slots[i->arg] = stack[top--]; break;
            case kFail: return i->arg;
// Each operator with each source of its right operand: one dispatch, and the
// operator known where it is applied.
#define FLUVOR_BINARY_CASES(n)                                                                       \
    case BinaryCode(n, kFromStack):                                                                  \
        --top;                                                                                       \
        stack[top] = Combine(n, stack[top], stack[top + 1]);                                         \
        break;                                                                                       \
    case BinaryCode(n, kFromSlot): stack[top] = Combine(n, stack[top], slots[i->arg]); break;        \
    case BinaryCode(n, kFromConstant): stack[top] = Combine(n, stack[top], i->value); break;
            FLUVOR_BINARY_CASES(0)
            FLUVOR_BINARY_CASES(1)
            FLUVOR_BINARY_CASES(2)
            FLUVOR_BINARY_CASES(3)
            FLUVOR_BINARY_CASES(4)
            FLUVOR_BINARY_CASES(5)
            FLUVOR_BINARY_CASES(6)
            FLUVOR_BINARY_CASES(7)
            FLUVOR_BINARY_CASES(8)
            FLUVOR_BINARY_CASES(9)
            FLUVOR_BINARY_CASES(10)
            FLUVOR_BINARY_CASES(11)
            FLUVOR_BINARY_CASES(12)
            FLUVOR_BINARY_CASES(13)
            FLUVOR_BINARY_CASES(14)
            FLUVOR_BINARY_CASES(15)
            FLUVOR_BINARY_CASES(16)
#undef FLUVOR_BINARY_CASES
            default: break;
        }
    }
    return -1;
}

}  // namespace fluvor
