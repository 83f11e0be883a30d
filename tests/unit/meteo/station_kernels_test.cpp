#include "meteo/station_kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace fluvor {
namespace {

// Stations 1..n of a test (index 0 unused), N = 9999.
struct Stations {
    std::vector<double> value, x, y, z;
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
    }
    StationSet Set() const {
        return StationSet{static_cast<int>(value.size()) - 1, value.data(), x.data(), y.data(), z.data(), -10000,
                          9999};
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

TEST(StationKernels, NearestStationTies) {
    // Stations 1 and 2 are equally near (5 m); station 3 is missing.
    const Stations s({1, 2, 3}, {3, -3, 0}, {4, 4, 1}, {100, 200, 300});
    StationSet set = s.Set();
    std::vector<double> values = s.value;
    values[3] = -10000;
    set.value = values.data();
    // Thiessen takes the later of equally near stations.
    EXPECT_EQ(NearestStation(set, 0, 0), 2);
    // The lapse-rate method takes the earlier one: (z - 100) * 0.01 + 1.
    LapseRates rates;
    rates.lapseRate = 0.01;
    EXPECT_NEAR(NearestStationWithLapseRate(set, rates, 0, 0, 600), 6, 1e-12);
    values[1] = values[2] = -10000;
    EXPECT_EQ(NearestStation(set, 0, 0), -10000);
    EXPECT_EQ(NearestStationWithLapseRate(set, rates, 0, 0, 600), -10000);
}

// The same stations in other columns: inverse distances add up in another
// order and move in their last bits only; of equally near stations the rules
// take another one, whose value a tied point then gets.
TEST(StationKernels, AnotherColumnOrderMovesInverseDistancesByRoundingAndTiesToAnotherStation) {
    struct Case {
        const char* what;
        std::vector<double> v, x, y;
        // Points (x0 + i * step, y0 + j * step), i, j = 0..steps.
        double x0, y0, step;
        int steps;
    };
    // A 3 x 3 lattice of 100 m (the points halfway between two stations and in
    // the middle of four are as near to each); the demo's stations; values of
    // many magnitudes and both signs.
    std::vector<double> v, xs, ys;
    for (int k = 0; k < 9; ++k) {
        v.push_back(1.1 * k + 1 / 3.0 - (k % 2 ? 7.3 : 0));
        xs.push_back(100.0 * (k % 3));
        ys.push_back(100.0 * (k / 3));
    }
    const Case cases[] = {
        {"a lattice", v, xs, ys, -50, -50, 25, 16},
        {"the demo's stations", {8.1, 3.7, -1.2}, {622625, 613875, 605125}, {5207875, 5209625, 5209625}, 603000,
         5205000, 812.5, 24},
        {"scattered stations", {1e3 / 3, 1 / 7.0, -2.0 / 3, 1e-3 / 9, 77.7, 5.0 / 11, -13.0 / 17},
         {10, 290, 150, 35, 260, 140, 205}, {20, 40, 280, 190, 230, 120, 90}, 0, 0, 37.5, 8},
    };
    for (const Case& c : cases) {
        const Stations listed(c.v, c.x, c.y);
        const Stations reversed(std::vector<double>(c.v.rbegin(), c.v.rend()),
                                std::vector<double>(c.x.rbegin(), c.x.rend()),
                                std::vector<double>(c.y.rbegin(), c.y.rend()));
        double largest = 0;
        for (const double value : c.v) largest = std::max(largest, std::fabs(value));
        for (const double weight : {2.0, 1.0, 2.5})
            for (int i = 0; i <= c.steps; ++i)
                for (int j = 0; j <= c.steps; ++j) {
                    const double px = c.x0 + i * c.step, py = c.y0 + j * c.step;
                    const InverseDistanceSettings idw = Idw(weight, 1e9, weight == 2.5 ? 0.5 : 1);
                    EXPECT_NEAR(InverseDistance(reversed.Set(), idw, px, py), InverseDistance(listed.Set(), idw, px, py),
                                1e-14 * largest)
                        << c.what << ", weight " << weight << " at " << px << ", " << py;
                }
    }
    // Midvalley and Upper share a line of y: halfway between them Thiessen
    // takes the later column, the lapse-rate method the earlier.
    const Case& demo = cases[1];
    const Stations listed(demo.v, demo.x, demo.y, {578, 1094, 1733});
    const Stations reversed({-1.2, 3.7, 8.1}, {605125, 613875, 622625}, {5209625, 5209625, 5207875}, {1733, 1094, 578});
    LapseRates none;
    EXPECT_EQ(NearestStation(listed.Set(), 609500, 5209000), -1.2);
    EXPECT_EQ(NearestStation(reversed.Set(), 609500, 5209000), 3.7);
    EXPECT_EQ(NearestStationWithLapseRate(listed.Set(), none, 609500, 5209000, 1000), 3.7);
    EXPECT_EQ(NearestStationWithLapseRate(reversed.Set(), none, 609500, 5209000, 1000), -1.2);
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
