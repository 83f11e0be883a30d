// Special output files written by two MPI processes, each sampling the points
// of its own rows, are the same to the byte as those of a single process.
#include <gtest/gtest.h>

#include <sstream>

#include "mpi/mpi_run.h"
#include "mpi/special_output_scenario.h"
#include "support/small_basin.h"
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
    const auto r = test::RunCommand(test::MpiCommand(2, worker, test::ShellQuote(parallel.path().string())),
                                    parallel.path());
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(test::ReadFile(parallel.file(test::SpecialOutputScenarioFile())), expected);
}

TEST(MpiSpecialOutput, TwoProcessesOfTheMpiProgramWriteTheFileOfTheOpenMpProgram) {
    const auto run = [](const std::string& command) {
        ScratchDir dir;
        test::SmallBasin basin(4);
        basin.AddMeteoInput("temperature", "station.dat");
        test::WriteFile(dir.file("station.dat"), test::HourlyStationFile(6));
        basin.control.Set("[special_output]",
                          "1\n60\nnumfiles = 1;\n{\nheader = elevation; filename = points.txt;\n"
                          "entity { ID = [elevation_model]; Symbol = dem; Xcoords = 1050 1150 1250 1050 1150 1250; "
                          "Ycoords = 2150 2150 2150 2050 2050 2050; }\n}\n");
        basin.Write(dir);
        const auto r = test::RunCommand(command + " basin.ctl </dev/null", dir.path());
        EXPECT_EQ(r.exitCode, 0) << r.output;
        return test::ReadFile(dir.file("points.txt"));
    };
    const std::string single = run(test::ShellQuote(test::ProgramPath("fluvorvzo64")));
    EXPECT_EQ(test::SplitLines(single).size(), 3u + 4u + 1u) << single;
    const std::string parallel =
        run(test::MpiRunPrefix(600) + " -np 2 " + test::ShellQuote(test::ProgramPath("fluvormpi64")));
    EXPECT_EQ(parallel, single);
}

}  // namespace
}  // namespace fluvor
