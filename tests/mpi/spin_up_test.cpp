// A spin-up on three processes of fluvormpi64 writes what fluvorvzo64 writes:
// the hydrologic response units classified from grids or renumbered from a
// given grid (numbered over the whole grid, not per process), their masters,
// the statistics of every repetition and the tracer statistics.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "mpi/demo_basin.h"
#include "mpi/ragged_basin.h"
#include "mpi/run_comparison.h"
#include "support/ascii_grid.h"

namespace fluvor {
namespace {

using test::ScratchDir;

constexpr int kProcesses = 3;
constexpr const char* kDepth =
    "soil.asc depth fillcode = 1 readcode = 1 writecode = 353 statfile = depth.sta statcode = 2001\n";

struct Case {
    const char* what;
    const char* spinUp;
    bool givenUnits;
    const char* masterFile;
};

TEST(MpiSpinUp, UnitsRepetitionsAndTracersEqualTheOpenMpRun) {
    // Elevation classes of 100 m across the rows and square-root depth
    // classes: units that cross the process boundaries.
    for (const Case c : {Case{"classified", "1\n0\n2\n2\nelevation_model 100 lin\ndepth 0.2 sqrt\n", false,
                              "Master_HydrologicResponseUnits"},
                         Case{"renumbered", "1\n0\n2\n0\n", true, "MasterHydrologicResponseUnits"}}) {
        SCOPED_TRACE(c.what);
        ScratchDir basin;
        test::WriteRaggedBasin(
            basin, {{"[output_interval]", "0\n0\n0\n60\nWriteAsciiGrids = 1\n"},
                    {"[standard_grids]", std::string(c.givenUnits ? "2" : "1") + "\n" + kDepth +
                                             (c.givenUnits ? "hru.asc HydrologicResponseUnits fillcode = 0\n" : "")},
                    {"[SpinUp]", c.spinUp},
                    {"[substance_transport]",
                     "1\nChloride non_radioactive non_evaporating min_conc = 0 max_conc = 100 mg/l soilini = 5 "
                     "gwini = 10 statcode = 2001 gridcode = 0 path = trc_ statext = stat gridext = grd\n"}});
        // Given unit codes in blocks of 3 x 3 cells, sparse and unordered, so
        // that the renumbering has to count over every process.
        std::vector<double> given;
        for (int r = 0; r < 10; ++r)
            for (int col = 0; col < 8; ++col) given.push_back(700 - 90 * (r / 3) + 13 * (col / 3));
        test::WriteFile(basin.file("hru.asc"), test::AsciiGridText(8, 10, given));

        const test::RunComparison r = test::CompareWithOpenMpRun(basin.path(), "basin.ctl", "zones.asc", kProcesses);
        ASSERT_EQ(r.serialExit, 0) << r.output;
        ASSERT_EQ(r.mpiExit, 0) << r.output;
        // Each process also writes its own part under a numbered name; only
        // the whole grids are the OpenMP program's.
        std::string differences;
        std::vector<std::string> parts;
        for (const std::string& d : r.differences) {
            if (d.find("_HydrologicResponseUnits_00") != std::string::npos ||
                d.find("MasterHydrologicResponseUnits_00") != std::string::npos)
                parts.push_back(d.substr(0, d.find(':')));
            else
                differences += d + "\n";
        }
        EXPECT_EQ(differences, "");
        EXPECT_EQ(parts.size(), 2u * kProcesses);
        for (const char* file : {"All_HydrologicResponseUnits", c.masterFile, "depth.sta", "trc_chlunsat.sta"})
            EXPECT_NE(std::find(r.compared.begin(), r.compared.end(), file), r.compared.end()) << file;
    }
}

TEST(MpiSpinUp, DemoBasinModelsCopyTheirUnitsMastersAcrossProcesses) {
    // Every model of the demo computes the masters of units of 100 m
    // elevation classes and copies them to the other cells of their units,
    // which lie on other processes too.
    ScratchDir basin;
    test::CopyShortDemoBasin(basin, 4, "[SpinUp]\n1\n0\n1\n1\nelevation_model 100 lin\n");
    const test::RunComparison r = test::CompareWithOpenMpRun(basin.path(), "demo.ctl", "grids/zones.asc", kProcesses);
    test::ExpectSameOutputs(r, 8, "HydrologicResponseUnits_00");
}

}  // namespace
}  // namespace fluvor
