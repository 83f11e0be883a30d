// The unsaturated zone model on two and three processes of fluvormpi64 writes
// what fluvorvzo64 writes over the demo's first day: the start-of-run and
// end-of-run summaries of the model log, the statistics files and the grids.
// Left out: the runoff state files. Every process writes its own, and the
// zones beyond the first hold each process's own cells' water in transit
// (only what reaches the outlet is summed on process 0), so their contents
// depend on the number of processes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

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
        EXPECT_EQ(r.serialExit, 0) << r.output;
        EXPECT_EQ(r.mpiExit, 0) << r.output;
        std::vector<std::string> differences;
        for (const std::string& d : r.differences)
            if (d.rfind("output/storage.ftz_", 0) != 0) differences.push_back(d);
        EXPECT_TRUE(differences.empty()) << ::testing::PrintToString(r.differences);
        bool log = false;
        bool runoff = false;
        for (const std::string& f : r.compared) {
            log = log || f == "modell_0.log";
            runoff = runoff || f == "output/qg.stat";
        }
        EXPECT_TRUE(log);
        EXPECT_TRUE(runoff);
    }
}

}  // namespace
}  // namespace fluvor
