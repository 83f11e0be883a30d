// The run's no-data value is that of the zone grid's file; -9999 in the
// control file means no value whatever it is. A basin whose grids are written
// with the no-data value of 16-bit exports, -32768, gives the results of the
// same basin written with -9999, also where the control file's default value
// -9999 says that a groundwater layer has no fixed head or flow.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "mpi/ridge_groundwater_basin.h"
#include "support/ascii_grid.h"
#include "support/test_support.h"

namespace fluvor {
namespace {

namespace fs = std::filesystem;
using test::ScratchDir;

// Every ASCII grid in dir written again with nodata as its no-data value.
void SpellNodataAs(const ScratchDir& dir, double nodata) {
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        if (entry.path().extension() != ".asc") continue;
        test::AsciiGrid grid = test::ReadAsciiGrid(entry.path().string());
        for (double& v : grid.values)
            if (v == grid.nodata) v = nodata;
        test::WriteFile(entry.path().string(), test::AsciiGridText(grid.ncols, grid.nrows, grid.values, nodata));
    }
}

TEST(ZoneGridNodata, GridsWrittenWithAnotherNoDataValueGiveTheSameGroundwater) {
    constexpr int hours = 4;
    ScratchDir plain("plain"), other("other");
    std::set<std::string> inputs;
    for (const ScratchDir* dir : {&plain, &other}) {
        test::WriteRidgeGroundwaterBasin(*dir, hours);
        for (const auto& entry : fs::directory_iterator(dir->path())) inputs.insert(entry.path().filename().string());
    }
    SpellNodataAs(other, -32768);
    for (const ScratchDir* dir : {&plain, &other}) {
        const auto r = test::RunFluvor(*dir, "basin.ctl");
        ASSERT_EQ(r.exitCode, 0) << r.output;
    }
    int compared = 0;
    for (const auto& entry : fs::directory_iterator(plain.path())) {
        const std::string name = entry.path().filename().string();
        const bool grid = name.rfind("heads", 0) == 0;
        if (inputs.count(name) || !(grid || name == "gwcontrol.txt")) continue;
        SCOPED_TRACE(name);
        ++compared;
        if (!grid) {
            EXPECT_EQ(test::ReadFile(other.file(name)), test::ReadFile(entry.path().string()));
            continue;
        }
        const test::AsciiGrid a = test::ReadAsciiGrid(entry.path().string());
        const test::AsciiGrid b = test::ReadAsciiGrid(other.file(name));
        ASSERT_EQ(a.values.size(), b.values.size());
        for (std::size_t i = 0; i < a.values.size(); ++i)
            if (a.values[i] != a.nodata || b.values[i] != b.nodata) EXPECT_EQ(a.values[i], b.values[i]) << "cell " << i;
    }
    // The heads and previous heads of both layers at each of the hours, and
    // the control point.
    EXPECT_GE(compared, 4 * hours + 1);
}

}  // namespace
}  // namespace fluvor
