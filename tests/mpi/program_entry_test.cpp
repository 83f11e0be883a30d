// fluvormpi64 under mpirun: one diagnostics file, the console prefix and the
// MPI/OpenMP report.
#include <gtest/gtest.h>

#include <filesystem>

#include "mpi/mpi_run.h"
#include "support/small_basin.h"
#include "support/test_support.h"

namespace fluvor {
namespace {

using test::ScratchDir;

TEST(MpiProgramEntry, OnlyProcessZeroWritesItsNamedFile) {
    ScratchDir dir;
    test::SmallBasin().Write(dir);
    const auto r = test::RunCommand(
        test::MpiCommand(2, test::ProgramPath("fluvormpi64"), "-diagfile:run.diag basin.ctl"), dir.path());
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(std::filesystem::exists(dir.file("run_0.xml")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("run_1.xml")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("run.diag")));
    // Lines of the other process may arrive between process 0's lines, so each
    // line of process 0 is looked for on its own.
    EXPECT_NE(r.output.find(std::string(76, '-') + "\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("(mpi-rank  0) Fluvor (MPI) \n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("(mpi-rank  0) 64-bit Version on Linux \n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("this is the MPI-Version of Fluvor, here is instance 1 of 2"), std::string::npos);
    EXPECT_NE(r.output.find("this is the MPI-Version of Fluvor, here is instance 2 of 2"), std::string::npos);
    EXPECT_NE(r.output.find("OpenMP threads total for MPI process 1"), std::string::npos);
    EXPECT_NE(r.output.find("exitcode 0\n"), std::string::npos);
    EXPECT_NE(r.output.find("(mpi-rank  0) o.k.\n"), std::string::npos);
    const auto xml = test::ReadFile(dir.file("run_0.xml"));
    EXPECT_NE(xml.find("here is instance 1 of 2\"/>"), std::string::npos);
}

// A command line without a control file (a batch script's unset variable)
// or with an option the program does not have ends every process with the
// usage and 2, and nothing runs.
TEST(MpiProgramEntry, CommandLineWithoutAControlFileOrWithAnUnknownOptionEndsWith2) {
    struct Case {
        std::string arguments;
        std::string unknown;  // the option the refusal names, or empty
    };
    const Case cases[] = {
        {"-diagfile:batch.xml", ""},
        {"-diagfile:batch.xml -dumpmode", ""},
        {"-diagfile:batch.xml basin.ctl -dumpmode:3x -mode", "-mode"},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        test::SmallBasin().Write(dir);
        const auto r =
            test::RunCommand(test::MpiCommand(2, test::ProgramPath("fluvormpi64"), c.arguments, 120), dir.path());
        EXPECT_EQ(r.exitCode, 2) << c.arguments << "\n" << r.output;
        EXPECT_NE(r.output.find("usage: fluvorvz[o]<32|64>|fluvormpi64"), std::string::npos) << r.output;
        if (!c.unknown.empty())
            EXPECT_NE(r.output.find("Error in argument list: unknown option " + c.unknown + "\n"), std::string::npos)
                << r.output;
        EXPECT_FALSE(std::filesystem::exists(dir.file("basin.ctl.intern"))) << c.arguments;
        const auto xml = test::ReadFile(dir.file("batch_0.xml"));
        EXPECT_NE(xml.find("description= \"Program aborted with exit code 2\"/>"), std::string::npos) << xml;
        EXPECT_NE(xml.find("</Diag>"), std::string::npos) << xml;
    }
}

TEST(MpiProgramEntry, FatalErrorAbortsEveryProcessWithItsCode) {
    ScratchDir dir;
    const auto r = test::RunCommand(test::MpiCommand(2, test::ProgramPath("fluvormpi64"), "missing.ctl"), dir.path());
    EXPECT_EQ(r.exitCode, 28) << r.output;
    const auto xml = test::ReadFile(dir.file("Fluvor_Diag_0.xml"));
    EXPECT_NE(xml.find("description= \"Program aborted with exit code 28\"/>"), std::string::npos);
    EXPECT_NE(xml.find("</Diag>"), std::string::npos);
}

TEST(MpiProgramEntry, FaultOnEveryProcessStillLeavesAWholeDiagnosticsFile) {
    ScratchDir dir;
    // A control file without its sections fails on every process alike.
    test::WriteFile(dir.file("bare.ctl"), "[nothing]\n");
    const auto r = test::RunCommand(test::MpiCommand(2, test::ProgramPath("fluvormpi64"), "bare.ctl"), dir.path());
    EXPECT_EQ(r.exitCode, 17) << r.output;
    const auto xml = test::ReadFile(dir.file("Fluvor_Diag_0.xml"));
    EXPECT_NE(xml.find("description= \"Program aborted with exit code 17\"/>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("</Diag>"), std::string::npos);
    // Process 0 reports it; the other process, which found it too, adds nothing.
    EXPECT_EQ(test::Occurrences(r.output, "Program aborted with exit code 17\n"), 1) << r.output;
    EXPECT_EQ(r.output.find("(mpi-rank  1)"), std::string::npos) << r.output;
}

}  // namespace
}  // namespace fluvor
