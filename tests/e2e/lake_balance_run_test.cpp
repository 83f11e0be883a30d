// A lake of the demo fed by the aquifer: the first day of the demo year with
// the soil, groundwater and routing models on, and the cells of sub-basin 4
// in rows 28 to 48 and columns 8 to 12 a lake whose ponds stand on the
// aquifer. The lake file's balance must explain every step's change of the
// lake's volume: its error column stays at rounding of its volume change.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "mpi/demo_cloudburst.h"
#include "support/ascii_grid.h"
#include "support/balance_runs.h"
#include "support/test_support.h"

namespace fluvor {
namespace {

using test::ScratchDir;

// Lake 4 as in the MPI lake test, with ponds of the groundwater model: the
// aquifer's heads include the water standing on a cell. When rain is set, the
// first day's storm of the cloudburst basin falls on it.
void WriteAquiferLake(const ScratchDir& basin, bool rain) {
    test::CopyShortDemoBasin(basin, 1, "", true, true);
    if (rain) {
        test::SetFirstDay(basin.file("stations/precipitation.dat"),
                          [](int h) { return h >= 2 && h <= 5 ? 40.0 : 0.0; });
        test::SetFirstDay(basin.file("stations/temperature.dat"), [](int) { return 8.0; });
    }
    std::string control = test::ReadFile(basin.file("demo.ctl"));
    test::RemoveDemoTracer(basin, control);
    test::ReplaceOnce(control, "23      # end hour", "7       # end hour");
    test::AddDemoLake(basin, control);
    test::ReplaceOnce(control, "0         # no ponds", "1         # ponds");
    test::WriteFile(basin.file("demo.ctl"), control);
}

test::RunResult RunVzo(const ScratchDir& dir) {
    return test::RunCommand(
        "OMP_NUM_THREADS=2 timeout 600 " + test::ShellQuote(test::ProgramPath("fluvorvzo64")) + " demo.ctl </dev/null",
        dir.path());
}

// The aquifer under the lake: its one deep cell loses water to the aquifer
// through its column, the barely wet shore cells get the water the aquifer
// pushes up through theirs. Then the storm: it fills the lake through the
// canopy of its cells, whose interception evaporates without reaching it.
// Every step's change of the volume is the sum of the balance terms the file
// writes.
TEST(LakeBalanceRun, AquiferFedLakeBooksEveryStepsChangeOfItsVolume) {
    for (const bool storm : {false, true}) {
        SCOPED_TRACE(storm ? "storm" : "dry day");
        ScratchDir basin;
        WriteAquiferLake(basin, storm);
        const auto r = RunVzo(basin);
        ASSERT_EQ(r.exitCode, 0) << r.output;
        const std::vector<test::ReservoirRow> rows = test::ReservoirRows(basin.file("output/lake4.txt"));
        ASSERT_EQ(rows.size(), 8u);
        double exchanged = 0, rain = 0;
        for (std::size_t k = 0; k < rows.size(); ++k) {
            SCOPED_TRACE(k);
            const test::ReservoirRow& row = rows[k];
            // The volume change the terms explain, summed here.
            const double booked = row.qin - row.qout - row.irrigation + row.groundwater - row.evaporation +
                                  row.precipitation - row.abstraction;
            EXPECT_NEAR(row.change, booked, 1e-5 * std::fabs(booked));
            // The error column: the change of the water on the lake's cells
            // that no term explains.
            EXPECT_LE(std::fabs(row.error), 1e-6 * std::fabs(row.change));
            // The volume column holds six digits: from one step to the next
            // it changes by the booked change.
            if (k > 0) {
                EXPECT_NEAR(row.volume - rows[k - 1].volume, row.change, 1e-5 * row.volume);
            }
            exchanged += std::fabs(row.groundwater);
            rain += row.precipitation;
        }
        // The exchange with the ground is what the test is about.
        EXPECT_GT(exchanged, 100);
        EXPECT_EQ(rain > 0, storm);
    }
}

}  // namespace
}  // namespace fluvor
