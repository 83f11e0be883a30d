// The dynamic glaciers of fluvormpi64 write what fluvorvzo64 writes through an
// evaluation day: the demo basin with a glacier on the highest cells of each
// sub-basin, slides that carry the snow of the glaciers, and a snow depth
// that starts new glaciers low enough for snow of one day. The annual update
// gathers the glacier grids to process 0, changes the extent there (new
// glaciers take the codes of neighbours that other processes own) and
// scatters it back.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "mpi/demo_basin.h"
#include "mpi/glacier_energy_basin.h"
#include "mpi/glacier_demo.h"
#include "mpi/mpi_run.h"
#include "mpi/run_comparison.h"
#include "support/ascii_grid.h"

namespace fluvor {
namespace {

using test::ScratchDir;

// Fraction 1 above the 96th percentile of the elevations, 0.5 down to the
// 92nd; each glacier takes the code of its sub-basin.
void AddGlacierGrids(const ScratchDir& basin) {
    const test::AsciiGrid dem = test::ReadAsciiGrid(basin.file("grids/dem.asc"));
    const test::AsciiGrid zones = test::ReadAsciiGrid(basin.file("grids/zones.asc"));
    std::vector<double> heights;
    for (const double v : dem.values)
        if (v != dem.nodata) heights.push_back(v);
    std::sort(heights.begin(), heights.end());
    const double partFrom = heights[heights.size() * 92 / 100];
    const double fullFrom = heights[heights.size() * 96 / 100];
    const std::vector<std::string> lines = test::SplitLines(test::ReadFile(basin.file("grids/dem.asc")));
    std::string fraction, codes;
    for (int i = 0; i < 6; ++i) fraction += lines[static_cast<std::size_t>(i)] + "\n";
    codes = fraction;
    for (int r = 1; r <= dem.nrows; ++r) {
        for (int c = 1; c <= dem.ncols; ++c) {
            const double h = dem.At(r, c);
            if (h == dem.nodata) {
                fraction += "-9999 ";
                codes += "-9999 ";
                continue;
            }
            const bool glacier = h >= partFrom;
            fraction += glacier ? (h >= fullFrom ? "1 " : "0.5 ") : "0 ";
            codes += glacier ? std::to_string(static_cast<int>(zones.At(r, c))) + " " : "-9999 ";
        }
        fraction += "\n";
        codes += "\n";
    }
    test::WriteFile(basin.file("grids/glacier_fraction.asc"), fraction);
    test::WriteFile(basin.file("grids/glacier_codes.asc"), codes);
}

// The demo basin for days days with dynamic glaciers: slide method 8,
// Glacier-Method 11 evaluated at the end of 1 January, new glaciers from
// 30 mm of snow on, a melt threshold low enough for January; extra sections
// follow the glaciers'.
void PrepareGlacierBasin(const ScratchDir& basin, int days, const std::string& extra = "") {
    test::CopyShortDemoBasin(
        basin, days,
        "[ice_firn]\n11\n6\n4\n3\n1.2\n0.002\n0.004\n0.001\n0.003\n10\n100\n20\n0.3\n0.2\n0.1\n"
        "firnmelt.asc\n0\nqfirn.sta 4024\nicemelt.asc\n0\nqice.sta 4024\nqglac.sta 4024\nqsgl.sta 4024\n0\n"
        "3 2800 1.5\n1 1\n28.5 1.36 3 2\nfirn.stk\n3\nfirn.sta 4024\nmb.asc\n3\nmbold.asc\n3\nmb1.sta 4024\n"
        "mb2.sta 4024\n1.0\nsnowglac.sta 4024\nsolg.asc\n3\nliqg.asc\n3\ntotg.asc\n3\nmeltg.asc\n0\n"
        "stempg.asc\n0\nsurfg.asc\n0\nevapg.asc\n0\n30 0.25\n" +
            extra);
    AddGlacierGrids(basin);
    // The demo's first days are dry: snow falls all of 1 January.
    std::string precipitation;
    for (const std::string& line : test::SplitLines(test::ReadFile(basin.file("stations/precipitation.dat"))))
        precipitation += (line.rfind("2025 01 01 ", 0) == 0 ? line.substr(0, 14) + " 1.0 1.5 2.5" : line) + "\n";
    test::WriteFile(basin.file("stations/precipitation.dat"), precipitation);
    std::string control = test::ReadFile(basin.file("demo.ctl"));
    test::UseSlideMethodWithGlaciers(
        control, "grids/glacier_fraction.asc  GlacierizedCells  fillcode = 0  readcode = 1  writecode = 0\n"
                 "grids/glacier_codes.asc  GlacierCodes  fillcode = 0  readcode = 1  writecode = 0\n");
    // The silting-up model refuses glacier grids.
    test::ReplaceOnce(control, "[SiltingUpModel]\n1         # flow control: on",
                      "[SiltingUpModel]\n0         # flow control: off");
    test::WriteFile(basin.file("demo.ctl"), control);
}

TEST(DynamicGlacierMpi, AnnualUpdateEqualsTheOpenMpRun) {
    ScratchDir basin;
    PrepareGlacierBasin(basin, 2);
    for (const int processes : {2, 3}) {
        SCOPED_TRACE(std::to_string(processes) + " processes");
        // The update ran and moved glacier area: its balance logs every
        // glacier and the new ones appear with codes beyond the sub-basins'.
        std::string diag;
        const auto inspect = [&](const std::filesystem::path& run) {
            for (const auto& e : std::filesystem::recursive_directory_iterator(run))
                if (e.path().filename().string().rfind("Fluvor_Diag", 0) == 0) diag += test::ReadFile(e.path());
        };
        const test::RunComparison r = test::CompareWithOpenMpRun(basin.path(), "demo.ctl", "grids/zones.asc",
                                                                 processes, "", inspect);
        EXPECT_NE(diag.find("glaciers changed"), std::string::npos);
        EXPECT_NE(diag.find("New Area:"), std::string::npos);
        // Three sub-basins start with a glacier; deep snow makes more.
        EXPECT_NE(diag.find("Glacier:\t3"), std::string::npos);
        test::ExpectSameOutputs(r, 10);
        for (const char* file : {"output/qglac.sta", "output/firn.sta", "output/mb1.sta", "output/mb2.sta",
                                 "output/mb.asc", "output/firn.stk", "output/solg.asc"})
            EXPECT_NE(std::find(r.compared.begin(), r.compared.end(), file), r.compared.end()) << file;
    }
}

// Snow deep enough starts glaciers also in the two sub-basins of the coarse
// valley that had none: on two processes as on one their melt reaches the
// sub-basins' channels from the step after the update on.
TEST(DynamicGlacierMpi, NewGlaciersOfGlacierFreeSubBasinsRouteTheirMeltAsOneProcessDoes) {
    ScratchDir dir;
    const std::filesystem::path basin = dir.path() / "basin";
    test::MakeGlacierUpdateBasin(basin, "dynamic_glacier,heat_transfer,layered_snow", "0 0.25");
    const std::string control = test::ReadFile((basin / "glacier.ctl").string());
    test::WriteFile((basin / "glacier.ctl").string(),
                    std::regex_replace(control, std::regex("\n(qd|qi|qb|qglac)\\.sta [0-9]+"), "\n$1.sta 2001"));
    const test::RunComparison r = test::CompareWithOpenMpRun(
        basin, "glacier.ctl", "grids/zones.asc", 2, "", {}, "",
        [](const std::filesystem::path&, const std::filesystem::path& mpi) {
            for (const std::size_t s : {1u, 2u})
                EXPECT_GT(test::GlacierRunoffInQg(mpi / "output", s), 1) << "sub-basin " << s;
        });
    // Each process writes the state of its own cells.
    test::ExpectSameOutputs(r, 10, "storage_content_");
}

// Units of 100 m elevation classes cross the process boundaries: the cells
// that are no master take the firn levels of their unit's master from another
// process, as they take it from their own in one process.
TEST(DynamicGlacierMpi, UnitsCopyTheFirnOfTheirMastersAcrossProcesses) {
    ScratchDir basin;
    PrepareGlacierBasin(basin, 1, "[SpinUp]\n1\n0\n1\n1\nelevation_model 100 lin\n");
    const test::RunComparison r = test::CompareWithOpenMpRun(basin.path(), "demo.ctl", "grids/zones.asc", 3);
    test::ExpectSameOutputs(r, 8, "HydrologicResponseUnits_00");
    EXPECT_NE(std::find(r.compared.begin(), r.compared.end(), "output/firn.stk"), r.compared.end());
}

// The energy balance of the snow on and beside the glaciers in daily steps,
// with the surface temperature given and found by the balance, and the
// annual update that starts a glacier on deep snow in the last row: split so
// that the new glacier grows from process 0's rows into those of process 1,
// and the old one lies on the last process.
TEST(DynamicGlacierMpi, EnergyBalanceInDailyStepsAndANewGlacierEqualTheOpenMpRun) {
    const std::vector<std::vector<long>> splits = {{24}, {6, 18}, {3, 12, 9}};
    for (const bool surfaceGiven : {true, false}) {
        ScratchDir basin;
        test::GlacierEnergyBasin(surfaceGiven).Write(basin);
        for (const std::vector<long>& cells : splits) {
            if (!surfaceGiven && cells.size() != 3) continue;
            SCOPED_TRACE(std::to_string(cells.size()) + " processes, surface " + (surfaceGiven ? "given" : "computed"));
            const test::RunComparison r = test::CompareWithOpenMpRunAtSplit(basin.path(), "basin.ctl", "zones.asc", cells);
            test::ExpectSameOutputs(r, 12);
            for (const char* file : {"output/snowtemp.asc", "output/surftemp.asc", "output/snowtg.asc",
                                     "output/surfg.asc", "output/evapg.asc", "output/fraction.asc",
                                     "output/codes.asc", "output/firn.stk", "output/mb.asc"})
                EXPECT_NE(std::find(r.compared.begin(), r.compared.end(), file), r.compared.end()) << file;
        }
    }
}

}  // namespace
}  // namespace fluvor
