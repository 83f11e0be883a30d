// Two small runs of meteorological inputs on a basin of 6 x 5 cells whose
// elevations rise from 300 m to 2600 m, written into a directory for the
// tests that check their values by hand and for those that run them under
// MPI:
// - across the change of a month (31 January 22:00 to 1 February 01:00):
//   temperature with monthly grids added to it, wind speed with monthly
//   grids as factors, and precipitation corrected at its stations by the
//   temperature and wind there;
// - in one hour: precipitation from an elevation regression that breaks at
//   two heights, corrected by a temperature regression and a steady wind, and
//   three inputs whose stations lie in height classes narrower than the
//   cluster range.
#pragma once

#include <array>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/ascii_grid.h"
#include "support/small_basin.h"
#include "support/station_file.h"
#include "support/test_support.h"

namespace fluvor::test::option_basins {

constexpr int kCols = 6;
constexpr int kRows = 5;
constexpr double kNodata = -9999;

// Zones 1 (west) and 2 (east); the cell in row 5, column 1 lies outside.
inline double Zone(int row, int col) { return row == 5 && col == 1 ? kNodata : (col <= 3 ? 1 : 2); }
inline double Elevation(int row, int col) { return 300 + 100 * (col - 1) + 450 * (kRows - row); }
// The cell coordinates the configuration computes: lower-left corners.
inline double CellX(int col) { return 1000 + (col - 1) * 100.0; }
inline double CellY(int row) { return 2000 + (kRows - row) * 100.0; }

inline std::vector<double> GridValues(const std::function<double(int, int)>& value) {
    std::vector<double> values;
    for (int r = 1; r <= kRows; ++r)
        for (int c = 1; c <= kCols; ++c) values.push_back(value(r, c));
    return values;
}

// Rain above 0.5 degrees: 1.1 + 0.05 u; snow: 1.3 + 0.1 u.
inline const std::string kCorrection = "1\n0.5\n1.1\n0.05\n1.3\n0.1\n";

// The section of an input: the result grid of every step under its dated
// name, limits far away; scenarios: the lines from SzenUse on.
inline std::string InputSection(const std::string& name, int method, const std::string& stations,
                                const std::string& parameters, const std::string& scenarios = "0\n") {
    return std::to_string(method) + "\n" + stations + "\n" + parameters + "\n" + name + ".asc\n2\n1.0\n" + name +
           ".sta 2001\n9999\n2\n0.5\n50000\n0\n1.0\n-1000\n-1000\n1000\n1000\n" + scenarios;
}

inline void WriteBasin(const ScratchDir& dir, SmallBasin& basin,
                       const std::vector<std::pair<std::string, std::string>>& inputs) {
    basin.control.Set("[output_interval]", "0\n0\n0\n60\nWriteDoubleGrids = 1\n");
    std::string names;
    for (const auto& [name, section] : inputs) {
        names += name + "\n";
        basin.control.Set("[" + name + "]", section);
    }
    basin.control.Set("[meteo_data_count]", std::to_string(inputs.size()) + "\n");
    basin.control.Set("[meteo_names]", names);
    basin.Write(dir);
    WriteFile(dir.file("zones.asc"), AsciiGridText(kCols, kRows, GridValues(Zone)));
    WriteFile(dir.file("dem.asc"), AsciiGridText(kCols, kRows, GridValues(Elevation)));
}

// ---- Across the change of a month ----

// The hours of the run: two in January, two in February.
struct Hour {
    int month, day, hour;
};
inline const std::vector<Hour> kMonthChangeHours = {{1, 31, 22}, {1, 31, 23}, {2, 1, 0}, {2, 1, 1}};

// The stations of all three inputs; their cells are (row 4, col 1),
// (2, 5), (3, 3) and (1, 3).
inline const std::vector<Station> kStations = {
    {500, 1050, 2150}, {800, 1420, 2390}, {650, 1200, 2200}, {1200, 1210, 2410}};
inline double StationTemperature(int k, int i) { return std::array{0.2, -0.1, 0.1, 0.0}[i] + 0.05 * k; }
inline double StationWind(int, int i) { return std::array{2.0, 3.0, 1.0, 2.0}[i]; }
inline double StationPrecipitation(int k, int i) { return std::array{4.0, 2.5, 7.25, 1.0}[i] + k; }

// The monthly grids: degrees added to the temperature, which put every
// station on the other side of the rain threshold in February than in
// January; factors of the wind speed.
inline double TemperatureChange(int month, int row, int col) {
    return (month == 1 ? 1 : -1) * (col <= 3 ? 1.5 : -1.5) + 0.01 * row + 0.001 * col;
}
inline double WindFactor(int month, int row, int col) { return month == 1 ? 1 + 0.1 * col : 2 - 0.1 * row; }

inline std::string HourlyStationFile(const std::function<double(int, int)>& value) {
    std::string text = StationFile(kStations, 0, value);
    for (std::size_t k = 0; k < kMonthChangeHours.size(); ++k) {
        const Hour& h = kMonthChangeHours[k];
        text += "2025 " + std::to_string(h.month) + " " + std::to_string(h.day) + " " + std::to_string(h.hour);
        for (std::size_t i = 0; i < kStations.size(); ++i) {
            std::ostringstream v;
            v.precision(17);
            v << value(static_cast<int>(k), static_cast<int>(i));
            text += " " + v.str();
        }
        text += "\n";
    }
    return text;
}

// The twelve lines of monthly grids prefix_01.asc .. prefix_12.asc; only
// January's and February's are written.
inline std::string MonthGrids(int method, const std::string& prefix) {
    std::string text = "1\n" + std::to_string(method) + "\n";
    for (int m = 1; m <= 12; ++m) text += prefix + (m < 10 ? "_0" : "_") + std::to_string(m) + ".asc\n";
    return text;
}

inline void WriteMonthChangeBasin(const ScratchDir& dir) {
    SmallBasin basin(static_cast<int>(kMonthChangeHours.size()));
    basin.control.Set("[model_time]", "22\n31\n1\n2025\n1\n1\n2\n2025\n");
    basin.control.Set("[precipitation_correction]", kCorrection);
    WriteBasin(dir, basin,
               {{"temperature", InputSection("temperature", 1, "t.dat", "none", MonthGrids(5, "t_change"))},
                {"wind_speed", InputSection("wind_speed", 1, "w.dat", "none", MonthGrids(6, "w_factor"))},
                {"precipitation", InputSection("precipitation", 1, "p.dat", "none")}});
    WriteFile(dir.file("t.dat"), HourlyStationFile(StationTemperature));
    WriteFile(dir.file("w.dat"), HourlyStationFile(StationWind));
    WriteFile(dir.file("p.dat"), HourlyStationFile(StationPrecipitation));
    for (int m = 1; m <= 2; ++m) {
        const std::string month = "_0" + std::to_string(m) + ".asc";
        WriteFile(dir.file("t_change" + month),
                  AsciiGridText(kCols, kRows, GridValues([&](int r, int c) { return TemperatureChange(m, r, c); })));
        WriteFile(dir.file("w_factor" + month),
                  AsciiGridText(kCols, kRows, GridValues([&](int r, int c) { return WindFactor(m, r, c); })));
    }
}

// ---- Elevation regressions in one hour ----

struct StationValue {
    double altitude, x, y, value;
};

// Precipitation on 1 + 0.002 z below the lower inversion at 1000 m and on
// 5 + 0.0005 z above the upper one at 2000 m: the lines meet at 2667 m, far
// outside the inversion, so the regression breaks at both heights.
inline const std::vector<StationValue> kPrecipitation = {
    {200, 1050, 2150, 1.4},   {500, 1420, 2390, 2.0},   {800, 1200, 2200, 2.6},
    {2200, 1210, 2410, 6.1},  {2500, 1510, 2050, 6.25}, {2800, 1330, 2310, 6.4}};
// Temperature 10 - 0.01 z, below the rain threshold above 950 m.
inline const std::vector<StationValue> kTemperature = {
    {200, 1050, 2150, 8}, {700, 1420, 2390, 3}, {1500, 1200, 2200, -5}, {2400, 1210, 2410, -14}};

// Height classes split at 1000 m with a cluster range of 100 m; -99999
// marks a value no section accepts (a station without a value still
// bounds the classes).
inline const std::vector<std::pair<std::string, std::vector<StationValue>>> kClusters = {
    // The lower class clusters at 930 m, the upper station lies 570 m
    // above it: one line through the two points.
    {"merged", {{900, 1050, 2150, 5}, {960, 1420, 2390, 4}, {990, 1200, 2200, -99999}, {1500, 1210, 2410, 1}}},
    // The upper station lies 90 m above the cluster: it is dropped.
    {"dropped", {{900, 1050, 2150, 5}, {960, 1420, 2390, 4}, {990, 1200, 2200, -99999}, {1020, 1210, 2410, 1}}},
    // The station at 1020 m, the lowest above 1000 m, also joins the lower
    // class, which has one station; the upper class clusters at 1030 m.
    {"clustered", {{900, 1050, 2150, 5}, {1020, 1420, 2390, 1}, {1040, 1200, 2200, 3}}},
};

inline std::string OneHourStationFile(const std::vector<StationValue>& stations) {
    std::vector<Station> places;
    for (const StationValue& s : stations) places.push_back({s.altitude, s.x, s.y});
    return StationFile(places, 1, [&](int, int i) { return stations[static_cast<std::size_t>(i)].value; });
}

inline void WriteRegressionBasin(const ScratchDir& dir) {
    SmallBasin basin(1);
    basin.control.Set("[precipitation_correction]", kCorrection);
    std::vector<std::pair<std::string, std::string>> inputs = {
        {"temperature", InputSection("temperature", 10, "t.dat", "3000 4000 100 0 10")},
        {"wind_speed", InputSection("wind_speed", 1, "w.dat", "none")},
        {"precipitation", InputSection("precipitation", 10, "p.dat", "1000 2000 100 0 10")}};
    for (const auto& [name, stations] : kClusters) {
        inputs.push_back({name, InputSection(name, 10, name + ".dat", "1000 2000 50 0 100")});
        WriteFile(dir.file(name + ".dat"), OneHourStationFile(stations));
    }
    WriteBasin(dir, basin, inputs);
    WriteFile(dir.file("t.dat"), OneHourStationFile(kTemperature));
    std::vector<StationValue> steady = kTemperature;
    for (StationValue& s : steady) s.value = 2;
    WriteFile(dir.file("w.dat"), OneHourStationFile(steady));
    WriteFile(dir.file("p.dat"), OneHourStationFile(kPrecipitation));
}

}  // namespace fluvor::test::option_basins
