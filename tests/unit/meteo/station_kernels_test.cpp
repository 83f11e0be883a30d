#include "meteo/station_kernels.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace fluvor {
namespace {

// Stations 1..n of a test (index 0 unused), N = 9999, in their own order.
struct Stations {
    std::vector<double> value, x, y, z;
    std::vector<int> order;
    Stations(std::vector<double> v, std::vector<double> xs, std::vector<double> ys, std::vector<double> zs = {}) {
        value.push_back(0);
        x.push_back(0);
        y.push_back(0);
        z.push_back(0);
        value.insert(value.end(), v.begin(), v.end());
        x.insert(x.end(), xs.begin(), xs.end());
        y.insert(y.end(), ys.begin(), ys.end());
        if (zs.empty()) zs.assign(v.size(), 0.0);
        z.insert(z.end(), zs.begin(), zs.end());
        OrderStations(Set(), order);
    }
    StationSet Set() const {
        StationSet s{static_cast<int>(value.size()) - 1, value.data(), x.data(), y.data(), z.data(), -10000, 9999};
        s.order = order.data();
        return s;
    }
    // The same stations listed in another order: station k of the result
    // is station columns[k - 1] of this one.
    Stations InColumns(const std::vector<int>& columns) const {
        std::vector<double> v, xs, ys, zs;
        for (const int c : columns) {
            v.push_back(value[static_cast<std::size_t>(c)]);
            xs.push_back(x[static_cast<std::size_t>(c)]);
            ys.push_back(y[static_cast<std::size_t>(c)]);
            zs.push_back(z[static_cast<std::size_t>(c)]);
        }
        return Stations(v, xs, ys, zs);
    }
};

InverseDistanceSettings Idw(double weight, double maxDistance, double ratio = 1) {
    InverseDistanceSettings s;
    s.weight = weight;
    s.mode = InverseDistanceMode(weight);
    // Weight 2 compares squared distances, as the section stores them.
    s.maxDistance = weight == 2.0 ? maxDistance * maxDistance : maxDistance;
    s.ratio = ratio;
    return s;
}

TEST(StationKernels, InverseDistanceWeights) {
    // Three stations at distances 3, 4 and 5 from the origin.
    const Stations s({10, 20, 40}, {3, 0, 3}, {0, 4, 4});
    struct Case {
        const char* what;
        double weight, maxDistance, expected;
    };
    const double w2 = (10 / 9.0 + 20 / 16.0 + 40 / 25.0) / (1 / 9.0 + 1 / 16.0 + 1 / 25.0);
    const double w1 = (10 / 3.0 + 20 / 4.0 + 40 / 5.0) / (1 / 3.0 + 1 / 4.0 + 1 / 5.0);
    const double w3 = (10 / 27.0 + 20 / 64.0) / (1 / 27.0 + 1 / 64.0);
    const double w25 =
        (10 * std::pow(3, -2.5) + 20 * std::pow(4, -2.5) + 40 * std::pow(5, -2.5)) /
        (std::pow(3, -2.5) + std::pow(4, -2.5) + std::pow(5, -2.5));
    const Case cases[] = {
        {"inverse squared distance", 2.0, 100, w2},
        {"inverse distance", 1.0, 100, w1},
        {"general power", 2.5, 100, w25},
        {"the maximum distance of weight 2 is compared squared; a station at it counts", 2.0, 5, w2},
        {"beyond the maximum distance no weight", 3.0, 4.5, w3},
        {"weight 0 is the plain mean", 0.0, 100, 70 / 3.0},
        {"no station within reach", 2.0, 2.9, -10000},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(InverseDistance(s.Set(), Idw(c.weight, c.maxDistance), 0, 0), c.expected, 1e-12) << c.what;
}

TEST(StationKernels, InverseDistanceOnAStationAndWithMissingValues) {
    // A station on the point weighs as one at distance 1.
    const Stations on({10, 30}, {0, 2}, {0, 0});
    EXPECT_NEAR(InverseDistance(on.Set(), Idw(2.0, 100), 0, 0), (10 + 30 / 4.0) / (1 + 1 / 4.0), 1e-12);
    EXPECT_NEAR(InverseDistance(on.Set(), Idw(1.0, 100), 0, 0), (10 + 30 / 2.0) / (1 + 1 / 2.0), 1e-12);
    EXPECT_NEAR(InverseDistance(on.Set(), Idw(0.5, 100), 0, 0), (10 + 30 / std::sqrt(2)) / (1 + 1 / std::sqrt(2)),
                1e-12);
    // Values outside -N..N are missing.
    const Stations missing({-10000, 30, -9999}, {0, 2, 4}, {0, 0, 0});
    EXPECT_NEAR(InverseDistance(missing.Set(), Idw(2.0, 100), 0, 0), (30 / 4.0 - 9999 / 16.0) / (1 / 4.0 + 1 / 16.0),
                1e-9);
}

TEST(StationKernels, AnisotropyStretchesTheAlongAxisDistance) {
    // With ratio 0.5 a station 4 along x counts as 2 away: it weighs as much
    // as the station 2 along y.
    const Stations s({10, 30}, {4, 0}, {0, 2});
    EXPECT_NEAR(InverseDistance(s.Set(), Idw(2.0, 100, 0.5), 0, 0), 20, 1e-12);
    double xr = 0, yr = 0;
    RotateAround(110, 200, 100, 200, M_PI / 2, xr, yr);
    EXPECT_NEAR(xr, 100, 1e-9);
    EXPECT_NEAR(yr, 190, 1e-9);
    RotateAround(100, 200, 100, 200, 0.3, xr, yr);
    EXPECT_NEAR(xr, 100, 1e-12);
    EXPECT_NEAR(yr, 200, 1e-12);
}

// Listed in any order, the stations give every point the same value to the
// bit: the same station of equally near ones (the one of smaller x, then
// smaller y, then lower altitude, then smaller value), and the inverse
// distances added up in the same order.
TEST(StationKernels, ListedInAnyOrderTheStationsGiveTheSameBits) {
    struct Case {
        const char* what;
        Stations stations;
        // Points (x0 + i * step, y0 + j * step), i, j = 0..steps.
        double x0, y0, step;
        int steps;
    };
    // A 3 x 3 lattice of 100 m: the points halfway between two stations and
    // in the middle of four are as near to each.
    std::vector<double> v, xs, ys, zs;
    for (int k = 0; k < 9; ++k) {
        v.push_back(1.1 * k + 1 / 3.0 - (k % 2 ? 7.3 : 0));
        xs.push_back(100.0 * (k % 3));
        ys.push_back(100.0 * (k / 3));
        zs.push_back(400 + 35.0 * k);
    }
    const Case cases[] = {
        {"a lattice", Stations(v, xs, ys, zs), -50, -50, 25, 16},
        // The demo's stations: Midvalley and Upper on one line of y.
        {"two stations on a line of y",
         Stations({8.1, 3.7, -1.2}, {622625, 613875, 605125}, {5207875, 5209625, 5209625}, {578, 1094, 1733}), 603000,
         5205000, 812.5, 24},
        // One place at two altitudes; one place and altitude with two values;
        // a missing value there too.
        {"stations at one place", Stations({5, 2, 9.5, 4.25, -10000}, {0, 0, 0, 300, 0}, {0, 0, 0, 0, 0},
                                           {700, 700, 500, 600, 700}),
         -150, -150, 75, 8},
        // Values of many magnitudes: the sums round differently in another
        // order.
        {"scattered stations", Stations({1e3 / 3, 1 / 7.0, -2.0 / 3, 1e-3 / 9, 77.7, 5.0 / 11, -13.0 / 17},
                                        {10, 290, 150, 35, 260, 140, 205}, {20, 40, 280, 190, 230, 120, 90},
                                        {500, 900, 1300, 700, 1100, 600, 800}),
         0, 0, 37.5, 8},
    };
    LapseRates rates;
    rates.lapseRate = -0.0065;
    rates.inversionHeight = 650;
    rates.upperLapseRate = 0.002;
    // Each kernel at a point of a set.
    const std::vector<std::pair<const char*, std::function<double(const StationSet&, double, double)>>> kernels = {
        {"nearest station", [](const StationSet& s, double x, double y) { return NearestStation(s, x, y); }},
        {"nearest station with lapse rates",
         [&](const StationSet& s, double x, double y) { return NearestStationWithLapseRate(s, rates, x, y, 1000); }},
        {"inverse squared distance",
         [](const StationSet& s, double x, double y) { return InverseDistance(s, Idw(2.0, 1e9), x, y); }},
        {"inverse distance",
         [](const StationSet& s, double x, double y) { return InverseDistance(s, Idw(1.0, 1e9), x, y); }},
        {"power 2.5, along-axis ratio 0.5",
         [](const StationSet& s, double x, double y) { return InverseDistance(s, Idw(2.5, 1e9, 0.5), x, y); }},
    };
    for (const Case& c : cases) {
        const int n = c.stations.Set().count;
        std::vector<int> reversed, interleaved;
        for (int k = n; k >= 1; --k) reversed.push_back(k);
        for (int k = 2; k <= n; k += 2) interleaved.push_back(k);
        for (int k = 1; k <= n; k += 2) interleaved.push_back(k);
        const Stations others[] = {c.stations.InColumns(reversed), c.stations.InColumns(interleaved)};
        for (const auto& [kernel, value] : kernels)
            for (int i = 0; i <= c.steps; ++i)
                for (int j = 0; j <= c.steps; ++j) {
                    const double x = c.x0 + i * c.step, y = c.y0 + j * c.step;
                    const double expected = value(c.stations.Set(), x, y);
                    for (const Stations& other : others)
                        ASSERT_EQ(std::bit_cast<std::uint64_t>(value(other.Set(), x, y)),
                                  std::bit_cast<std::uint64_t>(expected))
                            << c.what << ", " << kernel << " at " << x << ", " << y;
                }
    }
    // Which station a tie goes to, in either order.
    const Stations& midvalleyUpper = cases[1].stations;
    const Stations& onePlace = cases[2].stations;
    for (const Stations& s : {midvalleyUpper, midvalleyUpper.InColumns({3, 2, 1})})
        // Upper, of smaller x.
        EXPECT_EQ(NearestStation(s.Set(), 609500, 5209000), -1.2);
    for (const Stations& s : {cases[0].stations, cases[0].stations.InColumns({9, 8, 7, 6, 5, 4, 3, 2, 1})})
        // The middle of the lattice's first four stations: the first of them.
        EXPECT_EQ(NearestStation(s.Set(), 50, 50), v[0]);
    for (const Stations& s : {onePlace, onePlace.InColumns({5, 4, 3, 2, 1})}) {
        StationSet set = s.Set();
        // Lower altitude first: 9.5 at 500 m.
        EXPECT_EQ(NearestStation(set, -10, 0), 9.5);
        // Without it, of equal altitude the smaller value: 2.
        std::vector<double> values = s.value;
        for (double& value : values)
            if (value == 9.5) value = -10000;
        set.value = values.data();
        EXPECT_EQ(NearestStation(set, -10, 0), 2);
        EXPECT_NEAR(NearestStationWithLapseRate(set, rates, -10, 0, 1000), 2 + (1000 - 700) * 0.002, 1e-12);
    }
    // No valid station.
    std::vector<double> none(onePlace.value.size(), -10000);
    StationSet set = onePlace.Set();
    set.value = none.data();
    EXPECT_EQ(NearestStation(set, 0, 0), -10000);
    EXPECT_EQ(NearestStationWithLapseRate(set, rates, 0, 0, 600), -10000);
}

TEST(StationKernels, LapseRatesWithAnInversion) {
    // One station at 500 m with value 10; lapse rate -0.0065 below the
    // inversion at 1000 m, +0.002 above it.
    const Stations low({10}, {0}, {0}, {500});
    const Stations high({10}, {0}, {0}, {1500});
    LapseRates r;
    r.lapseRate = -0.0065;
    r.inversionHeight = 1000;
    r.upperLapseRate = 0.002;
    struct Case {
        const char* what;
        const Stations* s;
        double z, expected;
    };
    const Case cases[] = {
        {"station and cell below", &low, 800, 10 - 0.0065 * 300},
        {"station below, cell above", &low, 1400, 10 - 0.0065 * 500 + 0.002 * 400},
        {"station above, cell above", &high, 1800, 10 + 0.002 * 300},
        {"station above, cell below", &high, 600, 10 - 0.002 * 500 - 0.0065 * -400},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(NearestStationWithLapseRate(c.s->Set(), r, 0, 0, c.z), c.expected, 1e-12) << c.what;
    // Without an inversion one lapse rate holds at every height.
    LapseRates plain;
    plain.lapseRate = -0.0065;
    EXPECT_NEAR(NearestStationWithLapseRate(high.Set(), plain, 0, 0, 500), 10 + 0.0065 * 1000, 1e-12);
    // Precipitation that is zero stays zero.
    const Stations dry({0}, {0}, {0}, {500});
    plain.precipitationType = true;
    EXPECT_EQ(NearestStationWithLapseRate(dry.Set(), plain, 0, 0, 2500), 0);
}

}  // namespace
}  // namespace fluvor
