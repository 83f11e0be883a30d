#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "meteo/meteointerpol.h"
#include "meteo/precicorrclass.h"
#include "support/ascii_grid.h"
#include "unit/evapo/evapo_grid_fixture.h"
#include "unit/meteo/meteo_input_fixture.h"
#include "unit/process_model_fixture.h"

namespace fluvor {
namespace {

using test::EvapoGrids;
using test::MeteoFixture;
using test::ProcessModelFixture;
using test::ThrownCode;

// Rain above 0.5 degrees: 1.1 + 0.05 u; snow: 1.3 + 0.1 u.
const std::string kCorrection = "[precipitation_correction]\n1\n0.5\n1.1\n0.05\n1.3\n0.1\n";

TEST(PrecipitationCorrection, SectionReadWholeAlsoWhenOff) {
    const std::string complete = "[precipitation_correction]\n0 switch\n0.5\n1.1\n0.02\n1.3\n0.05\n";
    struct Case {
        const char* what;
        std::string text;
        bool routingOnly;
        int code;  // -1: constructed
        const char* message;
    };
    const Case cases[] = {
        {"off", complete, false, -1, ""},
        {"missing section", "[other]\n0\n", false, 17, "[precipitation_correction]; (EOF)not found!"},
        {"value missing", "[precipitation_correction]\n0\n0.5\n1.1\n0.02\n1.3\n", false, 17, "Anstieg Schnee fuer "},
        {"on without a precipitation grid", "[precipitation_correction]\n1\n0.5\n1.1\n0.02\n1.3\n0.05\n", false, 33,
         "precipitation not found in memory"},
        {"on in a routing-only run", "[precipitation_correction]\n1\n0.5\n1.1\n0.02\n1.3\n0.05\n", true, -1, ""},
    };
    for (const Case& c : cases) {
        ProcessModelFixture f(c.text);
        f.context.routingOnly = c.routingOnly;
        int errorCode = -1;
        std::unique_ptr<precicorrclass> correction;
        EXPECT_EQ(ThrownCode([&] {
                      correction = std::make_unique<precicorrclass>(errorCode, f.context, nullptr, nullptr, 0);
                  }),
                  c.code)
            << c.what;
        EXPECT_EQ(errorCode, c.code == -1 ? 0 : c.code) << c.what;
        EXPECT_NE(f.diag.Console().find(c.message), std::string::npos) << c.what << "\n" << f.diag.Console();
        if (correction) {
            EXPECT_EQ(correction->correctionSwitch, 0) << c.what;
            EXPECT_FALSE(correction->gridMode);
        }
    }
}

TEST(PrecipitationCorrection, GridCellsWithoutTemperatureAreRainAndWithoutWindCalm) {
    constexpr double N = -9999;
    // Per cell: precipitation, temperature, wind.
    const std::array<double, 5> P = {10, 10, 10, 10, N}, T = {5, 0.5, N, 5, 5}, W = {2, 2, 2, N, 2};
    struct Case {
        bool temperature, wind;
        std::array<double, 5> expected;
    };
    const double rain = 10 * (1.1 + 0.05 * 2), snow = 10 * (1.3 + 0.1 * 2), calmRain = 10 * 1.1, calmSnow = 10 * 1.3;
    const Case cases[] = {
        {true, true, {rain, snow, rain, calmRain, N}},
        {false, true, {rain, rain, rain, calmRain, N}},
        {true, false, {calmRain, calmSnow, calmRain, calmRain, N}},
        {false, false, {calmRain, calmRain, calmRain, calmRain, N}},
    };
    for (const Case& c : cases) {
        EvapoGrids g(1, 5, kCorrection);
        auto& p = g.Add("precipitation", 0);
        auto& t = g.Add(c.temperature ? "temperature" : "air_temperature", 0);
        auto& w = g.Add(c.wind ? "wind_speed" : "wind", 0);
        for (int k = 1; k <= 5; ++k) p[1][k] = P[k - 1], t[1][k] = T[k - 1], w[1][k] = W[k - 1];
        int code = -1;
        precicorrclass correction(code, g.context, nullptr, nullptr, 0);
        ASSERT_EQ(code, 0) << g.Console();
        EXPECT_TRUE(correction.gridMode);
        correction.CorrectGrid();
        for (int k = 1; k <= 5; ++k)
            EXPECT_NEAR(p[1][k], c.expected[k - 1], 1e-12) << "temperature " << c.temperature << " wind " << c.wind
                                                          << " cell " << k;
    }
}

TEST(PrecipitationCorrection, RegressionRefitScalesTheSegmentsAndKeepsThoseWithoutSamples) {
    // Stations below and above the inversion at 1000 m: the lines 0.6 +
    // 0.002 z and 2.25 + 0.0005 z meet at 1100 m. Without temperature and
    // wind inputs every sample is rain of factor 1.1, and the least-squares
    // line through 1.1 (a + b z) is (1.1 a, 1.1 b).
    const std::vector<std::array<double, 4>> stations = {
        {200, 0, 0, 1.0}, {600, 10, 0, 1.8}, {1500, 20, 0, 3.0}, {2500, 30, 0, 3.5}};
    struct Case {
        const char* what;
        double h2;  // set before the correction; NaN keeps the fitted one
    };
    for (const Case c : {Case{"fitted", NAN}, Case{"break at 0", 0}, Case{"break below 0", -50}}) {
        const bool fitted = std::isnan(c.h2);
        MeteoFixture f;
        // The input registers its grid at entry 5; the registry is searched
        // up to its first unnamed entry.
        for (int i = 2; i <= 4; ++i) f.table[i].gridName = "other" + std::to_string(i);
        f.File("stations.txt", test::OneRecord(stations));
        const auto input = f.Make(f.Section("precipitation", test::RegressionSection("1000 3000 100 0 10")) +
                                      kCorrection,
                                  "precipitation");
        input->ComputeElevationRegression(0);
        double h1 = 0, h2 = 0, a[4], b[4];
        input->GetRegressionParameters(1, h1, h2, a, b);
        ASSERT_NEAR(h2, 1100, 1e-9);
        ASSERT_NEAR(b[2], 0.002, 1e-12);
        ASSERT_NEAR(b[3], 0.0005, 1e-12);
        if (!fitted) {
            // A break at or below 0 leaves no elevation to sample the middle
            // segment at.
            h2 = c.h2;
            input->SetRegressionParameters(1, a, b, h2);
        }
        meteointerpol* inputs[2] = {nullptr, input.get()};
        const std::string names[2] = {"", "precipitation"};
        int code = -1;
        precicorrclass correction(code, f.context, inputs, names, 1);
        ASSERT_EQ(code, 0) << f.diag.Console();
        ASSERT_FALSE(correction.gridMode);
        correction.SetMaxElevation(3000);
        const std::vector<double> before(input->StationValues(), input->StationValues() + 5);
        correction.CorrectStationValues();
        // The stations of a regression-only method stay as measured.
        EXPECT_EQ(std::vector<double>(input->StationValues(), input->StationValues() + 5), before) << c.what;
        double ch1 = 0, ch2 = 0, ca[4], cb[4];
        input->GetRegressionParameters(1, ch1, ch2, ca, cb);
        EXPECT_NEAR(ca[3], 1.1 * a[3], 1e-9) << c.what;
        EXPECT_NEAR(cb[3], 1.1 * b[3], 1e-12) << c.what;
        const double a2 = fitted ? 1.1 * a[2] : a[2], b2 = fitted ? 1.1 * b[2] : b[2];
        EXPECT_NEAR(ca[2], a2, 1e-9) << c.what;
        EXPECT_NEAR(cb[2], b2, 1e-12) << c.what;
        // The break moves to where the middle and upper segments meet.
        EXPECT_NEAR(ch2, (a2 - ca[3]) / (cb[3] - b2), 1e-6) << c.what;
        if (fitted) {
            EXPECT_NEAR(ch2, 1100, 1e-6);
            for (const double z : {500.0, 1100.0, 2000.0})
                EXPECT_NEAR(input->EvaluateRegression(-9999, -9999, z),
                            1.1 * (z <= 1100 ? 0.6 + 0.002 * z : 2.25 + 0.0005 * z), 1e-9)
                    << z;
        }
    }
}

TEST(PrecipitationCorrection, AMonthlyScenarioGridWithoutAValueChangesNothingAtACellOrAStation) {
    // One row of three 100 m cells from (1000, 2000); the third lies outside
    // the basin. Temperature -1 and wind 2 m/s from one station each; the
    // January grids add 3 degrees (SzenMeth 5) and multiply the wind by 1.5
    // (SzenMeth 6) in the second cell, and have no value in the first (a
    // hole) nor in the third (clipped to the basin). Precipitation: 4 mm in
    // the second cell and a gauge of 6 mm in the third.
    const double rainAt = 4 * (1.1 + 0.05 * (2 * 1.5));  // 2 degrees: rain
    const double snowAtGauge = 6 * (1.3 + 0.1 * 2);      // -1 degree: snow
    struct Case {
        const char* what;
        double modelNodata, fileNodata;
    };
    const Case cases[] = {
        {"the grids' no-data value", -9999, -9999},
        {"a no-data value of the scenario files' own", -9999, -99999},
        {"another no-data value of the model's", -99999, -9999},
    };
    for (const Case& c : cases) {
        MeteoFixture f;
        f.OneRow(3, 100);
        f.context.nodata = c.modelNodata;
        f.context.xll = 1000;
        f.context.yll = 2000;
        const double M = c.modelNodata, F = c.fileNodata;
        test::TestGrid zones(1, 3, 1), dem(1, 3, 500), x(1, 3, 0), y(1, 3, 2050);
        zones[1][3] = M;
        for (int col = 1; col <= 3; ++col) x[1][col] = 950 + 100 * col;
        f.table[1].grid = zones.data();
        const std::pair<const char*, double**> grids[] = {
            {"elevation", dem.data()}, {"CoordX", x.data()}, {"CoordY", y.data()}};
        for (int i = 0; i < 3; ++i) {
            f.table[i + 2].gridName = f.table[i + 2].fileName = grids[i].first;
            f.table[i + 2].grid = grids[i].second;
        }
        const auto monthly = [&](int method, const std::string& file, double change) {
            f.File(file, test::AsciiGridText(3, 1, {F, change, F}, F));
            std::string lines = "1 SzenUse\n" + std::to_string(method) + " SzenMeth\n";
            for (int month = 1; month <= 12; ++month) lines += f.diag.dir.file(file) + "\n";
            return lines;
        };
        f.File("t.txt", test::OneRecord({{500, 1050, 2050, -1}}));
        f.File("w.txt", test::OneRecord({{500, 1050, 2050, 2}}));
        f.File("p.txt", test::OneRecord({{500, 1150, 2050, 4}, {500, 1260, 2050, 6}}));
        const auto section = [&](const char* variable, const char* stations, const std::string& scenarios) {
            test::SectionSpec spec;
            spec.method = 4;
            spec.stationLines = {stations};
            spec.scenarios = scenarios;
            return f.Section(variable, spec);
        };
        test::WriteFile(f.context.controlFilePath, section("temperature", "t.txt", monthly(5, "t_change.asc", 3)) +
                                                 section("wind_speed", "w.txt", monthly(6, "w_factor.asc", 1.5)) +
                                                 section("precipitation", "p.txt", "0 SzenUse\n") + kCorrection);
        // Each input registers its result grid, and a scenario grid the entry
        // after it.
        int code = -1;
        meteointerpol temperature(code, f.context, nullptr, 200, "temperature", 5);
        ASSERT_EQ(code, 0) << c.what << "\n" << f.diag.Console();
        meteointerpol wind(code, f.context, nullptr, 200, "wind_speed", 7);
        meteointerpol precipitation(code, f.context, nullptr, 200, "precipitation", 9);
        ASSERT_EQ(code, 0) << c.what << "\n" << f.diag.Console();
        meteointerpol* inputs[4] = {nullptr, &temperature, &wind, &precipitation};
        const std::string names[4] = {"", "temperature", "wind_speed", "precipitation"};
        precicorrclass correction(code, f.context, inputs, names, 3);
        ASSERT_EQ(code, 0) << c.what << "\n" << f.diag.Console();
        ASSERT_FALSE(correction.gridMode);

        correction.CorrectStationValues();
        EXPECT_NEAR(precipitation.StationValues()[1], rainAt, 1e-12) << c.what;
        EXPECT_NEAR(precipitation.StationValues()[2], snowAtGauge, 1e-12) << c.what;
        temperature.InterpolateStep(0, 24, 1, 1, 2001);
        wind.InterpolateStep(0, 24, 1, 1, 2001);
        EXPECT_EQ(temperature.result[1][1], -1) << c.what;
        EXPECT_EQ(temperature.result[1][2], -1 + 3) << c.what;
        EXPECT_EQ(wind.result[1][1], 2) << c.what;
        EXPECT_EQ(wind.result[1][2], 2 * 1.5) << c.what;
    }
}

TEST(PrecipitationCorrection, RegressionSamplesAreCountedByTheirBounds) {
    // The break height of the stations in one order and in another
    // differs in its last bit; a sum of tenths of a segment lands on either
    // side of the segment's bound by such bits.
    const double h2 = 682.5305322942293;
    std::vector<double> heights = {h2};
    for (int k = 0; k < 8; ++k) heights.push_back(std::nextafter(heights.back(), 1e9));
    for (const double h : heights) {
        // The lower part: ten steps from 0 to the break, eleven samples.
        EXPECT_EQ(RegressionSampleCount(0, h / 10, h), 11) << h;
        // The upper part up to the highest cell, above twice the break.
        for (const double zmax : {1500.0, 2100.0, 2200.0})
            EXPECT_EQ(RegressionSampleCount(h, (zmax - h) / 10, std::max(2 * h, zmax)), 11) << h << " " << zmax;
    }
    // Twice the break above the highest cell: every step up to 2 H2.
    for (const double h : {1000.0, std::nextafter(1000.0, 0.0), std::nextafter(1000.0, 2000.0)})
        EXPECT_EQ(RegressionSampleCount(h, (1500 - h) / 10, 2 * h), 21) << h;
    // No step, or a bound below the start: no sample.
    EXPECT_EQ(RegressionSampleCount(0, 0, 100), 0);
    EXPECT_EQ(RegressionSampleCount(0, -5, -50), 0);
    EXPECT_EQ(RegressionSampleCount(100, 10, 50), 0);
}

TEST(PrecipitationCorrection, UpperSegmentIsRefittedFromElevenSamplesUpToTheHighestCell) {
    // A regression broken at H2 = 682.5305322942293 (a break fitted from
    // stations) and the highest cell at 1500 m: the upper segment 0.5 +
    // 0.001 z is sampled at H2 + k (1500 - H2) / 10 for k = 0..10, the last
    // sample at 1500 m; tenths added up one after the other overshoot 1500 m
    // in the last bit and lose it. The temperature, 5 - 0.0065 (z - 500)
    // from one station, turns the samples above 1192 m to snow: without wind
    // rain takes the factor 1.1 and snow 1.3, so every sample moves the line.
    const std::string h2Text = "682.5305322942293";
    const double h2 = std::stod(h2Text), zmax = 1500;
    MeteoFixture f;
    // The grids' no-data value; an intercept equal to it marks a record
    // without a regression, and a2 is 0 here.
    f.context.nodata = -9999;
    for (int i = 2; i <= 4; ++i) f.table[i].gridName = "other" + std::to_string(i);
    // a1 b1 H1 a2 b2 H2 a3 b3 c0 cx cy; c0 below -N: no trend plane.
    f.File("regression.txt", "jr mo tt hh a1 b1 H1 a2 b2 H2 a3 b3 c0 cx cy\n2001 1 1 24 0.2 0.002 400 0 0 " + h2Text +
                                 " 0.5 0.001 -99999 0 0\n");
    f.File("t.txt", test::OneRecord({{500, 0, 0, 5}}));
    test::SectionSpec temperatureSpec;
    temperatureSpec.method = 12;
    temperatureSpec.stationLines = {"t.txt"};
    temperatureSpec.parameterLine = "-0.0065 lapse rate";
    test::SectionSpec precipitationSpec;
    precipitationSpec.method = 2;
    test::WriteFile(f.context.controlFilePath, f.Section("temperature", temperatureSpec) +
                                                   f.Section("precipitation", precipitationSpec) + kCorrection);
    int code = -1;
    meteointerpol temperature(code, f.context, nullptr, 200, "temperature", 5);
    ASSERT_EQ(code, 0) << f.diag.Console();
    meteointerpol precipitation(code, f.context, nullptr, 200, "precipitation", 6);
    ASSERT_EQ(code, 0) << f.diag.Console();
    meteointerpol* inputs[3] = {nullptr, &temperature, &precipitation};
    const std::string names[3] = {"", "temperature", "precipitation"};
    precicorrclass correction(code, f.context, inputs, names, 2);
    ASSERT_EQ(code, 0) << f.diag.Console();
    ASSERT_FALSE(correction.gridMode);
    correction.SetMaxElevation(zmax);
    correction.CorrectStationValues();

    // The least-squares line through the corrected samples, by hand.
    const auto corrected = [](double z, double a, double b) {
        const double t = 5 - 0.0065 * (z - 500);
        return (t > 0.5 ? 1.1 : 1.3) * (a + b * z);
    };
    const auto line = [&](double from, double step, int count, double a, double b) {
        double k = 0, sz = 0, sp = 0, szz = 0, szp = 0;
        for (int i = 0; i < count; ++i) {
            const double z = from + i * step, p = corrected(z, a, b);
            k += 1, sz += z, sp += p, szz += z * z, szp += z * p;
        }
        const double slope = (k * szp - sz * sp) / (k * szz - sz * sz);
        return std::array<double, 2>{(sp - slope * sz) / k, slope};
    };
    const auto upper = line(h2, (zmax - h2) / 10, 11, 0.5, 0.001);
    // Ten samples would give a line flatter by 1.7e-5 per metre.
    ASSERT_GT(std::fabs(line(h2, (zmax - h2) / 10, 10, 0.5, 0.001)[1] - upper[1]), 1e-5);
    double h1 = 0, h = 0, a[4], b[4];
    precipitation.GetRegressionParameters(1, h1, h, a, b);
    EXPECT_NEAR(a[3], upper[0], 1e-12);
    EXPECT_NEAR(b[3], upper[1], 1e-15);
    // Below H1 = 400 m every sample is rain; the middle segment joins the
    // two at H1 and H2.
    EXPECT_NEAR(a[1], 1.1 * 0.2, 1e-12);
    EXPECT_NEAR(b[1], 1.1 * 0.002, 1e-15);
    EXPECT_EQ(h, h2);
    EXPECT_NEAR(b[2], (upper[0] + upper[1] * h2 - 1.1 * (0.2 + 0.002 * 400)) / (h2 - 400), 1e-12);
    EXPECT_NEAR(a[2] + b[2] * 400, 1.1 * (0.2 + 0.002 * 400), 1e-12);
}

}  // namespace
}  // namespace fluvor
