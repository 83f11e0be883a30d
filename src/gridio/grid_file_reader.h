// Reading of one grid file on the process that reads files: the name and path
// rule, opening with retries, recognition of the format (ASCII, binary float32
// or float64, GIF, netCDF), the header, the test against the model geometry and
// the reading itself, with foreign geometries resampled onto the model grid.
// How the rows then reach the other processes is the caller's business; reading
// rows from..to of a binary file is offered on its own for that reason.
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include "gridio/grid_file_header.h"
#include "gridio/grid_input_file.h"


namespace fluvor {

class DiagWriter;
class NetcdfGridReader;

// Geo-reference of foreign rasters (GIF images, netCDF fields read onto the
// model grid): lower-left corner and cell size, 9999 each while unset, and a
// mask over the model grid whose cells at or below -9999 stay no-data.
struct ForeignRaster {
    double xll = 9999;
    double yll = 9999;
    double cellsize = 9999;
    double** mask = nullptr;
};

// The laws that turn the palette indices of GIF rasters into values.
struct GifMapping {
    double f1 = 8.916787e-05;
    double x1 = 0.0767528404;
    int threshold = 127;
    double f2 = 8.916787e-05;
    double x2 = 0.0767528404;
};

class GridFileReader {
public:
    // moduleName appears in the "reading ..." line.
    GridFileReader(DiagWriter* writer, const GridGeometry& model, std::string moduleName);

    // Opens name (a file name, or a netCDF address "file<variable>step" whose
    // file part is opened) below directory, recognises the format and reads the
    // header. Fails with the program's FATAL messages: 21 when the file cannot be
    // opened after the retries, 22 for an unknown format or a header that cannot
    // be read or does not describe a grid.
    void Open(const std::string& name, const std::string& directory, bool verbose);

    GridFormat Format() const { return format; }
    // Values 1..6 as read (3 and 4 floored), 7..12 as a binary header holds them.
    const GridFileHeader& Header() const { return header; }
    bool HasModelGeometry() const { return modelGeometry; }
    // The name in messages: the prefixed file name, or the prefixed address.
    const std::string& Name() const { return name; }

    // Every read leaves the cells the file gives no value (those holding the
    // file's own no-data value, or its missing value, and those that
    // resampling finds no value for) at the model's no-data value.

    // Rows fromRow..toRow of a binary file of the model geometry into grid
    // columns 1..ncols ("FATAL: error reading double grid <name>", 22, when the
    // file ends early).
    void ReadBinaryRows(double** grid, int fromRow, int toRow);

    // The whole grid, rows 1..nrows of the model grid, whatever the format:
    // foreign ASCII and binary grids, GIF rasters and netCDF fields are resampled
    // with foreign's geo-reference and mask (GIF: a reference left at exactly 0
    // becomes 255000, -160000, 1000 in foreign); a netCDF field without a
    // foreign reference must have the model's size and is masked by foreign's
    // mask, else by domain. With holes given, it tells which cells the file
    // left without a value (row 1 first, ncols cells a row): they hold the
    // model's no-data value as a cell may that the file gives that value.
    void ReadWholeGrid(double** grid, ForeignRaster& foreign, const GifMapping& gif, NetcdfGridReader* netcdf,
                       double** domain, std::vector<char>* holes = nullptr);

    // Closes the stream: "FATAL: error closing grid <name>" (23) when that
    // fails.
    void Close();

private:
    void Detect();
    void ReadHeader();
    void TestGeometry();
    void ReadModelGrid(double** grid);
    void ReadForeignGrid(double** grid, double** mask);
    void ReadAsciiValues(double** grid, int nrows, int ncols);
    void ReadBinaryValues(double** grid, int fromRow, int toRow, int ncols, const char* failure);
    void ReadGif(double** grid, ForeignRaster& foreign, const GifMapping& gif);
    void ReadNetcdf(double** grid, const ForeignRaster& foreign, NetcdfGridReader* netcdf, double** domain);
    // Sets the cells of rows fromRow..toRow for which noValue holds to the
    // model's no-data value, and marks them in holes when it is given.
    template <typename NoValue>
    void ClearCellsWithoutValue(double** grid, int fromRow, int toRow, NoValue noValue, std::vector<char>* holes) const;

    DiagWriter* writer;
    GridGeometry model;
    std::string moduleName;
    GridInputFile file;
    std::string name;
    std::string address;
    GridFormat format = GridFormat::Ascii;
    GridFileHeader header{};
    bool modelGeometry = false;
    bool resampled = false;
    // The missing value of the netCDF field read last.
    double netcdfMissing = 0;
    std::vector<float> floatRow;
};

// A model value as a file of this format holds it, so that what the program
// wrote is compared with what it meant: rounded to float32 in a float32 file
// (a corner of 9990013.5 is stored as 9990014), to the six decimals of the
// ASCII headers, cut to a whole number as the netCDF coordinates are read,
// unchanged in a float64 file.
double AsStoredIn(double value, GridFormat format);

// True when a cell size read from a file of this format is the model's: equal,
// or equal to the model's as the format holds it.
bool SameCellsize(double fileCellsize, double modelCellsize, GridFormat format);
// True when a lower-left corner coordinate read from a file of this format is
// the model's: the same whole part as the model's value, or as the model's
// value held by the format, and, where the format holds fractions, less than
// half a cell from it. Whole units alone would take a grid of cells smaller
// than a unit (0.5 m, or degrees) moved by a cell as lying in place.
bool SameCorner(double fileCorner, double modelCorner, double modelCellsize, GridFormat format);

// True when v is the no-data value a file declares (an ASCII grid's
// NODATA_value, a netCDF field's missing value). GDAL declares NaN for float
// rasters whose no-data is NaN, and NaN equals nothing, itself included.
inline bool IsFileNodata(double v, double fileNodata) {
    return v == fileNodata || (std::isnan(fileNodata) && std::isnan(v));
}

}  // namespace fluvor
