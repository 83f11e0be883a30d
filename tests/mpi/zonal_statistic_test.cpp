// Statistics files written by two, three and four MPI processes, each adding
// the cells of its own rows, are the same to the byte as those of a single
// process.
#include <gtest/gtest.h>

#include <sstream>

#include "mpi/mpi_run.h"
#include "mpi/zonal_statistic_scenario.h"
#include "support/test_support.h"

namespace fluvor {
namespace {

using test::ScratchDir;

TEST(MpiZonalStatistic, SeveralProcessesWriteTheFilesOfOne) {
    // This test program links the single-process layer: the reference run.
    ScratchDir single;
    {
        std::ostringstream console;
        DiagWriter writer(single.file("diag.xml"), 4, &console);
        test::RunStatisticsScenario(single.path().string() + "/", writer);
    }

    for (const int processes : {2, 3, 4}) {
        SCOPED_TRACE(std::to_string(processes) + " processes");
        ScratchDir parallel;
        const std::string worker = std::string(FLUVOR_BIN_DIR) + "/../tests/mpiworker_zonal_statistic";
        const auto r = test::RunCommand(
            test::MpiCommand(processes, worker, test::ShellQuote(parallel.path().string())), parallel.path());
        ASSERT_EQ(r.exitCode, 0) << r.output;

        for (int code : test::ScenarioWriteCodes()) {
            const std::string name = test::ScenarioFileName(code);
            const std::string expected = test::ReadFile(single.file(name));
            EXPECT_GT(test::SplitLines(expected).size(), 4u) << name;
            EXPECT_EQ(test::ReadFile(parallel.file(name)), expected) << name;
        }
    }
}

}  // namespace
}  // namespace fluvor
