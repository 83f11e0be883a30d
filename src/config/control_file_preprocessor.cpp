#include "config/control_file_preprocessor.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "framework/control_file.h"
#include "framework/diag_writer.h"
#include "framework/regular_file.h"

namespace fluvor {

namespace {

constexpr const char* kRule = "\n-----------------------------------------------------------\n";

[[noreturn]] void ControlFileError(DiagWriter& writer, long lineNumber, const std::string& reason,
                                   const std::string& text) {
    writer << "FATAL: \n-----------------------------------------------------------"
           << "\npossible error in control file!\n"
           << reason.c_str() << " at line " << lineNumber << ":\n"
           << text << "\n\n-----------------------------------------------------------\n"
           << "[end-entry]";
    throw 17;
}

// Reads one line with its line feed (when it has one). False at the end.
bool ReadLine(std::istream& in, std::string& line) {
    line.clear();
    if (!std::getline(in, line)) return false;
    if (!in.eof()) line += '\n';
    return true;
}

// Removes a comment: the "#", what follows it and the white space before it,
// but never a character of a value written against it ("12# note" is 12). The
// text then ends with a line feed; a line starting with "#" becomes a bare
// line end (the blank put in front of every line is turned into it).
void RemoveComment(std::string& text) {
    const auto p = text.find('#');
    if (p == std::string::npos || p == 0) return;
    if (p == 1) {
        text = "\n";
        return;
    }
    const auto last = text.find_last_not_of(" \t\r\v\f", p - 1);
    text.resize(last == std::string::npos ? 1 : last + 1);
    text += '\n';
}

// Lines the copy leaves out: a line that starts with "#" (a comment, which
// becomes nothing) and a definition line that starts with "$" (the text of a
// definition is not substituted, so it still starts with "$" when written).
// Every other line is written, a "$" at its start substituted away.
bool LeftOutOfCopy(const std::string& line) {
    if (line.empty()) return false;
    if (line[0] == '#') return true;
    if (line[0] != '$') return false;
    std::string text = " " + line;
    RemoveComment(text);
    return text.find("$set") != std::string::npos;
}

bool IsNumber(const std::string& value) {
    if (value.empty()) return false;
    const char* begin = value.c_str();
    char* end = nullptr;
    errno = 0;
    std::strtod(begin, &end);
    return end != begin && *end == '\0';
}

bool MentionsInfOrNan(const std::string& value) {
    for (const char* word : {"inf", "nan", "INF", "NAN", "Inf", "Nan"})
        if (value.find(word) != std::string::npos) return true;
    return false;
}

}  // namespace

std::string& SubstituteSymbols(DiagWriter& writer, std::string& text, long lineNumber, const SymbolTable& symbols,
                               long selfIndex) {
    RemoveComment(text);
    if (text.find("$set") != std::string::npos) return text;

    for (std::size_t dollar; (dollar = text.find('$')) != std::string::npos;) {
        std::size_t end = text.find_first_of(" \t\n\r", dollar);
        std::string word = text.substr(dollar, end == std::string::npos ? std::string::npos : end - dollar);
        if (const auto cut = word.find("//"); cut != std::string::npos) word.resize(cut);
        if (const auto cut = word.find(';'); cut != std::string::npos) word.resize(cut);

        std::size_t found = symbols.names.size();
        for (std::size_t i = 0; i < symbols.names.size(); ++i)
            if (symbols.names[i] == word) {
                found = i;
                break;
            }
        if (found == symbols.names.size()) ControlFileError(writer, lineNumber, "undefined symbol", text);
        if (static_cast<long>(found) == selfIndex)
            ControlFileError(writer, lineNumber, "symbol " + word + " refers to itself", text);

        const auto at = text.find(symbols.names[found]);
        text.replace(at, symbols.names[found].size(), symbols.values[found]);
    }

    for (std::size_t join; (join = text.find("//")) != std::string::npos;) text.erase(join, 2);
    return text;
}

void CompileSymbols(DiagWriter& writer, const std::string& controlFile, std::string& internName) {
    internName = controlFile + ".intern";
    writer << "compiling symbols in control file " << controlFile << " to " << internName << "[end-entry]";

    std::ifstream in;
    if (IsRegularFile(controlFile)) in.open(controlFile);
    if (!in.is_open()) {
        writer << "FATAL: error opening " << controlFile << "[end-entry]";
        throw 28;
    }

    SymbolTable symbols;
    std::string line;
    long lineNumber = 0;
    while (ReadLine(in, line)) {
        ++lineNumber;
        std::string text = " " + line;
        // A definition that stands in a comment defines nothing.
        RemoveComment(text);
        if (line.empty() || line[0] == '#' || text.find("$set") == std::string::npos) continue;

        std::istringstream words(text);
        std::string first, name, third, value;
        if (!(words >> first >> name >> third >> value))
            ControlFileError(writer, lineNumber, "a $set definition needs four words ($set $name = value)", text);

        symbols.names.push_back(name);
        symbols.values.push_back(value);
        const long self = static_cast<long>(symbols.names.size()) - 1;
        // The value is prepared like a line, so it may use earlier symbols.
        std::string prepared = " " + value;
        SubstituteSymbols(writer, prepared, lineNumber, symbols, self);
        value = prepared.substr(1);
        symbols.values.back() = value;

        if (self > 0 && !IsNumber(value) && !MentionsInfOrNan(value)) {
            for (long i = 0; i < self; ++i) {
                if (symbols.values[i] != value) continue;
                writer << "INFO: \n------------------------ WARNING --------------------------"
                       << "\npossible error in control file!\n"
                       << "content of symbol " << symbols.names[i] << " is the same as symbol " << name
                       << ", \n (which is: " << symbols.values[i] << ").\n"
                       << "this may lead to collusions!" << kRule << "[end-entry]";
            }
        }
    }

    // The loop ends at the end of the file and when reading fails: only the
    // first is a whole file.
    if (in.bad()) {
        writer << "FATAL: error reading " << controlFile << "[end-entry]";
        throw 28;
    }
    in.clear();
    in.seekg(0);
    if (!in) {
        writer << "FATAL: error rewinding " << controlFile << "[end-entry]";
        throw 28;
    }

    // The copy is made whole beside its place and then put there by a
    // rename: a run started together with this one from the same control
    // file reads either copy whole, never one half written over by the other.
    std::ostringstream out;
    lineNumber = 0;
    std::vector<long> origins;
    while (ReadLine(in, line)) {
        ++lineNumber;
        if (LeftOutOfCopy(line)) continue;
        std::string text = " " + line;
        SubstituteSymbols(writer, text, lineNumber, symbols);
        out << text.substr(1);
        origins.push_back(lineNumber);
    }
    if (in.bad()) {
        writer << "FATAL: error reading " << controlFile << "[end-entry]";
        throw 28;
    }
    in.close();
    switch (ReplaceFileWhole(internName, out.str())) {
    case WholeFileFailure::None: break;
    case WholeFileFailure::Opening:
        writer << "FATAL: error opening " << internName << "[end-entry]";
        throw 28;
    default:
        writer << "FATAL: error closing " << internName << "[end-entry]";
        throw 11;
    }
    RecordCopyLineOrigins(controlFile, std::move(origins), lineNumber);
}

void RecordLinesOfCopy(const std::string& controlFile) {
    std::ifstream in;
    if (IsRegularFile(controlFile)) in.open(controlFile);
    std::vector<long> origins;
    std::string line;
    long lineNumber = 0;
    while (ReadLine(in, line)) {
        ++lineNumber;
        if (!LeftOutOfCopy(line)) origins.push_back(lineNumber);
    }
    if (in.bad() || !in.eof()) return;
    RecordCopyLineOrigins(controlFile, std::move(origins), lineNumber);
}

}  // namespace fluvor
