// Zone grids whose no-data value could be a process number (exported grids
// often carry NODATA_value 0): every process count computes the same cells and
// writes the same files as the program without MPI, and the decomposition
// file shows the run's no-data value, -9999, where no process owns a cell. The
// zones below a positive no-data value are part of the model area: the
// interval mean of the depth grid holds the depth there.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "mpi/ragged_basin.h"
#include "mpi/run_comparison.h"
#include "support/ascii_grid.h"

namespace fluvor {
namespace {

using test::ScratchDir;

TEST(MpiZoneGridNodata, NodataValuesThatAreProcessNumbersGiveTheOneProcessFiles) {
    // The zone grid's no-data value, above -9999, is not the run's.
    constexpr double kRunNodata = -9999;
    for (const double nodata : {0.0, 2.0, 4.0}) {
        // The ragged basin with zones 1..4 across its columns; a zone equal to
        // the no-data value lies outside (with 2 and 4 a band of columns), and
        // with 2 and 4 the zones below it are valid cells.
        ScratchDir basin;
        test::WriteRaggedBasin(basin, {{"[output_interval]", "0\n0\n0\n60\nWriteAsciiGrids = 1\n"}});
        const test::AsciiGrid ragged = test::ReadAsciiGrid(basin.file("zones.asc"));
        std::vector<double> zones;
        for (int r = 1; r <= ragged.nrows; ++r)
            for (int c = 1; c <= ragged.ncols; ++c)
                zones.push_back(ragged.At(r, c) == ragged.nodata ? nodata : 1 + (c - 1) / 2);
        test::WriteFile(basin.file("zones.asc"), test::AsciiGridText(ragged.ncols, ragged.nrows, zones, nodata));
        const test::AsciiGrid depth = test::ReadAsciiGrid(basin.file("soil.asc"));
        for (const int processes : {1, 2, 3}) {
            SCOPED_TRACE("NODATA_value " + std::to_string(nodata) + ", " + std::to_string(processes) + " processes");
            const auto decomposition = [&](const std::filesystem::path& serialRun, const std::filesystem::path& mpiRun) {
                // The depth grid is read once, so its mean over the run is the
                // value read at every cell of the model area.
                for (const std::filesystem::path& run : {serialRun, mpiRun}) {
                    const test::AsciiGrid mean = test::ReadAsciiGrid((run / "soil.mit").string());
                    ASSERT_EQ(mean.values.size(), zones.size()) << run;
                    for (std::size_t i = 0; i < zones.size(); ++i) {
                        if (zones[i] == nodata)
                            EXPECT_EQ(mean.values[i], kRunNodata) << run << " cell " << i;
                        else
                            EXPECT_NEAR(mean.values[i], depth.values[i], 1e-4)
                                << run << " cell " << i << ": zone " << zones[i];
                    }
                }
                const test::AsciiGrid owners = test::ReadAsciiGrid((mpiRun / "MPIRegions_0").string());
                EXPECT_EQ(owners.nodata, kRunNodata);
                for (std::size_t i = 0; i < zones.size(); ++i) {
                    const double owner = owners.values[i];
                    const bool expected = zones[i] == nodata ? owner == kRunNodata
                                                             : owner >= 0 && owner < processes && owner == std::trunc(owner);
                    EXPECT_TRUE(expected) << "cell " << i << ": zone " << zones[i] << ", owner " << owner;
                }
            };
            const test::RunComparison r =
                test::CompareWithOpenMpRun(basin.path(), "basin.ctl", "zones.asc", processes, "", {}, "", decomposition);
            // The statistics and interval grids of the depth grid and the
            // temperature.
            test::ExpectSameOutputs(r, 3);
        }
    }
}

}  // namespace
}  // namespace fluvor
