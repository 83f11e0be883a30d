// Readers of settings written as "key = value;" inside a block of text (the
// braced blocks of the newer control-file sections). The block is searched as
// plain text, without nesting, comments or quoting: a single value is taken
// from the key's first occurrence, a list from its last, each from after the
// next '=' up to the next ';' or '}' (to the end of the block when there is
// no ';' or it comes before the '=', and no '}'; from the key itself when
// there is no '=').
//
// A value is its first word (leading white space skipped); a string takes it
// as it stands. A number must be the whole word ("8abc", "8,5" and "many" are
// none; an integer may be a whole number in floating-point notation, 1.2E+01):
// a value that is no number is refused as KeyRefusal says. A value of white
// space only leaves the target as it was.
#pragma once

#include <string>
#include <vector>

#include "framework/control_file.h"
#include "framework/diag_writer.h"

namespace fluvor {

// How a value that is no number ends the reading: with a writer the entry
// "FATAL: " + DescribeNoNumber(the value's place, "the value of the key
// <key>", value), then code is thrown. place is where the block begins in the
// control file; without a file the message names the control file without
// place ("error in control file, the value of ...").
struct KeyRefusal {
    DiagWriter* writer = nullptr;
    int code = 17;
    ControlTextPlace place{};
};

// Single values. A key that does not occur throws std::out_of_range and leaves
// the target unchanged.
void ReadKeyInt(const std::string& block, const std::string& key, int& target, const KeyRefusal& refusal = {});
void ReadKeyDouble(const std::string& block, const std::string& key, double& target,
                   const KeyRefusal& refusal = {});
void ReadKeyString(const std::string& block, const std::string& key, std::string& target);

// Lists of numbers separated by any run of blanks, tabs, line breaks, ';' and
// ','. The values are appended; the result is the size of the list afterwards.
// A key that does not occur adds nothing and is no error.
int ReadKeyDoubleList(const std::string& block, const std::string& key, std::vector<double>& list,
                      const KeyRefusal& refusal = {});
int ReadKeyIntList(const std::string& block, const std::string& key, std::vector<int>& list,
                   const KeyRefusal& refusal = {});

// The items of such a list as written, each with the position of its first
// character in the block, for readers that judge the text themselves.
struct KeyListItem {
    std::string text;
    std::size_t offset = 0;
};
std::vector<KeyListItem> ReadKeyListItems(const std::string& block, const std::string& key);

}  // namespace fluvor
