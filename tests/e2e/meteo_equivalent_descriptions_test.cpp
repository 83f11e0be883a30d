// The same basin and weather described in equivalent ways give the same
// meteorological grids, cell by cell: the grid and everything placed on it
// moved by whole cells (west and south of the origin, beyond the no-data
// value, and to coordinates of a UTM zone's magnitude), the stations listed
// in reverse order, and the grids' no-data value spelt -99999 instead of
// -9999. Every interpolation method by place runs as
// an input of its own on a basin of 10 x 8 cells, once with a station lattice
// along the grid's axes and once with one turned by 36.87 degrees (whose
// stations have whole-metre coordinates, so that a moved description is
// exact in the files); precipitation from an elevation regression is
// corrected by temperature and wind speed interpolated by place.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "mpi/meteo_option_basins.h"
#include "support/ascii_grid.h"
#include "support/small_basin.h"
#include "support/station_file.h"
#include "support/test_support.h"

namespace fluvor {
namespace {

using test::ScratchDir;
using test::Station;

constexpr int kCols = 10;
constexpr int kRows = 8;
constexpr int kHours = 2;

// One way of describing the basin: the offset of every coordinate, the
// grids' no-data value and the order of the stations.
struct Description {
    const char* what;
    double dx = 0, dy = 0;
    double nodata = -9999;
    bool reversed = false;
};

bool Inside(int row, int col) { return !(row == kRows && col == 1) && !(row == 1 && col == kCols); }
double Elevation(int row, int col) { return 300 + 120 * (col - 1) + 250 * (kRows - row); }

std::string GridText(const Description& d, const std::vector<double>& values) {
    std::ostringstream out;
    out.precision(17);
    out << "ncols " << kCols << "\nnrows " << kRows << "\nxllcorner " << 1000 + d.dx << "\nyllcorner "
        << 2000 + d.dy << "\ncellsize 100\nNODATA_value " << d.nodata << "\n";
    for (std::size_t k = 0; k < values.size(); ++k) out << values[k] << ((k + 1) % kCols == 0 ? "\n" : " ");
    return out.str();
}

// Stations with their values per hour and station, in original order.
struct Stations {
    std::vector<Station> stations;
    std::function<double(int, int)> value;
};

std::string StationText(const Description& d, const Stations& set) {
    std::vector<Station> moved = set.stations;
    std::vector<int> order;
    for (std::size_t i = 0; i < moved.size(); ++i) {
        moved[i].x += d.dx;
        moved[i].y += d.dy;
        order.push_back(static_cast<int>(i));
    }
    if (d.reversed) {
        std::reverse(moved.begin(), moved.end());
        std::reverse(order.begin(), order.end());
    }
    return test::StationFile(moved, kHours,
                             [&](int h, int i) { return set.value(h, order[static_cast<std::size_t>(i)]); });
}

// Stations scattered over the basin, at altitudes from 420 m to 2280 m.
const std::vector<Station> kScattered = {{420, 1037, 2113},  {1310, 1562, 2741}, {870, 1284, 2356},
                                         {1950, 1893, 2488}, {640, 1711, 2067},  {2280, 1149, 2702}};

// A lattice of 4 x 3 stations from (x0, y0) along u and v.
std::vector<Station> Lattice(double x0, double y0, double ux, double uy, double vx, double vy) {
    std::vector<Station> lattice;
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 4; ++i)
            lattice.push_back({900 + 50.0 * i + 20.0 * j, x0 + i * ux + j * vx, y0 + i * uy + j * vy});
    return lattice;
}

// Input sections: each step's grid and the zone means.
std::string Section(const std::string& name, int method, const std::string& stations,
                    const std::string& parameters, const std::string& scenarios = "0\n") {
    return test::option_basins::InputSection(name, method, stations, parameters, scenarios);
}

// A station lattice, and how temperature and wind speed, which correct the
// precipitation, are interpolated: by place, each of them.
struct Fixture {
    const char* what;
    std::vector<Station> lattice;
    bool turned;
    int temperatureMethod;
    std::string temperatureStations;
    int windMethod;
    std::string windStations;
};

// Values per hour h and station i.
double Temperature(int h, int i) {
    return 9 - 0.0065 * kScattered[static_cast<std::size_t>(i)].altitude + 0.4 * h + 0.3 * std::cos(1.7 * i);
}
double Wind(int h, int i) { return 1.5 + 0.4 * i + 0.2 * h; }
// Below 1000 m on 1 + 0.002 z, above on 3 + 0.0006 z, each with noise: the
// lines meet near 1430 m, inside the inversion.
double Precipitation(int h, int i) {
    const double z = kScattered[static_cast<std::size_t>(i)].altitude;
    return (z < 1000 ? 1 + 0.002 * z : 3 + 0.0006 * z) + 0.05 * std::sin(2.3 * i) + 0.1 * h;
}
double LatticeValue(int h, int i) { return 4 + 0.5 * h + 1.5 * std::sin(1.3 * i); }
double LatticeGradient(int, int i) { return -0.006 + 0.0004 * std::cos(2.1 * i); }

// Writes the basin in the given description and runs it.
test::RunResult RunDescription(const ScratchDir& dir, const Fixture& fixture, const Description& d) {
    test::SmallBasin basin(kHours);
    // Rain above 0.5 degrees: 1.1 + 0.05 u; snow: 1.3 + 0.1 u.
    basin.control.Set("[precipitation_correction]", test::option_basins::kCorrection);
    // The scenario records of the temperature, moved with the basin.
    std::ostringstream scenarios;
    scenarios.precision(17);
    scenarios << "1\n1\n3\n";
    const double records[3][3] = {{1100, 2100, 0.5}, {1900, 2200, -0.7}, {1500, 2750, 1.2}};
    for (const auto& r : records) {
        scenarios << r[0] + d.dx << ' ' << r[1] + d.dy;
        for (int m = 1; m <= 12; ++m) scenarios << ' ' << r[2];
        scenarios << '\n';
    }
    // A regression file with a trend plane of the map coordinates: its
    // intercept follows the move.
    const double cx = 0.001, cy = -0.002;
    std::ostringstream regression;
    regression.precision(17);
    regression << "jr mo tt hh a1 b1 H1 a2 b2 H2 a3 b3 c0 cx cy\n";
    for (int h = 0; h < kHours; ++h)
        regression << "2025 1 1 " << h << " 15 -0.0065 900 9 0 1600 17 -0.0055 " << 0.5 - cx * d.dx - cy * d.dy
                   << ' ' << cx << ' ' << cy << "\n";
    const std::string lattice = "lattice.dat\nlattice_gradient.dat";
    const std::vector<std::pair<std::string, std::string>> inputs = {
        {"temperature", Section("temperature", fixture.temperatureMethod, fixture.temperatureStations,
                                fixture.temperatureMethod == 12 ? "-0.0065" : "none", scenarios.str())},
        {"wind_speed", Section("wind_speed", fixture.windMethod, fixture.windStations, "none")},
        {"precipitation", Section("precipitation", 11, "p.dat", "1000 1500 300 0 10")},
        {"m1", Section("m1", 1, "p.dat", "none")},
        {"m2", Section("m2", 2, "p.dat", "regression.txt")},
        {"m3", Section("m3", 3, "p.dat", "regression.txt")},
        {"m4", Section("m4", 4, "p.dat", "none")},
        {"m5", Section("m5", 5, "lattice.dat", "none")},
        {"m6", Section("m6", 6, lattice, "none")},
        {"m7", Section("m7", 7, "lattice.dat", "none")},
        {"m8", Section("m8", 8, lattice, "none")},
        {"m10", Section("m10", 10, "t.dat", "1000 1500 300 0 10")},
        {"m12", Section("m12", 12, "t.dat", "-0.005 1200 0.002")},
    };
    test::option_basins::WriteBasin(dir, basin, inputs);
    std::vector<double> zones, dem;
    for (int r = 1; r <= kRows; ++r)
        for (int c = 1; c <= kCols; ++c) {
            zones.push_back(Inside(r, c) ? (c <= 5 ? 1 : 2) : d.nodata);
            dem.push_back(Inside(r, c) ? Elevation(r, c) : d.nodata);
        }
    test::WriteFile(dir.file("zones.asc"), GridText(d, zones));
    test::WriteFile(dir.file("dem.asc"), GridText(d, dem));
    test::WriteFile(dir.file("regression.txt"), regression.str());
    test::WriteFile(dir.file("t.dat"), StationText(d, {kScattered, Temperature}));
    test::WriteFile(dir.file("w.dat"), StationText(d, {kScattered, Wind}));
    test::WriteFile(dir.file("p.dat"), StationText(d, {kScattered, Precipitation}));
    test::WriteFile(dir.file("lattice.dat"), StationText(d, {fixture.lattice, LatticeValue}));
    test::WriteFile(dir.file("lattice_gradient.dat"), StationText(d, {fixture.lattice, LatticeGradient}));
    return test::RunFluvor(dir, "basin.ctl");
}

// The grids of every input and step, by file name.
std::map<std::string, test::AsciiGrid> Grids(const ScratchDir& dir) {
    std::map<std::string, test::AsciiGrid> grids;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        const std::string name = entry.path().filename().string();
        // name_YYYYMMDD.HHMM
        if (name.find("_2025") == std::string::npos) continue;
        grids[name] = test::ReadDoubleGrid(entry.path().string());
    }
    return grids;
}

// How close a grid of the description must come to the original's, relative
// to max(1, |value|). The no-data value enters no arithmetic of a valid
// value: exactly equal. A move by whole cells keeps every difference of
// coordinates exact on the lattice along the axes, so the methods that use
// only such differences are exactly equal there; a trend plane of the map
// coordinates (methods 2, 3, 10, 11) is fitted and evaluated at coordinates
// of another magnitude, and a turned lattice rotates them around another
// origin, which changes their last bits. Stations in another order are added
// up in another order. Those round differently, by up to 1e-12 in this
// basin: far below what any of the faults these descriptions uncover makes
// of a cell (an inverse-distance value in place of a spline, another
// station, another sample count: from 1e-4 up to whole degrees).
double Tolerance(const Fixture& fixture, const Description& d, const std::string& grid) {
    if (d.nodata != -9999) return 0;
    const std::string input = grid.substr(0, grid.find("_2025"));
    const bool trendPlane = input == "m2" || input == "m3" || input == "m10" || input == "precipitation";
    if (!d.reversed && !fixture.turned && !trendPlane) return 0;
    return 1e-11;
}

TEST(EquivalentDescriptions, GiveTheSameMeteorologicalGrids) {
    const Fixture fixtures[] = {
        {"lattice along the axes", Lattice(1100, 2150, 300, 0, 0, 250), false, 12, "t.dat", 4, "w.dat"},
        // u = (240, 180) and v = (-150, 200): 300 m and 250 m at 36.87
        // degrees; temperature and wind speed on it.
        {"turned lattice", Lattice(1050, 2050, 240, 180, -150, 200), true, 8, "lattice.dat\nlattice_gradient.dat",
         5, "lattice.dat"},
        {"turned lattice, inverse distances", Lattice(1050, 2050, 240, 180, -150, 200), true, 6,
         "lattice.dat\nlattice_gradient.dat", 1, "w.dat"},
    };
    const Description descriptions[] = {
        // West and south of a projection's origin, beyond the no-data value.
        {"moved 615 km west and 52 km south", -615000, -52000},
        // Coordinates of the magnitude of a UTM zone's: rounded to 1e-9 m.
        {"moved 600 km east and 5200 km north", 600000, 5200000},
        {"stations in reverse order", 0, 0, -9999, true},
        {"no-data value -99999", 0, 0, -99999},
    };
    for (const Fixture& fixture : fixtures) {
        ScratchDir originalDir;
        const test::RunResult original = RunDescription(originalDir, fixture, {"original"});
        ASSERT_EQ(original.exitCode, 0) << original.output;
        const auto expected = Grids(originalDir);
        // Thirteen inputs, two hours.
        ASSERT_EQ(expected.size(), 13u * kHours) << fixture.what;
        for (const Description& d : descriptions) {
            SCOPED_TRACE(std::string(fixture.what) + ", " + d.what);
            ScratchDir dir;
            const test::RunResult run = RunDescription(dir, fixture, d);
            ASSERT_EQ(run.exitCode, 0) << run.output;
            const auto grids = Grids(dir);
            ASSERT_EQ(grids.size(), expected.size());
            for (const auto& [name, want] : expected) {
                const auto it = grids.find(name);
                ASSERT_NE(it, grids.end()) << name;
                const test::AsciiGrid& got = it->second;
                const double tolerance = Tolerance(fixture, d, name);
                int differing = 0;
                double largest = 0;
                for (int r = 1; r <= kRows; ++r)
                    for (int c = 1; c <= kCols; ++c) {
                        if (!Inside(r, c)) {
                            EXPECT_EQ(got.At(r, c), d.nodata) << name;
                            continue;
                        }
                        const double a = want.At(r, c), b = got.At(r, c);
                        const double difference = std::fabs(a - b) / std::max(1.0, std::fabs(a));
                        largest = std::max(largest, difference);
                        differing += !(difference <= tolerance);
                    }
                EXPECT_EQ(differing, 0) << name << ": largest relative difference " << largest;
            }
        }
    }
}

}  // namespace
}  // namespace fluvor
