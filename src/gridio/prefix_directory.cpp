/*
 * Prepends a configured directory to path in place; a second call with a relative directory
 * prefixes again.
 */
#include "gridio/prefix_directory.h"

namespace fluvor {

void PrefixDirectory(std::string_view directory, std::string& path) {
    if (directory.empty()) return;
    if (!path.empty() && (path.front() == '/' || path.front() == '~')) return;
    path.insert(0, directory);
}

}  // namespace fluvor
