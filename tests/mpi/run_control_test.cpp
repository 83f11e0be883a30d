// Ctrl-C seen by a worker process of fluvormpi64 alone still opens the menu on
// process 0, and the answer read there ends every process.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "mpi/mpi_run.h"
#include "mpi/ragged_basin.h"
#include "support/coupling_partner.h"
#include "support/running_program.h"
#include "support/time_limit.h"

namespace fluvor {
namespace {

using test::ScratchDir;

constexpr auto kTimeout = std::chrono::seconds(900);
constexpr const char* kRepeated = "SpinUp reached end of defined time range for run #";
constexpr const char* kMenu = "choose one of the above options: ";

using test::RankProcess;

TEST(MpiCtrlC, AWorkersCtrlCOpensTheMenuAndTheAnswerOneEndsEveryProcessWith99) {
    ScratchDir dir;
    // A spin-up of many repetitions of the ragged basin's 30 steps.
    test::WriteRaggedBasin(dir, {{"[SpinUp]", "1\n0\n100000\n1\nelevation_model 1000 lin\n"}});
    test::WriteFile(dir.file("MpiSpeedFactor.dat"), "1\n");
    std::vector<std::string> args = test::MpiRunArguments();
    args.insert(args.end(), {"--oversubscribe", "--allow-run-as-root", "--mca", "btl_vader_single_copy_mechanism",
                             "none", "-np", "2", test::ProgramPath("fluvormpi64"), "basin.ctl"});
    test::RunningProgram run(dir.path(), args, kTimeout);
    ASSERT_TRUE(run.WaitFor(kRepeated)) << run.seen;
    const pid_t worker = RankProcess(run.Pid(), 1);
    ASSERT_GT(worker, 0) << "no process of rank 1 under mpirun " << run.Pid();
    ASSERT_TRUE(run.InterruptUntil(kMenu, 0, [worker] { ::kill(worker, SIGINT); })) << run.seen;
    const std::size_t menuAt = run.seen.find(kMenu);
    // Spare answers serve a menu that a second, early signal may have asked for.
    run.Send("1\n1\n1\n");
    EXPECT_EQ(run.Wait(), 99) << run.seen.substr(menuAt);
    // The spin-up ends too, on every process, after the step of the answer.
    EXPECT_EQ(run.seen.find(kRepeated, menuAt), std::string::npos) << run.seen.substr(menuAt);
    EXPECT_NE(run.seen.find("exitcode 99", menuAt), std::string::npos) << run.seen.substr(menuAt);
}

TEST(MpiCtrlC, AWorkersCtrlCWhileWaitingForThePartnerOpensTheMenuAfterTheWait) {
    ScratchDir dir;
    test::WriteRaggedBasin(dir, {{"[ExternalCoupling]", "1\npartner.sem\n0\nD\n60\n1\next_in.asc depth 0 0\n1\n"
                                                        "x_now.asc depth Now\n0\ninform.sem\nReady\n"}});
    test::WriteFile(dir.file("MpiSpeedFactor.dat"), "1\n");
    // The partner writes its first files only when the test lets it.
    test::WriteFile(dir.file("partner.sh"),
                    test::CouplingPartnerScript(
                        test::PartnerWaitWhile("[ ! -f go ]") +
                        "grid() { { printf 'ncols 8\\nnrows 10\\nxllcorner 1000\\nyllcorner 2000\\ncellsize 100\\n"
                        "NODATA_value -9999\\n'; r=0; while [ $r -lt 10 ]; do echo \"$1 $1 $1 $1 $1 $1 $1 $1\"; "
                        "r=$((r+1)); done; } > ext_in.tmp && mv ext_in.tmp ext_in.asc; }\n",
                        {"2", "5"}, "Command=Continue;"));
    const std::string command = std::string("sh partner.sh > partner.log 2>&1 & exec ") + test::MpiRunProgram() +
                                " --oversubscribe --allow-run-as-root --mca btl_vader_single_copy_mechanism none "
                                "-np 2 " +
                                test::ShellQuote(test::ProgramPath("fluvormpi64")) + " basin.ctl";
    test::RunningProgram run(dir.path(), {"/bin/sh", "-c", command}, kTimeout);
    const bool waiting = run.WaitFor("waiting for external synchronisation file partner.sem");
    const pid_t worker = waiting ? RankProcess(run.Pid(), 1) : -1;
    if (worker > 0) ::kill(worker, SIGINT);
    test::WriteFile(dir.file("go"), "");
    ASSERT_TRUE(waiting) << run.seen;
    ASSERT_GT(worker, 0) << "no process of rank 1 under mpirun " << run.Pid();
    // The partner said "Continue": the Ctrl-C is not taken for a command but
    // opens the menu, and the answer 0 lets the run go on to its end.
    ASSERT_TRUE(run.WaitFor(kMenu)) << run.seen;
    run.Send("0\n");
    EXPECT_EQ(run.Wait(), 0) << run.seen;
    // The partner, which nobody waits for here, moves the last inform file
    // away only at its next look after the program ended.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(test::GuardSeconds(60));
    while (!std::filesystem::exists(dir.file("inform_5")) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(test::ReadFile(dir.file("inform_5")), "Command=Finish;");
}

}  // namespace
}  // namespace fluvor
