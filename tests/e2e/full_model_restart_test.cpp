// The whole model restarts exactly: the demo with every model on (a coarse
// copy made by its generator) run in one piece equals the same period run in
// two parts, the second part starting from the state the first wrote, in
// every file either writes, under fluvorvzo64 and under the TOPMODEL
// program fluvorvco64. And a state file written before the
// evapotranspiration and land-use sections existed still loads.
#include <gtest/gtest.h>

#include <csignal>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "mpi/split_run.h"
#include "support/running_program.h"
#include "support/test_support.h"

namespace fluvor {
namespace {

namespace fs = std::filesystem;
using test::ScratchDir;

class FullModelRestart : public test::CoarseDemoTest {};

test::RunResult RunNamedProgram(const char* program, const fs::path& dir, const std::string& control) {
    return test::RunCommand("OMP_NUM_THREADS=2 timeout 900 " + test::ShellQuote(test::ProgramPath(program)) + " " +
                                control + " </dev/null",
                            dir);
}

test::RunResult RunProgram(const fs::path& dir, const std::string& control) {
    return RunNamedProgram("fluvorvzo64", dir, control);
}

// A copy of the basin in scratch whose TOPMODEL control file gives the
// usable field capacity (the demo's own derives it from the soil table, see
// ADailyTopmodelChainOfTheCommittedDemoEqualsTheRunInOnePiece).
fs::path TopmodelBasinWithFieldCapacity(const fs::path& basin, const ScratchDir& scratch) {
    const fs::path own = scratch.path() / "basin";
    fs::copy(basin, own, fs::copy_options::recursive);
    std::string control = test::ReadFile((own / "topmodel.ctl").string());
    test::AddDemoStandardGrids(control, "available_soil_moisture  available_soil_moisture  fillcode = 0  readcode = 0  "
                                        "defaultValue = 100  writecode = 0\n");
    test::WriteFile((own / "topmodel.ctl").string(), control);
    return own;
}

TEST_F(FullModelRestart, SplitRunsEqualTheRunInOnePieceInEveryFile) {
    for (const test::Split& split : test::DemoSplits()) test::CheckSplitRun(basin, split, RunProgram);
}

// Wells cut at midnight while they pump (24 mm on each of 1 and 2 July on the
// demo's irrigated meadows): from the aquifer's first layer in the soil
// columns, whose pumping capacity the continued run derives from the
// state as the run in one piece kept it, and without the groundwater model
// out of the baseflow, whose owed water and solute are state.
TEST_F(FullModelRestart, WellsCutAtMidnightEqualTheRunInOnePiece) {
    for (const bool aquifer : {true, false}) {
        ScratchDir scratchBasin("wells-basin");
        const fs::path own = scratchBasin.path() / "basin";
        fs::copy(basin, own, fs::copy_options::recursive);
        std::string control = test::ReadFile((own / "demo.ctl").string());
        const std::string rule = "10 sprinkler 3 2 1.5 0.6";
        const std::size_t at = control.find(rule);
        ASSERT_NE(at, std::string::npos);
        control.replace(at, rule.size(), "10 well 1 1 0 0 2 7 1 24 7 2 24");
        if (!aquifer)
            for (const auto& [from, to] :
                 {std::pair<std::string, std::string>{"[groundwater_flow]\n1         # flow control: on",
                                                      "[groundwater_flow]\n0         # flow control: off"},
                  {"2         # exchange with the rivers", "0         # exchange with the rivers"}}) {
                const std::size_t found = control.find(from);
                ASSERT_NE(found, std::string::npos) << from;
                control.replace(found, from.size(), to);
            }
        test::WriteFile((own / "demo.ctl").string(), control);
        const test::Split split{aquifer ? "wells on the aquifer" : "wells on the baseflow",
                                "demo.ctl", {0, 27, 6}, {23, 1, 7}, {0, 2, 7}, {23, 2, 7}, {}, nullptr, true,
                                "irr_gw.sta"};
        test::CheckSplitRun(own, split, RunProgram);
    }
}

// The TOPMODEL program cut at midnight: on 1 and 2 May the land uses'
// parameters change from day to day, the night steps take their cloudiness
// from the sunshine memory of the day before, and the soil model refills
// from its saturated zone what the evapotranspiration took from the root
// zone since the last step. The first part's storage content file carries
// all three, and the second part goes on from them. The usable field
// capacity is given.
TEST_F(FullModelRestart, TheTopmodelProgramCutAtMidnightEqualsTheRunInOnePiece) {
    ScratchDir scratchBasin("topmodel-basin");
    const fs::path own = TopmodelBasinWithFieldCapacity(basin, scratchBasin);
    const test::Split split{"TOPMODEL at midnight", "topmodel.ctl", {0, 1, 5}, {23, 1, 5}, {0, 2, 5}, {23, 2, 5},
                            {}, nullptr, false, "qg.sta", {"peak.asc"}};
    test::CheckSplitRun(own, split, [](const fs::path& dir, const std::string& control) {
        const test::RunResult r = RunNamedProgram("fluvorvco64", dir, control);
        if (r.exitCode == 0 && !fs::exists(dir / "state" / "storage_content")) {
            const std::string storage = test::ReadFile((dir / "output" / "storage_content").string());
            for (const char* section : {"[evapotranspiration_state]\n", "[landuse_parameter_day]\n", "[soil_storage_old]\n"})
                EXPECT_NE(storage.find(section), std::string::npos) << section;
        }
        return r;
    });
}

// A daily chain of the committed TOPMODEL demo, 1 to 4 April, each day
// continued from the state the day before wrote, equals the four days run in
// one piece in every file but the largest direct runoff of each part. The
// demo derives its usable field capacity from the soil table over the land
// uses' root depths, which change from day to day in April: every day of the
// chain derives it over the root depths of the chain's first day, which the
// states carry, as the run in one piece keeps it, and no day finds its root
// zone's moisture a share of another capacity.
TEST(TopmodelDemoChain, ADailyTopmodelChainOfTheCommittedDemoEqualsTheRunInOnePiece) {
    const fs::path demo = fs::path(FLUVOR_SOURCE_DIR) / "examples" / "demo";
    constexpr int kDays = 4;
    ScratchDir whole("whole");
    test::PrepareSplitRun(demo, whole.path(), "topmodel.ctl", {0, 1, 4}, {23, kDays, 4}, false);
    const test::RunResult inOnePiece = RunNamedProgram("fluvorvco64", whole.path(), "topmodel.ctl");
    ASSERT_EQ(inOnePiece.exitCode, 0) << inOnePiece.output;
    std::vector<std::unique_ptr<ScratchDir>> days;
    std::vector<fs::path> parts;
    for (int day = 1; day <= kDays; ++day) {
        SCOPED_TRACE("day " + std::to_string(day));
        days.push_back(std::make_unique<ScratchDir>("day"));
        const fs::path dir = days.back()->path();
        test::PrepareSplitRun(demo, dir, "topmodel.ctl", {0, day, 4}, {23, day, 4}, day > 1);
        if (day > 1) test::CarryState(parts.back(), dir);
        const test::RunResult r = RunNamedProgram("fluvorvco64", dir, "topmodel.ctl");
        ASSERT_EQ(r.exitCode, 0) << r.output;
        EXPECT_EQ(r.output.find("another usable field capacity"), std::string::npos) << r.output;
        parts.push_back(dir);
    }
    int compared = 0;
    std::vector<std::string> differ = test::CompareChain(whole.path(), parts, compared);
    std::erase(differ, "peak.asc");
    EXPECT_EQ(differ, std::vector<std::string>{});
    EXPECT_GT(compared, 50);
}

// A state grid left out of the first part's state, and one of other rows
// and columns in its place: the second part (from start to end) loads the
// first with an INFO line and refuses the second (exit code 71), each with
// the message named.
void CheckStateGridLeftOutOrUnfit(const fs::path& basin, const fs::path& first, const std::string& file,
                                  test::SplitDate start, test::SplitDate end, bool tracer, bool stepRows,
                                  const std::string& missingMessage, const std::string& unfitMessage) {
    struct Case {
        const char* what;
        const char* grid;  // the state's grid, none to leave it out
        int exitCode;
        std::string message;
    };
    const Case cases[] = {
        {"without the grid", nullptr, 0, missingMessage},
        {"a grid of other rows and columns",
         "ncols 2\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 2000\nNODATA_value -9999\n0 0\n0 0\n", 71,
         unfitMessage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir second("second");
        test::PrepareSplitRun(basin, second.path(), "demo.ctl", start, end, true, tracer, stepRows);
        test::CarryState(first, second.path());
        fs::remove(second.file("state/" + file));
        if (c.grid) test::WriteFile(second.file("state/" + file), c.grid);
        const auto r = RunProgram(second.path(), "demo.ctl");
        EXPECT_EQ(r.exitCode, c.exitCode) << r.output;
        EXPECT_NE(test::ReadFile(second.file("Fluvor_Diag.xml")).find(c.message), std::string::npos) << c.message;
    }
}

// The last column (the basin's) of the row of a statistics file dated at
// hour:00 of day.month; NaN without such a row.
double BasinValueAt(const std::string& statistics, test::SplitDate at) {
    std::istringstream rows(statistics);
    for (std::string row; std::getline(rows, row);) {
        std::istringstream values(row);
        int year = 0, month = 0, day = 0, hour = -1;
        if (!(values >> year >> month >> day >> hour) || year < 1000) continue;
        if (month != at.month || day != at.day || hour != at.hour) continue;
        double last = std::nan("");
        for (double v; values >> v;) last = v;
        return last;
    }
    return std::nan("");
}

// Cuts inside a day continue as well, every statistics row compared: in
// daylight on the snow, where the first restarted step's evapotranspiration
// reads the albedo the snow model set in the last step, and in the evening
// with the aquifer's tracer, which the soil columns mix into their saturated
// layers. The sun shines on the step before the first cut.
TEST_F(FullModelRestart, CutsInsideADayEqualTheRunInOnePiece) {
    for (const test::Split& split : test::InDaySplits())
        test::CheckSplitRun(basin, split, [&split](const fs::path& dir, const std::string& control) {
            const test::RunResult r = RunProgram(dir, control);
            if (r.exitCode == 0 && split.split.hour == 13 && fs::exists(dir / "output" / "rgex.sta")) {
                EXPECT_GT(BasinValueAt(test::ReadFile((dir / "output" / "rgex.sta").string()), split.last), 0.0);
            }
            return r;
        });
}

// The albedo the snow model set is read back with the snow storages: a state
// without that grid loads with an INFO line (the first step takes the land
// uses' albedo), one of other rows and columns is refused.
TEST_F(FullModelRestart, TheSnowAlbedoIsStateAndAnUnfitGridIsRefused) {
    ScratchDir first("first");
    test::PrepareSplitRun(basin, first.path(), "demo.ctl", {0, 16, 1}, {12, 17, 1}, false, false, true);
    const auto made = RunProgram(first.path(), "demo.ctl");
    ASSERT_EQ(made.exitCode, 0) << made.output;
    // Snow on the ground: the snow cover's albedo, above the land uses'.
    EXPECT_GT(test::BinaryGridMax(first.file("output/albedo.asc")), 0.45);
    CheckStateGridLeftOutOrUnfit(basin, first.path(), "albedo.asc", {13, 17, 1}, {15, 17, 1}, false, true,
                                 "level=\"3\" description= \"no grid state/albedo.asc",
                                 "level=\"0\" description= \"error reading state/albedo.asc (the albedo the "
                                 "evapotranspiration of the next step reads): its values do not fit the rows and "
                                 "columns of this run");
    // A second part that does not write the albedo at its end (write code
    // 0, as the demo's restart recipe had it) does not read it either, and
    // says so: its first step takes the land uses' albedo.
    ScratchDir second("second");
    test::PrepareSplitRun(basin, second.path(), "demo.ctl", {13, 17, 1}, {15, 17, 1}, true, false, true);
    test::CarryState(first.path(), second.path());
    std::string control = test::ReadFile(second.file("demo.ctl"));
    test::split_detail::Replace(control,
                                "albedo.asc  albedo  fillcode = 0  readcode = 0  defaultValue = 0.2  writecode = 3",
                                "albedo.asc  albedo  fillcode = 0  readcode = 0  defaultValue = 0.2  writecode = 0");
    test::WriteFile(second.file("demo.ctl"), control);
    const auto r = RunProgram(second.path(), "demo.ctl");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(test::ReadFile(second.file("Fluvor_Diag.xml"))
                  .find("level=\"3\" description= \"the snow model reads its state, but not the albedo it set for "
                        "the next step&apos;s evapotranspiration: the standard grid albedo (albedo.asc) is not "
                        "written at the end of a run"),
              std::string::npos);
}

// A zone grid whose no-data value is -32768 (below -9999, so the run's): the
// run writes -32768 into the headers of its binary state grids and stacks
// (header value 6) and a restart reads them back, so that the split run
// equals the run in one piece.
TEST_F(FullModelRestart, AZoneGridWithNodataMinus32768RestartsFromItsBinaryState) {
    ScratchDir scratchBasin("nodata-basin");
    const fs::path own = scratchBasin.path() / "basin";
    fs::copy(basin, own, fs::copy_options::recursive);
    const std::string zonesFile = (own / "grids" / "zones.asc").string();
    std::istringstream zones(test::ReadFile(zonesFile));
    std::string text;
    for (std::string word; zones >> word;) text += (word == "-9999" ? "-32768" : word) + " ";
    ASSERT_NE(text.find("NODATA_value -32768 "), std::string::npos);
    test::WriteFile(zonesFile, text);
    const test::Split split{"zone no-data -32768", "demo.ctl", {0, 1, 1}, {23, 1, 1}, {0, 2, 1}, {23, 2, 1},
                            {}, nullptr, false};
    test::CheckSplitRun(own, split, [](const fs::path& dir, const std::string& control) {
        const test::RunResult r = RunProgram(dir, control);
        // The first part's state carries the run's no-data value.
        if (r.exitCode == 0 && !fs::exists(dir / "state" / "theta.stack")) {
            for (const char* file : {"theta.stack", "swes.stack", "si.asc"}) {
                const std::string bytes = test::ReadFile((dir / "output" / file).string());
                double nodata = 0;
                if (bytes.size() >= 48) std::memcpy(&nodata, bytes.data() + 40, 8);
                EXPECT_EQ(nodata, -32768.0) << file;
            }
        }
        return r;
    });
}

// Permafrost under the snow model with heat transfer off (and so without the
// snow layers on the soil), the thaw coefficient 0.5 m per square root of a
// day: a chain cut at the midnight of 15/16 July, while the snow-free cells
// thaw deeper every step, equals the run in one piece. The first part's
// state carries the snow-free and snow-cover days and the thaw depth
// without the control file naming them (the second part started them at 0:
// a thaw depth of 0.085 m on 16 July at 00 h against 2.20 m). A state
// without them, as an earlier version wrote it, loads with an INFO line.
TEST_F(FullModelRestart, APermafrostChainCutInAThawEqualsTheRunInOnePiece) {
    ScratchDir scratchBasin("permafrost-basin");
    const fs::path own = scratchBasin.path() / "basin";
    fs::copy(basin, own, fs::copy_options::recursive);
    std::string control = test::ReadFile((own / "demo.ctl").string());
    for (const std::string section : {"[heat_transfer]", "[LayeredSnowModel]"}) {
        const std::string on = section + "\n1         # switch: on";
        const std::size_t at = control.find(on);
        ASSERT_NE(at, std::string::npos) << on;
        control.replace(at, on.size(), section + "\n0         # switch: off");
    }
    test::AddDemoStandardGrids(control, "ThawCoeffPermaFrost  ThawCoeffPermaFrost  fillcode = 0  readcode = 0  "
                                        "defaultValue = 0.5  writecode = 0\nPermafrostThawDepth  PermafrostThawDepth  "
                                        "fillcode = 0  readcode = 0  defaultValue = 0  writecode = 0\n");
    control += "\n[permafrost]\n1     # alpha * sqrt(time)\n10    # days of snow after which the ground is frozen\n"
               "1     # mm of snow up to which a cell is snow free\nthaw.sta 2024\n1e-9  # reduced k_sat, m/s\n";
    test::WriteFile((own / "demo.ctl").string(), control);
    const test::Split split{"permafrost in a thaw", "demo.ctl", {0, 14, 7}, {23, 15, 7}, {0, 16, 7}, {23, 16, 7},
                            {}, nullptr, false, "thaw.sta"};
    test::CheckSplitRun(own, split, [](const fs::path& dir, const std::string& controlName) {
        const test::RunResult r = RunProgram(dir, controlName);
        if (r.exitCode != 0) return r;
        if (!fs::exists(dir / "state" / "storage_content_0")) {
            EXPECT_NE(test::ReadFile((dir / "output" / "storage_content_0").string()).find("[permafrost_state]\n"),
                      std::string::npos);
            return r;
        }
        // The second part again from a state without the section.
        ScratchDir older("older");
        for (const char* part : {"grids", "stations", "state", "demo.ctl"})
            fs::copy(dir / part, older.path() / part, fs::copy_options::recursive);
        fs::create_directories(older.path() / "output" / "grids");
        std::string state = test::ReadFile(older.file("state/storage_content_0"));
        const std::size_t at = state.find("[permafrost_state]\n");
        EXPECT_NE(at, std::string::npos);
        if (at != std::string::npos) state.erase(at, state.find("\n\n", at) + 2 - at);
        test::WriteFile(older.file("state/storage_content_0"), state);
        const test::RunResult o = RunProgram(older.path(), controlName);
        EXPECT_EQ(o.exitCode, 0) << o.output;
        EXPECT_NE(test::ReadFile(older.file("Fluvor_Diag.xml"))
                      .find("level=\"3\" description= \"no section [permafrost_state] in state/storage_content_0: "
                            "the snow-free and snow-cover days of the permafrost start at 0"),
                  std::string::npos);
        return r;
    });
}

// A storage content file as the program wrote it before it kept the
// night-time sunshine memory, the day of the land-use parameters and the
// irrigation's amounts and river supply (the coarse demo's state at the end of
// 1 January): the second day starts from it with those pieces as in a cold
// start, each with an INFO line. Sections that are there but do not fit the
// run are refused.
TEST_F(FullModelRestart, OlderStateFilesLoadAndUnfitSectionsAreRefused) {
    const std::string older =
        test::ReadFile(std::string(FLUVOR_SOURCE_DIR) + "/tests/data/restart/storage_content_older_0");
    // The diagnostics file gives the level as a number: 3 information, 0 fatal.
    const std::string sunshineMissing = "level=\"3\" description= \"no section [evapotranspiration_state]";
    const std::string dayMissing = "level=\"3\" description= \"no section [landuse_parameter_day]";
    const std::string supplyMissing = "level=\"3\" description= \"no section [routing_irrigation_supply]";
    const std::string irrigationMissing = "level=\"3\" description= \"no section [irrigation_state]";
    const std::string dateMissing = "level=\"3\" description= \"no section [state_date]";
    struct Case {
        const char* what;
        std::string appended;
        int exitCode;
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        {"the older layout", "", 0, {sunshineMissing, dayMissing, supplyMissing, irrigationMissing, dateMissing}},
        {"a state date of month 13", "[state_date]\n2025 13 1 23 0 (year, month, day, hour, minute)\n", 71,
         {"level=\"0\" description= \"error in storage file content reading [state_date]"}},
        {"a sunshine memory of other rows", "[evapotranspiration_state]\n1 3 (day part)\n1 2 13 (rows)\n0.5\n", 71,
         {"level=\"0\" description= \"(evapotranspiration model) error in storage file content reading "
          "[evapotranspiration_state]"}},
        {"a land-use day of month 13", "[landuse_parameter_day]\n31 13 2024 (day, month and year)\n", 71,
         {"level=\"0\" description= \"error in storage file content reading [landuse_parameter_day]"}},
        {"an irrigation state of other rows", "[irrigation_state]\n1 2 13 (rows)\n0.5\n", 71,
         {"level=\"0\" description= \"(soil model) error in storage file content reading [irrigation_state]"}},
        {"a river supply of other sub-basins",
         "[routing_irrigation_supply]\n3 0 (sub-basins and tracers)\n0 0 0\n0 0 0\n", 72,
         {"level=\"0\" description= \"error in storage file content reading number of sub-basins in "
          "[routing_irrigation_supply]"}},
    };
    ScratchDir first("first");
    test::PrepareSplitRun(basin, first.path(), "demo.ctl", {0, 1, 1}, {23, 1, 1}, false);
    const auto made = RunProgram(first.path(), "demo.ctl");
    ASSERT_EQ(made.exitCode, 0) << made.output;
    // The file of this version holds both sections.
    const std::string current = test::ReadFile(first.file("output/storage_content_0"));
    EXPECT_NE(current.find("[evapotranspiration_state]"), std::string::npos);
    EXPECT_NE(current.find("[landuse_parameter_day]\n1 1 2025"), std::string::npos);
    for (const char* section : {"[routing_irrigation_supply]\n4 0 ", "[irrigation_state]\n"})
        EXPECT_NE(current.find(section), std::string::npos) << section;
    // A file of the older layout held the groundwater model's baseflow rate
    // (m/s) in the soil model's baseflow grid, where this version writes the
    // step's depth (mm): read as a rate, that depth would take metres of
    // water from the columns. The carried grid is of this version, so the
    // rate goes with the older file in its own section.
    const std::size_t rateAt = current.find("[groundwater_baseflow_rate]\n");
    ASSERT_NE(rateAt, std::string::npos);
    const std::string rate = current.substr(rateAt, current.find("\n[", rateAt) + 1 - rateAt);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir second("second");
        test::PrepareSplitRun(basin, second.path(), "demo.ctl", {0, 2, 1}, {23, 2, 1}, true);
        test::CarryState(first.path(), second.path());
        test::WriteFile(second.file("state/storage_content_0"), older + rate + c.appended);
        const auto r = RunProgram(second.path(), "demo.ctl");
        EXPECT_EQ(r.exitCode, c.exitCode) << r.output;
        const std::string diag = test::ReadFile(second.file("Fluvor_Diag.xml"));
        for (const std::string& message : c.messages) EXPECT_NE(diag.find(message), std::string::npos) << message;
    }
}

// With a tracer the storage content file holds the solute the aquifer's
// flow last brought into its first layer, which the soil columns take in
// the next sub-step: a file without it loads with an INFO line (the columns
// take none), one whose rows do not fit the run is refused.
TEST_F(FullModelRestart, TheAquifersSoluteExchangeIsStateAndAnUnfitOneIsRefused) {
    const std::string section = "[groundwater_solute_exchange_tracer_1]";
    ScratchDir first("first");
    test::PrepareSplitRun(basin, first.path(), "demo.ctl", {0, 1, 1}, {23, 1, 1}, false, true);
    const auto made = RunProgram(first.path(), "demo.ctl");
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const std::string current = test::ReadFile(first.file("output/storage_content_0"));
    const std::size_t at = current.find(section + "\n");
    ASSERT_NE(at, std::string::npos);
    const std::size_t end = current.find("\n\n", at);
    ASSERT_NE(end, std::string::npos);
    const std::string without = current.substr(0, at) + current.substr(end + 2);
    struct Case {
        const char* what;
        std::string file;
        int exitCode;
        std::string message;
    };
    const Case cases[] = {
        {"without the section", without, 0, "level=\"3\" description= \"no section " + section},
        {"rows that do not fit", without + section + "\n1 2 13 (rows)\n0.5\n", 71,
         "level=\"0\" description= \"(groundwater model) error in storage file content reading " + section},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir second("second");
        test::PrepareSplitRun(basin, second.path(), "demo.ctl", {0, 2, 1}, {23, 2, 1}, true, true);
        test::CarryState(first.path(), second.path());
        test::WriteFile(second.file("state/storage_content_0"), c.file);
        const auto r = RunProgram(second.path(), "demo.ctl");
        EXPECT_EQ(r.exitCode, c.exitCode) << r.output;
        EXPECT_NE(test::ReadFile(second.file("Fluvor_Diag.xml")).find(c.message), std::string::npos) << c.message;
    }
}

// With a tracer the solute of the water standing on the land is state too
// (the silting-up model's tracer grid): a state without that grid loads with
// an INFO line (the water on the land starts without solute), one of other
// rows and columns is refused.
TEST_F(FullModelRestart, TheSoluteOnTheLandIsStateAndAnUnfitGridIsRefused) {
    ScratchDir first("first");
    test::PrepareSplitRun(basin, first.path(), "demo.ctl", {0, 1, 1}, {23, 1, 1}, false, true);
    const auto made = RunProgram(first.path(), "demo.ctl");
    ASSERT_EQ(made.exitCode, 0) << made.output;
    ASSERT_TRUE(fs::exists(first.file("output/trc_chlSilti.stk")));
    CheckStateGridLeftOutOrUnfit(basin, first.path(), "trc_chlSilti.stk", {0, 2, 1}, {23, 2, 1}, true, false,
                                 "level=\"3\" description= \"no grid state/trc_chlSilti.stk",
                                 "level=\"0\" description= \"error reading state/trc_chlSilti.stk (the tracer in "
                                 "the water standing on the land): its values do not fit the rows and columns of "
                                 "this run");
}

// A run into a folder that an earlier run wrote into writes its storage
// content file anew, whichever models are on: the run continued from it goes
// on from the last run's state, as from the same run in a fresh folder.
TEST_F(FullModelRestart, ARunIntoTheFolderOfAnEarlierRunLeavesNoStaleState) {
    const auto program = [](const char* name) {
        return [name](const fs::path& dir, const std::string& control) { return RunNamedProgram(name, dir, control); };
    };
    const std::string routingOn = "1         # flow control: on: routes the soil model's runoff";
    const std::string routingOff = "0         # flow control: off";
    // The irrigation from the rivers needs the routing.
    const std::string irrigationOn = "[irrigation]\n1         # switch: on";
    const std::string irrigationOff = "[irrigation]\n0         # switch: off";
    struct Case {
        const char* program;
        const char* control;
        std::vector<std::pair<std::string, std::string>> replaced;
    };
    const Case cases[] = {
        {"fluvorvco64", "topmodel.ctl", {{routingOn, routingOff}}},
        {"fluvorvco64", "topmodel.ctl", {}},
        {"fluvorvzo64", "demo.ctl", {{routingOn, routingOff}, {irrigationOn, irrigationOff}}},
        {"fluvorvzo64", "demo.ctl", {}},
    };
    for (const Case& c : cases) {
        const std::string what = std::string(c.program) + (c.replaced.empty() ? "" : ", routing off");
        const test::Split split{what.c_str(), c.control, {0, 1, 1}, {23, 2, 1}, {0, 3, 1}, {23, 3, 1}, {}, nullptr,
                                false};
        test::CheckRerunIntoOneFolder(basin, split, program(c.program), [&c](std::string& text) {
            for (const auto& [from, to] : c.replaced) test::split_detail::Replace(text, from, to);
        });
    }
}

// A state written as netCDF (float64) is read back by the next run of the
// same control file, under the names it gives: a chain of three days equals
// the run in one piece, each part taking the state of the step before its
// start without a WARNING.
TEST_F(FullModelRestart, AChainOfThreeDaysThroughANetcdfStateEqualsTheRunInOnePiece) {
    const std::string control = "demo.ctl";
    ScratchDir whole("whole"), day1("day1"), day2("day2"), day3("day3");
    const struct {
        const ScratchDir* dir;
        test::SplitDate start, end;
        bool read;
    } runs[] = {{&whole, {0, 1, 1}, {23, 3, 1}, false},
                {&day1, {0, 1, 1}, {23, 1, 1}, false},
                {&day2, {0, 2, 1}, {23, 2, 1}, true},
                {&day3, {0, 3, 1}, {23, 3, 1}, true}};
    for (std::size_t k = 0; k < std::size(runs); ++k) {
        const auto& run = runs[k];
        test::PrepareSplitRun(basin, run.dir->path(), control, run.start, run.end, run.read);
        ASSERT_NO_FATAL_FAILURE(test::AddOutputSwitch(run.dir->path(), control, "WriteNetcdfGrids"));
        if (run.read) {
            test::CarryState(runs[k - 1].dir->path(), run.dir->path());
            // Only the netCDF files hold the state.
            for (const char* name : {"theta.stack", "surfstor.asc", "si.asc"}) {
                EXPECT_FALSE(fs::exists(run.dir->file(std::string("state/") + name))) << name;
                EXPECT_TRUE(fs::exists(run.dir->file(std::string("state/") + name + ".nc"))) << name;
            }
        }
        const test::RunResult r = RunProgram(run.dir->path(), control);
        ASSERT_EQ(r.exitCode, 0) << r.output;
        EXPECT_EQ(test::Diagnostics(run.dir->path()).find(test::kStateOfAnotherStep), std::string::npos);
    }
    int compared = 0;
    EXPECT_EQ(test::CompareChain(whole.path(), {day1.path(), day2.path(), day3.path()}, compared),
              std::vector<std::string>{});
    EXPECT_GT(compared, 50);
}

// A daily chain whose netCDF state lives in one folder, read from it and
// written back into it (each file read is let go once its grid or stack is
// in, so the next state can replace it): three days equal the run in one
// piece, under fluvorvzo64 and the TOPMODEL program (its usable field
// capacity given, as at any cut at midnight).
TEST_F(FullModelRestart, ANetcdfChainInTheFolderOfItsStateEqualsTheRunInOnePiece) {
    test::CheckNetcdfChainInOneFolder(basin, "demo.ctl", RunProgram);
    ScratchDir scratchBasin("topmodel-basin");
    const fs::path own = TopmodelBasinWithFieldCapacity(basin, scratchBasin);
    test::CheckNetcdfChainInOneFolder(own, "topmodel.ctl", [](const fs::path& dir, const std::string& name) {
        return RunNamedProgram("fluvorvco64", dir, name);
    });
}

// A re-run into a folder that holds a good state, whose writing at the end
// fails while the models write their sections (a disk that takes no file
// beyond 26 000 bytes: the storage content file, 30 kB, is the largest the
// run writes): the storage content file stays the earlier run's, byte for
// byte, and a run continued from the folder goes on from it as from the
// earlier state.
TEST_F(FullModelRestart, AFailedWriteAtTheEndOfARerunLeavesTheEarlierStateWhole) {
    ScratchDir folder("folder"), saved("saved"), second("second"), savedSecond("saved-second");
    test::PrepareSplitRun(basin, folder.path(), "demo.ctl", {0, 1, 1}, {23, 1, 1}, false);
    const test::RunResult earlier = RunProgram(folder.path(), "demo.ctl");
    ASSERT_EQ(earlier.exitCode, 0) << earlier.output;
    fs::copy(folder.path() / "output", saved.path() / "output", fs::copy_options::recursive);
    const std::string state = test::ReadFile(folder.file("output/storage_content_0"));
    ASSERT_GT(state.size(), 26000u);
    // A write beyond the limit fails as on a full disk (the signal that
    // would end the process is ignored). The program then ends half way
    // through releasing its models and leaves the rest to the system, which
    // a leak check under the sanitizers would report in place of its code.
    const test::RunResult failed = test::RunCommand(
        "trap '' XFSZ; ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 OMP_NUM_THREADS=2 prlimit --fsize=26000 timeout 900 " +
            test::ShellQuote(test::ProgramPath("fluvorvzo64")) + " demo.ctl </dev/null",
        folder.path());
    EXPECT_EQ(failed.exitCode, 18) << failed.output;
    EXPECT_NE(failed.output.find("write error output/storage_content_0.part"), std::string::npos) << failed.output;
    EXPECT_TRUE(test::ReadFile(folder.file("output/storage_content_0")) == state) << "the earlier state changed";
    EXPECT_FALSE(fs::exists(folder.path() / "output" / "storage_content_0.part"));
    for (const auto& [dir, from] : {std::pair{&second, &folder}, std::pair{&savedSecond, &saved}}) {
        test::PrepareSplitRun(basin, dir->path(), "demo.ctl", {0, 2, 1}, {23, 2, 1}, true);
        test::CarryState(from->path(), dir->path());
        const test::RunResult r = RunProgram(dir->path(), "demo.ctl");
        ASSERT_EQ(r.exitCode, 0) << r.output;
    }
    int compared = 0;
    EXPECT_EQ(test::CompareChain(savedSecond.path(), {second.path()}, compared), std::vector<std::string>{});
    EXPECT_GT(compared, 20);
}

// Routing state values beyond what the channels can hold (flood-plain
// shares of 1e308 in the storage content file) make the routed discharge
// infinite: the run ends with 219 naming the sub-basin, the date and the
// value, before the discharge reaches the statistics.
TEST_F(FullModelRestart, ARoutingStateValueTheChannelsCannotHoldEndsTheRun) {
    ScratchDir first("first"), second("second");
    test::PrepareSplitRun(basin, first.path(), "demo.ctl", {0, 1, 1}, {23, 1, 1}, false);
    const auto made = RunProgram(first.path(), "demo.ctl");
    ASSERT_EQ(made.exitCode, 0) << made.output;
    test::PrepareSplitRun(basin, second.path(), "demo.ctl", {0, 2, 1}, {23, 2, 1}, true);
    test::CarryState(first.path(), second.path());
    const std::string path = second.file("state/storage_content_0");
    std::string state = test::ReadFile(path);
    int shares = 0;
    for (std::size_t label = 0; (label = state.find(".qvzuq[subchannel ", label)) != std::string::npos; ++label) {
        const std::size_t line = state.rfind('\n', label) + 1;
        const std::size_t open = state.find("(wqtab[", line);
        state.replace(line, open - line, "1e308 ");
        label = state.find(".qvzuq[subchannel ", line);
        ++shares;
    }
    ASSERT_GT(shares, 0);
    test::WriteFile(path, state);
    const auto r = RunProgram(second.path(), "demo.ctl");
    EXPECT_EQ(r.exitCode, 219) << r.output;
    EXPECT_NE(r.output.find("in the step of 2025-01-02 00:00 gives a discharge of inf mm per step (inf m3/s), no finite number"),
              std::string::npos)
        << r.output;
    const std::string qstat = test::ReadFile(second.file("output/Qstat.tab"));
    EXPECT_EQ(qstat.find("inf"), std::string::npos) << qstat;
}

// A copy of the basin moved by dx, dy: the corner of every grid and the
// coordinates of every station; with a cell size, its grids of that one.
fs::path MovedBasin(const fs::path& basin, const ScratchDir& scratch, double dx, double dy, double cellsize = 0) {
    const fs::path own = scratch.path() / "basin";
    fs::copy(basin, own, fs::copy_options::recursive);
    const auto moved = [](const std::string& number, double by) {
        char text[64];
        std::snprintf(text, sizeof text, "%.1f", std::stod(number) + by);
        return std::string(text);
    };
    for (const auto& entry : fs::directory_iterator(own / "grids")) {
        if (entry.path().extension() != ".asc") continue;
        std::istringstream in(test::ReadFile(entry.path().string()));
        std::string text, line;
        while (std::getline(in, line)) {
            std::istringstream words(line);
            std::string key, value;
            words >> key >> value;
            if (key == "xllcorner") line = key + " " + moved(value, dx);
            if (key == "yllcorner") line = key + " " + moved(value, dy);
            if (key == "cellsize" && cellsize > 0) line = key + " " + moved("0", cellsize);
            text += line + "\n";
        }
        test::WriteFile(entry.path().string(), text);
    }
    for (const auto& entry : fs::directory_iterator(own / "stations")) {
        std::istringstream in(test::ReadFile(entry.path().string()));
        std::string text, line;
        // Lines 3 and 4 of a station file: the x and y of each station.
        for (int n = 1; std::getline(in, line); ++n) {
            if ((n == 3 || n == 4) && line.rfind("YY MM DD HH ", 0) == 0) {
                std::istringstream words(line.substr(12));
                line = "YY MM DD HH";
                for (std::string value; words >> value;) line += " " + moved(value, n == 3 ? dx : dy);
            }
            text += line + "\n";
        }
        test::WriteFile(entry.path().string(), text);
    }
    return own;
}

// A basin in southern UTM coordinates near the equator (yllcorner 9990013.5)
// or with the zone number in front of its eastings (xllcorner 32500013):
// float32, the default state, holds neither corner (it stores 9990014 and
// 32500012). The run continued from such a state goes on, and differs from
// the run in one piece only as far as the state's rounding carries; with
// cells of 0.5 m too, whose rows the rounding moves by a whole cell (the
// standard grids' coverage check compared the whole units and refused the
// state's silting-up storage).
TEST_F(FullModelRestart, ASingleprecisionStateRestartsAtCornersFloat32CannotHold) {
    const struct {
        const char* what;
        double dx, dy, cellsize;
    } moves[] = {{"UTM south", 0, 9990013.5 - 5200000, 0},
                 {"zone in front of the easting", 32500013 - 600000, 0, 0},
                 {"UTM south, cells of 0.5 m", 0, 9990013.5 - 5200000, 0.5}};
    for (const auto& m : moves) {
        SCOPED_TRACE(m.what);
        ScratchDir scratchBasin("moved"), whole("whole"), first("first"), second("second");
        const fs::path own = MovedBasin(basin, scratchBasin, m.dx, m.dy, m.cellsize);
        test::PrepareSplitRun(own, whole.path(), "demo.ctl", {0, 1, 1}, {23, 2, 1}, false);
        test::PrepareSplitRun(own, first.path(), "demo.ctl", {0, 1, 1}, {23, 1, 1}, false);
        test::PrepareSplitRun(own, second.path(), "demo.ctl", {0, 2, 1}, {23, 2, 1}, true);
        for (const ScratchDir* dir : {&whole, &first, &second}) {
            std::string control = test::ReadFile(dir->file("demo.ctl"));
            test::split_detail::Replace(control, "WriteDoubleGrids = 1\n", "");
            test::WriteFile(dir->file("demo.ctl"), control);
        }
        for (const ScratchDir* dir : {&whole, &first}) {
            const auto r = RunProgram(dir->path(), "demo.ctl");
            ASSERT_EQ(r.exitCode, 0) << r.output;
        }
        test::CarryState(first.path(), second.path());
        const auto r = RunProgram(second.path(), "demo.ctl");
        ASSERT_EQ(r.exitCode, 0) << r.output;
        // The routed discharges of 2 January: those of the run in one piece
        // but for the state's rounding.
        const auto rows = [](const fs::path& file) {
            std::vector<std::vector<double>> values;
            for (const std::string& line : test::SplitLines(test::ReadFile(file.string()))) {
                std::istringstream words(line);
                std::vector<double> row;
                for (double v; words >> v;) row.push_back(v);
                if (row.size() > 5 && row[0] == 2025 && row[2] == 2) values.push_back(row);
            }
            return values;
        };
        const auto expected = rows(whole.path() / "output" / "Qstat.tab");
        const auto got = rows(second.path() / "output" / "Qstat.tab");
        ASSERT_EQ(got.size(), 24u);
        ASSERT_EQ(got.size(), expected.size());
        for (std::size_t k = 0; k < got.size(); ++k)
            for (std::size_t c = 4; c < got[k].size() && c < expected[k].size(); ++c)
                EXPECT_NEAR(got[k][c], expected[k][c], 1e-4 * std::fabs(expected[k][c]) + 1e-6) << k << " " << c;
    }
}

// A daily chain whose state lives in one folder, on a disk that fills while
// the second day writes its end (the state grids and stacks are written, the
// storage content file, the largest file of the state, is not): the folder
// keeps the first day's state whole, and the second day run again from it
// equals the second day run from the untouched folder; under fluvorvzo64 and
// the TOPMODEL program.
TEST_F(FullModelRestart, AChainWhoseEndFailsInTheFolderOfItsStateGoesOnFromTheEarlierState) {
    // A program run on a disk that takes no file as large as the first day's
    // storage content file less limitBelow bytes.
    const auto limited = [](const char* program, const std::string& storage, long limitBelow) {
        return [=](const fs::path& dir, const std::string& control) {
            const auto limit = fs::file_size(dir / "state" / storage) - static_cast<std::uintmax_t>(limitBelow);
            const test::RunResult r = test::RunCommand(
                "trap '' XFSZ; ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 OMP_NUM_THREADS=2 "
                "prlimit --fsize=" + std::to_string(limit) + " timeout 900 " +
                    test::ShellQuote(test::ProgramPath(program)) + " " + control + " </dev/null",
                dir);
            EXPECT_NE(r.output.find("write error state/" + storage + ".part"), std::string::npos) << r.output;
            return r;
        };
    };
    {
        SCOPED_TRACE("fluvorvzo64");
        test::CheckFailedEndInOneFolder(basin, "demo.ctl", RunProgram,
                                        limited("fluvorvzo64", "storage_content_0", 4000),
                                        {"storage_content_0", "theta.stack", "hh.stack", "si.asc", "ssolid.asc",
                                         "heads1.asc", "surfstor.asc", "albedo.asc"});
    }
    {
        SCOPED_TRACE("fluvorvco64");
        ScratchDir scratchBasin("topmodel-basin");
        const fs::path own = TopmodelBasinWithFieldCapacity(basin, scratchBasin);
        test::CheckFailedEndInOneFolder(
            own, "topmodel.ctl",
            [](const fs::path& dir, const std::string& control) { return RunNamedProgram("fluvorvco64", dir, control); },
            limited("fluvorvco64", "storage_content", 1000),
            {"storage_content", "sd.asc", "suz.asc", "ssp.asc", "satt.asc", "si.asc", "albedo.asc"});
    }
}

// A run that ended between the renames of its state (here a rename that
// failed, the file it would replace then put back as a kill leaves it)
// leaves a folder whose list names the files still of the state before: a
// run that reads any file of that state is refused naming each of them (exit
// code 71), also one that takes only the snow, canopy, aquifer and crust
// grids (the soil's read switch 0), and so is a copy of the folder. Following
// the message gives the state the ended run wrote, and the run then goes on.
TEST_F(FullModelRestart, AStateLeftBetweenItsRenamesIsRefusedNamingTheFile) {
    ScratchDir first("first");
    test::PrepareSplitRun(basin, first.path(), "demo.ctl", {0, 1, 1}, {23, 1, 1}, false);
    const test::RunResult made = RunProgram(first.path(), "demo.ctl");
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const std::function<void(std::string&)> soilReadsNothing = [](std::string& t) {
        for (const char* flag : {"start from empty stores", "start without snow", "start without crust",
                                 "heads: computed from the soil's groundwater table"})
            test::split_detail::Replace(t, test::split_detail::Match(t, std::string("0 +# ") + flag), "1 #");
    };
    const std::function<void(std::string&)> asPrepared = [](std::string&) {};
    const struct {
        const char* what;
        std::string target;  // the file whose rename fails
        bool soilRead;
    } cases[] = {
        {"the soil's state read", "theta.stack", true},
        {"the soil's read switch 0, the snow's grids read", "sage.asc", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::function<void(std::string&)>& edit = c.soilRead ? asPrepared : soilReadsNothing;
        ScratchDir second("second"), third("third"), untouched("untouched");
        const test::RunResult failed = test::LeaveStateHalfReplaced(basin, first.path(), second.path(), "demo.ctl",
                                                                    c.target, c.soilRead, edit, RunProgram);
        ASSERT_EQ(failed.exitCode, 18) << failed.output;
        EXPECT_NE(failed.output.find("write error output/" + c.target +
                                     " ! (18): it could not be put in place; the state is half replaced: the files "
                                     "named in output/storage_content_0.renames whose drafts"),
                  std::string::npos)
            << failed.output;
        // The third day from the folder left.
        test::PrepareSplitRun(basin, third.path(), "demo.ctl", {0, 3, 1}, {23, 3, 1}, c.soilRead);
        std::string control = test::ReadFile(third.file("demo.ctl"));
        edit(control);
        test::WriteFile(third.file("demo.ctl"), control);
        fs::remove_all(third.path() / "state");
        fs::rename(second.path() / "output", third.path() / "state");
        const test::RunResult refused = RunProgram(third.path(), "demo.ctl");
        EXPECT_EQ(refused.exitCode, 71) << refused.output;
        const std::string named = "state/" + c.target + " (its new version beside it as state/" + c.target + ".part)";
        EXPECT_NE(refused.output.find(named), std::string::npos) << refused.output;
        EXPECT_NE(test::Diagnostics(third.path()).find(named), std::string::npos);
        // A copy of the folder by cp -r, each file with a time of its own, is
        // refused alike.
        ScratchDir copied("copied");
        ASSERT_EQ(test::RunCommand("cp -r " + test::ShellQuote(third.path().string() + "/.") + " .", copied.path())
                      .exitCode,
                  0);
        const test::RunResult copyRefused = RunProgram(copied.path(), "demo.ctl");
        EXPECT_EQ(copyRefused.exitCode, 71) << copyRefused.output;
        EXPECT_NE(copyRefused.output.find(named), std::string::npos) << copyRefused.output;
        // What the message says to do.
        for (const auto& entry : fs::directory_iterator(third.path() / "state"))
            if (refused.output.find("beside it as state/" + entry.path().filename().string() + ")") != std::string::npos)
                fs::rename(entry.path(), fs::path(entry.path()).replace_extension());
        fs::remove(third.path() / "state" / "storage_content_0.renames");
        test::PrepareSplitRun(basin, untouched.path(), "demo.ctl", {0, 2, 1}, {23, 2, 1}, c.soilRead);
        control = test::ReadFile(untouched.file("demo.ctl"));
        edit(control);
        test::WriteFile(untouched.file("demo.ctl"), control);
        test::CarryState(first.path(), untouched.path());
        ASSERT_EQ(RunProgram(untouched.path(), "demo.ctl").exitCode, 0);
        for (const auto& entry : fs::recursive_directory_iterator(untouched.path() / "output"))
            if (entry.is_regular_file()) {
                const fs::path rel = fs::relative(entry.path(), untouched.path() / "output");
                EXPECT_TRUE(test::ReadFile(entry.path().string()) == test::ReadFile((third.path() / "state" / rel).string()))
                    << rel << " is not the state the second day wrote";
            }
        const test::RunResult goesOn = RunProgram(third.path(), "demo.ctl");
        EXPECT_EQ(goesOn.exitCode, 0) << goesOn.output;
    }
}

// The TOPMODEL program's first state, written into an empty folder, whose
// renames stop at the standard grid "soil_storage" (a folder in its place):
// the grid is there only as its draft, and the run that reads the state
// reads that grid with the configuration, before any model is built. It is
// refused as the folder's list says (exit code 71, naming the grid), before
// any attempt to open the grid.
TEST_F(FullModelRestart, AFirstStateLeftBetweenItsRenamesIsRefusedBeforeItsGridsAreRead) {
    ScratchDir first("first"), second("second");
    test::PrepareSplitRun(basin, first.path(), "topmodel.ctl", {0, 1, 1}, {23, 1, 1}, false);
    fs::create_directories(first.path() / "output" / "soil_storage" / "kept");
    const test::RunResult failed = RunNamedProgram("fluvorvco64", first.path(), "topmodel.ctl");
    ASSERT_EQ(failed.exitCode, 18) << failed.output;
    fs::remove_all(first.path() / "output" / "soil_storage");
    ASSERT_TRUE(fs::exists(first.path() / "output" / "soil_storage.part"));
    test::PrepareSplitRun(basin, second.path(), "topmodel.ctl", {0, 2, 1}, {23, 2, 1}, true);
    for (const auto& entry : fs::directory_iterator(first.path() / "output"))
        if (entry.is_regular_file()) fs::rename(entry.path(), second.path() / "state" / entry.path().filename());
    const test::RunResult refused = RunNamedProgram("fluvorvco64", second.path(), "topmodel.ctl");
    EXPECT_EQ(refused.exitCode, 71) << refused.output;
    EXPECT_NE(refused.output.find("state/soil_storage (its new version beside it as state/soil_storage.part)"),
              std::string::npos)
        << refused.output;
    EXPECT_EQ(refused.output.find("error opening"), std::string::npos) << refused.output;
}

// Two runs into one output folder at once (a scheduled run and a manual
// re-run of the days, the first here held once it is built: stopped by a
// signal, since its steps on this small basin end before a Ctrl-C menu
// could be relied on to open):
// the second is refused before it writes anything there (exit code 76),
// naming the folder and the run that holds it; the first ends as it would
// alone, its state and every other output those of a run alone.
TEST_F(FullModelRestart, ASecondRunIntoTheFolderOfARunningOneIsRefusedAtItsStart) {
    ScratchDir dir("two-runs"), alone("alone");
    for (const ScratchDir* d : {&dir, &alone})
        test::PrepareSplitRun(basin, d->path(), "demo.ctl", {0, 1, 1}, {23, 10, 1}, false);
    ASSERT_EQ(RunProgram(alone.path(), "demo.ctl").exitCode, 0);
    std::string other = test::ReadFile(dir.file("demo.ctl"));
    test::split_detail::SetNumberBefore(other, "end hour", 22);
    test::WriteFile(dir.file("other.ctl"), other);
    test::RunningProgram first(dir.path(), {test::ProgramPath("fluvorvzo64"), "demo.ctl"}, std::chrono::seconds(300));
    ASSERT_TRUE(first.WaitFor("end of initialization reached")) << first.seen;
    ::kill(first.Pid(), SIGSTOP);
    ASSERT_TRUE(first.Alive()) << "the first run ended before it was held: " << first.seen;
    const test::RunResult second = test::RunCommand(
        test::ShellQuote(test::ProgramPath("fluvorvzo64")) + " other.ctl -diagfile:other.xml </dev/null", dir.path());
    EXPECT_EQ(second.exitCode, 76) << second.output;
    EXPECT_NE(second.output.find("the output folder output/ is in use by another run (process " +
                                 std::to_string(first.Pid()) + " on "),
              std::string::npos)
        << second.output;
    ::kill(first.Pid(), SIGCONT);
    EXPECT_EQ(first.Wait(), 0) << first.seen;
    EXPECT_EQ(test::OutputDifferences(test::RunOutputs(alone.path() / "output", {}),
                                      test::RunOutputs(dir.path() / "output", {})),
              "");
}

// Drafts no run left between its renames are none of the state: a ".part"
// beside an input grid (a download cut short) and the drafts, cut short, of
// a run killed before its renames (the tracers' grids among them), also
// where a later run has put its state in place since; the run takes the
// state in place and equals the run from the untouched folder. A
// run whose first draft cannot be made (its output folder cannot take the
// state) ends with exit code 18 before its steps.
TEST_F(FullModelRestart, DraftsThatAreNotTheStatesOwnAreLeftAside) {
    ScratchDir first("first"), reference("reference");
    test::PrepareSplitRun(basin, first.path(), "demo.ctl", {0, 1, 1}, {23, 1, 1}, false, true);
    ASSERT_EQ(RunProgram(first.path(), "demo.ctl").exitCode, 0);
    const auto prepare = [&](const ScratchDir& dir) {
        test::PrepareSplitRun(basin, dir.path(), "demo.ctl", {0, 2, 1}, {23, 2, 1}, true, true);
        test::CarryState(first.path(), dir.path());
    };
    prepare(reference);
    ASSERT_EQ(RunProgram(reference.path(), "demo.ctl").exitCode, 0);
    std::vector<std::string> stateFiles, othersThanTheFirst;
    for (const auto& entry : fs::directory_iterator(first.path() / "output"))
        if (entry.is_regular_file()) {
            stateFiles.push_back(entry.path().filename().string());
            if (stateFiles.back() != "storage_content_0") othersThanTheFirst.push_back(stateFiles.back());
        }
    std::string inputGrid;
    for (const auto& entry : fs::directory_iterator(basin / "grids")) inputGrid = entry.path().filename().string();
    const struct {
        const char* what;
        std::vector<std::string> drafts;  // under state/, each cut to half of its file
    } cases[] = {
        {"a .part beside an input grid", {"grids/" + inputGrid}},
        {"the drafts of a run killed before its renames", stateFiles},
        // A later run, of other settings, wrote the state in place since.
        {"the drafts an older run left beside a later state", othersThanTheFirst},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir("drafts");
        prepare(dir);
        for (const std::string& name : c.drafts) {
            const std::string text = test::ReadFile(dir.file("state/" + name));
            test::WriteFile(dir.file("state/" + name + ".part"), text.substr(0, text.size() / 2));
        }
        const test::RunResult r = RunProgram(dir.path(), "demo.ctl");
        ASSERT_EQ(r.exitCode, 0) << r.output;
        int compared = 0;
        EXPECT_EQ(test::CompareChain(reference.path(), {dir.path()}, compared), std::vector<std::string>{});
    }
    {
        SCOPED_TRACE("the first draft cannot be made");
        ScratchDir dir("no-first-draft");
        prepare(dir);
        fs::create_directories(dir.path() / "output" / "storage_content_0.part" / "kept");
        const test::RunResult r = RunProgram(dir.path(), "demo.ctl");
        EXPECT_EQ(r.exitCode, 18) << r.output;
        EXPECT_NE(r.output.find("write error output/storage_content_0.part ! (18): the state of this run could not be "
                                "written there at its end; the run ends before its steps"),
                  std::string::npos)
            << r.output;
        // No step made: the statistics hold their headers alone, and no file
        // of the state (nor a draft) was written.
        for (const char* statistic : {"si.sta", "qdsr.sta"})
            EXPECT_LT(fs::file_size(dir.path() / "output" / statistic),
                      fs::file_size(reference.path() / "output" / statistic))
                << statistic;
        for (const char* name : {"storage_content_0", "theta.stack", "theta.stack.part"})
            EXPECT_FALSE(fs::exists(dir.path() / "output" / name)) << name;
    }
}

// The storage content file records the step its state is of: a run that
// starts elsewhere than at the step after it (a forecast's state left in the
// historical run's folder, or a spin-up's state on purpose) still runs, with
// a WARNING that names both dates.
TEST_F(FullModelRestart, AStateOfAnotherStepIsTakenWithAWarningNamingBothDates) {
    ScratchDir first("first");
    test::PrepareSplitRun(basin, first.path(), "demo.ctl", {0, 1, 1}, {23, 2, 1}, false);
    const auto made = RunProgram(first.path(), "demo.ctl");
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const std::string warning = test::kStateOfAnotherStep +
                                "state/storage_content_0 was written at the step of 2.1.2025 23:00, not at the step "
                                "before the start of this run (";
    const struct {
        const char* what;
        test::SplitDate start;
        std::string message;  // none where no WARNING is written
    } cases[] = {
        {"from the step after the state", {0, 3, 1}, ""},
        {"from a day before the state", {0, 2, 1}, warning + "2.1.2025 0:00)"},
        {"from an hour after the step after the state", {1, 3, 1}, warning + "3.1.2025 1:00)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir second("second");
        test::PrepareSplitRun(basin, second.path(), "demo.ctl", c.start, {2, 3, 1}, true, false, true);
        test::CarryState(first.path(), second.path());
        const auto r = RunProgram(second.path(), "demo.ctl");
        EXPECT_EQ(r.exitCode, 0) << r.output;
        const std::string diag = test::Diagnostics(second.path());
        if (c.message.empty()) {
            EXPECT_EQ(diag.find(test::kStateOfAnotherStep), std::string::npos);
        } else {
            EXPECT_NE(diag.find(c.message), std::string::npos) << c.message;
        }
    }
}

}  // namespace
}  // namespace fluvor
