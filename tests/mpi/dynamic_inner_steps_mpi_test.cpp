// The soil model's dynamic inner step on 1, 2 and 3 processes of fluvormpi64
// writes what fluvorvzo64 writes: the coarse demo with every model on over
// two days of May.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "mpi/dynamic_step_demo.h"
#include "mpi/run_comparison.h"
#include "mpi/split_run.h"

namespace fluvor {
namespace {

namespace fs = std::filesystem;
using test::ScratchDir;

TEST(MpiDynamicInnerSteps, EveryProcessCountEqualsTheOpenMpRun) {
    ScratchDir scratch("dynamic-steps-mpi");
    const fs::path basin = scratch.path() / "basin";
    test::GenerateDynamicStepDemo(basin);
    ScratchDir run("run");
    test::PrepareSplitRun(basin, run.path(), "demo.ctl", {0, 1, 5}, {23, 2, 5}, false);
    for (const int processes : {1, 2, 3}) {
        SCOPED_TRACE(processes);
        const test::RunComparison r = test::CompareWithOpenMpRun(
            run.path(), "demo.ctl", "grids/zones.asc", processes, "", [](const fs::path& serial) {
                EXPECT_GT(test::MostInnerSteps(test::ReadFile((serial / "output/substeps.sta").string())), 1.0);
            });
        // Each process writes the storage content of its own cells.
        test::ExpectSameOutputs(r, 50, "storage_content_");
    }
}

}  // namespace
}  // namespace fluvor
