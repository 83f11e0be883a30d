// Entries of the grid readers and writers in the program's convention: the parts
// of one diagnostics entry, closed by "[end-entry]"; a fatal one then throws the
// exit code. A null writer stays silent (objects made without one).
#pragma once

#include <charconv>
#include <cmath>
#include <string>

#include "framework/diag_writer.h"

namespace fluvor {

// A number in "%g" notation with the fewest significant digits (6 at least)
// that read back to it: values a message compares are shown in full, not cut
// to six digits that may look alike (9990013.5 and 9990014 both show as
// 9.99001e+06).
inline std::string ExactText(double value) {
    char digits[40];
    for (int precision = 6;; ++precision) {
        const auto end = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::general, precision).ptr;
        double back = 0;
        std::from_chars(digits, end, back);
        if (back == value || precision >= 17 || !std::isfinite(value)) return std::string(digits, end);
    }
}

template <typename... Parts>
void ReportEntry(DiagWriter* writer, const Parts&... parts) {
    if (writer) (*writer << ... << parts) << "[end-entry]";
}

template <typename... Parts>
[[noreturn]] void ReportFatal(DiagWriter* writer, int code, const Parts&... parts) {
    ReportEntry(writer, parts...);
    throw code;
}

}  // namespace fluvor
