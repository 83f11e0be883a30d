// Steering a running fluvorvzo64: a real SIGINT and the answer to its menu on
// standard input, and a coupled partner model (a shell script) exchanging
// grids, statistics and commands through files.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cmath>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/ascii_grid.h"
#include "support/small_basin.h"
#include "support/test_support.h"

namespace fluvor {
namespace {

using test::ReadFile;
using test::ScratchDir;
using test::SmallBasin;

// Generous: the machine may be loaded by other builds.
constexpr auto kTimeout = std::chrono::seconds(300);

// fluvorvzo64 as a child process with pipes on its standard input and output.
class RunningFluvor {
public:
    RunningFluvor(const ScratchDir& dir, const std::string& controlFile) {
        int in[2], out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0) throw std::runtime_error("pipe");
        pid = ::fork();
        if (pid == 0) {
            ::dup2(in[0], STDIN_FILENO);
            ::dup2(out[1], STDOUT_FILENO);
            ::dup2(out[1], STDERR_FILENO);
            ::close(in[1]);
            ::close(out[0]);
            if (::chdir(dir.path().c_str()) != 0) ::_exit(127);
            // A basin of six cells gains nothing from threads, and hundreds of
            // thousands of steps with a team barrier each crawl on a machine
            // loaded by other builds.
            ::setenv("OMP_NUM_THREADS", "1", 1);
            const std::string program = test::ProgramPath("fluvorvzo64");
            ::execl(program.c_str(), program.c_str(), controlFile.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        input = in[1];
        output = out[0];
    }
    ~RunningFluvor() {
        if (pid > 0 && !exited) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        ::close(input);
        ::close(output);
    }
    // Reads the output until it holds text at or after from; false at the
    // end of the output or after the timeout.
    bool WaitFor(const std::string& text, std::size_t from = 0) {
        const auto deadline = std::chrono::steady_clock::now() + kTimeout;
        while (text.empty() || seen.find(text, from) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline || !ReadSome(100)) return false;
        }
        return true;
    }
    void Send(const std::string& text) { ASSERT_EQ(::write(input, text.data(), text.size()), (ssize_t)text.size()); }
    void Interrupt() { ::kill(pid, SIGINT); }
    bool Alive() {
        if (exited) return false;
        int status = 0;
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) Finish(status);
        return !exited;
    }
    // The exit code once the program ended (the output read to its end).
    int Wait() {
        while (ReadSome(1000)) {
        }
        if (!exited) {
            int status = 0;
            ::waitpid(pid, &status, 0);
            Finish(status);
        }
        return code;
    }
    std::string seen;

private:
    void Finish(int status) {
        exited = true;
        code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    // False at the end of the output.
    bool ReadSome(int waitMs) {
        pollfd p{output, POLLIN, 0};
        if (::poll(&p, 1, waitMs) <= 0) return true;
        char buffer[4096];
        const ssize_t n = ::read(output, buffer, sizeof buffer);
        if (n <= 0) return false;
        seen.append(buffer, static_cast<std::size_t>(n));
        return true;
    }
    pid_t pid = -1;
    int input = -1;
    int output = -1;
    bool exited = false;
    int code = -1;
};

std::size_t DataRows(const std::string& path) {
    if (!std::filesystem::exists(path)) return 0;
    std::size_t rows = 0;
    const auto lines = test::SplitLines(ReadFile(path));
    for (std::size_t k = 3; k < lines.size(); ++k) rows += lines[k].empty() ? 0 : 1;
    return rows;
}

constexpr const char* kRepeated = "SpinUp reached end of defined time range for run #";
constexpr const char* kMenu = "choose one of the above options: ";

// A spin-up of many repetitions of 48 hourly steps, statistics every step:
// long enough to be interrupted, and the first repetition's INFO line shows
// that the loop (and its Ctrl-C handler) runs.
void WriteLongRun(const ScratchDir& dir, int repetitions) {
    SmallBasin basin(48);
    basin.control.Set("[standard_grids]", "1\ndem.asc elevation fillcode = 0 statfile = elevation.sta statcode = 2001\n");
    test::WriteFile(dir.file("station.dat"), test::HourlyStationFile(48));
    basin.AddMeteoInput("temperature", "station.dat");
    basin.control.Set("[SpinUp]", "1\n0\n" + std::to_string(repetitions) + "\n1\nelevation_model 1000 lin\n");
    basin.Write(dir);
}

// Interrupts the run once its loop runs; true when the menu came.
bool OpenMenu(RunningFluvor& run) {
    if (!run.WaitFor(kRepeated)) return false;
    run.Interrupt();
    return run.WaitFor(kMenu);
}

TEST(CtrlC, AnswerOneEndsAfterTheStepWith99) {
    ScratchDir dir;
    WriteLongRun(dir, 100000);
    RunningFluvor run(dir, "basin.ctl");
    ASSERT_TRUE(OpenMenu(run)) << run.seen;
    const std::size_t menuAt = run.seen.find(kMenu);
    run.Send("1\n");
    EXPECT_EQ(run.Wait(), 99) << run.seen;
    // The spin-up stops too: no repetition starts after the answer.
    EXPECT_EQ(run.seen.find(kRepeated, menuAt), std::string::npos) << run.seen.substr(menuAt);
    // Every row up to the last step is written, and the last step is a whole
    // number of steps into the period run at the time.
    const std::size_t rows = DataRows(dir.file("elevation.sta"));
    EXPECT_GE(rows, 48u);
    EXPECT_LT(rows, 100000u * 48u);
}

TEST(CtrlC, AnswerThreeFlushesAndTheRunGoesOnToItsEnd) {
    ScratchDir dir;
    // About 200000 steps: seconds of running after the answer.
    constexpr int kRepetitions = 4000;
    WriteLongRun(dir, kRepetitions);
    RunningFluvor run(dir, "basin.ctl");
    ASSERT_TRUE(OpenMenu(run)) << run.seen;
    run.Send("3\n");
    // The rows reach the file while the run goes on: the buffer holds far
    // more than these.
    bool onDiskWhileRunning = false;
    const auto deadline = std::chrono::steady_clock::now() + kTimeout;
    while (!onDiskWhileRunning && run.Alive() && std::chrono::steady_clock::now() < deadline) {
        onDiskWhileRunning = DataRows(dir.file("elevation.sta")) >= 48 && run.Alive();
        if (!onDiskWhileRunning) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(onDiskWhileRunning);
    EXPECT_EQ(run.Wait(), 0) << run.seen.substr(0, 3000);
    EXPECT_EQ(DataRows(dir.file("elevation.sta")), static_cast<std::size_t>(kRepetitions) * 48u);
}

TEST(CtrlC, AnswerZeroContinuesAndAnotherCtrlCOpensTheMenuAgain) {
    ScratchDir dir;
    WriteLongRun(dir, 100000);
    RunningFluvor run(dir, "basin.ctl");
    ASSERT_TRUE(OpenMenu(run)) << run.seen;
    const std::size_t first = run.seen.find(kMenu);
    run.Send("0\n");
    // A repetition after the answer shows the run went on; the second
    // Ctrl-C must open the menu again rather than end the program.
    ASSERT_TRUE(run.WaitFor(kRepeated, first)) << run.seen.substr(first);
    run.Interrupt();
    ASSERT_TRUE(run.WaitFor(kMenu, first + 1)) << run.seen.substr(first);
    run.Send("2\n");
    EXPECT_EQ(run.Wait(), 98) << run.seen.substr(first);
    EXPECT_NE(run.seen.find("program manually killed by pressing Ctrl-C and selecting 2!"), std::string::npos);
}

// A control file of 48 hourly steps coupled day by day through the files of
// the working directory; the partner's grids go into the standard grid
// "land_cover", whose statistics are written every step.
SmallBasin CoupledBasin(const ScratchDir& dir, const std::string& internalName = "land_cover") {
    SmallBasin basin(48);
    basin.control.Set("[output_interval]", "0\n0\n0\n60\nWriteAsciiGrids = 1\n");
    basin.control.Set("[standard_grids]", "1\nlu.asc land_cover fillcode = 0 statfile = land_cover.sta statcode = 2001\n");
    test::WriteFile(dir.file("lu.asc"), test::AsciiGridText(3, 2, std::vector<double>(6, 1)));
    test::WriteFile(dir.file("station.dat"), test::HourlyStationFile(48));
    basin.AddMeteoInput("temperature", "station.dat");
    basin.control.Set("[ExternalCoupling]", "1\npartner.sem\n0\nD\n60\n1\next_in.asc " + internalName +
                                                " 0 0\n4\nx_sum.asc land_cover Sum\nx_mean.asc land_cover Mean\n"
                                                "x_total.asc land_cover SumTotal_DM\nx_now.asc land_cover Now\n"
                                                "2\ns_sum.txt land_cover Sum\ns_total.txt land_cover SumTotal\n"
                                                "inform.sem\nReady\n");
    return basin;
}

// The partner: per day a grid of the given value and the semaphore file with
// the command, then it waits for the inform file, keeps copies of what the
// program wrote and notes whether its grid and semaphore were deleted.
std::string Partner(const std::vector<std::string>& values, const std::string& command) {
    std::string script =
        "grid() { printf 'ncols 3\\nnrows 2\\nxllcorner 1000\\nyllcorner 2000\\ncellsize 100\\nNODATA_value -9999\\n"
        "%s %s %s\\n-9999 %s %s\\n' $1 $1 $1 $1 $1 > ext_in.tmp && mv ext_in.tmp ext_in.asc; }\n"
        "for v in";
    for (const std::string& v : values) script += " " + v;
    script += "; do\n  grid $v\n  echo '" + command +
              "' > partner.tmp && mv partner.tmp partner.sem\n"
              "  n=0; while [ ! -f inform.sem ]; do sleep 0.02; n=$((n+1)); [ $n -gt 12000 ] && exit 1; done\n"
              "  [ -f ext_in.asc ] || [ -f partner.sem ] || echo deleted > deleted_$v\n"
              "  for f in x_sum.asc x_mean.asc x_total.asc x_now.asc s_sum.txt s_total.txt; do\n"
              "    [ -f $f ] && cp $f $v.$f; done\n"
              "  mv inform.sem inform_$v\n"
              "done\n";
    return script;
}

test::RunResult RunCoupled(const ScratchDir& dir, const std::string& partner) {
    test::WriteFile(dir.file("partner.sh"), partner);
    // Both in the directory; the program is stopped should the handshake
    // hang, before the test's own time runs out.
    return test::RunCommand("(sh partner.sh > partner.log 2>&1 & timeout 240 " +
                                test::ShellQuote(test::ProgramPath("fluvorvzo64")) +
                                " basin.ctl </dev/null; code=$?; wait; exit $code)",
                            dir.path());
}

// Every cell of the basin holds value, the cell outside it nodata.
void ExpectBasinGrid(const std::string& path, double value) {
    const auto grid = test::ReadAsciiGrid(path);
    for (int row = 1; row <= 2; ++row)
        for (int col = 1; col <= 3; ++col) {
            const double expected = (row == 2 && col == 1) ? -9999 : value;
            EXPECT_NEAR(grid.At(row, col), expected, 1e-9) << path << " " << row << "," << col;
        }
}

TEST(Coupling, PeriodsExchangeGridsSumsAndStatistics) {
    ScratchDir dir;
    CoupledBasin(dir).Write(dir);
    const auto r = RunCoupled(dir, Partner({"2", "5"}, "Command=Continue;"));
    ASSERT_EQ(r.exitCode, 0) << r.output << ReadFile(dir.file("partner.log"));
    // Each day the partner's grid and semaphore were read and deleted.
    EXPECT_TRUE(std::filesystem::exists(dir.file("deleted_2")));
    EXPECT_TRUE(std::filesystem::exists(dir.file("deleted_5")));
    EXPECT_EQ(ReadFile(dir.file("inform_2")), "Ready");
    EXPECT_EQ(ReadFile(dir.file("inform_5")), "Command=Finish;");
    EXPECT_EQ(ReadFile(dir.file("inform.sem_Done")), "Command=Finish;");
    // 24 hourly steps a day: the sum of the day's values, their mean, the
    // running total of the values at the ends of the days, and the value of
    // the last step.
    ExpectBasinGrid(dir.file("2.x_sum.asc"), 24 * 2);
    ExpectBasinGrid(dir.file("5.x_sum.asc"), 24 * 5);
    ExpectBasinGrid(dir.file("2.x_mean.asc"), 2);
    ExpectBasinGrid(dir.file("5.x_mean.asc"), 5);
    ExpectBasinGrid(dir.file("2.x_total.asc"), 2);
    ExpectBasinGrid(dir.file("5.x_total.asc"), 2 + 5);
    ExpectBasinGrid(dir.file("5.x_now.asc"), 5);
    // Dated copies at the ends of the days and of the month, none for years.
    std::vector<std::string> dated;
    for (const auto& f : std::filesystem::directory_iterator(dir.path()))
        if (f.path().filename().string().rfind("SumTotal_EndOf_", 0) == 0) dated.push_back(f.path().filename());
    std::sort(dated.begin(), dated.end());
    EXPECT_EQ(dated, (std::vector<std::string>{"SumTotal_EndOf_Day_2025_01_02_x_total.asc",
                                               "SumTotal_EndOf_Month_2025_01_x_total.asc"}))
        << r.output;
    // The statistics of the zones 1 and 2 (area shares 2/5 and 3/5).
    EXPECT_EQ(ReadFile(dir.file("2.s_sum.txt")),
              "date: 2025-01-02\nhour: 00h\nland_cover_submodel:(default); 2 zones\n1\t48\n2\t48\n\t48\n");
    // Two statistics of one grid keep their sums apart.
    const std::string total = ReadFile(dir.file("5.s_total.txt"));
    EXPECT_EQ(total.substr(total.find("zones\n")), "zones\n1\t168\n2\t168\n\t168\n");
    const std::string sum = ReadFile(dir.file("5.s_sum.txt"));
    EXPECT_EQ(sum.substr(sum.find("zones\n")), "zones\n1\t120\n2\t120\n\t120\n");
}

TEST(Coupling, PartnerCommandsEndTheRun) {
    struct Case {
        const char* command;
        int code;
        bool done;
    };
    for (const Case c : {Case{"Command=Finish;", 99, true}, Case{"Command=StopWithoutSaving;", 98, false}}) {
        ScratchDir dir;
        CoupledBasin(dir).Write(dir);
        // A partner that stops the program waits for nothing more.
        std::string partner = Partner({"2"}, c.command);
        if (!c.done) partner = partner.substr(0, partner.find("  n=0;")) + "done\n";
        const auto r = RunCoupled(dir, partner);
        EXPECT_EQ(r.exitCode, c.code) << c.command << r.output;
        EXPECT_EQ(std::filesystem::exists(dir.file("inform.sem_Done")), c.done) << c.command;
        if (c.done) {
            // The step of the command is the last one.
            EXPECT_EQ(DataRows(dir.file("land_cover.sta")), 1u);
        }
    }
}

TEST(Coupling, SettingErrors) {
    {
        ScratchDir dir;
        CoupledBasin(dir, "no_such_grid").Write(dir);
        const auto r = test::RunFluvor(dir, "basin.ctl");
        EXPECT_EQ(r.exitCode, 1003 & 0xff) << r.output;
        EXPECT_NE(r.output.find("error looking for internal grid to read from ext_in.asc, with internal name "
                                "\"no_such_grid\""),
                  std::string::npos)
            << r.output;
    }
    {
        ScratchDir dir;
        SmallBasin basin = CoupledBasin(dir);
        basin.control.Set("[ExternalCoupling]", "1\npartner.sem\n0\n D\n60\n0\n0\n0\ninform.sem\nReady\n");
        basin.Write(dir);
        const auto r = test::RunFluvor(dir, "basin.ctl");
        EXPECT_EQ(r.exitCode, 10) << r.output;
        EXPECT_NE(r.output.find("error reading Coupling Mode (I, H, D, M or Y)"), std::string::npos) << r.output;
    }
    {
        // Mode 2 reads the settings and runs uncoupled.
        ScratchDir dir;
        SmallBasin basin = CoupledBasin(dir);
        basin.control.Set("[ExternalCoupling]", "2\npartner.sem\n0\nD\n60\n0\n0\n0\ninform.sem\nReady\n");
        basin.Write(dir);
        const auto r = test::RunFluvor(dir, "basin.ctl");
        EXPECT_EQ(r.exitCode, 0) << r.output;
        EXPECT_FALSE(std::filesystem::exists(dir.file("inform.sem")));
    }
}

}  // namespace
}  // namespace fluvor
