// Input files of the program are regular files: a directory opens but every
// read fails, and a device such as /dev/zero never ends; readers that loop to
// the end of a file would take either for an empty file or run for ever.
#pragma once

#include <string>

namespace fluvor {

// True when path names a regular file (after following links).
bool IsRegularFile(const std::string& path);

}  // namespace fluvor
