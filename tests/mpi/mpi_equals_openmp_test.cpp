// fluvormpi64 with one, two and three processes writes what fluvorvzo64
// writes: on the demo basin with every model on and on a small ragged basin
// with holes, standard grid statistics and interval output.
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
                       std::size_t atLeastFiles, const std::vector<std::string>& mustCompare = {},
                       const std::string& besides = "") {
    for (int processes = 1; processes <= 3; ++processes) {
        SCOPED_TRACE(std::to_string(processes) + " processes");
        const test::RunComparison r = test::CompareWithOpenMpRun(basin, control, zones, processes);
        test::ExpectSameOutputs(r, atLeastFiles, besides);
        for (const std::string& file : mustCompare)
            EXPECT_NE(std::find(r.compared.begin(), r.compared.end(), file), r.compared.end()) << file;
    }
}

// Every model of the demo on (snow, layered snow, glacier, interception,
// silting-up, soil with heat transfer and re-infiltration, surface routing,
// groundwater, irrigation, channel routing) for its first days. Every process
// keeps the runoff in transit of its own cells in its own state file; every
// other file is the same to the byte.
TEST(MpiEqualsOpenMp, DemoBasin) {
    ScratchDir basin;
    test::CopyShortDemoBasin(basin, 3, "", true, true);
    ExpectSameOutputs(basin.path(), "demo.ctl", "grids/zones.asc", 100,
                      {"output/etp.sum", "output/evap.sum", "output/throughfall.sum", "output/ei.sum",
                       "output/qdsu.sum", "output/sdisp.sta", "output/qgsr.sta", "output/gwn.sum", "output/qb.sum",
                       "output/gwstand.mit", "output/Qstat.tab", "output/trc_chlgrou1.sta", "output/trc_chlunsat.sta",
                       "output/trc_chlSurfa.sta", "output/trc_chlrouti.sta"},
                      "storage_content_");
}

TEST(MpiEqualsOpenMp, RaggedBasinWithHolesAndIntervalOutput) {
    ScratchDir dir;
    test::WriteRaggedBasin(dir);
    ExpectSameOutputs(dir.path(), "basin.ctl", "zones.asc", 15);
}

}  // namespace
}  // namespace fluvor
