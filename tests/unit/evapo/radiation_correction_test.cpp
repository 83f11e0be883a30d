/*
 * Checks the terrain shadow, the sub-step formulas and the whole radiation correction model
 * against results worked out independently here. MarchedShadow finds shadows by walking towards
 * the sun and SunAt computes the sun's position, so the kernels are never compared with
 * themselves. The model tests build an EvapoGrids from a configuration text, add terrain and
 * temperature, construct expokorrklasse on its context, call CorrectRadiation and read the
 * resulting grids by name. Input grids have to be added before the constructor runs, because it
 * looks them up and throws when a slope grid is missing. Output grids can be fetched only after
 * it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "evapo/expokorrklasse.h"
#include "evapo/radiation_correction_kernels.h"
#include "unit/evapo/evapo_grid_fixture.h"

namespace fluvor {
namespace {

using test::EvapoGrids;
using test::TestGrid;
using test::ThrownCode;

constexpr double kPi = 3.141592653589793;

// Shadow by an independent march from the cell centre towards the sun in
// steps of a tenth of a cell over the bilinearly interpolated terrain:
// shadowed when the terrain somewhere on the way stands above the ray.
bool MarchedShadow(TestGrid& E, int n, double cs, int r, int c, double A, double h) {
    // The azimuth runs clockwise from north and rows count southwards, hence the minus sign: A =
    // 90 degrees gives one column east and no row, A = 0 one row up.
    const double dCol = std::sin(A), dRow = -std::cos(A);
    // No end condition is needed: each turn moves a tenth of a cell along a unit vector, so the
    // march either meets terrain or leaves the grid, which counts as lit.
    for (double d = 0.5;; d += 0.1) {
        const double y = r + d * dRow, x = c + d * dCol;
        if (y < 1 || y > n || x < 1 || x > n) return false;
        // Capping at n - 1 keeps the neighbours r0 + 1 and c0 + 1 on the grid. For n = 80 and y =
        // 80, r0 is 79 and fy is 1, so row 80 gets the full weight.
        const int r0 = std::min(static_cast<int>(y), n - 1), c0 = std::min(static_cast<int>(x), n - 1);
        const double fy = y - r0, fx = x - c0;
        const double e = E[r0][c0] * (1 - fy) * (1 - fx) + E[r0 + 1][c0] * fy * (1 - fx) +
                         E[r0][c0 + 1] * (1 - fy) * fx + E[r0 + 1][c0 + 1] * fy * fx;
        // d counts cells, so d * cs is the horizontal distance that the ray climbs over.
        if (e > E[r][c] + d * cs * std::tan(h)) return true;
    }
}

TEST(TerrainShadow, RidgeAgreesWithIndependentRayMarch) {
    const int n = 80;
    const double cs = 50;
    TestGrid E(n, n, 0), zone(n, n, 1), shadow(n, n, 0);
    // An 800 m ridge running NNW-SSE across the grid.
    for (int r = 1; r <= n; ++r)
        for (int c = 1; c <= n; ++c) {
            // Distance in columns from the crest, which shifts 0.3 columns east per row: column 40
            // in row 40, column 52 in row 80.
            const double x = (c - 40.0) - 0.3 * (r - 40.0);
            E[r][c] = 800 * std::exp(-x * x / 128.0);
        }
    struct Sun {
        double azimuthDegrees, elevationDegrees;
    };
    for (const Sun sun :
         {Sun{45, 25}, Sun{70, 6}, Sun{100, 12}, Sun{120, 20}, Sun{210, 18}, Sun{250, 15}, Sun{300, 8}}) {
        const double A = sun.azimuthDegrees * kPi / 180, h = sun.elevationDegrees * kPi / 180;
        // Cleared for each sun, so that a cell marked under the previous one cannot count as
        // shadowed here.
        for (int r = 1; r <= n; ++r)
            for (int c = 1; c <= n; ++c) shadow[r][c] = 0;
        CastTerrainShadow(E.data(), zone.data(), -9999, n, n, cs, A, h, shadow.data());
        int agree = 0, shadowed = 0;
        for (int r = 1; r <= n; ++r)
            for (int c = 1; c <= n; ++c) {
                const bool expected = MarchedShadow(E, n, cs, r, c, A, h);
                agree += (shadow[r][c] == 1.0) == expected;
                shadowed += expected;
            }
        // Keeps the agreement below meaningful: 98 % of 6400 cells lets 128 differ, so a kernel
        // that left everything lit would fail once more than 1000 cells are really in shadow.
        EXPECT_GT(shadowed, 1000) << sun.azimuthDegrees;
        EXPECT_GE(agree, 0.98 * n * n) << "azimuth " << sun.azimuthDegrees << ": " << agree << " of " << n * n;
    }
}

TEST(TerrainShadow, FlatPlainIsLitAndTowerShadowsItsLineAwayFromTheSun) {
    const int n = 30;
    TestGrid E(n, n, 100), zone(n, n, 1), shadow(n, n, 0);
    CastTerrainShadow(E.data(), zone.data(), -9999, n, n, 10, 0.3 * kPi, 0.3, shadow.data());
    for (int r = 1; r <= n; ++r)
        for (int c = 1; c <= n; ++c) ASSERT_EQ(shadow[r][c], 0.0);

    // Sun in the north-east, columns the major axis (|cos A| < 0.7071): the
    // shadow runs west (and south) from the tower while the ray, falling by
    // cs / sin A tan h per column, stays above the plain.
    const double A = 0.3 * kPi, h = 0.2, cs = 10, H = 60;
    E[10][25] = 100 + H;
    CastTerrainShadow(E.data(), zone.data(), -9999, n, n, cs, A, h, shadow.data());
    const double drop = cs / std::sin(A) * std::tan(h);
    // Counts the whole columns at which the ray is still strictly above the plain. Here drop is
    // about 2.506 and H / drop about 23.95, so 23 cells: columns 24 down to 2, all within the
    // grid.
    const int expectedLength = static_cast<int>(std::ceil(H / drop)) - 1;
    int shadowed = 0;
    for (int r = 1; r <= n; ++r)
        for (int c = 1; c <= n; ++c) shadowed += shadow[r][c] == 1.0;
    EXPECT_EQ(shadowed, expectedLength);
    EXPECT_EQ(shadow[10][24], 1.0);
    EXPECT_EQ(shadow[10][26], 0.0);
}

TEST(RadiationCorrectionKernels, NightShareAndTemperature) {
    double morning = 0;
    // Sunrise at 6.5 inside the sub-step 6..7: half night, the morning part.
    EXPECT_DOUBLE_EQ(SubStepNightShare(6, 7, 1, 6.5, 18.25, false, false, morning), 0.5);
    EXPECT_DOUBLE_EQ(morning, 0.5);
    EXPECT_DOUBLE_EQ(SubStepNightShare(12, 13, 1, 6.5, 18.25, false, false, morning), 0.0);
    // Night runs from sunset at 18.25 to the end at 19, which is 0.75 of the sub-step.
    EXPECT_DOUBLE_EQ(SubStepNightShare(18, 19, 1, 6.5, 18.25, false, false, morning), 0.75);
    EXPECT_DOUBLE_EQ(SubStepNightShare(1, 2, 1, 6.5, 18.25, false, false, morning), 1.0);
    // A sub-step across midnight on a day without sunset is day.
    EXPECT_DOUBLE_EQ(SubStepNightShare(-0.5, 0.5, 1, 24, 0, true, false, morning), 0.0);

    // A factor of exactly 0.2 takes the fixed cooling, just above it the log.
    EXPECT_DOUBLE_EQ(CorrectedTemperature(0.2, 2, 0.5, 10, 100), 10 - 2 * 1.6094 * 0.5);
    // The fixed cooling uses 1.6094 for ln 5, so the two branches differ by about 0.00004 at the
    // limit, enough for this comparison to tell them apart.
    EXPECT_DOUBLE_EQ(CorrectedTemperature(0.2000001, 2, 0.5, 10, 100), 10 + std::log(0.2000001) * 2 * 0.5);
    // With 0 as the last argument the temperature comes back unchanged, even for a factor of 0,
    // which has no finite logarithm.
    EXPECT_DOUBLE_EQ(CorrectedTemperature(0, 2, 0.5, 10, 0), 10);
    EXPECT_DOUBLE_EQ(CorrectedTemperature(1.5, 2, 0.4, 10, 100), 10 + std::log(1.5) * 0.8);
}

// Hourly configuration with the correction switched on. The words after the values are only
// labels; the switched-off case further down gives bare numbers.
std::string Section(int method, int interval = 1, int splittings = 1) {
    return "[radiation_correction]\n1 switch\n60 minutes\n" + std::to_string(method) +
           " method\ntkorr.asc\n0\n2.0 scaling\nexkorr.asc\n0\nshade.asc\n0\n" + std::to_string(interval) + " steps\n" +
           std::to_string(splittings) + " splittings\n";
}

// The sun's azimuth (clockwise from north) and elevation, radians, from the
// documented solar geometry of the program, written out: a day-of-year
// cosine for the declination, the equation of time interpolated between the
// firsts of the months, and the spherical triangle of pole, zenith and sun.
void SunAt(int day, int month, double latitude, double longitude, double meridian, double hour, double& azimuth,
           double& elevation) {
    const int lengths[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Minutes at the first of each month. Entry 13 repeats January, so that December can
    // interpolate towards month + 1.
    const double firstOfMonth[14] = {11.3, -3.2, -13.6, -12.6, -4.2, 2.8, 2.5, -3.5, -6.3, -0.3, 10.0, 16.4, 11.3, -3.2};
    int n = day;
    // Day of the year without leap days: 10 May gives 120 + 10 = 130.
    for (int m = 1; m < month; ++m) n += lengths[m];
    const double rad = kPi / 180;
    // 58.09155423 is 365 / (2 pi), so the cosine has a period of one year. For 21 June, n = 172
    // and the declination is close to +23.4 degrees.
    const double declination = -23.4 * std::cos((n + 10) / 58.09155423) * rad;
    const double L = lengths[month];
    // On 10 May the weights are 22/31 and 9/31: 2.8 and 2.5 minutes give about 2.71, divided by 60
    // for hours.
    const double equation =
        ((L - day + 1) / L * firstOfMonth[month] + (day - 1) / L * firstOfMonth[month + 1]) / 60;
    // Four minutes per degree from the time zone's meridian: longitude 10 against 15 puts solar
    // time 20 minutes back. Adding 24 before fmod keeps a negative result within the day.
    const double solar = std::fmod(hour - (meridian - longitude) / 15 + equation + 24, 24);
    const double hourAngle = (12 - solar) / 12 * kPi;
    const double phi = latitude * rad;
    const double sinH = std::cos(phi) * std::cos(declination) * std::cos(hourAngle) +
                        std::sin(phi) * std::sin(declination);
    elevation = std::asin(sinH);
    const double fromNorth = std::acos((std::sin(declination) * std::cos(phi) -
                                        std::sin(phi) * std::cos(declination) * std::cos(hourAngle)) /
                                       std::sqrt(1 - sinH * sinH));
    // acos only yields 0 to pi, the eastern half; after solar noon the angle is mirrored to the
    // west.
    azimuth = solar > 12 ? 2 * kPi - fromNorth : fromNorth;
}

struct Slopes {
    double** aspect;
    double** angle;
};

// The slope grids are set directly, not derived from the constant elevation, so a test can tilt
// single cells through the returned pointers.
Slopes AddTerrain(EvapoGrids& g) {
    g.Add("[elevation_model]", 500);
    Slopes s{g.Add("slope_aspect", 0).data(), g.Add("slope_angle", 0).data()};
    return s;
}

TEST(RadiationCorrection, FlatDaylightFactorOneNightZeroTemperatureKept) {
    EvapoGrids g(3, 4, Section(4));
    AddTerrain(g);
    TestGrid& T = g.Add("temperature", 12.5);
    int code = -1;
    expokorrklasse model(code, g.context, nullptr, 200, "radiation_correction");
    ASSERT_EQ(code, 0) << g.Console();
    ASSERT_NE(model.GetCorrectionGrid(), nullptr);
    double** factor = g.Grid("radiation_correction");
    double** corrected = g.Grid("corr_temperature");
    ASSERT_NE(corrected, nullptr);

    model.CorrectRadiation(0, 12, 21, 6, 2025);
    for (int r = 1; r <= 3; ++r)
        for (int c = 1; c <= 4; ++c) {
            EXPECT_NEAR(factor[r][c], 1.0, 1e-12);
            EXPECT_NEAR(corrected[r][c], T[r][c], 1e-12);
        }
    model.CorrectRadiation(0, 2, 21, 6, 2025);
    EXPECT_GT(model.horizontalSum, -1);
    EXPECT_EQ(model.horizontalSum, 0.0);
    for (int r = 1; r <= 3; ++r)
        for (int c = 1; c <= 4; ++c) {
            EXPECT_EQ(factor[r][c], 0.0);
            // Exact equality: a night factor of 0 must leave the temperature alone, not trigger
            // the cooling of low factors.
            EXPECT_EQ(corrected[r][c], T[r][c]);
        }
    model.DeleteModule();
}

TEST(RadiationCorrection, TiltedPlaneFactorTimesCosZenithIsCosIncidence) {
    EvapoGrids g(3, 4, Section(3));
    Slopes s = AddTerrain(g);
    const double aspects[4] = {0, 90, 180, 270};
    for (int r = 1; r <= 2; ++r)
        for (int c = 1; c <= 4; ++c) {
            s.aspect[r][c] = aspects[c - 1];
            s.angle[r][c] = r == 1 ? 20 : 40;
        }
    // A cell at the border of the terrain gradient has neither.
    s.angle[3][1] = s.aspect[3][1] = -9999;
    int code = -1;
    expokorrklasse model(code, g.context, nullptr, 200, "radiation_correction");
    ASSERT_EQ(code, 0) << g.Console();
    double** factor = g.Grid("radiation_correction");

    for (const int hour : {9, 12, 16}) {
        model.CorrectRadiation(0, hour, 10, 5, 2025);
        // One sub-step in the middle of the hour, all daylight.
        double A = 0, h = 0;
        // Hour 9 stands for the step from 8 to 9, so its middle is 8.5.
        SunAt(10, 5, 50, 10, 15, hour - 0.5, A, h);
        const double cosZ = std::sin(h);
        for (int r = 1; r <= 2; ++r)
            for (int c = 1; c <= 4; ++c) {
                // Unit normal of the slope and unit vector to the sun, east-north-up.
                const double b = s.angle[r][c] * kPi / 180, a = s.aspect[r][c] * kPi / 180;
                const double normal[3] = {std::sin(b) * std::sin(a), std::sin(b) * std::cos(a), std::cos(b)};
                const double toSun[3] = {std::cos(h) * std::sin(A), std::cos(h) * std::cos(A), std::sin(h)};
                // A slope turned away from the sun gets no direct beam, hence the floor at 0.
                const double cosI = std::max(0.0, normal[0] * toSun[0] + normal[1] * toSun[1] + normal[2] * toSun[2]);
                // Multiplying by cosZ, not dividing cosI by it, keeps the tolerance from
                // tightening or widening with the sun's height.
                EXPECT_NEAR(factor[r][c] * cosZ, cosI, 0.01) << hour << " h, cell " << r << "," << c;
            }
        // Missing slope and aspect count as level ground.
        EXPECT_NEAR(factor[3][1], 1.0, 1e-12);
    }
    model.DeleteModule();
}

TEST(RadiationCorrection, RecomputedEveryNthStepAndInvalidMethodWarnsAsTwo) {
    EvapoGrids g(2, 2, Section(7, 3));
    AddTerrain(g);
    g.Add("temperature", 5);
    int code = -1;
    expokorrklasse model(code, g.context, nullptr, 200, "radiation_correction");
    ASSERT_EQ(code, 0) << g.Console();
    EXPECT_NE(g.Console().find("invalid method 7"), std::string::npos) << g.Console();
    EXPECT_EQ(model.method, 2);
    EXPECT_NE(g.Grid("corr_temperature"), nullptr);
    EXPECT_NE(g.Grid("Shadow"), nullptr);
    double** factor = g.Grid("radiation_correction");
    const int hours[7] = {12, 2, 3, 4, 5, 6, 13};
    double seen[7];
    for (int k = 0; k < 7; ++k) {
        model.CorrectRadiation(0, hours[k], 10, 5, 2025);
        seen[k] = factor[1][1];
    }
    // Steps 1, 4 and 7 recompute: noon, night, afternoon.
    EXPECT_NEAR(seen[0], 1, 1e-12);
    // Hour 3 is night, yet the noon factor stands until the next recomputation.
    EXPECT_NEAR(seen[2], 1, 1e-12);
    EXPECT_EQ(seen[3], 0);
    // The sun is already up in the hour before 6 on this date, so a recomputation would give 1 on
    // level ground; 0 shows that step 4's value was kept.
    EXPECT_EQ(seen[5], 0);
    EXPECT_NEAR(seen[6], 1, 1e-12);
    model.DeleteModule();
}

TEST(RadiationCorrection, SwitchModesAndMissingTerrain) {
    {
        // Switch 2 corrects but hands no grid on.
        std::string text = Section(3);
        text.replace(text.find("1 switch"), 1, "2");
        EvapoGrids g(2, 2, text);
        AddTerrain(g);
        int code = -1;
        expokorrklasse model(code, g.context, nullptr, 200, "radiation_correction");
        EXPECT_EQ(code, 0);
        EXPECT_EQ(model.GetCorrectionGrid(), nullptr);
        EXPECT_NE(g.Grid("radiation_correction"), nullptr);
        model.DeleteModule();
    }
    {
        EvapoGrids g(2, 2, Section(3));
        g.Add("[elevation_model]", 500);
        g.Add("slope_angle", 0);
        int code = -1;
        EXPECT_EQ(ThrownCode([&] { expokorrklasse model(code, g.context, nullptr, 200, "radiation_correction"); }), 33);
        // The error reaches the caller twice, as the thrown code and through the reference
        // argument.
        EXPECT_EQ(code, 33);
        EXPECT_NE(g.Console().find("slope_aspect not found"), std::string::npos) << g.Console();
    }
    {
        // Daily steps keep a night temperature of their own, also when off.
        EvapoGrids g(2, 2, "[radiation_correction]\n0\n1440\n");
        TestGrid& T = g.Add("temperature", 3);
        int code = -1;
        expokorrklasse model(code, g.context, nullptr, 200, "radiation_correction");
        double** night = g.Grid("temperature_night");
        ASSERT_NE(night, nullptr);
        ASSERT_NE(night, T.data());
        // Changed after construction, so the 7 expected below can only come from a copy made by
        // CorrectRadiation, although the correction is off.
        T[2][2] = 7;
        model.CorrectRadiation(0, 0, 1, 1, 2025);
        EXPECT_EQ(night[2][2], 7);
        model.DeleteModule();
        EXPECT_EQ(g.Grid("temperature_night"), nullptr);
    }
}

}  // namespace
}  // namespace fluvor
