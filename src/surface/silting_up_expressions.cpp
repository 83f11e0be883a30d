/*
 * Takes the user's formula block from text to results. The reader turns the block into blank-free
 * expressions; the constructor compiles them and fixes split, the index where the second pass
 * begins. A cell then needs SetInputs, FirstPass and SecondPass in this order, since the second
 * pass builds on what the first left. The compiled route works on slots the caller owns, while the
 * parser route does the same over a VariableList and serves ParserMessage, which replays a failed
 * cell for its error text.
 */
#include "surface/silting_up_expressions.h"

#include <algorithm>
#include <cstring>

namespace fluvor {

namespace {

constexpr const char* kKeyword = "SiltingUpExpressions";
constexpr const char* kInputNames[18] = {"A", "B", "C", "D", "E", "F", "G", "H", "I",
                                         "J", "K", "L", "M", "N", "O", "P", "Q", "R"};

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool IsNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// "V=" as the assignment of V itself, not the end of a longer name ("AV=").
bool AssignsV(const std::string& text) {
    // Searching on from k + 1 keeps a rejected match from hiding a later one: "AV=V=3" fails at
    // index 1, where A precedes, and succeeds at index 3.
    for (std::size_t k = text.find("V="); k != std::string::npos; k = text.find("V=", k + 1))
        if (k == 0 || !IsNameChar(text[k - 1])) return true;
    return false;
}

}  // namespace

int ReadSiltingUpExpressionBlock(const std::function<bool(std::string&)>& nextLine,
                                 std::vector<std::string>& expressions) {
    expressions.clear();
    std::string line;
    for (;;) {
        // The keyword line; an empty line or the end of the file ends the search.
        for (;;) {
            if (!nextLine(line) || line.empty()) return 402;
            if (line.compare(0, std::strlen(kKeyword), kKeyword) == 0) break;
        }
        std::string text = line;
        // Without the brace on the keyword line, only blanks may follow the keyword and only blank
        // lines may come before the line that brings the brace.
        if (text.find('{') == std::string::npos) {
            const std::string after = text.substr(std::strlen(kKeyword));
            if (!std::all_of(after.begin(), after.end(), [](char c) { return c == ' ' || c == '\t' || c == '\r'; }))
                return 400;
            bool found = false;
            while (!found) {
                if (!nextLine(line)) return 400;
                text += '\n' + line;
                if (line.find('{') != std::string::npos)
                    found = true;
                else if (!std::all_of(line.begin(), line.end(), [](char c) { return IsBlank(c); }))
                    return 400;
            }
        }
        // The search starts at the brace, so a "}" before it closes nothing. Joining the lines
        // lets an expression run over a line break, which is dropped later with the blanks.
        while (text.find('}', text.find('{')) == std::string::npos) {
            if (!nextLine(line)) return 401;
            text += '\n' + line;
        }
        const std::size_t open = text.find('{');
        const std::string block = text.substr(open + 1, text.find('}', open) - open - 1);
        // A block without ";" is passed over and the search goes on for another keyword line, so a
        // file with no other block ends in 402, not in an empty success.
        if (block.find(';') == std::string::npos) continue;
        std::size_t at = 0;
        for (;;) {
            while (at < block.size() && IsBlank(block[at])) ++at;
            const std::size_t end = block.find(';', at);
            // Text after the last ";" is dropped: "Z=1;Y=2" yields only Z=1.
            if (end == std::string::npos) break;
            std::string expression;
            for (std::size_t k = at; k < end; ++k)
                if (!IsBlank(block[k])) expression += block[k];
            // Two ";" in a row end no expression.
            if (!expression.empty()) expressions.push_back(std::move(expression));
            at = end + 1;
        }
        if (!expressions.empty()) return 0;
    }
}

SiltingUpExpressions::SiltingUpExpressions(std::vector<std::string> textsIn)
    : texts(std::move(textsIn)),
      program(texts, std::vector<std::string>(std::begin(kInputNames), std::end(kInputNames))) {
    // With no assignment of V the split stays at the end, and the second pass has nothing to run.
    split = static_cast<int>(texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i)
        if (AssignsV(texts[i])) {
            split = static_cast<int>(i);
            break;
        }
    for (int k = 0; k < 18; ++k) inputSlots[k] = program.Slot(kInputNames[k]);
    qSlot = inputSlots[16];
    zSlot = program.Slot("Z");
    ySlot = program.Slot("Y");
    xSlot = program.Slot("X");
    wSlot = program.Slot("W");
    vSlot = program.Slot("V");
}

bool SiltingUpExpressions::AssignsDisposition() const { return program.FirstAssignment("Z") < split; }

void SiltingUpExpressions::SetInputs(const SiltingUpExpressionInputs& in, double* slots) const {
    // Nothing a cell assigns reaches the next one: a result the expressions
    // leave unassigned reads 0.
    std::fill(slots, slots + program.SlotCount(), 0.0);
    // Inputs go in after the clearing, which would wipe them. The grain sizes run sand, clay, silt
    // here, not sand, silt, clay as in GrainSizeValue.
    for (int k = 0; k < 10; ++k) slots[inputSlots[k]] = in.parameters[k];
    slots[inputSlots[10]] = in.K;
    slots[inputSlots[11]] = in.sand;
    slots[inputSlots[12]] = in.clay;
    slots[inputSlots[13]] = in.silt;
    slots[inputSlots[14]] = in.daysSinceTillage;
    slots[inputSlots[15]] = in.intensity;
    slots[inputSlots[16]] = in.kineticEnergy;
    slots[inputSlots[17]] = in.interval;
}

void SiltingUpExpressions::SetInputs(const SiltingUpExpressionInputs& in, VariableList& list) {
    list.Clear();
    for (int k = 0; k < 10; ++k) list.AddVariable(kInputNames[k], in.parameters[k]);
    list.AddVariable("K", in.K);
    list.AddVariable("L", in.sand);
    list.AddVariable("M", in.clay);
    list.AddVariable("N", in.silt);
    list.AddVariable("O", in.daysSinceTillage);
    list.AddVariable("P", in.intensity);
    list.AddVariable("Q", in.kineticEnergy);
    list.AddVariable("R", in.interval);
}

// The index returned counts from the start of texts, not from first; message is written only on a
// failure, and an empty range gives -1.
int SiltingUpExpressions::Run(ExpressionParser& parser, int first, int last, std::string& message) const {
    for (int i = first; i < last; ++i) {
        const char* result = parser.Evaluate(texts[static_cast<std::size_t>(i)]);
        if (std::strstr(result, "Error") != nullptr) {
            message = result;
            return i;
        }
    }
    return -1;
}

int SiltingUpExpressions::FirstPass(ExpressionParser& parser, std::string& message) const {
    return Run(parser, 0, split, message);
}

int SiltingUpExpressions::SecondPass(double kineticEnergy, VariableList& list, ExpressionParser& parser,
                                     std::string& message) const {
    list.SetVariable("Q", kineticEnergy);
    return Run(parser, split, static_cast<int>(texts.size()), message);
}

std::string SiltingUpExpressions::ParserMessage(const SiltingUpExpressionInputs& in, double newEnergy,
                                                int failed) const {
    // The whole cell is run again because an expression may read what earlier ones assigned. With
    // split 4 and failed 5, expressions 0 to 3 run with the old energy, then Q takes newEnergy and
    // the rest follows up to the error.
    VariableList list;
    ExpressionParser parser(&list);
    SetInputs(in, list);
    std::string message;
    if (FirstPass(parser, message) >= 0 || failed < split) return message;
    SecondPass(newEnergy, list, parser, message);
    return message;
}

}  // namespace fluvor
