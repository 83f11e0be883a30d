// The set-up of the unsaturated zone model on two and three processes of
// fluvormpi64 writes what fluvorvzo64 writes: the start-of-run summaries of
// the model log and the headers of the statistics files. Both runs end at
// the first soil step, which is not available yet.
#include <gtest/gtest.h>

#include "mpi/demo_basin.h"
#include "mpi/run_comparison.h"
#include "support/soil_model_demo.h"

namespace fluvor {
namespace {

using test::ScratchDir;

TEST(MpiSoilModelSetup, StartStateEqualsTheOpenMpRun) {
    for (const int processes : {2, 3}) {
        SCOPED_TRACE(processes);
        ScratchDir basin;
        test::CopyShortDemoBasin(basin, 1);
        const std::string control = test::WithSoilModel(test::ReadFile(basin.file("demo.ctl")), "0 0");
        ASSERT_FALSE(control.empty());
        test::WriteFile(basin.file("demo.ctl"), control);
        const test::RunComparison r = test::CompareWithOpenMpRun(basin.path(), "demo.ctl", "grids/zones.asc", processes);
        EXPECT_EQ(r.serialExit, 103) << r.output;
        EXPECT_EQ(r.mpiExit, 103) << r.output;
        EXPECT_TRUE(r.differences.empty()) << ::testing::PrintToString(r.differences);
        bool log = false;
        for (const std::string& f : r.compared) log = log || f == "modell_0.log";
        EXPECT_TRUE(log);
    }
}

}  // namespace
}  // namespace fluvor
