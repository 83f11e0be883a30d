// SIGTERM ends a run of fluvormpi64 on two processes with the same step on
// both, whether one process received it or both, and so does SIGUSR1 sent to
// mpirun: every process writes what a run writes at its end, and the program
// ends with 99, as fluvorvzo64 does (tests/e2e/stopped_run_test.cpp).
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "mpi/mpi_run.h"
#include "mpi/run_comparison.h"
#include "mpi/stopped_run.h"
#include "support/running_program.h"
#include "support/test_support.h"

namespace fluvor {
namespace {

namespace fs = std::filesystem;

class StoppedRunMpi : public test::CoarseDemoTest {};

// The three runs of a case split the cells alike: a split by measured speed
// would give each run a decomposition of its own.
const std::vector<long> kCellsPerProcess = {44, 40};

// ranks: the processes sent SIGTERM; none: mpirun is sent SIGUSR1, which it
// passes on to every process.
test::StopCase Case(const char* what, std::vector<int> ranks) {
    // The stopped run's directories of the processes live as long as the case.
    auto split = std::make_shared<std::unique_ptr<test::detail::SplitDirectories>>();
    return {what, "demo.ctl",
            [split](const fs::path& dir) {
                *split = std::make_unique<test::detail::SplitDirectories>(dir, "demo.ctl", kCellsPerProcess);
                std::vector<std::string> args = test::MpiRunArguments();
                args.insert(args.end(), {"--oversubscribe", "--allow-run-as-root", "--mca",
                                         "btl_vader_single_copy_mechanism", "none", "--mca", "mpi_yield_when_idle",
                                         "1", "--bind-to", "none"});
                const auto& dirs = (*split)->WorkDirs();
                for (std::size_t p = 0; p < dirs.size(); ++p) {
                    if (p > 0) args.push_back(":");
                    args.insert(args.end(), {"-np", "1", "--wdir", dirs[p].string(), test::ProgramPath("fluvormpi64"),
                                             "demo.ctl"});
                }
                return std::make_unique<test::RunningProgram>(dir, args, std::chrono::seconds(900));
            },
            [ranks](test::RunningProgram& run) {
                if (ranks.empty()) ::kill(run.Pid(), SIGUSR1);
                for (const int rank : ranks) {
                    const pid_t process = test::RankProcess(run.Pid(), rank);
                    ASSERT_GT(process, 0) << "no process of rank " << rank << " under mpirun " << run.Pid();
                    ::kill(process, SIGTERM);
                }
            },
            [](const fs::path& dir, const std::string& control) {
                const test::detail::SplitDirectories dirs(dir, control, kCellsPerProcess);
                return test::RunCommand("OMP_NUM_THREADS=1 " +
                                            test::MpiCommandInDirectories(dirs.WorkDirs(),
                                                                          test::ProgramPath("fluvormpi64"), control, 900),
                                        dir);
            },
            ranks.empty() ? "SIGUSR1" : "SIGTERM"};
}

TEST_F(StoppedRunMpi, SigtermToOneProcessStopsEveryProcessWithTheSameStep) {
    test::CheckStoppedRun(basin, Case("rank 1 alone", {1}));
}

TEST_F(StoppedRunMpi, SigtermToEveryProcessStopsThemOnce) {
    test::CheckStoppedRun(basin, Case("both ranks", {0, 1}));
}

// mpirun answers SIGTERM by killing the processes a second later; SIGUSR1 it
// passes on, and the run ends as with SIGTERM to every process.
TEST_F(StoppedRunMpi, SigusrOneToMpirunStopsEveryProcessWithSaving) {
    test::CheckStoppedRun(basin, Case("mpirun", {}));
}

// SIGUSR1 to mpirun while process 0 waits for the coupled partner: every
// process hands on the station records of the step before, its last.
TEST_F(StoppedRunMpi, AStopWhileWaitingForThePartnerHandsOnTheRecordsOfItsLastStep) {
    test::CheckStopWhileWaitingForThePartner(basin, Case("mpirun", {}));
}

}  // namespace
}  // namespace fluvor
