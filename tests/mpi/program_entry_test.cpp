// fluvormpi64 under mpirun: one diagnostics file, the console prefix and the
// MPI/OpenMP report.
#include <gtest/gtest.h>

#include <filesystem>

#include "mpi/mpi_run.h"
#include "support/test_support.h"

namespace fluvor {
namespace {

using test::ScratchDir;

TEST(MpiProgramEntry, OnlyProcessZeroWritesItsNamedFile) {
    ScratchDir dir;
    const auto r =
        test::RunCommand(test::MpiCommand(2, test::ProgramPath("fluvormpi64"), "-diagfile:run.diag"), dir.path());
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
