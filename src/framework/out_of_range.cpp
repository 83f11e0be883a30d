/*
 * Builds the refusal of a control-file value in layers: value text, place prefix, then report and
 * throw.
 */
#include "framework/out_of_range.h"

#include <charconv>

namespace fluvor {

std::string OutOfRange(std::string_view key, double value, std::string_view range) {
    char number[32];
    // No terminator is written, so end bounds the text; the shortest form of a double needs at
    // most 24 characters.
    const auto end = std::to_chars(number, number + sizeof number, value).ptr;
    return std::string(key) + " " + std::string(number, end) + " is out of range, " + std::string(range);
}

std::string DescribeOutOfRange(std::string_view place, std::string_view key, double value, std::string_view range) {
    return "error in control file " + std::string(place) + ": " + OutOfRange(key, value, range);
}

void RefuseOutOfRange(DiagWriter* writer, const ControlFile& file, const std::string& key, double value,
                      const std::string& range, int code, bool onCurrentLine) {
    const std::string place = ControlFilePlace(file.Path(), file.LineNumber() - (onCurrentLine ? 0 : 1));
    // Without a writer the code is still thrown.
    if (writer) *writer << "FATAL: " << DescribeOutOfRange(place, key, value, range) << "[end-entry]";
    throw code;
}

}  // namespace fluvor
