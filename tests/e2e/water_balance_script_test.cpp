// scripts/water-balance on a run of a small copy of the demo (2 km cells, ten
// days, every model on): it reads the terms from the statistics the run wrote
// every step, from the end of the first step to the end of the last, prints
// them per sub-basin and for the basin, and refuses statistics that do not
// hold a row every step. Without the aquifer the demo's sub-basins close on
// their own: they follow the drainage of its elevation grid.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "mpi/demo_observations.h"
#ifdef FLUVOR_MPIRUN
#include "mpi/mpi_run.h"
#endif
#include "mpi/soil_options_basins.h"
#include "support/balance_runs.h"
#include "support/demo_step.h"
#include "support/test_support.h"

namespace fluvor {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::RunCommand;
using test::ShellQuote;
using test::AddFullLake;
using test::AddLakeOnLowestCell;
using test::BalanceOfSmallCopy;
using test::BasinColumn;
using test::EveryStepControl;
using test::Printed;
using test::PrintedRow;
using test::ReservoirRow;
using test::ReservoirRows;
using test::RunFirstStep;
using test::SumOfAssimilated;
using test::TopmodelEveryStepControl;
using test::WithPeriod;
using test::WriteLikeZones;

const fs::path kSource = fs::path(FLUVOR_SOURCE_DIR);

// The values of every data row of a statistics file: the sub-basins', then
// the basin's.
std::vector<std::vector<double>> Rows(const fs::path& file) {
    std::vector<std::vector<double>> rows;
    const auto lines = test::SplitLines(ReadFile(file.string()));
    for (std::size_t k = 3; k < lines.size(); ++k) {
        std::istringstream fields(lines[k]);
        std::vector<double> row;
        for (double v; fields >> v;) row.push_back(v);
        if (row.size() > 4) rows.emplace_back(row.begin() + 4, row.end());
    }
    return rows;
}

// The values of a binary grid or stack of float32 values after its twelve
// header values.
std::vector<double> GridValues(const fs::path& file) {
    const std::string bytes = ReadFile(file.string());
    std::vector<double> values;
    for (std::size_t at = 48; at + 4 <= bytes.size(); at += 4) {
        float v = 0;
        std::memcpy(&v, bytes.data() + at, 4);
        values.push_back(v);
    }
    return values;
}

// The sum over the cells of a binary grid or stack, no-data cells left out.
double GridSum(const fs::path& file) {
    double sum = 0;
    for (double v : GridValues(file))
        if (v != -9999.0) sum += v;
    return sum;
}

// The values of an ASCII grid, row by row.
std::vector<double> AsciiGridValues(const fs::path& file) {
    std::vector<double> values;
    const auto lines = test::SplitLines(ReadFile(file.string()));
    for (std::size_t k = 6; k < lines.size(); ++k) {
        std::istringstream fields(lines[k]);
        for (double v; fields >> v;) values.push_back(v);
    }
    return values;
}

// The largest size of the script's row that starts with label, over the
// sub-basins and the basin.
double LargestPrinted(const std::string& output, const std::string& label) {
    double largest = 0;
    for (double v : PrintedRow(output, label)) largest = std::max(largest, std::abs(v));
    return largest;
}

// Sets every cell of an ASCII grid that holds a value (not -9999) to value.
void SetEveryCell(const fs::path& file, const std::string& value) {
    const auto lines = test::SplitLines(ReadFile(file.string()));
    std::string grid;
    for (std::size_t k = 0; k < lines.size(); ++k) {
        if (k < 6) {
            grid += lines[k] + "\n";
            continue;
        }
        std::istringstream fields(lines[k]);
        for (std::string v; fields >> v;) grid += (v == "-9999" ? v : value) + " ";
        grid += "\n";
    }
    test::WriteFile(file.string(), grid);
}

// The script's tracer table (land and channels) of the small copy with the
// given models over the period (BalanceOfSmallCopy).
std::string TracerTableOfSmallCopy(const fs::path& dir, const std::string& models, int hours,
                                   const std::vector<const char*>& period) {
    test::RunResult balance;
    BalanceOfSmallCopy(dir, models, hours, period, balance);
    if (::testing::Test::HasFatalFailure()) return "";
    const std::string table = balance.output.substr(std::min(balance.output.find("Tracer chl on the land"),
                                                             balance.output.size()));
    EXPECT_FALSE(table.empty()) << balance.output;
    return table;
}

// Every sub-basin's and the basin's land residual of the tracer table is
// below bound, relative to its input.
void ExpectEveryResidualBelow(const std::string& table, double bound) {
    for (double residual : PrintedRow(table, "residual / in")) EXPECT_LT(std::abs(residual), bound) << table;
    EXPECT_EQ(PrintedRow(table, "residual / in").size(), 5u) << table;
}

// Every sub-basin (codes 1 to 4) and the basin had more than 10 mm of
// precipitation, and each balance closes within 1e-4 of it.
void ExpectEveryColumnCloses(const std::string& output) {
    const std::vector<double> rain = PrintedRow(output, "precipitation after correction");
    const std::vector<double> residual = PrintedRow(output, "residual (see --help)");
    ASSERT_EQ(rain.size(), 5u) << output;
    ASSERT_EQ(residual.size(), 5u) << output;
    for (std::size_t k = 0; k < 5; ++k) {
        EXPECT_GT(rain[k], 10) << "column " << k + 1 << "\n" << output;
        EXPECT_LT(std::abs(residual[k]), 1e-4 * rain[k]) << "column " << k + 1 << "\n" << output;
    }
}

TEST(WaterBalanceScript, PrintsTheTermsOfTheRunFromItsStatistics) {
    test::ScratchDir dir("water_balance");
    const fs::path basin = dir.path() / "basin";
    const auto made = RunCommand("python3 " + ShellQuote((kSource / "examples/demo/generate.py").string()) +
                                     " --ncols 13 --nrows 10 --cellsize 2000 --hours 240 --seed 2 --out " +
                                     ShellQuote(basin.string()),
                                 dir.path());
    ASSERT_EQ(made.exitCode, 0) << made.output;
    fs::create_directories(basin / "output" / "grids");
    test::WriteFile((basin / "demo.ctl").string(), EveryStepControl(ReadFile((basin / "demo.ctl").string())));
    const auto run = RunCommand(ShellQuote(test::ProgramPath("fluvorvzo64")) + " demo.ctl", basin);
    ASSERT_EQ(run.exitCode, 0) << run.output;

    const std::string script = ShellQuote((kSource / "scripts/water-balance").string());
    const auto balance = RunCommand("python3 " + script + " demo.ctl", basin);
    ASSERT_EQ(balance.exitCode, 0) << balance.output;
    for (const char* column : {"sub-basin 1", "sub-basin 2", "sub-basin 3", "sub-basin 4", "basin"})
        EXPECT_NE(balance.output.find(column), std::string::npos) << column << "\n" << balance.output;

    // Fluxes summed over every step but the first, storages from the end of
    // the first step to the end of the last.
    const fs::path out = basin / "output";
    const auto sumAfterFirst = [&](const char* name) {
        const std::vector<double> v = BasinColumn(out / name);
        EXPECT_EQ(v.size(), 240u) << name;
        double s = 0;
        for (std::size_t k = 1; k < v.size(); ++k) s += v[k];
        return s;
    };
    const auto change = [&](const char* name) {
        const std::vector<double> v = BasinColumn(out / name);
        return v.back() - v.front();
    };
    const double et = sumAfterFirst("etr.sta"), runoff = sumAfterFirst("qgsr.sta"), soil = change("sb2.sta");
    ASSERT_GT(et, 0);
    ASSERT_GT(runoff, 0);
    EXPECT_NEAR(Printed(balance.output, "real evapotranspiration"), et, 1e-4);
    EXPECT_NEAR(Printed(balance.output, "runoff to the channels (qgsr.sta)"), runoff, 1e-4);
    EXPECT_NEAR(Printed(balance.output, "soil columns"), soil, 1e-4);
    // The snow model's rain and snowfall hold the irrigation water; what is
    // pumped from below moves within the land.
    const double precipitation = sumAfterFirst("rain.sta") + sumAfterFirst("snow.sta");
    const double fromRivers = sumAfterFirst("irr_sw.sta"), pumped = sumAfterFirst("irr_gw.sta");
    ASSERT_GT(precipitation, 1);
    EXPECT_NEAR(Printed(balance.output, "precipitation after correction"), precipitation - fromRivers - pumped, 1e-3);
    const double residual = precipitation - pumped + sumAfterFirst("qice.sta") + sumAfterFirst("qfirn.sta") +
                            sumAfterFirst("gwin.sta") - et - runoff - change("si.sta") - change("snowstor.sta") -
                            soil - change("srstor.sta");
    EXPECT_NEAR(Printed(balance.output, "residual (in transit, see --help)"), residual, 1e-3);
    // The gallery's inflow (m3/s, one record an hour, the fifth column) of
    // every step but the first, in million m3.
    double inflow = 0;
    int records = 0;
    for (const std::string& line : test::SplitLines(ReadFile((basin / "stations/transfer.dat").string()))) {
        std::istringstream fields(line);
        int year = 0;
        double skip = 0, q = 0;
        if (!(fields >> year >> skip >> skip >> skip >> q)) continue;
        if (++records > 1 && records <= 240) inflow += q * 3600 / 1e6;
    }
    ASSERT_GT(inflow, 0);
    EXPECT_NEAR(Printed(balance.output, "external inflows"), inflow, 1e-6);

    // The water no statistic shows, from the storage content files and the
    // end-of-run grids of the run and of the same run ended after its first
    // step: with it the basin's balance closes to the printed digits of the
    // statistics (without it a sub-basin's residual is the drainage of its
    // aquifer and its runoff under way, above a mm; over the basin the
    // aquifer's layers may give to one sub-basin what they take from another).
    const fs::path first = dir.path() / "first";
    RunFirstStep(basin, first);
    if (HasFatalFailure()) return;
    const auto closed = RunCommand("python3 " + script + " demo.ctl --start-state " + ShellQuote((first / "output").string()), basin);
    ASSERT_EQ(closed.exitCode, 0) << closed.output;
    // The rain and snowfall from the sums of their grids, which the rows of
    // the statistics give to three decimals a step.
    EXPECT_NEAR(Printed(closed.output, "precipitation after correction"), precipitation - fromRivers - pumped,
                2 * 239 * 5e-4);
    const double gridPrecipitation = Printed(closed.output, "precipitation after correction") + fromRivers + pumped;
    // A cell with a glacier carries no tracer: the solute of its rain and
    // snowfall (1 mg/l) is booked as carried by none.
    const std::vector<double> glacier = AsciiGridValues(basin / "grids/ice_firn.asc");
    const std::vector<double> zones = AsciiGridValues(basin / "grids/zones.asc");
    std::vector<double> fallen(glacier.size(), 0.0);
    for (const char* name : {"rain.sum", "snow.sum"}) {
        const std::vector<double> end = GridValues(out / name), start = GridValues(first / "output" / name);
        ASSERT_EQ(end.size(), glacier.size());
        for (std::size_t i = 0; i < end.size(); ++i) fallen[i] += end[i] - start[i];
    }
    double onGlaciers = 0;
    int cells = 0;
    for (std::size_t i = 0; i < glacier.size(); ++i) {
        if (!(zones[i] > 0)) continue;
        ++cells;
        if (glacier[i] > 0) onGlaciers += fallen[i];
    }
    EXPECT_GT(onGlaciers, 0);
    EXPECT_NEAR(Printed(closed.output, "tracer on glacier cells (not carried)"), onGlaciers / cells, 1e-4);
    const double aquifer = Printed(closed.output, "aquifer layers below the first");
    const double underWay = Printed(closed.output, "water under way to the channels");
    EXPECT_GT(LargestPrinted(closed.output, "aquifer layers below the first"), 1.0) << closed.output;
    EXPECT_NE(underWay, 0) << closed.output;
    EXPECT_NEAR(Printed(closed.output, "residual (see --help)"),
                residual - precipitation + gridPrecipitation - aquifer - underWay, 1e-3);
    EXPECT_LT(std::abs(Printed(closed.output, "residual (see --help)")), 1e-5 * precipitation) << closed.output;
    // The channels' water, from the flow arrays and the outflows of the
    // routing's part of the storage content files: with it the channels'
    // balance closes too (without it the residual is the change of that
    // water, 3.5 % of the runoff the channels received in these ten days).
    EXPECT_GT(std::abs(Printed(closed.output, "change of the water in the channels")),
              0.01 * Printed(closed.output, "runoff received"))
        << closed.output;
    EXPECT_LT(std::abs(Printed(closed.output, "residual / runoff received")), 1e-6) << closed.output;

    // The state files of processes that no run wrote together (process 0's
    // names a run on one) are refused, not summed.
    fs::copy_file(out / "storage_content_0", out / "storage_content_1");
    const auto parts = RunCommand("python3 " + script + " demo.ctl --start-state " + ShellQuote((first / "output").string()), basin);
    EXPECT_EQ(parts.exitCode, 1) << parts.output;
    EXPECT_NE(parts.output.find("storage content files of 2 processes"), std::string::npos) << parts.output;
    fs::remove(out / "storage_content_1");

    // A statistic of daily sums among those of every step is refused.
    const std::string rows = ReadFile((out / "etr.sta").string());
    const auto lines = test::SplitLines(rows);
    std::string dailyRows;
    for (std::size_t k = 0; k < lines.size(); ++k)
        if (k < 3 || k % 24 == 2) dailyRows += lines[k] + "\n";
    test::WriteFile((out / "etr.sta").string(), dailyRows);
    const auto refused = RunCommand("python3 " + script + " demo.ctl", basin);
    EXPECT_EQ(refused.exitCode, 1) << refused.output;
    EXPECT_NE(refused.output.find("etr.sta: not a row every step"), std::string::npos) << refused.output;
}

// The m3/s of the transfer gallery's records that follow the one stamped
// first (a record's date words), count of them, summed.
double InflowAfter(const fs::path& file, const std::string& first, std::size_t count) {
    const auto lines = test::SplitLines(ReadFile(file.string()));
    std::size_t k = 0;
    while (k < lines.size() && lines[k].rfind(first + " ", 0) != 0) ++k;
    EXPECT_LT(k + count, lines.size()) << first;
    double sum = 0;
    for (std::size_t n = 1; n <= count && k + n < lines.size(); ++n)
        sum += std::stod(lines[k + n].substr(first.size()));
    return sum;
}

// The demo at steps of 15 minutes, 3 hours and a day (the same weather
// summed or averaged to the step, the tracer and the layered snow on): the
// script takes the step from the control file and reads the rows with their
// minute column below an hour, and the basin, its channels and the tracer
// close as in hourly runs.
// With the step an option of 60 minutes by default, at 3 hours the channels'
// residual was 41 % of the runoff received and the basin's -2e-3 of the
// precipitation; a minute column read as sub-basin 1 gave it -17 041 mm of
// precipitation, and the tracer's table ended the script with a traceback.
struct StepCase {
    int minutes;
    std::vector<const char*> period;
    const char* first;  // the first record's date words
    const char* span;   // the steps the script names
};

void PrintTo(const StepCase& c, std::ostream* out) { *out << c.minutes << " minutes"; }

class WaterBalanceAtStep : public ::testing::TestWithParam<StepCase> {};

TEST_P(WaterBalanceAtStep, ClosesAsHourlyRunsDo) {
    const StepCase& c = GetParam();
    test::ScratchDir dir("water_balance_steps");
    test::RunResult balance;
    BalanceOfSmallCopy(dir.path(),
                       std::string("surface_routing,water_works,glacier,irrigation,heat_transfer,groundwater,"
                                   "river_exchange,tracer,layered_snow"),
                       3200, c.period, balance, [&](const fs::path& basin) { test::SetDemoStep(basin, c.minutes); });
    if (HasFatalFailure()) return;
    const std::string& out = balance.output;
    EXPECT_NE(out.find(c.span), std::string::npos) << out;
    ASSERT_GT(Printed(out, "precipitation after correction"), 10) << out;
    EXPECT_LT(std::abs(Printed(out, "residual / precipitation")), 1e-5) << out;
    // The gallery's m3/s over every step but the first.
    const fs::path basin = dir.path() / "basin";
    const std::size_t steps = BasinColumn(basin / "output" / "etr.sta").size();
    const double inflow = InflowAfter(basin / "stations/transfer.dat", c.first, steps - 1) * c.minutes * 60 / 1e6;
    ASSERT_GT(inflow, 0.1);
    EXPECT_NEAR(Printed(out, "external inflows"), inflow, 1e-5) << out;
    EXPECT_LT(std::abs(Printed(out, "residual / runoff received")), 1e-6) << out;
    const std::string basinTracer = out.substr(std::min(out.find("Tracer chl in the basin"), out.size()));
    EXPECT_LT(std::abs(Printed(basinTracer, "residual / in")), 1e-6) << out;
}

INSTANTIATE_TEST_SUITE_P(
    Steps, WaterBalanceAtStep,
    ::testing::Values(StepCase{15, {"0", "9", "5", "2025", "23", "10", "5", "2025"}, "2025 05 09 00 00",
                               "from the end of 2025-05-09 00:00 to the end of 2025-05-10 23:00"},
                      StepCase{180, {"0", "8", "5", "2025", "21", "11", "5", "2025"}, "2025 05 08 00",
                               "from the end of 2025-05-08 00:00 to the end of 2025-05-11 21:00"},
                      StepCase{1440, {"0", "8", "5", "2025", "0", "11", "5", "2025"}, "2025 05 08 00",
                               "from the end of 2025-05-08 00:00 to the end of 2025-05-11 00:00"}),
    [](const ::testing::TestParamInfo<StepCase>& info) { return std::to_string(info.param.minutes) + "Minutes"; });

// Sub-steps ([soil_surface_groundwater_substeps]): the soil columns, the
// surface routing and the aquifer exchange their water several times a step,
// and the storages the statistics show every step are those the step ends
// with, so the basin's water and tracer close as without sub-steps. Eleven
// days of March of the small copy with every model of the balance on, a rain
// on its last days. When the statistics of the water on the land and in the
// soil columns were the means over the step's sub-steps, the basin's residual
// was 7e-3 of the precipitation at 1-hour steps with 4 sub-steps and 1e-2 at
// 3-hour steps with 12 (2.5e-2 over the whole month at 1 hour x 4).
struct SubStepCase {
    int minutes;
    int subSteps;
    const char* endHour;
};

void PrintTo(const SubStepCase& c, std::ostream* out) { *out << c.minutes << " minutes x " << c.subSteps; }

class WaterBalanceWithSubSteps : public ::testing::TestWithParam<SubStepCase> {};

TEST_P(WaterBalanceWithSubSteps, ClosesAsWithoutThem) {
    const SubStepCase& c = GetParam();
    test::ScratchDir dir("water_balance_sub_steps");
    test::RunResult balance;
    BalanceOfSmallCopy(dir.path(),
                       "surface_routing,water_works,glacier,irrigation,heat_transfer,groundwater,river_exchange,"
                       "tracer,layered_snow",
                       84 * 24, {"0", "14", "3", "2025", c.endHour, "24", "3", "2025"}, balance,
                       [&](const fs::path& basin) {
                           if (c.minutes != 60) test::SetDemoStep(basin, c.minutes);
                           const std::string control = ReadFile((basin / "demo.ctl").string());
                           test::WriteFile((basin / "demo.ctl").string(),
                                           control + "\n[soil_surface_groundwater_substeps]\n" +
                                               std::to_string(c.subSteps) + "\n");
                       });
    if (HasFatalFailure()) return;
    const std::string& out = balance.output;
    ASSERT_GT(Printed(out, "precipitation after correction"), 10) << out;
    EXPECT_GT(std::abs(Printed(out, "water on the land")), 0.1) << out;
    EXPECT_LT(std::abs(Printed(out, "residual / precipitation")), 1e-4) << out;
    EXPECT_LT(std::abs(Printed(out, "residual / runoff received")), 1e-6) << out;
    const std::string basinTracer = out.substr(std::min(out.find("Tracer chl in the basin"), out.size()));
    EXPECT_LT(std::abs(Printed(basinTracer, "residual / in")), 1e-4) << out;
}

INSTANTIATE_TEST_SUITE_P(SubSteps, WaterBalanceWithSubSteps,
                         ::testing::Values(SubStepCase{60, 4, "23"}, SubStepCase{180, 12, "21"}),
                         [](const ::testing::TestParamInfo<SubStepCase>& info) {
                             return std::to_string(info.param.minutes) + "MinutesBy" +
                                    std::to_string(info.param.subSteps);
                         });

// The sub-basins of the demo follow the drainage of its elevation grid: what
// rains on a sub-basin runs off over its land (the surface routing's flow
// paths follow the slopes) into its own channels. Without the aquifer, whose
// heads need not follow the divides, each sub-basin's balance closes on its
// own. Ten days of June with rain on the land of the small copy; zones drawn
// as strips across the valley instead leave 4e-3 of the precipitation.
TEST(WaterBalanceScript, WithoutTheAquiferEachSubBasinClosesOnItsOwn) {
    test::ScratchDir dir("water_balance_divides");
    test::RunResult balance;
    // From 1 June 00 h to 10 June 23 h.
    BalanceOfSmallCopy(dir.path(), "surface_routing,water_works,glacier,irrigation,heat_transfer,layered_snow", 4000,
                       {"0", "1", "6", "2025", "23", "10", "6", "2025"}, balance);
    if (HasFatalFailure()) return;
    const std::vector<double> rain = PrintedRow(balance.output, "precipitation after correction");
    const std::vector<double> residual = PrintedRow(balance.output, "residual (see --help)");
    ASSERT_EQ(rain.size(), 5u) << balance.output;
    ASSERT_EQ(residual.size(), 5u) << balance.output;
    EXPECT_GT(LargestPrinted(balance.output, "water on the land"), 1.0) << balance.output;
    for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_GT(rain[k], 10) << "sub-basin " << k + 1 << "\n" << balance.output;
        EXPECT_LT(std::abs(residual[k]), 1e-4 * rain[k]) << "sub-basin " << k + 1 << "\n" << balance.output;
    }
}

// Daily steps with the snow layers on the soil, March of the small copy in
// the same weather summed or averaged to days: each day's snow step splits
// the precipitation into snow and rain twice, in a night part at the night's
// temperature and a day part at the day's, each for its share of the day.
// The layers take the snow of both parts and the soil their rain, so each
// sub-basin closes as in hourly steps. (The soil took the day part's rain as
// the whole day's while the layers took the night part's snow besides: the
// colder night made water, up to 0.2 of a sub-basin's precipitation.)
TEST(WaterBalanceScript, DailyStepsWithLayeredSnowClose) {
    test::ScratchDir dir("water_balance_daily_layered_snow");
    test::RunResult balance;
    BalanceOfSmallCopy(dir.path(), "heat_transfer,layered_snow", 90 * 24,
                       {"0", "1", "3", "2025", "0", "31", "3", "2025"}, balance,
                       [](const fs::path& basin) { test::SetDemoStep(basin, 1440); });
    if (HasFatalFailure()) return;
    EXPECT_EQ(BasinColumn(dir.path() / "basin" / "output" / "snow.sta").size(), 31u);
    // The month gathered snow on the upper sub-basins and melted it on the lower.
    EXPECT_GT(LargestPrinted(balance.output, "snow cover"), 10.0) << balance.output;
    ExpectEveryColumnCloses(balance.output);
}

// Cells of unequal area: the cells above the basin's median elevation, where
// more rain falls, have a quarter of the nominal area (a RelCellArea grid;
// their cell sizes shrink, so no coordinate leaves the grid's extent). The
// statistics weigh each cell by its area, and the script weighs the rain and
// snowfall grids, the water under way and the basin's column alike: the
// precipitation it prints is the area-weighted mean of the grids' run sums
// over the same steps, worked out here, not the mean of the cells, and each
// balance closes as with cells of one size (ten days of June with rain,
// without the aquifer).
TEST(WaterBalanceScript, CellsOfUnequalAreaWeighAsInTheStatistics) {
    test::ScratchDir dir("water_balance_cell_areas");
    test::RunResult balance;
    std::vector<double> share;
    BalanceOfSmallCopy(dir.path(), "water_works", 4000, {"0", "1", "6", "2025", "23", "10", "6", "2025"}, balance,
                       [&](const fs::path& basin) {
                           const std::vector<double> zones = AsciiGridValues(basin / "grids/zones.asc");
                           const std::vector<double> dem = AsciiGridValues(basin / "grids/dem.asc");
                           ASSERT_EQ(dem.size(), zones.size());
                           std::vector<double> heights;
                           for (std::size_t i = 0; i < zones.size(); ++i)
                               if (zones[i] > 0) heights.push_back(dem[i]);
                           std::nth_element(heights.begin(), heights.begin() + heights.size() / 2, heights.end());
                           const double median = heights[heights.size() / 2];
                           std::string grid;
                           const auto lines = test::SplitLines(ReadFile((basin / "grids/zones.asc").string()));
                           for (std::size_t k = 0; k < 6; ++k) grid += lines[k] + "\n";
                           const int ncols = test::ReadAsciiGrid((basin / "grids/zones.asc").string()).ncols;
                           for (std::size_t i = 0; i < zones.size(); ++i) {
                               share.push_back(zones[i] > 0 ? (dem[i] > median ? 0.25 : 1.0) : -9999.0);
                               grid += std::to_string(share.back()) + ((i + 1) % ncols == 0 ? "\n" : " ");
                           }
                           test::WriteFile((basin / "grids/cell_areas.asc").string(), grid);
                           std::string control = ReadFile((basin / "demo.ctl").string());
                           test::AddStandardGrids(control, {"grids/cell_areas.asc  RelCellArea  fillcode = 0  "
                                                            "readcode = 1  writecode = 0\n"});
                           test::WriteFile((basin / "demo.ctl").string(), control);
                       });
    if (HasFatalFailure()) return;
    const fs::path out = dir.path() / "basin" / "output", first = dir.path() / "first" / "output";
    for (const char* name : {"irr_sw.sta", "irr_gw.sta"}) ASSERT_FALSE(fs::exists(out / name)) << name;

    // The rain and snowfall of every step but the first, per cell, over each
    // sub-basin (codes 1 to 4) and the basin: weighed by area and by cell.
    const std::vector<double> zones = AsciiGridValues(dir.path() / "basin" / "grids/zones.asc");
    std::vector<double> fallen(zones.size(), 0.0);
    for (const char* name : {"rain.sum", "snow.sum"}) {
        const std::vector<double> end = GridValues(out / name), start = GridValues(first / name);
        ASSERT_EQ(end.size(), zones.size());
        for (std::size_t i = 0; i < end.size(); ++i) fallen[i] += end[i] - start[i];
    }
    std::vector<double> weighted(5, 0.0), area(5, 0.0), plain(5, 0.0), cells(5, 0.0);
    for (std::size_t i = 0; i < zones.size(); ++i) {
        if (!(zones[i] > 0)) continue;
        for (const std::size_t k : {static_cast<std::size_t>(zones[i]) - 1, std::size_t{4}}) {
            weighted[k] += fallen[i] * share[i];
            area[k] += share[i];
            plain[k] += fallen[i];
            cells[k] += 1;
        }
    }
    const std::vector<double> printed = PrintedRow(balance.output, "precipitation after correction");
    const std::vector<double> residual = PrintedRow(balance.output, "residual (see --help)");
    ASSERT_EQ(printed.size(), 5u) << balance.output;
    ASSERT_EQ(residual.size(), 5u) << balance.output;
    double apart = 0;
    for (std::size_t k = 0; k < 5; ++k) {
        ASSERT_GT(area[k], 0) << k;
        EXPECT_NEAR(printed[k], weighted[k] / area[k], 1e-4) << "column " << k + 1 << "\n" << balance.output;
        apart = std::max(apart, std::abs(weighted[k] / area[k] - plain[k] / cells[k]));
        EXPECT_GT(printed[k], 10) << "column " << k + 1 << "\n" << balance.output;
        EXPECT_LT(std::abs(residual[k]), (k < 4 ? 1e-4 : 1e-5) * printed[k])
            << "column " << k + 1 << "\n" << balance.output;
    }
    // The fixture tells the two means apart well beyond the printed digits.
    EXPECT_GT(apart, 0.05) << balance.output;
}

// A run whose grids lie only under an absolute InitialStateDirectory, as a
// calibration tool writes it: the script reads the zone grid, the standard
// grids and the elevation model where the model reads them, not from the
// stale grids beside the control file (one sub-basin over every cell, and
// cells of a tenth of the area): the balance has the run's four sub-basins and
// each closes.
TEST(WaterBalanceScript, ReadsTheGridsWhereTheModelReadsThem) {
    test::ScratchDir dir("water_balance_initial_state_directory");
    const fs::path inputs = fs::absolute(dir.path() / "inputs");
    test::RunResult balance;
    BalanceOfSmallCopy(dir.path(), "water_works", 4000, {"0", "1", "6", "2025", "23", "10", "6", "2025"}, balance,
                       [&](const fs::path& basin) {
                           fs::create_directories(inputs);
                           fs::rename(basin / "grids", inputs / "grids");
                           fs::create_directories(basin / "grids");
                           const test::AsciiGrid zones = test::ReadAsciiGrid((inputs / "grids/zones.asc").string());
                           const auto lines = test::SplitLines(ReadFile((inputs / "grids/zones.asc").string()));
                           // A grid of the basin's header with one value in every cell.
                           const auto uniform = [&](const std::string& value) {
                               std::string grid;
                               for (std::size_t k = 0; k < 6; ++k) grid += lines[k] + "\n";
                               for (int i = 0; i < zones.ncols * zones.nrows; ++i)
                                   grid += value + ((i + 1) % zones.ncols == 0 ? "\n" : " ");
                               return grid;
                           };
                           test::WriteFile((basin / "grids/zones.asc").string(), uniform("1"));
                           test::WriteFile((basin / "grids/cell_areas.asc").string(), uniform("0.1"));
                           test::WriteFile((inputs / "grids/cell_areas.asc").string(), uniform("1"));
                           std::string control = ReadFile((basin / "demo.ctl").string());
                           const std::string output = "DefaultOutputDirectory = output/";
                           ASSERT_NE(control.find(output), std::string::npos);
                           control.replace(control.find(output), output.size(),
                                           output + "\nInitialStateDirectory = " + inputs.string() + "/");
                           test::AddStandardGrids(control, {"grids/cell_areas.asc  RelCellArea  fillcode = 0  "
                                                            "readcode = 1  writecode = 0\n"});
                           test::WriteFile((basin / "demo.ctl").string(), control);
                       });
    if (HasFatalFailure()) return;
    ExpectEveryColumnCloses(balance.output);
}

// The demo's tracer (chloride, 1 mg/l in the rain, not evaporating, soil
// without it at the start) over ten days of August with rain on the land of
// the small copy, without the aquifer, the surface routing and the layered
// snow, with and without glaciers: what the rain brings stays on the canopy,
// in the snow and the soil columns, is under way to the channels or has
// reached them, to the digits of the files. The glacier cells carry none of
// it, and their runoff joins the soil's without solute. The terms are summed
// here from the files the script reads; the solute under way in the
// flow-time queues is larger than the bound, so the balance fails without it.
void TracerOnTheLandOf(const fs::path& dir, const std::string& models) {
    test::RunResult balance;
    BalanceOfSmallCopy(dir, models, 5400, {"0", "1", "8", "2025", "23", "10", "8", "2025"}, balance);
    if (::testing::Test::HasFatalFailure()) return;
    const fs::path basin = dir / "basin", first = dir / "first";
    const std::string table = balance.output.substr(std::min(balance.output.find("Tracer chl on the land"),
                                                             balance.output.size()));
    ASSERT_FALSE(table.empty()) << balance.output;

    // In: the rain and snowfall at 1 mg/l (no irrigation in these days), the
    // statistics' three decimals a step.
    const fs::path out = basin / "output";
    double fallen = 0, irrigated = 0;
    for (const char* name : {"rain.sta", "snow.sta"}) {
        const std::vector<double> v = BasinColumn(out / name);
        for (std::size_t k = 1; k < v.size(); ++k) fallen += v[k];
    }
    for (const char* name : {"irr_sw.sta", "irr_gw.sta"})
        for (double v : BasinColumn(out / name)) irrigated += v;
    EXPECT_EQ(irrigated, 0);
    const double in = Printed(table, "tracer in the precipitation");
    ASSERT_GT(fallen, 50);
    EXPECT_NEAR(in, fallen, 2 * 239 * 5e-4);
    // Out: each sub-basin's runoff times its concentration, step by step,
    // weighted by the sub-basins' areas (the header's shares).
    const auto runoff = Rows(out / "qg.sta"), concentration = Rows(out / "trc_chlunsat.sta");
    ASSERT_EQ(runoff.size(), 240u);
    ASSERT_EQ(concentration.size(), 240u);
    std::vector<double> share;
    {
        const auto lines = test::SplitLines(ReadFile((out / "qg.sta").string()));
        std::istringstream fields(lines[2]);
        std::string dash;
        for (int k = 0; k < 4; ++k) fields >> dash;
        for (double v; fields >> v;) share.push_back(v);
    }
    ASSERT_EQ(share.size(), 5u);
    double left = 0;
    for (std::size_t k = 1; k < runoff.size(); ++k)
        for (std::size_t s = 0; s < 4; ++s) left += share[s] * runoff[k][s] * concentration[k][s];
    EXPECT_GT(left, 0.1 * in);
    EXPECT_NEAR(Printed(table, "tracer in the runoff to the channels"), left, 1e-4);
    // The stores: the amounts the canopy, snow and soil (its surface load
    // and layers) grids hold per cell, the end of the run less the end of
    // its first step, over the basin's cells.
    int cells = 0;
    for (double v : AsciiGridValues(basin / "grids/zones.asc")) cells += v > 0;
    const auto change = [&](const char* name) {
        return (GridSum(out / name) - GridSum(first / "output" / name)) / cells;
    };
    ASSERT_GT(cells, 50);
    EXPECT_NEAR(Printed(table, "canopy"), change("trc_chlinter.stk"), 1e-4);
    EXPECT_NEAR(Printed(table, "snow cover"), change("trc_chlsnow_.stk"), 1e-4);
    EXPECT_NEAR(Printed(table, "soil columns and their surface load"), change("trc_chlunsat.stk"), 1e-4);
    EXPECT_GT(change("trc_chlunsat.stk"), 0.1 * in);
    EXPECT_GT(std::abs(Printed(table, "under way to the channels")), 1e-4 * in) << table;
    if (models.find("glacier") != std::string::npos) {
        EXPECT_GT(Printed(table, "tracer on glacier cells"), 0) << table;
    }
    ExpectEveryResidualBelow(table, 1e-6);

    // The channels receive that solute over the basin's area, and the outlet
    // lets go its discharge at the routing's concentration of the outlet's
    // sub-basin (million m3 x mg/l), step by step.
    const std::string channels = table.substr(std::min(table.find("Tracer chl in the channels"), table.size()));
    ASSERT_FALSE(channels.empty()) << table;
    EXPECT_NEAR(Printed(channels, "runoff received"), left * cells * 4.0 / 1000, 1e-5);
    const auto discharge = Rows(out / "Qstat.tab"), routed = Rows(out / "trc_chlrouti.sta");
    ASSERT_EQ(routed.size(), 240u);
    double atOutlet = 0;
    for (std::size_t k = 1; k < routed.size(); ++k) atOutlet += discharge[k][0] * routed[k][0] * 3600 / 1e6;
    EXPECT_GT(atOutlet, 0);
    EXPECT_NEAR(Printed(channels, "at the outlet"), atOutlet, 1e-5);
    // The main channels and flood plains hold solute with their water, which
    // the storage content files keep: with its change the channels' tracer
    // closes too.
    const double received = Printed(channels, "runoff received");
    EXPECT_GT(std::abs(Printed(channels, "change of the retention's solute")), 1e-4 * received)
        << channels;
    EXPECT_LT(std::abs(Printed(channels, "residual / runoff received")), 1e-6) << channels;
}

TEST(WaterBalanceScript, TracerOnTheLandAddsUp) {
    test::ScratchDir dir("water_balance_tracer");
    for (const auto& [name, models] : {std::pair{"plain", "water_works,irrigation,tracer"},
                                       std::pair{"glaciers", "water_works,irrigation,tracer,glacier"}}) {
        SCOPED_TRACE(models);
        fs::create_directories(dir.path() / name);
        TracerOnTheLandOf(dir.path() / name, models);
    }
}

// The tracer of the basin as a whole, land and channels, over the same ten
// days of August with the water works, irrigation, the aquifer and its
// exchange with the rivers: the rain's solute is held on the land, in the
// aquifer, in the channels and reservoirs, or has left at the outlet and the
// intakes, to the digits of the files. The solute the aquifer's flow moved in
// its last sub-step reaches the columns only in their next one (without it
// the balance is -6e-5 of the input); the solute the groundwater drains into
// the rivers goes with the water the runoff takes for it (weighed with the
// column's baseflow grid instead, 9e-5 of the input was lost). The river beds
// lie 5 cm deep, so that the table lies below them along a channel, which
// loses water into the ground: the soil takes the solute the channels give,
// which no file shows, and the flows between land and channels are no term
// of the basin's balance (nor is then the surface routing's tracer
// statistics).
TEST(WaterBalanceScript, TracerOfTheBasinAddsUp) {
    test::ScratchDir dir("water_balance_basin_tracer");
    test::RunResult balance;
    BalanceOfSmallCopy(dir.path(), "water_works,irrigation,groundwater,river_exchange,tracer", 5400,
                       {"0", "1", "8", "2025", "23", "10", "8", "2025"}, balance, [](const fs::path& basin) {
                           SetEveryCell(basin / "grids/river_depth.asc", "0.05");
                       });
    if (HasFatalFailure()) return;
    const fs::path out = dir.path() / "basin" / "output", first = dir.path() / "first" / "output";
    const std::string table = balance.output.substr(std::min(balance.output.find("Tracer chl in the basin"),
                                                             balance.output.size()));
    ASSERT_FALSE(table.empty()) << balance.output;
    EXPECT_EQ(table.find("runoff"), std::string::npos) << table;

    // mm over the basin of million m3, and the sums of every step but the
    // first of a discharge (m3/s, the column) times a concentration.
    int cells = 0;
    for (double v : AsciiGridValues(dir.path() / "basin" / "grids/zones.asc")) cells += v > 0;
    ASSERT_GT(cells, 50);
    const double toMm = 1000 / (cells * 4.0);
    const auto solute = [&](const std::vector<std::vector<double>>& flow, std::size_t q,
                            const std::vector<std::vector<double>>& concentration, std::size_t c) {
        double sum = 0;
        for (std::size_t k = 1; k < flow.size() && k < concentration.size(); ++k)
            sum += flow[k][q] * concentration[k][c] * 3600 / 1e6;
        return sum * toMm;
    };
    // In: the rain and snowfall at 1 mg/l (no irrigation in these days), and
    // the gallery's inflow, which carries none.
    double fallen = 0;
    for (const char* name : {"rain.sta", "snow.sta"}) {
        const std::vector<double> v = BasinColumn(out / name);
        for (std::size_t k = 1; k < v.size(); ++k) fallen += v[k];
    }
    const double in = Printed(table, "tracer in the precipitation");
    ASSERT_GT(fallen, 50);
    EXPECT_NEAR(in, fallen, 2 * 239 * 5e-4);
    EXPECT_EQ(Printed(table, "external inflows"), 0);
    // Out: the outlet's discharge at the routing's concentration of its
    // sub-basin, the intake's at its tracer column, step by step.
    const auto discharge = Rows(out / "Qstat.tab"), routed = Rows(out / "trc_chlrouti.sta");
    ASSERT_EQ(routed.size(), 240u);
    EXPECT_GT(solute(discharge, 0, routed, 0), 0.1 * in);
    EXPECT_NEAR(Printed(table, "at the outlet"), solute(discharge, 0, routed, 0), 1e-4);
    const auto intake = Rows(out / "intake_1.txt");
    ASSERT_EQ(intake.size(), 240u);
    EXPECT_GT(solute(intake, 0, intake, 1), 0.01 * in);
    EXPECT_NEAR(Printed(table, "intakes"), solute(intake, 0, intake, 1), 1e-4);
    // Stores: the land's grids (amounts per cell) and the reservoir's volume
    // times its concentration (the storage content file), the end of the run
    // less the end of its first step; the channels' retention holds some.
    const auto change = [&](const char* name) { return (GridSum(out / name) - GridSum(first / name)) / cells; };
    EXPECT_NEAR(Printed(table, "canopy"), change("trc_chlinter.stk"), 1e-4);
    EXPECT_NEAR(Printed(table, "snow cover"), change("trc_chlsnow_.stk"), 1e-4);
    EXPECT_NEAR(Printed(table, "soil columns and their surface load"), change("trc_chlunsat.stk"), 1e-4);
    const auto reservoir = [](const fs::path& output) {
        for (const std::string& line : test::SplitLines(ReadFile((output / "storage_content_0").string())))
            if (line.find("(reservoir 1)") != std::string::npos) {
                std::istringstream fields(line);
                double volume = 0, concentration = 0;
                fields >> volume >> concentration;
                return volume * concentration / 1e6;
            }
        ADD_FAILURE() << output << ": no reservoir";
        return 0.0;
    };
    // The solute the aquifer's flow hands the columns next (concentration x
    // m per cell, the storage content file's section).
    const auto owed = [](const fs::path& output) {
        const auto lines = test::SplitLines(ReadFile((output / "storage_content_0").string()));
        auto at = std::find(lines.begin(), lines.end(), "[groundwater_solute_exchange_tracer_1]");
        EXPECT_NE(at, lines.end()) << output;
        double sum = 0;
        if (at != lines.end())
            for (at += 2; at != lines.end() && !at->empty(); ++at) {
                std::istringstream fields(*at);
                for (double v; fields >> v;)
                    if (v != -9999) sum += v * 1000;
            }
        return sum;
    };
    EXPECT_NE(owed(out), 0);
    EXPECT_NEAR(Printed(table, "aquifer's flow, owed to the columns"), (owed(out) - owed(first)) / cells, 1e-6);
    EXPECT_GT(std::abs(Printed(table, "aquifer layers below the first")), 0.001 * in) << table;
    EXPECT_GT(reservoir(out) - reservoir(first), 0);
    EXPECT_NEAR(Printed(table, "change of the reservoirs' solute"), (reservoir(out) - reservoir(first)) * toMm, 1e-6);
    EXPECT_GT(std::abs(Printed(table, "change of the retention's solute")), 1e-3 * in) << table;
    // The river gave the soil water with its solute, in neither part's files.
    EXPECT_GT(Printed(balance.output, "river water taken into the soil"), 0.1) << balance.output;
    EXPECT_LT(std::abs(Printed(table, "residual / in")), 1e-6) << balance.output;
}

// The same tracer under the layered snow (heat transfer on), without the
// surface routing, over the first ten days of April: snow falls on the cold
// start, its water melts through the snow layers into the soil, and the
// solute the snow model lets go with its outflow is what the soil's surface
// load receives, once. What the rain brought is on the canopy, in the snow,
// in the soil columns or has left, to the digits of the files. (Giving the
// solute to the melt and rain the layers take instead makes 1.4e-2 of it.)
TEST(WaterBalanceScript, TracerUnderLayeredSnowAddsUp) {
    test::ScratchDir dir("water_balance_layered_snow_tracer");
    const std::string table = TracerTableOfSmallCopy(dir.path(), "tracer,heat_transfer,layered_snow", 2424,
                                                     {"0", "1", "4", "2025", "23", "10", "4", "2025"});
    if (HasFatalFailure()) return;
    // The pack grew and melted back through its layers.
    const std::vector<double> snow = BasinColumn(dir.path() / "basin" / "output" / "snowstor.sta");
    ASSERT_FALSE(snow.empty());
    EXPECT_GT(*std::max_element(snow.begin(), snow.end()) - snow.back(), 5.0);
    const double in = Printed(table, "tracer in the precipitation");
    ASSERT_GT(in, 10);
    EXPECT_GT(Printed(table, "snow cover"), 0.1 * in) << table;
    EXPECT_GT(Printed(table, "soil columns and their surface load"), 0.1 * in) << table;
    EXPECT_GT(Printed(table, "tracer in the runoff to the channels"), 0) << table;
    ExpectEveryResidualBelow(table, 1e-6);
}

// The tracer with the surface routing and the silting-up model over the
// first five days of June, water standing on the land at the end of some
// steps and of the run: the table's solute on the land is the amount the
// grid of the run's end holds less that of its first step's end. Under the
// layered snow that water is mostly what the pack shed beyond what the top
// soil layers hold, which runs off without solute; it goes back into the
// columns with its own solute, and what the rain brought closes to the
// digits of the files in every sub-basin. (Giving the water on the land the
// input's concentration made 2e-2 of a sub-basin's input.) Without the
// layered snow the water on the land holds solute, and the surface routing's
// tracer statistic, which then mixes its concentration into the runoff's,
// leaves the runoff's solute of such a step in no file.
TEST(WaterBalanceScript, TracerWithWaterStandingOnTheLandAddsUp) {
    test::ScratchDir dir("water_balance_land_tracer");
    for (const bool layered : {false, true}) {
        const std::string models = layered ? "surface_routing,tracer,heat_transfer,layered_snow" : "surface_routing,tracer";
        SCOPED_TRACE(models);
        const fs::path here = dir.path() / (layered ? "layered" : "plain");
        fs::create_directories(here);
        const std::string table =
            TracerTableOfSmallCopy(here, models, 3744, {"0", "1", "6", "2025", "23", "5", "6", "2025"});
        if (HasFatalFailure()) return;
        ASSERT_GT(Printed(table, "tracer in the precipitation"), 10);
        int cells = 0;
        for (double v : AsciiGridValues(here / "basin/grids/zones.asc")) cells += v > 0;
        const double onTheLand = (GridSum(here / "basin/output/trc_chlSilti.stk") -
                                  GridSum(here / "first/output/trc_chlSilti.stk")) / cells;
        EXPECT_NEAR(Printed(table, "water standing on the land"), onTheLand, 1e-4) << table;
        if (layered) {
            ExpectEveryResidualBelow(table, 1e-6);
        } else {
            EXPECT_GT(onTheLand, 1e-4) << table;
        }
    }
}

}  // namespace
}  // namespace fluvor

namespace fluvor {
namespace {

// Drains 0.3 m deep (in layer 3, above the table), 50 m apart, under every
// cell of the small copy (ten days of June with rain, the groundwater model
// off): the statistic QDRAIN holds each
// sub-basin's mean of the drainage_flow grid (one sub-step a step), and the
// script books the drained water as an outflow of its own, taken out of the
// runoff the channels receive, of which it is part. The basin's balance
// closes as without drains.
TEST(WaterBalanceScript, DrainedWaterIsAnOutflowOfItsOwn) {
    test::ScratchDir dir("water_balance_drains");
    test::RunResult balance;
    BalanceOfSmallCopy(dir.path(), "water_works", 4000, {"0", "1", "6", "2025", "23", "10", "6", "2025"}, balance,
                       [](const fs::path& basin) {
                           std::string control = ReadFile((basin / "demo.ctl").string());
                           for (const auto& [from, to] :
                                {std::pair<std::string, std::string>{"0         # no drainage", "1         # drains"},
                                 {"0 0       # QDRAIN statistics", "qdrain.sta 2001"},
                                 {"\nqdrain.asc\n0\n", "\nqdrain.asc\n3\n"},
                                 {"[standard_grids]\n", "[standard_grids]\n2\n"
                                                        "drainage_depth  drainage_depth  fillcode = 0  readcode = 0  "
                                                        "defaultValue = 0.3  writecode = 0\n"
                                                        "drainage_distance  drainage_distance  fillcode = 0  "
                                                        "readcode = 0  defaultValue = 50  writecode = 0\n"}}) {
                               const std::size_t at = control.find(from);
                               ASSERT_NE(at, std::string::npos) << from;
                               control.replace(at, from.size(), to);
                           }
                           // The two grids join the list.
                           const std::regex count("\\[standard_grids\\]\n2\n((?:[^\n]*\n){2})(\\d+)\n");
                           std::smatch m;
                           ASSERT_TRUE(std::regex_search(control, m, count));
                           control.replace(static_cast<std::size_t>(m.position(0)), static_cast<std::size_t>(m.length(0)),
                                           "[standard_grids]\n" + std::to_string(std::stoi(m.str(2)) + 2) + "\n" +
                                               m.str(1));
                           test::WriteFile((basin / "demo.ctl").string(), control);
                       });
    if (HasFatalFailure()) return;
    const fs::path out = dir.path() / "basin" / "output";
    const std::vector<double> drained = BasinColumn(out / "qdrain.sta"), runoff = BasinColumn(out / "qg.sta");
    ASSERT_EQ(drained.size(), 240u);
    double drainage = 0, total = 0;
    for (std::size_t k = 1; k < drained.size(); ++k) drainage += drained[k], total += runoff[k];
    EXPECT_GT(drainage, 1.0) << balance.output;
    EXPECT_NEAR(Printed(balance.output, "drainage to the channels (qdrain.sta)"), drainage, 1e-4);
    EXPECT_NEAR(Printed(balance.output, "other runoff to the channels (qg.sta less qdrain.sta)"), total - drainage,
                1e-4);
    EXPECT_LT(std::abs(Printed(balance.output, "residual (see --help)")),
              1e-5 * Printed(balance.output, "precipitation after correction"))
        << balance.output;
    // The last step's statistic of each sub-basin: the mean of its cells'
    // drainage_flow of that step (the grid written at the end of the run).
    const std::vector<double> flow = GridValues(out / "qdrain.asc");
    const std::vector<double> zones = AsciiGridValues(dir.path() / "basin" / "grids" / "zones.asc");
    ASSERT_EQ(flow.size(), zones.size());
    const std::vector<std::vector<double>> rows = Rows(out / "qdrain.sta");
    double lastStep = 0;
    for (int zone = 1; zone <= 4; ++zone) {
        double sum = 0;
        int cells = 0;
        for (std::size_t i = 0; i < zones.size(); ++i)
            if (zones[i] == zone) sum += flow[i], ++cells;
        ASSERT_GT(cells, 0);
        EXPECT_NEAR(rows.back()[static_cast<std::size_t>(zone - 1)], sum / cells, 1e-3 + 1e-5 * sum / cells) << zone;
        lastStep += sum;
    }
    EXPECT_GT(lastStep, 0);
}

}  // namespace
}  // namespace fluvor

namespace fluvor {
namespace {

// A coupled partner's groundwater table (twelve hours of the small copy
// without rain, the table raised in one column, lowered in another, held
// where it is in the others and taken back there every step): the script
// books the water it put into the columns or took out of them, the Balance
// grid summed for the partner over the steps after the first, and the
// balance closes.
TEST(WaterBalanceScript, PartnersGroundwaterTableIsAnInflow) {
    test::ScratchDir dir("water_balance_table");
    const test::ScratchDir basin("basin");
    test::WriteExternalTableBasin(basin, 12, "water_works");
    test::WriteFile(basin.file("demo.ctl"), EveryStepControl(ReadFile(basin.file("demo.ctl"))));
    const std::string partner = ReadFile(basin.file("partner.sh"));
    const auto run = RunCommand("(sh partner.sh > partner.log 2>&1 & " + ShellQuote(test::ProgramPath("fluvorvzo64")) +
                                    " demo.ctl </dev/null; code=$?; wait; exit $code)",
                                basin.path());
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const fs::path first = dir.path() / "first";
    std::string once = partner;
    test::ReplaceOnce(once, "for v in 1 2 3 4 5 6 7 8 9 10 11 12;", "for v in 1;");
    RunFirstStep(basin.path(), first, once);
    if (HasFatalFailure()) return;
    const auto balance = RunCommand("python3 " + ShellQuote((kSource / "scripts/water-balance").string()) +
                                        " demo.ctl --start-state " + ShellQuote((first / "output").string()),
                                    basin.path());
    ASSERT_EQ(balance.exitCode, 0) << balance.output;
    // The columns whose table the partner holds where it is lose water to it
    // every step.
    const double table = Printed(balance.output, "groundwater table of the partner (Balance)");
    const double soil = Printed(balance.output, "soil columns");
    EXPECT_LT(table, -0.1) << balance.output;
    EXPECT_LT(std::abs(Printed(balance.output, "residual (see --help)")), 1e-5 * std::abs(soil)) << balance.output;
}


// Every step of the file: a volume of 0 or more and a level that is a
// number, a volume change that the terms explain (a lake's own terms too)
// and that the volume shows from one step to the next, and a lake's error
// at the rounding of the six digits of the file (scale: the largest volume
// or flow of the run, m3).
void ExpectEveryStepBooked(const std::vector<ReservoirRow>& rows, bool lake, double scale) {
    for (std::size_t k = 0; k < rows.size(); ++k) {
        SCOPED_TRACE("row " + std::to_string(k));
        const ReservoirRow& r = rows[k];
        EXPECT_TRUE(std::isfinite(r.level));
        EXPECT_GE(r.volume, 0);
        double booked = r.qin - r.qout - r.irrigation - r.abstraction;
        if (lake) booked += r.groundwater - r.evaporation + r.precipitation;
        EXPECT_NEAR(r.change, booked, 1e-5 * scale);
        if (k > 0) {
            EXPECT_NEAR(r.volume - rows[k - 1].volume, r.change, 1e-5 * scale);
        }
        EXPECT_LE(std::abs(r.error), 1e-5 * scale);
    }
}

// A station-file series of the small copy's hours with the value of each
// hour of June 1 and 2 from value(day, hour), 0 before.
void WriteSeries(const fs::path& file, const std::string& title, double (*value)(int, int)) {
    std::string text = title + "\nYY MM DD HH Q\n";
    for (int day = 1; day <= 3; ++day)
        for (int hour = 0; hour < 24; ++hour) {
            char line[64];
            std::snprintf(line, sizeof line, "2025 06 %02d %02d %.3f\n", day, hour, value(day, hour));
            text += line;
        }
    test::WriteFile(file.string(), text);
}

// Sub-basin 4 of the small copy gets a lake on its lowest cell (4 km2, its
// top 1 m above its bottom: about 4 million m3) and a flood from another
// valley of 500 m3/s for twelve hours, which fills it far above its top. The
// series misses three records (-9999), which bring nothing. The lake lets
// out 50 m3/s whatever it holds, so that it runs dry after the flood. The
// demo's reservoir is taken out: with lakes on it would need cells.
void AddFloodedLake(const fs::path& basin) {
    std::string control = ReadFile((basin / "demo.ctl").string());
    if (AddLakeOnLowestCell(basin, control, 4, 4, "1", "0.005").first == 0) return;
    WriteSeries(basin / "stations/flood.dat", "flood from the next valley, m3/s", [](int day, int hour) {
        if (day == 1 && hour >= 16 && hour <= 18) return -9999.0;
        return day == 1 && hour >= 2 && hour <= 13 ? 500.0 : 0.0;
    });
    const std::size_t reservoir = control.find("\nSP 1 (");
    ASSERT_NE(reservoir, std::string::npos);
    control.erase(reservoir, control.find('\n', reservoir + 1) - reservoir);
    test::ReplaceOnce(control, "TG 3 (AE=",
                      "TG 4 (AE=52.0, AD=1.0)\nZL 2 (mode= extern file= stations/flood.dat row= 1 column= 5) "
                      "(kh=2.0, kv=6.0, Bm=12.0, Bv=80.0, Tm=1.5, Km=30.0, Kv=15.0, I=0.004, L=4000.0, A=40.0)\n"
                      "SP 4 (file = lake4.txt V0 = 1e5 C0 = 0 0 0 0 0 0 0 0 0)\nTG 3 (AE=");
    control += "\n[lake_model]\n1\n1\n0.08\n0.001\n0\n\n[abstraction_rule_reservoir_4]\n2 1 182\n0 50 50\n1e9 50 50\n";
    test::WriteFile((basin / "demo.ctl").string(), control);
}

// The flooded lake never holds more than its table's top: what comes in
// above it leaves with the release of the step, once, and its error column
// stays at rounding at every step (it came back as runoff from the land and
// as the lake's inflow again, 1.04 times the runoff the channels received
// over five days). Drained, the lake holds 0 at its bottom level. The
// script books the flood without its missing records (they were 108 million
// m3 of it), and the lake's evaporation and exchange with the ground (4 % of
// the runoff received).
TEST(WaterBalanceScript, FloodedLakeLetsItsWaterAboveTheTopGoOnce) {
    test::ScratchDir dir("water_balance_flooded_lake");
    test::RunResult balance;
    BalanceOfSmallCopy(dir.path(), "water_works", 3700, {"0", "1", "6", "2025", "23", "2", "6", "2025"}, balance,
                       AddFloodedLake);
    if (HasFatalFailure()) return;
    const fs::path basin = dir.path() / "basin";
    const auto rows = ReservoirRows(basin / "output" / "lake4.txt");
    ASSERT_EQ(rows.size(), 48u);
    // The table from the top down: its first volume is the most it holds.
    const auto table = test::SplitLines(ReadFile((basin / "W_V_Table_04.dat").string()));
    ASSERT_GT(table.size(), 3u);
    const double top = std::stod(table[2].substr(table[2].find('\t') + 1));
    const double bottom = std::stod(table[table.back().empty() ? table.size() - 2 : table.size() - 1]);
    ASSERT_GT(top, 1e6);
    ExpectEveryStepBooked(rows, true, 500 * 3600.0);
    bool full = false, dry = false;
    for (const ReservoirRow& r : rows) {
        EXPECT_LE(r.volume, top * (1 + 1e-6));
        full = full || r.volume >= top * (1 - 1e-6);
        if (r.volume == 0) {
            dry = true;
            EXPECT_NEAR(r.level, bottom, 1e-3);
        }
    }
    EXPECT_TRUE(full);
    EXPECT_TRUE(dry);

    // The flood's twelve hours, nothing for its three missing ones, and the
    // transfer into sub-basin 3, after the first step.
    double transfer = 0;
    for (const std::string& line : test::SplitLines(ReadFile((basin / "stations/transfer.dat").string()))) {
        std::istringstream fields(line);
        int y = 0, m = 0, d = 0, h = 0;
        double q = 0;
        if (fields >> y >> m >> d >> h >> q && m == 6 && ((d == 1 && h >= 1) || d == 2)) transfer += q * 3600 / 1e6;
    }
    ASSERT_GT(transfer, 0);
    const double flood = 500 * 12 * 3600 / 1e6;
    EXPECT_NEAR(Printed(balance.output, "external inflows"), flood + transfer, 1e-5) << balance.output;
    EXPECT_GT(Printed(balance.output, "evaporation from lakes"), 0) << balance.output;
    const std::string channels = balance.output.substr(std::min(balance.output.find("Channels of"), balance.output.size()));
    EXPECT_LT(std::abs(Printed(channels, "residual / runoff received")), 1e-5) << balance.output;
    // The land books the ponds' evaporation and the water the columns take
    // from them: the lakes give it that water, and it closes.
    for (const double residual : PrintedRow(balance.output, "residual (see --help)"))
        EXPECT_LT(std::abs(residual), 1e-3) << balance.output;
    // Two dry days: no ratio to a precipitation of 0.
    const std::size_t ratio = balance.output.find("residual / precipitation");
    ASSERT_NE(ratio, std::string::npos) << balance.output;
    const std::string row = balance.output.substr(ratio, balance.output.find('\n', ratio) - ratio);
    EXPECT_EQ(row.find_first_of("0123456789"), std::string::npos) << row;
    EXPECT_NE(row.find("no precipitation"), std::string::npos) << row;
}

// The full lake through three days of rain, the surface routing bringing the
// water of the slopes around it: what it cannot hold leaves with its
// release, and every step's change of its volume is what its terms say. Its
// PREC column is the rain on its cell, to the float digits of the run's rain
// grid. The script closes the basin's land and channels, with the aquifer
// (whose heads take in the ponds) and without it.
// Before, the soil model sent what rose above the lake's top to the surface
// routing as runoff, after the lake had booked it as its rain; the surface
// routing ran it, and the water of the slopes, back into the lake's pond,
// booked as rain again: PREC held 38 times the rain on the lake, the error
// column -7.37 million m3 in the 53 steps at the top (-6.79 million m3 with
// the aquifer), and the land (-0.397 of its precipitation) and the channels
// (2.92 times the runoff they received) were out by it, equal and opposite.
TEST(WaterBalanceScript, FullLakeLetsOutWhatItCannotHold) {
    struct Case {
        const char* name;
        const char* models;
        bool aquifer;
    };
    for (const Case& k : {Case{"groundwater model off", "surface_routing,water_works", false},
                          Case{"groundwater model on", "surface_routing,water_works,groundwater", true}}) {
        SCOPED_TRACE(k.name);
        test::ScratchDir dir("water_balance_full_lake");
        test::RunResult balance;
        std::pair<int, int> cell;
        BalanceOfSmallCopy(dir.path(), k.models, 3936, {"0", "10", "6", "2025", "23", "12", "6", "2025"}, balance,
                           [&](const fs::path& basin) { cell = AddFullLake(basin, k.aquifer); });
        if (HasFatalFailure()) return;
        const fs::path basin = dir.path() / "basin";
        const auto rows = ReservoirRows(basin / "output" / "reservoir_1.txt");
        ASSERT_EQ(rows.size(), 72u);
        const auto table = test::SplitLines(ReadFile((basin / "W_V_Table_01.dat").string()));
        ASSERT_GT(table.size(), 3u);
        const double top = std::stod(table[2].substr(table[2].find('\t') + 1));
        EXPECT_NEAR(top, 8e6, 1);
        // Each step's change of the volume within the six digits of V, and
        // its error at the rounding of the balance.
        ExpectEveryStepBooked(rows, true, top);
        int full = 0;
        double rained = 0;
        for (const ReservoirRow& r : rows) {
            EXPECT_LE(std::abs(r.error), 1e-9 * top);
            EXPECT_LE(r.volume, top * (1 + 1e-9));
            full += r.volume >= top * (1 - 1e-9);
            rained += r.precipitation;
        }
        EXPECT_GE(full, 24);
        const test::AsciiGrid zones = test::ReadAsciiGrid((basin / "grids/zones.asc").string());
        // Written in single precision without the aquifer, in double with it.
        test::BinaryGrid rainSum;
        ASSERT_TRUE(test::ParseBinaryGrid(ReadFile((basin / "output" / "rain.sum").string()), rainSum));
        const double rain =
            rainSum.cells[static_cast<std::size_t>((cell.first - 1) * zones.ncols + cell.second - 1)] *
            zones.cellsize * zones.cellsize / 1000;
        EXPECT_GT(rain, 4e4);
        EXPECT_NEAR(rained, rain, 1e-6 * rain);
        EXPECT_LT(std::abs(Printed(balance.output, "residual / precipitation")), 1e-6) << balance.output;
        const std::string channels =
            balance.output.substr(std::min(balance.output.find("Channels of"), balance.output.size()));
        EXPECT_LT(std::abs(Printed(channels, "residual / runoff received")), 1e-6) << balance.output;
    }
}

// The same full lake with the tracer, without and with the aquifer (whose
// heads then take in the ponds, as lakes need; without the surface routing):
// the lake's solute is that of the pond on its cell, the soil model's
// surface load there. It takes in the solute of the rain on its cell and of
// the routed runoff, releases water at its concentration, and evaporation
// leaves the solute in it. The basin's tracer closes through the land's
// stores (but the lake cell's surface load, which is the lake's) and the
// channels' (the lake's volume times its concentration), and so does the
// water. Before, the lake read and wrote the top soil layer's concentration,
// which the soil model computes anew every step: the lake's water took the
// soil's concentration (0.002 at the end, against 0.26 now) and the solute
// the lake received went nowhere: the basin's tracer was out by 6e-2 of its
// input, 0.13 with the aquifer.
TEST(WaterBalanceScript, FullLakeKeepsTheSoluteOfItsWater) {
    struct Case {
        const char* name;
        const char* models;
        bool aquifer;
    };
    for (const Case& k : {Case{"groundwater model off", "surface_routing,water_works,tracer", false},
                          Case{"groundwater model on", "water_works,groundwater,tracer", true}}) {
        SCOPED_TRACE(k.name);
        test::ScratchDir dir("water_balance_full_lake_tracer");
        test::RunResult balance;
        BalanceOfSmallCopy(dir.path(), k.models, 3936, {"0", "10", "6", "2025", "23", "12", "6", "2025"}, balance,
                           [&](const fs::path& basin) { AddFullLake(basin, k.aquifer); });
        if (HasFatalFailure()) return;
        const fs::path basin = dir.path() / "basin";
        // The lake fills and spills, and holds solute.
        const auto rows = ReservoirRows(basin / "output" / "reservoir_1.txt");
        ASSERT_EQ(rows.size(), 72u);
        int full = 0;
        for (const ReservoirRow& r : rows) full += r.volume >= 8e6 * (1 - 1e-9);
        EXPECT_GE(full, 24);
        const std::vector<std::vector<double>> lake = test::NumberRows(ReadFile((basin / "output" / "reservoir_1.txt").string()), 3);
        ASSERT_FALSE(lake.empty());
        EXPECT_GT(lake.back().back(), 0.1) << "the lake's concentration";
        EXPECT_LT(std::abs(Printed(balance.output, "residual / precipitation")), 1e-6) << balance.output;
        const std::string channels =
            balance.output.substr(std::min(balance.output.find("Channels of"), balance.output.size()));
        EXPECT_LT(std::abs(Printed(channels, "residual / runoff received")), 1e-6) << balance.output;
        const std::string table = balance.output.substr(std::min(balance.output.find("Tracer chl in the basin"),
                                                                 balance.output.size()));
        ASSERT_FALSE(table.empty()) << balance.output;
        EXPECT_GT(Printed(table, "tracer in the precipitation"), 10) << table;
        EXPECT_GT(std::abs(Printed(table, "change of the reservoirs' solute")), 1e-3) << table;
        EXPECT_LT(std::abs(Printed(table, "residual / in")), 1e-4) << balance.output;
    }
}

// The demo's reservoir lets out 5 m3/s when it is empty and so runs dry: it
// is left with 0, never a round-off below it. Sub-basin 2 gets a second
// intake, half a cubic metre a second from a file that misses three hours
// (-9999): those hours it takes nothing and gives nothing. The script's
// channels close.
TEST(WaterBalanceScript, DrainedReservoirAndAnIntakeWithMissingRecords) {
    test::ScratchDir dir("water_balance_reservoir_intake");
    test::RunResult balance;
    BalanceOfSmallCopy(dir.path(), "water_works", 3700, {"0", "1", "6", "2025", "23", "2", "6", "2025"}, balance,
                       [](const fs::path& basin) {
                           WriteSeries(basin / "stations/take.dat", "intake, m3/s", [](int day, int hour) {
                               return day == 1 && hour >= 5 && hour <= 7 ? -9999.0 : 0.5;
                           });
                           std::string control = ReadFile((basin / "demo.ctl").string());
                           test::ReplaceOnce(control, "V0 = 1e7", "V0 = 2e5");
                           test::ReplaceOnce(control, "0      0    0    0\n", "0      5    5    5\n");
                           test::ReplaceOnce(control, "AL 1 (modus= extern_with_rule intake_1.txt)\n",
                                             "AL 1 (modus= extern_with_rule intake_1.txt)\nAL 2 (modus= from_file "
                                             "input_file= stations/take.dat column= 1 output= intake_2.txt)\n");
                           test::WriteFile((basin / "demo.ctl").string(), control);
                       });
    if (HasFatalFailure()) return;
    const fs::path out = dir.path() / "basin" / "output";
    const auto rows = ReservoirRows(out / "reservoir_1.txt");
    ASSERT_EQ(rows.size(), 48u);
    ExpectEveryStepBooked(rows, false, 2e5);
    int empty = 0;
    for (const ReservoirRow& r : rows) empty += r.volume == 0;
    EXPECT_GT(empty, 5);

    // The intake's file: the half cubic metre, but nothing in the missing
    // hours.
    int taken = 0, missing = 0;
    for (const std::string& line : test::SplitLines(ReadFile((out / "intake_2.txt").string()))) {
        std::istringstream fields(line);
        double y = 0, m = 0, d = 0, h = 0, q = 0;
        if (!(fields >> y >> m >> d >> h >> q)) continue;
        if (d == 1 && h >= 5 && h <= 7) {
            EXPECT_EQ(q, 0.0) << line;
            ++missing;
        } else {
            EXPECT_NEAR(q, 0.5, 1e-9) << line;
            ++taken;
        }
    }
    EXPECT_EQ(missing, 3);
    EXPECT_EQ(taken, 45);
    for (const auto& row : Rows(out / "Qstat.tab"))
        for (const double q : row) EXPECT_LT(q, 100);
    EXPECT_LT(std::abs(Printed(balance.output, "residual / runoff received")), 1e-5) << balance.output;
}


// The small copy with layered snow and the demo's reservoir over two January
// days, once as it is and once with a snow rule (60 mm on every cell at
// 10 h, 5 mm the next morning, the lake's cell without a value) and a level
// rule on the reservoir (1.5 m above its bottom in the evening, 0.25 m the
// next noon). A level rule needs the ponding grids and lake codes with
// [lake_model], and then the reservoir its lake cell. What the rules did is
// outside every balance: the land's residual moves by minus the mm the snow
// rule's lines tell, the channels' by minus the m3 the reservoir rule's
// lines tell (-2.76 million m3), to the rounding of the script's columns.
TEST(WaterBalanceScript, AssimilatedWaterIsTheResidualsTheRulesTell) {
    // The reservoir's level, set by prepare: its lake cell's bottom.
    double bottom = 0;
    // lakeSnow: whether the snow observations give the lake cell a value
    // (the lake holds no snow, so either way the cell keeps the model's).
    const auto prepare = [&bottom](bool rules, bool lakeSnow) {
        return [rules, lakeSnow, &bottom](const fs::path& basin) {
            const auto lines = test::SplitLines(ReadFile((basin / "grids/zones.asc").string()));
            const test::AsciiGrid zones = test::ReadAsciiGrid((basin / "grids/zones.asc").string());
            const test::AsciiGrid dem = test::ReadAsciiGrid((basin / "grids/dem.asc").string());
            // With lake codes every reservoir needs its cells: the lowest of
            // sub-basin 3, 2 m deep (8 million m3).
            int lakeRow = 0, lakeCol = 0;
            for (int r = 1; r <= zones.nrows; ++r)
                for (int c = 1; c <= zones.ncols; ++c)
                    if (zones.At(r, c) == 3 && (lakeRow == 0 || dem.At(r, c) < dem.At(lakeRow, lakeCol)))
                        lakeRow = r, lakeCol = c;
            ASSERT_GT(lakeRow, 0);
            bottom = dem.At(lakeRow, lakeCol);
            std::string header;
            for (std::size_t k = 0; k < 6; ++k) header += lines[k] + "\n";
            const auto grid = [&](const std::function<std::string(bool, bool)>& value) {
                std::string text = header;
                for (int r = 1; r <= zones.nrows; ++r)
                    for (int c = 1; c <= zones.ncols; ++c)
                        text += value(zones.At(r, c) != zones.nodata, r == lakeRow && c == lakeCol) +
                                (c == zones.ncols ? "\n" : " ");
                return text;
            };
            test::WriteFile((basin / "grids/lake.asc").string(),
                            grid([](bool, bool lake) { return lake ? "1" : "-9999"; }));
            test::WriteFile((basin / "grids/maxpond.asc").string(), grid([](bool inside, bool lake) {
                                return lake ? "2" : (inside ? "0.005" : "-9999");
                            }));
            std::string control = ReadFile((basin / "demo.ctl").string());
            test::AddStandardGrids(control,
                                   {"grids/lake.asc  lake_codes  fillcode = 0  readcode = 1  writecode = 0\n",
                                    "grids/maxpond.asc  max_ponding_storage  fillcode = 0  readcode = 1  writecode = 0\n"});
            test::ReplaceOnce(control, "0         # no ponding", "1         # ponding");
            test::ReplaceOnce(control, "V0 = 1e7", "V0 = 4e6");
            control += "\n[lake_model]\n1\n1\n0.08\n0.001\n0\n";
            if (rules) {
                const auto observed = [lakeSnow](const char* value) {
                    return [lakeSnow, value](bool, bool lake) { return lake && !lakeSnow ? "-9999" : value; };
                };
                test::WriteFile((basin / "grids/obs1.asc").string(), grid(observed("60")));
                test::WriteFile((basin / "grids/obs2.asc").string(), grid(observed("5")));
                test::WriteFile((basin / "grids/snow.list").string(),
                                "observed snow\na b c d 1\na b c d 2\na b c d 3\na b c d name\n"
                                "2025 01 01 10 grids/obs1.asc\n2025 01 02 06 grids/obs2.asc\n");
                test::WriteFile((basin / "grids/levels.txt").string(),
                                "observed levels\na b c d 1\na b c d 2\na b c d 3\na b c d name\n"
                                "2025 01 01 20 " + std::to_string(bottom + 1.5) + "\n2025 01 02 12 " +
                                    std::to_string(bottom + 0.25) + "\n");
                control += "\n[data_assimilation]\n1\n60\n2\ngrid {\ngrid-ID = snow_storage_total; "
                           "listfilename = grids/snow.list;\noptions { split-into-liquid-and-solid = true; "
                           "weighing-by-glacierized-fraction = false;\ndefault-liquid-percentage = 5; }\n}\n"
                           "reservoir {\nlake-ID = 1; AverageWaterTable = 0; listfilename = grids/levels.txt;\n}\n";
            }
            test::WriteFile((basin / "demo.ctl").string(), control);
        };
    };
    const std::vector<const char*> period = {"0", "1", "1", "2025", "23", "2", "1", "2025"};
    test::ScratchDir dir("water_balance_assimilation");
    test::RunResult plain;
    fs::create_directories(dir.path() / "plain");
    BalanceOfSmallCopy(dir.path() / "plain", "water_works,heat_transfer,layered_snow", 48, period, plain,
                       prepare(false, false));
    if (HasFatalFailure()) return;
    for (const bool lakeSnow : {false, true}) {
        SCOPED_TRACE(lakeSnow ? "the lake cell observed" : "the lake cell without a value");
        test::RunResult assimilated, run;
        const fs::path rules = dir.path() / (lakeSnow ? "lake_observed" : "rules");
        fs::create_directories(rules);
        BalanceOfSmallCopy(rules, "water_works,heat_transfer,layered_snow", 48, period, assimilated,
                           prepare(true, lakeSnow), 2000, &run);
        if (HasFatalFailure()) return;
        int snowLines = 0, levelLines = 0;
        const double snow = SumOfAssimilated(run.output, "the snow cover took ", snowLines);
        const double level = SumOfAssimilated(run.output, " m3: ", levelLines) / 1e6;
        ASSERT_EQ(snowLines, 2) << run.output;
        ASSERT_EQ(levelLines, 2) << run.output;
        // Both rules put water in and took it out: the sums are net amounts.
        EXPECT_GT(std::abs(snow), 1) << run.output;
        EXPECT_GT(std::abs(level), 1) << run.output;
        const auto channels = [](const std::string& output) {
            return output.substr(std::min(output.find("Channels of the basin"), output.size()));
        };
        const double land =
            Printed(assimilated.output, "residual (see --help)") - Printed(plain.output, "residual (see --help)");
        const double river = Printed(channels(assimilated.output), "residual (see --help)") -
                             Printed(channels(plain.output), "residual (see --help)");
        // The script prints mm to four decimals, million m3 to six.
        EXPECT_NEAR(land, -snow, 3e-4) << plain.output << assimilated.output;
        EXPECT_NEAR(river, -level, 3e-6) << plain.output << assimilated.output;
    }
}

// A snow cover observed where the cell had none, under layered snow: 40 mm
// (5 % of it liquid water) on every cell of the small copy at 01 h of a cold
// start, the air held at -8 or +8 deg C, dry until 03 h and then 20 mm of
// precipitation an hour. New layers started at the fresh snow's
// temperature, at most 0 deg C, where the layers' freezing curve holds no
// ice: on the mild day all but 0.75 mm of the observed snow drained away in
// the step that observed it. Now the observed ice is ice, and the heat of the
// step melts from it what it melts of any snow: less than the 10.8 mm a
// surface flux of 1 kW/m2 would melt in the hour (3.6 MJ/m2 at 334 kJ/kg).
// The basin's water closes, the observed snow counted in (the INFO line's
// mm).
TEST(WaterBalanceScript, ObservedSnowUnderLayeredSnowStaysUntilItMelts) {
    const struct {
        const char* what;
        double air;
    } cases[] = {{"cold", -8}, {"mild", 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::ScratchDir dir(std::string("water_balance_observed_snow_") + c.what);
        test::RunResult balance, run;
        BalanceOfSmallCopy(
            dir.path(), "heat_transfer,layered_snow", 24, {"0", "1", "1", "2025", "11", "1", "1", "2025"}, balance,
            [&c](const fs::path& basin) { test::AddObservedSnowAtOneOClock(basin, c.air, 20); },
            2000, &run);
        if (HasFatalFailure()) return;
        const std::vector<double> snow = BasinColumn(dir.path() / "basin" / "output" / "snowstor.sta");
        ASSERT_EQ(snow.size(), 12u);
        EXPECT_EQ(snow[0], 0);
        EXPECT_GT(snow[1], 40 - 10.8) << run.output;
        EXPECT_LE(snow[1], 40);
        // Dry air at -8 deg C melts nothing.
        if (c.air < 0) {
            EXPECT_NEAR(snow[1], 40, 1e-3);
        }
        int lines = 0;
        const double observed = SumOfAssimilated(run.output, "the snow cover took ", lines);
        ASSERT_EQ(lines, 1) << run.output;
        EXPECT_NEAR(observed, 40, 1e-6);
        const double precipitation = Printed(balance.output, "precipitation after correction");
        EXPECT_GT(precipitation, 150) << balance.output;
        // The storages come from statistics of three decimals: the cold
        // day's 290 mm of snow and its soil columns leave the residual up to
        // 1e-3 mm off, 4e-6 of the precipitation.
        EXPECT_LT(std::abs(Printed(balance.output, "residual (see --help)") + observed), 1e-3) << balance.output;
    }
}

// Sub-basins of 25 m cells, the control file's areas of them rounded to four
// decimals of a km2 (the reservoir's a thousandth off the zone grid's): the
// reservoir's release and the gallery's water pass down the channels. Over
// the first hours of a cold start in January, when the channels receive
// next to no runoff, their balance from the discharges, the intakes, the
// reservoir's volumes and the channels' states the run writes closes to the
// cubic metre (the script prints million m3 to six decimals).
TEST(WaterBalanceScript, ChannelsOfSmallSubBasinsMakeNoWater) {
    test::ScratchDir dir("water_balance_small_cells");
    test::RunResult balance;
    BalanceOfSmallCopy(dir.path(), "water_works", 48, {"0", "1", "1", "2025", "6", "1", "1", "2025"}, balance,
                       nullptr, 25);
    if (HasFatalFailure()) return;
    const std::string channels = balance.output.substr(std::min(balance.output.find("Channels of the basin"),
                                                                balance.output.size()));
    const double received = Printed(channels, "runoff received");
    EXPECT_LT(received, 1e-5) << balance.output;
    // The water the channels pass is large against the rounding.
    EXPECT_GT(Printed(channels, "discharge at the outlet"), 0.01) << balance.output;
    EXPECT_GT(Printed(channels, "intakes"), 0.01) << balance.output;
    EXPECT_LE(std::abs(Printed(channels, "residual (see --help)")), std::max(1e-6 * received, 1e-6))
        << balance.output;
}

// The first days of August with a tracer that is nowhere (its input
// concentration 0), the irrigation model on: its water brings none of it,
// and a residual's ratio to no input says so instead of a number.
TEST(WaterBalanceScript, NoTracerIsSaidSo) {
    test::ScratchDir dir("water_balance_no_tracer");
    test::RunResult balance;
    BalanceOfSmallCopy(dir.path(), "water_works,irrigation,tracer", 5400,
                       {"0", "1", "8", "2025", "23", "3", "8", "2025"}, balance, [](const fs::path& basin) {
                           std::string control = ReadFile((basin / "demo.ctl").string());
                           test::ReplaceOnce(control, "readcode = 0  defaultValue = 1  writecode = 0",
                                             "readcode = 0  defaultValue = 0  writecode = 0");
                           test::WriteFile((basin / "demo.ctl").string(), control);
                       });
    if (HasFatalFailure()) return;
    const std::string table = balance.output.substr(std::min(balance.output.find("Tracer "), balance.output.size()));
    ASSERT_FALSE(table.empty()) << balance.output;
    for (const double v : PrintedRow(table, "tracer in the irrigation water")) EXPECT_EQ(v, 0.0) << table;
    std::istringstream lines(balance.output);
    int ratios = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("residual / in", 0) == 0) {
            EXPECT_NE(line.find("nothing in"), std::string::npos) << line;
            ++ratios;
        }
    }
    // The land's and the basin's, then the channels'.
    EXPECT_EQ(ratios, 2) << balance.output;
    const std::string channels = table.substr(std::min(table.find("Tracer chl in the channels"), table.size()));
    const std::size_t at = channels.find("residual / runoff received");
    ASSERT_NE(at, std::string::npos) << balance.output;
    EXPECT_NE(channels.substr(at, channels.find('\n', at) - at).find("nothing in"), std::string::npos) << channels;
}

// Twelve days of August 10 K hotter than the demo's, without rain, the air
// at most 25 % humid: the meadows dry out and from the eighth day on the
// sprinklers take water from the river. The rain would bring the tracer,
// the soil and the aquifer start without it: there is none anywhere. The
// irrigation water then brings none, and no residual is a share of an
// input of rounding noise (the script took the irrigation's solute from
// the rain and snowfall statistics, rounded to three decimals, against the
// irrigation's full digits: 0.0025 of it on sub-basin 1, a residual of 100 %;
// no precipitation gave ratios of 2e2). The water closes on the land and in
// the channels.
TEST(WaterBalanceScript, DroughtIrrigatesWithNoTracerAnywhere) {
    test::ScratchDir dir("water_balance_drought");
    test::RunResult balance;
    BalanceOfSmallCopy(dir.path(), "water_works,irrigation,tracer", 5400,
                       {"0", "1", "8", "2025", "23", "12", "8", "2025"}, balance, [](const fs::path& basin) {
                           test::ChangeStationValues(basin / "stations/precipitation.dat",
                                                     [](double) { return 0.0; });
                           test::ChangeStationValues(basin / "stations/temperature.dat",
                                                     [](double t) { return t + 10; });
                           test::ChangeStationValues(basin / "stations/air_humidity.dat",
                                                     [](double h) { return std::min(h, 0.25); });
                       });
    if (HasFatalFailure()) return;
    const fs::path out = dir.path() / "basin" / "output";
    double irrigated = 0;
    const std::vector<double> fromRivers = BasinColumn(out / "irr_sw.sta");
    for (std::size_t k = 1; k < fromRivers.size(); ++k) irrigated += fromRivers[k];
    ASSERT_GT(irrigated, 0.5) << "the drought should make the sprinklers run";
    EXPECT_NEAR(Printed(balance.output, "irrigation from the rivers"), irrigated, 1e-3) << balance.output;

    std::istringstream lines(balance.output);
    int ratios = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("residual / precipitation", 0) == 0) {
            // One "no precipitation" per column, apart from the next.
            int columns = 0;
            for (std::size_t at = line.find(" no precipitation"); at != std::string::npos;
                 at = line.find(" no precipitation", at + 1))
                ++columns;
            EXPECT_EQ(columns, 5) << line;
        }
        if (line.rfind("residual / in", 0) == 0) {
            EXPECT_TRUE(line.find_first_of("0123456789") == std::string::npos) << line;
            ++ratios;
        }
    }
    EXPECT_EQ(ratios, 2) << balance.output;
    // The tracer's tables hold nothing but zeros: no negative solute in the
    // irrigation water, no residual.
    const std::string tracer = balance.output.substr(std::min(balance.output.find("Tracer chl on the land"),
                                                              balance.output.size()));
    ASSERT_FALSE(tracer.empty()) << balance.output;
    std::istringstream rows(tracer);
    for (std::string row; std::getline(rows, row);) {
        if (row.find("sub-basin") != std::string::npos) continue;
        std::istringstream words(row);
        for (std::string word; words >> word;) {
            char* end = nullptr;
            const double v = std::strtod(word.c_str(), &end);
            if (end != word.c_str() && *end == '\0') {
                EXPECT_EQ(v, 0.0) << row << "\n" << tracer;
            }
        }
    }
    for (const double residual : PrintedRow(balance.output, "residual (see --help)"))
        EXPECT_LT(std::abs(residual), 1e-3) << balance.output;
    // The sprinklers of sub-basin 1 leave its outlet dry for 77 hours while
    // the river falls: the land must get no more water than the outlet
    // gives (a land that got what the outlet no longer held made 50 m3,
    // 6.6e-5 of the runoff received). What is left is the rounding of the
    // six digits the intake and reservoir files print (8e-7 in ten days that
    // irrigate nothing).
    const std::string channels = balance.output.substr(std::min(balance.output.find("Channels of"), balance.output.size()));
    EXPECT_LT(std::abs(Printed(channels, "residual / runoff received")), 2e-6) << balance.output;
}

// An aquifer of 1 m/s under the small copy (2 km cells, hourly sub-steps,
// 1.6 m of soil): in its first sub-step the heads' flows would take from
// cells up to 135 mm more than their columns hold above field capacity. The
// cells send on no more than that, their neighbours receive less by what they
// keep, and the basin's water and tracer close over two days of June, where
// the columns kept what they could not give while the neighbours received
// it (40 mm made in the two days), and later the run ended with 218.
TEST(WaterBalanceScript, AnAquiferThatWouldDrainColumnsBeyondTheirWaterCloses) {
    test::ScratchDir dir("aquifer_beyond_columns");
    test::RunResult balance;
    BalanceOfSmallCopy(dir.path(), "groundwater,tracer", 4000, {"0", "1", "6", "2025", "23", "2", "6", "2025"}, balance,
                       [](const fs::path& basin) {
                           std::string control = ReadFile((basin / "demo.ctl").string());
                           for (const char* axis : {"x", "y"}) {
                               const std::string key = std::string("gw_k_") + axis +
                                                       "_1  fillcode = 0  readcode = 0  defaultValue = ";
                               const std::size_t at = control.find(key);
                               ASSERT_NE(at, std::string::npos) << key;
                               const std::size_t value = at + key.size();
                               control.replace(value, control.find_first_of(" \n", value) - value, "1");
                           }
                           test::WriteFile((basin / "demo.ctl").string(), control);
                       });
    if (HasFatalFailure()) return;
    // Dry days: the basin's residual in mm, where 40 mm were made.
    const std::string& out = balance.output;
    const std::vector<double> residual = PrintedRow(out, "residual (see --help)");
    ASSERT_EQ(residual.size(), 5u) << out;
    EXPECT_LT(std::abs(residual.back()), 1e-3) << out;
    const std::string basinTracer = out.substr(std::min(out.find("Tracer chl in the basin"), out.size()));
    EXPECT_LT(std::abs(Printed(basinTracer, "residual")), 1e-3) << out;
}

// Fixed heads 5 m below the surface at the six lowest cells of a basin of
// 20 x 16 cells of 250 m, under a flat retention curve (alpha 0.5, Par_n
// 1.05) and an aquifer of 0.1 m/s: the heads' flows would take from the cells
// beside the fixed heads more than their columns hold, and those cells send
// on only a share. The fixed heads receive what is sent on: their balance
// (the run sum of bal1 over their cells, less the first step's) books the
// water that left the basin, the basin's residual of the script, and the
// tracer closes. They booked the unlimited inflow: -75.85 mm where 5.94 mm
// left, and the tracer's residual was -6.1e-4 of its input.
TEST(WaterBalanceScript, FixedHeadsBookTheWaterTheLimitedCellsSendThem) {
    test::ScratchDir dir("fixed_heads_limited");
    test::RunResult balance;
    std::vector<std::size_t> fixedCells;
    const auto prepare = [&](const fs::path& basin) {
        // The six lowest cells of the model area.
        const std::vector<double> dem = AsciiGridValues(basin / "grids" / "dem.asc");
        const std::vector<double> zones = AsciiGridValues(basin / "grids" / "zones.asc");
        ASSERT_EQ(dem.size(), 320u);
        ASSERT_EQ(zones.size(), 320u);
        std::vector<std::size_t> order;
        for (std::size_t k = 0; k < dem.size(); ++k)
            if (zones[k] != -9999) order.push_back(k);
        std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return dem[a] < dem[b]; });
        fixedCells.assign(order.begin(), order.begin() + 6);
        std::string grid;
        const std::vector<std::string> lines = test::SplitLines(ReadFile((basin / "grids" / "dem.asc").string()));
        for (std::size_t k = 0; k < 6; ++k) grid += lines[k] + "\n";
        for (std::size_t k = 0; k < dem.size(); ++k) {
            const bool fixed = std::find(fixedCells.begin(), fixedCells.end(), k) != fixedCells.end();
            grid += (fixed ? std::to_string(dem[k] - 5) : std::string("-9999")) + ((k + 1) % 20 == 0 ? "\n" : " ");
        }
        test::WriteFile((basin / "grids" / "fixed_heads.asc").string(), grid);
        std::string control = ReadFile((basin / "demo.ctl").string());
        const std::vector<std::pair<std::string, std::string>> changes = {
            {"gw_boundary_fix_h_1  gw_boundary_fix_h_1  fillcode = 0  readcode = 0  defaultValue = -9999",
             "grids/fixed_heads.asc  gw_boundary_fix_h_1  fillcode = 0  readcode = 1"},
            {"gw_k_x_1  fillcode = 0  readcode = 0  defaultValue = 1e-5", "gw_k_x_1  fillcode = 0  readcode = 0  defaultValue = 1e-1"},
            {"gw_k_y_1  fillcode = 0  readcode = 0  defaultValue = 1e-5", "gw_k_y_1  fillcode = 0  readcode = 0  defaultValue = 1e-1"},
            {"alpha = 3.6 3.6; Par_n = 1.56 1.56;", "alpha = 0.5 0.5; Par_n = 1.05 1.05;"},
            {"alpha = 2.0 2.0; Par_n = 1.41 1.41;", "alpha = 0.5 0.5; Par_n = 1.05 1.05;"},
            // The balance of layer 1 summed over the run.
            {"\nbal1.asc\n0\n", "\nbal1.asc\n10\n"}};
        for (const auto& [from, to] : changes) {
            const std::size_t at = control.find(from);
            ASSERT_NE(at, std::string::npos) << from;
            control.replace(at, from.size(), to);
        }
        test::WriteFile((basin / "demo.ctl").string(), control);
    };
    BalanceOfSmallCopy(dir.path(), "groundwater,tracer", 5400, {"0", "1", "8", "2025", "23", "2", "8", "2025"}, balance,
                       prepare, 250, nullptr, "--ncols 20 --nrows 16 --seed 2");
    if (HasFatalFailure()) return;
    const auto booked = [&](const fs::path& run) {
        const std::vector<double> sums = GridValues(run / "output" / "bal1.sum");
        EXPECT_EQ(sums.size(), 320u) << run;
        double sum = 0;
        for (const std::size_t k : fixedCells) sum += k < sums.size() ? sums[k] : 0.0;
        return sum;
    };
    // Equal cells: the basin's mm are the cells' mm over its cell count.
    const std::vector<double> zones = AsciiGridValues(dir.path() / "basin" / "grids" / "zones.asc");
    const double cells = static_cast<double>(std::count_if(zones.begin(), zones.end(), [](double z) { return z != -9999; }));
    const double fixedHeads = (booked(dir.path() / "basin") - booked(dir.path() / "first")) / cells;
    const std::string& out = balance.output;
    const double left = PrintedRow(out, "residual (see --help)").back();
    EXPECT_GT(left, 1) << out;
    // bal1.sum holds float32.
    EXPECT_NEAR(-fixedHeads, left, 1e-3 * left) << out;
    const std::string basinTracer = out.substr(std::min(out.find("Tracer chl in the basin"), out.size()));
    EXPECT_LT(std::abs(Printed(basinTracer, "residual / in")), 1e-4) << out;
}

// A deep layer of sand or gravel under small cells, cold started on 1 May
// with the rain at 1 mg/l and no solute below: where the layer's head falls
// to its bottom the heads' flows go on passing through cells that hold a
// thousandth of what passes, and where they take more than a cell holds its
// solute must not leave at its own concentration. The deep layer's
// concentration stays between the 0 it started with and the rain's 1 in
// every row of its statistics and in its grid at the end, and the basin's
// tracer closes. Before, the 56 m cells' concentration passed 1e21 in the
// first two weeks and the 25 m basin's swung from 20 May on (beyond -1e135
// by August). By the end of June the soil has dried and concentrated the
// rain's solute (the first layer's water, which enters the deep layer, holds
// up to 15 mg/l there), and heads of the deep layer have fallen below its
// bottom: the solute coming into such a cell has no water of the layer to
// be in. Before, it vanished (3.9e-4 of the basin's tracer by 28 June on
// 24 x 20 cells, 5e-3 by August on 40 x 32). A cold start whose soil and
// aquifer hold 2 mg/l from the start (soilini, gwini) lost far more that way:
// -11.5 of the rain's solute in 12 days on 13 x 10 cells (at 1 mg/l, -45 by
// 21 May on 40 x 32). The deep layer's first row holds the 2 it was given,
// its later rows no more than that.
struct SwingingAquifer {
    const char* name;
    int cellsize;
    const char* conductivity1;
    const char* conductivity2;
    const char* grid;
    const char* endDay;
    const char* endMonth = "5";
    int hours = 4000;  // of the generated weather
    const char* initial = "0";  // the soil's and the aquifer's concentration at the start
};

void PrintTo(const SwingingAquifer& a, std::ostream* out) { *out << a.name; }

class AquiferTracerOfSmallCells : public ::testing::TestWithParam<SwingingAquifer> {};

TEST_P(AquiferTracerOfSmallCells, StaysWithinItsInputsAndCloses) {
    const SwingingAquifer& a = GetParam();
    test::ScratchDir dir("aquifer_tracer_small_cells");
    test::RunResult balance;
    BalanceOfSmallCopy(
        dir.path(), "groundwater,tracer", a.hours, {"0", "1", "5", "2025", "23", a.endDay, a.endMonth, "2025"}, balance,
        [&](const fs::path& basin) {
            std::string control = ReadFile((basin / "demo.ctl").string());
            for (const auto& [layer, value] : {std::pair{"1", a.conductivity1}, std::pair{"2", a.conductivity2}})
                for (const char* axis : {"x", "y"}) {
                    const std::string key = std::string("gw_k_") + axis + "_" + layer +
                                            "  fillcode = 0  readcode = 0  defaultValue = ";
                    const std::size_t at = control.find(key);
                    ASSERT_NE(at, std::string::npos) << key;
                    const std::size_t from = at + key.size();
                    control.replace(from, control.find_first_of(" \n", from) - from, value);
                }
            const std::string initial = "soilini = 0 gwini = 0";
            const std::size_t at = control.find(initial);
            ASSERT_NE(at, std::string::npos) << initial;
            control.replace(at, initial.size(), std::string("soilini = ") + a.initial + " gwini = " + a.initial);
            test::WriteFile((basin / "demo.ctl").string(), control);
        },
        a.cellsize, nullptr, a.grid);
    if (HasFatalFailure()) return;
    const fs::path out = dir.path() / "basin" / "output";
    // The lowest and highest concentration of the deep layer over the rows
    // of its statistics, and in its grid at the end.
    const auto rows = Rows(out / "trc_chlgrou2.sta");
    ASSERT_GT(rows.size(), 24u * 10);
    double lowest = 0, highest = 0;
    for (const auto& row : rows)
        for (const double c : row) lowest = std::min(lowest, c), highest = std::max(highest, c);
    const double initial = std::stod(a.initial);
    for (const double c : rows.front()) EXPECT_NEAR(c, initial, 1e-3) << "the deep layer's first row";
    // The water entering the deep layer holds at most the rain's 1 mg/l, what
    // the stores held at the start or what the first layer's water holds at
    // the end.
    double ceiling = std::max(1.0, initial);
    for (const double c : GridValues(out / "trc_chl1grou.stk"))
        if (c != -9999.0) ceiling = std::max(ceiling, c);
    int cells = 0;
    double arrived = 0;
    for (const double c : GridValues(out / "trc_chl2grou.stk")) {
        if (c == -9999.0) continue;
        ++cells;
        lowest = std::min(lowest, c);
        highest = std::max(highest, c);
        arrived = std::max(arrived, c);
    }
    EXPECT_GT(cells, 50);
    EXPECT_GT(arrived, 0) << "the rain's solute should have reached the deep layer";
    EXPECT_GE(lowest, 0.0);
    EXPECT_LE(highest, ceiling);
    const std::string& text = balance.output;
    const std::string basinTracer = text.substr(std::min(text.find("Tracer chl in the basin"), text.size()));
    EXPECT_LT(std::abs(Printed(basinTracer, "residual / in")), 1e-4) << text;
}

INSTANTIATE_TEST_SUITE_P(
    SandAndGravel, AquiferTracerOfSmallCells,
    ::testing::Values(SwingingAquifer{"Gravel56m", 56, "1e-4", "1e-3", "--ncols 13 --nrows 10 --seed 2", "14"},
                      SwingingAquifer{"Gravel25m", 25, "1e-3", "1e-3", "--ncols 40 --nrows 32 --seed 11", "21"},
                      SwingingAquifer{"Gravel25mDryingInJune", 25, "1e-3", "1e-3", "--ncols 24 --nrows 20 --seed 11",
                                      "28", "6", 5832},
                      SwingingAquifer{"Gravel25mHoldingSoluteFromTheStart", 25, "1e-3", "1e-3",
                                      "--ncols 13 --nrows 10 --seed 2", "12", "5", 4000, "2"}),
    [](const ::testing::TestParamInfo<SwingingAquifer>& info) { return std::string(info.param.name); });

// Calibration continues one warm-up state with drawn soil parameters. The
// small copy of the demo warmed up over a week of April (every model on,
// its state written at the end as scripts/demo-start.sh has it), then the
// four days of rain that follow from that state with other parameters of the soil table: the
// basin's water and tracer close as in a run of the parameters the state was
// written with. With theta_sat 0.40 the state's saturated layers held water
// above the new saturation (up to 0.45): it stayed there, the run made
// 7.7e-3 of the precipitation and dump mode found those layers out of
// range in the first step (-closeAfterDump ended it with 199). Now
// that water fills the columns' other layers or runs off in the first step,
// with a WARNING; the heads follow the water contents.
//
// At the ends of the published ranges the aquifer's flow (its heads from the
// warm-up) asked cells for more baseflow than their columns held above field
// capacity (a flat retention curve keeps nearly all of it there): 12 of 60
// draws on a basin of 40 x 32 cells ended with 218 (this small copy's heads
// ask less of its columns; the committed demo's start with Par_n 1.05 and an
// aquifer of 1 m/s here show that fault). Every draw runs to its end and
// closes. A soil table that leaves the columns no water above the residual
// content at all (theta_res above the state's water) cannot give the
// state's baseflow: that run ends with 218 saying so.
struct SoilDraw {
    const char* name;
    std::vector<std::pair<const char*, const char*>> changes;
    bool fitted;  // whether the state holds water above the new saturation
    int code = 0;
    const char* message = "";  // of a run that ends with code
};

void PrintTo(const SoilDraw& d, std::ostream* out) { *out << d.name; }

// The warm-up state, made once for every draw: the basin in warm/, its state
// at the end of 17 April in warm/output/.
const fs::path& WarmState() {
    static test::ScratchDir dir("warm_state");
    static bool made = false;
    const fs::path warm = dir.path() / "warm";
    if (made) return dir.path();
    made = true;
    const auto generated = RunCommand("python3 " + ShellQuote((kSource / "examples/demo/generate.py").string()) +
                                          " --ncols 13 --nrows 10 --cellsize 2000 --hours 2800 --seed 2 --out " +
                                          ShellQuote(warm.string()),
                                      dir.path());
    EXPECT_EQ(generated.exitCode, 0) << generated.output;
    fs::create_directories(warm / "output" / "grids");
    const auto writing = RunCommand("bash -c '. " + ShellQuote((kSource / "scripts/demo-start.sh").string()) +
                                        " && demo_state_write demo.ctl'",
                                    warm);
    EXPECT_EQ(writing.exitCode, 0) << writing.output;
    test::WriteFile((warm / "demo.ctl").string(), WithPeriod(ReadFile((warm / "demo.ctl").string()),
                                                              {"0", "11", "4", "2025", "23", "17", "4", "2025"}));
    const auto run = RunCommand(ShellQuote(test::ProgramPath("fluvorvzo64")) + " demo.ctl", warm);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    return dir.path();
}

constexpr const char* kSoil1Curve = "alpha = 3.6 3.6; Par_n = 1.56 1.56;";
constexpr const char* kSoil2Curve = "alpha = 2.0 2.0; Par_n = 1.41 1.41;";
constexpr const char* kAquiferX = "gw_k_x_1  fillcode = 0  readcode = 0  defaultValue = 1e-5";
constexpr const char* kAquiferY = "gw_k_y_1  fillcode = 0  readcode = 0  defaultValue = 1e-5";

class WarmStateWithOtherSoil : public ::testing::TestWithParam<SoilDraw> {};

TEST_P(WarmStateWithOtherSoil, ClosesTheBasinsWaterAndTracer) {
    const SoilDraw& d = GetParam();
    const fs::path warm = WarmState() / "warm";
    ASSERT_FALSE(HasFailure());
    test::ScratchDir dir("warm_state_draw");
    const fs::path run = dir.path() / "run", first = dir.path() / "first";
    fs::create_directories(run / "output" / "grids");
    fs::create_directories(run / "state");
    for (const char* folder : {"grids", "stations", "routing"})
        fs::copy(warm / folder, run / folder, fs::copy_options::recursive);
    fs::copy(warm / "grids", run / "state" / "grids", fs::copy_options::recursive);
    fs::copy_file(warm / "demo.ctl", run / "demo.ctl");
    const std::string start = ". " + ShellQuote((kSource / "scripts/demo-start.sh").string());
    const auto prepared =
        RunCommand("bash -c '" + start + " && (cd " + ShellQuote((warm / "output").string()) +
                       " && cp $(demo_state_files .) " + ShellQuote((run / "state").string()) +
                       ") && demo_state_read demo.ctl && demo_balance_outputs demo.ctl'",
                   run);
    ASSERT_EQ(prepared.exitCode, 0) << prepared.output;
    std::string control = WithPeriod(ReadFile((run / "demo.ctl").string()), {"0", "18", "4", "2025", "23", "21", "4", "2025"});
    for (const auto& [from, to] : d.changes) {
        const std::size_t at = control.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        control.replace(at, std::string(from).size(), to);
    }
    test::WriteFile((run / "demo.ctl").string(), control);
    const std::string program = ShellQuote(test::ProgramPath("fluvorvzo64"));
    if (d.code != 0) {
        const auto ended = RunCommand(program + " demo.ctl", run);
        EXPECT_EQ(ended.exitCode, d.code) << ended.output;
        EXPECT_NE(ended.output.find(d.message), std::string::npos) << ended.output;
        return;
    }
    // The start of the balance: the same run ended after its first step, in
    // dump mode, which writes a column whose water content leaves its range
    // to a file named for the check (the soil temperatures' new extremes of
    // these April nights have files of their own).
    fs::copy(run, first, fs::copy_options::recursive);
    test::WriteFile((first / "demo.ctl").string(), WithPeriod(control, {"0", "18", "4", "2025", "0", "18", "4", "2025"}));
    const auto firstStep = RunCommand(program + " demo.ctl -dumpmode:5", first);
    ASSERT_EQ(firstStep.exitCode, 0) << firstStep.output;
    for (const auto& entry : fs::directory_iterator(first))
        EXPECT_EQ(entry.path().filename().string().find("_theta("), std::string::npos) << entry.path();
    const auto continued = RunCommand(program + " demo.ctl", run);
    ASSERT_EQ(continued.exitCode, 0) << continued.output;
    const std::string warning = "in modul unsatzon_model:\nthe state read holds water above the saturation";
    EXPECT_EQ(continued.output.find(warning) != std::string::npos, d.fitted) << continued.output;

    const auto balance = RunCommand("python3 " + ShellQuote((kSource / "scripts/water-balance").string()) +
                                        " demo.ctl --start-state " + ShellQuote((first / "output").string()),
                                    run);
    ASSERT_EQ(balance.exitCode, 0) << balance.output;
    const std::string& out = balance.output;
    ASSERT_GT(Printed(out, "precipitation after correction"), 5) << out;
    EXPECT_LT(std::abs(Printed(out, "residual / precipitation")), 1e-4) << out;
    const std::string basinTracer = out.substr(std::min(out.find("Tracer chl in the basin"), out.size()));
    EXPECT_LT(std::abs(Printed(basinTracer, "residual / in")), 1e-4) << out;
}

INSTANTIATE_TEST_SUITE_P(
    Draws, WarmStateWithOtherSoil,
    ::testing::Values(
        SoilDraw{"LowerSaturation",
                 {{"theta_sat = 0.43 0.41;", "theta_sat = 0.40 0.40;"}, {"theta_sat = 0.45 0.43;", "theta_sat = 0.40 0.40;"}},
                 true},
        SoilDraw{"OtherAlpha", {{"alpha = 3.6 3.6;", "alpha = 1.5 1.5;"}, {"alpha = 2.0 2.0;", "alpha = 5.0 5.0;"}}, false},
        SoilDraw{"OtherParN", {{"Par_n = 1.56 1.56;", "Par_n = 1.25 1.25;"}, {"Par_n = 1.41 1.41;", "Par_n = 1.9 1.9;"}},
                 false},
        SoilDraw{"OtherKsat", {{"ksat = 2.889e-6 1.4e-6;", "ksat = 2e-5 1e-5;"}, {"ksat = 1.25e-6 0.6e-6;", "ksat = 4e-7 2e-7;"}},
                 false},
        SoilDraw{"OtherAlphaAndParN",
                 {{"alpha = 3.6 3.6;", "alpha = 1.5 1.5;"},
                  {"alpha = 2.0 2.0;", "alpha = 5.0 5.0;"},
                  {"Par_n = 1.56 1.56;", "Par_n = 1.25 1.25;"},
                  {"Par_n = 1.41 1.41;", "Par_n = 1.9 1.9;"}},
                 false},
        SoilDraw{"ConductiveAquifer",
                 {{"gw_k_x_1  fillcode = 0  readcode = 0  defaultValue = 1e-5",
                   "gw_k_x_1  fillcode = 0  readcode = 0  defaultValue = 1e-2"},
                  {"gw_k_y_1  fillcode = 0  readcode = 0  defaultValue = 1e-5",
                   "gw_k_y_1  fillcode = 0  readcode = 0  defaultValue = 1e-2"}},
                 false},
        // The ends of the published ranges.
        SoilDraw{"FlatCurveWeakSuction", {{kSoil1Curve, "alpha = 0.5 0.5; Par_n = 1.05 1.05;"},
                                          {kSoil2Curve, "alpha = 0.5 0.5; Par_n = 1.05 1.05;"}},
                 false},
        SoilDraw{"FlatCurveStrongSuction", {{kSoil1Curve, "alpha = 15 15; Par_n = 1.05 1.05;"},
                                            {kSoil2Curve, "alpha = 15 15; Par_n = 1.05 1.05;"}},
                 false},
        SoilDraw{"NarrowPoresFlatCurve",
                 {{kSoil1Curve, "alpha = 0.5 0.5; Par_n = 1.05 1.05;"},
                  {kSoil2Curve, "alpha = 0.5 0.5; Par_n = 1.05 1.05;"},
                  {"theta_sat = 0.43 0.41; theta_res = 0.078 0.078;", "theta_sat = 0.30 0.30; theta_res = 0.12 0.12;"},
                  {"theta_sat = 0.45 0.43; theta_res = 0.067 0.067;", "theta_sat = 0.30 0.30; theta_res = 0.12 0.12;"}},
                 true},
        SoilDraw{"WidePoresSteepCurve",
                 {{kSoil1Curve, "alpha = 15 15; Par_n = 3 3;"},
                  {kSoil2Curve, "alpha = 15 15; Par_n = 3 3;"},
                  {"theta_sat = 0.43 0.41; theta_res = 0.078 0.078;", "theta_sat = 0.55 0.55; theta_res = 0 0;"},
                  {"theta_sat = 0.45 0.43; theta_res = 0.067 0.067;", "theta_sat = 0.55 0.55; theta_res = 0 0;"}},
                 false},
        SoilDraw{"SlowSoilAndAquifer",
                 {{"ksat = 2.889e-6 1.4e-6;", "ksat = 1e-7 1e-7;"},
                  {"ksat = 1.25e-6 0.6e-6;", "ksat = 1e-7 1e-7;"},
                  {kAquiferX, "gw_k_x_1  fillcode = 0  readcode = 0  defaultValue = 1e-6"},
                  {kAquiferY, "gw_k_y_1  fillcode = 0  readcode = 0  defaultValue = 1e-6"}},
                 false},
        SoilDraw{"FastAquiferUnderAFlatCurve",
                 {{kSoil1Curve, "alpha = 0.5 0.5; Par_n = 1.05 1.05;"},
                  {kSoil2Curve, "alpha = 0.5 0.5; Par_n = 1.05 1.05;"},
                  {kAquiferX, "gw_k_x_1  fillcode = 0  readcode = 0  defaultValue = 1e-3"},
                  {kAquiferY, "gw_k_y_1  fillcode = 0  readcode = 0  defaultValue = 1e-3"}},
                 false},
        SoilDraw{"FastSoilAndAquifer",
                 {{"ksat = 2.889e-6 1.4e-6;", "ksat = 1e-4 1e-4;"},
                  {"ksat = 1.25e-6 0.6e-6;", "ksat = 1e-4 1e-4;"},
                  {kSoil1Curve, "alpha = 15 15; Par_n = 3 3;"},
                  {kSoil2Curve, "alpha = 15 15; Par_n = 3 3;"},
                  {kAquiferX, "gw_k_x_1  fillcode = 0  readcode = 0  defaultValue = 1e-3"},
                  {kAquiferY, "gw_k_y_1  fillcode = 0  readcode = 0  defaultValue = 1e-3"}},
                 false},
        SoilDraw{"NoWaterAboveTheResidualContent",
                 {{kSoil1Curve, "alpha = 0.5 0.5; Par_n = 1.0001 1.0001;"},
                  {kSoil2Curve, "alpha = 0.5 0.5; Par_n = 1.0001 1.0001;"},
                  {"theta_sat = 0.43 0.41; theta_res = 0.078 0.078;", "theta_sat = 1 1; theta_res = 0.99 0.99;"},
                  {"theta_sat = 0.45 0.43; theta_res = 0.067 0.067;", "theta_sat = 1 1; theta_res = 0.99 0.99;"}},
                 false, 218,
                 "in sub-step 1 of the step of 2025-04-18 00:00 the groundwater flow took from the soil column of "
                 "row 2, col 5 0.36 mm of baseflow that the column could not give (up to 0.36 mm in a cell): its "
                 "layers hold no water above the residual content of their soil table (theta_res), and the baseflow "
                 "the run started with is the one of the state read"}),
    [](const ::testing::TestParamInfo<SoilDraw>& info) { return std::string(info.param.name); });


// Wells on every cell of the small copy (irrigation rule of origin 1, 4 mm on
// 2, 5 and 8 August) with the soil and the aquifer starting with solute
// (1 mg/l in the soil, 2 mg/l below the table). The pumped water and its
// solute leave the store they are pumped from and move within the land: the
// baseflow without the groundwater model (what it cannot give is owed, the
// solute with the water), the columns' saturated layers, which hold the
// aquifer's first layer, with it. The basin's water and tracer close. With
// the aquifer the water was made: the residual was the 12 mm pumped; without
// it the baseflow's solute vanished with the water the wells took (-8e-2 of
// the tracer's input). With the glaciers the wells of the glacier cells
// irrigated the whole cell while the land's column or baseflow, which stands
// for the land part alone, gave none of it (water and tracer: -2.3e-3 of
// their input).
struct Wells {
    const char* name;
    const char* models;
};

void PrintTo(const Wells& w, std::ostream* out) { *out << w.name; }

class IrrigationFromBelow : public ::testing::TestWithParam<Wells> {};

TEST_P(IrrigationFromBelow, ClosesTheBasinsWaterAndTracer) {
    test::ScratchDir dir("irrigation_from_below");
    test::RunResult balance;
    BalanceOfSmallCopy(dir.path(), GetParam().models, 5400, {"0", "1", "8", "2025", "23", "10", "8", "2025"}, balance,
                       [](const fs::path& basin) {
                           std::string control = ReadFile((basin / "demo.ctl").string());
                           test::ReplaceOnce(control, "10 sprinkler 3 2 1.5 0.6",
                                             "10 well 1 1 0 0 3 8 2 4 8 5 4 8 8 4");
                           test::ReplaceOnce(control, "soilini = 0 gwini = 0", "soilini = 1 gwini = 2");
                           test::WriteFile((basin / "demo.ctl").string(), control);
                           SetEveryCell(basin / "grids/irrigation.asc", "10");
                       });
    if (HasFatalFailure()) return;
    const std::string& out = balance.output;
    double pumped = 0;
    const std::vector<double> wells = BasinColumn(dir.path() / "basin" / "output" / "irr_gw.sta");
    for (std::size_t k = 1; k < wells.size(); ++k) pumped += wells[k];
    ASSERT_GT(pumped, 5) << out;
    const double rain = Printed(out, "precipitation after correction");
    EXPECT_LT(std::abs(PrintedRow(out, "residual (see --help)").back()), 1e-6 * rain) << out;
    const std::string tracer = out.substr(std::min(out.find("Tracer chl in the basin"), out.size()));
    const double in = Printed(tracer, "tracer in the precipitation");
    ASSERT_GT(in, 50) << out;
    EXPECT_LT(std::abs(Printed(tracer, "residual")), 1e-4 * in) << out;
}

INSTANTIATE_TEST_SUITE_P(, IrrigationFromBelow,
                         ::testing::Values(Wells{"aquifer", "irrigation,groundwater,tracer"},
                                           Wells{"baseflow", "irrigation,tracer"},
                                           Wells{"aquifer_glaciers", "irrigation,groundwater,tracer,glacier"},
                                           Wells{"baseflow_glaciers", "irrigation,tracer,glacier"}),
                         [](const ::testing::TestParamInfo<Wells>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace fluvor

namespace fluvor {
namespace {

// Two days of heavy rain: 8 mm an hour at every station.
void HeavyRain(const fs::path& basin, std::string&) {
    test::ChangeStationValues(basin / "stations/precipitation.dat", [](double) { return 8.0; });
}

// Heavy rain on soil columns that hold up to 5 mm on their surface: the
// ponds fill in every sub-basin.
void Ponds(const fs::path& basin, std::string& control) {
    HeavyRain(basin, control);
    WriteLikeZones(basin, basin / "grids/maxpond.asc",
                   [](bool inside, int, int) { return std::string(inside ? "0.005" : "-9999"); });
    test::AddStandardGrids(control,
                           {"grids/maxpond.asc  max_ponding_storage  fillcode = 0  readcode = 1  writecode = 0\n"});
    test::ReplaceOnce(control, "0         # no ponding", "1         # ponding");
    test::ReplaceOnce(control, "0 0       # POND statistics", "pond.sta 2001   # POND statistics");
}

// The ponds, and a lake on the lowest cell of sub-basin 4 (4 km2, 10 m deep:
// the rain never fills it) at the outlet of its own routing element, in
// place of the demo's reservoir (with lakes on it would need cells). The
// lake's cells are the lake's water, the other cells' ponds the land's.
void PondsAndALake(const fs::path& basin, std::string& control) {
    Ponds(basin, control);
    const test::AsciiGrid zones = test::ReadAsciiGrid((basin / "grids/zones.asc").string());
    const test::AsciiGrid dem = test::ReadAsciiGrid((basin / "grids/dem.asc").string());
    int lakeRow = 0, lakeCol = 0;
    for (int r = 1; r <= zones.nrows; ++r)
        for (int c = 1; c <= zones.ncols; ++c)
            if (zones.At(r, c) == 4 && (lakeRow == 0 || dem.At(r, c) < dem.At(lakeRow, lakeCol))) lakeRow = r, lakeCol = c;
    ASSERT_GT(lakeRow, 0);
    const auto lake = [lakeRow, lakeCol](int r, int c) { return r == lakeRow && c == lakeCol; };
    WriteLikeZones(basin, basin / "grids/lake.asc",
                   [&](bool, int r, int c) { return std::string(lake(r, c) ? "4" : "-9999"); });
    WriteLikeZones(basin, basin / "grids/maxpond.asc", [&](bool inside, int r, int c) {
        return std::string(lake(r, c) ? "10" : (inside ? "0.005" : "-9999"));
    });
    test::AddStandardGrids(control, {"grids/lake.asc  lake_codes  fillcode = 0  readcode = 1  writecode = 0\n"});
    control = std::regex_replace(control, std::regex("\nSP 1 \\([^\n]*"), "");
    test::ReplaceOnce(control, "TG 3 (AE=",
                      "TG 4 (AE=52.0, AD=1.0)\nSP 4 (file = lake4.txt V0 = 1e5 C0 = 0 0 0 0 0 0 0 0 0)\nTG 3 (AE=");
    control += "\n[lake_model]\n1\n1\n0.08\n0.001\n0\n\n[abstraction_rule_reservoir_4]\n2 1 182\n0 50 50\n1e9 50 50\n";
}

// The ponds, and the groundwater model taking them into the head of its
// first layer where the soil's table reaches the surface.
void PondsInTheGroundwaterModel(const fs::path& basin, std::string& control) {
    Ponds(basin, control);
    test::ReplaceOnce(control, "0         # no ponds", "1         # ponds in the head of layer 1");
}

// The ponds and the lake on the aquifer, whose heads take in the ponds.
void PondsAndALakeOnTheAquifer(const fs::path& basin, std::string& control) {
    PondsAndALake(basin, control);
    test::ReplaceOnce(control, "0         # no ponds", "1         # ponds in the head of layer 1");
}

// Four sub-steps a step ([soil_surface_groundwater_substeps]), the run
// starting with empty flow-time queues into the storm of 10 June, and the
// heads of the deep aquifer layer written in double precision: in single
// precision (1.2e-4 m at heads of 1 000 to 2 000 m, times its storage
// coefficient of 0.05) their rounding alone moves the basin's balance of
// these three days by some 5e-6 of the precipitation.
void SubStepsFromEmptyQueues(const fs::path&, std::string& control) {
    test::ReplaceOnce(control, "DefaultOutputDirectory = ", "WriteDoubleGrids = 1\nDefaultOutputDirectory = ");
    control += "\n[soil_surface_groundwater_substeps]\n4\n";
}

// A week of drought in August irrigates every cell from the rivers; the
// outlet's channel carries a flood from a gallery (2 m3/s, no reservoir or
// intake on the way) that stops at 18 h of 8 August: the land takes that
// hour the water the outlet offered the hour before, more than it holds, and
// the outlet owes the rest until its own water pays it back. The run ends
// an hour later, with the debt outstanding.
void IrrigationDebt(const fs::path& basin, std::string& control) {
    test::ChangeStationValues(basin / "stations/precipitation.dat", [](double) { return 0.0; });
    test::ChangeStationValues(basin / "stations/temperature.dat", [](double t) { return t + 10; });
    test::ChangeStationValues(basin / "stations/air_humidity.dat", [](double h) { return std::min(h, 0.25); });
    test::ChangeStationValues(basin / "stations/transfer.dat", [](double) { return 0.0; });
    WriteLikeZones(basin, basin / "grids/irrigation.asc",
                   [](bool inside, int, int) { return std::string(inside ? "10" : "-9999"); });
    std::string flood = "flood from a gallery, m3/s\nYY MM DD HH Q\n";
    for (int day = 1; day <= 9; ++day)
        for (int hour = 0; hour < 24; ++hour) {
            char line[64];
            std::snprintf(line, sizeof line, "2025 08 %02d %02d %.3f\n", day, hour,
                          day < 8 || (day == 8 && hour < 18) ? 2.0 : 0.0);
            flood += line;
        }
    test::WriteFile((basin / "stations/flood.dat").string(), flood);
    control = std::regex_replace(control, std::regex("\n(SP 1|AL 1) \\([^\n]*"), "");
    control = std::regex_replace(control, std::regex("\n(TG 1 \\([^\n]*)"),
                                 "\n$1\nZL 2 (mode= extern file= stations/flood.dat row= 1 column= 5) (kh=0.01, "
                                 "kv=0.01, Bm=12.0, Bv=80.0, Tm=1.5, Km=30.0, Kv=15.0, I=0.004, L=100.0, A=40.0)");
}

// Three passes of the period, every cell a response unit of its own
// (elevation classes of 1 m): the passes read the inputs from the start
// again, the external inflows of the transfer gallery too, and the grids'
// run sums hold the last pass alone.
void SpinUp(const fs::path&, std::string& control) {
    control += "\n[SpinUp]\n1\n0\n3\n1\nelevation_model 1 lin\n";
}

// The same with the temperature pre-spin-up, which sets the soil
// temperatures from the whole period before the first pass.
void SpinUpWithPreSpinUp(const fs::path&, std::string& control) {
    control += "\n[SpinUp]\n1\n1\n3\n1\nelevation_model 1 lin\n";
}

// A spin-up's first step made once: one pass.
void OnePass(std::string& control) {
    control = std::regex_replace(control, std::regex("(\n\\[SpinUp\\]\n\\S+\n\\S+\n)3\n"), "$011\n");
}

// Routing alone on the runoff alone, without the observed discharges in
// place of the simulated below the gauges.
void RoutedOnItsOwn(const fs::path&, std::string& control) {
    test::ReplaceOnce(control, "\n3         # flow control: routing, observations in m3/s",
                      "\n1         # flow control: routing");
}

// The snow cover's total storage written at the end of the run, in double
// precision: snowstor.sta keeps three decimals, whose rounding of the
// change alone moved the balance of twenty days of March 6.7e-6 of the
// precipitation.
void SnowStorageAtTheEnd(const fs::path&, std::string& control) {
    test::ReplaceOnce(control, "snowstor.asc # total snow storage\n50\n", "snowstor.asc # total snow storage\n53\n");
    test::ReplaceOnce(control, "DefaultOutputDirectory = ", "WriteDoubleGrids = 1\nDefaultOutputDirectory = ");
}

// A run of the small copy of the demo and what scripts/water-balance makes
// of it: its balance closes, or the script ends 1 naming each statistics
// file it cannot use and the code to set.
struct ScriptCase {
    const char* name;
    const char* program;
    const char* models;
    int hours;
    std::vector<const char*> period;
    void (*prepare)(const fs::path& basin, std::string& control);
    // The statistics as the generator writes them (daily means and sums,
    // the rain not at all): the script is run without --start-state and
    // must refuse, naming these files.
    std::vector<const char*> refused;
    // Whether every sub-basin closes on its own (no water crosses a divide
    // on the land or below it).
    bool subBasinsClose;
    // The channels' residual at most, relative to the runoff they receive.
    double channelBound = 1e-6;
    // The change of the control file for the run ended after its first step.
    void (*firstStep)(std::string& control) = nullptr;
    // Where set, the script ends 1 with this reason.
    const char* reason = nullptr;
    // Routing alone (-mode:routing, routing.ctl) of the generator's runoff
    // (routing/runoff.tab, which it reads in the output folder).
    bool routingAlone = false;
    // Where set, the balance says so in place of closing the channels.
    const char* note = nullptr;
};

void PrintTo(const ScriptCase& c, std::ostream* os) { *os << c.name; }

class WaterBalanceScriptOfRuns : public ::testing::TestWithParam<ScriptCase> {};

// The run ended after its first step, in first: as RunFirstStep makes it,
// with the case's change of its control file.
void RunFirstStepOf(const ScriptCase& c, const fs::path& basin, const fs::path& first, const std::string& controlName,
                    const std::string& launcher) {
    if (c.routingAlone) {
        fs::create_directories(first / "output" / "grids");
        for (const char* folder : {"grids", "stations", "routing"})
            fs::copy(basin / folder, first / folder, fs::copy_options::recursive);
        fs::copy_file(basin / "routing/runoff.tab", first / "output/runoff.tab");
        const auto& p = c.period;
        test::WriteFile((first / controlName).string(),
                        WithPeriod(ReadFile((basin / controlName).string()), {p[0], p[1], p[2], p[3], p[0], p[1], p[2], p[3]}));
        const auto ran = RunCommand(ShellQuote(test::ProgramPath(c.program)) + " " + controlName + " -mode:routing", first);
        ASSERT_EQ(ran.exitCode, 0) << ran.output;
        return;
    }
    if (!c.firstStep) {
        RunFirstStep(basin, first, "", controlName, c.program, launcher);
        return;
    }
    std::string control = ReadFile((basin / controlName).string());
    c.firstStep(control);
    test::WriteFile((basin / ("first_" + controlName)).string(), control);
    RunFirstStep(basin, first, "", "first_" + controlName, c.program, launcher);
}

// The land's residual within 1e-6 of the precipitation (where it rained),
// the channels' within 1e-6 of the runoff they receive, from what the run
// wrote.
TEST_P(WaterBalanceScriptOfRuns, ClosesOrNamesWhatItCannotUse) {
    const ScriptCase& c = GetParam();
    test::ScratchDir dir(std::string("water_balance_runs_") + c.name);
    const fs::path basin = dir.path() / "basin";
    const bool topmodel = std::string(c.program) == "fluvorvco64";
    // fluvormpi64 runs on two processes, where mpirun is.
    std::string launcher;
    if (std::string(c.program) == "fluvormpi64") {
#ifdef FLUVOR_MPIRUN
        launcher = test::MpiRunPrefix(600) + " -np 2 ";
#else
        GTEST_SKIP() << "no mpirun";
#endif
    }
    const std::string controlName = c.routingAlone ? "routing.ctl" : topmodel ? "topmodel.ctl" : "demo.ctl";
    const auto made = RunCommand("python3 " + ShellQuote((kSource / "examples/demo/generate.py").string()) +
                                     " --ncols 13 --nrows 10 --seed 2 --cellsize 2000 --hours " +
                                     std::to_string(c.hours) + " --models '" + c.models + "' --out " +
                                     ShellQuote(basin.string()),
                                 dir.path());
    ASSERT_EQ(made.exitCode, 0) << made.output;
    fs::create_directories(basin / "output" / "grids");
    std::string control = ReadFile((basin / controlName).string());
    if (c.refused.empty() && !c.routingAlone)
        control = topmodel ? TopmodelEveryStepControl(control) : EveryStepControl(control);
    if (c.routingAlone) fs::copy_file(basin / "routing/runoff.tab", basin / "output/runoff.tab");
    control = WithPeriod(control, c.period);
    if (c.prepare) c.prepare(basin, control);
    if (HasFatalFailure()) return;
    test::WriteFile((basin / controlName).string(), control);
    const auto ran = RunCommand(launcher + ShellQuote(test::ProgramPath(c.program)) + " " + controlName +
                                    (c.routingAlone ? " -mode:routing" : ""), basin);
    ASSERT_EQ(ran.exitCode, 0) << ran.output;
    const std::string script = "python3 " + ShellQuote((kSource / "scripts/water-balance").string()) + " " + controlName;
    if (!c.refused.empty()) {
        const auto refused = RunCommand(script, basin);
        EXPECT_EQ(refused.exitCode, 1) << refused.output;
        EXPECT_NE(refused.output.find("give each of these statistics the code 2001 in " + controlName),
                  std::string::npos) << refused.output;
        for (const char* file : c.refused)
            EXPECT_NE(refused.output.find(std::string("\n  ") + file + " ("), std::string::npos)
                << file << "\n" << refused.output;
        EXPECT_EQ(refused.output.find("Water balance from"), std::string::npos) << refused.output;
        return;
    }
    RunFirstStepOf(c, basin, dir.path() / "first", controlName, launcher);
    if (HasFatalFailure()) return;
    const auto balance = RunCommand(script + " --start-state " + ShellQuote((dir.path() / "first/output").string()), basin);
    if (c.reason) {
        EXPECT_EQ(balance.exitCode, 1) << balance.output;
        EXPECT_NE(balance.output.find(c.reason), std::string::npos) << balance.output;
        return;
    }
    ASSERT_EQ(balance.exitCode, 0) << balance.output;
    const std::string channels = balance.output.substr(std::min(balance.output.find("Channels of"), balance.output.size()));
    if (c.note) {
        EXPECT_NE(balance.output.find(c.note), std::string::npos) << balance.output;
        return;
    }
    EXPECT_LE(std::abs(Printed(channels, "residual / runoff received")), c.channelBound) << balance.output;
    if (c.routingAlone) {
        EXPECT_NE(balance.output.find("no land balance"), std::string::npos) << balance.output;
        EXPECT_GT(Printed(channels, "runoff received"), 0.1) << balance.output;
        return;
    }
    const std::vector<double> rain = PrintedRow(balance.output, "precipitation after correction");
    const std::vector<double> residual = PrintedRow(balance.output, "residual (see --help)");
    ASSERT_EQ(rain.size(), 5u) << balance.output;
    ASSERT_EQ(residual.size(), 5u) << balance.output;
    EXPECT_EQ(PrintedRow(balance.output, "rounding of the statistics, at most").size(), 5u) << balance.output;
    // The ratios keep the digits that the residual's four decimals round
    // away (where it rained in every column).
    const std::vector<double> ratio = PrintedRow(balance.output, "residual / precipitation");
    for (std::size_t k = c.subBasinsClose ? 0 : 4; k < 5; ++k)
        if (rain[k] > 1) {
            EXPECT_LE(ratio.size() == 5u ? std::abs(ratio[k]) : std::abs(residual[k]) / rain[k], 1e-6)
                << "column " << k + 1 << "\n" << balance.output;
        }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, WaterBalanceScriptOfRuns,
    ::testing::Values(
        // The generator's statistics codes, as the committed demo has them.
        ScriptCase{"DemoDailyCodes", "fluvorvzo64", "surface_routing,water_works,glacier,irrigation,groundwater,"
                   "river_exchange", 48, {"0", "1", "1", "2025", "23", "2", "1", "2025"}, nullptr,
                   {"rain.sta", "snow.sta", "etr.sta", "si.sta", "snowstor.sta", "sb2.sta", "srstor.sta",
                    "qgsr.sta", "qice.sta", "irr_sw.sta", "gwin.sta"}, true},
        ScriptCase{"Topmodel", "fluvorvco64", "", 4000, {"0", "1", "6", "2025", "23", "2", "6", "2025"}, HeavyRain,
                   {}, true},
        ScriptCase{"Ponds", "fluvorvzo64", "", 4000, {"0", "1", "6", "2025", "23", "2", "6", "2025"}, Ponds, {},
                   true},
        ScriptCase{"PondsWithSurfaceRoutingAndSiltingUp", "fluvorvzo64", "surface_routing", 4000,
                   {"0", "1", "6", "2025", "23", "2", "6", "2025"}, Ponds, {}, false},
        ScriptCase{"PondsAndALake", "fluvorvzo64", "water_works", 4000, {"0", "1", "6", "2025", "23", "2", "6", "2025"},
                   PondsAndALake, {}, true},
        // Each process writes its storage content file: the queues of its
        // own cells and, with the aquifer, its rows of the baseflow's grid.
        ScriptCase{"PondsAndALakeOnTwoProcesses", "fluvormpi64", "water_works", 4000,
                   {"0", "1", "6", "2025", "23", "2", "6", "2025"}, PondsAndALake, {}, true},
        ScriptCase{"PondsAndALakeOnTheAquiferOnTwoProcesses", "fluvormpi64", "water_works,groundwater", 4000,
                   {"0", "1", "6", "2025", "23", "2", "6", "2025"}, PondsAndALakeOnTheAquifer, {}, false},
        ScriptCase{"PondsInTheGroundwaterModel", "fluvorvzo64", "groundwater", 4000,
                   {"0", "1", "6", "2025", "23", "2", "6", "2025"}, PondsInTheGroundwaterModel, {}, false},
        // The queues of the soil model (without the surface routing) and of
        // the surface routing start with the weight of the contributions
        // their cells add in a step: with one weight per cell where the
        // sub-steps add four, they handed on more runoff than came in over
        // the first steps (the basin's residual -1.5e-5 of the
        // precipitation in both runs).
        ScriptCase{"SubStepsFromEmptyQueuesWithTheAquifer", "fluvorvzo64", "groundwater", 4000,
                   {"10", "10", "6", "2025", "23", "12", "6", "2025"}, SubStepsFromEmptyQueues, {}, false},
        ScriptCase{"SubStepsFromEmptyQueuesWithTheAquiferAndSurfaceRouting", "fluvorvzo64",
                   "groundwater,surface_routing", 4000, {"10", "10", "6", "2025", "23", "12", "6", "2025"},
                   SubStepsFromEmptyQueues, {}, false},
        // The drought's runoff is small: the five decimals of qg.sta over
        // its 187 steps weigh 2e-6 of it (the debt weighed 8.1e-3).
        ScriptCase{"IrrigationDebt", "fluvorvzo64", "water_works,irrigation", 5400,
                   {"0", "1", "8", "2025", "19", "8", "8", "2025"}, IrrigationDebt, {}, true, 5e-6},
        // Counted once, the gallery's inflow of the two passes before the
        // last left the channels' residual at -2 x 1.26 of 30 million m3,
        // and the precipitation of the grids' run sums a third of the
        // land's.
        ScriptCase{"SpinUpOfThreePassesWithExternalInflows", "fluvorvzo64", "water_works", 4000,
                   {"0", "10", "6", "2025", "23", "11", "6", "2025"}, SpinUp, {}, true, 1e-6, OnePass},
        // A run ended after its first step sets the soil temperatures from
        // that step alone, so its state is not the spin-up's.
        ScriptCase{"SpinUpWithTheTemperaturePreSpinUp", "fluvorvzo64", "water_works,heat_transfer", 4000,
                   {"0", "10", "6", "2025", "23", "11", "6", "2025"}, SpinUpWithPreSpinUp, {}, true, 1e-6,
                   OnePass, "with the temperature pre-spin-up, a run ended after its first step takes its soil "
                   "temperatures from that step alone"},
        ScriptCase{"TwentyDaysUnderSnow", "fluvorvzo64", "", 2000, {"0", "1", "3", "2025", "23", "20", "3", "2025"},
                   SnowStorageAtTheEnd, {}, true},
        // With no land statistics the script ended 1: "no statistics
        // found" beside Qstat.tab.
        ScriptCase{"RoutingAlone", "fluvorvzo64", "", 4000, {"0", "10", "6", "2025", "23", "11", "6", "2025"},
                   RoutedOnItsOwn, {}, true, 1e-6, nullptr, nullptr, true},
        // The demo's routing alone takes the observed discharges as inputs.
        ScriptCase{"RoutingAloneOnObservedDischarges", "fluvorvzo64", "", 4000,
                   {"0", "10", "6", "2025", "23", "11", "6", "2025"}, nullptr, {}, true, 1e-6, nullptr, nullptr, true,
                   "the residual holds the water they gave in place of the simulated discharges"}),
    [](const ::testing::TestParamInfo<ScriptCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace fluvor
