// The demo basin's control file made ready for glacier runs: slide method 8
// with its grids and values, and a melt threshold low enough for January.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>

#include "mpi/demo_basin.h"
#include "mpi/demo_cloudburst.h"
#include "support/test_support.h"

namespace fluvor::test {

// glacierGrids: the test's glacier grid lines for [standard_grids], which
// take the place of the demo's own glacier (its grids, static or dynamic,
// and, being first, its [ice_firn] section: the test appends its own); the
// four slide weights follow them.
inline void UseSlideMethodWithGlaciers(std::string& control, const std::string& glacierGrids) {
    RemoveDemoGridAndSection(control, "ice_firn", "[ice_firn]");
    for (const char* grid : {"GlacierizedCells", "GlacierCodes"}) RemoveDemoGridAndSection(control, grid, "[no section of that name]");
    AddDemoStandardGrids(control, glacierGrids +
                                      "sf1  slidefraction1  fillcode = 0  readcode = 0  defaultValue = 0.1  writecode = 0\n"
                                      "sf2  slidefraction2  fillcode = 0  readcode = 0  defaultValue = 0.2  writecode = 0\n"
                                      "sf3  slidefraction3  fillcode = 0  readcode = 0  defaultValue = 0.3  writecode = 0\n"
                                      "sf4  slidefraction4  fillcode = 0  readcode = 0  defaultValue = 0.4  writecode = 0\n");
    ReplaceOnce(control, "1         # method: temperature index", "8         # method: index with slides");
    ReplaceOnce(control, "0.0       # T0: melt threshold", "-6.0      # T0: melt threshold");
    ReplaceOnce(control, "50\n0         # start without snow\n",
                "50\n0         # start without snow\nstemp.asc\n0\nstemp.sta 0\nsurf.asc\n0\nsurf.sta 0\n"
                "inmass.asc\n0\ninmass.sta 4024\nmobmass.asc\n0\nmobmass.sta 4024\ndepo.asc\n0\ndepo.sta 4024\n"
                "55\n1\n2\n0.05\n1\n1\n1\n");
}

// The coarse valley of the demo's generator (13 x 10 cells of 2 km, three
// days of weather) with the given models (empty: all of the demo's), its
// glacier variant glacier.ctl made ready for an annual update at the end of
// 1 January: snow falls that day from 01:00 to 22:00 (1, 1.5 and 2.5 mm an
// hour at the three stations; the first step stays dry), the two days after
// are 15 K warmer, the melt threshold is -10 degC and January's degree-day
// factor 10 mm/(K d), so that by the end of the third day no snow lies beside
// the glaciers. newGlaciers: maxSnowPackToCreateGlacier and relSizeNewGlacier
// as [ice_firn] reads them. With melting the first day is as warm as the two
// after it: its precipitation falls as rain, the glaciers lose mass and
// shrink at the update. With snowBeside the wet hours 20:00 to 22:00 of the
// first day are 30 K colder than the station data instead: their snow lies
// beside the glaciers at the update, and melts in the two warm days after
// it; the glaciers hold a 285th of the demo's volume for their area, so that
// the day's melt takes a few per cent of their area (the valley's half
// glacierized cell gives back some 6 % of itself) rather than 1e-4. The
// valley holds glaciers in its sub-basins 3 and 4 only.
inline void MakeGlacierUpdateBasin(const std::filesystem::path& basin, const std::string& models,
                                   const std::string& newGlaciers, bool melting = false, bool snowBeside = false) {
    const std::string generator = std::string(FLUVOR_SOURCE_DIR) + "/examples/demo/generate.py";
    const auto made = RunCommand("python3 " + ShellQuote(generator) +
                                     " --ncols 13 --nrows 10 --cellsize 2000 --hours 72 --out " +
                                     ShellQuote(basin.string()) + (models.empty() ? "" : " --models " + models),
                                 basin.parent_path());
    ASSERT_EQ(made.exitCode, 0) << made.output;
    std::filesystem::create_directories(basin / "output" / "grids");
    std::string precipitation, temperature;
    for (const std::string& row : SplitLines(ReadFile((basin / "stations/precipitation.dat").string()))) {
        const bool wet = row.rfind("2025 01 01 ", 0) == 0 && row.compare(11, 2, "00") != 0 &&
                         row.compare(11, 2, "23") != 0;
        precipitation += (wet ? row.substr(0, 14) + "1.0 1.5 2.5" : row) + "\n";
    }
    WriteFile((basin / "stations/precipitation.dat").string(), precipitation);
    for (const std::string& row : SplitLines(ReadFile((basin / "stations/temperature.dat").string()))) {
        const bool firstDay = row.rfind("2025 01 01 ", 0) == 0;
        const bool cold = snowBeside && firstDay && row.compare(11, 2, "20") >= 0 && row.compare(11, 2, "22") <= 0;
        const bool warm = !cold && (row.rfind("2025 01 02 ", 0) == 0 || row.rfind("2025 01 03 ", 0) == 0 ||
                                    (melting && firstDay));
        if (!warm && !cold) {
            temperature += row + "\n";
            continue;
        }
        std::istringstream values(row.substr(14));
        std::ostringstream changed;
        changed << row.substr(0, 13);
        for (double t; values >> t;) changed << " " << t + (cold ? -30 : 15);
        temperature += changed.str() + "\n";
    }
    WriteFile((basin / "stations/temperature.dat").string(), temperature);
    std::string control = ReadFile((basin / "glacier.ctl").string());
    ReplaceOnce(control, "30 9      # evaluation day", "1 1       # evaluation day");
    ReplaceOnce(control, "1000 0.25   # snow (mm)", newGlaciers + "   # snow (mm)");
    ReplaceOnce(control, "0.0       # T0: melt threshold", "-10.0     # T0: melt threshold");
    if (snowBeside)
        ReplaceOnce(control, "28.5 1.36 3 2   # volume-area scaling", "0.1 1.36 3 2   # volume-area scaling");
    ReplaceOnce(control, "2.0 2.0 2.5 3.0 3.5 4.0 4.5 4.5 4.0 3.0 2.5 2.0   # DDF",
                "10.0 2.0 2.5 3.0 3.5 4.0 4.5 4.5 4.0 3.0 2.5 2.0   # DDF");
    WriteFile((basin / "glacier.ctl").string(), control);
}

// The glacier runoff of sub-basin column (1 to 4) over the run whose
// statistics are in output, checking that every step it reached the
// channels: each row of qg.sta is the sum of the soil's runoff components
// (qd, qi, qb) and the glacier runoff (qglac), all written every step.
inline double GlacierRunoffInQg(const std::filesystem::path& output, std::size_t column) {
    const auto rows = [&](const char* file) { return NumberRows(ReadFile((output / file).string()), 3); };
    const auto qg = rows("qg.sta"), qd = rows("qd.sta"), qi = rows("qi.sta"), qb = rows("qb.sta"),
               glacier = rows("qglac.sta");
    EXPECT_GT(qg.size(), 1u);
    double sum = 0;
    const std::size_t at = column + 3;
    for (std::size_t k = 0; k < qg.size(); ++k) {
        if (k >= qd.size() || k >= qi.size() || k >= qb.size() || k >= glacier.size() || qg[k].size() <= at) {
            ADD_FAILURE() << "row " << k << " of the runoff statistics missing";
            return sum;
        }
        const double components = qd[k][at] + qi[k][at] + qb[k][at] + glacier[k][at];
        if (std::abs(qg[k][at] - components) > 2e-5) {
            ADD_FAILURE() << "sub-basin " << column << ", row " << k << " of qg.sta: " << qg[k][at]
                          << ", the components with the glacier runoff " << glacier[k][at] << ": " << components;
            return sum;
        }
        sum += glacier[k][at];
    }
    return sum;
}

}  // namespace fluvor::test
