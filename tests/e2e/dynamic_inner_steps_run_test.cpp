// The soil model's dynamic inner step in a whole run (the coarse demo with
// every model on, two days of May): one thread or three write the same bytes,
// and the run cut in two by a restart equals the run in one piece.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "mpi/dynamic_step_demo.h"
#include "mpi/split_run.h"
#include "support/test_support.h"

namespace fluvor {
namespace {

namespace fs = std::filesystem;
using test::ScratchDir;

test::RunResult RunWithThreads(const fs::path& dir, const std::string& control, int threads) {
    return test::RunCommand("OMP_NUM_THREADS=" + std::to_string(threads) + " timeout 900 " +
                                test::ShellQuote(test::ProgramPath("fluvorvzo64")) + " " + control + " </dev/null",
                            dir);
}

TEST(DynamicInnerStepsRun, ThreadCountsAgreeAndARestartContinuesExactly) {
    ScratchDir scratch("dynamic-steps");
    const fs::path basin = scratch.path() / "basin";
    test::GenerateDynamicStepDemo(basin);

    ScratchDir one("one"), three("three");
    for (const ScratchDir* dir : {&one, &three})
        test::PrepareSplitRun(basin, dir->path(), "demo.ctl", {0, 1, 5}, {23, 2, 5}, false);
    const auto a = RunWithThreads(one.path(), "demo.ctl", 1);
    ASSERT_EQ(a.exitCode, 0) << a.output;
    const auto b = RunWithThreads(three.path(), "demo.ctl", 3);
    ASSERT_EQ(b.exitCode, 0) << b.output;
    // The rain of 2 May calls for more than one inner step somewhere.
    EXPECT_GT(test::MostInnerSteps(test::ReadFile(one.file("output/substeps.sta"))), 1.0);
    int files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(one.path() / "output")) {
        if (!entry.is_regular_file()) continue;
        const fs::path rel = fs::relative(entry.path(), one.path());
        EXPECT_EQ(test::ReadFile(entry.path().string()), test::ReadFile((three.path() / rel).string())) << rel;
        ++files;
    }
    EXPECT_GT(files, 50);

    const test::Split split{"dynamic inner steps", "demo.ctl", {0, 1, 5}, {23, 1, 5}, {0, 2, 5}, {23, 2, 5},
                            {}, nullptr, false};
    test::CheckSplitRun(basin, split, [](const fs::path& dir, const std::string& control) {
        return RunWithThreads(dir, control, 2);
    });
}

}  // namespace
}  // namespace fluvor
