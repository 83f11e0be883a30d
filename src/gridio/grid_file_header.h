// The shapes every grid and stack file shares: the twelve-value header of binary
// files, the geometry of the model grid the files are checked against, and the
// format codes the readers tell apart.
#pragma once

#include <array>
#include <bit>

namespace fluvor {

static_assert(std::endian::native == std::endian::little,
              "binary grid files are little-endian and are read and written in the machine's byte order");

// Header of binary grid and stack files, all float32 or all float64: value k
// stands at index k - 1. Readers also keep the six leading values of ASCII,
// GIF and netCDF input here.
using GridFileHeader = std::array<double, 12>;

enum GridHeaderIndex : int {
    kHeaderNcols = 0,
    kHeaderNrows = 1,
    kHeaderXll = 2,
    kHeaderYll = 3,
    kHeaderCellsize = 4,
    kHeaderNodata = 5,
    kHeaderCount = 6,
    kHeaderMin = 7,
    kHeaderMax = 8,
    kHeaderSum = 9,
    kHeaderMean = 10,
    // Standard deviation in grid files, the last level in stack files.
    kHeaderLast = 11,
};

// Binary files are recognised by this no-data value in header value 6, and the
// resampling of foreign grids treats every value at or below it as missing.
inline constexpr double kFileNodata = -9999.0;

// Where the model grid lies: ncols columns and nrows rows of square cells, the
// lower-left corner of the grid (of row nrows, column 1) at (xll, yll).
struct GridGeometry {
    int ncols = 0;
    int nrows = 0;
    double xll = 0;
    double yll = 0;
    double cellsize = 0;
    double nodata = kFileNodata;
};

// A header whose values 1..6 are those of geometry, the others 0.
inline GridFileHeader HeaderOf(const GridGeometry& geometry) {
    return GridFileHeader{static_cast<double>(geometry.ncols),
                          static_cast<double>(geometry.nrows),
                          geometry.xll,
                          geometry.yll,
                          geometry.cellsize,
                          geometry.nodata,
                          0,
                          0,
                          0,
                          0,
                          0,
                          0};
}

// The writers put the model's own no-data value into header value 6, so a
// run whose no-data value is not -9999 must know its own files by it as well:
// header values 1, 2 and 6 read in one precision (T) are the model's ncols,
// nrows and no-data value. The grid size keeps bytes of the other precision
// that happen to show the no-data value (a float32 header with a mean and a
// standard deviation of 0 reads as the float64 0) from being taken. Readers
// test -9999 first, so files carrying it are taken as they always were.
template <typename T>
bool WrittenWithModelNodata(const T* header, const GridGeometry& model) {
    return header[kHeaderNodata] == static_cast<T>(model.nodata) &&
           header[kHeaderNcols] == static_cast<T>(model.ncols) && header[kHeaderNrows] == static_cast<T>(model.nrows);
}

// Format codes; the numbers are what process 0 broadcasts to the others.
enum class GridFormat : int {
    Float32 = 0,
    Ascii = 1,
    Float64 = 2,
    Gif = 3,
    Netcdf = 10,
};

inline bool IsBinary(GridFormat format) { return format == GridFormat::Float32 || format == GridFormat::Float64; }
inline int ValueBytes(GridFormat format) { return format == GridFormat::Float32 ? 4 : 8; }

}  // namespace fluvor
