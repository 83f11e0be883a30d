// Reading the lines of a parameter-table section from the open control file:
// its count line and the lines of one braced entry.
#pragma once

#include <string>

#include "framework/control_file.h"
#include "framework/diag_writer.h"

namespace fluvor {

// The count at the start of the current line; the rest of the line is a free
// comment. Not a non-negative integer: "FATAL: the number of entries of
// <section> is not a non-negative integer" and errorCode.
int ReadTableCount(ControlFile& file, DiagWriter* writer, const std::string& section, int errorCode);

// Appends further lines (each with its line end) to text until it holds "}";
// false when the file ends first.
bool ReadUntilClosingBrace(ControlFile& file, std::string& text);

}  // namespace fluvor
