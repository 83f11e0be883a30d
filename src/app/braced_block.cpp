/*
 * Collects the lines of a braced control file entry into one string, throwing if the file ends
 * first, and reports such an exception as a fatal diagnostic while handing back the caller's code.
 */
#include "app/braced_block.h"

#include <stdexcept>

#include "framework/control_file.h"
#include "framework/diag_writer.h"

namespace fluvor {

std::string ReadBracedBlock(ControlFile& file) {
    std::string line;
    if (!file.ReadWholeLine(line)) throw std::runtime_error("control file ended before a block");
    std::string block = line;
    // Counts the first line's opening brace unseen; a later line holding both braces leaves the
    // depth unchanged.
    int depth = 1;
    for (;;) {
        if (!file.ReadWholeLine(line)) throw std::runtime_error("control file ended inside a block");
        block += "\n" + line;
        if (line.find('{') != std::string::npos) ++depth;
        if (line.find('}') != std::string::npos) --depth;
        if (depth <= 0 && block.find('}') != std::string::npos) return block;
    }
}

int RefuseBlock(DiagWriter* writer, const std::string& section, const std::exception& cause, int code) {
    if (writer)
        *writer << "FATAL: error in control file, section [" << section << "]: a block cannot be read: " << cause.what()
                << "[end-entry]";
    return code;
}

}  // namespace fluvor
