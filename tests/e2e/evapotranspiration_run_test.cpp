// The demo basin with Penman-Monteith and the canopy store, run as a user
// runs it: a year of daily steps gives potential evapotranspiration of a
// plausible size in summer and winter, and a month of hourly steps closes the
// water balance of the canopy in every cell.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>

#include "mpi/demo_basin.h"
#include "support/ascii_grid.h"
#include "support/test_support.h"

namespace fluvor {
namespace {

namespace fs = std::filesystem;
using test::AsciiGrid;
using test::ReadDoubleGrid;
using test::ReadFile;
using test::RunCommand;
using test::ScratchDir;
using test::ShellQuote;
using test::WriteFile;

const fs::path kDemo = fs::path(FLUVOR_SOURCE_DIR) / "examples" / "demo";

// The control file with each (what, with) replaced once; what must occur.
void EditControl(const fs::path& control, const std::vector<std::pair<std::string, std::string>>& edits) {
    std::string text = ReadFile(control.string());
    for (const auto& [what, with] : edits) {
        const auto at = text.find(what);
        ASSERT_NE(at, std::string::npos) << what;
        text.replace(at, what.size(), with);
    }
    WriteFile(control.string(), text);
}

// Grids in float64, so that sums compare to rounding.
const std::pair<std::string, std::string> kDoubleGrids = {"DefaultOutputDirectory = output/",
                                                          "DefaultOutputDirectory = output/\nWriteDoubleGrids = 1"};

double DomainMean(const AsciiGrid& g) {
    double sum = 0;
    int cells = 0;
    for (double v : g.values)
        if (v != g.nodata) sum += v, ++cells;
    EXPECT_GT(cells, 1000);
    return sum / cells;
}

// Plausibility of Penman-Monteith on the demo basin, a valley at 47 N from
// 450 m to about 2500 m, from a run of daily steps (the demo's weather as
// daily means and sums). FAO-56 grass reference evapotranspiration of the
// lowlands north of the Alps is about 3.5 to 4.5 mm/day in July and 0.2 to
// 0.5 mm/day in January; forest with its low canopy resistance may exceed
// grass a little in summer, while the cooler, upper half of the basin
// evaporates less. A basin mean in July between 2 and 6 mm/day and in January
// below 1.5 mm/day (low sun, short days, air near saturation) is the range
// a sound model must reach; a fault in units (W against Wh, a day taken as an
// hour), in the day and night parts or in the radiation falls outside it.
TEST(EvapotranspirationRun, DailyDemoPotentialEvapotranspirationIsPlausible) {
    ScratchDir dir("daily-demo");
    const fs::path basin = dir.path() / "basin";
    // January to July: the months compared, not the demo's whole year.
    const auto made = RunCommand("python3 " + ShellQuote((kDemo / "generate.py").string()) +
                                     " --daily --hours " + std::to_string(212 * 24) + " --out " +
                                     ShellQuote(basin.string()),
                                 dir.path());
    ASSERT_EQ(made.exitCode, 0) << made.output;
    fs::create_directories(basin / "output" / "grids");
    // Monthly means of the potential evapotranspiration grid (mm per daily step).
    ASSERT_NO_FATAL_FAILURE(EditControl(
        basin / "demo.ctl", {kDoubleGrids, {"etp.asc   # potential evapotranspiration\n10 ", "etp.asc\n70 "}}));
    const auto run = RunCommand(ShellQuote(test::ProgramPath("fluvorvzo64")) + " demo.ctl </dev/null", basin);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const double january = DomainMean(ReadDoubleGrid((basin / "output" / "etp_202501.mit").string()));
    const double july = DomainMean(ReadDoubleGrid((basin / "output" / "etp_202507.mit").string()));
    EXPECT_GT(july, 2.0);
    EXPECT_LT(july, 6.0);
    EXPECT_GT(january, 0.0);
    EXPECT_LT(january, 1.5);
}

// Over 30 days of hourly steps, in every cell: the precipitation that reached
// the canopy = throughfall + interception evaporation + what the store holds
// at the end (it starts empty).
TEST(EvapotranspirationRun, CanopyWaterBalanceOfEveryCellOverThirtyDays) {
    ScratchDir dir("canopy-balance");
    test::CopyShortDemoBasin(dir, 30);
    // The store written once at the end of the run. Without the snow cover
    // the canopy takes the precipitation itself.
    ASSERT_NO_FATAL_FAILURE(EditControl(
        dir.path() / "demo.ctl", {kDoubleGrids,
                                  {"si.asc            # interception storage\n0\n", "si.asc\n3\n"},
                                  {"[snow_model]\n1         # flow control: on", "[snow_model]\n0"}}));
    const auto run = RunCommand(ShellQuote(test::ProgramPath("fluvorvzo64")) + " demo.ctl </dev/null", dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const fs::path out = dir.path() / "output";
    const AsciiGrid precipitation = ReadDoubleGrid((out / "precip.sum").string());
    const AsciiGrid throughfall = ReadDoubleGrid((out / "throughfall.sum").string());
    const AsciiGrid evaporation = ReadDoubleGrid((out / "ei.sum").string());
    const AsciiGrid storage = ReadDoubleGrid((out / "si.asc").string());
    ASSERT_EQ(precipitation.values.size(), storage.values.size());
    int cells = 0, evaporating = 0, holding = 0;
    double total = 0;
    for (std::size_t k = 0; k < precipitation.values.size(); ++k) {
        const double p = precipitation.values[k];
        if (p == precipitation.nodata) continue;
        ++cells;
        total += p;
        const double e = evaporation.values[k], s = storage.values[k];
        evaporating += e > 0;
        holding += s > 0;
        EXPECT_NEAR(p, throughfall.values[k] + e + s, 1e-9 * std::max(p, 1.0)) << "cell " << k;
    }
    // The month is wet and the canopy both evaporates and holds water: the
    // balance is not met trivially.
    EXPECT_GT(cells, 1000);
    EXPECT_GT(total / cells, 50.0);
    EXPECT_GT(evaporating, cells / 2);
    EXPECT_GT(holding, 0);
}

}  // namespace
}  // namespace fluvor
