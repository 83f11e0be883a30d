// SIGTERM or SIGUSR1 ends a run of fluvorvzo64 or fluvorvco64 with the step
// it is at, with every output of a run's end and exit code 99, and the
// statistics rows of the days before are on disk while the run goes on
// (tests/mpi has fluvormpi64). The coarse demo.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "mpi/stopped_run.h"
#include "support/running_program.h"
#include "support/small_basin.h"
#include "support/test_support.h"

namespace fluvor {
namespace {

namespace fs = std::filesystem;

class StoppedRun : public test::CoarseDemoTest {};

test::StopCase Case(const char* what, const char* control, const char* program, int signal) {
    return {what, control,
            [program, control](const fs::path& dir) {
                return std::make_unique<test::RunningProgram>(
                    dir, std::vector<std::string>{test::ProgramPath(program), control}, std::chrono::seconds(900));
            },
            [signal](test::RunningProgram& run) { ::kill(run.Pid(), signal); },
            [program](const fs::path& dir, const std::string& ctl) {
                return test::RunCommand("OMP_NUM_THREADS=1 " + test::TimeLimit(900) +
                                            test::ShellQuote(test::ProgramPath(program)) + " " + ctl + " </dev/null",
                                        dir);
            },
            signal == SIGUSR1 ? "SIGUSR1" : "SIGTERM"};
}

// SIGUSR1 is the stop mpirun passes on; the programs without MPI answer it
// alike, so that one batch script serves all three.
TEST_F(StoppedRun, SigtermEndsTheRunWithItsStepAndEveryEndOfRunOutput) {
    for (const int signal : {SIGTERM, SIGUSR1})
        test::CheckStoppedRun(basin, Case("fluvorvzo64", "demo.ctl", "fluvorvzo64", signal));
}

TEST_F(StoppedRun, SigtermEndsTheTopmodelRunAlike) {
    for (const int signal : {SIGTERM, SIGUSR1})
        test::CheckStoppedRun(basin, Case("fluvorvco64", "topmodel.ctl", "fluvorvco64", signal));
}

// A stop signal while the model is being built is kept: the run's first
// step is its last (or a later one, should the signal come after the model
// was built), with every output of a run's end, exit code 99 and the
// diagnostics file closed.
TEST_F(StoppedRun, SigtermWhileTheModelIsBuiltEndsTheRunWithItsFirstStep) {
    test::ScratchDir dir("building");
    test::PrepareSplitRun(basin, dir.path(), "demo.ctl", {0, 1, 1}, {23, 20, 1}, false, false, false, true);
    test::RunningProgram run(dir.path(), {test::ProgramPath("fluvorvzo64"), "demo.ctl"}, std::chrono::seconds(900));
    // The banner comes before the models are built.
    ASSERT_TRUE(run.WaitFor("Version: ")) << run.seen;
    ::kill(run.Pid(), SIGTERM);
    EXPECT_EQ(run.Wait(), 99) << run.seen;
    EXPECT_NE(run.seen.find("SIGTERM received: the run ends with this step"), std::string::npos) << run.seen;
    EXPECT_TRUE(test::ReadFile(dir.file("Fluvor_Diag.xml")).ends_with("</Diag>\n"));
    bool storage = false;
    for (const auto& entry : fs::directory_iterator(dir.path() / "output"))
        storage = storage || entry.path().filename().string().rfind("storage_content", 0) == 0;
    EXPECT_TRUE(storage) << "no storage content file";
}

// A stop while the run waits for its coupled partner hands on the station
// records of the step before, its last.
TEST_F(StoppedRun, AStopWhileWaitingForThePartnerHandsOnTheRecordsOfItsLastStep) {
    test::CheckStopWhileWaitingForThePartner(basin, Case("fluvorvzo64", "demo.ctl", "fluvorvzo64", SIGTERM));
}

}  // namespace
}  // namespace fluvor
