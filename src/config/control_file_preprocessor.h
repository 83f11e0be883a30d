// Preprocessing of a control file into its ".intern" copy: "$set" symbols are
// substituted, "#" comments removed, text joined at "//" and definition lines
// dropped. Every reader of a run reads only the copy.
#pragma once

#include <string>
#include <vector>

namespace fluvor {

class DiagWriter;

// Symbols in the order of their definition; at substitution the first
// definition of a name wins.
struct SymbolTable {
    std::vector<std::string> names;
    std::vector<std::string> values;
};

// Writes controlFile + ".intern" (its name is returned in internName). Throws
// 28 when a file cannot be opened, 11 when one cannot be closed, 17 for an
// undefined or self-referring symbol or a malformed definition.
// Records which line of the control file each line of the copy comes from,
// so that messages name the lines as the user wrote the file.
void CompileSymbols(DiagWriter& writer, const std::string& controlFile, std::string& internName);

// The same record of lines for a process that reads a copy another process
// wrote; nothing is recorded when the control file cannot be read whole.
void RecordLinesOfCopy(const std::string& controlFile);

// Prepares one line (with the blank put in front of it) in place: comment, then
// (unless it holds "$set") symbol substitution, then "//" joins. Returns text.
// selfIndex, when not negative, is the table index of a symbol being defined:
// a value that needs that symbol refers to itself and cannot be resolved.
std::string& SubstituteSymbols(DiagWriter& writer, std::string& text, long lineNumber, const SymbolTable& symbols,
                               long selfIndex = -1);

}  // namespace fluvor
