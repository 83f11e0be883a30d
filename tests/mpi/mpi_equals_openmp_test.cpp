// fluvormpi64 with one, two and three processes writes what fluvorvzo64
// writes: on the demo basin and on a small ragged basin with holes, standard
// grid statistics and interval output.
#include <gtest/gtest.h>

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
    const std::filesystem::path demo = std::filesystem::path(FLUVOR_SOURCE_DIR) / "examples" / "demo";
    for (const char* part : {"demo.ctl", "grids", "stations"})
        std::filesystem::copy(demo / part, basin.path() / part, std::filesystem::copy_options::recursive);
    std::filesystem::create_directories(basin.path() / "output" / "grids");
    // The first twelve days of the demo year (every model of the demo runs
    // from the first step on): four runs of the whole year would take minutes.
    const std::filesystem::path control = basin.path() / "demo.ctl";
    std::string text = test::ReadFile(control);
    const std::string endDay = "31      # end day\n12      # end month";
    ASSERT_NE(text.find(endDay), std::string::npos);
    text.replace(text.find(endDay), endDay.size(), "12      # end day\n1       # end month");
    test::WriteFile(control, text);
    ExpectSameOutputs(basin.path(), "demo.ctl", "grids/zones.asc", 8);
}

TEST(MpiEqualsOpenMp, RaggedBasinWithHolesAndIntervalOutput) {
    ScratchDir dir;
    test::WriteRaggedBasin(dir);
    ExpectSameOutputs(dir.path(), "basin.ctl", "zones.asc", 15);
}

}  // namespace
}  // namespace fluvor
