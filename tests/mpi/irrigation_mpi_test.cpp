// Irrigation in runs of fluvormpi64 writes what fluvorvzo64 writes: the demo
// basin with its soil model and routing, a surface-water rule on two cells of
// three and a groundwater rule on the third, both irrigating on 1 January;
// the wells draw on the baseflow, or with the groundwater model on the
// aquifer's first layer in the soil columns, with the demo's tracer in the
// soil and below the table.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>

#include "mpi/demo_basin.h"
#include "mpi/demo_cloudburst.h"
#include "mpi/demo_irrigation.h"
#include "mpi/run_comparison.h"
#include "support/test_support.h"

namespace fluvor {
namespace {

using test::ScratchDir;

class IrrigationMpi : public ::testing::TestWithParam<bool> {};

TEST_P(IrrigationMpi, TwoAndThreeProcessesWriteTheStatisticsOfTheOpenMpProgram) {
    const bool aquifer = GetParam();
    ScratchDir basin;
    test::CopyShortDemoBasin(basin, 1, "", true, aquifer);
    std::string control = test::ReadFile(basin.file("demo.ctl"));
    if (aquifer) test::ReplaceOnce(control, "soilini = 0 gwini = 0", "soilini = 1 gwini = 2");
    test::SwitchOnDemoIrrigation(basin, control, "irr_gw.sta 2001\nirr_sw.sta 2001\n",
                                 "2\n10 river 1 2 0 0 1 1 1 24\n20 well 1 1 0 0 1 1 1 48\n",
                                 [](int n) { return n % 3 != 0 ? 10 : 20; });

    for (const int processes : {2, 3}) {
        SCOPED_TRACE(std::to_string(processes) + " processes");
        double irrigated = 0;
        test::RunComparison r =
            test::CompareWithOpenMpRun(basin.path(), "demo.ctl", "grids/zones.asc", processes, "",
                                       [&](const std::filesystem::path& run) {
                                           // The rules apply water from both origins.
                                           for (const char* file : {"output/irr_sw.sta", "output/irr_gw.sta"}) {
                                               const auto lines = test::SplitLines(test::ReadFile(run / file));
                                               ASSERT_GT(lines.size(), 5u) << file;
                                               std::istringstream row(lines[5]);
                                               double v = 0, last = 0;
                                               while (row >> v) last = v;
                                               irrigated += last > 0 ? 1 : 0;
                                           }
                                       });
        ASSERT_EQ(r.serialExit, 0) << r.output;
        // Each process writes the soil state of its own cells into a storage
        // content file of its own.
        std::erase_if(r.differences,
                      [](const std::string& d) { return d.rfind("output/storage_content_", 0) == 0; });
        test::ExpectSameOutputs(r, 8);
        EXPECT_EQ(irrigated, 2);
        for (const char* file : {"output/irr_sw.sta", "output/irr_gw.sta", "output/Qstat.tab", "output/precip.sta"})
            EXPECT_NE(std::find(r.compared.begin(), r.compared.end(), file), r.compared.end()) << file;
    }
}

INSTANTIATE_TEST_SUITE_P(, IrrigationMpi, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "WellsOnTheAquifer" : "WellsOnTheBaseflow");
                         });

}  // namespace
}  // namespace fluvor
