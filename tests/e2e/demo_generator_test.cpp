// The demo's generator drawn on a larger grid: the relief is drawn over the
// whole grid, so a grid of twice the side draws the same valleys with twice
// the cells along each river. Its channel network must be the demo's rivers
// drawn finer, about twice the demo's channel cells, and not the long smooth
// slopes turned into channels (a threshold of drained cells that stays that
// of the demo's grid made 3682 of the 200 x 160 grid's cells channels, 9 times
// the rivers' length).
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "support/ascii_grid.h"
#include "support/test_support.h"

namespace fluvor {
namespace {

namespace fs = std::filesystem;

// Cells of an ESRI ASCII grid that hold a value.
int CellsWithValue(const fs::path& grid) {
    std::istringstream in(test::ReadFile(grid.string()));
    std::string line;
    for (int header = 0; header < 6 && std::getline(in, line); ++header) {
    }
    int n = 0;
    for (std::string word; in >> word;) n += word != "-9999" ? 1 : 0;
    return n;
}

TEST(DemoGenerator, AGridOfTwiceTheSideDrawsTheDemosRiversWithTwiceTheCells) {
    const fs::path demo = fs::path(FLUVOR_SOURCE_DIR) / "examples" / "demo";
    test::ScratchDir generated("generator");
    const auto made = test::RunCommand("python3 " + test::ShellQuote((demo / "generate.py").string()) + " --out " +
                                           test::ShellQuote(generated.path().string()) +
                                           " --ncols 200 --nrows 160 --hours 1",
                                       generated.path());
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const int demoChannels = CellsWithValue(demo / "grids" / "river_depth.asc");
    const int channels = CellsWithValue(generated.path() / "grids" / "river_depth.asc");
    ASSERT_GT(demoChannels, 100);
    EXPECT_GT(channels, 3 * demoChannels / 2);
    EXPECT_LT(channels, 3 * demoChannels);
}

// make demo starts its year from a committed state (examples/demo/start/,
// made by scripts/spin-up-demo from the demo the generator draws). The state
// fits the demo the generator draws now: each of its grids and stacks has the
// demo's rows, columns, corner and cell size, and its deep heads the basin's
// cells. A demo drawn otherwise (a coarse copy in place of the demo's grids)
// makes scripts/run-demo refuse the state with a message that says how to
// remake it, before any run.
TEST(DemoGenerator, TheCommittedStartStateFitsTheDemoAndRunDemoRefusesOneThatDoesNot) {
    const fs::path source(FLUVOR_SOURCE_DIR);
    const fs::path demo = source / "examples" / "demo";
    const std::string fits = "bash -c '. " + (source / "scripts" / "demo-start.sh").string() +
                             " && demo_state_fits \"$0\" \"$1\"' " + test::ShellQuote((demo / "start").string()) + " ";
    test::ScratchDir generated("generator");
    const auto made = test::RunCommand("python3 " + test::ShellQuote((demo / "generate.py").string()) + " --out " +
                                           test::ShellQuote((generated.path() / "demo").string()),
                                       generated.path());
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const auto fit = test::RunCommand(fits + test::ShellQuote((generated.path() / "demo" / "grids").string()),
                                      generated.path());
    EXPECT_EQ(fit.exitCode, 0) << fit.output;

    // A tree of the scripts and a coarse demo with the committed state.
    test::ScratchDir tree("tree");
    fs::create_directories(tree.path() / "scripts");
    for (const char* script : {"run-demo", "demo-start.sh", "water-balance", "water_balance"})
        fs::copy(source / "scripts" / script, tree.path() / "scripts" / script, fs::copy_options::recursive);
    const fs::path coarse = tree.path() / "examples" / "demo";
    const auto drawn = test::RunCommand("python3 " + test::ShellQuote((demo / "generate.py").string()) + " --out " +
                                            test::ShellQuote(coarse.string()) +
                                            " --ncols 13 --nrows 10 --cellsize 2000 --hours 24",
                                        tree.path());
    ASSERT_EQ(drawn.exitCode, 0) << drawn.output;
    fs::copy(demo / "start", coarse / "start", fs::copy_options::recursive);
    const auto refused = test::RunCommand("bash scripts/run-demo", tree.path());
    EXPECT_EQ(refused.exitCode, 1) << refused.output;
    EXPECT_NE(refused.output.find("the start state in examples/demo/start does not fit the demo's grids"),
              std::string::npos)
        << refused.output;
    EXPECT_NE(refused.output.find("heads2.asc: columns, rows, corner and cell size (100, 80,"), std::string::npos)
        << refused.output;
    EXPECT_NE(refused.output.find("scripts/spin-up-demo --cold"), std::string::npos) << refused.output;
    EXPECT_FALSE(fs::exists(tree.path() / "build" / "demo" / "output" / "Qstat.tab"));
}

// The demo drawn in daily steps writes its statistics a row a day, as their
// comments say: a statistics code counts steps, so the hourly demo's codes
// (a row every 24 steps) wrote one row for 24 days. Over 20 days every
// statistics file holds the 20 days in order, and the daily sums of the
// superposed precipitation of each sub-basin add up to the sub-basin's mean
// of its grid summed over the run (cells of equal area: the daily demo has
// no cell sizes).
TEST(DemoGenerator, TheDailyDemoWritesEveryStatisticADay) {
    const fs::path demo = fs::path(FLUVOR_SOURCE_DIR) / "examples" / "demo";
    test::ScratchDir dir("daily-statistics");
    const fs::path basin = dir.path() / "basin";
    constexpr int kDays = 20;  // with the rain of 16 to 18 January
    const auto made = test::RunCommand("python3 " + test::ShellQuote((demo / "generate.py").string()) +
                                           " --daily --hours " + std::to_string(kDays * 24) + " --out " +
                                           test::ShellQuote(basin.string()),
                                       dir.path());
    ASSERT_EQ(made.exitCode, 0) << made.output;
    fs::create_directories(basin / "output" / "grids");
    const auto run = test::RunCommand(test::ShellQuote(test::ProgramPath("fluvorvzo64")) + " demo.ctl </dev/null", basin);
    ASSERT_EQ(run.exitCode, 0) << run.output;

    int files = 0;
    for (const auto& entry : fs::directory_iterator(basin / "output")) {
        if (entry.path().extension() != ".sta") continue;
        ++files;
        const auto rows = test::NumberRows(test::ReadFile(entry.path().string()), 3);
        ASSERT_EQ(rows.size(), static_cast<std::size_t>(kDays)) << entry.path();
        for (int day = 1; day <= kDays; ++day) {
            const auto& row = rows[static_cast<std::size_t>(day - 1)];
            ASSERT_GE(row.size(), 4u) << entry.path();
            EXPECT_EQ(row[1], 1) << entry.path() << " day " << day;
            EXPECT_EQ(row[2], day) << entry.path() << " day " << day;
        }
    }
    EXPECT_GT(files, 10);

    const auto zones = test::ReadAsciiGrid((basin / "grids" / "zones.asc").string());
    test::BinaryGrid sum;
    ASSERT_TRUE(test::ParseBinaryGrid(test::ReadFile((basin / "output" / "precipitation_wet.sum").string()), sum));
    ASSERT_EQ(sum.cells.size(), zones.values.size());
    std::map<int, std::pair<double, int>> perZone;
    for (std::size_t i = 0; i < zones.values.size(); ++i) {
        if (zones.values[i] == zones.nodata) continue;
        auto& [total, cells] = perZone[static_cast<int>(zones.values[i])];
        total += sum.cells[i];
        ++cells;
    }
    ASSERT_EQ(perZone.size(), 4u);
    const auto rows = test::NumberRows(test::ReadFile((basin / "output" / "precipitation_wet.sta").string()), 3);
    for (const auto& [zone, totals] : perZone) {
        double daily = 0;
        for (const auto& row : rows) daily += row.at(static_cast<std::size_t>(3 + zone));
        const double mean = totals.first / totals.second;
        EXPECT_GT(mean, 20.0) << "sub-basin " << zone;
        // Each row is printed to 0.001 mm.
        EXPECT_NEAR(daily, mean, kDays * 0.0005 + 1e-5 * mean) << "sub-basin " << zone;
    }
}

// The committed demo continued from its start state for a day with the
// flattest retention curve of the published range (Par_n 1.05 in both soils,
// nothing else changed): field capacity lies near saturation, and the
// state's baseflow and the aquifer's heads ask the columns for more than they
// hold above it. The run ended with 218 in its first sub-step (row 33,
// col 98, 0.083 mm); it runs to its end.
TEST(DemoGenerator, TheStartStateContinuedWithAFlatRetentionCurveRunsToItsEnd) {
    const fs::path source(FLUVOR_SOURCE_DIR);
    const fs::path demo = source / "examples" / "demo";
    test::ScratchDir dir("flat-curve");
    const fs::path run = dir.path();
    fs::create_directories(run / "output" / "grids");
    fs::create_directories(run / "state");
    for (const char* folder : {"grids", "stations"}) fs::copy(demo / folder, run / folder, fs::copy_options::recursive);
    fs::copy(demo / "grids", run / "state" / "grids", fs::copy_options::recursive);
    fs::copy(demo / "start", run / "state", fs::copy_options::recursive);
    std::string control = test::ReadFile((demo / "demo.ctl").string());
    for (const auto& [from, to] : std::map<std::string, std::string>{
             {"Par_n = 1.56 1.56;", "Par_n = 1.05 1.05;"},
             {"Par_n = 1.41 1.41;", "Par_n = 1.05 1.05;"},
             {"\n31      # end day\n12      # end month\n", "\n1      # end day\n1      # end month\n"}}) {
        const std::size_t at = control.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        control.replace(at, from.size(), to);
    }
    test::WriteFile((run / "demo.ctl").string(), control);
    const auto prepared = test::RunCommand(
        "bash -c '. " + test::ShellQuote((source / "scripts" / "demo-start.sh").string()) + " && demo_state_read demo.ctl'",
        run);
    ASSERT_EQ(prepared.exitCode, 0) << prepared.output;
    const auto ran = test::RunCommand(test::ShellQuote(test::ProgramPath("fluvorvzo64")) + " demo.ctl </dev/null", run);
    EXPECT_EQ(ran.exitCode, 0) << ran.output;
}

}  // namespace
}  // namespace fluvor
