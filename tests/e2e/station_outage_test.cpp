// A station feed that fails for three steps, written as docs/inputs.md advises
// (every station -9999 in those records), gives byte for byte the outputs of
// the run whose outage records repeat the last record before it: the values a
// method falls back on are the input's own last interpolated values, and the
// step's changes after the interpolation (scaling and limits, the scenario
// change, the precipitation correction, the regional superposition, the
// radiation correction's write-back, the day's temperature amplitude of the
// evapotranspiration, the irrigation) apply once in each step. A table of the
// methods with a fall-back over the inputs those changes act on, in the coarse
// valley with every model on (and the daily demo for the amplitude); a restart
// cut at the outage's first hour; an outage at the first step; a grid-list
// hole and a regression record of -9999 whatever the validity bound; a
// record in which only a gauge beyond the maximum distance reports; and a
// chain whose station network changes at the restart.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "mpi/station_outage.h"
#include "support/test_support.h"

namespace fluvor {
namespace {

namespace fs = std::filesystem;
using test::OutageCase;
using test::ScratchDir;

class StationOutage : public test::CoarseDemoTest {
protected:
    // The daily demo of the generator, made once for the suite: Penman-Monteith
    // puts the day's amplitude on the temperature grid.
    static void SetUpTestSuite() {
        CoarseDemoTest::SetUpTestSuite();
        daily = scratch->path() / "daily";
        const std::string generator = std::string(FLUVOR_SOURCE_DIR) + "/examples/demo/generate.py";
        const auto made = test::RunCommand("python3 " + test::ShellQuote(generator) +
                                               " --daily --ncols 13 --nrows 10 --cellsize 2000 --hours 2160 --out " +
                                               test::ShellQuote(daily.string()),
                                           scratch->path());
        ASSERT_EQ(made.exitCode, 0) << made.output;
    }
    static inline fs::path daily;
};

// How many files differ, and the first few.
std::string Summary(const std::string& differences) {
    const std::vector<std::string> lines = test::SplitLines(differences);
    if (differences.empty()) return "";
    std::string text = std::to_string(lines.size() - 1) + " file(s):";
    for (std::size_t k = 0; k < lines.size() && k < 4; ++k) text += " " + lines[k];
    return text;
}

// Both runs of a case with program; the differences of their outputs, or
// what went wrong.
std::string OutageAgainstCopy(const fs::path& basin, const OutageCase& c, const std::string& program) {
    ScratchDir outage("outage"), copy("outage-copy");
    test::PrepareOutage(basin, outage.path(), c, false);
    test::PrepareOutage(basin, copy.path(), c, true);
    const auto inputs = test::FilesBelow(copy.path());
    const test::RunResult ranCopy = test::RunOutageProgram(copy.path(), program, c.control);
    if (ranCopy.exitCode != 0) return "the copy run ended with " + std::to_string(ranCopy.exitCode) + "\n" + ranCopy.output;
    const auto expected = test::RunOutputs(copy.path(), inputs);
    if (expected.size() < 20) return "the copy run wrote " + std::to_string(expected.size()) + " files";
    const test::RunResult ran = test::RunOutageProgram(outage.path(), program, c.control);
    if (ran.exitCode != 0) return "the outage run ended with " + std::to_string(ran.exitCode) + "\n" + ran.output;
    return Summary(test::OutputDifferences(expected, test::RunOutputs(outage.path(), inputs)));
}

std::vector<OutageCase> HourlyCases() {
    std::vector<OutageCase> cases;
    // Precipitation: corrected on the grid by temperature and wind, superposed
    // regionally, as the demo has it; every method with a fall-back.
    for (int method : {1, 3, 4, 5, 6, 7, 8, 10, 11, 12})
        cases.push_back({"precipitation, method " + std::to_string(method), "precipitation", method});
    // Irrigation of 1 mm an hour added to the precipitation grid.
    for (int method : {7, 12})
        cases.push_back({"precipitation with irrigation, method " + std::to_string(method), "precipitation", method,
                         test::IrrigateOnTheSeventeenth});
    // Radiation: corrected for slope and shadow and written back.
    for (int method : {1, 5, 12}) cases.push_back(test::RadiationCase(method));
    for (int method : {4, 7, 8, 12})
        cases.push_back({"temperature, method " + std::to_string(method), "temperature", method});
    // +3 K in February: the grids of method 5 change at the month's end; the
    // table of method 1 gives a value for each day between the months'
    // middles (the same on 31 January and 1 February), which changes at
    // midnight.
    for (int scenario : {5, 1}) {
        OutageCase c{"temperature, scenario method " + std::to_string(scenario), "temperature", 12,
                     test::FebruaryWarmer(scenario, "temperature")};
        const int day = scenario == 5 ? 31 : 30;
        c.start = {19, day, 1};
        c.first = {23, day, 1};
        c.end = {3, scenario == 5 ? 1 : 31, scenario == 5 ? 2 : 1};
        cases.push_back(c);
    }
    return cases;
}

TEST_F(StationOutage, ThreeStepsWithoutDataEqualTheRecordBeforeRepeated) {
    for (const OutageCase& c : HourlyCases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(OutageAgainstCopy(basin, c, "fluvorvzo64"), "");
    }
}

TEST_F(StationOutage, DailyStepsWithTheTemperatureAmplitude) {
    for (int method : {1, 7, 12}) {
        // Without the radiation correction's own corrected temperature, the
        // evapotranspiration puts the amplitude on the temperature grid.
        OutageCase c{"daily temperature, method " + std::to_string(method), "temperature", method,
                     [](const fs::path&, std::string& control) {
                         test::SetSectionLine(control, "radiation_correction", "# switch: on", "0  # switch: off");
                     }};
        c.start = {0, 14, 1};
        c.first = {0, 17, 1};
        c.end = {0, 22, 1};
        SCOPED_TRACE(c.name);
        EXPECT_EQ(OutageAgainstCopy(daily, c, "fluvorvzo64"), "");
    }
}

TEST_F(StationOutage, TheTopmodelProgram) {
    for (const auto& [input, method] : std::vector<std::pair<std::string, int>>{{"precipitation", 12},
                                                                                 {"temperature", 8}}) {
        OutageCase c{input + ", method " + std::to_string(method), input, method};
        c.control = "topmodel.ctl";
        SCOPED_TRACE(c.name);
        EXPECT_EQ(OutageAgainstCopy(basin, c, "fluvorvco64"), "");
    }
}

// The values a fall-back repeats are state: a run cut at the outage's first
// hour goes on from them.
TEST_F(StationOutage, ARestartAtTheOutagesFirstHourContinuesTheUncutRun) {
    for (const auto& [input, method] : std::vector<std::pair<std::string, int>>{{"precipitation", 12},
                                                                                 {"temperature", 7}}) {
        const OutageCase c{input + ", method " + std::to_string(method), input, method};
        ScratchDir outage("outage-basin");
        test::PrepareOutage(basin, outage.path(), c, false);
        const test::Split split{"cut at the outage's first hour", "demo.ctl", c.start, {9, 17, 1}, c.first, c.end,
                                {}, nullptr, false};
        test::CheckSplitRun(outage.path(), split, [](const fs::path& dir, const std::string& control) {
            return test::RunOutageProgram(dir, "fluvorvzo64", control);
        });
    }
}

// Nothing to fall back on: the run ends naming the input.
TEST_F(StationOutage, AnOutageAtTheFirstStepEndsTheRun) {
    OutageCase c{"first step", "precipitation", 12};
    c.start = c.first;
    ScratchDir dir("outage-first");
    test::PrepareOutage(basin, dir.path(), c, false);
    const test::RunResult r = test::RunOutageProgram(dir.path(), "fluvorvzo64", c.control);
    EXPECT_EQ(r.exitCode, 75) << r.output;
    EXPECT_NE(r.output.find("precipitation on 17.01.2025 10:00"), std::string::npos) << r.output;
}

// -9999 in a grid of the list (method 9) or a regression record (method 2)
// is missing whatever the section's validity bound N: a grid cell of the
// model area without a value ends the run; a regression of -9999 keeps the
// values of the hour before, as the record before repeated does.
TEST_F(StationOutage, GridListHolesAndRegressionRecordsOfMinus9999AreMissingWhateverN) {
    for (const char* bound : {"9999", "999"}) {
        SCOPED_TRACE(std::string("N = ") + bound);
        const auto withBound = [bound](std::string& control) {
            test::SetSectionLine(control, "temperature", "# nodata value", std::string(bound) + "  # nodata value");
        };
        {
            SCOPED_TRACE("grid list");
            OutageCase c{"grid list", "temperature", 12, [&](const fs::path& dir, std::string& control) {
                             const std::vector<std::string> zones =
                                 test::SplitLines(test::ReadFile((dir / "grids/zones.asc").string()));
                             std::string grid, list = "grids\nYY MM DD HH 100\nYY MM DD HH 1000\nYY MM DD HH 2000\n"
                                                      "YY MM DD HH\n";
                             for (std::size_t k = 0; k < 6; ++k) grid += zones[k] + "\n";
                             // The hole in a cell of the model area (the zone grid's 6th row, 7th column).
                             for (std::size_t r = 0; r < 10; ++r) {
                                 std::istringstream cells(zones[6 + r]);
                                 std::string cell;
                                 for (int col = 0; cells >> cell; ++col) {
                                     const bool hole = r == 5 && col == 6;
                                     if (hole) {
                                         EXPECT_NE(cell, "-9999") << "the hole lies outside the model area";
                                     }
                                     grid += std::string(col ? " " : "") + (hole ? "-9999" : "-2.5");
                                 }
                                 grid += "\n";
                             }
                             test::WriteFile((dir / "grids/holed.asc").string(), grid);
                             for (int h = 6; h <= 14; ++h) list += "2025 1 17 " + std::to_string(h) + " grids/holed.asc\n";
                             test::WriteFile((dir / "stations/list.txt").string(), list);
                             test::SetMethodLines(control, "temperature",
                                                  "9\nstations/list.txt\n8.9e-5 0.0767 127 6e-6 0.098\n");
                             withBound(control);
                         }};
            ScratchDir dir("grid-hole");
            test::PrepareOutage(basin, dir.path(), c, true);
            const test::RunResult r = test::RunOutageProgram(dir.path(), "fluvorvzo64", c.control);
            EXPECT_EQ(r.exitCode, 75) << r.output;
            EXPECT_NE(r.output.find("temperature on 17.01.2025 06:00: 1 cell(s) without a valid value"),
                      std::string::npos)
                << r.output;
        }
        {
            SCOPED_TRACE("regression");
            // A regression that changes hour by hour; the outage's records -9999.
            OutageCase c{"regression", "temperature", 2};
            const auto regression = [&](bool copy) {
                return [=](const fs::path& dir, std::string& control) {
                    std::string text = "jr mo tt hh a1 b1 H1 a2 b2 H2 a3 b3 c0 cx cy\n";
                    for (int h = 6; h <= 14; ++h) {
                        const std::string a = std::to_string(4 - 0.25 * h);
                        text += "2025 1 17 " + std::to_string(h) + " " + a + " -0.0065 1000 " + a + " -0.0065 2000 " +
                                a + " -0.0065 0 0 0\n";
                    }
                    test::WriteFile((dir / "stations/regression.txt").string(),
                                    test::WithOutage(text, c.first, 3, copy, 1));
                    test::SetMethodLines(control, "temperature",
                                         "2\nstations/temperature.dat\nstations/regression.txt\n");
                    withBound(control);
                };
            };
            // The station file itself is whole: only the regression fails.
            OutageCase outage = c, copy = c;
            outage.change = regression(false);
            copy.change = regression(true);
            ScratchDir a("regression-outage"), b("regression-copy");
            test::PrepareOutage(basin, a.path(), outage, true);
            test::PrepareOutage(basin, b.path(), copy, true);
            const auto inputs = test::FilesBelow(b.path());
            const test::RunResult rb = test::RunOutageProgram(b.path(), "fluvorvzo64", c.control);
            ASSERT_EQ(rb.exitCode, 0) << rb.output;
            const test::RunResult ra = test::RunOutageProgram(a.path(), "fluvorvzo64", c.control);
            ASSERT_EQ(ra.exitCode, 0) << ra.output;
            EXPECT_EQ(Summary(test::OutputDifferences(test::RunOutputs(b.path(), inputs),
                                                      test::RunOutputs(a.path(), inputs))),
                      "");
        }
    }
}

// A record in which the stations within reach are all out and one gauge
// 300 km away reports: under inverse distances the cells it does not reach
// have no value, although the one value that reports is common to all. The
// nearest station (method 4) has no maximum distance and takes the gauge
// everywhere, as it would with any other station left.
TEST_F(StationOutage, AGaugeBeyondTheMaximumDistanceAloneGivesNoValue) {
    for (int method : {1, 4}) {
        SCOPED_TRACE("method " + std::to_string(method));
        OutageCase c{"far gauge", "temperature", method, [](const fs::path& dir, std::string& control) {
                         // The far gauge reports 45 degrees throughout; in the
                         // outage's first record it alone reports.
                         const std::string file = (dir / "stations/temperature.dat").string();
                         test::StationRows s = test::ParseStationRows(test::ReadFile(file));
                         const std::vector<std::string> added = {"1000", "923000", "5209000", "Far"};
                         for (std::size_t k = 1; k < 5; ++k) s.head[k] += " " + added[k - 1];
                         for (auto& row : s.rows) row.push_back("45");
                         test::WriteFile(file, test::JoinStationRows(s));
                         (void)control;
                     }};
        c.end = c.first;
        ScratchDir dir("far-gauge");
        test::PrepareOutage(basin, dir.path(), c, false);
        const test::RunResult r = test::RunOutageProgram(dir.path(), "fluvorvzo64", c.control);
        if (method == 4) {
            EXPECT_EQ(r.exitCode, 0) << r.output;
            continue;
        }
        EXPECT_EQ(r.exitCode, 75) << r.output;
        EXPECT_NE(r.output.find("temperature on 17.01.2025 10:00"), std::string::npos) << r.output;
    }
}

// The next run of a chain reads a station file whose network changed: the
// stored last record serves the stations it names, and only where the run's
// first records have no value. Cut after 09:00 of 17 January; the second
// part's temperature file made from the demo's (Outlet, Midvalley, Upper).
TEST_F(StationOutage, AChainWhoseStationNetworkChanges) {
    ScratchDir first("network-first");
    test::PrepareSplitRun(basin, first.path(), "demo.ctl", {6, 17, 1}, {9, 17, 1}, false);
    const test::RunResult ranFirst = test::RunOutageProgram(first.path(), "fluvorvzo64", "demo.ctl");
    ASSERT_EQ(ranFirst.exitCode, 0) << ranFirst.output;
    const test::StationRows demo = test::ParseStationRows(test::ReadFile((basin / "stations/temperature.dat").string()));
    // The demo's stations in the order of columns (0 Outlet, 1 Midvalley, 2
    // Upper; 3 a new station, Ridge, 2 K colder than Upper); the records of
    // outageHours from 10:00 on without values; the record of 10:00 as given
    // (when given).
    struct Network {
        std::vector<std::size_t> columns;
        int outageHours;
        std::vector<std::string> tenOClock = {};
    };
    const auto stationFile = [&](const Network& n) {
        test::StationRows s;
        s.head.push_back(demo.head[0]);
        const std::vector<std::string> ridge = {"1900", "607000", "5214000", "Ridge"};
        for (std::size_t line = 1; line < 5; ++line) {
            std::istringstream words(demo.head[line]);
            std::vector<std::string> w;
            for (std::string word; words >> word;) w.push_back(word);
            std::string text = "YY MM DD HH";
            for (const std::size_t c : n.columns) text += " " + (c < 3 ? w[4 + c] : ridge[line - 1]);
            s.head.push_back(text);
        }
        for (const auto& row : demo.rows) {
            std::vector<std::string> r(row.begin(), row.begin() + 4);
            for (const std::size_t c : n.columns)
                r.push_back(c < 3 ? row[4 + c] : std::to_string(std::stod(row[6]) - 2));
            s.rows.push_back(r);
        }
        if (!n.tenOClock.empty()) {
            auto& row = s.rows[static_cast<std::size_t>(test::RecordAt(s, {10, 17, 1}))];
            for (std::size_t k = 0; k < n.tenOClock.size(); ++k) row[4 + k] = n.tenOClock[k];
        }
        const std::string text = test::JoinStationRows(s);
        return n.outageHours > 0 ? test::WithOutage(text, {n.tenOClock.empty() ? 10 : 11, 17, 1}, n.outageHours, false)
                                 : text;
    };
    // The values of 09:00, the first part's last record.
    const auto nine = demo.rows[static_cast<std::size_t>(test::RecordAt(demo, {9, 17, 1}))];

    // The temperature's section of a storage content file cut out.
    const auto cutSection = [](std::string& content) {
        const std::size_t at = content.find("[meteo_last_record temperature]\n");
        EXPECT_NE(at, std::string::npos) << content;
        if (at != std::string::npos) content.erase(at, content.find("\n\n", at) + 2 - at);
    };
    // A spreadsheet's export of a station file: tab-separated, Midvalley
    // named "Mid valley".
    const auto table = [](std::string text) {
        std::replace(text.begin(), text.end(), ' ', '\t');
        const std::size_t at = text.find("Midvalley");
        if (at != std::string::npos) text.replace(at, 9, "Mid valley");
        return text;
    };
    // The second part's outputs from a station file (tab-separated with
    // tabs), continued from the state of the first part in from, without the
    // temperature's section unless withSection.
    const auto second = [&](const Network& n, bool withSection, const fs::path& from, bool tabs) {
        ScratchDir dir("network-second");
        test::PrepareSplitRun(basin, dir.path(), "demo.ctl", {10, 17, 1}, {13, 17, 1}, true);
        test::CarryState(from, dir.path());
        test::WriteFile(dir.file("stations/temperature.dat"), tabs ? table(stationFile(n)) : stationFile(n));
        const std::string state = dir.file("state/storage_content_0");
        std::string content = test::ReadFile(state);
        if (!withSection) cutSection(content);
        test::WriteFile(state, content);
        const auto inputs = test::FilesBelow(dir.path());
        const test::RunResult ran = test::RunOutageProgram(dir.path(), "fluvorvzo64", "demo.ctl");
        EXPECT_EQ(ran.exitCode, 0) << ran.output;
        auto outputs = test::RunOutputs(dir.path(), inputs);
        EXPECT_GT(outputs.size(), 20u);
        return outputs;
    };
    // Every record with values: the state's record is not needed.
    for (const auto& [what, columns] : std::vector<std::pair<std::string, std::vector<std::size_t>>>{
             {"Ridge gained", {0, 1, 2, 3}}, {"Ridge gained, Midvalley lost", {0, 3, 2}}}) {
        SCOPED_TRACE(what);
        EXPECT_EQ(Summary(test::OutputDifferences(second({columns, 0}, false, first.path(), false),
                                                  second({columns, 0}, true, first.path(), false))),
                  "");
    }
    {
        // Midvalley and Upper keep their order: cells as near to one as to
        // the other take the first, in any run.
        SCOPED_TRACE("columns moved, 10:00 and 11:00 without values");
        auto firstOrder = second({{0, 1, 2}, 2}, true, first.path(), false),
             moved = second({{1, 2, 0}, 2}, true, first.path(), false);
        // What the state keeps is in the file's order.
        for (auto* outputs : {&firstOrder, &moved}) cutSection((*outputs)["output/storage_content_0"]);
        EXPECT_EQ(Summary(test::OutputDifferences(firstOrder, moved)), "");
    }
    {
        // Both parts read the spreadsheet's export: the state keeps the name
        // with its blank, and the second part matches it by name.
        SCOPED_TRACE("tab-separated, a name with a blank, columns moved, 10:00 and 11:00 without values");
        ScratchDir tabbed("network-first-tabbed");
        test::PrepareSplitRun(basin, tabbed.path(), "demo.ctl", {6, 17, 1}, {9, 17, 1}, false);
        test::WriteFile(tabbed.file("stations/temperature.dat"), table(stationFile({{0, 1, 2}, 0})));
        const test::RunResult ran = test::RunOutageProgram(tabbed.path(), "fluvorvzo64", "demo.ctl");
        ASSERT_EQ(ran.exitCode, 0) << ran.output;
        const std::string state = test::ReadFile(tabbed.file("output/storage_content_0"));
        EXPECT_NE(state.find("\nnames:\tOutlet\tMid valley\tUpper\n"), std::string::npos) << state;
        auto firstOrder = second({{0, 1, 2}, 2}, true, tabbed.path(), true),
             moved = second({{1, 2, 0}, 2}, true, tabbed.path(), true);
        for (auto* outputs : {&firstOrder, &moved}) cutSection((*outputs)["output/storage_content_0"]);
        EXPECT_EQ(Summary(test::OutputDifferences(firstOrder, moved)), "");
    }
    {
        // Outlet and Upper repeat 09:00, Ridge has no value.
        SCOPED_TRACE("Ridge gained, Midvalley lost, 10:00 and 11:00 without values");
        EXPECT_EQ(Summary(test::OutputDifferences(
                      second({{0, 3, 2}, 1, {nine[4], "-9999", nine[6]}}, true, first.path(), false),
                      second({{0, 3, 2}, 2}, true, first.path(), false))),
                  "");
    }
}

}  // namespace
}  // namespace fluvor
