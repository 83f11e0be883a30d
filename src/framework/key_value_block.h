// Readers of settings written as "key = value;" inside a block of text (the
// braced blocks of the newer control-file sections). The block is searched as
// plain text, without nesting, comments or quoting: a single value is taken
// from the key's first occurrence, a list from its last, each from after the
// next '=' up to the next ';' (to the end of the block when there is no ';'
// or it comes before the '='; from the key itself when there is no '=').
//
// A value is read by formatted extraction: leading white space is skipped and
// a number is read as far as its characters go. A value of white space only
// leaves the target as it was; a numeric value that does not start with a
// number gives 0 and, with a writer, a WARNING naming the key.
#pragma once

#include <string>
#include <vector>

#include "framework/diag_writer.h"

namespace fluvor {

// Single values. A key that does not occur throws std::out_of_range and leaves
// the target unchanged.
void ReadKeyInt(const std::string& block, const std::string& key, int& target, DiagWriter* writer = nullptr);
void ReadKeyDouble(const std::string& block, const std::string& key, double& target,
                   DiagWriter* writer = nullptr);
void ReadKeyString(const std::string& block, const std::string& key, std::string& target);

// Lists of numbers separated by any run of blanks, tabs, line breaks, ';' and
// ','. The values are appended; the result is the size of the list afterwards.
// A key that does not occur adds nothing and is no error.
int ReadKeyDoubleList(const std::string& block, const std::string& key, std::vector<double>& list,
                      DiagWriter* writer = nullptr);
int ReadKeyIntList(const std::string& block, const std::string& key, std::vector<int>& list,
                   DiagWriter* writer = nullptr);

// The items of such a list as written, each with the position of its first
// character in the block, for readers that judge the text themselves.
struct KeyListItem {
    std::string text;
    std::size_t offset = 0;
};
std::vector<KeyListItem> ReadKeyListItems(const std::string& block, const std::string& key);

}  // namespace fluvor
