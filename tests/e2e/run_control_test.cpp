// Steering a running fluvorvzo64: a real SIGINT and the answer to its menu on
// standard input, and a coupled partner model (a shell script) exchanging
// grids, statistics and commands through files.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "support/ascii_grid.h"
#include "support/coupling_partner.h"
#include "support/running_program.h"
#include "support/small_basin.h"
#include "support/test_support.h"
#include "support/time_limit.h"

namespace fluvor {
namespace {

using test::ReadFile;
using test::ScratchDir;
using test::SmallBasin;

// Generous: the machine may be loaded by other builds.
constexpr auto kTimeout = std::chrono::seconds(900);

// fluvorvzo64 as a child process with pipes on its standard input and output.
class RunningFluvor : public test::RunningProgram {
public:
    RunningFluvor(const ScratchDir& dir, const std::string& controlFile, const std::string& nextControlFile = "")
        : RunningProgram(dir.path(), Arguments(controlFile, nextControlFile), kTimeout) {}

private:
    static std::vector<std::string> Arguments(const std::string& controlFile, const std::string& next) {
        std::vector<std::string> args{test::ProgramPath("fluvorvzo64"), controlFile};
        if (!next.empty()) args.push_back(next);
        return args;
    }
};

std::size_t Occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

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
    return run.InterruptUntil(kMenu);
}

TEST(CtrlC, AnswerOneEndsAfterTheStepWith99) {
    ScratchDir dir;
    WriteLongRun(dir, 100000);
    RunningFluvor run(dir, "basin.ctl");
    ASSERT_TRUE(OpenMenu(run)) << run.seen;
    const std::size_t menuAt = run.seen.find(kMenu);
    // Spare answers serve a menu that a second, early signal may have asked for.
    run.Send("1\n1\n1\n");
    EXPECT_EQ(run.Wait(), 99) << run.seen;
    // The spin-up stops too: no repetition starts after the answer.
    EXPECT_EQ(run.seen.find(kRepeated, menuAt), std::string::npos) << run.seen.substr(menuAt);
    // Every row up to the last step is written, and the last step is a whole
    // number of steps into the period run at the time.
    const std::size_t rows = DataRows(dir.file("elevation.sta"));
    EXPECT_GE(rows, 48u);
    EXPECT_LT(rows, 100000u * 48u);
}

// The rows of every model day reach the file at the day's end while the run
// goes on: with the run held by its menu, the file holds every day completed
// before, and only the rows of the day begun since are missing.
TEST(CtrlC, TheRowsOfEveryDayAreOnDiskWhileTheRunGoesOn) {
    ScratchDir dir;
    WriteLongRun(dir, 100000);
    RunningFluvor run(dir, "basin.ctl");
    ASSERT_TRUE(OpenMenu(run)) << run.seen;
    // The menu waits for its answer at the start of a step.
    const std::size_t onDisk = DataRows(dir.file("elevation.sta"));
    run.Send("1\n1\n1\n");
    ASSERT_EQ(run.Wait(), 99) << run.seen;
    // The answer made that step the last: the steps before it number all - 1.
    const std::size_t all = DataRows(dir.file("elevation.sta"));
    EXPECT_EQ(onDisk % 24, 0u) << onDisk;
    EXPECT_GE(onDisk, 48u);
    EXPECT_LE(all - 1 - onDisk, 23u) << onDisk << " of " << all;
}

TEST(CtrlC, AnswerThreeFlushesAndTheRunGoesOnToItsEnd) {
    ScratchDir dir;
    // About 200000 steps: seconds of running after the answer.
    constexpr int kRepetitions = 4000;
    WriteLongRun(dir, kRepetitions);
    RunningFluvor run(dir, "basin.ctl");
    ASSERT_TRUE(OpenMenu(run)) << run.seen;
    run.Send("3\n3\n3\n");
    // The rows reach the file while the run goes on: the buffer holds far
    // more than these.
    EXPECT_TRUE(run.WaitUntil([&] { return DataRows(dir.file("elevation.sta")) >= 48; }));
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
    ASSERT_TRUE(run.InterruptUntil(kMenu, first + 1)) << run.seen.substr(first);
    run.Send("2\n");
    EXPECT_EQ(run.Wait(), 98) << run.seen.substr(first);
    EXPECT_NE(run.seen.find("program manually killed by pressing Ctrl-C and selecting 2!"), std::string::npos);
}

// A stop signal that comes in a run's last step (here while the menu at the
// step's start waits for the answer that makes the step the last) holds for
// the rest of the command line: the next control file is not started, the
// program ends with 99 and its diagnostics file is closed.
TEST(CtrlC, AStopSignalInTheLastStepStartsNoFurtherControlFile) {
    ScratchDir dir;
    WriteLongRun(dir, 100000);
    RunningFluvor run(dir, "basin.ctl", "basin.ctl");
    ASSERT_TRUE(OpenMenu(run)) << run.seen;
    ::kill(run.Pid(), SIGTERM);
    // The answer is read although the signal came while the menu waited.
    run.Send("1\n");
    EXPECT_EQ(run.Wait(), 99) << run.seen;
    EXPECT_EQ(Occurrences(run.seen, "end of initialization reached"), 1u) << run.seen;
    EXPECT_NE(run.seen.find("SIGTERM received: no further control file is started"), std::string::npos) << run.seen;
    EXPECT_TRUE(ReadFile(dir.file("Fluvor_Diag.xml")).ends_with("</Diag>\n"));
}

// Two runs of one control file in one working folder, started together:
// each makes the control file's ".intern" copy whole beside its place and
// renames it there, so that a run reading the copy (here the first one,
// held once it is built) never reads one the other is writing: a copy
// opened before a run starts still reads as it was, whole. The second run
// ends with 76, as the output folder's lock says, and never with a control
// file error about a sound control file. A symbolic link in the place of the
// lock file (to an input) is refused alike and written through by neither.
TEST(OutputFolderLock, TwoRunsOfOneControlFileStartedTogetherEndOneWith76) {
    ScratchDir dir;
    WriteLongRun(dir, 100000);
    const std::string copy = dir.file("basin.ctl.intern");
    test::WriteFile(copy, "[output_interval]\na copy another run has opened\n");
    std::ifstream opened(copy);
    RunningFluvor first(dir, "basin.ctl");
    ASSERT_TRUE(first.WaitFor(kRepeated)) << first.seen;
    ::kill(first.Pid(), SIGSTOP);
    const test::RunResult second = test::RunCommand(
        test::ShellQuote(test::ProgramPath("fluvorvzo64")) + " basin.ctl -diagfile:second.xml </dev/null", dir.path());
    EXPECT_EQ(second.exitCode, 76) << second.output;
    EXPECT_NE(second.output.find("the output folder . is in use by another run (process " +
                                 std::to_string(first.Pid()) + " on "),
              std::string::npos)
        << second.output;
    std::stringstream was;
    was << opened.rdbuf();
    EXPECT_EQ(was.str(), "[output_interval]\na copy another run has opened\n");
    EXPECT_NE(ReadFile(copy).find("[SpinUp]"), std::string::npos);
    ::kill(first.Pid(), SIGCONT);
    ::kill(first.Pid(), SIGTERM);
    EXPECT_EQ(first.Wait(), 99) << first.seen;

    const std::string input = ReadFile(dir.file("station.dat"));
    std::filesystem::create_symlink("station.dat", dir.file("Fluvor.lock"));
    const test::RunResult linked = test::RunCommand(
        test::ShellQuote(test::ProgramPath("fluvorvzo64")) + " basin.ctl </dev/null", dir.path());
    EXPECT_EQ(linked.exitCode, 76) << linked.output;
    EXPECT_NE(linked.output.find("Fluvor.lock is a symbolic link, not a lock file of this program"),
              std::string::npos)
        << linked.output;
    EXPECT_EQ(ReadFile(dir.file("station.dat")), input);
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("Fluvor.lock")));
}

// A control file of 48 hourly steps coupled day by day through the files of
// the working directory; the partner's grids go into the standard grid
// "land_cover", whose statistics are written every step.
SmallBasin CoupledBasin(const ScratchDir& dir, const std::string& internalName = "land_cover", int hours = 48) {
    SmallBasin basin(hours);
    basin.control.Set("[output_interval]", "0\n0\n0\n60\nWriteAsciiGrids = 1\n");
    basin.control.Set("[standard_grids]", "1\nlu.asc land_cover fillcode = 0 statfile = land_cover.sta statcode = 2001\n");
    test::WriteFile(dir.file("lu.asc"), test::AsciiGridText(3, 2, std::vector<double>(6, 1)));
    test::WriteFile(dir.file("station.dat"), test::HourlyStationFile(hours));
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
// copies are commands run on the finished grid ext_in.tmp before it becomes
// ext_in.asc.
std::string Partner(const std::vector<std::string>& values, const std::string& command,
                    const std::string& copies = "") {
    return test::CouplingPartnerScript(
        "grid() { printf 'ncols 3\\nnrows 2\\nxllcorner 1000\\nyllcorner 2000\\ncellsize 100\\nNODATA_value -9999\\n"
        "%s %s %s\\n-9999 %s %s\\n' $1 $1 $1 $1 $1 > ext_in.tmp && " +
            copies + "mv ext_in.tmp ext_in.asc; }\n",
        values, command);
}

test::RunResult RunCoupled(const ScratchDir& dir, const std::string& partner) {
    test::WriteFile(dir.file("partner.sh"), partner);
    // Both in the directory; the program is stopped should the handshake
    // hang, before the test's own time runs out.
    return test::RunCommand("(sh partner.sh > partner.log 2>&1 & " + test::TimeLimit(1200) +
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

// The names of the dated copies of the coupling grids in the run's folder.
std::vector<std::string> DatedCopies(const ScratchDir& dir) {
    std::vector<std::string> dated;
    for (const auto& f : std::filesystem::directory_iterator(dir.path()))
        if (f.path().filename().string().rfind("SumTotal_EndOf_", 0) == 0) dated.push_back(f.path().filename());
    std::sort(dated.begin(), dated.end());
    return dated;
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
    // Dated copies at the ends of the days and of the month (the run's
    // end), none for years.
    EXPECT_EQ(DatedCopies(dir), (std::vector<std::string>{"SumTotal_EndOf_Day_2025_01_01_x_total.asc",
                                                         "SumTotal_EndOf_Day_2025_01_02_x_total.asc",
                                                         "SumTotal_EndOf_Month_2025_01_x_total.asc"}))
        << r.output;
    // The statistics of the zones 1 and 2 (area shares 2/5 and 3/5), dated
    // by the end of the period's last step: 24 h of 1 January.
    EXPECT_EQ(ReadFile(dir.file("2.s_sum.txt")),
              "date: 2025-01-01\nhour: 24h\nland_cover_submodel:(default); 2 zones\n1\t48\n2\t48\n\t48\n");
    // Two statistics of one grid keep their sums apart.
    const std::string total = ReadFile(dir.file("5.s_total.txt"));
    EXPECT_EQ(total.substr(total.find("zones\n")), "zones\n1\t168\n2\t168\n\t168\n");
    const std::string sum = ReadFile(dir.file("5.s_sum.txt"));
    EXPECT_EQ(sum.substr(sum.find("zones\n")), "zones\n1\t120\n2\t120\n\t120\n");
}

// The zone grid's no-data number marks the cell outside the basin and
// nothing else: the partner's values are summed from 0 and the run writes the
// same bytes whether that number is -9999 or 0, as byte rasters have it.
TEST(Coupling, TheZoneGridsNodataNumberChangesNoExchange) {
    std::map<std::string, std::string> plain;
    for (const double zoneNodata : {-9999.0, 0.0}) {
        SCOPED_TRACE("zone grid NODATA_value " + std::to_string(zoneNodata));
        ScratchDir dir;
        SmallBasin basin = CoupledBasin(dir);
        basin.zoneNodata = zoneNodata;
        basin.Write(dir);
        test::WriteFile(dir.file("partner.sh"), Partner({"2", "5"}, "Command=Continue;"));
        const std::set<std::string> inputs = test::FilesBelow(dir.path());
        const auto r = RunCoupled(dir, Partner({"2", "5"}, "Command=Continue;"));
        ASSERT_EQ(r.exitCode, 0) << r.output << ReadFile(dir.file("partner.log"));
        ExpectBasinGrid(dir.file("2.x_sum.asc"), 24 * 2);
        ExpectBasinGrid(dir.file("5.x_mean.asc"), 5);
        ExpectBasinGrid(dir.file("5.x_total.asc"), 2 + 5);
        const auto outputs = test::RunOutputs(dir.path(), inputs);
        if (plain.empty())
            plain = outputs;
        else
            EXPECT_EQ(test::OutputDifferences(plain, outputs), "");
    }
}

// The grid as ReadAsciiGrid gives it: value in every cell of the basin, the
// cells of missing (row, column) no-data, the cell outside the basin too.
void ExpectBasinGridWithout(const std::string& path, double value, const std::vector<std::pair<int, int>>& missing) {
    const auto grid = test::ReadAsciiGrid(path);
    for (int row = 1; row <= 2; ++row)
        for (int col = 1; col <= 3; ++col) {
            const bool none = (row == 2 && col == 1) ||
                              std::find(missing.begin(), missing.end(), std::make_pair(row, col)) != missing.end();
            EXPECT_NEAR(grid.At(row, col), none ? -9999 : value, 1e-9) << path << " " << row << "," << col;
        }
}

// The partner leaves a cell of zone 1 without a value on the first day: the
// grids handed back hold no sum, mean or total there (the total none from
// then on), while the zone statistics skip the cell.
TEST(Coupling, APartnerCellWithoutValueLeavesTheExchangeGridsWithoutValue) {
    ScratchDir dir;
    CoupledBasin(dir).Write(dir);
    const std::string partner = test::CouplingPartnerScript(
        "grid() { if [ $1 = 2 ]; then m=-9999; else m=$1; fi; printf 'ncols 3\\nnrows 2\\nxllcorner 1000\\n"
        "yllcorner 2000\\ncellsize 100\\nNODATA_value -9999\\n%s %s %s\\n-9999 %s %s\\n' $1 $m $1 $1 $1 "
        "> ext_in.tmp && mv ext_in.tmp ext_in.asc; }\n",
        {"2", "5"}, "Command=Continue;");
    const auto r = RunCoupled(dir, partner);
    ASSERT_EQ(r.exitCode, 0) << r.output << ReadFile(dir.file("partner.log"));
    const std::vector<std::pair<int, int>> gap = {{1, 2}};
    ExpectBasinGridWithout(dir.file("2.x_sum.asc"), 24 * 2, gap);
    ExpectBasinGridWithout(dir.file("2.x_mean.asc"), 2, gap);
    ExpectBasinGridWithout(dir.file("2.x_total.asc"), 2, gap);
    ExpectBasinGridWithout(dir.file("2.x_now.asc"), 2, gap);
    ExpectBasinGridWithout(dir.file("5.x_sum.asc"), 24 * 5, {});
    ExpectBasinGridWithout(dir.file("5.x_mean.asc"), 5, {});
    ExpectBasinGridWithout(dir.file("5.x_total.asc"), 2 + 5, gap);
    ExpectBasinGridWithout(dir.file("SumTotal_EndOf_Month_2025_01_x_total.asc"), 2 + 5, gap);
    // Zone 1 is the mean of its cell with a value.
    const std::string sum = ReadFile(dir.file("2.s_sum.txt"));
    EXPECT_EQ(sum.substr(sum.find("zones\n")), "zones\n1\t48\n2\t48\n\t48\n");
}

// A partner never told that a period ended would wait for ever: the run ends
// with 1001, naming the inform file, and keeps the rows it computed.
TEST(Coupling, AnInformFileThatCannotBeWrittenEndsTheRun) {
    ScratchDir dir;
    SmallBasin basin = CoupledBasin(dir);
    basin.control.Set("[ExternalCoupling]", "1\npartner.sem\n0\nD\n60\n1\next_in.asc land_cover 0 0\n0\n0\n"
                                            "no_such_dir/inform.sem\nReady\n");
    basin.Write(dir);
    // The partner hands over both days without waiting to be told: a run
    // that went on after the first day would end normally.
    std::string partner = Partner({"2"}, "Command=Continue;");
    const std::string handOver = "echo 'Command=Continue;' > partner.tmp && mv partner.tmp partner.sem\n";
    partner = partner.substr(0, partner.find("for v in")) + "grid 2\n" + handOver +
              test::PartnerWaitWhile("[ -f partner.sem ]") + "grid 5\n" + handOver;
    const auto r = RunCoupled(dir, partner);
    EXPECT_EQ(r.exitCode, 1001 & 0xff) << r.output;
    EXPECT_NE(r.output.find("Program aborted with exit code 1001"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("for the semaphore file no_such_dir/inform.sem"), std::string::npos) << r.output;
    EXPECT_EQ(DataRows(dir.file("land_cover.sta")), 24u);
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

TEST(Coupling, AMissingPartnerGridEndsTheRunWithTheRowsOfTheStepsBefore) {
    ScratchDir dir;
    CoupledBasin(dir).Write(dir);
    // The partner's second day comes without its grid.
    const std::string partner = Partner({"2"}, "Command=Continue;") +
                                "echo 'Command=Continue;' > partner.tmp && mv partner.tmp partner.sem\n";
    const auto r = RunCoupled(dir, partner);
    EXPECT_NE(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("Exception in Modellapplication::run() caught!"), std::string::npos) << r.output;
    // The 24 steps of the first day are on disk, each with the partner's value.
    const auto lines = test::SplitLines(ReadFile(dir.file("land_cover.sta")));
    ASSERT_EQ(DataRows(dir.file("land_cover.sta")), 24u) << r.output;
    EXPECT_NE(lines[3].find("\t2"), std::string::npos) << lines[3];
}

// The partner writes its grids where the program reads them, under
// InitialStateDirectory when there is one; there each is deleted, renamed or
// left by its rename code.
TEST(Coupling, PartnerGridsAreDeletedKeptUnderADatedNameOrLeftByTheirRenameCode) {
    for (const std::string folder : {"", "state/"}) {
        SCOPED_TRACE("grids in \"" + folder + "\"");
        ScratchDir dir;
        SmallBasin basin = CoupledBasin(dir);
        basin.control.Set("[ExternalCoupling]", "1\npartner.sem\n0\nD\n60\n3\next_in.asc land_cover 0 0\n"
                                                "ext_keep.asc land_cover 0 1\next_stay.asc land_cover 0 2\n"
                                                "1\nx_now.asc land_cover Now\n0\ninform.sem\nReady\n");
        if (!folder.empty())
            basin.control.Set("[output_interval]", "0\n0\n0\n60\nWriteAsciiGrids = 1\nInitialStateDirectory = " +
                                                       folder + "\n");
        basin.Write(dir);
        // Every grid the run reads is in the folder.
        if (!folder.empty()) {
            std::filesystem::create_directory(dir.file(folder));
            for (const char* grid : {"zones.asc", "dem.asc", "lu.asc"})
                std::filesystem::copy_file(dir.file(grid), dir.file(folder + grid));
        }
        // The partner writes the same grid under the three names.
        const std::string in = folder + "ext_in";
        std::string partner = Partner({"2", "5"}, "Command=Continue;",
                                      "cp ext_in.tmp " + folder + "ext_keep.asc && cp ext_in.tmp " + folder +
                                          "ext_stay.asc && ");
        partner.replace(partner.find("mv ext_in.tmp ext_in.asc"), 24, "mv ext_in.tmp " + in + ".asc");
        const auto r = RunCoupled(dir, partner);
        ASSERT_EQ(r.exitCode, 0) << r.output << ReadFile(dir.file("partner.log"));
        EXPECT_FALSE(std::filesystem::exists(dir.file(folder + "ext_in.asc")));
        EXPECT_FALSE(std::filesystem::exists(dir.file(folder + "ext_keep.asc")));
        ExpectBasinGrid(dir.file(folder + "ext_stay.asc"), 5);
        // Each day's copy under the name of its date, with a clock count after it.
        std::vector<std::string> kept;
        for (const auto& f : std::filesystem::directory_iterator(dir.file(folder))) {
            const std::string name = f.path().filename();
            if (name.rfind("ext_keep.asc_", 0) != 0) continue;
            kept.push_back(name.substr(0, name.rfind('_') + 1));
            const std::string clock = name.substr(name.rfind('_') + 1);
            EXPECT_FALSE(clock.empty() || clock.find_first_not_of("0123456789") != std::string::npos) << name;
            ExpectBasinGrid(f.path(), kept.back().find("_01_01_") != std::string::npos ? 2 : 5);
        }
        std::sort(kept.begin(), kept.end());
        EXPECT_EQ(kept, (std::vector<std::string>{"ext_keep.asc_2025_01_01_00_", "ext_keep.asc_2025_01_02_00_"}));
    }
}

TEST(Coupling, ASpinUpTellsThePartnerToFinishOnlyAfterItsLastPass) {
    ScratchDir dir;
    SmallBasin basin = CoupledBasin(dir);
    basin.control.Set("[SpinUp]", "1\n0\n2\n1\nelevation_model 1000 lin\n");
    basin.Write(dir);
    // Two passes of two days: four periods.
    const auto r = RunCoupled(dir, Partner({"1", "2", "3", "4"}, "Command=Continue;"));
    ASSERT_EQ(r.exitCode, 0) << r.output << ReadFile(dir.file("partner.log"));
    for (const char* period : {"1", "2", "3"}) EXPECT_EQ(ReadFile(dir.file("inform_" + std::string(period))), "Ready");
    EXPECT_EQ(ReadFile(dir.file("inform_4")), "Command=Finish;");
    EXPECT_EQ(ReadFile(dir.file("inform.sem_Done")), "Command=Finish;");
    ExpectBasinGrid(dir.file("3.x_sum.asc"), 24 * 3);
    EXPECT_EQ(DataRows(dir.file("land_cover.sta")), 2u * 48u);
}

TEST(Coupling, DatedCopiesOfGridsNamedAlikeUpToTheFirstDotStayApart) {
    ScratchDir dir;
    SmallBasin basin = CoupledBasin(dir);
    // Both grids' dated copies would be named "..._x_total.asc"; a third
    // grid of another directory part keeps its name.
    basin.control.Set("[ExternalCoupling]", "1\npartner.sem\n0\nD\n60\n1\next_in.asc land_cover 0 0\n3\n"
                                            "x_total.asc land_cover SumTotal_D\nx_total.b.asc land_cover SumTotal_D\n"
                                            "sub/x_total.asc land_cover SumTotal_D\n0\ninform.sem\nReady\n");
    basin.Write(dir);
    std::filesystem::create_directories(dir.file("sub"));
    const auto r = RunCoupled(dir, Partner({"2", "5"}, "Command=Continue;"));
    ASSERT_EQ(r.exitCode, 0) << r.output << ReadFile(dir.file("partner.log"));
    EXPECT_EQ(test::Occurrences(r.output, "the dated copies of the coupling grid"), 1) << r.output;
    EXPECT_NE(r.output.find("the dated copies of the coupling grid x_total.b.asc would have the names of "
                            "those of x_total.asc; they are named with x_total-2.b.asc instead"),
              std::string::npos)
        << r.output;
    // Each day's copy holds its total, in each grid's file of its own.
    for (const char* file : {"SumTotal_EndOf_Day_2025_01_0%d_x_total.asc", "SumTotal_EndOf_Day_2025_01_0%d_x_total-2.b.asc",
                             "sub/SumTotal_EndOf_Day_2025_01_0%d_x_total.asc"})
        for (const auto& [day, total] : {std::pair{1, 2}, std::pair{2, 2 + 5}}) {
            char name[80];
            std::snprintf(name, sizeof name, file, day);
            ExpectBasinGrid(dir.file(name), total);
        }
}

// Three days coupled day by day: each day's running total stays in the copy
// of that day, the last one written at the run's end too, and the partner's
// statistics of each day are dated by the end of that day. (The copies were
// named by the next record's date, the day after; at the run's end, with no
// next record, by the last day's own date, so that the last copy replaced the
// one before and the second day's total was in no file.) The same hours
// stamped at their end (01 ... 00, min_to_int_end 0) give the same days: the
// step stamped 00 h ends the day before and belongs to its period (it fell
// into the next day's, whose total then held it and the day's own lacked it).
TEST(Coupling, ThreeDaysKeepThreeTotals) {
    std::map<std::string, std::string> firstRun;
    for (const bool endStamps : {false, true}) {
        SCOPED_TRACE(endStamps ? "stamped 01 ... 00" : "stamped 00 ... 23");
        ScratchDir dir;
        SmallBasin basin = CoupledBasin(dir, "land_cover", 72);
        basin.control.Set("[ExternalCoupling]", "1\npartner.sem\n0\nD\n60\n1\next_in.asc land_cover 0 0\n1\n"
                                                "x_total.asc land_cover SumTotal_D\n1\ns_total.txt land_cover SumTotal\n"
                                                "inform.sem\nReady\n");
        if (endStamps) {
            test::WriteFile(dir.file("station.dat"), test::HourlyStationFile(72, 1));
            basin.control.Set("[output_interval]", "0\n0\n0\n0\nWriteAsciiGrids = 1\n");
            basin.control.Set("[model_time]", "1\n1\n1\n2025\n0\n4\n1\n2025\n");
        }
        basin.Write(dir);
        const auto r = RunCoupled(dir, Partner({"2", "5", "3"}, "Command=Continue;"));
        ASSERT_EQ(r.exitCode, 0) << r.output << ReadFile(dir.file("partner.log"));
        EXPECT_EQ(DatedCopies(dir), (std::vector<std::string>{"SumTotal_EndOf_Day_2025_01_01_x_total.asc",
                                                             "SumTotal_EndOf_Day_2025_01_02_x_total.asc",
                                                             "SumTotal_EndOf_Day_2025_01_03_x_total.asc"}))
            << r.output;
        ExpectBasinGrid(dir.file("SumTotal_EndOf_Day_2025_01_01_x_total.asc"), 2);
        ExpectBasinGrid(dir.file("SumTotal_EndOf_Day_2025_01_02_x_total.asc"), 2 + 5);
        ExpectBasinGrid(dir.file("SumTotal_EndOf_Day_2025_01_03_x_total.asc"), 2 + 5 + 3);
        // The statistic sums every step: 24 a day of each value.
        for (const auto& [value, day, total] : {std::tuple{"2", "01", "48"}, std::tuple{"5", "02", "168"},
                                                std::tuple{"3", "03", "240"}}) {
            const std::string text = ReadFile(dir.file(std::string(value) + ".s_total.txt"));
            EXPECT_EQ(text.substr(0, 27), std::string("date: 2025-01-") + day + "\nhour: 24h\n") << text;
            EXPECT_EQ(text.substr(text.find("zones\n")), std::string("zones\n1\t") + total + "\n2\t" + total +
                                                             "\n\t" + total + "\n")
                << text;
        }
        // Both stampings write the same bytes.
        std::map<std::string, std::string> files;
        for (const std::string& name : DatedCopies(dir)) files[name] = ReadFile(dir.file(name));
        for (const char* value : {"2", "5", "3"})
            files[std::string(value) + ".s_total.txt"] = ReadFile(dir.file(std::string(value) + ".s_total.txt"));
        if (!endStamps) firstRun = files;
        else EXPECT_EQ(files, firstRun);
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
        // Grids and statistics to write must exist too.
        struct Case {
            const char* section;
            int code;
            const char* message;
        };
        for (const Case c : {Case{"1\npartner.sem\n0\nD\n60\n0\n1\nx.asc no_such_grid Sum\n0\ninform.sem\nReady\n", 1004,
                                  "error looking for internal grid to write to x.asc with internal name "
                                  "\"no_such_grid\""},
                             Case{"1\npartner.sem\n0\nD\n60\n0\n0\n1\ns.txt no_such_statistic Sum\ninform.sem\nReady\n",
                                  1005, "error looking for zonal statistic with internal name \"no_such_statistic\""}}) {
            ScratchDir dir;
            SmallBasin basin = CoupledBasin(dir);
            basin.control.Set("[ExternalCoupling]", c.section);
            basin.Write(dir);
            const auto r = test::RunFluvor(dir, "basin.ctl");
            EXPECT_EQ(r.exitCode, c.code & 0xff) << r.output;
            EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
        }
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

// The partner's side of one coupling period, written by the test: its grid
// (value in every cell of the basin) and then its semaphore with the command.
void GivePeriod(const ScratchDir& dir, double value, const std::string& command) {
    test::WriteFile(dir.file("ext_in.tmp"), test::AsciiGridText(3, 2, {value, value, value, -9999, value, value}));
    std::filesystem::rename(dir.file("ext_in.tmp"), dir.file("ext_in.asc"));
    test::WriteFile(dir.file("partner.tmp"), command + "\n");
    std::filesystem::rename(dir.file("partner.tmp"), dir.file("partner.sem"));
}

// Waits for the inform file of a period's end and takes it away, as the
// partner does; its content, or empty when the program ended first or did not
// write it within its time limit.
std::string TakeInform(const ScratchDir& dir, RunningFluvor& run) {
    if (!run.WaitUntil([&] { return std::filesystem::exists(dir.file("inform.sem")); })) return "";
    const std::string content = ReadFile(dir.file("inform.sem"));
    std::filesystem::remove(dir.file("inform.sem"));
    return content;
}

// In a coupled run nearly every Ctrl-C falls into the wait for the partner.
// There the menu offers every choice, and 1 and 3 are carried out once the
// partner's file has come, although the partner says go on: 1 ends the run
// with that step (99, every row and the partner told to finish), 3 writes the
// rows of the steps before and the run goes on. The signals come only once
// the program waits for the second day's file, which it then waits for
// until the menu has been answered: the inform file of the first day comes
// before that wait begins, and a signal sent between the two would open the
// menu of the step instead.
TEST(CtrlC, WhileWaitingForThePartnerAnswersOneAndThreeAreCarriedOut) {
    constexpr const char* kWaiting = "waiting for external synchronisation file partner.sem";
    constexpr const char* kWaitMenu = "Ctrl-C pressed while waiting for partner.sem";
    for (const char* answer : {"1", "3"}) {
        SCOPED_TRACE(answer);
        const bool end = answer[0] == '1';
        ScratchDir dir;
        CoupledBasin(dir, "land_cover", end ? 48 : 72).Write(dir);
        GivePeriod(dir, 2, "Command=Continue;");
        RunningFluvor run(dir, "basin.ctl");
        ASSERT_EQ(TakeInform(dir, run), "Ready") << run.seen;
        // The wait for the second day has begun.
        ASSERT_TRUE(run.WaitForTimes(kWaiting, 2)) << run.seen;
        ASSERT_TRUE(run.InterruptUntil(kWaitMenu)) << run.seen;
        const std::string menu = run.seen.substr(run.seen.find(kWaitMenu));
        for (const char* choice : {"0 = no (continue)", "1 = cancel with next interval (writing all grids and buffers)",
                                   "2 = cancel now without saving buffers!", "3 = flush buffers and go on"})
            EXPECT_NE(menu.find(choice), std::string::npos) << menu;
        // Spare answers serve a menu that a second, early signal may have
        // asked for.
        run.Send(std::string(answer) + "\n" + answer + "\n");
        GivePeriod(dir, 5, "Command=Continue;");
        if (end) {
            EXPECT_EQ(run.Wait(), 99) << run.seen;
            // The first step of the second day was the last.
            EXPECT_EQ(DataRows(dir.file("land_cover.sta")), 25u);
            EXPECT_EQ(ReadFile(dir.file("inform.sem")), "Command=Finish;");
            EXPECT_EQ(ReadFile(dir.file("inform.sem_Done")), "Command=Finish;");
            ExpectBasinGrid(dir.file("x_sum.asc"), 5);
            continue;
        }
        // Once the second day has ended (the wait for the third has begun),
        // the rows of both days are on disk: each day's are written at its end.
        ASSERT_EQ(TakeInform(dir, run), "Ready") << run.seen;
        ASSERT_TRUE(run.WaitForTimes(kWaiting, 3)) << run.seen;
        EXPECT_EQ(DataRows(dir.file("land_cover.sta")), 48u);
        GivePeriod(dir, 7, "Command=Continue;");
        EXPECT_EQ(run.Wait(), 0) << run.seen;
        EXPECT_EQ(DataRows(dir.file("land_cover.sta")), 72u);
    }
}

// The coupled basin with outputs that only the run's end writes: the
// partner's grid itself (write code 3) and the temperature grid's mean,
// minimum and maximum over the run with the grid itself (353).
SmallBasin BasinWithEndOutputs(const ScratchDir& dir, int hours) {
    SmallBasin basin = CoupledBasin(dir, "land_cover", hours);
    basin.control.Set("[standard_grids]", "1\nlu.asc land_cover fillcode = 0 writecode = 3 statfile = land_cover.sta "
                                          "statcode = 2001\n");
    basin.control.Set("[temperature]", "1\nstation.dat\nnone\nout_temperature\n353\n1.0\nout_temperature.sta 0\n"
                                       "9999\n2.0\n0.5\n50000\n0\n1.0\n-100\n-100\n100\n100\n0\n");
    return basin;
}

// A stop signal while the program waits for a partner that does not answer
// ends the wait: the run ends with the step before, the last of the
// partner's period, and writes at its end what the run whose end date is
// that step writes; the partner is told to finish, and the exit code is 99.
TEST(Coupling, AStopWhileWaitingForThePartnerEndsTheRunWithTheStepBefore) {
    constexpr const char* kWaiting = "waiting for external synchronisation file partner.sem";
    for (const int signal : {SIGTERM, SIGUSR1}) {
        const std::string name = signal == SIGTERM ? "SIGTERM" : "SIGUSR1";
        SCOPED_TRACE(name);
        ScratchDir dir, reference;
        BasinWithEndOutputs(dir, 48).Write(dir);
        GivePeriod(dir, 2, "Command=Continue;");
        RunningFluvor run(dir, "basin.ctl");
        ASSERT_EQ(TakeInform(dir, run), "Ready") << run.seen;
        // The wait for the second day has begun; the partner never answers.
        ASSERT_TRUE(run.WaitForTimes(kWaiting, 2)) << run.seen;
        ::kill(run.Pid(), signal);
        // A wait the signal does not end would hold the test for ever.
        ASSERT_EQ(run.Wait(std::chrono::seconds(120)), 99) << run.seen;
        EXPECT_NE(run.seen.find(name + " received while waiting for partner.sem: the run ends with the step before"),
                  std::string::npos)
            << run.seen;
        EXPECT_TRUE(ReadFile(dir.file("Fluvor_Diag.xml")).ends_with("</Diag>\n"));
        EXPECT_EQ(ReadFile(dir.file("inform.sem")), "Command=Finish;");
        EXPECT_EQ(ReadFile(dir.file("inform.sem_Done")), "Command=Finish;");

        BasinWithEndOutputs(reference, 24).Write(reference);
        test::WriteFile(reference.file("station.dat"), test::HourlyStationFile(48));
        const auto r = RunCoupled(reference, Partner({"2"}, "Command=Continue;"));
        ASSERT_EQ(r.exitCode, 0) << r.output;
        int compared = 0;
        for (const auto& entry : std::filesystem::directory_iterator(reference.path())) {
            const std::string file = entry.path().filename().string();
            // What is compared is the run's own output: not the files for
            // the partner, which the end of a period writes and its end date
            // completes for the month and the year.
            if (file.starts_with("basin.ctl") || file.starts_with("partner.") || file.starts_with("2.") ||
                file.starts_with("inform") || file.starts_with("deleted_") || file == "Fluvor_Diag.xml" ||
                file.find("x_") != std::string::npos || file.starts_with("s_"))
                continue;
            ++compared;
            EXPECT_TRUE(std::filesystem::exists(dir.file(file))) << file;
            EXPECT_EQ(ReadFile(dir.file(file)), ReadFile(entry.path().string())) << file;
        }
        EXPECT_GT(compared, 10);
    }
}

}  // namespace
}  // namespace fluvor
