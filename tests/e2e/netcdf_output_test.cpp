// netCDF grid output of a run whose configuration has the standard grids
// "latitude" and "longitude": the file the program writes carries them as the
// variables "lat" and "lon", read back here with the netCDF library itself.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <netcdf>

#include "support/ascii_grid.h"
#include "support/small_basin.h"
#include "support/test_support.h"

namespace fluvor {
namespace {

using test::ScratchDir;

// Values of the variable over (x, y): index x * nrows + y is the cell of
// column x + 1 and row y + 1.
std::vector<double> VariableValues(const std::string& file, const std::string& name) {
    const netCDF::NcFile nc(file, netCDF::NcFile::read);
    const netCDF::NcVar var = nc.getVar(name);
    if (var.isNull()) {
        ADD_FAILURE() << "no variable " << name << " in " << file;
        return {};
    }
    std::size_t size = 1;
    for (const netCDF::NcDim& dim : var.getDims()) size *= dim.getSize();
    std::vector<double> values(size);
    var.getVar(values.data());
    return values;
}

TEST(NetcdfOutput, LatitudeAndLongitudeGridsGoIntoTheFile) {
    constexpr int kCols = 3, kRows = 2;
    // Row 2, column 1 lies outside the basin (SmallBasin's zones).
    std::vector<double> latitude, longitude;
    for (int r = 1; r <= kRows; ++r)
        for (int c = 1; c <= kCols; ++c) {
            const bool outside = r == 2 && c == 1;
            latitude.push_back(outside ? -9999 : 47.25 + 0.01 * (kRows - r) + 0.001 * c);
            longitude.push_back(outside ? -9999 : 8.5 + 0.0125 * c + 0.0005 * r);
        }
    ScratchDir dir;
    test::SmallBasin basin;
    basin.control.Set("[output_interval]", "0\n0\n0\n60\nWriteNetcdfGrids = 1\nWriteDoubleGrids = 1\n");
    // The depth grid is written once after it was read (write code 8), as
    // "depth.filled.nc".
    basin.control.Set("[standard_grids]",
                      "3\n"
                      "lat.asc latitude fillcode = 0 readcode = 1 writecode = 0\n"
                      "lon.asc longitude fillcode = 0 readcode = 1 writecode = 0\n"
                      "depth depth fillcode = 0 readcode = 0 defaultValue = 2.5 writecode = 8\n");
    basin.Write(dir);
    test::WriteFile(dir.file("lat.asc"), test::AsciiGridText(kCols, kRows, latitude));
    test::WriteFile(dir.file("lon.asc"), test::AsciiGridText(kCols, kRows, longitude));
    const test::RunResult r = test::RunFluvor(dir, "basin.ctl");
    ASSERT_EQ(r.exitCode, 0) << r.output;

    const std::string written = dir.file("depth.filled.nc");
    ASSERT_TRUE(std::filesystem::exists(written)) << r.output;
    const std::vector<double> lat = VariableValues(written, "lat"), lon = VariableValues(written, "lon");
    ASSERT_EQ(lat.size(), latitude.size());
    ASSERT_EQ(lon.size(), longitude.size());
    for (int x = 0; x < kCols; ++x)
        for (int y = 0; y < kRows; ++y) {
            const std::size_t cell = static_cast<std::size_t>(y * kCols + x);
            const std::size_t stored = static_cast<std::size_t>(x * kRows + y);
            EXPECT_EQ(lat[stored], latitude[cell]) << "row " << y + 1 << ", column " << x + 1;
            EXPECT_EQ(lon[stored], longitude[cell]) << "row " << y + 1 << ", column " << x + 1;
        }
}

}  // namespace
}  // namespace fluvor
