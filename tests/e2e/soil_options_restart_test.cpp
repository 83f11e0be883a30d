// Drains and permafrost across a restart: the coarse copy of the demo (every
// model on) with drains under every cell and the snow model's permafrost,
// two days of July run in one piece equal the same days run as two parts,
// the second starting from the state the first wrote, in every file either
// writes: the drained water of every step, the thaw depth and the snow-free
// and snow-cover days (standard grids written at the end of the first part
// and read by the second).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "mpi/soil_options_basins.h"
#include "mpi/split_run.h"

namespace fluvor {
namespace {

namespace fs = std::filesystem;
using test::ScratchDir;

test::RunResult RunProgram(const fs::path& dir) {
    return test::RunCommand(
        "OMP_NUM_THREADS=2 timeout 900 " + test::ShellQuote(test::ProgramPath("fluvorvzo64")) + " demo.ctl </dev/null",
        dir);
}

TEST(SoilOptionsRestart, DrainsAndPermafrostCarryOnAcrossARestart) {
    ScratchDir scratch("soil-options-restart");
    const fs::path basin = scratch.path() / "basin";
    test::GenerateCoarseDemo(basin);
    if (HasFatalFailure()) return;
    std::string control = test::ReadFile((basin / "demo.ctl").string());
    test::AddDrainsAndPermafrost(control, false);
    test::WriteFile((basin / "demo.ctl").string(), control);
    ScratchDir whole("whole"), first("first"), second("second");
    test::PrepareSplitRun(basin, whole.path(), "demo.ctl", {0, 1, 7}, {23, 2, 7}, false);
    test::PrepareSplitRun(basin, first.path(), "demo.ctl", {0, 1, 7}, {23, 1, 7}, false);
    test::PrepareSplitRun(basin, second.path(), "demo.ctl", {0, 2, 7}, {23, 2, 7}, true);
    // The second part reads the permafrost's grids the first wrote.
    std::string resumed = test::ReadFile(second.file("demo.ctl"));
    for (const char* grid : {"thaw.asc  PermafrostThawDepth", "snowfree.asc  SnowFreeDaysGrid",
                             "snowcover.asc  SnowCoverDaysGrid"})
        test::ReplaceOnce(resumed, std::string(grid) + "  fillcode = 0  readcode = 0",
                          std::string(grid) + "  fillcode = 0  readcode = 1");
    test::WriteFile(second.file("demo.ctl"), resumed);
    for (const ScratchDir* dir : {&whole, &first}) {
        const auto r = RunProgram(dir->path());
        ASSERT_EQ(r.exitCode, 0) << r.output;
    }
    // What the restart must carry: thawed ground and drained water.
    EXPECT_GT(test::BinaryGridMax(first.file("output/thaw.asc")), 0.05);
    EXPECT_GT(test::BinaryGridMax(first.file("output/snowfree.asc")), 0.9);
    EXPECT_GT(test::BinaryGridMax(first.file("output/qdrain.asc")), 0);
    test::CarryState(first.path(), second.path());
    const auto r = RunProgram(second.path());
    ASSERT_EQ(r.exitCode, 0) << r.output;
    int compared = 0;
    EXPECT_EQ(test::CompareSplitRun(whole.path(), first.path(), second.path(), compared), std::vector<std::string>{});
    EXPECT_GT(compared, 50);
}

}  // namespace
}  // namespace fluvor
