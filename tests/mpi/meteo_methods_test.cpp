// fluvormpi64 with two and three processes writes what fluvorvzo64 writes for
// the station-lattice splines, the elevation regression fitted to stations
// (with inverse distances), the regression read from a file, and a regional
// superposition of the three over three blending regions, on a ragged basin;
// and, on one process too, monthly scenario grids across the change of a
// month with the precipitation corrected at its stations, a corrected
// regression broken at two heights and height classes that cluster.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "mpi/meteo_option_basins.h"
#include "mpi/run_comparison.h"
#include "support/ascii_grid.h"
#include "support/small_basin.h"
#include "support/station_file.h"

namespace fluvor {
namespace {

using test::AsciiGridText;
using test::ScratchDir;
using test::Station;
using test::StationFile;
using test::WriteFile;

constexpr int kHours = 6;

// An input section: method, its station line and parameter line, each step's
// grid under a dated name and the zone means of every step.
std::string Input(const std::string& name, int method, const std::string& stations, const std::string& parameters) {
    return std::to_string(method) + "\n" + stations + "\n" + parameters + "\n" + name + ".asc\n2\n1.0\n" + name +
           ".sta 2001\n9999\n2\n0.5\n50000\n0\n1.0\n-1000\n-1000\n1000\n1000\n0\n";
}

const char* const kShape[10] = {"..####..", ".######.", "###..###", "########", ".#######",
                                "..######", "###.####", "########", ".######.", "...##..."};

// The control file of basin with the ragged basin's zones, elevations and
// regions.
void WriteRaggedBasin(const ScratchDir& dir, const test::SmallBasin& basin) {
    std::vector<double> zones, dem, regions;
    for (int r = 0; r < 10; ++r)
        for (int c = 0; c < 8; ++c) {
            const bool valid = kShape[r][c] == '#';
            zones.push_back(valid ? (c < 4 ? 1 : 2) : -9999);
            dem.push_back(2000 - 37.5 * r - 12.25 * c + 5 * std::sin(r * c));
            regions.push_back(valid ? (r < 4 ? 3 : c < 4 ? 5 : 8) : -9999);
        }
    basin.Write(dir);
    WriteFile(dir.file("zones.asc"), AsciiGridText(8, 10, zones));
    WriteFile(dir.file("dem.asc"), AsciiGridText(8, 10, dem));
    WriteFile(dir.file("regions.asc"), AsciiGridText(8, 10, regions));
}

void WriteBasin(const ScratchDir& dir) {
    test::SmallBasin basin(kHours);
    basin.control.Set("[meteo_data_count]", "3\n");
    basin.control.Set("[meteo_names]", "spline\nregress\nregfile\n");
    basin.control.Set("[spline]", Input("spline", 7, "lattice.dat", "none"));
    basin.control.Set("[regress]", Input("regress", 11, "stations.dat", "1750 1900 50 0 10"));
    basin.control.Set("[regfile]", Input("regfile", 2, "stations.dat", "regression.txt"));
    basin.control.Set("[standard_grids]", "1\nregions.asc regression_regions 0\n");
    // Two and a half cells: cells near a border blend two or three regions.
    basin.control.Set("[region_transition_distance]", "250\n");
    basin.control.Set("[RegionalSuperposition]",
                      "1 on\n60\nNumberOfEntities = 2;\n"
                      "mix {\n"
                      "  entityinputgrid = spline ; regions = 3 5 8 ; weights = 0.5 1.0 0.2 ;\n"
                      "  entityinputgrid = regress ; regions = 3 5 8 ; weights = 0.3 0.0 0.5 ;\n"
                      "  entityinputgrid = regfile ; regions = 3 5 8 ; weights = 0.2 0.0 0.3 ;\n"
                      "  outputgrid = mix.asc ; writecode = 2 ; outputtable = mix.sta ; statcode = 2001 ;\n"
                      "}\n"
                      "double {\n"
                      "  entityinputgrid=spline;regions=3 5 8;weights=2 2 2;\n"
                      "  outputgrid=double.asc;writecode=12;outputtable=double.sta;statcode=4001;\n"
                      "}\n");
    WriteRaggedBasin(dir, basin);

    std::vector<Station> lattice;
    for (double y : {1950.0, 2300.0, 2650.0, 3000.0})
        for (double x : {950.0, 1350.0, 1750.0}) lattice.push_back({1800, x, y});
    WriteFile(dir.file("lattice.dat"), StationFile(lattice, kHours, [&](int h, int i) {
                  const Station& s = lattice[static_cast<std::size_t>(i)];
                  return 2 + 0.001 * s.x - 0.002 * s.y + 0.5 * h + std::sin(s.x * s.y);
              }));
    const std::vector<Station> stations = {{1650, 1050, 2150}, {1980, 1420, 2390}, {1720, 1200, 2900},
                                           {1850, 1610, 2410}, {1790, 1300, 2600}, {1900, 1010, 2990}};
    WriteFile(dir.file("stations.dat"), StationFile(stations, kHours, [&](int h, int i) {
                  const Station& s = stations[static_cast<std::size_t>(i)];
                  return 15 - 0.0065 * s.altitude + 0.2 * h + 0.3 * std::cos(s.x + s.y);
              }));
    std::string regression = "jr mo tt hh a1 b1 H1 a2 b2 H2 a3 b3 c0 cx cy\n";
    for (int h = 0; h < kHours; ++h)
        regression += "2025 1 1 " + std::to_string(h) + " 15 -0.0065 1700 4 0 1800 16 -0.0065 0.5 0.001 -0.002\n";
    WriteFile(dir.file("regression.txt"), regression);
}

TEST(MpiEqualsOpenMp, SplinesRegressionsAndRegionalSuperposition) {
    ScratchDir dir;
    WriteBasin(dir);
    for (int processes = 2; processes <= 3; ++processes) {
        SCOPED_TRACE(std::to_string(processes) + " processes");
        const test::RunComparison r = test::CompareWithOpenMpRun(dir.path(), "basin.ctl", "zones.asc", processes);
        ASSERT_EQ(r.serialExit, 0) << r.output;
        ASSERT_EQ(r.mpiExit, 0) << r.output;
        // The step grids and statistics of the three inputs and two entities.
        EXPECT_GE(r.compared.size(), 5u * kHours + 5u);
        std::string differences;
        for (const std::string& d : r.differences) differences += d + "\n";
        EXPECT_EQ(differences, "");
    }
}

TEST(MpiEqualsOpenMp, CellsWithoutAValueEndEveryProcessAlike) {
    // Two gauges at the north-west corner of the ragged basin; only the cells
    // within 450 m of one of them, in its first rows, have one in reach: the
    // cells without a value lie on every process. Inverse distances alone
    // end the run, counting those cells over all processes; with the
    // regression on the gauges' altitudes they take its values.
    const std::vector<Station> gauges = {{1800, 1000, 3000}, {2000, 1100, 3000}};
    const double reach = 450;
    int outOfReach = 0;
    for (int r = 0; r < 10; ++r)
        for (int c = 0; c < 8; ++c) {
            if (kShape[r][c] != '#') continue;
            // The cell's coordinates: its lower-left corner.
            const double x = 1000 + 100 * c, y = 2000 + 100 * (9 - r);
            bool near = false;
            for (const Station& g : gauges) near = near || std::hypot(g.x - x, g.y - y) <= reach;
            outOfReach += !near;
        }
    for (const int method : {1, 11}) {
        ScratchDir dir;
        test::SmallBasin basin(kHours);
        basin.control.Set("[meteo_data_count]", "1\n");
        basin.control.Set("[meteo_names]", "rain\n");
        std::string rain = Input("rain", method, "gauges.dat", method == 11 ? "2500 2600 50 0 10" : "none");
        rain.replace(rain.find("\n50000\n"), 7, "\n450\n");
        basin.control.Set("[rain]", rain);
        WriteRaggedBasin(dir, basin);
        WriteFile(dir.file("gauges.dat"), StationFile(gauges, kHours, [](int h, int i) { return 1 + i + 0.1 * h; }));
        for (int processes = 1; processes <= 3; ++processes) {
            SCOPED_TRACE("method " + std::to_string(method) + ", " + std::to_string(processes) + " processes");
            const test::RunComparison r = test::CompareWithOpenMpRun(dir.path(), "basin.ctl", "zones.asc", processes);
            std::string differences;
            for (const std::string& d : r.differences) differences += d + "\n";
            EXPECT_EQ(differences, "");
            if (method == 11) {
                EXPECT_EQ(r.serialExit, 0) << r.output;
                EXPECT_EQ(r.mpiExit, 0) << r.output;
                EXPECT_GE(r.compared.size(), kHours + 1u);
                continue;
            }
            EXPECT_EQ(r.serialExit, 75) << r.output;
            EXPECT_EQ(r.mpiExit, 75) << r.output;
            // Once from the OpenMP run, once from process 0 of the MPI run.
            EXPECT_EQ(test::Occurrences(r.output, "rain on 01.01.2025 00:00: " + std::to_string(outOfReach) +
                                                      " cell(s) without a valid value"),
                      2)
                << r.output;
        }
    }
}


TEST(MpiEqualsOpenMp, ScenarioMonthsCorrectedStationsAndClusteredHeightClasses) {
    // The stations' cells lie in every process's rows.
    for (const auto& write : {test::option_basins::WriteMonthChangeBasin, test::option_basins::WriteRegressionBasin}) {
        ScratchDir dir;
        write(dir);
        for (int processes = 1; processes <= 3; ++processes) {
            SCOPED_TRACE(std::to_string(processes) + " processes");
            const test::RunComparison r = test::CompareWithOpenMpRun(dir.path(), "basin.ctl", "zones.asc", processes);
            // At least the grids of one step of three inputs and their statistics.
            test::ExpectSameOutputs(r, 6);
        }
    }
}

}  // namespace
}  // namespace fluvor
