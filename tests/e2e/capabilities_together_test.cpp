// The capabilities users combine, run together on small basins: irrigation by
// every method of the irrigation table from the groundwater and from the
// rivers, with the groundwater model on and off, beside a lake that fills and
// spills; the annual glacier update starting glaciers in sub-basins that had
// none and growing glaciers over snowy land; observed snow put into the
// layered snow at a cold hour before a glacier update and at a mild hour
// beside a reservoir; a TOPMODEL calibration draw of another soil table from
// a warm state, a daily chain of the committed TOPMODEL demo, and the
// TOPMODEL program with the demo's static glaciers. Each row
// runs a few days and closes the basin's water within 1e-6 of its
// precipitation and, where the run carries the tracer, the tracer within 1e-4
// of its input, as scripts/water-balance prints them from the statistics and
// states the run wrote. Some statistics keep three decimals (the snow's, in
// mm a step): each row's precipitation is heavy enough, or its snow absent,
// that their rounding stays below 1e-6 of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "mpi/glacier_demo.h"
#include "mpi/split_run.h"
#include "support/ascii_grid.h"
#include "support/balance_runs.h"
#include "support/demo_step.h"
#include "support/test_support.h"

namespace fluvor {
namespace {

namespace fs = std::filesystem;
using test::Printed;
using test::ReadFile;
using test::RunCommand;
using test::ShellQuote;

const fs::path kSource = fs::path(FLUVOR_SOURCE_DIR);

// What a row hands the check: the script's balance of its run, the water the
// data assimilation put into the basin (mm over the basin, which no term of
// the balance holds) and whether the run carries the tracer.
struct Closure {
    std::string balance;
    double assimilated = 0;
    bool tracer = false;
};

// The sum over every step but the first (where the balance starts) of each
// sub-basin's column of a statistics file written every step.
std::vector<double> SubBasinSums(const fs::path& file) {
    const std::vector<std::vector<double>> rows = test::NumberRows(ReadFile(file.string()), 3);
    std::vector<double> sums(4, 0.0);
    for (std::size_t k = 1; k < rows.size(); ++k)
        for (std::size_t s = 0; s < 4 && s + 4 < rows[k].size(); ++s) sums[s] += rows[k][s + 4];
    return sums;
}

// The irrigation table's four methods (dates with amounts, schedule rules, by
// the root zone's suction, by the ratio of real to potential
// evapotranspiration), each from the groundwater (origin 1) and from the
// rivers (origin 2): type 10 m + origin. The suctions and the ratio start the
// last two whatever the weather of the three days.
constexpr const char* kEveryRule =
    "[irrigation_table]\n8\n"
    "11 dates_wells 1 1 0 0 3 6 10 24 6 11 24 6 12 24\n"
    "12 dates_river 1 2 0 0 3 6 10 24 6 11 24 6 12 24\n"
    "21 rules_wells 2 1 0 0 starting from 6 10 with 12 mm to 6 12 with 24 mm every 1 day\n"
    "22 rules_river 2 2 0 0 starting from 6 10 with 12 mm 3 times every 1 days\n"
    "31 suction_wells 3 1 0.2 0.05\n"
    "32 suction_river 3 2 0.2 0.05\n"
    "41 ratio_wells 4 1 1.5\n"
    "42 ratio_river 4 2 1.5\n";

// Every cell of sub-basin s irrigates by method s, from the groundwater and
// from the rivers cell by cell, but the lake's cell. The soil starts with
// 1 mg/l of the tracer and the aquifer with 2, so that the wells pump solute.
// The ratio rule refills the root zone up to the suction where the land use
// starts to cut its evapotranspiration: the alpine meadows of sub-basin 4
// have it near saturation, so that they have something to refill in a wet
// June, its conifers keep the generator's, which their wet root zones hold
// more than. The air is 10 deg C warmer than the
// generator's: no snow lies at the start, whose statistic, with three
// decimals, would weigh more than 1e-6 of the rain.
void IrrigateByEveryRule(const fs::path& basin, std::pair<int, int> lake) {
    std::string control = ReadFile((basin / "demo.ctl").string());
    test::ReplaceOnce(control, "[irrigation_table]\n1\n10 sprinkler 3 2 1.5 0.6\n", kEveryRule);
    test::ReplaceOnce(control, "soilini = 0 gwini = 0", "soilini = 1 gwini = 2");
    const std::size_t alpine = control.find("HReduDry = 3.45", control.find("\n50 alpine {"));
    ASSERT_NE(alpine, std::string::npos);
    control.replace(alpine, 15, "HReduDry = 0.05");
    test::WriteFile((basin / "demo.ctl").string(), control);
    test::ChangeStationValues(basin / "stations/temperature.dat", [](double t) { return t + 10; });
    const test::AsciiGrid zones = test::ReadAsciiGrid((basin / "grids/zones.asc").string());
    test::WriteLikeZones(basin, basin / "grids/irrigation.asc", [&](bool inside, int r, int c) {
        if (!inside) return std::string("-9999");
        if (std::make_pair(r, c) == lake) return std::string("0");
        return std::to_string(10 * static_cast<int>(zones.At(r, c)) + 1 + (r + c) % 2);
    });
}

// Three days of June on the small copy with the full lake of sub-basin 3,
// every irrigation rule, the tracer and, with aquifer, the groundwater model
// (else the surface routing, whose slopes feed the lake). Every sub-basin
// irrigates from the groundwater and from the rivers, and the lake fills.
void IrrigationBesideAFullLake(const fs::path& dir, bool aquifer, Closure& closure) {
    const char* models = aquifer ? "water_works,irrigation,groundwater,tracer"
                                 : "surface_routing,water_works,irrigation,tracer";
    test::RunResult balance;
    test::BalanceOfSmallCopy(dir, models, 3936, {"0", "10", "6", "2025", "23", "12", "6", "2025"}, balance,
                             [aquifer](const fs::path& basin) {
                                 IrrigateByEveryRule(basin, test::AddFullLake(basin, aquifer));
                             });
    closure.balance = balance.output;
    closure.tracer = true;
    if (::testing::Test::HasFatalFailure()) return;
    const fs::path out = dir / "basin" / "output";
    // The river of sub-basin 4, a headwater, carries next to nothing in the
    // first two days: its rules get what it has, a trace, but they get it.
    for (const auto& [origin, least] : {std::pair{"irr_gw.sta", 0.1}, std::pair{"irr_sw.sta", 0.0}}) {
        const std::vector<double> irrigated = SubBasinSums(out / origin);
        for (std::size_t s = 0; s < 4; ++s)
            EXPECT_GT(irrigated[s], s == 3 ? least : 0.1) << origin << ", sub-basin " << s + 1;
    }
    int full = 0;
    for (const test::ReservoirRow& r : test::ReservoirRows(out / "reservoir_1.txt")) full += r.volume >= 8e6 * (1 - 1e-9);
    EXPECT_GT(full, 0);
}

void IrrigationOnTheAquifer(const fs::path& dir, Closure& closure) { IrrigationBesideAFullLake(dir, true, closure); }

void IrrigationOnTheBaseflow(const fs::path& dir, Closure& closure) { IrrigationBesideAFullLake(dir, false, closure); }

// A dry June on the small copy (a quarter of the generator's rain) with the
// full lake of sub-basin 3, the surface routing and the tracer: the lake
// reaches its top, and the land and the channels each close their tracer on
// their own through the solute the lakes take from their cells (the rain on
// them, their ponds' exchange with the soil), which the routing's statistic
// trc_chllakes.sta holds. No water stands on the land at a step's end, so
// the runoff's solute is exact. Before, that solute was in no file: the
// land's table of the lake's sub-basin was out by 3e-2 of its input and the
// channels' by 8 times the runoff's solute, equal and opposite.
void FullLakeWithTheSurfaceRoutingInADrySpell(const fs::path& dir, Closure& closure) {
    test::RunResult balance;
    test::BalanceOfSmallCopy(dir, "surface_routing,water_works,tracer", 3936,
                             {"0", "1", "6", "2025", "23", "11", "6", "2025"}, balance, [](const fs::path& basin) {
                                 test::AddFullLake(basin, false);
                                 test::ChangeStationValues(basin / "stations/precipitation.dat",
                                                           [](double p) { return p / 4; });
                             });
    closure.balance = balance.output;
    closure.tracer = true;
    if (::testing::Test::HasFatalFailure()) return;
    int full = 0;
    for (const test::ReservoirRow& r : test::ReservoirRows(dir / "basin" / "output" / "reservoir_1.txt"))
        full += r.volume >= 8e6 * (1 - 1e-9);
    EXPECT_GT(full, 0);
    const std::string& out = balance.output;
    EXPECT_EQ(out.find("water stood on the land"), std::string::npos) << out;
    const std::string land = out.substr(std::min(out.find("Tracer chl on the land"), out.size()));
    const std::vector<double> in = test::PrintedRow(land, "tracer in the precipitation");
    const std::vector<double> taken = test::PrintedRow(land, "tracer the lakes' ponds take from the land");
    const std::vector<double> residual = test::PrintedRow(land, "residual");
    ASSERT_EQ(in.size(), 5u) << out;
    ASSERT_EQ(taken.size(), 5u) << out;
    ASSERT_EQ(residual.size(), 5u) << out;
    // Sub-basin 3 gives its lake some hundredths of its input.
    EXPECT_GT(taken[2], 1e-2 * in[2]) << out;
    for (std::size_t k = 0; k < 5; ++k) EXPECT_LT(std::abs(residual[k]), 1e-4 * in[k]) << "column " << k + 1 << out;
    const std::string channels = out.substr(std::min(out.find("Tracer chl in the channels"), out.size()));
    const double received = Printed(channels, "runoff received") +
                            Printed(channels, "tracer the lakes' ponds take from the land");
    EXPECT_LT(std::abs(Printed(channels, "residual")), 1e-4 * received) << out;
}

// The coarse valley's annual glacier update at the end of a snowy 1 January
// (MakeGlacierUpdateBasin), with the layered snow, the heat of the soil and
// the tracer.
void GlacierUpdate(const fs::path& dir, const char* newGlaciers, Closure& closure) {
    test::RunResult balance;
    test::GlacierUpdateBalance(dir, "dynamic_glacier,heat_transfer,layered_snow,tracer", newGlaciers, false, balance);
    closure.balance = balance.output;
    closure.tracer = true;
}

// Every snowy cell starts a glacier, also in the sub-basins 1 and 2, which
// had none: their melt reaches their channels.
void NewGlaciersInGlacierFreeSubBasins(const fs::path& dir, Closure& closure) {
    GlacierUpdate(dir, "0 0.25", closure);
    if (::testing::Test::HasFatalFailure()) return;
    for (std::size_t s : {1u, 2u}) EXPECT_GT(test::GlacierRunoffInQg(dir / "basin" / "output", s), 1) << s;
}

// No snow starts a glacier, but the day's snow is the glaciers' gain of the
// year: they grow over the snowy land beside them.
void GlaciersGrowOverSnowyLand(const fs::path& dir, Closure& closure) {
    GlacierUpdate(dir, "1000 0.25", closure);
    if (::testing::Test::HasFatalFailure()) return;
    const std::vector<double> before =
        test::ReadAsciiGrid((dir / "basin" / "grids" / "glacier_fraction.asc").string()).values;
    test::BinaryGrid after;
    ASSERT_TRUE(test::ParseBinaryGrid(ReadFile((dir / "basin" / "output" / "grids" / "glacier_fraction.asc").string()),
                                      after));
    ASSERT_EQ(before.size(), after.cells.size());
    int grown = 0;
    for (std::size_t k = 0; k < before.size(); ++k) grown += after.cells[k] > std::max(before[k], 0.0);
    EXPECT_GT(grown, 0);
}

// A run with the tracer whose data assimilation put snow in once: the water
// it put in is what its INFO line counts.
void CloseWithAssimilatedSnow(const test::RunResult& balance, const test::RunResult& run, Closure& closure) {
    closure.balance = balance.output;
    closure.tracer = true;
    int lines = 0;
    closure.assimilated = test::SumOfAssimilated(run.output, "the snow cover took ", lines);
    EXPECT_EQ(lines, 1) << run.output;
}

// 40 mm of snow observed on every cell at 01 h of the glacier valley's cold
// 1 January (-5 to -12 deg C), with the tracer, before the annual update at
// the end of the day, which grows the glaciers over the snowy land: the
// water the data assimilation puts in is what its INFO line counts (on the
// land beside the glaciers: the snow storages of a glacierized cell are that
// land's; with weighGlacier also the snow on the glaciers, by their share of
// each cell, which their mass balance takes in). Twenty times the valley's
// snowfall, so that the three decimals of the statistic of the snow beside
// the glaciers weigh less than 1e-6 of it.
void ObservedSnowBeforeAGlacierUpdate(const fs::path& dir, Closure& closure, bool weighGlacier) {
    test::RunResult balance, run;
    test::GlacierUpdateBalance(
        dir, "dynamic_glacier,heat_transfer,layered_snow,tracer", "1000 0.25", false, balance,
        [weighGlacier](const fs::path& basin) {
            test::ChangeStationValues(basin / "stations/precipitation.dat", [](double p) { return 20 * p; });
            test::WriteObservedSnow(basin / "grids/zones.asc", basin / "grids/observed.asc", basin / "grids/snow.list",
                                    "grids/observed.asc", {{1, 1}});
            test::WriteFile((basin / "glacier.ctl").string(),
                            ReadFile((basin / "glacier.ctl").string()) + "\n[data_assimilation]\n1\n$time\n1\n" +
                                test::ObservedSnowRule("grids/snow.list", weighGlacier));
        },
        &run);
    if (::testing::Test::HasFatalFailure()) return;
    CloseWithAssimilatedSnow(balance, run, closure);
    EXPECT_GT(closure.assimilated, 30) << run.output;
    if (!weighGlacier) return;
    int lines = 0;
    const double onGlaciers = test::SumOfAssimilated(run.output, "the snow on its glaciers ", lines);
    EXPECT_EQ(lines, 1) << run.output;
    EXPECT_GT(onGlaciers, 1) << run.output;
    closure.assimilated += onGlaciers;
}

void ObservedSnowAtAColdHourBeforeAGlacierUpdate(const fs::path& dir, Closure& closure) {
    ObservedSnowBeforeAGlacierUpdate(dir, closure, false);
}

void ObservedSnowWeighedByTheGlacierShare(const fs::path& dir, Closure& closure) {
    ObservedSnowBeforeAGlacierUpdate(dir, closure, true);
}

// Heavy enough that the three decimals of the snow, soil and canopy
// statistics, which the balance reads at its start and end, weigh less than
// 1e-6 of the precipitation.
constexpr int kSnowRowRain = 100;

// 40 mm of snow observed on every cell at 01 h of a cold start under layered
// snow with the reservoir and the tracer, the air at 8 deg C: the observed
// snow stays (less what the heat of the step melts: less than the 10.8 mm a
// surface flux of 1 kW/m2 melts in the hour) and is counted in by the INFO
// line's mm.
void ObservedSnowAtAMildHour(const fs::path& dir, Closure& closure) {
    test::RunResult balance, run;
    test::BalanceOfSmallCopy(
        dir, "water_works,heat_transfer,layered_snow,tracer", 24, {"0", "1", "1", "2025", "11", "1", "1", "2025"},
        balance, [](const fs::path& basin) { test::AddObservedSnowAtOneOClock(basin, 8, kSnowRowRain); }, 2000,
        &run);
    if (::testing::Test::HasFatalFailure()) return;
    CloseWithAssimilatedSnow(balance, run, closure);
    EXPECT_NEAR(closure.assimilated, 40, 1e-6) << run.output;
    const std::vector<double> snow = test::BasinColumn(dir / "basin" / "output" / "snowstor.sta");
    ASSERT_GE(snow.size(), 2u);
    EXPECT_GT(snow[1], 40 - 10.8) << run.output;
}

// The script's balance of the run of control in dir from the end of the
// first step, which the same run ended then wrote in first.
std::string ScriptBalance(const fs::path& dir, const std::string& control, const fs::path& first) {
    const auto balance = RunCommand("python3 " + ShellQuote((kSource / "scripts/water-balance").string()) + " " +
                                        control + " --start-state " + ShellQuote((first / "output").string()),
                                    dir);
    EXPECT_EQ(balance.exitCode, 0) << balance.output;
    return balance.output;
}

test::RunResult RunTopmodel(const fs::path& dir) {
    return RunCommand(ShellQuote(test::ProgramPath("fluvorvco64")) + " topmodel.ctl </dev/null", dir);
}

// A calibration draw of the TOPMODEL program on the small copy: three days
// of 8 mm an hour, 10 K warmer than the generator's June (no snow), from the
// state of three days before, the usable field
// capacities of the soil table drawn anew (loam 25 -> 32 mm, silt loam
// 30 -> 36 mm) from the ones the state's root-zone moisture is a share of.
// The run says so, and its balance closes.
void TopmodelDrawOfAnotherSoilTable(const fs::path& dir, Closure& closure) {
    const fs::path basin = dir / "basin", warm = dir / "warm", draw = dir / "draw", first = dir / "first";
    const auto made = RunCommand("python3 " + ShellQuote((kSource / "examples/demo/generate.py").string()) +
                                     " --ncols 13 --nrows 10 --seed 2 --cellsize 2000 --hours 4000 --models '' --out " +
                                     ShellQuote(basin.string()),
                                 dir);
    ASSERT_EQ(made.exitCode, 0) << made.output;
    test::ChangeStationValues(basin / "stations/precipitation.dat", [](double) { return 8.0; });
    test::ChangeStationValues(basin / "stations/temperature.dat", [](double t) { return t + 10; });
    for (const fs::path& d : {warm, draw, first}) fs::create_directories(d);
    test::PrepareSplitRun(basin, warm, "topmodel.ctl", {0, 1, 6}, {23, 3, 6}, false, false, false, true);
    const auto warmed = RunTopmodel(warm);
    ASSERT_EQ(warmed.exitCode, 0) << warmed.output;
    for (const auto& [d, end] : {std::pair{draw, 6}, std::pair{first, 4}}) {
        test::PrepareSplitRun(basin, d, "topmodel.ctl", {0, 4, 6}, {end == 4 ? 0 : 23, end, 6}, true, false, false,
                              true);
        test::CarryState(warm, d);
        std::string control = test::TopmodelBalanceStatistics(ReadFile((d / "topmodel.ctl").string()));
        test::ReplaceOnce(control, "FCap = 25;", "FCap = 32;");
        test::ReplaceOnce(control, "FCap = 30;", "FCap = 36;");
        test::WriteFile((d / "topmodel.ctl").string(), control);
    }
    if (::testing::Test::HasFatalFailure()) return;
    for (const fs::path& d : {first, draw}) {
        const auto r = RunTopmodel(d);
        ASSERT_EQ(r.exitCode, 0) << r.output;
        EXPECT_NE(r.output.find("is a share of another usable field capacity"), std::string::npos) << r.output;
    }
    closure.balance = ScriptBalance(draw, "topmodel.ctl", first);
}

// The committed TOPMODEL demo from 1 to 4 April, whose land uses' root
// depths, and so the usable field capacity it derives from the soil table,
// change from day to day, under 8 mm of precipitation an hour (its own
// 7 mm over the four days would leave the snow's three decimals above 1e-6
// of it): cut daily, each day continued from the state the day before wrote,
// it writes what the four days in one piece write (every statistic every
// step), and the balance of the four days closes.
void DailyChainOfTheTopmodelDemo(const fs::path& dir, Closure& closure) {
    const fs::path demo = kSource / "examples" / "demo";
    constexpr int kDays = 4;
    const auto prepare = [&](const fs::path& d, int from, int to, int endHour, bool read) {
        fs::create_directories(d);
        test::PrepareSplitRun(demo, d, "topmodel.ctl", {0, from, 4}, {endHour, to, 4}, read);
        test::ChangeStationValues(d / "stations/precipitation.dat", [](double) { return 8.0; });
        test::WriteFile((d / "topmodel.ctl").string(),
                        test::TopmodelBalanceStatistics(ReadFile((d / "topmodel.ctl").string())));
    };
    const fs::path whole = dir / "whole", first = dir / "first";
    prepare(whole, 1, kDays, 23, false);
    prepare(first, 1, 1, 0, false);
    std::vector<fs::path> days;
    for (int day = 1; day <= kDays; ++day) {
        days.push_back(dir / ("day" + std::to_string(day)));
        prepare(days.back(), day, day, 23, day > 1);
    }
    if (::testing::Test::HasFatalFailure()) return;
    for (const fs::path& d : {whole, first}) {
        const auto r = RunTopmodel(d);
        ASSERT_EQ(r.exitCode, 0) << r.output;
    }
    for (std::size_t k = 0; k < days.size(); ++k) {
        if (k > 0) test::CarryState(days[k - 1], days[k]);
        const auto r = RunTopmodel(days[k]);
        ASSERT_EQ(r.exitCode, 0) << r.output;
    }
    int compared = 0;
    std::vector<std::string> differ = test::CompareChain(whole, days, compared);
    // The largest direct runoff and the rain and snowfall summed over a run
    // are each part's own.
    for (const char* own : {"peak.asc", "rain.sum", "snow.sum"}) std::erase(differ, own);
    EXPECT_EQ(differ, std::vector<std::string>{});
    EXPECT_GT(compared, 50);
    closure.balance = ScriptBalance(whole, "topmodel.ctl", first);
}

// The TOPMODEL program with the static glaciers of demo.ctl (the [ice_firn]
// section, Glacier-Method 1, and its grid: two cells of ice in sub-basin 3 of
// the small copy) from a cold start over three days of July, 10 K warmer
// than the generator's and 8 mm of rain an hour: the glaciers melt and the
// land beside them evaporates. A glacier cell's evapotranspiration is 0 and
// counts as such in etr.sta, mm over the sub-basin as the glacier melt and
// the runoff are.
void TopmodelWithStaticGlaciers(const fs::path& dir, Closure& closure) {
    const fs::path basin = dir / "basin";
    const auto made = RunCommand("python3 " + ShellQuote((kSource / "examples/demo/generate.py").string()) +
                                     " --ncols 13 --nrows 10 --seed 2 --cellsize 2000 --hours 4440 --models glacier "
                                     "--out " +
                                     ShellQuote(basin.string()),
                                 dir);
    ASSERT_EQ(made.exitCode, 0) << made.output;
    fs::create_directories(basin / "output" / "grids");
    test::ChangeStationValues(basin / "stations/precipitation.dat", [](double) { return 8.0; });
    test::ChangeStationValues(basin / "stations/temperature.dat", [](double t) { return t + 10; });
    const std::string demo = ReadFile((kSource / "examples/demo/demo.ctl").string());
    const std::size_t section = demo.find("\n[ice_firn]\n");
    ASSERT_NE(section, std::string::npos);
    std::string glacier = demo.substr(section, demo.find("\n\n", section + 1) - section) + "\n";
    for (const char* statistic : {"qice.sta", "qfirn.sta"})
        test::ReplaceOnce(glacier, std::string(statistic) + " 4024", std::string(statistic) + " 2001");
    std::string control = test::TopmodelEveryStepControl(ReadFile((basin / "topmodel.ctl").string()));
    test::ReplaceOnce(control, "[standard_grids]\n9\n",
                      "[standard_grids]\n10\ngrids/ice_firn.asc  ice_firn  fillcode = 0  readcode = 1  writecode = 0\n");
    test::WriteFile((basin / "topmodel.ctl").string(),
                    test::WithPeriod(control, {"0", "1", "7", "2025", "23", "3", "7", "2025"}) + glacier);
    const auto r = RunTopmodel(basin);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    test::RunFirstStep(basin, dir / "first", "", "topmodel.ctl", "fluvorvco64");
    if (::testing::Test::HasFatalFailure()) return;
    closure.balance = ScriptBalance(basin, "topmodel.ctl", dir / "first");
    EXPECT_GT(Printed(closure.balance, "glacier ice and firn melt"), 1) << closure.balance;
}

struct Together {
    const char* name;
    void (*run)(const fs::path& dir, Closure& closure);
};

void PrintTo(const Together& t, std::ostream* out) { *out << t.name; }

class CapabilitiesTogether : public ::testing::TestWithParam<Together> {};

TEST_P(CapabilitiesTogether, CloseTheBasinsWaterAndTracer) {
    test::ScratchDir dir("together");
    Closure closure;
    GetParam().run(dir.path(), closure);
    if (HasFatalFailure()) return;
    const std::string& out = closure.balance;
    const double precipitation = Printed(out, "precipitation after correction");
    ASSERT_GT(precipitation, 10) << out;
    EXPECT_LT(std::abs(Printed(out, "residual (see --help)") + closure.assimilated), 1e-6 * precipitation) << out;
    if (!closure.tracer) return;
    const std::string tracer = out.substr(std::min(out.find("Tracer chl in the basin"), out.size()));
    ASSERT_FALSE(tracer.empty()) << out;
    const double in = Printed(tracer, "tracer in the precipitation");
    ASSERT_GT(in, 1) << out;
    EXPECT_LT(std::abs(Printed(tracer, "residual")), 1e-4 * in) << out;
}

INSTANTIATE_TEST_SUITE_P(
    , CapabilitiesTogether,
    ::testing::Values(Together{"IrrigationOnTheAquiferBesideAFullLake", IrrigationOnTheAquifer},
                      Together{"IrrigationOnTheBaseflowBesideAFullLake", IrrigationOnTheBaseflow},
                      Together{"FullLakeWithTheSurfaceRoutingInADrySpell", FullLakeWithTheSurfaceRoutingInADrySpell},
                      Together{"NewGlaciersInGlacierFreeSubBasins", NewGlaciersInGlacierFreeSubBasins},
                      Together{"GlaciersGrowOverSnowyLand", GlaciersGrowOverSnowyLand},
                      Together{"ObservedSnowAtAColdHourBeforeAGlacierUpdate",
                               ObservedSnowAtAColdHourBeforeAGlacierUpdate},
                      Together{"ObservedSnowWeighedByTheGlacierShare", ObservedSnowWeighedByTheGlacierShare},
                      Together{"ObservedSnowAtAMildHour", ObservedSnowAtAMildHour},
                      Together{"TopmodelDrawOfAnotherSoilTable", TopmodelDrawOfAnotherSoilTable},
                      Together{"DailyChainOfTheTopmodelDemo", DailyChainOfTheTopmodelDemo},
                      Together{"TopmodelWithStaticGlaciers", TopmodelWithStaticGlaciers}),
    [](const ::testing::TestParamInfo<Together>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace fluvor
