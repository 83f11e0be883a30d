// The radiation correction, the potential evapotranspiration and the
// interception of fluvormpi64 write what fluvorvzo64 writes, on a small basin
// whose ridge shades the rows of other processes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "mpi/ridge_basin.h"
#include "mpi/run_comparison.h"
#include "support/ascii_grid.h"

namespace fluvor {
namespace {

using test::ScratchDir;

// Rows 1 to 8 hold more than two thirds of the cells: with three processes
// the ridge's rows 11 and 12 belong to the last one and these to the others.
constexpr int kRowsOfOtherProcesses = 8;

TEST(EvapotranspirationMpi, ShadowOfARidgeFallsOnTheRowsOfOtherProcesses) {
    constexpr int hours = 17;  // to 17:00 on 1 January
    ScratchDir dir;
    test::SmallBasin basin = test::RidgeBasin(hours);
    // Method 2: shadows and the temperature correction; every grid of every
    // (sub-)step written under its date.
    basin.control.Set("[radiation_correction]",
                      "1   # on\n60\n2   # method\ntkorr.asc\n2\n2.0\nexkorr.asc\n2\nshadow.asc\n2\n1\n"
                      "2   # sub-steps\n");
    test::WriteRidgeBasin(dir, basin, hours);

    int shadedElsewhere = 0, lit = 0, shadowGrids = 0;
    const test::RunComparison r =
        test::CompareWithOpenMpRun(dir.path(), "basin.ctl", "zones.asc", 3, [&](const std::filesystem::path& run) {
            for (const auto& entry : std::filesystem::recursive_directory_iterator(run)) {
                if (entry.path().filename().string().rfind("shadow", 0) != 0) continue;
                const test::AsciiGrid g = test::ReadAsciiGrid(entry.path().string());
                ++shadowGrids;
                for (int row = 1; row <= g.nrows; ++row)
                    for (int col = 1; col <= g.ncols; ++col) {
                        if (row <= kRowsOfOtherProcesses && g.At(row, col) == 1) ++shadedElsewhere;
                        if (g.At(row, col) == 0) ++lit;
                    }
            }
        });
    test::ExpectSameOutputs(r, 20);
    // The fixture does what it is for: the ridge shades cells of the northern
    // rows in some sub-step, and not everything is in shadow.
    EXPECT_GT(shadowGrids, 10) << r.output;
    EXPECT_GT(shadedElsewhere, 0);
    EXPECT_GT(lit, 0);
}

}  // namespace
}  // namespace fluvor
