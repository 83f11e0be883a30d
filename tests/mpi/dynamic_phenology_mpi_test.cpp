// The per-cell sample days of a land use with a dynamic leaf fall, made for
// every cell at the start and written at the end of the run: fluvormpi64 on
// one, two and three processes writes what fluvorvzo64 writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "mpi/ridge_basin.h"
#include "mpi/run_comparison.h"
#include "support/ascii_grid.h"

namespace fluvor {
namespace {

using test::ScratchDir;

TEST(DynamicPhenologyMpi, PerCellSampleDaysWrittenAtTheEndAreThoseOfOneProcess) {
    constexpr int hours = 48;
    test::SmallBasin basin = test::RidgeBasin(hours);
    // Sample days shifted by the altitude of each cell (500 to 900 m); the
    // season opens at the end of the first day and starts on the second.
    // Without the evapotranspiration model every step counts as a whole day,
    // so a day's temperature is the sum of its hourly values (about -24).
    basin.control.Set("[landuse_table]", R"(2   land-use types
10 cropland { method = VariableDayCount;
  RootDist = 1.0; TReduWet = 0.95; HReduDry = 3.45;
  JulDays = 110 210 300; Albedo = 0.2 0.2 0.2; rsc = 120 60 150; LAI = 0.5 4.5 0.5; Z0 = 0.02 0.2 0.02;
  VCF = 0.2 0.9 0.2; RootDepth = 0.15 0.7 0.15; AltDep = 0.025 0.013 -0.013;
}
60 larch { method = DynamicPhenology_4;
  RootDist = 1.0; TReduWet = 0.95; HReduDry = 3.45;
  JulDays = 1 -1 60 250 366; Albedo = 0.2 0.2 0.2 0.2 0.2; rsc = 50 50 50 50 50; LAI = 1 1 5 5 1;
  Z0 = 1 1 1 1 1; VCF = 1 1 1 1 1; RootDepth = 1 1 1 1 1; AltDep = 0.013 0 0.02 -0.013 0;
  F* = 100; DP1_t1_dorm = 1; DP1_T_Bf = 5; JDReset_TStart = 1; maxStartJDforDP1 = 200;
  DP4_t0_dorm = 200; DP4_t1_dorm = 1; DP4_T0 = 2; DP4_T1 = -30; DP4_Par_a = 5; DP4_Par_b = -50;
  DP4_T_xylstop = 4; DP4_t_xs1 = 60; DP4_SPSLF = 4;
}
)");
    basin.control.Set("[standard_grids]", "2\nlanduse.asc landuse fillcode = 0 readcode = 1 writecode = 0\n"
                                          "albedo albedo fillcode = 0 readcode = 0 defaultValue = 0.2 writecode = 0\n");
    // The interpolated temperature under the name the phenology looks for.
    basin.control.Set("[temperature]", "1   # idw\ntemperature.dat\nnone\ntemperature\n0\n1.0\nout_temperature.sta 0\n"
                                       "9999\n2.0\n0.5\n50000\n0\n1.0\n-100\n-100\n100\n100\n0\n");
    ScratchDir dir;
    test::WriteRidgeBasin(dir, basin, hours);
    test::WriteFile(dir.file("landuse.asc"), test::RidgeBasinGrid([](int r, int c) { return (r + c) % 3 ? 60.0 : 10.0; }));
    for (int processes = 1; processes <= 3; ++processes) {
        SCOPED_TRACE(processes);
        std::map<std::vector<double>, int> kinds;  // the cells' sample days, counted
        const test::RunComparison r = test::CompareWithOpenMpRun(
            dir.path(), "basin.ctl", "zones.asc", processes, "", [&](const std::filesystem::path& run) {
                std::ifstream in(run / "MultipleStartTimes1_End");
                std::string key;
                for (double v, k = 0; k < 12; ++k) in >> key >> v;
                std::vector<double> q(7);
                while (in >> q[0] >> q[1] >> q[2] >> q[3] >> q[4] >> q[5] >> q[6]) ++kinds[q];
            });
        test::ExpectSameOutputs(r, 1);
        EXPECT_NE(std::find(r.compared.begin(), r.compared.end(), "MultipleStartTimes1_End"), r.compared.end());
        // The fixture shows what it is for: larch cells started on day 2,
        // cropland cells with sample days shifted by their altitudes, no-data
        // outside the domain.
        const std::vector<double> started = {0, 1, 2, 62, 250, 366, -9999}, outside(7, -9999);
        EXPECT_GT(kinds[started], 50) << r.output;
        EXPECT_EQ(kinds[outside], 3);
        EXPECT_GT(kinds.size(), 6u);
    }
}

}  // namespace
}  // namespace fluvor
