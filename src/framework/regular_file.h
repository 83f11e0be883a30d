// Input files of the program are regular files: a directory opens but every
// read fails, and a device such as /dev/zero never ends; readers that loop to
// the end of a file would take either for an empty file or run for ever.
#pragma once

#include <string>

namespace fluvor {

// True when path names a regular file (after following links).
bool IsRegularFile(const std::string& path);

enum class WholeFileFailure { None, Opening, Writing, Renaming };

// Puts text in the place of path whole: it is written to a new file of its
// own beside path and then renamed onto path, so that a reader of path, in
// this process or another, finds the file before or the file after, never
// a part of either (also where two processes replace path at once). A
// failure leaves path as it was and removes the new file.
WholeFileFailure ReplaceFileWhole(const std::string& path, const std::string& text);

}  // namespace fluvor
