// The path rule of every grid and stack reader and writer: a relative name is
// taken relative to a configured directory (the initial-state directory for
// reading, the default output directory for writing).
#pragma once

#include <string>
#include <string_view>

namespace fluvor {

// Puts directory in front of path, as it stands (no separator is added), unless
// directory is empty (none configured) or path begins with '/' or '~'. A path
// with '/' further on is prefixed too.
void PrefixDirectory(std::string_view directory, std::string& path);

}  // namespace fluvor
