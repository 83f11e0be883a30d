// Runs whose water balance scripts/water-balance prints, as a user makes it:
// the small copy of the demo (its generator's coarse valley) with what the
// balance reads written, the same run ended after its first step for the
// start of the balance, and readers of the script's rows and of the files
// the runs write. Fixtures that several capabilities' tests share: a lake
// on the lowest cell of a sub-basin, the full lake, the TOPMODEL program's
// control file made ready for its balance.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "mpi/demo_cloudburst.h"
#include "mpi/demo_observations.h"
#include "mpi/glacier_demo.h"
#include "mpi/split_run.h"
#include "support/demo_step.h"
#include "support/ascii_grid.h"
#include "support/test_support.h"

namespace fluvor::test {

namespace fs = std::filesystem;

// The basin column (the last) of every data row of a statistics file.
inline std::vector<double> BasinColumn(const fs::path& file) {
    std::vector<double> values;
    const auto lines = test::SplitLines(ReadFile(file.string()));
    for (std::size_t k = 3; k < lines.size(); ++k) {
        if (lines[k].empty()) continue;
        values.push_back(std::stod(lines[k].substr(lines[k].rfind('\t') + 1)));
    }
    return values;
}

// The basin value (last column) of the script's row that starts with label.
inline double Printed(const std::string& output, const std::string& label) {
    std::istringstream in(output);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("  " + label, 0) == 0 || line.rfind(label, 0) == 0) return std::stod(line.substr(line.rfind(' ')));
    ADD_FAILURE() << "no row " << label << " in\n" << output;
    return 0;
}

// The values of the script's row that starts with label: the sub-basins',
// then the basin's.
inline std::vector<double> PrintedRow(const std::string& output, const std::string& label) {
    std::istringstream in(output);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("  " + label, 0) != 0 && line.rfind(label, 0) != 0) continue;
        std::istringstream values(line.substr(line.find(label) + label.size()));
        std::vector<double> row;
        for (double v; values >> v;) row.push_back(v);
        return row;
    }
    ADD_FAILURE() << "no row " << label << " in\n" << output;
    return {};
}

// The control file with what the balance reads, as make demo has it: the
// statistics of the balance every step, the heads of the deep aquifer and the
// ponds at the end of the run (the baseflow on its way to the columns is in
// the storage content file), the rain and snowfall grids summed over the run.
inline std::string EveryStepControl(const std::string& control) {
    const std::regex daily("\n(rain|snow|etr|qice|qfirn|irr_sw|irr_gw|gwin|qgsr|si|snowstor|sb2|srstor)\\.sta [0-9]+");
    std::string everyStep = std::regex_replace(control, daily, "\n$1.sta 2001");
    test::ReplaceOnce(everyStep, "\npond.asc\n0\n", "\npond.asc\n3\n");
    if (const auto heads = everyStep.find("\nheads2.asc"); heads != std::string::npos) {
        const auto at = everyStep.find('\n', heads + 1) + 1;
        EXPECT_EQ(everyStep.compare(at, 3, "50\n"), 0) << "heads2.asc";
        everyStep[at + 1] = '3';
    }
    for (const char* grid : {"\nrain.asc", "\nsnow.asc"}) {
        const auto at = everyStep.find('\n', everyStep.find(grid) + 1) + 1;
        EXPECT_EQ(everyStep.compare(at, 2, "0\n"), 0) << grid;
        everyStep.replace(at, 1, "10");
    }
    // The tracers' statistics every step, their stores at the end of the run.
    everyStep = std::regex_replace(everyStep, std::regex("statcode = [0-9]+ gridcode = [0-9]+"),
                                   "statcode = 2001 gridcode = 3");
    return everyStep;
}

// The control file running from start to end (hour, day, month, year each).
inline std::string WithPeriod(std::string control, const std::vector<const char*>& values) {
    const auto time = control.find("\n[model_time]\n");
    EXPECT_NE(time, std::string::npos);
    if (time == std::string::npos) return control;
    std::size_t at = time + 14;
    for (const char* value : values) {
        const std::size_t end = control.find_first_of(" \t\n", at);
        control.replace(at, end - at, value);
        at = control.find('\n', at) + 1;
    }
    return control;
}

// The same run as the basin's ended after its first step, in first: the
// start of the balance. A coupled run's partner (partner, the script of one
// coupling) runs beside it with the grids it copies (the basin's *.asc).
// controlName and program: the run's control file in the basin and the
// program that runs it; launcher, when given, starts the program (mpirun and
// its options).
inline void RunFirstStep(const fs::path& basin, const fs::path& first, const std::string& partner = "",
                  const std::string& controlName = "demo.ctl", const std::string& program = "fluvorvzo64",
                  const std::string& launcher = "") {
    fs::create_directories(first / "output" / "grids");
    fs::copy(basin / "grids", first / "grids", fs::copy_options::recursive);
    fs::copy(basin / "stations", first / "stations", fs::copy_options::recursive);
    const std::regex endDate("(\n\\[model_time\\]\n(\\S+)[^\n]*\n(\\S+)[^\n]*\n(\\S+)[^\n]*\n(\\S+)[^\n]*\n)"
                             "\\S+([^\n]*\n)\\S+([^\n]*\n)\\S+([^\n]*\n)\\S+");
    const std::string control = ReadFile((basin / controlName).string());
    ASSERT_TRUE(std::regex_search(control, endDate));
    test::WriteFile((first / controlName).string(), std::regex_replace(control, endDate, "$1$2$6$3$7$4$8$5"));
    std::string command = launcher + ShellQuote(test::ProgramPath(program)) + " " + controlName;
    if (!partner.empty()) {
        for (const auto& entry : fs::directory_iterator(basin))
            if (entry.is_regular_file() && entry.path().extension() == ".asc")
                fs::copy_file(entry.path(), first / entry.path().filename());
        test::WriteFile((first / "partner.sh").string(), partner);
        command = "(sh partner.sh > partner.log 2>&1 & " + command + " </dev/null; code=$?; wait; exit $code)";
    }
    const auto firstStep = RunCommand(command, first);
    ASSERT_EQ(firstStep.exitCode, 0) << firstStep.output;
    ASSERT_EQ(BasinColumn(first / "output" / "etr.sta").size(), 1u);
}

// The small copy of the demo with the given models, run over the period
// (hour, day, month, year of its start and end) with what the balance reads
// (and prepare's changes to the basin's files, if any), and the script's
// balance of it from the end of its first
// step, in balance (and the run's own output in run, if given).
inline void BalanceOfSmallCopy(const fs::path& dir, const std::string& models, int hours,
                        const std::vector<const char*>& period, test::RunResult& balance,
                        const std::function<void(const fs::path&)>& prepare = nullptr, int cellsize = 2000,
                        test::RunResult* run = nullptr, const std::string& grid = "--ncols 13 --nrows 10 --seed 2") {
    const fs::path basin = dir / "basin";
    const auto made = RunCommand("python3 " + ShellQuote((std::filesystem::path(FLUVOR_SOURCE_DIR) / "examples/demo/generate.py").string()) + " " +
                                     grid + " --cellsize " + std::to_string(cellsize) + " --hours " +
                                     std::to_string(hours) + " --models " + models + " --out " +
                                     ShellQuote(basin.string()),
                                 dir);
    ASSERT_EQ(made.exitCode, 0) << made.output;
    fs::create_directories(basin / "output" / "grids");
    test::WriteFile((basin / "demo.ctl").string(),
                    WithPeriod(EveryStepControl(ReadFile((basin / "demo.ctl").string())), period));
    if (prepare) prepare(basin);
    const auto ran = RunCommand(ShellQuote(test::ProgramPath("fluvorvzo64")) + " demo.ctl", basin);
    ASSERT_EQ(ran.exitCode, 0) << ran.output;
    if (run) *run = ran;
    const fs::path first = dir / "first";
    RunFirstStep(basin, first);
    if (::testing::Test::HasFatalFailure()) return;
    balance = RunCommand("python3 " + ShellQuote((std::filesystem::path(FLUVOR_SOURCE_DIR) / "scripts/water-balance").string()) +
                             " demo.ctl --start-state " + ShellQuote((first / "output").string()),
                         basin);
    ASSERT_EQ(balance.exitCode, 0) << balance.output;
}

// The rows of a reservoir's or lake's file: its level and volume and the m3
// of each term of its balance.
struct ReservoirRow {
    double level = 0, volume = 0;
    double qin = 0, qout = 0, irrigation = 0, groundwater = 0, evaporation = 0, precipitation = 0, change = 0,
           abstraction = 0, error = 0;
};

inline std::vector<ReservoirRow> ReservoirRows(const fs::path& file) {
    std::vector<ReservoirRow> rows;
    for (const std::string& line : test::SplitLines(ReadFile(file.string()))) {
        if (line.empty() || !std::isdigit(static_cast<unsigned char>(line[0]))) continue;
        std::vector<double> v;
        std::istringstream fields(line);
        // "nan" and "-nan" are read as what they are.
        for (std::string word; fields >> word;) v.push_back(std::strtod(word.c_str(), nullptr));
        if (v.size() < 34) continue;
        ReservoirRow r;
        r.level = v[4];
        r.volume = v[6];
        double* terms[] = {&r.qin, &r.qout, &r.irrigation, &r.groundwater, &r.evaporation, &r.precipitation,
                           &r.change, &r.abstraction, &r.error};
        for (int t = 0; t < 9; ++t) *terms[t] = v[static_cast<std::size_t>(7 + 3 * t)];
        rows.push_back(r);
    }
    return rows;
}

// The lowest cell of sub-basin zone of the small copy made a lake with the
// code given, its top depth m above its bottom, and the other cells ponding
// up to otherPonding m; the grids join the control file's standard grids.
// Returns the lake's cell (row, column); row 0 when the sub-basin has none.
inline std::pair<int, int> AddLakeOnLowestCell(const fs::path& basin, std::string& control, int zone, int code,
                                        const std::string& depth, const std::string& otherPonding) {
    const test::AsciiGrid zones = test::ReadAsciiGrid((basin / "grids/zones.asc").string());
    const test::AsciiGrid dem = test::ReadAsciiGrid((basin / "grids/dem.asc").string());
    int lakeRow = 0, lakeCol = 0;
    for (int r = 1; r <= zones.nrows; ++r)
        for (int c = 1; c <= zones.ncols; ++c)
            if (zones.At(r, c) == zone && (lakeRow == 0 || dem.At(r, c) < dem.At(lakeRow, lakeCol)))
                lakeRow = r, lakeCol = c;
    EXPECT_GT(lakeRow, 0) << "sub-basin " << zone;
    if (lakeRow == 0) return {0, 0};
    std::string codes, maxPond;
    const auto lines = test::SplitLines(ReadFile((basin / "grids/zones.asc").string()));
    for (std::size_t k = 0; k < 6; ++k) codes += lines[k] + "\n", maxPond += lines[k] + "\n";
    for (int r = 1; r <= zones.nrows; ++r)
        for (int c = 1; c <= zones.ncols; ++c) {
            const bool lake = r == lakeRow && c == lakeCol;
            const bool inside = zones.At(r, c) != zones.nodata;
            codes += (lake ? std::to_string(code) : "-9999") + (c == zones.ncols ? "\n" : " ");
            maxPond += (lake ? depth : (inside ? otherPonding : "-9999")) + (c == zones.ncols ? "\n" : " ");
        }
    test::WriteFile((basin / "grids/lake.asc").string(), codes);
    test::WriteFile((basin / "grids/maxpond.asc").string(), maxPond);
    test::AddStandardGrids(control,
                           {"grids/lake.asc  lake_codes  fillcode = 0  readcode = 1  writecode = 0\n",
                            "grids/maxpond.asc  max_ponding_storage  fillcode = 0  readcode = 1  writecode = 0\n"});
    test::ReplaceOnce(control, "0         # no ponding", "1         # ponding");
    return {lakeRow, lakeCol};
}

// The demo's reservoir 1 made a lake on the lowest cell of sub-basin 3 of the
// small copy (4 km2, its top 2 m above its bottom: 8 million m3 at the top),
// all but full at the start, with the release rule of the reservoir; no other
// cell ponds. The canopy of the lake cell's land use holds no rain, so that
// the lake gets all the rain that falls on it. With the aquifer on, the
// aquifer's heads take in the ponds, which lakes need there, and the grids
// are written in double precision: the deep layer's heads of about 1 000 m
// in single precision are off by up to 3e-5 m, which moves the basin's
// balance by 5e-6 of its rain. Returns the lake's cell.
inline std::pair<int, int> AddFullLake(const fs::path& basin, bool aquifer) {
    std::string control = ReadFile((basin / "demo.ctl").string());
    const std::pair<int, int> cell = AddLakeOnLowestCell(basin, control, 3, 1, "2", "0");
    if (cell.first == 0) return cell;
    const test::AsciiGrid landuse = test::ReadAsciiGrid((basin / "grids/landuse.asc").string());
    const std::string use = "\n" + std::to_string(static_cast<int>(landuse.At(cell.first, cell.second))) + " ";
    const std::size_t block = control.find(use, control.find("[landuse_table]"));
    const std::size_t capacity = control.find("IntercepCap = ", block);
    if (block == std::string::npos || capacity > control.find('}', block)) {
        ADD_FAILURE() << "no interception capacity of land use" << use;
        return cell;
    }
    control.replace(capacity, control.find(';', capacity) - capacity, "IntercepCap = 0");
    test::ReplaceOnce(control, "V0 = 1e7 A0 = 1.5e6 W0 = 6.67", "V0 = 7.9e6");
    if (aquifer) {
        test::ReplaceOnce(control, "0         # no ponds", "1         # ponds");
        test::ReplaceOnce(control, "DefaultOutputDirectory = ", "WriteDoubleGrids = 1\nDefaultOutputDirectory = ");
    }
    control += "\n[lake_model]\n1\n1\n0.08\n0.001\n0\n";
    test::WriteFile((basin / "demo.ctl").string(), control);
    return cell;
}

// The sum of the numbers that follow marker on the lines of data
// assimilation in a run's output.
inline double SumOfAssimilated(const std::string& output, const std::string& marker, int& lines) {
    double sum = 0;
    lines = 0;
    for (const std::string& line : test::SplitLines(output)) {
        const std::size_t at = line.find(marker);
        if (line.find("data assimilation, ") == std::string::npos || at == std::string::npos) continue;
        sum += std::stod(line.substr(at + marker.size()));
        ++lines;
    }
    return sum;
}

// The TOPMODEL variant's control file with what its balance reads: the
// statistics every step, the rain and snowfall grids summed over the run,
// and at the end of the run, in double precision, the grids of the stores
// no statistic holds in mm (the root zone's relative moisture, its inactive
// part, the drainage and interflow storages).
// The TOPMODEL variant's statistics that its balance reads written every
// step, and its rain and snowfall grids summed over the run.
inline std::string TopmodelBalanceStatistics(std::string control) {
    control = std::regex_replace(control, std::regex("\n(rain|snow|etr|si|snowstor|qg)\\.sta [0-9]+"), "\n$1.sta 2001");
    for (const char* grid : {"\nrain.asc", "\nsnow.asc"}) {
        const auto at = control.find('\n', control.find(grid) + 1) + 1;
        control.replace(at, 1, "10");
    }
    return control;
}

inline std::string TopmodelEveryStepControl(std::string control) {
    control = TopmodelBalanceStatistics(control);
    test::ReplaceOnce(control, "defaultValue = 0.5  writecode = 0", "defaultValue = 0.5  writecode = 3");
    for (const char* grid : {"\nsuz.asc", "\nsif.asc", "\nsbia.asc", "\nnfkia.asc"}) {
        const auto at = control.find('\n', control.find(grid) + 1) + 1;
        EXPECT_EQ(control.compare(at, 2, "0\n"), 0) << grid;
        control[at] = '3';
    }
    test::ReplaceOnce(control, "DefaultOutputDirectory = ", "WriteDoubleGrids = 1\nDefaultOutputDirectory = ");
    return control;
}

// The zone grid's header and a grid of its cells, value(inside the basin,
// row, column) each.
inline void WriteLikeZones(const fs::path& basin, const fs::path& file,
                    const std::function<std::string(bool, int, int)>& value) {
    const auto lines = test::SplitLines(ReadFile((basin / "grids/zones.asc").string()));
    const test::AsciiGrid zones = test::ReadAsciiGrid((basin / "grids/zones.asc").string());
    std::string text;
    for (std::size_t k = 0; k < 6; ++k) text += lines[k] + "\n";
    for (int r = 1; r <= zones.nrows; ++r)
        for (int c = 1; c <= zones.ncols; ++c)
            text += value(zones.At(r, c) != zones.nodata, r, c) + (c == zones.ncols ? "\n" : " ");
    test::WriteFile(file.string(), text);
}

// Snow observed where the cell had none: 40 mm (5 % of it liquid water) on
// every cell of the small copy at 01 h of 1 January, read by the data
// assimilation of a cold start; the air held at air deg C, dry until 03 h
// and then rain mm of precipitation an hour.
inline void AddObservedSnowAtOneOClock(const fs::path& basin, double air, int rain) {
    ChangeStationValues(basin / "stations/temperature.dat", [air](double) { return air; });
    std::string precipitation;
    const std::string wet = " " + std::to_string(rain);
    for (const std::string& line : SplitLines(ReadFile((basin / "stations/precipitation.dat").string()))) {
        std::istringstream fields(line);
        std::string year, month, day, hour;
        if (line.empty() || !std::isdigit(static_cast<unsigned char>(line[0])) ||
            !(fields >> year >> month >> day >> hour)) {
            precipitation += line + "\n";
            continue;
        }
        const std::string amount = std::stoi(hour) >= 3 ? wet : " 0";
        precipitation += year + " " + month + " " + day + " " + hour;
        for (std::string v; fields >> v;) precipitation += amount;
        precipitation += "\n";
    }
    WriteFile((basin / "stations/precipitation.dat").string(), precipitation);
    WriteObservedSnow(basin / "grids/zones.asc", basin / "grids/observed.asc", basin / "grids/snow.list",
                      "grids/observed.asc", {{1, 1}});
    std::string control = ReadFile((basin / "demo.ctl").string());
    control += "\n[data_assimilation]\n1\n$time\n1\n" + ObservedSnowRule("grids/snow.list");
    WriteFile((basin / "demo.ctl").string(), control);
}

// glacier.ctl of a basin made by MakeGlacierUpdateBasin as the balance reads
// it, from the start of 1 January to the end hour and day of January: the
// statistics of the balance every step, the rain and snowfall grids summed
// over the run, the tracers' statistics every step and their stores at the
// end of the run.
inline std::string GlacierBalanceControl(const fs::path& basin, int hour, int day) {
    std::string t = std::regex_replace(
        ReadFile((basin / "glacier.ctl").string()),
        std::regex("\n(rain|snow|etr|si|sb2|snowglac|massbalance|qfirn|qice|qsgl|qglac|qd|qi|qb)\\.sta [0-9]+"),
        "\n$1.sta 2001");
    for (const char* grid : {"\nrain.asc", "\nsnow.asc"}) {
        const std::size_t at = t.find('\n', t.find(grid) + 1) + 1;
        EXPECT_EQ(t.compare(at, 2, "0\n"), 0) << grid;
        t.replace(at, 1, "10");
    }
    t = std::regex_replace(t, std::regex("statcode = [0-9]+ gridcode = [0-9]+"), "statcode = 2001 gridcode = 3");
    split_detail::SetNumberBefore(t, "end hour", hour);
    split_detail::SetNumberBefore(t, "end day", day);
    split_detail::SetNumberBefore(t, "end month", 1);
    return t;
}

// glacier.ctl of basin (made by MakeGlacierUpdateBasin) run from the start
// of 1 January to the end of the 3rd and, in first, the same run ended after
// its first step; the script's balance of the run from the end of that step
// on in balance (and the run's own output in ran, if given).
inline void GlacierBalanceOfThreeDays(const fs::path& basin, const fs::path& first, RunResult& balance,
                                      RunResult* ran = nullptr) {
    WriteFile((basin / "balance.ctl").string(), GlacierBalanceControl(basin, 23, 3));
    const auto run = RunCommand(ShellQuote(ProgramPath("fluvorvzo64")) + " balance.ctl", basin);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    if (ran) *ran = run;
    fs::create_directories(first / "output" / "grids");
    for (const char* part : {"grids", "stations"}) fs::copy(basin / part, first / part, fs::copy_options::recursive);
    WriteFile((first / "balance.ctl").string(), GlacierBalanceControl(basin, 0, 1));
    const auto firstStep = RunCommand(ShellQuote(ProgramPath("fluvorvzo64")) + " balance.ctl", first);
    ASSERT_EQ(firstStep.exitCode, 0) << firstStep.output;
    balance = RunCommand("python3 " + ShellQuote((fs::path(FLUVOR_SOURCE_DIR) / "scripts/water-balance").string()) +
                             " balance.ctl --start-state " + ShellQuote((first / "output").string()),
                         basin);
    ASSERT_EQ(balance.exitCode, 0) << balance.output;
}

// The basin of MakeGlacierUpdateBasin (the given models, newGlaciers and
// melting) in dir/basin, prepare's changes to its files first (if any), and
// its balance of three days (GlacierBalanceOfThreeDays, the first step in
// dir/first).
inline void GlacierUpdateBalance(const fs::path& dir, const std::string& models, const std::string& newGlaciers,
                                 bool melting, RunResult& balance,
                                 const std::function<void(const fs::path&)>& prepare = nullptr,
                                 RunResult* ran = nullptr) {
    const fs::path basin = dir / "basin";
    MakeGlacierUpdateBasin(basin, models, newGlaciers, melting);
    if (::testing::Test::HasFatalFailure()) return;
    if (prepare) prepare(basin);
    GlacierBalanceOfThreeDays(basin, dir / "first", balance, ran);
}

}  // namespace fluvor::test
