// Writing of grids in the formats the readers take back: ASCII grids with the
// six-line header common GIS tools open, binary grids (float32 or float64) with
// the statistics of their valid cells in the header, and netCDF records.
#pragma once

#include <functional>
#include <string>

#include "framework/row_column_range.h"
#include "gridio/grid_file_header.h"

namespace fluvor {

class DiagWriter;
class NetcdfGridWriter;
class modelobject;

// The output format of the three switches: netCDF first, then ASCII, else
// binary in float64 or float32.
GridFormat ChooseOutputFormat(bool ascii, bool asDouble, bool netcdf);

// Sets the cells of every present row outside its valid columns to nodata (a
// row without valid columns entirely). ranges is indexed by row 1..nrows.
void MaskOutsideValidColumns(double** grid, const GridGeometry& model, const RowColumnRange* ranges);

// owners, where given, keeps only the cells process 0 owns (owners[r][c] == 0)
// in what the writers below put in the file: every other cell, and every cell
// of a row without owners or without values, is written as the model's no-data
// value, as if a masked whole copy of the grid were written. Null owners keep
// every cell as it is.
//
// The ASCII grid: the header "ncols\t%d\nnrows\t%d\nxllcorner\t%lf\n
// yllcorner\t%lf\ncellsize\t%lf\nnodata_value\t%lf\n", then every row's values
// in "%g", tab-separated (with exact, as the double precision switch asks, in
// the fewest digits that read back to the same double, so that a state written
// as text restarts a run exactly). An absent row is written as "-9999" values,
// or with absentAsNodata as the model's no-data value. Failures: "FATAL: error creating
// <name> for writing in text mode." (26), "FATAL: write error <name> ! (18)"
// (18), "FATAL: error closing <name>" (27).
void WriteAsciiGrid(const std::string& name, double** grid, const GridGeometry& model, bool absentAsNodata,
                    DiagWriter* writer, bool exact = false, double** owners = nullptr);

// The binary grid: header values 1..6 from the model, then the rows (an absent
// row as no-data values), then header values 7..12 from the running statistics
// of statistics, gathered on the way: per row the columns of ranges (when given
// and the row has valid columns) weighted by weights (when given), else every
// column with weight 1. Returns the header written. Failures as for ASCII,
// "binary mode" in the creation message.
GridFileHeader WriteBinaryGrid(const std::string& name, double** grid, const GridGeometry& model, bool asDouble,
                               const RowColumnRange* ranges, double** weights, modelobject& statistics,
                               DiagWriter* writer, double** owners = nullptr);

// One record of the netCDF file name + ".nc", variable named after name,
// values column by column (absent rows as no-data). latitude and longitude
// (grids, may be null) go into the "lat" and "lon" variables of a file this
// write creates.
void WriteNetcdfGrid(NetcdfGridWriter& netcdf, const std::string& name, double** grid, const GridGeometry& model,
                     bool asDouble, double** latitude, double** longitude, double** owners = nullptr);

// Records 0..records-1 of the same, the values of each made by flatten (record,
// values), which fills ncols * nrows values column by column.
void WriteNetcdfRecords(NetcdfGridWriter& netcdf, const std::string& name, const GridGeometry& model, bool asDouble,
                        double** latitude, double** longitude, int records,
                        const std::function<void(int, double*)>& flatten);

// Column-ordered copy of grid (column 1 first, each column north to south),
// absent rows as nodata: the order of netCDF values.
void FlattenByColumns(double** grid, const GridGeometry& model, double* values, double** owners = nullptr);

// Whether a write with owners keeps cell c of row r (see above).
inline bool KeepsCell(double** owners, int r, int c) { return !owners || (owners[r] && owners[r][c] == 0); }

// Row r of grid as a write with owners sees it: the row itself where owners
// keep every cell, else buffer (columns 1..ncols) filled with the kept values
// and no-data; null for an absent row written as it is.
const double* RowAsWritten(double** grid, double** owners, int r, const GridGeometry& model, double* buffer);

}  // namespace fluvor
