// A small ragged basin for the MPI runs: 10 x 8 cells with ragged edges, a
// hole inside and two zones, an elevation falling to the south-east, 30 hours
// of temperature and a standard grid with statistics and interval output.
// Tests add or replace sections of the control file through sections.
#pragma once

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "support/ascii_grid.h"
#include "support/small_basin.h"

namespace fluvor::test {

inline void WriteRaggedBasin(const ScratchDir& dir,
                             const std::vector<std::pair<std::string, std::string>>& sections = {}) {
    const char* const shape[10] = {"..####..", ".######.", "###..###", "########", ".#######",
                                   "..######", "###.####", "########", ".######.", "...##..."};
    std::vector<double> zones, dem, soil;
    for (int r = 0; r < 10; ++r)
        for (int c = 0; c < 8; ++c) {
            const bool valid = shape[r][c] == '#';
            zones.push_back(valid ? (c < 4 ? 1 : 2) : -9999);
            dem.push_back(2000 - 37.5 * r - 12.25 * c + 5 * std::sin(r * c));
            soil.push_back(valid ? 0.1 * (r + 1) + 0.01 * c : -9999);
        }
    SmallBasin basin(30);
    basin.AddMeteoInput("temperature", "temperature.dat");
    basin.control.Set("[standard_grids]",
                      "1\nsoil.asc depth fillcode = 1 readcode = 1 writecode = 353 statfile = depth.sta statcode = 2001\n");
    for (const auto& [name, body] : sections) basin.control.Set(name, body);
    basin.Write(dir);
    WriteFile(dir.file("zones.asc"), AsciiGridText(8, 10, zones));
    WriteFile(dir.file("dem.asc"), AsciiGridText(8, 10, dem));
    WriteFile(dir.file("soil.asc"), AsciiGridText(8, 10, soil));
    WriteFile(dir.file("temperature.dat"), HourlyStationFile(30));
}

}  // namespace fluvor::test
