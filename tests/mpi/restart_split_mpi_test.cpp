// A restart of fluvormpi64 continues on the split of the cells among the
// processes that wrote its state, whatever the speeds of the second part say:
// each process's storage content holds partial sums and rows of the cells it
// computed. The coarse demo (every model, a tracer) cut at midnight on two
// processes; the run in one piece and the first part split the cells in the
// last row 5 of process 1 (it takes the top 40 regular cells and the river
// cell among them: the rows 2 to 4 and 12 of the 13 cells of row 5). Speeds in "MpiSpeedFactor.dat" of each process give
// the second part another split.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "mpi/mpi_run.h"
#include "mpi/run_comparison.h"
#include "mpi/split_run.h"
#include "support/test_support.h"

namespace fluvor {
namespace {

namespace fs = std::filesystem;
using test::ScratchDir;

const std::string kControl = "demo.ctl";
// 84 valid cells, 6 of them in two river links that process 0 keeps: the
// first number is process 0's share of all cells, the second the regular
// cells process 1 takes from the top (84 - (first - 6) - 6).
const std::vector<long> kFirstSpeeds = {44, 40};

// A run on as many processes as speeds are given, each process in a working
// directory of its own that holds its speed.
test::RunResult RunWithSpeeds(const fs::path& dir, const std::vector<long>& speeds) {
    const test::detail::SplitDirectories dirs(dir, kControl, speeds);
    return test::RunCommand("OMP_NUM_THREADS=1 " + test::MpiCommandInDirectories(
                                                        dirs.WorkDirs(), test::ProgramPath("fluvormpi64"), kControl, 600),
                            dir);
}

// The first part, run once for the suite.
class RestartSplitMpi : public ::testing::Test {
protected:
    static constexpr test::SplitDate kStart{0, 18, 1}, kLast{23, 18, 1}, kSplit{0, 19, 1}, kEnd{23, 19, 1};

    static void SetUpTestSuite() {
        scratch = new ScratchDir("restart-split");
        basin = scratch->path() / "basin";
        test::GenerateCoarseDemo(basin);
        first = scratch->path() / "first";
        fs::create_directories(first);
        test::PrepareSplitRun(basin, first, kControl, kStart, kLast, false, true);
        const test::RunResult r = RunWithSpeeds(first, kFirstSpeeds);
        ASSERT_EQ(r.exitCode, 0) << r.output;
    }
    static void TearDownTestSuite() {
        delete scratch;
        scratch = nullptr;
    }

    // A second part in dir from the first part's state.
    static void PrepareSecond(const fs::path& dir) {
        test::PrepareSplitRun(basin, dir, kControl, kSplit, kEnd, true, true);
        test::CarryState(first, dir);
    }

    static inline ScratchDir* scratch = nullptr;
    static inline fs::path basin, first;
};

// A storage content file as earlier runs wrote it, without the record of
// its split.
void DropSplitRecord(const std::string& path) {
    std::string text = test::ReadFile(path);
    const std::size_t at = text.find("[mpi_decomposition]");
    ASSERT_NE(at, std::string::npos) << path;
    text.replace(at, 1, "#");
    test::WriteFile(path, text);
}

struct Move {
    const char* what;
    std::vector<long> speeds;
    // Whether the rows of the processes change, or only the column at which
    // the shared row 5 is split.
    bool rows;
};

const std::vector<Move> kMoves = {
    {"process 0 takes one cell more of the shared row 5", {45, 39}, false},
    {"process 1 takes 28 cells, its rows end in row 4", {56, 28}, true},
};

TEST_F(RestartSplitMpi, SecondPartOnOtherSpeedsContinuesTheRunExactly) {
    ScratchDir whole("whole");
    test::PrepareSplitRun(basin, whole.path(), kControl, kStart, kEnd, false, true);
    const test::RunResult made = RunWithSpeeds(whole.path(), kFirstSpeeds);
    ASSERT_EQ(made.exitCode, 0) << made.output;
    for (const Move& move : kMoves) {
        SCOPED_TRACE(move.what);
        ScratchDir second("second");
        PrepareSecond(second.path());
        const test::RunResult r = RunWithSpeeds(second.path(), move.speeds);
        ASSERT_EQ(r.exitCode, 0) << r.output;
        int compared = 0;
        EXPECT_EQ(test::CompareSplitRun(whole.path(), first, second.path(), compared), std::vector<std::string>{});
        EXPECT_GT(compared, 50);
        const std::string diag = test::ReadFile(second.file("Fluvor_Diag_0.xml"));
        EXPECT_NE(diag.find("split among the MPI processes as recorded in state/MpiDecomposition.dat"),
                  std::string::npos);
    }
}

// A state that cannot continue is refused, naming its file and why: without
// the record of its split the second part's speeds move the split, and the
// storage content files, which know the split they were written on, are
// refused; a file of earlier runs, which does not, is refused where a cell
// the process computes holds the no-data value (the cell's value is in
// another process's file); a state of two processes on three.
TEST_F(RestartSplitMpi, StateThatCannotContinueIsRefusedNamingItsFile) {
    for (const Move& move : kMoves) {
        SCOPED_TRACE(move.what);
        ScratchDir second("second");
        PrepareSecond(second.path());
        fs::remove(second.path() / "state" / "MpiDecomposition.dat");
        const test::RunResult r = RunWithSpeeds(second.path(), move.speeds);
        EXPECT_EQ(r.exitCode, 71) << r.output;
        const std::string diag = test::ReadFile(second.file("Fluvor_Diag_0.xml"));
        std::smatch m;
        const std::regex refused(
            "error in storage file content reading \\[mpi_decomposition\\] in state/storage_content_0: it "
            "holds the state of another split of the cells among the MPI processes \\(process (\\d): rows (\\d+) to "
            "(\\d+), (\\d+) cells; in this run rows (\\d+) to (\\d+), (\\d+) cells\\)");
        ASSERT_TRUE(std::regex_search(diag, m, refused)) << diag;
        EXPECT_NE(m.str(4), m.str(7));
        EXPECT_EQ(m.str(2) != m.str(5) || m.str(3) != m.str(6), move.rows);
    }
    // A record cut short or with a time that is no measured duration (or
    // that gives another split than the one it records: 1e300 leaves
    // process 0 no cell) splits nothing: the speeds do, and the storage
    // content refuses the split they give. The times of the first part are
    // 1/44 and 1/40 s. Beside a time of 1.1 s for process 1, those of
    // process 0 that are no measured duration still give the recorded split:
    // they weigh as a time of 1 s, and 1 : 1/1.1 is 44 : 40.
    struct Damage {
        std::string time0, time1;  // time1 empty: process 1's as recorded
    };
    const std::vector<Damage> damages = {{"cut short", ""}, {"0", ""},    {"-5", ""},    {"1e300", ""},  {"nan", ""},
                                         {"inf", ""},       {"0", "1.1"}, {"-5", "1.1"}, {"nan", "1.1"}, {"inf", "1.1"}};
    for (const Damage& damage : damages) {
        SCOPED_TRACE("a record of the split with " + damage.time0 + " " + damage.time1);
        ScratchDir second("second");
        PrepareSecond(second.path());
        const std::string path = (second.path() / "state" / "MpiDecomposition.dat").string();
        std::string text = test::ReadFile(path);
        // Process p's line: "p <time> <first row> ...".
        const auto replaceTime = [&](const std::string& line, const std::string& time) {
            const std::size_t at = text.find(line);
            ASSERT_NE(at, std::string::npos) << text;
            const std::size_t from = at + line.size();
            text.replace(from, text.find(' ', from) - from, time);
        };
        if (damage.time0 == "cut short") {
            text = "[mpi_decomposition]\n2 (number of MPI processes)\n0 44";
        } else {
            replaceTime("\n0 ", damage.time0);
            if (!damage.time1.empty()) replaceTime("\n1 ", damage.time1);
        }
        test::WriteFile(path, text);
        const test::RunResult r = RunWithSpeeds(second.path(), kMoves[0].speeds);
        EXPECT_EQ(r.exitCode, 71) << r.output;
        const std::string diag = test::ReadFile(second.file("Fluvor_Diag_0.xml"));
        EXPECT_NE(diag.find("state/MpiDecomposition.dat holds no whole split of the cells"), std::string::npos) << diag;
        EXPECT_EQ(diag.find("as recorded in state/MpiDecomposition.dat"), std::string::npos) << diag;
        EXPECT_NE(diag.find("in state/storage_content_0: it holds the state of another split of the cells"),
                  std::string::npos)
            << diag;
    }
    {
        SCOPED_TRACE("a state without the record of its split");
        ScratchDir second("second");
        PrepareSecond(second.path());
        fs::remove(second.path() / "state" / "MpiDecomposition.dat");
        for (const char* file : {"storage_content_0", "storage_content_1"})
            ASSERT_NO_FATAL_FAILURE(DropSplitRecord((second.path() / "state" / file).string()));
        const test::RunResult r = RunWithSpeeds(second.path(), kMoves[0].speeds);
        EXPECT_EQ(r.exitCode, 71) << r.output;
        // Process 0 takes cell (5, 12), which process 1 computed.
        const std::string diag = test::ReadFile(second.file("Fluvor_Diag_0.xml"));
        EXPECT_NE(diag.find("in state/storage_content_0: the cell in row 5, column 12 that this process computes "
                            "holds the no-data value -9999"),
                  std::string::npos)
            << diag;
    }
    {
        SCOPED_TRACE("a state of two processes on three");
        ScratchDir second("second");
        PrepareSecond(second.path());
        const test::RunResult r = RunWithSpeeds(second.path(), {28, 28, 28});
        EXPECT_EQ(r.exitCode, 71) << r.output;
        const std::string diag = test::ReadFile(second.file("Fluvor_Diag_0.xml"));
        // Process 2 has no file of its own: the refusal names it.
        EXPECT_NE(diag.find("error opening storage content file state/storage_content_2: there is none, the state "
                            "holds the files of a run on 2 MPI processes, this run has 3"),
                  std::string::npos)
            << diag;
    }
    {
        // fluvorvzo64 writes one storage content file: every process learns
        // that process 1 has none, and all refuse the state together, naming
        // that file and the one process of the run that wrote it.
        SCOPED_TRACE("a state of fluvorvzo64 on two processes");
        ScratchDir openmp("openmp-first");
        test::PrepareSplitRun(basin, openmp.path(), kControl, kStart, kLast, false, true);
        const test::RunResult made = test::RunCommand(
            "OMP_NUM_THREADS=1 " + test::ProgramPath("fluvorvzo64") + " " + kControl, openmp.path());
        ASSERT_EQ(made.exitCode, 0) << made.output;
        ScratchDir second("second");
        test::PrepareSplitRun(basin, second.path(), kControl, kSplit, kEnd, true, true);
        test::CarryState(openmp.path(), second.path());
        const test::RunResult r = RunWithSpeeds(second.path(), kFirstSpeeds);
        EXPECT_EQ(r.exitCode, 71) << r.output;
        const std::string refusal = "error opening storage content file state/storage_content_1: there is none, "
                                    "the state holds the files of a run on 1 MPI process, this run has 2";
        EXPECT_NE(r.output.find(refusal), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("storage_content_0: it holds the state of a run on"), std::string::npos) << r.output;
        // The same state without the record of its split (a file of earlier
        // runs, as the demo's start state is) is refused alike, its
        // diagnostics file closed.
        ASSERT_NO_FATAL_FAILURE(DropSplitRecord(second.file("state/storage_content_0")));
        const test::RunResult unrecorded = RunWithSpeeds(second.path(), kFirstSpeeds);
        EXPECT_EQ(unrecorded.exitCode, 71) << unrecorded.output;
        const std::string diag = test::ReadFile(second.file("Fluvor_Diag_0.xml"));
        EXPECT_NE(diag.find(refusal), std::string::npos) << diag;
        EXPECT_TRUE(diag.ends_with("</Diag>\n")) << diag;
    }
}

}  // namespace
}  // namespace fluvor
