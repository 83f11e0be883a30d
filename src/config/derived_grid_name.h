// File names of the grids the configuration derives (cell sizes, coordinates,
// slope and aspect, regions and their weights): the source's file name up to
// its last "." (a "." inside a directory name counts too), or the whole name
// when it holds none, followed by ".intern." and the grid's suffix.
#pragma once

#include <string>

namespace fluvor {

std::string DerivedGridName(const std::string& sourceFileName, const char* suffix);

}  // namespace fluvor
