// Meteorological inputs interpolated by fluvorvzo64 on a basin of 6 x 5
// cells: the grids it writes compared with values computed here from the
// station data by the formulas of each method, its statistics, and the
// messages and codes of bad input files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "mpi/demo_basin.h"
#include "mpi/meteo_option_basins.h"
#include "support/ascii_grid.h"
#include "support/small_basin.h"
#include "support/station_file.h"
#include "support/test_support.h"

namespace fluvor {
namespace {

using test::AsciiGrid;
using test::AsciiGridText;
using test::ReadDoubleGrid;
using test::ReadFile;
using test::ScratchDir;
using test::SmallBasin;
using test::Station;
using test::StationFile;
using test::WriteFile;

constexpr int kCols = 6;
constexpr int kRows = 5;
constexpr double kNodata = -9999;

// Zones 1 (west) and 2 (east); the cell in row 5, column 1 lies outside.
double Zone(int row, int col) { return row == 5 && col == 1 ? kNodata : (col <= 3 ? 1 : 2); }
// A valley: low in the middle columns, rising to the north.
double Elevation(int row, int col) { return 400 + 150 * std::abs(col - 3.5) + 60 * (kRows - row); }
// The cell coordinates the configuration computes: lower-left corners.
double CellX(int col) { return 1000 + (col - 1) * 100.0; }
double CellY(int row) { return 2000 + (kRows - row) * 100.0; }

struct Section {
    int method = 1;
    std::string stationLines = "stations.dat";
    std::string parameterLine = "none";
    int writeCode = 2;
    std::string statistics = "out_v.sta 0";
    double scaling = 1.0;
    double weight = 2.0;
    double maxDistance = 50000;
    double lower = -1000, lowerReplacement = -1000, upper = 1000, upperReplacement = 1000;

    std::string Text() const {
        std::ostringstream out;
        out.precision(17);
        out << method << "\n" << stationLines << "\n" << parameterLine << "\nout_v.asc\n" << writeCode << "\n"
            << scaling << "\n" << statistics << "\n9999\n" << weight << "\n0.5\n" << maxDistance << "\n0\n1.0\n"
            << lower << "\n" << lowerReplacement << "\n" << upper << "\n" << upperReplacement << "\n0\n";
        return out.str();
    }
};

// A run of one input "v" (or of the named inputs, the first written as
// "out_v") over the given hours.
struct MeteoRun {
    MeteoRun(const Section& section, const std::map<std::string, std::string>& files, int hours = 1,
             const std::vector<std::pair<std::string, Section>>& inputs = {}, const std::string& correction = "",
             const std::string& options = "", const std::map<std::string, std::string>& sections = {}) {
        SmallBasin basin(hours);
        // Grids in float64, to compare them closely.
        basin.control.Set("[output_interval]", "0\n0\n0\n60\nWriteDoubleGrids = 1\n");
        std::vector<std::pair<std::string, Section>> all = {{"v", section}};
        if (!inputs.empty()) all = inputs;
        std::string names;
        for (std::size_t k = 0; k < all.size(); ++k) {
            names += all[k].first + "\n";
            std::string text = all[k].second.Text();
            if (k > 0) text.replace(text.find("out_v.asc"), 9, "out_" + all[k].first + ".asc");
            basin.control.Set("[" + all[k].first + "]", text);
        }
        basin.control.Set("[meteo_data_count]", std::to_string(all.size()) + "\n");
        basin.control.Set("[meteo_names]", names);
        if (!correction.empty()) basin.control.Set("[precipitation_correction]", correction);
        for (const auto& [name, body] : sections) basin.control.Set(name, body);
        basin.Write(dir);
        std::vector<double> zones, dem;
        for (int r = 1; r <= kRows; ++r)
            for (int c = 1; c <= kCols; ++c) {
                zones.push_back(Zone(r, c));
                dem.push_back(Elevation(r, c));
            }
        WriteFile(dir.file("zones.asc"), AsciiGridText(kCols, kRows, zones));
        WriteFile(dir.file("dem.asc"), AsciiGridText(kCols, kRows, dem));
        for (const auto& [name, content] : files) WriteFile(dir.file(name), content);
        result = test::RunFluvor(dir, "basin.ctl" + options);
    }
    // The grids written per step, in step order.
    std::vector<AsciiGrid> StepGrids() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("out_v_", 0) == 0) names.push_back(entry.path().string());
        }
        std::sort(names.begin(), names.end());
        std::vector<AsciiGrid> grids;
        for (const std::string& n : names) grids.push_back(ReadDoubleGrid(n));
        return grids;
    }
    ScratchDir dir;
    test::RunResult result;
};

// Compares the inside cells of a written grid with expected(row, col).
void ExpectGrid(const AsciiGrid& grid, const std::function<double(int, int)>& expected, const std::string& what,
                double tolerance = 1e-6) {
    ASSERT_EQ(grid.ncols, kCols);
    for (int r = 1; r <= kRows; ++r)
        for (int c = 1; c <= kCols; ++c) {
            if (Zone(r, c) == kNodata) {
                EXPECT_EQ(grid.At(r, c), kNodata) << what;
                continue;
            }
            const double e = expected(r, c);
            EXPECT_NEAR(grid.At(r, c), e, tolerance * std::max(1.0, std::fabs(e)))
                << what << " row " << r << " col " << c;
        }
}

const std::vector<Station> kStations = {{500, 1050, 2150}, {800, 1420, 2390}, {650, 1200, 2200}, {1200, 1210, 2410}};
const std::vector<double> kValues = {4.0, -2.5, 7.25, 1.0};

// Inverse squared distances of the stations within the radius (a station on
// the point at distance 1), skipping station skip.
double IdwOf(const std::vector<Station>& stations, const std::function<double(int)>& value, double x, double y,
             double maxDistance = 1e300, int skip = -1) {
    double sw = 0, sv = 0;
    for (std::size_t i = 0; i < stations.size(); ++i) {
        if (static_cast<int>(i) == skip) continue;
        double d2 = std::pow(stations[i].x - x, 2) + std::pow(stations[i].y - y, 2);
        if (d2 == 0) d2 = 1;
        if (d2 > maxDistance * maxDistance) continue;
        sw += 1 / d2;
        sv += value(static_cast<int>(i)) / d2;
    }
    return sw == 0 ? -10000 : sv / sw;
}

double Idw(double x, double y, double maxDistance) {
    return IdwOf(kStations, [](int i) { return kValues[static_cast<std::size_t>(i)]; }, x, y, maxDistance);
}

TEST(MeteoInterpolation, InverseDistanceWithRadiusScalingAndLimits) {
    // Every cell has a station within 400 m, most not all four.
    Section s;
    s.maxDistance = 400;
    s.scaling = 1.5;
    s.lower = -3;
    s.lowerReplacement = -3.5;
    s.upper = 10;
    s.upperReplacement = 10.5;
    MeteoRun run(s, {{"stations.dat", StationFile(kStations, 1, [](int, int i) { return kValues[i]; })}});
    ASSERT_EQ(run.result.exitCode, 0) << run.result.output;
    const auto grids = run.StepGrids();
    ASSERT_EQ(grids.size(), 1u);
    ExpectGrid(
        grids[0],
        [&](int r, int c) {
            const double v = Idw(CellX(c), CellY(r), 400) * 1.5;
            return v < -3 ? -3.5 : (v > 10 ? 10.5 : v);
        },
        "idw");
    // The cell on station 3 takes the weight of distance 1, the cell next to
    // station 2 the lower replacement.
    EXPECT_GT(1.5 * Idw(1200, 2200, 400), 10);
    EXPECT_LT(1.5 * Idw(1400, 2400, 400), -3);
    EXPECT_EQ(grids[0].At(3, 3), 10.5);
    EXPECT_EQ(grids[0].At(1, 5), -3.5);
}

// The inside cells of the basin.
int InsideCells() {
    int cells = 0;
    for (int r = 1; r <= kRows; ++r)
        for (int c = 1; c <= kCols; ++c) cells += Zone(r, c) != kNodata;
    return cells;
}

// A station value that no section accepts: beyond the nodata value 9999.
constexpr double kUnreadable = -99999;

TEST(MeteoInterpolation, ACellWithoutAValueEndsTheRunUnlessTheMethodFallsBack) {
    // A lower limit of -5000 and its replacement -5000, as a section for rain
    // may give them: no cell without a value may come out as that amount.
    // Hour 0 of the stations is written as given, hour 1 with every value
    // unreadable when missingLater is set.
    const auto onLine = [](int, int i) { return 15 - 0.0065 * kStations[static_cast<std::size_t>(i)].altitude; };
    const auto given = [](int, int i) { return kValues[static_cast<std::size_t>(i)]; };
    const auto none = [](int, int) { return kUnreadable; };
    int outOfReach = 0;
    for (int r = 1; r <= kRows; ++r)
        for (int c = 1; c <= kCols; ++c)
            outOfReach += Zone(r, c) != kNodata && Idw(CellX(c), CellY(r), 150) == -10000;
    ASSERT_GT(outOfReach, 0);
    ASSERT_LT(outOfReach, InsideCells());
    struct Case {
        const char* what;
        int method;
        double weight;
        double maxDistance;
        std::function<double(int, int)> value;
        bool missingLater;
        // Cells without a value in hour 0; 0: the run ends normally.
        int cells;
        // Cells of both hours the inverse distances leave without a value.
        int warnings;
    };
    const Case cases[] = {
        {"no station within the maximum distance", 1, 2, 150, given, false, outOfReach, outOfReach},
        // e^-100000 is 0 for any distance above 1.01: only the cell on
        // station 3 (distance 1, weight 1) has a value.
        {"inverse distance weights that underflow", 1, 100000, 50000, given, false, InsideCells() - 1,
         InsideCells() - 1},
        {"no station with a valid value", 1, 2, 50000, none, false, InsideCells(), InsideCells()},
        {"no regression without a valid station", 10, 2, 50000, none, false, InsideCells(), 0},
        // Fallbacks: the regression where no station is in reach, the values
        // of the hour before where no station has one.
        {"regression and inverse distances", 11, 2, 150, onLine, false, 0, 2 * outOfReach},
        {"no valid station after an hour with values", 1, 2, 50000, given, true, 0, 0},
        {"no regression after an hour with one", 10, 2, 50000, onLine, true, 0, 0},
    };
    for (const Case& c : cases) {
        Section s;
        s.method = c.method;
        if (c.method >= 10) s.parameterLine = "3000 4000 100 0 10";
        s.weight = c.weight;
        s.maxDistance = c.maxDistance;
        s.lower = s.lowerReplacement = -5000;
        const auto value = [&](int k, int i) { return k == 1 && c.missingLater ? kUnreadable : c.value(k, i); };
        // With the per-cell warnings on.
        MeteoRun run(s, {{"stations.dat", StationFile(kStations, 2, value)}}, 2, {}, "", "",
                     {{"[output_interval]", "0\n1\n0\n60\nWriteDoubleGrids = 1\n"}});
        const auto grids = run.StepGrids();
        for (const auto& grid : grids)
            for (int r = 1; r <= kRows; ++r)
                for (int col = 1; col <= kCols; ++col)
                    if (Zone(r, col) != kNodata) EXPECT_GT(grid.At(r, col), -5000) << c.what;
        EXPECT_EQ(test::Occurrences(run.result.output, "no station within the specified search radius!"), c.warnings)
            << c.what;
        if (c.cells > 0) {
            EXPECT_EQ(run.result.exitCode, 75) << c.what << "\n" << run.result.output;
            EXPECT_NE(run.result.output.find("v on 01.01.2025 00:00: " + std::to_string(c.cells) +
                                             " cell(s) without a valid value"),
                      std::string::npos)
                << c.what << "\n" << run.result.output;
            EXPECT_TRUE(grids.empty()) << c.what;
            continue;
        }
        ASSERT_EQ(run.result.exitCode, 0) << c.what << "\n" << run.result.output;
        ASSERT_EQ(grids.size(), 2u) << c.what;
        if (c.missingLater) {
            ExpectGrid(grids[1], [&](int r, int col) { return grids[0].At(r, col); }, c.what);
            continue;
        }
        const auto expected = [&](int r, int col) {
            const double regression = 15 - 0.0065 * Elevation(r, col);
            const double idw = IdwOf(kStations, [&](int i) { return onLine(0, i); }, CellX(col), CellY(r), 150);
            return idw == -10000 ? regression : 0.5 * regression + 0.5 * idw;
        };
        ExpectGrid(grids[0], expected, c.what, 1e-9);
    }
}

TEST(MeteoInterpolation, ThiessenTakesTheLaterOfEquallyNearStations) {
    // Stations 1 and 2 are 100 m from the cell in row 4, column 2.
    const std::vector<Station> stations = {{500, 1000, 2100}, {500, 1200, 2100}, {500, 1500, 2400}};
    Section s;
    s.method = 4;
    MeteoRun run(s, {{"stations.dat", StationFile(stations, 1, [](int, int i) { return 10.0 * (i + 1); })}});
    ASSERT_EQ(run.result.exitCode, 0) << run.result.output;
    const auto grids = run.StepGrids();
    ASSERT_EQ(grids.size(), 1u);
    ExpectGrid(
        grids[0],
        [&](int r, int c) {
            double best = 1e300, value = 0;
            for (std::size_t i = 0; i < stations.size(); ++i) {
                const double d = std::hypot(stations[i].x - CellX(c), stations[i].y - CellY(r));
                if (d <= best) best = d, value = 10.0 * (i + 1);
            }
            return value;
        },
        "thiessen");
    EXPECT_EQ(grids[0].At(4, 2), 20);
}

TEST(MeteoInterpolation, ThiessenWithLapseRateFollowsTheElevationModel) {
    Section s;
    s.method = 12;
    s.parameterLine = "-0.0065 lapse rate";
    MeteoRun run(s, {{"stations.dat", StationFile(kStations, 1, [](int, int i) { return kValues[i]; })}});
    ASSERT_EQ(run.result.exitCode, 0) << run.result.output;
    const auto grids = run.StepGrids();
    ASSERT_EQ(grids.size(), 1u);
    ExpectGrid(
        grids[0],
        [&](int r, int c) {
            double best = 1e300;
            std::size_t nearest = 0;
            for (std::size_t i = 0; i < kStations.size(); ++i) {
                const double d = std::hypot(kStations[i].x - CellX(c), kStations[i].y - CellY(r));
                if (d < best) best = d, nearest = i;
            }
            return kValues[nearest] - 0.0065 * (Elevation(r, c) - kStations[nearest].altitude);
        },
        "lapse rate");
}

TEST(MeteoInterpolation, PTypeAfterASingleLapseRateKeepsEveryDryStationDry) {
    // Every station reports 0 mm: no cell gets rain from the lapse rate,
    // whatever its height above the nearest station.
    Section s;
    s.method = 12;
    s.parameterLine = "0.0005 P-type";
    MeteoRun run(s, {{"stations.dat", StationFile(kStations, 1, [](int, int) { return 0.0; })}});
    ASSERT_EQ(run.result.exitCode, 0) << run.result.output;
    const auto grids = run.StepGrids();
    ASSERT_EQ(grids.size(), 1u);
    ExpectGrid(grids[0], [](int, int) { return 0.0; }, "dry", 0);
}

TEST(MeteoInterpolation, BilinearOnAStationMeshReproducesAPlane) {
    // A 3 x 3 lattice around the grid; the values lie on a plane, which the
    // bilinear interpolation reproduces inside every lattice cell.
    std::vector<Station> lattice;
    for (double y : {1950.0, 2200.0, 2450.0})
        for (double x : {950.0, 1250.0, 1550.0}) lattice.push_back({500, x, y});
    const auto plane = [](double x, double y) { return 2 + 0.01 * (x - 1000) - 0.02 * (y - 2000); };
    Section s;
    s.method = 5;
    MeteoRun run(s, {{"stations.dat",
                 StationFile(lattice, 1, [&](int, int i) { return plane(lattice[i].x, lattice[i].y); })}});
    ASSERT_EQ(run.result.exitCode, 0) << run.result.output;
    const auto grids = run.StepGrids();
    ASSERT_EQ(grids.size(), 1u);
    ExpectGrid(grids[0], [&](int r, int c) { return plane(CellX(c), CellY(r)); }, "bilinear");
}

// The bilinear method takes the four stations around a cell from the station
// nearest to it, and of equally near stations from the first in the file.
// The lattice's middle column leans: its station at y 2000 stands 10 m west
// of x 1100, the one at y 2200 10 m east of it, and the cell at (1100, 2100)
// lies as near to the one as to the other. From the lower the cell lies in
// the lattice cell east of that column, from the upper in the one west of it:
// the order of the two in the file chooses between the two lattice cells.
TEST(MeteoInterpolation, BilinearTakesTheFirstOfEquallyNearStations) {
    const Station lower{500, 1090, 2000}, upper{500, 1110, 2200};
    const Station sw{500, 900, 2000}, se{500, 1300, 2000}, w{500, 900, 2200}, e{500, 1300, 2200};
    const std::vector<Station> top = {{500, 900, 2400}, {500, 1100, 2400}, {500, 1300, 2400}};
    // Not bilinear, so that the two lattice cells give different values.
    const auto value = [](const Station& s) { return 1 + std::pow((s.x - 900) / 100, 2) + (s.y - 2000) / 100; };
    // The value at (x, y) of the lattice cell with these corners.
    const auto bilinear = [&](const Station& upperRight, const Station& upperLeft, const Station& lowerLeft,
                              const Station& lowerRight, double x, double y) {
        const double u = (x - upperLeft.x) / (upperRight.x - upperLeft.x);
        const double t = (y - upperLeft.y) / (lowerLeft.y - upperLeft.y);
        return (1 - u) * (1 - t) * value(upperLeft) + u * (1 - t) * value(upperRight) +
               (1 - u) * t * value(lowerLeft) + u * t * value(lowerRight);
    };
    const double x = CellX(2), y = CellY(4);
    ASSERT_EQ(std::hypot(lower.x - x, lower.y - y), std::hypot(upper.x - x, upper.y - y));
    const double east = bilinear(e, upper, lower, se, x, y), west = bilinear(upper, w, sw, lower, x, y);
    ASSERT_GT(std::fabs(east - west), 0.1);
    for (const bool lowerFirst : {true, false}) {
        SCOPED_TRACE(lowerFirst ? "the lower station first" : "the upper station first");
        std::vector<Station> stations = {lowerFirst ? lower : upper, lowerFirst ? upper : lower, sw, se, w, e};
        stations.insert(stations.end(), top.begin(), top.end());
        Section s;
        s.method = 5;
        MeteoRun run(s, {{"stations.dat", StationFile(stations, 1, [&](int, int i) { return value(stations[i]); })}});
        ASSERT_EQ(run.result.exitCode, 0) << run.result.output;
        const auto grids = run.StepGrids();
        ASSERT_EQ(grids.size(), 1u);
        EXPECT_NEAR(grids[0].At(4, 2), lowerFirst ? east : west, 1e-9);
    }
}

TEST(MeteoInterpolation, GridListKeepsTheLastGridForMissingEntries) {
    std::vector<double> first, second;
    for (int k = 0; k < kRows * kCols; ++k) {
        first.push_back(k);
        second.push_back(100 + k);
    }
    // The last line as a spreadsheet exports it: its cell names a file whose
    // name holds a blank.
    const std::string list =
        "grids\nYY MM DD HH 100\nYY MM DD HH 1000\nYY MM DD HH 2000\nYY MM DD HH\n"
        "2025 1 1 0 a.asc\n2025 1 1 1 -9999\n2025\t1\t1\t2\tsecond grid.asc\r\n";
    Section s;
    s.method = 9;
    s.stationLines = "list.txt";
    s.parameterLine = "8.9e-5 0.0767 127 6e-6 0.098";
    MeteoRun run(s,
            {{"list.txt", list},
             {"a.asc", AsciiGridText(kCols, kRows, first)},
             {"second grid.asc", AsciiGridText(kCols, kRows, second)}},
            3);
    ASSERT_EQ(run.result.exitCode, 0) << run.result.output;
    const auto grids = run.StepGrids();
    ASSERT_EQ(grids.size(), 3u);
    const auto cell = [](int r, int c) { return (r - 1) * kCols + (c - 1); };
    ExpectGrid(grids[0], [&](int r, int c) { return cell(r, c); }, "first grid");
    ExpectGrid(grids[1], [&](int r, int c) { return cell(r, c); }, "-9999 keeps the first grid");
    ExpectGrid(grids[2], [&](int r, int c) { return 100 + cell(r, c); }, "second grid");

    // A list whose first entry is -9999 has no grid to keep.
    MeteoRun none(s, {{"list.txt", "grids\nYY MM DD HH 100\nYY MM DD HH 1000\nYY MM DD HH 2000\nYY MM DD HH\n"
                              "2025 1 1 0 -9999\n"}});
    EXPECT_EQ(none.result.exitCode, 1050 % 256) << none.result.output;
    EXPECT_NE(none.result.output.find("no valid grid name was found (-9999 as input)"), std::string::npos);
}

TEST(MeteoInterpolation, AGridCellWithoutAValueEndsTheRunWhateverN) {
    // A grid of the list that holds its no-data value in a cell of the
    // basin: no amount for any bound N, also where a lower limit would
    // replace it.
    std::vector<double> values;
    for (int k = 0; k < kRows * kCols; ++k) values.push_back(k);
    values[7] = kNodata;
    for (const char* bound : {"9999", "999", "1e6"}) {
        Section s;
        s.method = 9;
        s.stationLines = "list.txt";
        s.parameterLine = "8.9e-5 0.0767 127 6e-6 0.098";
        s.lower = -60;
        s.lowerReplacement = -60;
        std::string text = s.Text();
        MeteoRun run(s,
                     {{"list.txt", "grids\nYY MM DD HH 100\nYY MM DD HH 1000\nYY MM DD HH 2000\nYY MM DD HH\n"
                                   "2025 1 1 0 a.asc\n"},
                      {"a.asc", AsciiGridText(kCols, kRows, values)}},
                     1, {}, "", "", {{"[v]", text.replace(text.find("\n9999\n"), 6, std::string("\n") + bound + "\n")}});
        EXPECT_EQ(run.result.exitCode, 75) << bound << "\n" << run.result.output;
        EXPECT_NE(run.result.output.find("v on 01.01.2025 00:00: 1 cell(s) without a valid value"), std::string::npos)
            << bound << "\n"
            << run.result.output;
    }
}

TEST(MeteoInterpolation, SplinesRepeatTheLastRecordWithAValue) {
    // The lattice of the spline test below; hours 1 and 2 without a value
    // give the grid of hour 0 again, to the bit, for the values and the
    // gradients alike.
    std::vector<Station> lattice;
    for (double y : {1900.0, 2100.0, 2300.0, 2500.0})
        for (double x : {900.0, 1100.0, 1300.0}) lattice.push_back({500, x, y});
    const auto value = [&](int hour, int i) { return hour > 0 ? kNodata : 2 + 0.001 * lattice[i].x - 0.002 * lattice[i].y; };
    const auto gradient = [](int hour, int) { return hour > 0 ? kNodata : -0.0065; };
    for (const int method : {7, 8}) {
        Section m;
        m.method = method;
        m.scaling = 2;
        if (method == 8) m.stationLines = "stations.dat\ngradients.dat";
        MeteoRun run(m, {{"stations.dat", StationFile(lattice, 3, value)},
                         {"gradients.dat", StationFile(lattice, 3, gradient)}},
                     3);
        ASSERT_EQ(run.result.exitCode, 0) << run.result.output;
        const auto grids = run.StepGrids();
        ASSERT_EQ(grids.size(), 3u) << method;
        // The plane (and the lapse rate) at the cell of row 1, column 1, scaled.
        const double plane = 2 + 0.001 * CellX(1) - 0.002 * CellY(1);
        EXPECT_NEAR(grids[0].At(1, 1), 2 * (plane + (method == 8 ? -0.0065 * Elevation(1, 1) : 0)), 1e-9) << method;
        EXPECT_EQ(grids[1].values, grids[0].values) << method;
        EXPECT_EQ(grids[2].values, grids[0].values) << method;
    }
}

// The rows of a statistics file after its three header lines, as numbers.
std::vector<std::vector<double>> StatisticsRows(const std::string& path) {
    std::vector<std::vector<double>> rows;
    const auto lines = test::SplitLines(ReadFile(path));
    for (std::size_t i = 3; i < lines.size(); ++i) {
        std::istringstream in(lines[i]);
        std::vector<double> row;
        double v = 0;
        while (in >> v) row.push_back(v);
        if (!row.empty()) rows.push_back(row);
    }
    return rows;
}

TEST(MeteoInterpolation, ZoneStatisticsAreTheZoneMeansOfTheGrid) {
    Section s;
    s.statistics = "out_v.sta 2001";
    MeteoRun run(s, {{"stations.dat", StationFile(kStations, 2, [](int k, int i) { return kValues[i] + k; })}}, 2);
    ASSERT_EQ(run.result.exitCode, 0) << run.result.output;
    const auto grids = run.StepGrids();
    ASSERT_EQ(grids.size(), 2u);
    const auto rows = StatisticsRows(run.dir.file("out_v.sta"));
    ASSERT_EQ(rows.size(), 2u) << ReadFile(run.dir.file("out_v.sta"));
    for (std::size_t step = 0; step < 2; ++step) {
        double sum[3] = {0, 0, 0};
        int count[3] = {0, 0, 0};
        for (int r = 1; r <= kRows; ++r)
            for (int c = 1; c <= kCols; ++c) {
                if (Zone(r, c) == kNodata) continue;
                const int z = static_cast<int>(Zone(r, c));
                sum[z] += grids[step].At(r, c);
                ++count[z];
            }
        // Date columns, zone 1, zone 2, then the whole domain.
        const auto& row = rows[step];
        ASSERT_GE(row.size(), 3u);
        EXPECT_NEAR(row[row.size() - 3], sum[1] / count[1], 1e-3) << step;
        EXPECT_NEAR(row[row.size() - 2], sum[2] / count[2], 1e-3) << step;
        EXPECT_NEAR(row[row.size() - 1], (sum[1] + sum[2]) / (count[1] + count[2]), 1e-3) << step;
    }
}

TEST(MeteoInterpolation, ValuesFollowEachOtherAcrossTheReadBlocks) {
    // 2000 stations make blocks of 130 records; every station of record k
    // holds k, so each cell and each zone mean is k.
    std::vector<Station> many;
    for (int i = 0; i < 2000; ++i) many.push_back({500, 1000.0 + i % 50, 2000.0 + i / 50});
    Section s;
    s.writeCode = 0;
    s.statistics = "out_v.sta 1001";
    const int hours = 140;
    MeteoRun run(s, {{"stations.dat", StationFile(many, hours, [](int k, int) { return k; })}}, hours);
    ASSERT_EQ(run.result.exitCode, 0) << run.result.output;
    const auto rows = StatisticsRows(run.dir.file("out_v.sta"));
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(hours));
    for (int k = 0; k < hours; ++k) EXPECT_NEAR(rows[static_cast<std::size_t>(k)].back(), k, 1e-9) << k;
}

TEST(MeteoInterpolation, AnUnreadableValueIsMissingAloneWithOneWarning) {
    std::string file = StationFile(kStations, 2, [](int, int i) { return kValues[i]; });
    // Record 2: station 2 reads "x7"; the others keep their values.
    file.replace(file.rfind("-2.5"), 4, "x7");
    MeteoRun run(Section{}, {{"stations.dat", file}}, 2);
    ASSERT_EQ(run.result.exitCode, 0) << run.result.output;
    const auto grids = run.StepGrids();
    ASSERT_EQ(grids.size(), 2u);
    const auto withoutSecond = [](double x, double y) {
        return IdwOf(kStations, [](int i) { return kValues[static_cast<std::size_t>(i)]; }, x, y, 1e300, 1);
    };
    ExpectGrid(grids[1], [&](int r, int c) { return withoutSecond(CellX(c), CellY(r)); }, "missing value");
    const std::string warning = "cannot be read as numbers and count as missing";
    const auto at = run.result.output.find(warning);
    ASSERT_NE(at, std::string::npos) << run.result.output;
    EXPECT_EQ(run.result.output.find(warning, at + 1), std::string::npos);
    EXPECT_NE(run.result.output.find("1. 1.2025  1: 0 in station file"), std::string::npos) << run.result.output;
}

// The files a run of input "v" wrote (its grids and statistics), by name.
std::map<std::string, std::string> OutputFiles(const MeteoRun& run) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(run.dir.path())) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("out_v", 0) == 0) files[name] = ReadFile(entry.path().string());
    }
    return files;
}

// The same files with the same bytes; a difference names the file.
void ExpectSameFiles(const std::map<std::string, std::string>& got, const std::map<std::string, std::string>& want,
                     const std::string& what) {
    std::vector<std::string> gotNames, wantNames;
    for (const auto& [name, text] : got) gotNames.push_back(name);
    for (const auto& [name, text] : want) wantNames.push_back(name);
    ASSERT_EQ(gotNames, wantNames) << what;
    for (const auto& [name, text] : want) EXPECT_TRUE(got.at(name) == text) << what << ": " << name << " differs";
}

// The station file as a spreadsheet exports it: every blank a tab, each line
// ended by a carriage return and a line feed.
std::string Tabbed(std::string text) {
    std::replace(text.begin(), text.end(), ' ', '\t');
    std::string lines;
    for (const char c : text) lines += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return lines;
}

TEST(MeteoInterpolation, AnEmptyCellOfATabSeparatedFileIsMissingAsMinus9999Is) {
    // Three hours: in the second station 2 has no value, in the third the
    // last station. The file written with -9999 there and blanks, and the
    // tab-separated file with empty cells, give the same outputs; so does
    // one whose lines end in a tab, an empty cell beyond the stations.
    const auto value = [](double marker) {
        return [=](int k, int i) { return (k == 1 && i == 1) || (k == 2 && i == 3) ? marker : kValues[i] + k; };
    };
    Section s;
    s.statistics = "out_v.sta 2001";
    const MeteoRun minus9999(s, {{"stations.dat", StationFile(kStations, 3, value(-9999))}}, 3);
    ASSERT_EQ(minus9999.result.exitCode, 0) << minus9999.result.output;
    const auto files = OutputFiles(minus9999);
    // The grids of the three hours, the last one under the plain name, and the
    // statistics.
    ASSERT_EQ(files.size(), 5u);
    // The marker written as an empty cell.
    std::string empty = Tabbed(StationFile(kStations, 3, value(-9999)));
    for (std::size_t at; (at = empty.find("-9999")) != std::string::npos;) empty.erase(at, 5);
    ASSERT_NE(empty.find("\t\t"), std::string::npos);
    ASSERT_NE(empty.find("\t\r\n"), std::string::npos);
    std::string trailing = Tabbed(StationFile(kStations, 3, value(-9999)));
    for (std::size_t at = 0; (at = trailing.find("\r\n", at)) != std::string::npos; at += 3) trailing.insert(at, "\t");
    // A cell that holds a blank is one value that cannot be read, in its own
    // column: a logger's flag, a thousands separator, a unit.
    std::string flagged = Tabbed(StationFile(kStations, 3, value(-9999)));
    for (const char* cell : {"-4.3 e", "1 234"}) flagged.replace(flagged.find("-9999"), 5, cell);
    std::string unit = Tabbed(StationFile(kStations, 3, value(-9999)));
    for (const char* cell : {"5 mm", " 7 mm "}) unit.replace(unit.find("-9999"), 5, cell);
    for (const auto& [what, text, unreadable] :
         {std::tuple{"empty cells", empty, false}, std::tuple{"a tab at every line's end", trailing, false},
          std::tuple{"cells with a flag and a thousands separator", flagged, true},
          std::tuple{"cells with a unit", unit, true}}) {
        const MeteoRun tabbed(s, {{"stations.dat", text}}, 3);
        ASSERT_EQ(tabbed.result.exitCode, 0) << what << "\n" << tabbed.result.output;
        EXPECT_EQ(tabbed.result.output.find("cannot be read as numbers") != std::string::npos, unreadable)
            << what << "\n" << tabbed.result.output;
        ExpectSameFiles(OutputFiles(tabbed), files, what);
    }
}

// A parallel gauge kept beside the one it replaces, both reporting, the
// second an hour behind the first: the cells nearest to their place follow one
// of them, the one the method's rule takes by the file's columns (Thiessen the
// later, the lapse-rate method the earlier), hour by hour as that gauge alone
// gives them; never the smaller of the two values.
TEST(MeteoInterpolation, TwoGaugesAtOnePlaceGiveTheValuesOfOneOfThem) {
    const Station place = kStations[2];
    // Rain rising and falling: the gauge behind is above the other in some
    // hours and below it in others.
    const std::vector<double> rain = {0.5, 3.0, 7.5, 2.0, 0.2, 4.0};
    const auto ahead = [&](int k) { return rain[static_cast<std::size_t>(k) + 1]; };
    const auto behind = [&](int k) { return rain[static_cast<std::size_t>(k)]; };
    const int hours = 5;
    // The file of the other stations and the gauges listed (0 ahead, 1
    // behind).
    const auto file = [&](const std::vector<int>& gauges) {
        std::vector<Station> stations = {kStations[0], kStations[1], kStations[3]};
        for (std::size_t g = 0; g < gauges.size(); ++g) stations.push_back(place);
        return StationFile(stations, hours, [&](int k, int i) {
            if (i < 3) return 1.0 + i + 0.5 * k;
            return gauges[static_cast<std::size_t>(i - 3)] == 0 ? ahead(k) : behind(k);
        });
    };
    for (const auto& [method, parameterLine, takes] :
         {std::tuple{4, "none", std::string("later")}, std::tuple{12, "0.0005 P-type", std::string("earlier")}}) {
        Section s;
        s.method = method;
        s.parameterLine = parameterLine;
        s.statistics = "out_v.sta 2001";
        std::map<int, std::map<std::string, std::string>> alone;
        for (const int gauge : {0, 1}) {
            const MeteoRun run(s, {{"stations.dat", file({gauge})}}, hours);
            ASSERT_EQ(run.result.exitCode, 0) << run.result.output;
            alone[gauge] = OutputFiles(run);
        }
        ASSERT_NE(alone[0].at("out_v.sta"), alone[1].at("out_v.sta"));
        for (const std::vector<int>& columns : {std::vector<int>{0, 1}, std::vector<int>{1, 0}}) {
            const int followed = takes == "later" ? columns[1] : columns[0];
            const std::string what = "method " + std::to_string(method) + ", gauge " +
                                     (columns[0] == 0 ? "ahead" : "behind") + " first: the " + takes;
            const MeteoRun both(s, {{"stations.dat", file(columns)}}, hours);
            ASSERT_EQ(both.result.exitCode, 0) << what << "\n" << both.result.output;
            ExpectSameFiles(OutputFiles(both), alone[followed], what);
        }
    }
}

TEST(MeteoInterpolation, AStationValueOfMinus9999IsMissingWhateverTheNodataValue) {
    // The sections give the nodata value 9999, which admits -9999 as a value;
    // yet -9999 is what loggers and spreadsheets write for a value they do
    // not have, and what every grid and statistics file of the model writes.
    // A fifth station in the south-east of the basin, the nearest one to the
    // cells there, never reported: written -9999 throughout, it gives the
    // files of the same file without it, and those of its values written
    // -10000 (beyond the nodata value).
    std::vector<Station> five = kStations;
    five.push_back({700, 1550, 2050});
    const auto value = [](int k, int i) { return kValues[static_cast<std::size_t>(i)] + 0.5 * k; };
    const auto silent = [&](double marker) {
        return StationFile(five, 2, [=](int k, int i) { return i == 4 ? marker : value(k, i); });
    };
    struct Case {
        const char* what;
        int method;
        std::string parameterLine;
    };
    const Case cases[] = {
        {"inverse distances", 1, "none"},
        // The nearest station and the lapse rate: the silent station is the
        // nearest one of the south-eastern cells, the others lie within the
        // maximum distance of every cell.
        {"nearest station with a lapse rate", 12, "-0.0065 lapse rate"},
        {"regression and inverse distances", 11, "3000 4000 100 0 10"},
    };
    for (const Case& c : cases) {
        Section s;
        s.method = c.method;
        s.parameterLine = c.parameterLine;
        s.statistics = "out_v.sta 2001";
        const MeteoRun minus9999(s, {{"stations.dat", silent(-9999)}}, 2);
        EXPECT_EQ(minus9999.result.exitCode, 0) << c.what << "\n" << minus9999.result.output;
        if (minus9999.result.exitCode != 0) continue;
        const auto files = OutputFiles(minus9999);
        // The grids of the two hours, the last one under the plain name, and
        // the statistics.
        ASSERT_EQ(files.size(), 4u) << c.what;
        const MeteoRun beyond(s, {{"stations.dat", silent(-10000)}}, 2);
        ASSERT_EQ(beyond.result.exitCode, 0) << c.what << "\n" << beyond.result.output;
        ExpectSameFiles(files, OutputFiles(beyond), c.what);
        // A regression still counts the station among the heights it splits
        // into classes; the methods by place do not see it at all.
        if (c.method == 11) continue;
        const MeteoRun without(s, {{"stations.dat", StationFile(kStations, 2, value)}}, 2);
        ASSERT_EQ(without.result.exitCode, 0) << c.what << "\n" << without.result.output;
        ExpectSameFiles(files, OutputFiles(without), std::string(c.what) + ", without the station");
    }

    // A day of rain at four stations, station 2 without a value for three wet
    // hours: -9999 there gives the day of the value written -10000.
    Section rain;
    rain.lower = rain.lowerReplacement = 0;
    rain.statistics = "out_v.sta 2001";
    rain.writeCode = 0;
    const auto day = [](double marker) {
        return StationFile(kStations, 24, [=](int k, int i) {
            if (i == 1 && k >= 9 && k <= 11) return marker;
            return k >= 8 && k <= 14 ? 1.5 + 0.25 * i + 0.1 * k : 0.0;
        });
    };
    const MeteoRun minus9999(rain, {{"stations.dat", day(-9999)}}, 24);
    ASSERT_EQ(minus9999.result.exitCode, 0) << minus9999.result.output;
    const MeteoRun beyond(rain, {{"stations.dat", day(-10000)}}, 24);
    ASSERT_EQ(beyond.result.exitCode, 0) << beyond.result.output;
    const auto statistics = OutputFiles(minus9999);
    ASSERT_EQ(statistics.size(), 1u);
    ExpectSameFiles(statistics, OutputFiles(beyond), "a day of rain");
    // Each of the three hours is the inverse distances of the three other
    // stations: the basin's rain of every hour and of the day, by hand (the
    // statistics hold three decimals).
    const auto rows = StatisticsRows(minus9999.dir.file("out_v.sta"));
    ASSERT_EQ(rows.size(), 24u);
    double dayTotal = 0, expectedTotal = 0;
    for (int k = 0; k < 24; ++k) {
        double sum = 0;
        for (int r = 1; r <= kRows; ++r)
            for (int col = 1; col <= kCols; ++col) {
                if (Zone(r, col) == kNodata) continue;
                sum += IdwOf(
                    kStations, [&](int i) { return k >= 8 && k <= 14 ? 1.5 + 0.25 * i + 0.1 * k : 0.0; },
                    CellX(col), CellY(r), 1e300, k >= 9 && k <= 11 ? 1 : -1);
            }
        const double hour = rows[static_cast<std::size_t>(k)].back();
        EXPECT_NEAR(hour, sum / InsideCells(), 5.1e-4) << k;
        dayTotal += hour;
        expectedTotal += sum / InsideCells();
    }
    EXPECT_NEAR(dayTotal, expectedTotal, 24 * 5.1e-4);
}

TEST(MeteoInterpolation, BadStationFilesEndWithTheirCodes) {
    const std::string good = StationFile(kStations, 1, [](int, int i) { return kValues[i]; });
    std::string hugeYear = good;
    hugeYear.replace(hugeYear.rfind("2025"), 4, "-9223372036854775808");
    std::string overflowingYear = good;
    overflowingYear.replace(overflowingYear.rfind("2025"), 4, "99999999999999");
    struct Case {
        const char* what;
        std::string stationLines;
        std::string content;
        int method;
        int code;
        std::string message;
    };
    const Case cases[] = {
        {"start date missing", "stations.dat", StationFile(kStations, 1, [](int, int) { return 1; }).replace(
                                                   good.find("2025 1 1 0"), 10, "2025 1 1 5"),
         1, 51, "dosnt contain date  1. 1.2025,  0: 0(feof)!"},
        {"a directory", "subdir", "", 1, 49, "subdir (not a regular file)"},
        {"a device without line ends", "/dev/zero", "", 1, 49, "/dev/zero (not a regular file)"},
        {"the smallest year", "stations.dat", hugeYear, 1, 49, "the date field -9223372036854775808 is beyond"},
        {"a year beyond the date key", "stations.dat", overflowingYear, 1, 49, "the date field 99999999999999 is"},
        // Which station a value of a short record belongs to is not known.
        {"a record short of a value", "stations.dat", good.substr(0, good.rfind(' ')) + "\n", 1, 49,
         "error reading file stations.dat, line 6: the record holds 3 value(s) for 4 stations"},
    };
    for (const Case& c : cases) {
        Section s;
        s.method = c.method;
        s.stationLines = c.stationLines;
        std::map<std::string, std::string> files;
        if (!c.content.empty()) files["stations.dat"] = c.content;
        MeteoRun run(s, files);
        std::filesystem::create_directory(run.dir.file("subdir"));
        if (c.stationLines == "subdir") run.result = test::RunFluvor(run.dir, "basin.ctl");
        EXPECT_EQ(run.result.exitCode, c.code) << c.what << "\n" << run.result.output;
        EXPECT_NE(run.result.output.find(c.message), std::string::npos) << c.what << "\n" << run.result.output;
    }
}

TEST(MeteoInterpolation, RegressionOfStationsOnALineGivesTheLineAtEveryCell) {
    const std::vector<Station> stations = {
        {350, 1000, 2000}, {720, 1500, 2400}, {1100, 1200, 2100}, {1480, 1300, 2300}, {1900, 1050, 2350}};
    Section s;
    s.method = 10;
    s.parameterLine = "3000 4000 100 0 10";
    MeteoRun run(s, {{"stations.dat",
                      StationFile(stations, 1, [&](int, int i) { return 15 - 0.0065 * stations[i].altitude; })}});
    ASSERT_EQ(run.result.exitCode, 0) << run.result.output;
    const auto grids = run.StepGrids();
    ASSERT_EQ(grids.size(), 1u);
    for (int r = 1; r <= kRows; ++r)
        for (int c = 1; c <= kCols; ++c)
            if (Zone(r, c) != kNodata) {
                EXPECT_NEAR(grids[0].At(r, c), 15 - 0.0065 * Elevation(r, c), 1e-9);
            }
}

TEST(MeteoInterpolation, RegressionFileMissingAnHourEndsMethod3AtThatHour) {
    // The line 15 - 0.0065 z in every segment, without a trend plane; the
    // record of 01:00 is missing.
    const std::string line = " 15 -0.0065 0 15 -0.0065 5000 15 -0.0065 -99999 0 0\n";
    Section s;
    s.method = 3;
    s.parameterLine = "regression.txt";
    MeteoRun run(s,
                 {{"stations.dat", StationFile(kStations, 3, [](int, int i) { return kValues[i]; })},
                  {"regression.txt", "jr mo tt hh a1 b1 H1 a2 b2 H2 a3 b3 c0 cx cy\n2025 1 1 0" + line + "2025 1 1 2" +
                                         line + "2025 1 1 3" + line}},
                 3);
    EXPECT_EQ(run.result.exitCode, 52) << run.result.output;
    EXPECT_NE(run.result.output.find("error in date column of v for IDW*Regress \n\nDate from station/regress file "
                                     "stations.dat:\n1.1.2025 1 h\n\nbut date from regres file regression.txt:\n"
                                     "1.1.2025 2 h"),
              std::string::npos)
        << run.result.output;
    // The hour before it is written: half the regression, half the inverse
    // distances.
    const auto grids = run.StepGrids();
    ASSERT_EQ(grids.size(), 1u);
    ExpectGrid(
        grids[0],
        [](int r, int c) { return 0.5 * (15 - 0.0065 * Elevation(r, c)) + 0.5 * Idw(CellX(c), CellY(r), 50000); },
        "first hour");
}

TEST(MeteoInterpolation, RegressionFilesNeedStepsOfAnHour) {
    // Half-hourly steps over the first hour; the regression file and the
    // stations give hours.
    const std::map<std::string, std::string> halfHours = {
        {"[output_interval]", "0\n0\n0\n60\nWriteDoubleGrids = 1\ntimestep = 30\n\n"},
        {"[model_time]", "startminute = 0\nstarthour = 0\nstartday = 1\nstartmonth = 1\nstartyear = 2025\n"
                         "endminute = 30\nendhour = 0\nendday = 1\nendmonth = 1\nendyear = 2025\n\n"}};
    const std::string line = " 15 -0.0065 0 15 -0.0065 5000 15 -0.0065 -99999 0 0\n";
    const std::map<std::string, std::string> files = {
        {"stations.dat", StationFile(kStations, 3, [](int, int i) { return kValues[i]; })},
        {"regression.txt", "jr mo tt hh a1 b1 H1 a2 b2 H2 a3 b3 c0 cx cy\n2025 1 1 0" + line + "2025 1 1 1" + line}};
    Section fromFile;
    fromFile.method = 3;
    fromFile.parameterLine = "regression.txt";
    MeteoRun run(fromFile, files, 1, {}, "", "", halfHours);
    EXPECT_EQ(run.result.exitCode, 1302 % 256) << run.result.output;
    EXPECT_NE(run.result.output.find("with externally prepared regression files does not work for time steps less "
                                     "than one hour"),
              std::string::npos)
        << run.result.output;
    // Fitted to the stations of every step, the regression needs no file.
    Section fitted;
    fitted.method = 11;
    fitted.parameterLine = "3000 4000 100 0 10";
    MeteoRun stations(fitted, files, 1, {}, "", "", halfHours);
    EXPECT_EQ(stations.result.exitCode, 0) << stations.result.output;
}

TEST(MeteoInterpolation, SplinesOnALatticeReproduceAPlaneAndFallBackOutside) {
    // A lattice of 200 m over the western part of the grid; cells east of
    // its last column get the inverse distances.
    std::vector<Station> lattice;
    for (double y : {1900.0, 2100.0, 2300.0, 2500.0})
        for (double x : {900.0, 1100.0, 1300.0}) lattice.push_back({500, x, y});
    const auto plane = [](double x, double y) { return 2 + 0.001 * x - 0.002 * y; };
    const auto value = [&](int, int i) { return plane(lattice[i].x, lattice[i].y); };
    // Method 8 adds a gradient spline times the elevation; a constant lapse
    // rate on the lattice is that rate everywhere inside.
    const double lapse = -0.0065;
    Section s;
    s.method = 7;
    for (const int method : {7, 8}) {
        Section m = s;
        m.method = method;
        if (method == 8) m.stationLines = "stations.dat\ngradients.dat";
        MeteoRun run(m, {{"stations.dat", StationFile(lattice, 1, value)},
                         {"gradients.dat", StationFile(lattice, 1, [&](int, int) { return lapse; })}});
        ASSERT_EQ(run.result.exitCode, 0) << run.result.output;
        const auto grids = run.StepGrids();
        ASSERT_EQ(grids.size(), 1u);
        ExpectGrid(
            grids[0],
            [&](int r, int c) {
                const double x = CellX(c), y = CellY(r);
                if (x <= 1300) return plane(x, y) + (method == 8 ? lapse * Elevation(r, c) : 0.0);
                return IdwOf(lattice, [&](int i) { return value(0, i); }, x, y);
            },
            "splines of method " + std::to_string(method), 1e-9);
    }

    // A grid placed at a magnitude no cell index can count lies off the
    // lattice: every cell falls back to the inverse distances, here to none
    // within reach, and the run ends without taking a value for any of them.
    {
        Section far = s;
        far.method = 8;
        far.stationLines = "stations.dat\ngradients.dat";
        std::vector<double> zones, dem;
        for (int r = 1; r <= kRows; ++r)
            for (int c = 1; c <= kCols; ++c) {
                zones.push_back(Zone(r, c));
                dem.push_back(Elevation(r, c));
            }
        const auto farGrid = [](std::string text) {
            return text.replace(text.find("xllcorner 1000"), 14, "xllcorner 1e23");
        };
        MeteoRun run(far, {{"stations.dat", StationFile(lattice, 1, value)},
                           {"gradients.dat", StationFile(lattice, 1, [&](int, int) { return lapse; })},
                           {"zones.asc", farGrid(AsciiGridText(kCols, kRows, zones))},
                           {"dem.asc", farGrid(AsciiGridText(kCols, kRows, dem))}});
        EXPECT_EQ(run.result.exitCode, 75) << run.result.output;
        EXPECT_NE(run.result.output.find("v on 01.01.2025 00:00: 29 cell(s) without a valid value"), std::string::npos)
            << run.result.output;
        EXPECT_TRUE(run.StepGrids().empty());
    }

    // Columns of unequal length are no lattice, for values and for values
    // with gradients.
    lattice.push_back({500, 1500, 1900});
    for (const int method : {7, 8}) {
        Section u = s;
        u.method = method;
        if (method == 8) u.stationLines = "stations.dat\ngradients.dat";
        MeteoRun unequal(u, {{"stations.dat", StationFile(lattice, 1, value)},
                             {"gradients.dat", StationFile(lattice, 1, [](int, int) { return -0.0065; })}});
        EXPECT_EQ(unequal.result.exitCode, 70) << method << "\n" << unequal.result.output;
        EXPECT_NE(unequal.result.output.find("Error converting the station coordinates into a grid"),
                  std::string::npos)
            << method;
    }
}

TEST(MeteoInterpolation, IrrigationAmountsOutOfReachOfEveryStationAreNone) {
    // Irrigation amounts are given only where irrigation happens: a cell no
    // station reaches is irrigated with nothing, whatever the section's limits.
    Section s;
    s.maxDistance = 150;
    s.lower = s.lowerReplacement = -5000;
    MeteoRun run(s, {{"stations.dat", StationFile(kStations, 1, [](int, int i) { return kValues[i]; })}}, 1,
                 {{"irrigation_amounts", s}});
    ASSERT_EQ(run.result.exitCode, 0) << run.result.output;
    const auto grids = run.StepGrids();
    ASSERT_EQ(grids.size(), 1u);
    int none = 0;
    ExpectGrid(
        grids[0],
        [&](int r, int c) {
            const double v = Idw(CellX(c), CellY(r), 150);
            none += v == -10000;
            return v == -10000 ? 0.0 : v;
        },
        "irrigation amounts");
    EXPECT_GT(none, 0);
}

TEST(MeteoInterpolation, ABoxThatLeavesCellsOfTheBasinOutEndsTheRunAndIrrigatesNothingThere) {
    // The box of the station-file line bounds the cells' coordinates (lower-
    // left corners), its edges included. A cell of the basin outside it has
    // no value: no fall-back reaches it (the regression of method 11 stands in
    // only where no station does), so the run ends as for a cell no station
    // reaches; irrigation amounts, given only where irrigation happens, are 0
    // there. A box around every cell changes nothing.
    const auto onLine = [](int, int i) { return 15 - 0.0065 * kStations[static_cast<std::size_t>(i)].altitude; };
    const auto given = [](int, int i) { return kValues[static_cast<std::size_t>(i)]; };
    struct Case {
        const char* what;
        std::string name;
        int method;
        std::string box;
        std::function<bool(double, double)> inside;
        std::function<double(int, int)> value;
    };
    const auto everywhere = [](double, double) { return true; };
    const Case cases[] = {
        {"east edge", "v", 1, " xmax = 1350", [](double x, double) { return x <= 1350; }, given},
        {"south and west edges, fall-back by regression", "v", 11, "  ymin=2150 AdditionalColumns=0 xmin =1100",
         [](double x, double y) { return y >= 2150 && x >= 1100; }, onLine},
        {"irrigation amounts", "irrigation_amounts", 1, " xmax = 1350", [](double x, double) { return x <= 1350; },
         given},
        {"a box on the grid's edges", "v", 1, " xmin = 1000 xmax = 1500 ymin = 2000 ymax = 2400", everywhere, given},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int outside = 0;
        for (int r = 1; r <= kRows; ++r)
            for (int col = 1; col <= kCols; ++col) outside += Zone(r, col) != kNodata && !c.inside(CellX(col), CellY(r));
        Section s;
        s.method = c.method;
        s.stationLines = "stations.dat" + c.box;
        if (c.method == 11) s.parameterLine = "3000 4000 100 0 10";
        s.lower = s.lowerReplacement = -5000;
        MeteoRun run(s, {{"stations.dat", StationFile(kStations, 1, c.value)}}, 1, {{c.name, s}});
        const auto grids = run.StepGrids();
        if (c.name == "v" && outside > 0) {
            EXPECT_EQ(run.result.exitCode, 75) << run.result.output;
            EXPECT_NE(run.result.output.find("v on 01.01.2025 00:00: " + std::to_string(outside) +
                                             " cell(s) without a valid value"),
                      std::string::npos)
                << run.result.output;
            EXPECT_TRUE(grids.empty());
            continue;
        }
        ASSERT_EQ(run.result.exitCode, 0) << run.result.output;
        ASSERT_EQ(grids.size(), 1u);
        ExpectGrid(
            grids[0],
            [&](int r, int col) {
                return c.inside(CellX(col), CellY(r)) ? Idw(CellX(col), CellY(r), 50000) : 0.0;
            },
            c.what);
    }
}

TEST(MeteoInterpolation, CellSizesOfTheirOwnCarryCellsPastTheGridAndTheDefaultBoxHoldsThem) {
    // Cells of 150 m (relative area 2.25) along row 3 carry its last cell to
    // x = 1750, and cells of 200 m (4) up column 2 carry its first row to
    // y = 2800: beyond the grid's extent and one cell more (1700, 2600). Every
    // cell takes the inverse distances at the coordinates that add up the
    // cell sizes, as with a box around them all.
    std::vector<double> area(kRows * kCols, 1.0);
    const auto at = [&](int r, int c) -> double& { return area[static_cast<std::size_t>((r - 1) * kCols + c - 1)]; };
    for (int c = 1; c <= 5; ++c) at(3, c) = 2.25;
    for (int r = 2; r <= 5; ++r) at(r, 2) = 4;
    for (int r = 1; r <= kRows; ++r)
        for (int c = 1; c <= kCols; ++c)
            if (Zone(r, c) == kNodata) at(r, c) = kNodata;
    // x along the rows from 1000; y from column 2 on up the columns from the
    // lowest row's 2000; a cell outside the basin counts with 100 m.
    const auto size = [&](int r, int c) { return at(r, c) == kNodata ? 100.0 : 100 * std::sqrt(at(r, c)); };
    const auto x = [&](int r, int c) {
        double v = 1000;
        for (int k = 1; k < c; ++k) v += size(r, k);
        return v;
    };
    const auto y = [&](int r, int c) {
        if (c == 1) return CellY(r);
        double v = 2000;
        for (int k = kRows; k > r; --k) v += size(k, c);
        return v;
    };
    ASSERT_EQ(x(3, 6), 1800);
    ASSERT_EQ(y(1, 2), 2800);
    const std::string stations = StationFile(kStations, 1, [](int, int i) { return kValues[i]; });
    std::vector<std::vector<AsciiGrid>> runs;
    for (const std::string box : {"", " xmin = 0 xmax = 1e9 ymin = 0 ymax = 1e9"}) {
        SCOPED_TRACE("box \"" + box + "\"");
        Section s;
        s.stationLines = "stations.dat" + box;
        s.lower = s.lowerReplacement = -5000;
        MeteoRun run(s, {{"stations.dat", stations}, {"area.asc", AsciiGridText(kCols, kRows, area)}}, 1, {}, "", "",
                     {{"[standard_grids]", "1\narea.asc RelCellArea 0\n"}});
        ASSERT_EQ(run.result.exitCode, 0) << run.result.output;
        runs.push_back(run.StepGrids());
        ASSERT_EQ(runs.back().size(), 1u);
        ExpectGrid(runs.back()[0], [&](int r, int c) { return Idw(x(r, c), y(r, c), 50000); }, "relative areas");
    }
    EXPECT_EQ(runs[0][0].values, runs[1][0].values);
}

TEST(MeteoInterpolation, RainWithoutAValueNeverReachesTheSnowCover) {
    // The demo basin's first day, below freezing, with its rain from three
    // gauges 1000 km east of it, beyond the maximum distance of 50 km, and a
    // lower limit of -5000 mm replacing values below it by -5000 mm. The
    // inverse distances leave every cell without a value; the regression on
    // the gauges' altitudes (1 mm at 578 m to 2 mm at 1733 m, positive at
    // every altitude) stands in for them with method 11.
    const std::vector<Station> gauges = {{578, 1622625, 5207875}, {1094, 1613875, 5209625}, {1733, 1605125, 5209625}};
    const std::string rain = StationFile(gauges, 24, [](int, int i) { return 1.0 + 0.5 * i; });
    for (const int method : {1, 11}) {
        SCOPED_TRACE("method " + std::to_string(method));
        ScratchDir dir;
        test::CopyShortDemoBasin(dir, 1);
        std::string control = ReadFile(dir.file("demo.ctl"));
        const std::size_t at = control.find("[precipitation]\n");
        ASSERT_NE(at, std::string::npos);
        Section s;
        s.method = method;
        s.stationLines = "stations/far.dat";
        s.parameterLine = method == 11 ? "9000 9500 100 0 10" : "none";
        s.lower = s.lowerReplacement = -5000;
        s.writeCode = 0;
        std::string section = s.Text();
        section.replace(section.find("out_v.asc"), 9, "precip.asc");
        control.replace(at, control.find("\n\n", at) + 1 - at, "[precipitation]\n" + section);
        const std::string hourly = "snowstor.sta 2001";
        control.replace(control.find("snowstor.sta 2024"), hourly.size(), hourly);
        WriteFile(dir.file("demo.ctl"), control);
        WriteFile(dir.file("stations/far.dat"), rain);
        const auto r = test::RunFluvor(dir, "demo.ctl");
        const std::string storage = dir.file("output/snowstor.sta");
        const auto rows = std::filesystem::exists(storage) ? StatisticsRows(storage)
                                                           : std::vector<std::vector<double>>{};
        for (const auto& row : rows)
            for (const double v : row) EXPECT_GE(v, 0) << ReadFile(storage);
        if (method == 11) {
            ASSERT_EQ(r.exitCode, 0) << r.output;
            ASSERT_EQ(rows.size(), 24u);
            EXPECT_GT(rows.back().back(), 10);
            continue;
        }
        const auto zones = test::ReadAsciiGrid(dir.file("grids/zones.asc"));
        const auto cells = std::count_if(zones.values.begin(), zones.values.end(),
                                         [&](double v) { return v != zones.nodata; });
        EXPECT_EQ(r.exitCode, 75) << r.output;
        const std::string diag = ReadFile(dir.file("Fluvor_Diag.xml"));
        EXPECT_NE(diag.find("<line level=\"0\" description= \"precipitation on 01.01.2025 00:00: " +
                            std::to_string(cells) + " cell(s) without a valid value"),
                  std::string::npos)
            << diag;
        EXPECT_TRUE(rows.empty());
    }
}

// Rain above 0.5 degrees: 1.1 + 0.05 u; snow: 1.3 + 0.1 u.
const std::string kCorrection = "1\n0.5\n1.1\n0.05\n1.3\n0.1\n";

// A grid list naming one grid for the first hour.
std::string OneGridList(const std::string& grid) {
    return "grids\nYY MM DD HH 100\nYY MM DD HH 1000\nYY MM DD HH 2000\nYY MM DD HH\n2025 1 1 0 " + grid + "\n";
}

TEST(PrecipitationCorrection, GridModeCorrectsEveryCellByItsTemperatureAndWind) {
    std::vector<double> rain, temperature, wind(kRows * kCols, 2.0);
    for (int k = 0; k < kRows * kCols; ++k) {
        rain.push_back(0.5 * k);
        // Every third cell exactly at the threshold: snow.
        temperature.push_back(k % 3 == 0 ? 0.5 : 4.0);
    }
    Section grids;
    grids.method = 9;
    grids.parameterLine = "8.9e-5 0.0767 127 6e-6 0.098";
    Section p = grids, t = grids, w = grids;
    p.stationLines = "p.txt";
    t.stationLines = "t.txt";
    w.stationLines = "w.txt";
    const std::map<std::string, std::string> files = {
        {"p.txt", OneGridList("p.asc")},
        {"t.txt", OneGridList("t.asc")},
        {"w.txt", OneGridList("w.asc")},
        {"p.asc", AsciiGridText(kCols, kRows, rain)},
        {"t.asc", AsciiGridText(kCols, kRows, temperature)},
        {"w.asc", AsciiGridText(kCols, kRows, wind)}};
    const std::vector<std::pair<std::string, Section>> inputs = {
        {"precipitation", p}, {"temperature", t}, {"wind_speed", w}};
    MeteoRun run(p, files, 1, inputs, kCorrection);
    ASSERT_EQ(run.result.exitCode, 0) << run.result.output;
    const auto written = run.StepGrids();
    ASSERT_EQ(written.size(), 1u);
    ExpectGrid(
        written[0],
        [&](int r, int c) {
            const int k = (r - 1) * kCols + (c - 1);
            return 0.5 * k * (k % 3 == 0 ? 1.3 + 0.1 * 2 : 1.2);
        },
        "grid mode");
    // A routing run reads the section and corrects nothing: no
    // precipitation grid is made, and a section missing its last value
    // still fails.
    MeteoRun routing(p, files, 1, inputs, kCorrection, " -mode:routing");
    EXPECT_EQ(routing.result.exitCode, 0) << routing.result.output;
    EXPECT_TRUE(routing.StepGrids().empty());
    MeteoRun incomplete(p, files, 1, inputs, kCorrection.substr(0, kCorrection.size() - 4), " -mode:routing");
    EXPECT_EQ(incomplete.result.exitCode, 17) << incomplete.result.output;
    EXPECT_NE(incomplete.result.output.find("Anstieg Schnee fuer "), std::string::npos) << incomplete.result.output;
}

TEST(PrecipitationCorrection, StationModeInterpolatesTheCorrectedStationValues) {
    // Temperature and wind at the precipitation stations come from their own
    // stations by inverse distances; the colder ones get snow parameters.
    const std::vector<double> temperatures = {3.0, -1.0, 0.2, 6.0};
    const std::vector<double> winds = {1.0, 3.0, 0.5, 2.0};
    Section p, t, w;
    p.stationLines = "p.dat";
    t.stationLines = "t.dat";
    w.stationLines = "w.dat";
    const std::map<std::string, std::string> files = {
        {"p.dat", StationFile(kStations, 1, [](int, int i) { return kValues[i] + 5; })},
        {"t.dat", StationFile(kStations, 1, [&](int, int i) { return temperatures[i]; })},
        {"w.dat", StationFile(kStations, 1, [&](int, int i) { return winds[i]; })}};
    MeteoRun run(p, files, 1, {{"precipitation", p}, {"temperature", t}, {"wind_speed", w}}, kCorrection);
    ASSERT_EQ(run.result.exitCode, 0) << run.result.output;
    const auto written = run.StepGrids();
    ASSERT_EQ(written.size(), 1u);
    std::vector<double> corrected;
    for (std::size_t j = 0; j < kStations.size(); ++j) {
        const double tj = IdwOf(kStations, [&](int i) { return temperatures[i]; }, kStations[j].x, kStations[j].y);
        const double wj = IdwOf(kStations, [&](int i) { return winds[i]; }, kStations[j].x, kStations[j].y);
        corrected.push_back((kValues[j] + 5) * (tj > 0.5 ? 1.1 + 0.05 * wj : 1.3 + 0.1 * wj));
    }
    ExpectGrid(
        written[0], [&](int r, int c) { return IdwOf(kStations, [&](int i) { return corrected[i]; }, CellX(c), CellY(r)); },
        "station mode");
}

TEST(MeteoInterpolation, BilinearGradientAndInterceptGiveTheValueAtTheCellsElevation) {
    // Method 6: the first station file holds the value at elevation 0, the
    // second the change per metre; both lie on planes, which the bilinear
    // interpolation reproduces, and each cell takes intercept + gradient x
    // its elevation.
    std::vector<Station> lattice;
    for (double y : {1950.0, 2200.0, 2450.0})
        for (double x : {950.0, 1250.0, 1550.0}) lattice.push_back({500, x, y});
    const auto intercept = [](double x, double y) { return 12 + 0.004 * (x - 1000) - 0.003 * (y - 2000); };
    const auto gradient = [](double x, double y) { return -0.0065 + 2e-6 * (x - 1000) + 1e-6 * (y - 2000); };
    Section s;
    s.method = 6;
    s.stationLines = "intercept.dat\ngradient.dat";
    const auto file = [&](const auto& plane) {
        return StationFile(lattice, 1, [&](int, int i) { return plane(lattice[i].x, lattice[i].y); });
    };
    MeteoRun run(s, {{"intercept.dat", file(intercept)}, {"gradient.dat", file(gradient)}});
    ASSERT_EQ(run.result.exitCode, 0) << run.result.output;
    const auto grids = run.StepGrids();
    ASSERT_EQ(grids.size(), 1u);
    ExpectGrid(grids[0], [&](int r, int c) {
        return intercept(CellX(c), CellY(r)) + gradient(CellX(c), CellY(r)) * Elevation(r, c);
    }, "gradient and intercept");
}

TEST(MeteoInterpolation, ARunThatFailsOnItsThirdDayKeepsTheStatisticsRowsOfTheDaysBefore) {
    // Input "v" writes a statistics row every hour; input "g" reads a grid
    // list whose entry for the third day names a file that does not exist.
    Section v;
    v.writeCode = 0;
    v.statistics = "out_v.sta 2001";
    std::string list = "grids\nYY MM DD HH 100\nYY MM DD HH 1000\nYY MM DD HH 2000\nYY MM DD HH\n";
    for (int hour = 0; hour < 48; ++hour)
        list += "2025 1 " + std::to_string(1 + hour / 24) + " " + std::to_string(hour % 24) + " a.asc\n";
    list += "2025 1 3 0 missing.asc\n";
    Section g;
    g.method = 9;
    g.writeCode = 0;
    g.stationLines = "list.txt";
    g.parameterLine = "8.9e-5 0.0767 127 6e-6 0.098";
    MeteoRun run(v,
                 {{"stations.dat", StationFile(kStations, 72, [](int k, int) { return k; })},
                  {"list.txt", list},
                  {"a.asc", AsciiGridText(kCols, kRows, std::vector<double>(kRows * kCols, 1.0))}},
                 72, {{"v", v}, {"g", g}});
    ASSERT_NE(run.result.exitCode, 0) << run.result.output;
    const auto rows = StatisticsRows(run.dir.file("out_v.sta"));
    ASSERT_GE(rows.size(), 48u) << run.result.output;
    // Every station of record k holds k: row k is k in both zones.
    for (std::size_t k = 0; k < 48; ++k) EXPECT_NEAR(rows[k].back(), static_cast<double>(k), 1e-9) << k;
}

TEST(MeteoInterpolation, TwoStationFilesMustHoldTheSameStations) {
    const std::string three = StationFile(kStations, 1, [](int, int i) { return kValues[i]; });
    const std::vector<Station> fewer(kStations.begin(), kStations.end() - 1);
    const std::string two = StationFile(fewer, 1, [](int, int i) { return kValues[i]; });
    Section s;
    s.method = 6;
    s.stationLines = "first.dat\nsecond.dat";
    MeteoRun run(s, {{"first.dat", three}, {"second.dat", two}});
    EXPECT_EQ(run.result.exitCode, 73) << run.result.output;
    EXPECT_NE(run.result.output.find("contain a different number of stations \n(3 and 4, resp.)"), std::string::npos)
        << run.result.output;
}


namespace ob = test::option_basins;

// A run of the basin that write puts into a fresh directory, with the given
// number of threads, and the files it wrote (by name).
struct OptionRun {
    OptionRun(const std::function<void(const ScratchDir&)>& write, int threads) {
        write(dir);
        std::set<std::string> inputs;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
            inputs.insert(entry.path().filename().string());
        result = test::RunCommand("OMP_NUM_THREADS=" + std::to_string(threads) + " " +
                                      test::ShellQuote(test::ProgramPath("fluvorvzo64")) + " basin.ctl </dev/null",
                                  dir.path());
        for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
            if (entry.is_regular_file() && !inputs.count(entry.path().filename().string()) &&
                entry.path().filename().string().rfind("Fluvor_Diag", 0) != 0)
                outputs[entry.path().filename().string()] = ReadFile(entry.path().string());
    }
    // The grids of an input's steps, in step order.
    std::vector<AsciiGrid> StepGrids(const std::string& input) const {
        std::vector<AsciiGrid> grids;
        for (const auto& [name, content] : outputs)
            if (name.rfind(input + "_", 0) == 0 && name.find(".sta") == std::string::npos)
                grids.push_back(ReadDoubleGrid(dir.file(name)));
        return grids;
    }
    ScratchDir dir;
    test::RunResult result;
    std::map<std::string, std::string> outputs;
};

// The same files, byte for byte, from one thread and from more.
void ExpectSameFilesWithThreads(const std::function<void(const ScratchDir&)>& write, const OptionRun& one,
                                int threads = 3) {
    const OptionRun more(write, threads);
    ASSERT_EQ(more.result.exitCode, 0) << more.result.output;
    ASSERT_FALSE(one.outputs.empty());
    EXPECT_EQ(one.outputs.size(), more.outputs.size());
    for (const auto& [name, content] : one.outputs)
        EXPECT_TRUE(more.outputs.count(name) && more.outputs.at(name) == content) << name << ", " << threads;
}

// The cell of a point: the columns counted from the western edge, the rows
// from the northern one.
int ColumnOf(double x) { return static_cast<int>(std::trunc((x - 1000) / 100)) + 1; }
int RowOf(double y) { return ob::kRows - static_cast<int>(std::trunc((y - 2000) / 100)); }

TEST(ScenarioGrids, EachMonthsGridChangesItsMonthInTheCellsAndAtThePrecipitationStations) {
    const OptionRun run(ob::WriteMonthChangeBasin, 1);
    ASSERT_EQ(run.result.exitCode, 0) << run.result.output;
    const auto temperature = run.StepGrids("temperature");
    const auto wind = run.StepGrids("wind_speed");
    const auto precipitation = run.StepGrids("precipitation");
    const std::size_t hours = ob::kMonthChangeHours.size();
    ASSERT_EQ(temperature.size(), hours);
    ASSERT_EQ(wind.size(), hours);
    ASSERT_EQ(precipitation.size(), hours);
    const auto& stations = ob::kStations;
    std::vector<std::vector<bool>> rain(hours);
    for (std::size_t k = 0; k < hours; ++k) {
        const int step = static_cast<int>(k);
        const int month = ob::kMonthChangeHours[k].month;
        const auto t = [&](int i) { return ob::StationTemperature(step, i); };
        const auto w = [&](int i) { return ob::StationWind(step, i); };
        const std::string when = " in hour " + std::to_string(k);
        // Degrees added in every cell, the wind multiplied.
        ExpectGrid(
            temperature[k],
            [&](int r, int c) { return IdwOf(stations, t, CellX(c), CellY(r)) + ob::TemperatureChange(month, r, c); },
            "temperature" + when, 1e-9);
        ExpectGrid(
            wind[k], [&](int r, int c) { return IdwOf(stations, w, CellX(c), CellY(r)) * ob::WindFactor(month, r, c); },
            "wind" + when, 1e-9);
        // At each precipitation station the temperature and wind of its
        // cell, with the month's change there, choose rain or snow.
        std::vector<double> corrected;
        for (std::size_t j = 0; j < stations.size(); ++j) {
            const double x = stations[j].x, y = stations[j].y;
            const double tj = IdwOf(stations, t, x, y) + ob::TemperatureChange(month, RowOf(y), ColumnOf(x));
            const double wj = IdwOf(stations, w, x, y) * ob::WindFactor(month, RowOf(y), ColumnOf(x));
            rain[k].push_back(tj > 0.5);
            corrected.push_back(ob::StationPrecipitation(step, static_cast<int>(j)) *
                                (tj > 0.5 ? 1.1 + 0.05 * wj : 1.3 + 0.1 * wj));
        }
        ExpectGrid(
            precipitation[k],
            [&](int r, int c) { return IdwOf(stations, [&](int i) { return corrected[i]; }, CellX(c), CellY(r)); },
            "precipitation" + when, 1e-9);
    }
    // Every station turns from rain to snow or back with February's grid.
    for (std::size_t j = 0; j < stations.size(); ++j) {
        EXPECT_EQ(rain[0][j], rain[1][j]) << j;
        EXPECT_NE(rain[1][j], rain[2][j]) << j;
    }
    ExpectSameFilesWithThreads(ob::WriteMonthChangeBasin, run);
}

// Least-squares line through samples (z, p).
std::pair<double, double> LineThrough(const std::vector<std::pair<double, double>>& samples) {
    double k = 0, sz = 0, sp = 0, szz = 0, szp = 0;
    for (const auto& [z, p] : samples) {
        k += 1;
        sz += z;
        sp += p;
        szz += z * z;
        szp += z * p;
    }
    const double b = (k * szp - sz * sp) / (k * szz - sz * sz);
    return {(sp - b * sz) / k, b};
}

TEST(PrecipitationCorrection, RegressionBrokenAtTwoHeightsIsRefittedBelowAndAboveAndJoinedBetween) {
    const OptionRun run(ob::WriteRegressionBasin, 1);
    ASSERT_EQ(run.result.exitCode, 0) << run.result.output;
    const auto grids = run.StepGrids("precipitation");
    ASSERT_EQ(grids.size(), 1u);
    // The stations give 1 + 0.002 z below 1000 m and 5 + 0.0005 z above
    // 2000 m. Samples of each line are corrected by the temperature 10 -
    // 0.01 z at their elevation (rain above 0.5 degrees, below 950 m) and the
    // wind of 2 m/s: factors 1.2 for rain, 1.5 for snow.
    const auto factor = [](double z) { return 10 - 0.01 * z > 0.5 ? 1.1 + 0.05 * 2 : 1.3 + 0.1 * 2; };
    std::vector<std::pair<double, double>> lower, upper;
    for (double z = 0; z <= 1000; z += 100) lower.push_back({z, factor(z) * (1 + 0.002 * z)});
    // Up to twice the upper height, the highest cell lying at 2600 m.
    for (double z = 2000; z <= 4000 || z <= 2600; z += 60) upper.push_back({z, factor(z) * (5 + 0.0005 * z)});
    ASSERT_EQ(lower.size(), 11u);
    ASSERT_EQ(upper.size(), 34u);
    const auto [a1, b1] = LineThrough(lower);
    const auto [a3, b3] = LineThrough(upper);
    // The middle segment joins the two at 1000 m and 2000 m.
    const double b2 = ((a3 + b3 * 2000) - (a1 + b1 * 1000)) / 1000;
    const double a2 = a1 + (b1 - b2) * 1000;
    EXPECT_NEAR(a3, 7.5, 1e-9);
    EXPECT_NEAR(b3, 0.00075, 1e-12);
    EXPECT_LT(a1, 1.2);  // the snow sample at 1000 m steepens the lower line
    // Six stations fit a trend plane, flat here: the cells below 1000 m
    // take the corrected intercept through it too.
    int segmentCells[3] = {0, 0, 0};
    ExpectGrid(
        grids[0],
        [&](int r, int c) {
            const double z = ob::Elevation(r, c);
            const int segment = z < 1000 ? 0 : (z <= 2000 ? 1 : 2);
            ++segmentCells[segment];
            return segment == 0 ? a1 + b1 * z : (segment == 1 ? a2 + b2 * z : a3 + b3 * z);
        },
        "corrected regression", 1e-9);
    for (const int cells : segmentCells) EXPECT_GT(cells, 0);
}

TEST(ElevationRegression, HeightClassesNarrowerThanTheClusterRangeBecomePoints) {
    const OptionRun run(ob::WriteRegressionBasin, 1);
    ASSERT_EQ(run.result.exitCode, 0) << run.result.output;
    // Two stations at 900 m (5) and 960 m (4) below the inversion at 1000 m
    // lie within the cluster range of 100 m: one point at 930 m, 4.5.
    const double mergedSlope = (1 - 4.5) / (1500 - 930.0);
    // The lower class of 900 m (5) and 1020 m (1) meets the line through the
    // upper cluster point (1030 m, 2) at 1000 m.
    const auto lowerLine = [](double z) { return 5 - (z - 900) / 30; };
    const double upperSlope = (2 - lowerLine(1000)) / 30;
    const std::map<std::string, std::function<double(double)>> expected = {
        {"merged", [&](double z) { return 4.5 + mergedSlope * (z - 930); }},
        {"dropped", [](double) { return 4.5; }},
        {"clustered", [&](double z) { return z <= 1000 ? lowerLine(z) : 2 + upperSlope * (z - 1030); }},
    };
    for (const auto& [name, line] : expected) {
        const auto grids = run.StepGrids(name);
        ASSERT_EQ(grids.size(), 1u) << name;
        ExpectGrid(grids[0], [&](int r, int c) { return line(ob::Elevation(r, c)); }, name, 1e-9);
    }
    ExpectSameFilesWithThreads(ob::WriteRegressionBasin, run);
}

// ---- A network of stations over a small basin ----

// 2 000 stations scattered over the basin and around it, their values
// different at every station and in each of two hours.
constexpr int kNetworkStations = 2000;
constexpr int kNetworkHours = 2;

std::vector<Station> NetworkStations() {
    std::vector<Station> stations;
    for (int i = 0; i < kNetworkStations; ++i)
        stations.push_back({400.0 + i % 1900, 700 + std::fmod(i * 37.3, 1200), 1700 + std::fmod(i * 53.9, 1100)});
    return stations;
}
double NetworkTemperature(int k, int i) { return std::fmod(i * 0.77 + k * 1.3, 25) - 8; }
double NetworkPrecipitation(int k, int i) { return std::fmod(i * 0.131 + k * 0.4, 3.5); }

void WriteNetworkBasin(const ScratchDir& dir) {
    test::SmallBasin basin(kNetworkHours);
    ob::WriteBasin(dir, basin,
                   {{"temperature", ob::InputSection("temperature", 1, "t.dat", "none")},
                    {"precipitation", ob::InputSection("precipitation", 1, "p.dat", "none")}});
    WriteFile(dir.file("t.dat"), StationFile(NetworkStations(), kNetworkHours, NetworkTemperature));
    WriteFile(dir.file("p.dat"), StationFile(NetworkStations(), kNetworkHours, NetworkPrecipitation));
}

TEST(MeteoInterpolation, ANetworkOfStationsOverASmallBasinGivesTheSameGridsOnAnyNumberOfThreads) {
    // 29 cells weighing 2 000 stations each: the cells are shared among the
    // threads as a large basin's are. Every cell is the inverse squared
    // distances of all stations, on one thread and on four.
    const OptionRun run(WriteNetworkBasin, 1);
    ASSERT_EQ(run.result.exitCode, 0) << run.result.output;
    const auto stations = NetworkStations();
    for (const auto& [name, value] : std::map<std::string, double (*)(int, int)>{
             {"temperature", NetworkTemperature}, {"precipitation", NetworkPrecipitation}}) {
        const auto grids = run.StepGrids(name);
        ASSERT_EQ(grids.size(), static_cast<std::size_t>(kNetworkHours)) << name;
        for (int k = 0; k < kNetworkHours; ++k)
            ExpectGrid(
                grids[static_cast<std::size_t>(k)],
                [&](int r, int c) { return IdwOf(stations, [&](int i) { return value(k, i); }, CellX(c), CellY(r)); },
                name + " in hour " + std::to_string(k), 1e-10);
    }
    ExpectSameFilesWithThreads(WriteNetworkBasin, run, 4);
}

}  // namespace
}  // namespace fluvor
