// fluvormpi64 with one, two and three processes writes what fluvorvzo64
// writes: on the demo basin and on a small ragged basin with holes, standard
// grid statistics and interval output.
#include <gtest/gtest.h>

#include "mpi/demo_basin.h"
#include "mpi/ragged_basin.h"
#include "mpi/run_comparison.h"

namespace fluvor {
namespace {

using test::ScratchDir;

void ExpectSameOutputs(const std::filesystem::path& basin, const std::string& control, const std::string& zones,
                       std::size_t atLeastFiles) {
    for (int processes = 1; processes <= 3; ++processes) {
        SCOPED_TRACE(std::to_string(processes) + " processes");
        test::ExpectSameOutputs(test::CompareWithOpenMpRun(basin, control, zones, processes), atLeastFiles);
    }
}

TEST(MpiEqualsOpenMp, DemoBasin) {
    ScratchDir basin;
    test::CopyShortDemoBasin(basin, 12);
    ExpectSameOutputs(basin.path(), "demo.ctl", "grids/zones.asc", 8);
}

TEST(MpiEqualsOpenMp, RaggedBasinWithHolesAndIntervalOutput) {
    ScratchDir dir;
    test::WriteRaggedBasin(dir);
    ExpectSameOutputs(dir.path(), "basin.ctl", "zones.asc", 15);
}

}  // namespace
}  // namespace fluvor
