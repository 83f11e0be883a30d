// A basin for the MPI runs of the evapotranspiration models: 12 x 10 cells of
// 100 m on a plain tilted gently to the north-east, with two holes, two zones
// and a ridge along the southern edge that stands 250 to 385 m above the plain.
// On a January day at 47 N the ridge's shadow reaches five to ten rows north,
// so cast from the southern rows it falls on rows that other processes
// compute. The hourly station data start on 2025-01-01 00:00.
#pragma once

#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "support/ascii_grid.h"
#include "support/small_basin.h"

namespace fluvor::test {

constexpr int kRidgeRows = 12;
constexpr int kRidgeColumns = 10;

inline bool RidgeBasinCell(int row, int col) {
    return !((row == 3 && col == 4) || (row == 7 && col == 8) || (row == 1 && col == 1));
}

inline double RidgeBasinElevation(int row, int col) {
    const double plain = 500 + 4.0 * (kRidgeRows - row) + 3.0 * (kRidgeColumns - col) + 2.0 * std::sin(row * col);
    if (row == 11) return plain + 250 + 15.0 * col;
    if (row == 12) return plain + 200 + 10.0 * col;
    return plain;
}

// A station file of one station whose hourly record k (from 2025-01-01 00:00)
// holds value(k).
inline std::string StationFile(int records, const std::function<double(int)>& value) {
    std::ostringstream out;
    out << "test station\nYY MM DD HH 500\nYY MM DD HH 1150\nYY MM DD HH 2050\nYY MM DD HH A\n";
    for (int k = 0; k < records; ++k) {
        const int day = 1 + k / 24;
        const int hour = k % 24;
        out << "2025 01 " << (day < 10 ? "0" : "") << day << ' ' << (hour < 10 ? "0" : "") << hour << ' '
            << value(k) << '\n';
    }
    return out.str();
}

// A small basin of the given hours with the temperature interpolated from a
// station (a daily wave around -1 degrees C) and grids written as ASCII.
inline SmallBasin RidgeBasin(int hours) {
    SmallBasin basin(hours);
    basin.AddMeteoInput("temperature", "temperature.dat");
    basin.control.Set("[output_interval]",
                      "0   # no progress lines\n0\n0\n60  # data hour marks the step start\nWriteAsciiGrids = 1\n");
    return basin;
}

// The standard grids of AddVegetation, one "file name" line each.
inline std::vector<std::string> RidgeVegetationGrids() {
    return {"landuse.asc landuse",
            "albedo albedo",
            "wind.asc wind_speed",
            "humidity.asc air_humidity",
            "sunshine.asc sunshine_duration",
            "temperature14.asc temperature_14",
            "humidity.asc air_humidity_14",
            "snow_storage_total snow_storage_total",
            "surftemp surftemp"};
}

// Three land uses from a table of the run, and the standard grids the
// evapotranspiration methods read: wind, humidity and sunshine varying from
// cell to cell, the values at 14:00 for the method after Haude, and the snow
// grids a canopy energy balance takes from the snow model (the latter not
// being part of this build yet).
inline void AddVegetation(SmallBasin& basin, const std::vector<std::string>& standardGrids = RidgeVegetationGrids()) {
    basin.control.Set("[landuse_table]", R"(3   land-use types
10 cropland { method = VariableDayCount;
  RootDist = 1.0; TReduWet = 0.95; HReduDry = 3.45; LimitReduWet = 0.5; IntercepCap = 0.3;
  JulDays   = 110   150   210   240   300;
  Albedo    = 0.20  0.22  0.24  0.20  0.20;
  rsc       = 120   60    60    150   150;
  LAI       = 0.5   3.5   4.5   1.0   0.5;
  Z0        = 0.02  0.10  0.20  0.05  0.02;
  VCF       = 0.2   0.8   0.95  0.4   0.2;
  RootDepth = 0.15  0.40  0.70  0.70  0.15;
  AltDep    = 0.025 0.025 0.025 -0.025 -0.025;
}
20 meadow { method = VariableDayCount;
  RootDist = 1.0; TReduWet = 0.95; HReduDry = 3.45; IntercepCap = 0.3;
  JulDays   = 100   140   270   310;
  Albedo    = 0.20  0.23  0.23  0.20;
  rsc       = 80    55    55    80;
  LAI       = 1.0   3.0   3.0   1.5;
  Z0        = 0.02  0.06  0.06  0.03;
  VCF       = 0.6   0.95  0.95  0.7;
  RootDepth = 0.20  0.40  0.40  0.30;
  AltDep    = 0.025 0.025 -0.025 -0.025;
}
40 coniferous { method = VariableDayCount;
  RootDist = 1.0; TReduWet = 0.95; HReduDry = 3.45; IntercepCap = 1.0;
  JulDays   = 90    150   270   320;
  Albedo    = 0.11  0.12  0.12  0.11;
  rsc       = 80    70    70    80;
  LAI       = 9.0   11.0  11.0  9.0;
  Z0        = 1.5   1.5   1.5   1.5;
  VCF       = 0.9   0.95  0.95  0.9;
  RootDepth = 1.0   1.2   1.2   1.0;
  AltDep    = 0.025 0.025 -0.025 -0.025;
}
)");
    std::string grids;
    int count = 0;
    for (const std::string& text : standardGrids) {
        const bool fromFile = text.find(".asc") != std::string::npos;
        const double value = text.rfind("albedo", 0) == 0 ? 0.2 : text.rfind("surftemp", 0) == 0 ? -2.0 : 5.0;
        grids += text + " fillcode = 0 readcode = " + (fromFile ? "1" : "0") +
                 (fromFile ? std::string() : " defaultValue = " + std::to_string(value)) + " writecode = 0\n";
        ++count;
    }
    basin.control.Set("[standard_grids]", std::to_string(count) + "\n" + grids);
}

// A grid of the basin's shape: value(row, col) on the domain, no-data outside.
inline std::string RidgeBasinGrid(const std::function<double(int, int)>& value) {
    std::vector<double> cells;
    for (int r = 1; r <= kRidgeRows; ++r)
        for (int c = 1; c <= kRidgeColumns; ++c) cells.push_back(RidgeBasinCell(r, c) ? value(r, c) : -9999);
    return AsciiGridText(kRidgeColumns, kRidgeRows, cells);
}

inline void WriteRidgeBasin(const ScratchDir& dir, const SmallBasin& basin, int hours) {
    basin.Write(dir);
    WriteFile(dir.file("zones.asc"), RidgeBasinGrid([](int, int c) { return c <= 5 ? 1.0 : 2.0; }));
    std::vector<double> dem;
    for (int r = 1; r <= kRidgeRows; ++r)
        for (int c = 1; c <= kRidgeColumns; ++c) dem.push_back(RidgeBasinElevation(r, c));
    WriteFile(dir.file("dem.asc"), AsciiGridText(kRidgeColumns, kRidgeRows, dem));
    WriteFile(dir.file("temperature.dat"),
              StationFile(hours + 1, [](int k) { return -1.0 + 4.0 * std::sin((k % 24 - 9) * 3.14159265 / 12); }));
    // Vegetation in patches, the forest on the ridge; what varies from cell to
    // cell varies differently in rows and columns.
    WriteFile(dir.file("landuse.asc"), RidgeBasinGrid([](int r, int c) {
                  return r >= 10 ? 40.0 : ((r + 2 * c) % 3 == 0 ? 10.0 : ((r * c) % 4 == 1 ? 40.0 : 20.0));
              }));
    WriteFile(dir.file("wind.asc"), RidgeBasinGrid([](int r, int c) { return 1.0 + 0.3 * c + 0.1 * r; }));
    WriteFile(dir.file("humidity.asc"), RidgeBasinGrid([](int r, int c) { return 0.55 + 0.03 * r - 0.01 * c; }));
    WriteFile(dir.file("sunshine.asc"), RidgeBasinGrid([](int r, int c) { return (r + c) % 5 == 0 ? 0.05 : 0.6; }));
    WriteFile(dir.file("temperature14.asc"), RidgeBasinGrid([](int r, int c) { return 2.0 - 0.2 * r + 0.1 * c; }));
    WriteFile(dir.file("precipitation.dat"), StationFile(hours + 1, [](int k) { return k % 5 == 0 ? 0.0 : 0.4 * (k % 7); }));
}

}  // namespace fluvor::test
