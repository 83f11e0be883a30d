// The demo (or its coarse copy, split_run.h) with what a forecasting centre
// adds to it: a lake with observed levels, and an observed snow cover.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "mpi/demo_cloudburst.h"
#include "support/ascii_grid.h"
#include "support/test_support.h"

namespace fluvor::test {

// The demo's reservoir 1 made a lake of one cell 2 m deep, half full at V0:
// the cell at row and column (from 1) or, where none is given, the lowest of
// sub-basin 3 (on the coarse demo row 5, of the top rows that the last of two
// processes takes; 8 million m3 at its top). Its levels are observed at 20 h
// on 1 January and at noon on 2 January; ponds on in the soil and in the
// aquifer, the lake model's read switch as given. moreRules are further rules
// of [data_assimilation] (moreRuleCount of them) after the level rule.
// Returns the level of the lake's bottom.
inline double AddLakeWithLevelRule(const std::filesystem::path& basin, int readSwitch,
                                   const std::string& moreRules = "", int moreRuleCount = 0, int row = 0,
                                   int col = 0) {
    const AsciiGrid zones = ReadAsciiGrid((basin / "grids/zones.asc").string());
    const AsciiGrid dem = ReadAsciiGrid((basin / "grids/dem.asc").string());
    const bool given = row > 0;
    for (int r = 1; r <= zones.nrows && !given; ++r)
        for (int c = 1; c <= zones.ncols; ++c)
            if (zones.At(r, c) == 3 && (row == 0 || dem.At(r, c) < dem.At(row, col))) row = r, col = c;
    EXPECT_GT(row, 0);
    EXPECT_NE(zones.At(row, col), zones.nodata);
    const double bottom = dem.At(row, col);
    const auto grid = [&](const std::function<std::string(bool, bool)>& value) {
        const auto lines = SplitLines(ReadFile((basin / "grids/zones.asc").string()));
        std::string text;
        for (std::size_t k = 0; k < 6; ++k) text += lines[k] + "\n";
        for (int r = 1; r <= zones.nrows; ++r)
            for (int c = 1; c <= zones.ncols; ++c)
                text += value(zones.At(r, c) != zones.nodata, r == row && c == col) + (c == zones.ncols ? "\n" : " ");
        return text;
    };
    WriteFile((basin / "grids/lake.asc").string(), grid([](bool, bool lake) { return lake ? "1" : "-9999"; }));
    WriteFile((basin / "grids/maxpond.asc").string(),
              grid([](bool inside, bool lake) { return lake ? "2" : (inside ? "0.005" : "-9999"); }));
    WriteFile((basin / "grids/levels.txt").string(),
              "observed levels\na b c d 1\na b c d 2\na b c d 3\na b c d name\n2025 01 01 20 " +
                  std::to_string(bottom + 1.5) + "\n2025 01 02 12 " + std::to_string(bottom + 0.25) + "\n");
    std::string control = ReadFile((basin / "demo.ctl").string());
    AddStandardGrids(control, {"grids/lake.asc  lake_codes  fillcode = 0  readcode = 1  writecode = 0\n",
                               "grids/maxpond.asc  max_ponding_storage  fillcode = 0  readcode = 1  writecode = 0\n"});
    ReplaceOnce(control, "0         # no ponding", "1         # ponding");
    ReplaceOnce(control, "0         # no ponds", "1         # ponds");
    ReplaceOnce(control, "V0 = 1e7", "V0 = " + std::to_string(static_cast<long long>(zones.cellsize * zones.cellsize)));
    // The water on the land is state: the lake's cells hold the lake.
    ReplaceOnce(control, "\npond.asc\n0\n", "\npond.asc\n3\n");
    control += "\n[lake_model]\n1 # lakes on\n1 # grids kept\n0.08\n0.001\n" + std::to_string(readSwitch) +
               " # read switch\n\n[data_assimilation]\n1\n$time\n" + std::to_string(1 + moreRuleCount) +
               "\nreservoir {\nlake-ID = 1; AverageWaterTable = 0; listfilename = grids/levels.txt;\n}\n" + moreRules;
    WriteFile((basin / "demo.ctl").string(), control);
    return bottom;
}

// A rule of [data_assimilation] that lays the observed snow of the list file
// listFile on the snow storages, shared into 5 % liquid water; with
// weighGlacier on the snow storages on glaciers too.
inline std::string ObservedSnowRule(const std::string& listFile, bool weighGlacier = false) {
    return "grid {\ngrid-ID = snow_storage_total; listfilename = " + listFile +
           ";\noptions { split-into-liquid-and-solid = true; weighing-by-glacierized-fraction = " +
           (weighGlacier ? "true" : "false") + ";\ndefault-liquid-percentage = 5; }\n}\n";
}

// An hour of January 2025.
struct JanuaryHour {
    int day, hour;
};

// 40 mm of snow on every cell of the basin whose zone grid is zones, written
// to grid, and the list file listFile that observes it at each of entries
// under the name gridName (list files name grids under the folder of the
// initial state).
inline void WriteObservedSnow(const std::filesystem::path& zones, const std::filesystem::path& grid,
                              const std::filesystem::path& listFile, const std::string& gridName,
                              const std::vector<JanuaryHour>& entries) {
    std::istringstream in(ReadFile(zones.string()));
    std::string observed, line;
    for (int k = 0; k < 6 && std::getline(in, line); ++k) observed += line + "\n";
    for (std::string v; in >> v;) observed += v == "-9999" ? "-9999 " : "40 ";
    WriteFile(grid.string(), observed + "\n");
    std::string list = "observed snow\na b c d 1\na b c d 2\na b c d 3\na b c d name\n";
    for (const JanuaryHour& e : entries) {
        char entry[32];
        std::snprintf(entry, sizeof entry, "2025 01 %02d %02d ", e.day, e.hour);
        list += entry + gridName + "\n";
    }
    WriteFile(listFile.string(), list);
}

}  // namespace fluvor::test
