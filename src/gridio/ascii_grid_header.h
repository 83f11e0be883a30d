// The header of ASCII grid files as GIS tools write them: pairs of a keyword and
// a number, the keywords ncols, nrows, xllcorner or xllcenter, yllcorner or
// yllcenter, cellsize and nodata_value in any order and letter case. Every
// reader of ASCII grids (the zone grid's header included) knows the files and
// reads their headers here, so that no grid of a run is read another way.
#pragma once

#include <cstddef>
#include <string>

#include "gridio/grid_file_header.h"

namespace fluvor {

class DiagWriter;
class GridInputFile;

// How many of a file's first bytes tell whether it is an ASCII grid.
inline constexpr std::size_t kAsciiGridSignatureBytes = 64;

// True when bytes (the first length bytes of a file, at most
// kAsciiGridSignatureBytes) begin, after white space, with a keyword of the
// header followed by white space.
bool StartsWithAsciiGridKeyword(const char* bytes, std::size_t length);

// Reads the header from file, which stands at its start, into values 1..6 of
// header (ncols, nrows, the lower-left corner's x and y, cellsize, no-data);
// the others are left as they are. A centre given by xllcenter or yllcenter is
// moved half a cell to the corner; without nodata_value the no-data value is
// -9999. The header ends before the first word that is a number. Refused with
// code 22 naming the file and the keyword: an unknown keyword, one given twice
// (xllcorner and xllcenter are one), a keyword without its number, and a
// header without one of ncols, nrows, x, y and cellsize.
void ReadAsciiGridHeader(GridInputFile& file, const std::string& name, DiagWriter* writer, GridFileHeader& header);

}  // namespace fluvor
