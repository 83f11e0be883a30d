// Entries of the grid readers and writers in the program's convention: the parts
// of one diagnostics entry, closed by "[end-entry]"; a fatal one then throws the
// exit code. A null writer stays silent (objects made without one).
#pragma once

#include "framework/diag_writer.h"

namespace fluvor {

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
