// Special output files written by two MPI processes, each sampling the points
// of its own rows, are the same to the byte as those of a single process.
#include <gtest/gtest.h>

#include <sstream>

#include "mpi/special_output_scenario.h"
#include "support/test_support.h"

namespace fluvor {
namespace {

using test::ScratchDir;

TEST(MpiSpecialOutput, TwoProcessesWriteTheFileOfOne) {
    // This test program links the single-process layer: the reference run.
    ScratchDir single;
    {
        std::ostringstream console;
        DiagWriter writer(single.file("diag.xml"), 4, &console);
        test::RunSpecialOutputScenario(single.path().string() + "/", writer);
    }
    const std::string expected = test::ReadFile(single.file(test::SpecialOutputScenarioFile()));
    // The values a maximum over processes would lose are there to be kept.
    EXPECT_NE(expected.find("\t-12345.5\t-0\t1e+300\t"), std::string::npos) << expected;
    EXPECT_EQ(test::SplitLines(expected).size(), 3u + 3u + 1u) << expected;

    ScratchDir parallel;
    const std::string worker = std::string(FLUVOR_BIN_DIR) + "/../tests/mpiworker_special_output";
    const auto r = test::RunCommand(std::string(FLUVOR_MPIRUN) + " --oversubscribe --allow-run-as-root -np 2 " +
                                        test::ShellQuote(worker) + " " + test::ShellQuote(parallel.path().string()) +
                                        " </dev/null",
                                    parallel.path());
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(test::ReadFile(parallel.file(test::SpecialOutputScenarioFile())), expected);
}

}  // namespace
}  // namespace fluvor
