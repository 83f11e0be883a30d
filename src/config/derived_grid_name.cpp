/*
 * Replaces what follows the last dot, so "in/dem.asc" with suffix "slp" becomes
 * "in/dem.intern.slp".
 */
#include "config/derived_grid_name.h"

namespace fluvor {

std::string DerivedGridName(const std::string& sourceFileName, const char* suffix) {
    const std::size_t dot = sourceFileName.rfind('.');
    return (dot == std::string::npos ? sourceFileName : sourceFileName.substr(0, dot)) + ".intern." + suffix;
}

}  // namespace fluvor
