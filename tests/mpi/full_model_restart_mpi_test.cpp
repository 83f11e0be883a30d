// The whole model restarts exactly under MPI too: the splits of the demo with
// every model on (a coarse copy made by its generator) run by fluvormpi64 on
// three processes, the second part reading the state the three processes
// wrote, equal the period run in one piece on three processes in every file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "mpi/mpi_run.h"
#include "mpi/run_comparison.h"
#include "mpi/split_run.h"
#include "support/test_support.h"
#include "support/time_limit.h"

namespace fluvor {
namespace {

namespace fs = std::filesystem;
using test::ScratchDir;

test::RunResult RunOnThree(const fs::path& dir, const std::string& control) {
    return test::RunCommand(
        "OMP_NUM_THREADS=1 " + test::MpiCommand(3, test::ProgramPath("fluvormpi64"), control, 900), dir);
}

TEST(FullModelRestartMpi, SplitRunsOnThreeProcessesEqualTheRunInOnePiece) {
    ScratchDir scratch("full-restart-mpi");
    const fs::path basin = scratch.path() / "basin";
    test::GenerateCoarseDemo(basin);
    // The winter split (snow layers, the sections each process keeps for its
    // own rows), the glacier split (the glacier list and the whole firn
    // stack that process 0 keeps) and the irrigation split (the rivers'
    // supply process 0 keeps and hands the others, the amounts each process
    // keeps for its own rows). The melt split, the longest, restarts the
    // same kinds of state as the winter split and runs in the one-process
    // test.
    // A speed file keeps the processes' rows the same in every run.
    const std::vector<test::Split>& splits = test::DemoSplits();
    for (const std::size_t k : {std::size_t{0}, std::size_t{2}, std::size_t{3}})
        test::CheckSplitRun(basin, splits.at(k), RunOnThree, "MpiSpeedFactor.dat");
}

// A daily chain whose netCDF state lives in one folder, read from it and
// written back into it by two processes: three days equal the run in one
// piece.
TEST(FullModelRestartMpi, ANetcdfChainInTheFolderOfItsStateOnTwoProcessesEqualsTheRunInOnePiece) {
    ScratchDir scratch("netcdf-chain-mpi");
    const fs::path basin = scratch.path() / "basin";
    test::GenerateCoarseDemo(basin);
    test::CheckNetcdfChainInOneFolder(
        basin, "demo.ctl",
        [](const fs::path& dir, const std::string& control) {
            return test::RunCommand(
                "OMP_NUM_THREADS=1 " + test::MpiCommand(2, test::ProgramPath("fluvormpi64"), control, 900), dir);
        },
        nullptr, "MpiSpeedFactor.dat");
}

// A daily chain whose state lives in one folder, on two processes, on a disk
// that fills while the second day writes its end (no file as large as the
// smaller storage content file of the first day): the folder keeps the first
// day's state whole, each process's storage content file and the record of
// the split with the grids, and the second day run again from it equals the
// second day run from the untouched folder.
TEST(FullModelRestartMpi, AChainWhoseEndFailsInTheFolderOfItsStateOnTwoProcessesGoesOnFromTheEarlierState) {
    ScratchDir scratch("failed-end-mpi");
    const fs::path basin = scratch.path() / "basin";
    test::GenerateCoarseDemo(basin);
    const auto command = [](const std::string& control) {
        return test::MpiCommand(2, test::ProgramPath("fluvormpi64"), control, 900);
    };
    test::CheckFailedEndInOneFolder(
        basin, "demo.ctl",
        [&](const fs::path& dir, const std::string& control) {
            return test::RunCommand("OMP_NUM_THREADS=1 " + command(control), dir);
        },
        [&](const fs::path& dir, const std::string& control) {
            const auto limit = std::min(fs::file_size(dir / "state" / "storage_content_0"),
                                        fs::file_size(dir / "state" / "storage_content_1")) - 1000;
            // Each process on its own disk limit (the launcher's own files
            // are larger), the signal that would end it ignored.
            const std::string limited = "trap '' XFSZ; exec prlimit --fsize=" + std::to_string(limit) + " " +
                                        test::ShellQuote(test::ProgramPath("fluvormpi64")) + " " + control;
            const test::RunResult r = test::RunCommand(
                "OMP_NUM_THREADS=1 " + test::MpiRunPrefix(900) + " -np 2 sh -c " + test::ShellQuote(limited) +
                    " </dev/null",
                dir);
            EXPECT_NE(r.output.find(".part ! (18)"), std::string::npos) << r.output;
            return r;
        },
        {"storage_content_0", "storage_content_1", "MpiDecomposition.dat", "theta.stack", "hh.stack", "heads1.asc",
         "albedo.asc"},
        true, "MpiSpeedFactor.dat");
}

// A run on two processes that ended while process 1 put its files in place
// (the rename of its storage content file failed, which process 0 names, the
// file then put back as a kill leaves it), process 0's files all in place:
// the next run on two processes is refused by process 0 before any process
// reads a file of that state, naming process 1's file and how to finish, on
// the console and in its diagnostics, whatever else differs between the two
// states: the next day; the day re-run (process 0's state holds the land-use
// day of its start, process 1's the day before, which it would renew with a
// halo exchange process 0 never enters); and a day re-run from a cold start
// on a new split of the cells, whose record of the split stands beside
// process 1's file of the split before.
TEST(FullModelRestartMpi, AStateProcess1LeftBetweenItsRenamesIsRefusedNamingItsFile) {
    ScratchDir scratch("half-replaced-mpi");
    const fs::path basin = scratch.path() / "basin";
    test::GenerateCoarseDemo(basin);
    // On the split the processes' speed files give (equal speeds without
    // cells).
    const auto run = [](const fs::path& dir, const std::vector<long>& cells = {}) {
        if (cells.empty()) {
            test::WriteFile((dir / "MpiSpeedFactor.dat").string(), "1\n");
            return test::RunCommand(
                "OMP_NUM_THREADS=1 " + test::MpiCommand(2, test::ProgramPath("fluvormpi64"), "demo.ctl", 300), dir);
        }
        const test::detail::SplitDirectories dirs(dir, "demo.ctl", cells);
        return test::RunCommand("OMP_NUM_THREADS=1 " + test::MpiCommandInDirectories(
                                                           dirs.WorkDirs(), test::ProgramPath("fluvormpi64"),
                                                           "demo.ctl", 300),
                                dir);
    };
    const struct {
        const char* what;
        std::vector<long> firstCells;   // the first day's split, equal speeds without
        test::SplitDate killed[2];      // the run that ended between its renames, from and to
        bool killedReads;               // which reads the first day's state
        test::SplitDate next[2];        // the run refused
    } cases[] = {
        {"the next day", {}, {{0, 2, 1}, {23, 2, 1}}, true, {{0, 3, 1}, {23, 3, 1}}},
        {"the day re-run", {}, {{0, 2, 1}, {23, 2, 1}}, true, {{0, 2, 1}, {23, 2, 1}}},
        {"the first day re-run from a cold start on a new split", {13, 71}, {{0, 1, 1}, {23, 1, 1}}, false,
         {{0, 2, 1}, {23, 2, 1}}},
    };
    // The first day on each split, run once.
    std::map<std::vector<long>, std::unique_ptr<ScratchDir>> firstDays;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<ScratchDir>& firstDay = firstDays[c.firstCells];
        if (!firstDay) {
            firstDay = std::make_unique<ScratchDir>("first");
            test::PrepareSplitRun(basin, firstDay->path(), "demo.ctl", {0, 1, 1}, {23, 1, 1}, false);
            const test::RunResult made = run(firstDay->path(), c.firstCells);
            ASSERT_EQ(made.exitCode, 0) << made.output;
        }
        const ScratchDir& first = *firstDay;
        ScratchDir second("second"), third("third");
        // The run into the folder of the first day's state, whose rename of
        // process 1's storage content file fails.
        test::PrepareSplitRun(basin, second.path(), "demo.ctl", c.killed[0], c.killed[1], c.killedReads);
        if (c.killedReads) test::CarryState(first.path(), second.path());
        fs::copy(basin / "grids", second.path() / "output" / "grids",
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        for (const auto& entry : fs::directory_iterator(first.path() / "output"))
            if (entry.is_regular_file())
                fs::copy_file(entry.path(), second.path() / "output" / entry.path().filename(),
                              fs::copy_options::overwrite_existing);
        fs::remove(second.path() / "output" / "storage_content_1");
        fs::create_directories(second.path() / "output" / "storage_content_1" / "kept");
        const test::RunResult failed = run(second.path());
        ASSERT_EQ(failed.exitCode, 18) << failed.output;
        EXPECT_NE(failed.output.find("write error output/storage_content_1 ! (18): it could not be put in place"),
                  std::string::npos)
            << failed.output;
        fs::remove_all(second.path() / "output" / "storage_content_1");
        fs::copy_file(first.path() / "output" / "storage_content_1", second.path() / "output" / "storage_content_1");
        test::PrepareSplitRun(basin, third.path(), "demo.ctl", c.next[0], c.next[1], true);
        fs::remove_all(third.path() / "state");
        fs::rename(second.path() / "output", third.path() / "state");
        const test::RunResult refused = run(third.path());
        EXPECT_EQ(refused.exitCode, 71) << refused.output;
        const std::string named =
            "state/storage_content_1 (its new version beside it as state/storage_content_1.part)";
        EXPECT_NE(refused.output.find(named), std::string::npos) << refused.output;
        EXPECT_NE(test::ReadFile(third.file("Fluvor_Diag_0.xml")).find(named), std::string::npos);
        // Refused before any model read its part of the state: process 0
        // read no file of the folder but the basin's grids the test put in
        // its grids/ (a refusal after the models are built, when the
        // processes' files happen to fit each other, names the same file).
        std::string readFirst;
        for (const std::string& line : test::SplitLines(refused.output)) {
            const auto at = line.find("reading state/");
            if (at != std::string::npos && line.compare(at, 20, "reading state/grids/") != 0) {
                readFirst = line;
                break;
            }
        }
        EXPECT_EQ(readFirst, "") << "a file of the state read before the refusal";
    }
}

// Cuts inside a day: the albedo the snow model set in daylight and the
// aquifer's tracer continue on three processes too (the albedo a whole grid
// whose bytes do not depend on the processes that wrote it).
TEST(FullModelRestartMpi, CutsInsideADayOnThreeProcessesEqualTheRunInOnePiece) {
    ScratchDir scratch("in-day-restart-mpi");
    const fs::path basin = scratch.path() / "basin";
    test::GenerateCoarseDemo(basin);
    for (const test::Split& split : test::InDaySplits())
        test::CheckSplitRun(basin, split, RunOnThree, "MpiSpeedFactor.dat");
}

// A restart continues exactly on any split of the cells: each process takes
// back the state of its cells, also what process 0 alone wrote for all of
// them (the velocities of the water running on the land, from which the next
// step's iteration starts). At the cut on 30 January water stands on the
// land; the splits give the processes other than 0 the cells where it runs.
// Rows of every step: every statistics row from the cut on is compared.
class UnevenSplitRestartMpi : public test::CoarseDemoTest {};

TEST_F(UnevenSplitRestartMpi, RestartOnTwoAndThreeProcessesEqualsTheRunInOnePiece) {
    struct Case {
        const char* what;
        // The cells of each process (process 0's with the 6 river-link
        // cells it keeps).
        std::vector<long> cells;
    };
    const std::vector<Case> cases = {
        {"2 processes, process 1 the rows 2 to 8 down to the valley floor", {13, 71}},
        {"3 processes, 14, 46 and 24 cells", {14, 46, 24}},
    };
    const test::Split split{"water on the land at the end of January", "demo.ctl", {0, 29, 1}, {22, 30, 1},
                            {23, 30, 1}, {23, 31, 1}, {{"surfstor.asc", 5}}, nullptr, true};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto run = [&](const fs::path& dir, const std::string& control) {
            const test::detail::SplitDirectories dirs(dir, control, c.cells);
            const test::RunResult r = test::RunCommand(
                "OMP_NUM_THREADS=1 " +
                    test::MpiCommandInDirectories(dirs.WorkDirs(), test::ProgramPath("fluvormpi64"), control, 600),
                dir);
            std::map<long, long> wanted;
            for (std::size_t p = 0; p < c.cells.size(); ++p) wanted[static_cast<long>(p)] = c.cells[p];
            if (r.exitCode == 0) EXPECT_EQ(test::detail::CellsPerProcess(dir), wanted);
            return r;
        };
        test::CheckSplitRun(basin, split, run);
    }
}

// State in the text and netCDF formats, which process 0 reads whole and
// hands each process its rows of: the demo with glaciers (soil columns, snow
// layers and the firn stack) from a cold start on 15 January, restarted on
// the 16th. format is "WriteAsciiGrids" or "WriteNetcdfGrids".
void PrepareStateFormat(const fs::path& basin, const fs::path& dir, bool second, const std::string& format) {
    const std::string control = "glacier.ctl";
    if (second)
        test::PrepareSplitRun(basin, dir, control, {0, 16, 1}, {23, 16, 1}, true);
    else
        test::PrepareSplitRun(basin, dir, control, {0, 15, 1}, {23, 15, 1}, false);
    ASSERT_NO_FATAL_FAILURE(test::AddOutputSwitch(dir, control, format));
    test::WriteFile((dir / "MpiSpeedFactor.dat").string(), "1\n");
}

test::RunResult RunOn(int processes, const fs::path& dir) {
    return test::RunCommand(
        "OMP_NUM_THREADS=1 " + test::MpiCommand(processes, test::ProgramPath("fluvormpi64"), "glacier.ctl", 900), dir);
}

test::RunResult RunOnTwo(const fs::path& dir, const std::string& control) {
    return test::RunCommand("OMP_NUM_THREADS=1 " + test::MpiCommand(2, test::ProgramPath("fluvormpi64"), control, 900),
                            dir);
}

test::RunResult RunOpenMp(const fs::path& dir) {
    return test::RunCommand("OMP_NUM_THREADS=2 " + test::TimeLimit(900) +
                                test::ShellQuote(test::ProgramPath("fluvorvzo64")) + " glacier.ctl </dev/null",
                            dir);
}

// Whether two ASCII stacks hold the same header and the same values in every
// cell of the domain (where zones, the ASCII zone grid, is not no-data).
// Outside the domain the stack fluvormpi64 gathers for writing holds no-data
// where no process owns a cell, as its gathered grids do.
bool SameAsciiStackOnTheDomain(const std::string& a, const std::string& b, const std::string& zones) {
    const auto words = [](const std::string& text) {
        std::vector<std::string> all;
        std::istringstream in(text);
        for (std::string w; in >> w;) all.push_back(w);
        return all;
    };
    const std::vector<std::string> wa = words(a), wb = words(b), wz = words(zones);
    if (wa.size() != wb.size() || wa.size() < 24 || wa[0] != "stack_ncols" || wz.size() < 12) return false;
    const std::size_t levels = static_cast<std::size_t>(std::stod(wa[23])) + 1;
    const std::string& nodata = wz[11];
    if ((wa.size() - 24) != (wz.size() - 12) * levels) return false;
    for (std::size_t i = 0; i < wa.size(); ++i) {
        const bool header = i < 24;
        if (wa[i] != wb[i] && (header || wz[12 + (i - 24) / levels] != nodata)) return false;
    }
    return true;
}

class TextAndNetcdfStateMpi : public test::CoarseDemoTest {};

// State in double precision keeps every value, in netCDF and in text: the
// split run on three processes equals the run in one piece on three processes
// in every file. netCDF output goes to the output name followed by ".nc",
// which the second part reads for the name its control file gives.
TEST_F(TextAndNetcdfStateMpi, SplitRunFromTextOrNetcdfStateOnThreeProcessesEqualsTheRunInOnePiece) {
    for (const std::string format : {"WriteNetcdfGrids", "WriteAsciiGrids"}) {
        SCOPED_TRACE(format);
        ScratchDir whole("whole"), first("first"), second("second");
        PrepareStateFormat(basin, whole.path(), false, format);
        PrepareStateFormat(basin, first.path(), false, format);
        PrepareStateFormat(basin, second.path(), true, format);
        // The run in one piece: both days.
        std::string t = test::ReadFile(whole.file("glacier.ctl"));
        ASSERT_NO_FATAL_FAILURE(test::split_detail::SetNumberBefore(t, "end day", 16));
        test::WriteFile(whole.file("glacier.ctl"), t);
        for (const ScratchDir* dir : {&whole, &first}) {
            const test::RunResult r = RunOn(3, dir->path());
            ASSERT_EQ(r.exitCode, 0) << r.output;
        }
        // The stacks of the soil columns, the snow layers and the firn.
        const std::string suffix = format == "WriteNetcdfGrids" ? ".nc" : "";
        for (const std::string stack : {"theta.stack", "swes.stack", "firn.stack"}) {
            EXPECT_TRUE(fs::exists(first.path() / "output" / (stack + suffix))) << stack;
            if (!suffix.empty()) {
                EXPECT_FALSE(fs::exists(first.path() / "output" / stack)) << stack;
            }
        }
        test::CarryState(first.path(), second.path());
        const test::RunResult r = RunOn(3, second.path());
        ASSERT_EQ(r.exitCode, 0) << r.output;
        int compared = 0;
        EXPECT_EQ(test::CompareSplitRun(whole.path(), first.path(), second.path(), compared),
                  std::vector<std::string>{});
        EXPECT_GT(compared, 50);
    }
}

// A restart from text state on 1, 2 and 3 processes writes what fluvorvzo64
// writes from the state of its own first part: the second part on each count
// reads the state its first part wrote on as many processes (each process
// keeps its own storage content file).
TEST_F(TextAndNetcdfStateMpi, RestartFromAsciiStateOnOneTwoAndThreeProcessesEqualsTheOpenMpRestart) {
    const std::string format = "WriteAsciiGrids";
    ScratchDir openMpFirst("first"), openMpSecond("second");
    PrepareStateFormat(basin, openMpFirst.path(), false, format);
    PrepareStateFormat(basin, openMpSecond.path(), true, format);
    const test::RunResult made = RunOpenMp(openMpFirst.path());
    ASSERT_EQ(made.exitCode, 0) << made.output;
    // The state stacks are text.
    EXPECT_EQ(test::ReadFile(openMpFirst.file("output/firn.stack")).rfind("stack_ncols", 0), 0u);
    test::CarryState(openMpFirst.path(), openMpSecond.path());
    const std::set<std::string> inputs = test::detail::FilesBelow(openMpSecond.path());
    const test::RunResult restarted = RunOpenMp(openMpSecond.path());
    ASSERT_EQ(restarted.exitCode, 0) << restarted.output;
    for (const int processes : {1, 2, 3}) {
        SCOPED_TRACE(std::to_string(processes) + " processes");
        ScratchDir first("first"), second("second");
        PrepareStateFormat(basin, first.path(), false, format);
        PrepareStateFormat(basin, second.path(), true, format);
        const test::RunResult r1 = RunOn(processes, first.path());
        ASSERT_EQ(r1.exitCode, 0) << r1.output;
        test::CarryState(first.path(), second.path());
        const test::RunResult r2 = RunOn(processes, second.path());
        ASSERT_EQ(r2.exitCode, 0) << r2.output;
        test::RunComparison result;
        test::CompareOutputs(openMpSecond.path(), second.path(), "grids/zones.asc", inputs, result);
        EXPECT_GT(result.compared.size(), 50u);
        // Each process keeps its own storage content file.
        const std::string zones = test::ReadFile(openMpSecond.file("grids/zones.asc"));
        std::string differences;
        for (const std::string& d : result.differences) {
            const std::string file = d.substr(0, d.find(": "));
            if (file.find("storage_content_") != std::string::npos) continue;
            if (d == file + ": contents differ" &&
                SameAsciiStackOnTheDomain(test::ReadFile(openMpSecond.file(file)), test::ReadFile(second.file(file)),
                                          zones))
                continue;
            differences += d + "\n";
        }
        EXPECT_EQ(differences, "");
    }
}

// A state of another step than the one before the start is said once, by
// process 0, though every process reads its own storage content file.
TEST_F(TextAndNetcdfStateMpi, AStateOfAnotherStepIsReportedOnceOnTwoProcesses) {
    ScratchDir first("first"), second("second");
    test::PrepareSplitRun(basin, first.path(), "demo.ctl", {0, 1, 1}, {23, 1, 1}, false);
    test::PrepareSplitRun(basin, second.path(), "demo.ctl", {0, 1, 1}, {2, 1, 1}, true);
    for (const ScratchDir* dir : {&first, &second}) test::WriteFile(dir->file("MpiSpeedFactor.dat"), "1\n");
    const test::RunResult made = RunOnTwo(first.path(), "demo.ctl");
    ASSERT_EQ(made.exitCode, 0) << made.output;
    test::CarryState(first.path(), second.path());
    const test::RunResult r = RunOnTwo(second.path(), "demo.ctl");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const std::string diag = test::Diagnostics(second.path());
    const std::string warning = test::kStateOfAnotherStep + "state/storage_content_0 was written at the step of "
                                                            "1.1.2025 23:00, not at the step before the start of "
                                                            "this run (1.1.2025 0:00)";
    const std::size_t at = diag.find(warning);
    EXPECT_NE(at, std::string::npos);
    EXPECT_EQ(diag.find(test::kStateOfAnotherStep, at + 1), std::string::npos);
}

// A run on two processes into a folder an earlier run wrote into writes
// each process's storage content file anew: the run continued from them
// goes on from the last run's state, as from the same run in a fresh folder.
TEST_F(TextAndNetcdfStateMpi, ARunIntoTheFolderOfAnEarlierRunLeavesNoStaleState) {
    const test::Split split{"fluvormpi64 on 2 processes", "demo.ctl", {0, 1, 1}, {23, 2, 1}, {0, 3, 1}, {23, 3, 1},
                            {}, nullptr, false};
    test::CheckRerunIntoOneFolder(basin, split, RunOnTwo, [](std::string&) {}, "MpiSpeedFactor.dat");
}

}  // namespace
}  // namespace fluvor
