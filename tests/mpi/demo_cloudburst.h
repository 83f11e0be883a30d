// The demo basin's first eight hours with its soil model and channel routing
// on, under a cloudburst on thawed ground (40 mm/h from 2:00 to 5:00 at 8
// degrees C), so that the soil ponds and runs off on the rows of every
// process. Helpers for the grids a test adds to it.
#pragma once

#include <gtest/gtest.h>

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

}  // namespace fluvor::test
