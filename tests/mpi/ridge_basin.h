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
}

}  // namespace fluvor::test
