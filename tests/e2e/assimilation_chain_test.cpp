// Observations in a chain of runs: the coarse copy of the demo (layered snow
// with its heat transport) from a cold start, an observed snow cover at two
// dates, cut where an observation falls on the second part's first step or
// just after it, at daily, hourly and shorter steps. Each chain equals its
// run in one piece in every file, and each entry is applied once in both.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "mpi/demo_observations.h"
#include "mpi/split_run.h"
#include "support/demo_step.h"
#include "support/test_support.h"

namespace fluvor {
namespace {

namespace fs = std::filesystem;
using test::ScratchDir;

class AssimilationChain : public test::CoarseDemoTest {};

// A date of January 2025.
struct When {
    int day, hour, minute;
};

std::string Keyed(const char* what, When w) {
    return std::string(what) + "minute = " + std::to_string(w.minute) + "\n" + what +
           "hour = " + std::to_string(w.hour) + "\n" + what + "day = " + std::to_string(w.day) + "\n" + what +
           "month = 1\n" + what + "year = 2025\n";
}

// Sets dir's run to steps of minutes from start to end (keyed dates, which
// carry the minute), with a snow rule whose list holds the entries.
void PrepareRun(const fs::path& basin, const fs::path& dir, int minutes, When start, When end, bool read,
                const std::vector<When>& entries) {
    test::PrepareSplitRun(basin, dir, "demo.ctl", {start.hour, start.day, 1}, {end.hour, end.day, 1}, read, false,
                          minutes < 1440);
    if (::testing::Test::HasFatalFailure()) return;
    if (minutes != 60) test::SetDemoStep(dir, minutes);
    const std::string file = (dir / "demo.ctl").string();
    std::string t = test::ReadFile(file);
    const std::size_t section = t.find("[model_time]\n");
    ASSERT_NE(section, std::string::npos);
    const std::size_t time = section + 13;
    t.replace(time, t.find("\n\n", time) + 1 - time, Keyed("start", start) + Keyed("end", end));
    test::split_detail::Replace(t, "DefaultOutputDirectory = output/",
                                "timestep = " + std::to_string(minutes) + "\nDefaultOutputDirectory = output/");
    t += "\n[data_assimilation]\n1\n$time\n1\n" + test::ObservedSnowRule("snow.list");
    test::WriteFile(file, t);
    // 40 mm of snow on every cell of the basin; the cold start has none, so
    // each cell's layers start anew. Grid files are read from the folder of
    // the initial state.
    std::vector<test::JanuaryHour> hours;
    for (const When& e : entries) hours.push_back({e.day, e.hour});
    test::WriteObservedSnow(basin / "grids" / "zones.asc", dir / "state" / "observed.asc", dir / "snow.list",
                            "observed.asc", hours);
}

test::RunResult RunDemo(const fs::path& dir) {
    return test::RunCommand("OMP_NUM_THREADS=2 timeout 900 " + test::ShellQuote(test::ProgramPath("fluvorvzo64")) +
                                " demo.ctl </dev/null",
                            dir);
}

// The observations a run tells it applied.
std::size_t Applications(const std::string& output) {
    std::size_t count = 0;
    for (std::size_t at = output.find("data assimilation, grid rule for"); at != std::string::npos;
         at = output.find("data assimilation, grid rule for", at + 1))
        ++count;
    return count;
}

// An observation at the second part's first step once started the layers of
// cells without snow at the air temperature of the step before, which the
// continued run had not set (44 files of the demo differed). At steps
// shorter than an hour the last entry was applied again at each step of its
// hour, and a part starting within the hour applied the entry of its start
// again.
TEST_F(AssimilationChain, EachChainEqualsItsRunInOnePieceAndAppliesEachEntryOnce) {
    struct Case {
        const char* what;
        int minutes;
        When start, last, split, end;
        std::vector<When> entries;
    };
    const Case cases[] = {
        {"hourly, observed at the second part's first step", 60, {1, 0, 0}, {1, 23, 0}, {2, 0, 0}, {2, 3, 0},
         {{2, 0, 0}, {2, 2, 0}}},
        {"30 minutes, observed at the second part's first step", 30, {1, 4, 0}, {1, 5, 30}, {1, 6, 0}, {1, 9, 0},
         {{1, 6, 0}, {1, 8, 0}}},
        {"30 minutes, cut just after an observation", 30, {1, 4, 0}, {1, 6, 0}, {1, 6, 30}, {1, 9, 0},
         {{1, 6, 0}, {1, 8, 0}}},
        {"15 minutes, cut just after an observation", 15, {1, 4, 0}, {1, 6, 0}, {1, 6, 15}, {1, 8, 45},
         {{1, 6, 0}, {1, 8, 0}}},
        {"daily, observed at the second part's first step", 1440, {1, 0, 0}, {1, 23, 0}, {2, 0, 0}, {3, 23, 0},
         {{2, 0, 0}, {3, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir whole("whole"), first("first"), second("second");
        PrepareRun(basin, whole.path(), c.minutes, c.start, c.end, false, c.entries);
        PrepareRun(basin, first.path(), c.minutes, c.start, c.last, false, c.entries);
        PrepareRun(basin, second.path(), c.minutes, c.split, c.end, true, c.entries);
        if (HasFatalFailure()) return;
        std::vector<test::RunResult> runs;
        for (const ScratchDir* dir : {&whole, &first, &second}) {
            if (dir == &second) test::CarryState(first.path(), second.path());
            runs.push_back(RunDemo(dir->path()));
            ASSERT_EQ(runs.back().exitCode, 0) << runs.back().output;
        }
        EXPECT_EQ(Applications(runs[0].output), c.entries.size());
        EXPECT_EQ(Applications(runs[1].output) + Applications(runs[2].output), c.entries.size());
        int compared = 0;
        const auto differ = test::CompareSplitRun(whole.path(), first.path(), second.path(), compared);
        EXPECT_GT(compared, 50);
        EXPECT_TRUE(differ.empty()) << differ.size() << " files differ, the first " << differ.front();
    }
}

// The project's own restart recipe (scripts/demo-start.sh) on a daily chain
// with snow: the coarse copy from 1 to 14 January, a snow cover observed on
// the 10th, cut after the 11th. The recipe left out the albedo the snow
// model sets for the next step's evapotranspiration: the second part started
// from the land uses' albedo, without a word, and 53 files differed from the
// run in one piece. Now the recipe writes and reads the albedo, and the chain
// equals the run in one piece.
TEST_F(AssimilationChain, TheDemoRecipesDailyChainEqualsItsRunInOnePiece) {
    const fs::path recipe = fs::path(FLUVOR_SOURCE_DIR) / "scripts" / "demo-start.sh";
    ScratchDir whole("recipe_whole"), first("recipe_first"), second("recipe_second");
    // Each part from its first to its last day; the second reads the state
    // the first left, as the recipe copies it.
    const auto prepare = [&](const fs::path& dir, int firstDay, int lastDay, const fs::path* from) {
        for (const char* part : {"grids", "stations", "demo.ctl"})
            fs::copy(basin / part, dir / part, fs::copy_options::recursive);
        fs::create_directories(dir / "output" / "grids");
        test::SetDemoStep(dir, 1440);
        std::string t = test::ReadFile((dir / "demo.ctl").string());
        test::split_detail::SetNumberBefore(t, "start day", firstDay);
        test::split_detail::SetNumberBefore(t, "end day", lastDay);
        test::split_detail::SetNumberBefore(t, "end month", 1);
        t += "\n[data_assimilation]\n1\n$time\n1\n" + test::ObservedSnowRule("snow.list");
        test::WriteFile((dir / "demo.ctl").string(), test::split_detail::DailyIntervals(t));
        test::WriteObservedSnow(basin / "grids" / "zones.asc", dir / "observed.asc", dir / "snow.list",
                                "observed.asc", {{10, 0}});
        std::string steps = ". " + test::ShellQuote(recipe.string()) + " && demo_state_write demo.ctl";
        if (from) {
            fs::create_directories(dir / "state");
            fs::copy(dir / "grids", dir / "state" / "grids", fs::copy_options::recursive);
            steps += " && (cd " + test::ShellQuote((*from / "output").string()) + " && cp $(demo_state_files .) " +
                     test::ShellQuote((dir / "state").string()) + ") && demo_state_read demo.ctl";
        }
        const auto r = test::RunCommand("bash -c " + test::ShellQuote(steps), dir);
        ASSERT_EQ(r.exitCode, 0) << r.output;
    };
    prepare(whole.path(), 1, 14, nullptr);
    prepare(first.path(), 1, 11, nullptr);
    if (HasFatalFailure()) return;
    std::vector<test::RunResult> runs;
    for (const ScratchDir* dir : {&whole, &first, &second}) {
        if (dir == &second) prepare(second.path(), 12, 14, &first.path());
        if (HasFatalFailure()) return;
        runs.push_back(RunDemo(dir->path()));
        ASSERT_EQ(runs.back().exitCode, 0) << runs.back().output;
    }
    ASSERT_TRUE(fs::exists(first.path() / "output" / "albedo.asc"));
    EXPECT_EQ(Applications(runs[1].output), 1u);
    int compared = 0;
    const auto differ = test::CompareSplitRun(whole.path(), first.path(), second.path(), compared);
    EXPECT_GT(compared, 50);
    EXPECT_TRUE(differ.empty()) << differ.size() << " files differ, the first " << differ.front();
}

}  // namespace
}  // namespace fluvor
