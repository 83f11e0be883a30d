// fluvormpi64 with one, two and three processes writes what fluvorvzo64
// writes: on the demo basin (with its evapotranspiration and interception) and
// on a small ragged basin with holes, standard grid statistics and interval
// output.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "mpi/demo_basin.h"
#include "mpi/ragged_basin.h"
#include "mpi/run_comparison.h"

namespace fluvor {
namespace {

using test::ScratchDir;

void ExpectSameOutputs(const std::filesystem::path& basin, const std::string& control, const std::string& zones,
                       std::size_t atLeastFiles, const std::vector<std::string>& mustCompare = {}) {
    for (int processes = 1; processes <= 3; ++processes) {
        SCOPED_TRACE(std::to_string(processes) + " processes");
        const test::RunComparison r = test::CompareWithOpenMpRun(basin, control, zones, processes);
        test::ExpectSameOutputs(r, atLeastFiles);
        for (const std::string& file : mustCompare)
            EXPECT_NE(std::find(r.compared.begin(), r.compared.end(), file), r.compared.end()) << file;
    }
}

TEST(MpiEqualsOpenMp, DemoBasin) {
    ScratchDir basin;
    test::CopyShortDemoBasin(basin, 12);
    // Among them the potential evapotranspiration, the interception and the
    // silting-up.
    ExpectSameOutputs(basin.path(), "demo.ctl", "grids/zones.asc", 8,
                      {"output/etp.sum", "output/etp.sta", "output/evap.sum", "output/throughfall.sum",
                       "output/ei.sum", "output/si.sta", "output/rgex.sta", "output/qdsu.sum", "output/qdsu.sta",
                       "output/sdisp.sta"});
}

TEST(MpiEqualsOpenMp, RaggedBasinWithHolesAndIntervalOutput) {
    ScratchDir dir;
    test::WriteRaggedBasin(dir);
    ExpectSameOutputs(dir.path(), "basin.ctl", "zones.asc", 15);
}

}  // namespace
}  // namespace fluvor
