// SIGTERM ends a run of fluvorvzo64 or fluvorvco64 with the step it is at,
// with every output of a run's end and exit code 99, and the statistics rows
// of the days before are on disk while the run goes on (tests/mpi has
// fluvormpi64). The coarse demo.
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

test::StopCase Case(const char* what, const char* control, const char* program) {
    return {what, control,
            [program, control](const fs::path& dir) {
                return std::make_unique<test::RunningProgram>(
                    dir, std::vector<std::string>{test::ProgramPath(program), control}, std::chrono::seconds(900));
            },
            [](test::RunningProgram& run) { ::kill(run.Pid(), SIGTERM); },
            [program](const fs::path& dir, const std::string& ctl) {
                return test::RunCommand("OMP_NUM_THREADS=1 " + test::TimeLimit(900) +
                                            test::ShellQuote(test::ProgramPath(program)) + " " + ctl + " </dev/null",
                                        dir);
            }};
}

TEST_F(StoppedRun, SigtermEndsTheRunWithItsStepAndEveryEndOfRunOutput) {
    test::CheckStoppedRun(basin, Case("fluvorvzo64", "demo.ctl", "fluvorvzo64"));
}

TEST_F(StoppedRun, SigtermEndsTheTopmodelRunAlike) {
    test::CheckStoppedRun(basin, Case("fluvorvco64", "topmodel.ctl", "fluvorvco64"));
}

}  // namespace
}  // namespace fluvor
