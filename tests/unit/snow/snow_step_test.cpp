#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <utility>
#include <string>
#include <tuple>
#include <vector>

#include "framework/tracer_settings.h"
#include "tables/landuse_table_entry.h"
#include "unit/snow/snow_test_fixture.h"

namespace fluvor {
namespace {

using test::SnowControlText;
using test::SnowGrids;
using test::SnowSectionValues;
using test::ThrownCode;

// A model of the given method on a small raster; forcing(step, row, col)
// sets the temperature and precipitation of every cell before each step.
struct SnowRun {
    // extraGrid: the name of an optional input grid to register as well (0
    // in every cell until the test sets it), or empty.
    SnowRun(int method, int nrows, int ncols, int interval = 60, int readGrid = 0, const std::string& stateDir = "",
            int threads = 2, const std::string& extraGrid = "")
        : g(nrows, ncols, Control(method, interval, readGrid)) {
        // Two threads keep the row loops parallel without waiting long for a
        // whole machine's threads on every step.
        omp_set_num_threads(threads);
        g.interval = interval;
        g.AddMethodInputs();
        if (interval > 720) g.Add("temperature_night", 0.0);
        g.Add("concflux_tracer_1_input", 0.0);
        if (!extraGrid.empty()) g.Add(extraGrid, 0.0);
        g.context.InitialStateDirectory = stateDir.empty() ? g.diag.dir.path().string() + "/" : stateDir;
        int errorCode = -1;
        snow = g.Make(errorCode);
        EXPECT_EQ(errorCode, 0) << g.Console();
        snow->BindPrecipitationInput(false);
        snow->InitLakeModel("[lake_model]");
    }
    static std::string Control(int method, int interval, int readGrid) {
        auto values = SnowSectionValues(method);
        values[41] = std::to_string(readGrid);
        return SnowControlText(values, interval);
    }
    double** Grid(const std::string& name) { return g.Grid(name); }
    void Step(long day, long month, long hour) {
        snow->ComputeSnow(0, hour, day, month, 2025);
        snow->FinishSnowStep(0, hour, day, month, 2025);
    }

    SnowGrids g;
    std::unique_ptr<schneemodellklasse> snow;
};

double ShareOfSnow(double T) {
    // T0R 0.5 and a transition half-width of 1 K in the test section.
    return T <= -0.5 ? 1.0 : (T > 1.5 ? 0.0 : (1.5 - T) / 2.0);
}

TEST(SnowStep, TemperatureIndexSeriesOfOneCellFollowsTheFormulas) {
    SnowRun run(1, 1, 1);
    double** T = run.Grid("temperature");
    double** P = run.Grid("precipitation");
    double solid = 0, liquid = 0, most = 0, released = 0;
    // 15 March: the day's degree-day factor is March's, 3 mm/(K day).
    for (int step = 0; step < 48; ++step) {
        const double t = step < 12 ? -3.0 : (step < 16 ? 1.0 : 4.0 + 0.1 * step);
        const double p = step % 5 == 0 ? 0.0 : 1.2;
        T[1][1] = t;
        P[1][1] = p;
        run.Step(15, 3, step % 24 + 1);
        const double fs = ShareOfSnow(t);
        solid += fs * p;
        liquid += (1 - fs) * p;
        double melt = t > 0 && solid > 0 ? 3.0 * t / 24.0 : 0.0;
        melt = std::min(solid, melt);
        liquid += melt;
        solid -= melt;
        double outflow = 0;
        if (liquid > 0.1 * solid) {
            outflow = liquid - 0.1 * solid;
            liquid = 0.1 * solid;
        }
        ASSERT_NEAR(run.Grid("snowstorage_solid")[1][1], solid, 1e-9) << step;
        ASSERT_NEAR(run.Grid("snowstorage_liquid")[1][1], liquid, 1e-9) << step;
        ASSERT_NEAR(run.Grid("snowcover_outflow")[1][1], outflow, 1e-9) << step;
        ASSERT_NEAR(run.Grid("snow_storage_total")[1][1], solid + liquid, 1e-9) << step;
        ASSERT_NEAR(run.Grid("snow_fraction")[1][1], fs * p, 1e-12) << step;
        ASSERT_NEAR(run.Grid("rain_fraction")[1][1], (1 - fs) * p, 1e-12) << step;
        most = std::max(most, solid);
        released += outflow;
    }
    // The series built a snow cover and melted it.
    EXPECT_GT(most, 10.0);
    EXPECT_GT(released, 10.0);
}

TEST(SnowStep, WaterBalanceOfEveryCellOverThirtyDays) {
    for (const int method : {0, 1, 2, 3, 4}) {
        SnowRun run(method, 3, 4);
        double** T = run.Grid("temperature");
        double** P = run.Grid("precipitation");
        double** wind = run.Grid("wind_speed");
        std::vector<double> input(13, 0.0), output(13, 0.0);
        for (int day = 1; day <= 30; ++day)
            for (int hour = 0; hour < 24; ++hour) {
                const int step = (day - 1) * 24 + hour;
                for (int r = 1; r <= 3; ++r)
                    for (int c = 1; c <= 4; ++c) {
                        T[r][c] = 6 * std::sin(step * 0.05 + r) - 1 + 0.3 * c;
                        P[r][c] = (step + r * c) % 7 < 3 ? 0.8 * c : 0.0;
                        wind[r][c] = 1 + r;
                        input[(r - 1) * 4 + c] += P[r][c];
                    }
                run.Step(day, 1, hour);
                for (int r = 1; r <= 3; ++r)
                    for (int c = 1; c <= 4; ++c) output[(r - 1) * 4 + c] += run.Grid("snowcover_outflow")[r][c];
            }
        for (int r = 1; r <= 3; ++r)
            for (int c = 1; c <= 4; ++c) {
                const double stored = run.Grid("snowstorage_solid")[r][c] + run.Grid("snowstorage_liquid")[r][c];
                const double in = input[(r - 1) * 4 + c];
                EXPECT_NEAR(stored + output[(r - 1) * 4 + c], in, 1e-9 * in) << method << " " << r << c;
                EXPECT_GE(run.Grid("snowstorage_liquid")[r][c], 0.0);
            }
    }
}

TEST(SnowStep, DailyStepsWeighTheNightCallWithTheDaylightShare) {
    SnowRun run(1, 1, 1, 1440);
    run.Grid("temperature_night")[1][1] = -5;
    run.Grid("temperature")[1][1] = 5;
    run.Grid("snowstorage_solid")[1][1] = 30;
    // At this hour stamp the step's two weights are about even, but not equal.
    run.Step(15, 3, 18);
    const double d = run.snow->nightShare;
    ASSERT_GT(d, 0.1);
    ASSERT_LT(d, 0.9);
    // The day call at 5 degrees carries the weight 1 - d: 3 * 5 mm a day.
    const double melt = 3.0 * 5.0 * (1 - d);
    EXPECT_NEAR(run.Grid("snowstorage_solid")[1][1], 30 - melt, 1e-9);
    EXPECT_NEAR(run.Grid("snowcover_outflow")[1][1], melt - 0.1 * (30 - melt), 1e-9);
    EXPECT_NEAR(run.Grid("melt_from_snowcover")[1][1], melt, 1e-9);
}

TEST(SnowStep, MonthlyFactorsOfTheDay) {
    SnowRun run(2, 1, 1);
    struct Case {
        long day, month, hour;
        double ddf, wind;
    };
    // DDF 1..12 by month; DDFwind 0.5 up to November and 0.75 in December.
    // Stamped at the ends of the steps, 00 h is the last step of the day
    // before, with its factors: 24 h of 28 February, 31 December.
    for (const Case& c : {Case{15, 3, 12, 3, 0.5}, Case{16, 3, 12, 3, 0.5}, Case{1, 3, 12, 2 + 16.0 / 30, 0.5},
                          Case{1, 3, 0, 2 + 12.0 / 28, 0.5}, Case{28, 2, 24, 2 + 12.0 / 28, 0.5},
                          Case{31, 12, 12, 12 - 11 * 15.0 / 31, 0.75 - 0.25 * 15.0 / 31},
                          Case{1, 1, 0, 12 - 11 * 15.0 / 31, 0.75 - 0.25 * 15.0 / 31},
                          Case{1, 1, 12, 12 - 11 * 16.0 / 30, 0.75 - 0.25 * 16.0 / 30}}) {
        run.Step(c.day, c.month, c.hour);
        EXPECT_NEAR(run.snow->dayDdf, c.ddf, 1e-12) << c.day << "." << c.month << " " << c.hour;
        EXPECT_NEAR(run.snow->dayDdfWind, c.wind, 1e-12) << c.day << "." << c.month << " " << c.hour;
    }
}

TEST(SnowStep, SnowAgeAndAlbedoThresholds) {
    SnowRun run(1, 1, 4);
    double** solid = run.Grid("snowstorage_solid");
    double** P = run.Grid("precipitation");
    double** T = run.Grid("temperature");
    double** age = run.Grid("snow_age");
    double** albedo = run.Grid("albedo");
    // Cold and dry: no melt, no fresh snow.
    for (int c = 1; c <= 4; ++c) {
        T[1][c] = -2;
        age[1][c] = 2;
    }
    solid[1][1] = 2.5;  // land-use albedo before and after
    solid[1][2] = 5.0;  // snow albedo before, land use after, no snow day
    solid[1][3] = 8.0;  // snow albedo, a snow day, ageing
    solid[1][4] = 8.0;  // 1 mm of fresh snow does not renew the surface ...
    P[1][4] = 1.0;
    run.Step(15, 1, 0);
    EXPECT_EQ(albedo[1][1], 0.2);
    EXPECT_EQ(albedo[1][2], 0.2);
    EXPECT_DOUBLE_EQ(albedo[1][3], 0.5 + 0.4 * std::exp(-0.12 * (2 + 1.0 / 24)));
    EXPECT_EQ(run.Grid("days_snow")[1][2], 0.0);
    EXPECT_DOUBLE_EQ(run.Grid("days_snow")[1][3], 1.0 / 24);
    EXPECT_DOUBLE_EQ(age[1][3], 2 + 1.0 / 24);
    EXPECT_DOUBLE_EQ(age[1][4], 2 + 1.0 / 24);
    // ... more does.
    P[1][4] = 1.5;
    run.Step(15, 1, 1);
    EXPECT_EQ(age[1][4], 0.0);
    EXPECT_DOUBLE_EQ(albedo[1][4], 0.9);
}

// Where no snow lies the albedo is the land use's of the day the step's
// interval lies in: stamped at the ends of the steps, 00 h of 1 February is
// 31 January's last hour.
TEST(SnowStep, LandUseAlbedoOfTheStepsDay) {
    SnowRun run(1, 1, 1);
    std::vector<LanduseTableEntry> table(2);
    table[0].SetCode(1);
    ASSERT_EQ(ThrownCode([&] {
                  table[1].ReadEntry(&run.g.diag.writer,
                                     "10 grass { method = VariableDayCount; RootDist = 1; TReduWet = 1; HReduDry = 3;"
                                     " JulDays = 31 32 200 300; Albedo = 0.1 0.6 0.6 0.1; rsc = 1 1 1 1;"
                                     " LAI = 1 1 1 1; Z0 = 1 1 1 1; VCF = 1 1 1 1; RootDepth = 1 1 1 1;"
                                     " AltDep = 0 0 0 0; }\n",
                                     "VariableDayCount");
              }),
              -1)
        << run.g.Console();
    run.snow->landuseTable = table.data();
    double** albedo = run.Grid("albedo");
    run.Grid("temperature")[1][1] = 5;
    for (const auto& [day, month, hour, expected] :
         {std::tuple{31, 1, 24, 0.1}, std::tuple{1, 2, 0, 0.1}, std::tuple{1, 2, 1, 0.6}}) {
        run.Step(day, month, hour);
        EXPECT_NEAR(albedo[1][1], expected, 1e-12) << day << "." << month << " " << hour;
    }
}

TEST(SnowStep, RadioactiveTracerInTheSnowDecaysByItsHalfTime) {
    SnowRun run(1, 1, 1, 1440);
    std::vector<TracerSpec> tracers(2);
    tracers[1].name = "tri";
    tracers[1].radioactive = 1;
    tracers[1].halfTime = 1;
    tracers[1].maxConc = 1e9;
    int errorCode = 0;
    run.snow->CreateTracerGrids(errorCode, 1, tracers.data(), nullptr, 0);
    ASSERT_EQ(errorCode, 0) << run.g.Console();
    double** store = run.snow->tracerGrids[1].concentrationGrid;
    store[1][1] = 8;
    run.Grid("snowstorage_solid")[1][1] = 50;
    run.Grid("temperature")[1][1] = -5;
    run.Grid("temperature_night")[1][1] = -5;
    run.Step(15, 1, 0);
    EXPECT_NEAR(store[1][1], 4.0, 1e-9);
    run.snow->DeleteTracerGrids();
}

// The energy balance with snow slides: slides move snow between cells, so
// the water closes over the whole domain rather than per cell.
TEST(SnowStep, EnergyBalanceWithSlidesKeepsTheDomainsWater) {
    for (const int method : {6, 7}) {
        const int nrows = 3, ncols = 4;
        SnowRun run(method, nrows, ncols);
        double input = 0, output = 0;
        for (int step = 0; step < 5 * 24; ++step) {
            for (int r = 1; r <= nrows; ++r)
                for (int c = 1; c <= ncols; ++c) {
                    run.Grid("temperature")[r][c] = 4 * std::sin(step * 0.26 + r) - 3 + 0.3 * c;
                    run.Grid("precipitation")[r][c] = (step + r * c) % 5 < 2 ? 0.8 * c : 0.0;
                    run.Grid("wind_speed")[r][c] = 1 + r;
                    run.Grid("air_humidity")[r][c] = 0.7;
                    run.Grid("AspectCorrectedGlobalRadiation")[r][c] = std::max(0.0, 400 * std::sin((step % 24 - 6) * 0.26));
                }
            run.Step(1 + step / 24, 1, step % 24);
            for (int r = 1; r <= nrows; ++r)
                for (int c = 1; c <= ncols; ++c) {
                    input += run.Grid("precipitation")[r][c];
                    output += run.Grid("snowcover_outflow")[r][c] + run.Grid("snow_evaporation")[r][c];
                }
        }
        double stored = 0;
        for (int r = 1; r <= nrows; ++r)
            for (int c = 1; c <= ncols; ++c)
                stored += run.Grid("snowstorage_solid")[r][c] + run.Grid("snowstorage_liquid")[r][c];
        EXPECT_GT(stored, 1.0) << method;
        EXPECT_NEAR(stored + output, input, 1e-9 * input) << method;
    }
}

// The energy balance over a month of showers, frost and thaw: what came in
// (the precipitation input after any deposition) is what the cells hold,
// released and sublimated, in hourly steps and in daily steps of two calls.
TEST(SnowStep, EnergyBalanceWaterBalanceOfEveryCell) {
    struct Case {
        int method, interval;
    };
    for (const Case& k : {Case{5, 60}, Case{11, 60}, Case{5, 1440}}) {
        const int nrows = 3, ncols = 4;
        SnowRun run(k.method, nrows, ncols, k.interval);
        const int perDay = 1440 / k.interval;
        std::vector<double> input(13, 0.0), output(13, 0.0);
        double sublimated = 0, melted = 0;
        for (int step = 0; step < 30 * perDay; ++step) {
            for (int r = 1; r <= nrows; ++r)
                for (int c = 1; c <= ncols; ++c) {
                    // Frost and thaw, warming through the month.
                    const double t = 6 * std::sin(step * 0.9 / perDay + r) - 5 + 0.4 * c + 0.45 * step / perDay;
                    run.Grid("temperature")[r][c] = t;
                    if (k.interval > 720) run.Grid("temperature_night")[r][c] = t - 6;
                    run.Grid("precipitation")[r][c] = (step + r * c) % 7 < 3 ? 0.3 * c * k.interval / 60 : 0.0;
                    run.Grid("wind_speed")[r][c] = 0.5 + r;
                    run.Grid("air_humidity")[r][c] = 0.55 + 0.4 * std::sin(step * 0.37 + c);
                    run.Grid("AspectCorrectedGlobalRadiation")[r][c] =
                        k.interval > 720 ? 2500 : std::max(0.0, 500 * std::sin((step % 24 - 6) * 0.26));
                }
            run.Step(1 + step / perDay, 1, k.interval > 720 ? 0 : step % 24);
            for (int r = 1; r <= nrows; ++r)
                for (int c = 1; c <= ncols; ++c) {
                    const int i = (r - 1) * ncols + c;
                    input[i] += run.Grid("precipitation")[r][c];
                    output[i] += run.Grid("snowcover_outflow")[r][c] + run.Grid("snow_evaporation")[r][c];
                    sublimated += run.Grid("snow_evaporation")[r][c];
                    melted += run.Grid("melt_from_snowcover")[r][c];
                }
        }
        for (int r = 1; r <= nrows; ++r)
            for (int c = 1; c <= ncols; ++c) {
                const int i = (r - 1) * ncols + c;
                const double stored = run.Grid("snowstorage_solid")[r][c] + run.Grid("snowstorage_liquid")[r][c];
                EXPECT_NEAR(stored + output[i], input[i], 1e-9 * input[i]) << k.method << " " << r << c;
                EXPECT_GE(run.Grid("snowstorage_liquid")[r][c], 0.0);
                EXPECT_GE(run.Grid("snowstorage_solid")[r][c], 0.0);
            }
        // The month both melted and sublimated snow.
        EXPECT_GT(melted, 1.0) << k.method;
        EXPECT_NE(sublimated, 0.0) << k.method;
    }
}

// Through the model: on frosty steps the surface temperature written
// closes the balance of the cell's inputs (a night, so the albedo plays no
// part), and the snow temperature follows it downwards.
TEST(SnowStep, EnergyBalanceSurfaceTemperatureOnFrostySteps) {
    SnowRun run(5, 1, 3);
    for (int c = 1; c <= 3; ++c) {
        run.Grid("snowstorage_solid")[1][c] = 60;
        run.Grid("AspectCorrectedGlobalRadiation")[1][c] = 0;
        run.Grid("temperature")[1][c] = -2.0 * c;
        run.Grid("wind_speed")[1][c] = c;
        run.Grid("cloudiness")[1][c] = 0.3 * c;
    }
    for (int hour = 0; hour < 3; ++hour) {
        run.Step(10, 1, hour);
        for (int c = 1; c <= 3; ++c) {
            const double T = -2.0 * c, u = c, cl = 0.3 * c, h = 0.7;
            const double Ts = run.Grid("surftemp")[1][c];
            const double Ta = T + 273.16, fu = 0.18 + 0.098 * u;
            const double e = 6.1071 * std::exp(22.4429 * T / (T + 272.44)) * h;
            const double ei = 6.1071 * std::exp(22.4429 * (Ts - 273.16) / (Ts - 273.16 + 272.44));
            const double kc = cl <= 0.2 ? 0.08 : (cl < 0.6 ? 0.17 : 0.2);
            const double Q = (0.61 + 0.05 * std::sqrt(e)) * 5.67e-8 * std::pow(Ta, 4) * (1 + kc * cl * cl) -
                             5.67e-8 * std::pow(Ts, 4) + 18.85 * fu * (Ta - Ts) + 32.82 * fu * (e - ei) + 1.0;
            EXPECT_LE(std::fabs(Q), 0.25) << hour << " " << c;
            EXPECT_LT(Ts, Ta);
            EXPECT_LT(run.Grid("snowtemp")[1][c], 273.16);
            EXPECT_GE(run.Grid("snowtemp")[1][c], Ts);
            EXPECT_EQ(run.Grid("snowcover_outflow")[1][c], 0.0);
        }
    }
}

// A "surfacetemperature" grid replaces the surface of every energy-balance
// method: in degrees Celsius below 100, else kelvin, never above melting.
// Below the threshold it is taken as it is (one pass, no limits): its latent
// heat sublimates, the pack is drawn towards it. Above, the balance is taken
// at it (the vapour pressure of a melting surface kept) and warms the pack,
// whose warmth beyond melting melts, the wet bulb of 3 °C air at 70 % lying
// above 0 °C.
TEST(SnowStep, EnergyBalanceWithAGivenSurfaceTemperature) {
    for (const int method : {5, 6, 7, 11}) {
        SCOPED_TRACE("method " + std::to_string(method));
        SnowRun run(method, 1, 4, 60, 0, "", 2, "surfacetemperature");
        const double given[] = {0, -6, 270, 5, 271};
        const double air[] = {0, -4, -4, -4, 3};
        const double start[] = {0, 268, 268, 268, 273};
        for (int c = 1; c <= 4; ++c) {
            run.Grid("surfacetemperature")[1][c] = given[c];
            run.Grid("temperature")[1][c] = air[c];
            run.Grid("snowstorage_solid")[1][c] = 60;
            run.Grid("snowtemp")[1][c] = start[c];
        }
        run.Grid("AspectCorrectedGlobalRadiation")[1][4] = 1000;
        run.Step(10, 1, 12);
        const double dts = 3600, fu = 0.18 + 0.098 * 1.0, h = 0.7, sigma = 5.67e-8;
        const auto overIce = [](double T) { return 6.1071 * std::exp(22.4429 * T / (T + 272.44)); };
        for (int c = 1; c <= 4; ++c) {
            SCOPED_TRACE("column " + std::to_string(c));
            const double T = air[c], Ta = T + 273.16;
            const double Ts = std::min(given[c] < 100 ? given[c] + 273.16 : given[c], 273.16);
            EXPECT_NEAR(run.Grid("surftemp")[1][c], Ts, 1e-12);
            if (T <= 0) {
                const double e = overIce(T) * h;
                const double Sb = dts * 32.82 * fu * (e - overIce(Ts - 273.16)) / 2835500;
                EXPECT_NEAR(run.Grid("snow_evaporation")[1][c], -Sb, 1e-12);
                EXPECT_NEAR(run.Grid("snowstorage_solid")[1][c], 60 + Sb, 1e-12);
                const double T1 = 268 + 2 * 0.3 * 1000 * dts / (2100 * 60.0 * 60.0) * 0.3 * (Ts - 268);
                // Drawn towards the surface, never beyond it.
                EXPECT_NEAR(run.Grid("snowtemp")[1][c], 268 < Ts ? std::min(T1, Ts) : std::max(T1, Ts), 1e-9);
                continue;
            }
            // Water vapour over water at 3 °C; fresh snow's albedo 0.9 under
            // 1000 Wh/m² in the hour; cloudiness 0.5 of a dry step; the
            // fixture's EnBalScaling 1.5.
            const double e = 6.1078 * std::exp(17.08085 * T / (T + 234.175)) * h;
            const double latent = 32.82 * fu * (e - 6.1071);
            const double Q = 1.5 * ((1 - 0.9) * 1000 + (0.61 + 0.05 * std::sqrt(e)) * sigma * std::pow(Ta, 4) *
                                                          (1 + 0.17 * 0.5 * 0.5) -
                                    sigma * std::pow(Ts, 4) + 18.85 * fu * (Ta - Ts) + latent + 1.0);
            ASSERT_GT(Q, 0);
            const double Sb = dts * latent / 2835500;
            ASSERT_LT(Sb, 0);
            const double warmed = 273 + dts * Q / (2100 * 60.0);
            const double melt = std::max(0.0, (warmed - 273.16) * 2100 * 60 / 337500);
            ASSERT_GT(melt, 0.5);
            EXPECT_NEAR(run.Grid("snowstorage_liquid")[1][c], melt, 1e-9);
            EXPECT_NEAR(run.Grid("snowstorage_solid")[1][c], 60 + Sb - melt, 1e-9);
            EXPECT_NEAR(run.Grid("snow_evaporation")[1][c], -Sb, 1e-12);
            EXPECT_EQ(run.Grid("snowtemp")[1][c], 273.16);
        }
    }
}

// A cell where the surface temperature grid holds no value finds its
// surface by the balance, as without the grid, and keeps its snow: the
// balance of the frosty hour (albedo of fresh snow 0.9, 100 Wh/m², no
// precipitation) closes there.
TEST(SnowStep, EnergyBalanceFindsTheSurfaceWhereTheGivenOneHasAGap) {
    SnowRun run(5, 1, 2, 60, 0, "", 2, "surfacetemperature");
    for (int c = 1; c <= 2; ++c) {
        run.Grid("temperature")[1][c] = -4;
        run.Grid("snowstorage_solid")[1][c] = 60;
        run.Grid("snowtemp")[1][c] = 268;
    }
    run.Grid("surfacetemperature")[1][1] = -9999;
    run.Grid("surfacetemperature")[1][2] = -6;
    run.Step(10, 1, 12);
    const double T = -4, Ta = T + 273.16, fu = 0.18 + 0.098 * 1.0, sigma = 5.67e-8;
    const auto overIce = [](double t) { return 6.1071 * std::exp(22.4429 * t / (t + 272.44)); };
    const double e = overIce(T) * 0.7;
    const double Ts = run.Grid("surftemp")[1][1];
    EXPECT_GT(Ts, Ta - 13);
    EXPECT_LT(Ts, 273.16);
    const double latent = 32.82 * fu * (e - overIce(Ts - 273.16));
    const double Q = (1 - 0.9) * 100 + (0.61 + 0.05 * std::sqrt(e)) * sigma * std::pow(Ta, 4) * (1 + 0.17 * 0.25) -
                     sigma * std::pow(Ts, 4) + 18.85 * fu * (Ta - Ts) + latent + 1.0;
    EXPECT_LE(std::fabs(Q), 0.25);
    EXPECT_NEAR(run.Grid("snowstorage_solid")[1][1], 60 + 3600 * latent / 2835500, 1e-9);
    // The cell beside it keeps the surface given there.
    EXPECT_NEAR(run.Grid("surftemp")[1][2], 267.16, 1e-12);
}

// A cell without snow has no snow or surface temperature, warm or cold, and
// one whose last snow sublimates loses them with it.
TEST(SnowStep, EnergyBalanceWithoutSnowHasNoTemperatures) {
    SnowRun run(5, 1, 3);
    const double T[] = {0, 3, -3, 2};
    for (int c = 1; c <= 3; ++c) {
        run.Grid("temperature")[1][c] = T[c];
        run.Grid("snowtemp")[1][c] = 270;
        run.Grid("surftemp")[1][c] = 268;
    }
    // Dry, windy air over a trace of snow in column 3.
    run.Grid("snowstorage_solid")[1][3] = 1e-4;
    run.Grid("air_humidity")[1][3] = 0.2;
    run.Grid("wind_speed")[1][3] = 8;
    run.Step(10, 1, 12);
    for (int c = 1; c <= 3; ++c) {
        EXPECT_EQ(run.Grid("snowtemp")[1][c], -9999) << c;
        EXPECT_EQ(run.Grid("surftemp")[1][c], -9999) << c;
        EXPECT_EQ(run.Grid("snowcover_outflow")[1][c], 0.0) << c;
    }
    EXPECT_EQ(run.Grid("snowstorage_solid")[1][3], 0.0);
    EXPECT_DOUBLE_EQ(run.Grid("snow_evaporation")[1][3], 1e-4);
}

// Every state and step grid of a run, cell by cell (with the energy
// balance's own grids for method 5).
std::vector<double> Snapshot(SnowRun& run, int nrows, int ncols) {
    std::vector<std::string> names = {"snowstorage_solid", "snowstorage_liquid",  "snow_storage_total", "days_snow",
                                      "snow_age",          "snowcover_outflow",   "melt_from_snowcover", "albedo",
                                      "snow_fraction",     "rain_fraction"};
    if (run.snow->GetMethod() == 5) names.insert(names.end(), {"snowtemp", "surftemp", "snow_evaporation"});
    std::vector<double> v;
    for (const std::string& name : names)
        for (int r = 1; r <= nrows; ++r)
            for (int c = 1; c <= ncols; ++c) v.push_back(run.Grid(name)[r][c]);
    return v;
}

// Forcing that crosses the melt threshold, with showers, and for the
// energy balance a daily course of radiation and changing humidity.
void Force(SnowRun& run, int step, int nrows, int ncols) {
    for (int r = 1; r <= nrows; ++r)
        for (int c = 1; c <= ncols; ++c) {
            run.Grid("temperature")[r][c] = 5 * std::sin(step * 0.07 + 0.3 * r) - 0.5 + 0.1 * c;
            run.Grid("precipitation")[r][c] = (step + r + 2 * c) % 5 < 2 ? 0.37 * c : 0.0;
            run.Grid("AspectCorrectedGlobalRadiation")[r][c] = std::max(0.0, 400 * std::sin((step % 24 - 6) * 0.26));
            run.Grid("air_humidity")[r][c] = 0.6 + 0.35 * std::sin(step * 0.11 + c);
        }
}

TEST(SnowStep, OneAndFourThreadsGiveTheSameBits) {
  for (const int method : {3, 5}) {
    const int nrows = 17, ncols = 9;
    std::vector<double> results[2];
    const int threads[] = {1, 4};
    for (int k = 0; k < 2; ++k) {
        SnowRun run(method, nrows, ncols, 60, 0, "", threads[k]);
        for (int step = 0; step < 72; ++step) {
            Force(run, step, nrows, ncols);
            run.Step(1 + step / 24, 2, step % 24);
        }
        results[k] = Snapshot(run, nrows, ncols);
    }
    omp_set_num_threads(omp_get_num_procs());
    ASSERT_EQ(results[0].size(), results[1].size());
    EXPECT_EQ(std::memcmp(results[0].data(), results[1].data(), results[0].size() * sizeof(double)), 0) << method;
  }
}

TEST(SnowStep, RunSplitAtItsStateGridsContinuesExactly) {
  for (const int method : {3, 5}) {
    const int nrows = 4, ncols = 5, steps = 20 * 24;
    auto step = [&](SnowRun& run, int k) {
        Force(run, k, nrows, ncols);
        run.Step(1 + k / 24, 3, k % 24);
    };
    SnowRun whole(method, nrows, ncols);
    for (int k = 0; k < steps; ++k) step(whole, k);

    SnowRun first(method, nrows, ncols);
    for (int k = 0; k < steps / 2; ++k) step(first, k);
    // The state goes into binary grids of double precision, under the names
    // the section gives them, in the directory the next run reads from.
    test::ScratchDir states;
    const std::pair<const char*, const char*> files[] = {{"snowstorage_solid", "solid.asc"},
                                                         {"snowstorage_liquid", "liquid.asc"},
                                                         {"snow_storage_total", "total.asc"},
                                                         {"days_snow", "days.asc"},
                                                         {"snow_age", "age.asc"},
                                                         {"snowtemp", "snowtemp.asc"},
                                                         {"surftemp", "surftemp.asc"}};
    for (const auto& [name, file] : files)
        if (first.Grid(name) != nullptr)
            first.snow->WriteGridFile(states.file(file), first.Grid(name), false, true, false);
    SnowRun second(method, nrows, ncols, 60, 1, states.path().string() + "/");
    for (int k = steps / 2; k < steps; ++k) step(second, k);
    const std::vector<double> a = Snapshot(whole, nrows, ncols), b = Snapshot(second, nrows, ncols);
    ASSERT_EQ(a.size(), b.size());
    EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(double)), 0) << method;
    EXPECT_GT(whole.Grid("snowstorage_solid")[1][1] + whole.Grid("snowstorage_solid")[4][5], 0.0);
  }
}

}  // namespace
}  // namespace fluvor
