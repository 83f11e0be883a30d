// The demo basin's first eight hours with its soil model and channel routing
// on, under a cloudburst on thawed ground (40 mm/h from 2:00 to 5:00 at 8
// degrees C), so that the soil ponds and runs off on the rows of every
// process. Helpers for the grids a test adds to it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "mpi/demo_basin.h"
#include "support/ascii_grid.h"
#include "support/test_support.h"

namespace fluvor::test {

// The station file with every value of the first day from value(hour).
inline void SetFirstDay(const std::string& path, double (*value)(int)) {
    std::istringstream in(ReadFile(path));
    std::string out, line;
    for (int k = 0; std::getline(in, line); ++k) {
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string s; words >> s;) w.push_back(s);
        if (k >= 5 && w.size() > 4 && w[1] == "01" && w[2] == "01") {
            line = w[0] + " " + w[1] + " " + w[2] + " " + w[3];
            for (std::size_t i = 4; i < w.size(); ++i) line += " " + std::to_string(value(std::stoi(w[3])));
        }
        out += line + "\n";
    }
    WriteFile(path, out);
}

// Replaces the one place of from in text by to.
inline void ReplaceOnce(std::string& text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
}

// Adds lines (each ending in a line end) to the control file's standard grids.
inline void AddStandardGrids(std::string& control, const std::vector<std::string>& lines) {
    const std::string grids = "[standard_grids]\n";
    const std::size_t countAt = control.find(grids) + grids.size();
    const std::size_t countEnd = control.find('\n', countAt);
    const int count = std::stoi(control.substr(countAt, countEnd - countAt));
    std::string text = std::to_string(count + static_cast<int>(lines.size())) + "\n";
    for (const std::string& line : lines) text += line;
    control.replace(countAt, countEnd - countAt + 1, text);
}

// A grid of the demo's geometry (the header of its zone grid) with values
// given row by row.
inline std::string DemoGrid(const ScratchDir& basin, const std::vector<double>& values) {
    const AsciiGrid zones = ReadAsciiGrid(basin.file("grids/zones.asc"));
    std::istringstream in(ReadFile(basin.file("grids/zones.asc")));
    std::ostringstream text;
    text.precision(17);
    std::string line;
    for (int k = 0; k < 6 && std::getline(in, line); ++k) text << line << "\n";
    for (int r = 0; r < zones.nrows; ++r) {
        for (int c = 0; c < zones.ncols; ++c)
            text << (c ? " " : "") << values[static_cast<std::size_t>(r * zones.ncols + c)];
        text << "\n";
    }
    return text.str();
}

// The demo in basin, cut to the first eight hours of the cloudburst; the
// control file "demo.ctl" is returned for the test to change and write.
inline std::string CopyCloudburstDemo(const ScratchDir& basin) {
    CopyShortDemoBasin(basin, 1, "", true);
    SetFirstDay(basin.file("stations/precipitation.dat"), [](int h) { return h >= 2 && h <= 5 ? 40.0 : 0.0; });
    SetFirstDay(basin.file("stations/temperature.dat"), [](int) { return 8.0; });
    std::string control = ReadFile(basin.file("demo.ctl"));
    ReplaceOnce(control, "23      # end hour", "7       # end hour");
    return control;
}

// Lake 4 of the demo: the cells of sub-basin 4 in rows 28 to 48 and columns 8
// to 12 (the rows of the first two processes of two and of three), all with
// their top one metre above the highest of them, a lake record "lake4.txt"
// and its release rule. The demo's own reservoir has no lake cells: with
// lakes on it would need them, so it is removed. A full lake starts with the
// most its cells hold below their top and lets out 0.5 m3/s by its rule, else
// it holds 50 000 m3.
inline void AddDemoLake(const ScratchDir& basin, std::string& control, bool full = false) {
    const AsciiGrid zones = ReadAsciiGrid(basin.file("grids/zones.asc"));
    const AsciiGrid dem = ReadAsciiGrid(basin.file("grids/dem.asc"));
    const auto lake = [&](int r, int c) { return r >= 28 && r <= 48 && c >= 8 && c <= 12 && zones.At(r, c) == 4; };
    double top = -1e9;
    for (int r = 1; r <= zones.nrows; ++r)
        for (int c = 1; c <= zones.ncols; ++c)
            if (lake(r, c)) top = std::max(top, dem.At(r, c) + 1.0);
    std::vector<double> codes(zones.values.size(), -9999), maxPond(zones.values.size(), -9999);
    double held = 0;
    for (int r = 1; r <= zones.nrows; ++r)
        for (int c = 1; c <= zones.ncols; ++c) {
            const auto i = static_cast<std::size_t>((r - 1) * zones.ncols + c - 1);
            if (zones.At(r, c) == zones.nodata) continue;
            maxPond[i] = lake(r, c) ? top - dem.At(r, c) : 0.005;
            if (lake(r, c)) codes[i] = 4, held += maxPond[i] * zones.cellsize * zones.cellsize;
        }
    WriteFile(basin.file("grids/lake.asc"), DemoGrid(basin, codes));
    WriteFile(basin.file("grids/maxpond.asc"), DemoGrid(basin, maxPond));
    AddStandardGrids(control, {"grids/lake.asc  lake_codes  fillcode = 0  readcode = 1  writecode = 0\n",
                               "grids/maxpond.asc  max_ponding_storage  fillcode = 0  readcode = 1  writecode = 0\n"});
    if (const std::size_t at = control.find("\nSP 1 ("); at != std::string::npos)
        control.erase(at, control.find('\n', at + 1) - at);
    ReplaceOnce(control, "0         # no ponding", "1         # ponding");
    ReplaceOnce(control, "TG 3 (AE=",
                "TG 4 (AE=33.5, AD=1.0)\nSP 4 (file = lake4.txt V0 = " +
                    (full ? std::to_string(static_cast<long long>(held) - 1) : std::string("50000")) +
                    " C0 = 0 0 0 0 0 0 0 0 0)\nTG 3 (AE=");
    control += "\n[lake_model]\n1\n1\n0.08\n0.001\n0\n\n[abstraction_rule_reservoir_4]\n" +
               std::string(full ? "2 1 182\n0 0.5 0.5\n1e10 0.5 0.5\n" : "3 1 182\n0 0 0\n1e4 0.5 1\n1e7 5 9\n");
}

}  // namespace fluvor::test
