// fluvormpi64 with two and three processes writes what fluvorvzo64 writes for
// the station-lattice splines, the elevation regression fitted to stations
// (with inverse distances), the regression read from a file, and a regional
// superposition of the three over three blending regions, on a ragged basin;
// and, on one process too, monthly scenario grids across the change of a
// month with the precipitation corrected at its stations, a corrected
// regression broken at two heights and height classes that cluster, and
// precipitation corrected by temperature and wind that the bilinear methods
// take at the stations' cells, which lie in the rows of different processes,
// with the station's altitude where the elevation model has no value, and at
// the elevations of a regression's samples, which have no coordinates.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <set>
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

TEST(MpiEqualsOpenMp, TheBoxOfAStationLineEndsEveryProcessAlikeAndTheDefaultHoldsEveryCell) {
    // A box whose east edge cuts every row of the ragged basin leaves cells
    // out on every process: the run ends, counting them over all processes.
    // Without a box, cells of their own sizes (2.25 along row 4, 4 up column
    // 2) carry coordinates past the grid's extent: every cell of the basin
    // gets its value, on any split.
    const std::vector<Station> gauges = {{1800, 1000, 3000}, {2000, 1600, 2300}, {1900, 1300, 2600}};
    int outside = 0;
    for (int r = 0; r < 10; ++r)
        for (int c = 0; c < 8; ++c) outside += kShape[r][c] == '#' && 1000 + 100 * c > 1450;
    std::vector<double> area;
    for (int r = 0; r < 10; ++r)
        for (int c = 0; c < 8; ++c) area.push_back(kShape[r][c] != '#' ? -9999 : r == 3 ? 2.25 : c == 1 ? 4 : 1);
    for (const bool box : {true, false}) {
        ScratchDir dir;
        test::SmallBasin basin(2);
        basin.control.Set("[meteo_data_count]", "1\n");
        basin.control.Set("[meteo_names]", "rain\n");
        basin.control.Set("[rain]", Input("rain", 1, box ? "gauges.dat xmax = 1450" : "gauges.dat", "none"));
        basin.control.Set("[output_interval]", "0\n0\n0\n60\nWriteAsciiGrids = 1\n");
        if (!box) basin.control.Set("[standard_grids]", "1\narea.asc RelCellArea 0\n");
        WriteRaggedBasin(dir, basin);
        WriteFile(dir.file("area.asc"), AsciiGridText(8, 10, area));
        WriteFile(dir.file("gauges.dat"), StationFile(gauges, 2, [](int h, int i) { return 1 + i + 0.1 * h; }));
        for (int processes = 2; processes <= 3; ++processes) {
            SCOPED_TRACE(std::string(box ? "box, " : "relative areas, ") + std::to_string(processes) + " processes");
            // Every grid of the input holds a value in every cell of the basin.
            const auto valued = [&](const std::filesystem::path& serialRun, const std::filesystem::path& mpiRun) {
                int grids = 0;
                for (const auto& run : {serialRun, mpiRun})
                    for (const auto& entry : std::filesystem::directory_iterator(run)) {
                        const std::string name = entry.path().filename().string();
                        if (name.rfind("rain_2025", 0) != 0) continue;
                        ++grids;
                        const test::AsciiGrid grid = test::ReadAsciiGrid(entry.path().string());
                        for (int r = 0; r < 10; ++r)
                            for (int c = 0; c < 8; ++c)
                                if (kShape[r][c] == '#') EXPECT_GT(grid.At(r + 1, c + 1), 0) << name;
                    }
                EXPECT_EQ(grids, box ? 0 : 4);
            };
            const test::RunComparison r =
                test::CompareWithOpenMpRun(dir.path(), "basin.ctl", "zones.asc", processes, "", {}, "", valued);
            std::string differences;
            for (const std::string& d : r.differences) differences += d + "\n";
            EXPECT_EQ(differences, "");
            const int code = box ? 75 : 0;
            EXPECT_EQ(r.serialExit, code) << r.output;
            EXPECT_EQ(r.mpiExit, code) << r.output;
            if (box) {
                EXPECT_EQ(test::Occurrences(r.output, "rain on 01.01.2025 00:00: " + std::to_string(outside) +
                                                          " cell(s) without a valid value"),
                          2)
                    << r.output;
            }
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

// ---- Temperature and wind at the points of the corrected precipitation ----

namespace ob = test::option_basins;

// The option basin with its lower-left cell inside and the cell at the
// eastern end of the first row outside, where the elevation model has no
// value either.
double CellZone(int row, int col) { return row == 1 && col == ob::kCols ? ob::kNodata : (col <= 3 ? 1 : 2); }
double CellElevation(int row, int col) {
    return CellZone(row, col) == ob::kNodata ? ob::kNodata : ob::Elevation(row, col);
}

// A 3 x 3 station lattice around the grid. The bilinear interpolation
// reproduces planes, at any point of a lattice cell.
std::vector<Station> Lattice() {
    std::vector<Station> lattice;
    for (double y : {1950.0, 2200.0, 2450.0})
        for (double x : {950.0, 1250.0, 1550.0}) lattice.push_back({500, x, y});
    return lattice;
}
double TemperaturePlane(int h, double x, double y) { return -1.45 + 0.008 * (x - 1000) - 0.006 * (y - 2000) + 0.25 * h; }
double InterceptPlane(int h, double x, double y) { return 9 + 0.002 * (x - 1000) - 0.001 * (y - 2000) + 0.5 * h; }
double GradientPlane(int, double x, double y) { return -0.0065 + 1e-6 * (x - 1000) - 2e-6 * (y - 2000); }
double WindPlane(int h, double x, double y) { return 1 + 0.002 * (x - 1000) + 0.001 * (y - 2000) + 0.5 * h; }
double WindGridCell(int h, int row, int col) { return 0.5 + 0.3 * col + 0.1 * row + 0.5 * h; }

// Precipitation gauges in the cells (1, 2), (2, 1), (3, 4) and (5, 3), and
// one beyond the eastern edge whose cell, (1, 6), lies outside the basin.
const std::vector<Station> kGauges = {
    {1900, 1120.5, 2460.25}, {1500, 1045.5, 2320.25}, {1200, 1330.75, 2215.5}, {500, 1270.25, 2030.75},
    {2000, 1605.5, 2402.5}};
double GaugeValue(int h, int j) { return 2 + j + 0.5 * h; }
// The precipitation of the regression file, on one line at every height.
double RegressionLine(int h, double z) { return 1 + 0.5 * h + 0.002 * z; }
int RowOf(double y) { return std::clamp(ob::kRows - static_cast<int>(std::trunc((y - 2000) / 100)), 1, ob::kRows); }
int ColumnOf(double x) { return std::clamp(static_cast<int>(std::trunc((x - 1000) / 100)) + 1, 1, ob::kCols); }

// Inverse squared distances of the lattice's values at a point.
double LatticeIdw(const std::function<double(double, double)>& plane, double x, double y) {
    double sw = 0, sv = 0;
    for (const Station& s : Lattice()) {
        const double d2 = std::max(1.0, (s.x - x) * (s.x - x) + (s.y - y) * (s.y - y));
        sw += 1 / d2;
        sv += plane(s.x, s.y) / d2;
    }
    return sv / sw;
}

// Rain above 0.5 degrees: 1.1 + 0.05 u; snow: 1.3 + 0.1 u.
double Factor(double temperature, double wind) {
    EXPECT_GT(std::fabs(temperature - 0.5), 1e-3) << "too near the threshold to tell rain from snow";
    return temperature > 0.5 ? 1.1 + 0.05 * wind : 1.3 + 0.1 * wind;
}

struct CellMethods {
    const char* what;
    int temperatureMethod;    // 5 bilinear, 6 intercept and gradient
    bool windGrids;           // wind read from grids: the grids are corrected
    int precipitationMethod;  // 4 nearest gauge, 2 regression file, 10 regression of the gauges
    // Temperature with a monthly grid added: 0 but 30 degrees in the
    // lower-left cell, where the cell rule would put a point without
    // coordinates.
    bool temperatureChange = false;
};

constexpr int kCorrectedHours = 2;

std::string LatticeFile(double (*plane)(int, double, double)) {
    const std::vector<Station> lattice = Lattice();
    return StationFile(lattice, kCorrectedHours, [&](int h, int i) {
        return plane(h, lattice[static_cast<std::size_t>(i)].x, lattice[static_cast<std::size_t>(i)].y);
    });
}

void WriteCellMethodsBasin(const ScratchDir& dir, const CellMethods& c) {
    test::SmallBasin basin(kCorrectedHours);
    basin.control.Set("[precipitation_correction]", ob::kCorrection);
    const std::string temperature = c.temperatureMethod == 5 ? "t.dat" : "t_intercept.dat\nt_gradient.dat";
    const std::string wind = c.windGrids ? "w.txt" : "w.dat";
    std::string change = "0\n";
    if (c.temperatureChange) {
        change = "1\n5\n";
        for (int m = 1; m <= 12; ++m) change += "t_change.asc\n";
        WriteFile(dir.file("t_change.asc"), AsciiGridText(ob::kCols, ob::kRows, ob::GridValues([](int r, int col) {
                                                             return r == ob::kRows && col == 1 ? 30 : 0;
                                                         })));
    }
    const char* parameters = c.precipitationMethod == 2 ? "regression.txt" : "2000 3000 100 0 10";
    ob::WriteBasin(dir, basin,
                   {{"temperature", ob::InputSection("temperature", c.temperatureMethod, temperature, "none", change)},
                    {"wind_speed", ob::InputSection("wind_speed", c.windGrids ? 9 : 5, wind,
                                                    c.windGrids ? "8.9e-5 0.0767 127 6e-6 0.098" : "none")},
                    {"precipitation",
                     ob::InputSection("precipitation", c.precipitationMethod, "p.dat",
                                      c.precipitationMethod == 4 ? "none" : parameters)}});
    WriteFile(dir.file("zones.asc"), AsciiGridText(ob::kCols, ob::kRows, ob::GridValues(CellZone)));
    WriteFile(dir.file("dem.asc"), AsciiGridText(ob::kCols, ob::kRows, ob::GridValues(CellElevation)));
    WriteFile(dir.file("t.dat"), LatticeFile(TemperaturePlane));
    WriteFile(dir.file("t_intercept.dat"), LatticeFile(InterceptPlane));
    WriteFile(dir.file("t_gradient.dat"), LatticeFile(GradientPlane));
    WriteFile(dir.file("w.dat"), LatticeFile(WindPlane));
    std::string list = "grids\nYY MM DD HH 100\nYY MM DD HH 1000\nYY MM DD HH 2000\nYY MM DD HH\n";
    // Three segments on one line, without a trend plane.
    std::string regression = "jr mo tt hh a1 b1 H1 a2 b2 H2 a3 b3 c0 cx cy\n";
    for (int h = 0; h < kCorrectedHours; ++h) {
        const std::string name = "w" + std::to_string(h) + ".asc";
        list += "2025 1 1 " + std::to_string(h) + " " + name + "\n";
        WriteFile(dir.file(name), AsciiGridText(ob::kCols, ob::kRows, ob::GridValues([&](int r, int col) {
                                                    return WindGridCell(h, r, col);
                                                })));
        const std::string line = std::to_string(RegressionLine(h, 0)) + " 0.002";
        regression += "2025 1 1 " + std::to_string(h) + " " + line + " 0 " + line + " 1500 " + line + " -99999 0 0\n";
    }
    WriteFile(dir.file("w.txt"), list);
    WriteFile(dir.file("regression.txt"), regression);
    // The regression of the gauges: all of them on one line.
    WriteFile(dir.file("p.dat"), StationFile(kGauges, kCorrectedHours, [&](int h, int j) {
                  const double z = kGauges[static_cast<std::size_t>(j)].altitude;
                  return c.precipitationMethod == 10 ? RegressionLine(h, z) : GaugeValue(h, j);
              }));
}

// A point without coordinates stands at the mean position of the lattice's
// stations, and lies in no cell.
constexpr double kLatticeMeanX = 1250, kLatticeMeanY = 2200;

// The temperature the one-process run takes at a point of elevation z: at a
// cell of the basin the bilinear value at the point (with the cell's
// elevation for method 6); at a cell outside it, which has no look-up
// stations, and at a point without coordinates the inverse distances, with
// the cell's elevation where the elevation model has one and z elsewhere.
double TemperatureAt(int method, int h, double x, double y, double z) {
    const bool located = x != ob::kNodata;
    const int row = RowOf(y), col = ColumnOf(x);
    const double px = located ? x : kLatticeMeanX, py = located ? y : kLatticeMeanY;
    const auto at = [&](double (*plane)(int, double, double)) {
        if (located && CellZone(row, col) != ob::kNodata) return plane(h, x, y);
        return LatticeIdw([&](double sx, double sy) { return plane(h, sx, sy); }, px, py);
    };
    const double height = located && CellElevation(row, col) != ob::kNodata ? CellElevation(row, col) : z;
    return method == 5 ? at(TemperaturePlane) : at(GradientPlane) * height + at(InterceptPlane);
}

double WindAt(int h, double x, double y) {
    const bool located = x != ob::kNodata;
    if (located && CellZone(RowOf(y), ColumnOf(x)) != ob::kNodata) return WindPlane(h, x, y);
    return LatticeIdw([&](double sx, double sy) { return WindPlane(h, sx, sy); }, located ? x : kLatticeMeanX,
                      located ? y : kLatticeMeanY);
}

// An elevation regression without a trend plane and with H1 = 0, as both
// the file's and the gauges' are: below H2 segment 2, above it segment 3.
struct Regression {
    double h2, a2, b2, a3, b3;
    double At(double z) const { return z > h2 ? a3 + b3 * z : a2 + b2 * z; }
};

// The regression the correction makes of r: segment 2 refitted by least
// squares to the corrected values at 0, H2/10, .., H2, segment 3 to those at
// H2, H2 + (Zmax - H2)/10, .. up to the larger of 2 H2 and Zmax, and H2
// moved to where the two refitted segments meet.
Regression CorrectedByHand(Regression r, const std::function<double(double)>& factor, double zmax) {
    const auto refit = [&](double from, double step, double until, double& a, double& b) {
        double k = 0, sz = 0, sp = 0, szz = 0, szp = 0;
        for (int i = 0; from + i * step <= until; ++i) {
            const double z = from + i * step, p = factor(z) * (a + b * z);
            k += 1, sz += z, sp += p, szz += z * z, szp += z * p;
        }
        b = (k * szp - sz * sp) / (k * szz - sz * sz);
        a = (sp - b * sz) / k;
    };
    refit(0, r.h2 / 10, r.h2, r.a2, r.b2);
    if (zmax > r.h2) refit(r.h2, (zmax - r.h2) / 10, std::max(2 * r.h2, zmax), r.a3, r.b3);
    if (std::fabs(r.b3 - r.b2) > 1e-4) r.h2 = (r.a2 - r.a3) / (r.b3 - r.b2);
    return r;
}

// The precipitation grids of the hours, written by the one-process run in
// dir. With the gauges each cell takes its nearest gauge's value (the later
// of equally near ones), corrected at the gauge or, with the wind from grids,
// in the cell. The regression's samples have no coordinates: they take
// temperature and wind at the lattice's mean position, in no cell, at every
// height. The
// file's regression lies on the line in three segments broken at 0 and 1500
// m; that of the gauges, all below 2000 m and on the line, is the line
// broken at 0 and 2000 m. The highest cell of the basin lies at 2500 m.
void ExpectCorrectedByHand(const std::filesystem::path& dir, const CellMethods& c) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("precipitation_", 0) == 0 && name.find(".sta") == std::string::npos)
            names.push_back(entry.path().string());
    }
    std::sort(names.begin(), names.end());
    ASSERT_EQ(names.size(), static_cast<std::size_t>(kCorrectedHours));
    const bool gauges = c.precipitationMethod == 4;
    std::set<int> shown;
    int rain = 0, snow = 0;
    for (int h = 0; h < kCorrectedHours; ++h) {
        const test::AsciiGrid grid = test::ReadDoubleGrid(names[static_cast<std::size_t>(h)]);
        const double line = RegressionLine(h, 0);
        const Regression regression = CorrectedByHand(
            {c.precipitationMethod == 2 ? 1500.0 : 2000.0, line, 0.002, line, 0.002},
            [&](double z) {
                return Factor(TemperatureAt(c.temperatureMethod, h, ob::kNodata, ob::kNodata, z),
                              WindAt(h, ob::kNodata, ob::kNodata));
            },
            2500);
        for (int r = 1; r <= ob::kRows; ++r)
            for (int col = 1; col <= ob::kCols; ++col) {
                if (CellZone(r, col) == ob::kNodata) continue;
                int nearest = 0;
                double best = 1e300;
                for (std::size_t j = 0; j < kGauges.size(); ++j) {
                    const double d = std::hypot(kGauges[j].x - ob::CellX(col), kGauges[j].y - ob::CellY(r));
                    if (d <= best) best = d, nearest = static_cast<int>(j);
                }
                shown.insert(nearest);
                double expected = regression.At(ob::Elevation(r, col));
                if (gauges) {
                    const Station& g = kGauges[static_cast<std::size_t>(nearest)];
                    const double t = c.windGrids ? TemperaturePlane(h, ob::CellX(col), ob::CellY(r))
                                                 : TemperatureAt(c.temperatureMethod, h, g.x, g.y, g.altitude);
                    const double w = c.windGrids ? WindGridCell(h, r, col) : WindAt(h, g.x, g.y);
                    (t > 0.5 ? rain : snow)++;
                    expected = GaugeValue(h, nearest) * Factor(t, w);
                }
                EXPECT_NEAR(grid.At(r, col), expected, 1e-9 * expected)
                    << c.what << ": hour " << h << ", row " << r << ", column " << col << ", gauge " << nearest;
            }
    }
    if (!gauges) return;
    // Every gauge is some cell's nearest, and the factors of rain and of
    // snow both show.
    EXPECT_EQ(shown.size(), kGauges.size()) << c.what;
    EXPECT_GT(rain, 0) << c.what;
    EXPECT_GT(snow, 0) << c.what;
}

// The processes whose rows hold the gauges' cells of the basin, from the
// decomposition an MPI run wrote.
std::set<int> GaugeOwners(const std::filesystem::path& mpiRun) {
    std::set<int> owners;
    for (const auto& entry : std::filesystem::directory_iterator(mpiRun)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("MPIRegions_0", 0) != 0) continue;
        const test::AsciiGrid regions = name.ends_with(".asc") ? test::ReadAsciiGrid(entry.path().string())
                                                               : test::ReadDoubleGrid(entry.path().string());
        for (const Station& g : kGauges) {
            const double owner = regions.At(RowOf(g.y), ColumnOf(g.x));
            if (owner != regions.nodata) owners.insert(static_cast<int>(owner));
        }
    }
    return owners;
}

TEST(MpiEqualsOpenMp, PrecipitationCorrectedByTemperatureAndWindTakenFromTheCellsOfItsPoints) {
    const CellMethods cases[] = {
        {"bilinear temperature and wind", 5, false, 4},
        {"temperature from intercept and gradient, bilinear wind", 6, false, 4},
        {"bilinear temperature, wind from grids", 5, true, 4},
        {"regression of precipitation, temperature from intercept and gradient", 6, false, 2},
        {"regression of the gauges, bilinear temperature", 5, false, 10},
        {"regression of the gauges, temperature from intercept and gradient with monthly changes", 6, false, 10, true},
    };
    for (const CellMethods& c : cases) {
        ScratchDir dir;
        WriteCellMethodsBasin(dir, c);
        for (int processes = 1; processes <= 3; ++processes) {
            SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(processes) + " processes");
            std::set<int> owners;
            const test::RunComparison r = test::CompareWithOpenMpRun(
                dir.path(), "basin.ctl", "zones.asc", processes, "",
                [&](const std::filesystem::path& serialRun) {
                    if (processes == 1) ExpectCorrectedByHand(serialRun, c);
                },
                "", [&](const std::filesystem::path&, const std::filesystem::path& mpiRun) { owners = GaugeOwners(mpiRun); });
            // The gauges' cells lie in the rows of every process: each
            // process corrects gauges whose cells another one holds.
            std::set<int> all;
            for (int p = 0; p < processes; ++p) all.insert(p);
            EXPECT_EQ(owners, all);
            // The grids and statistics of three inputs in two hours.
            test::ExpectSameOutputs(r, 3 * kCorrectedHours + 3);
        }
    }
}

}  // namespace
}  // namespace fluvor
