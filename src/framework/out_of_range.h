// Numbers of the control file that a model's formulas cannot take (a power or
// a logarithm of them undefined, a division by zero, a share beyond 0..1, a
// storage made negative). Every reader refuses such a value with one message,
// so that a user finds it whatever section reads it: 'error in control file
// <file>, line <n>: <key> <value> is out of range, <range>', range saying
// what the key takes ("it must be above 0", "it must lie between 0 and 1").
#pragma once

#include <string>
#include <string_view>

#include "framework/control_file.h"
#include "framework/diag_writer.h"

namespace fluvor {

// '<key> <value> is out of range, <range>', the value written as the shortest
// text that reads back as it: for readers that name the place their own way.
std::string OutOfRange(std::string_view key, double value, std::string_view range);
// The whole message without level prefix and end marker, at place
// (ControlFilePlace).
std::string DescribeOutOfRange(std::string_view place, std::string_view key, double value, std::string_view range);

// Writes "FATAL: " + DescribeOutOfRange(...) to writer (when there is one)
// and throws code (17, the code of a control-file error, unless the section's
// reader has its own). The value's place in file is the line before the
// file's position (a value ReadValue has just read with the rest of its
// line), or with onCurrentLine the line the file stands on (a value among
// others of its line).
[[noreturn]] void RefuseOutOfRange(DiagWriter* writer, const ControlFile& file, const std::string& key, double value,
                                   const std::string& range, int code = 17, bool onCurrentLine = false);

}  // namespace fluvor
