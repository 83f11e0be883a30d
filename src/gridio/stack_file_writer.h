// Writing of stacks (L + 1 values per cell, levels 0..L) in the formats the
// stack reader takes back: ASCII with its twelve-line header, binary float32 or
// float64 with the twelve-value header (value 12 holding L), netCDF with one
// record per level.
#pragma once

#include <string>

#include "gridio/grid_file_header.h"

namespace fluvor {

class DiagWriter;
class NetcdfGridWriter;

// Header "stack_ncols\t%lf\nnrows\t%lf\nxll\t%lf\nyll\t%lf\ncs\t%lf\n
// nodata\t%lf\ncnt\t%lf\nmin\t%lf\nmax\t%lf\nsum\t%lf\naverage\t%lf\n
// numlevels\t%lf\n" (model geometry, five zeros, L), then for every row, column
// and level one "%lg" value a line (with exact, the fewest digits that read
// back to the same double); an absent row gives nodata values.
// Failures: "FATAL: error opening <name>" (26), "FATAL: write error <name> !
// (18)" (18), "FATAL: error closing <name>" (27).
// owners: the cells written as no-data at every level, as for grids (see
// grid_file_writer.h).
void WriteAsciiStack(const std::string& name, double*** stack, int lastLevel, const GridGeometry& model,
                     DiagWriter* writer, bool exact = false, double** owners = nullptr);

// Header values 1..6 from the model, 7..11 zero, 12 = L; then the L + 1
// values of every cell in row order. Failures as for ASCII.
void WriteBinaryStack(const std::string& name, double*** stack, int lastLevel, const GridGeometry& model,
                      bool asDouble, DiagWriter* writer, double** owners = nullptr);

// Level k becomes record k of the netCDF variable (see WriteNetcdfGrid).
void WriteNetcdfStack(NetcdfGridWriter& netcdf, const std::string& name, double*** stack, int lastLevel,
                      const GridGeometry& model, bool asDouble, double** latitude, double** longitude,
                      double** owners = nullptr);

}  // namespace fluvor
