/*
 * Reads the count that opens a table section and gathers the lines of one braced entry into a
 * text, moving the control file on as it goes.
 */
#include "tables/table_section.h"

namespace fluvor {

int ReadTableCount(ControlFile& file, DiagWriter* writer, const std::string& section, int errorCode) {
    int count = -1;
    const int read = file.Scan("%d", {&count});
    std::string rest;
    file.ReadRestOfLine(rest);
    if (read == 1 && count >= 0) return count;
    if (writer)
        *writer << "FATAL: the number of entries of " << section << " is not a non-negative integer"
                << "[end-entry]";
    throw errorCode;
}

bool ReadUntilClosingBrace(ControlFile& file, std::string& text) {
    std::string line;
    // Text that already holds the brace takes no further line.
    while (text.find('}') == std::string::npos) {
        if (!file.ReadRestOfLine(line)) return false;
        text += line + "\n";
    }
    return true;
}

}  // namespace fluvor
