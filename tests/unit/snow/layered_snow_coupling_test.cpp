// The snow model keeps the snow-layer stacks of the soil column in step with
// its own storages, and its dump mode catches stacks that have gone wrong.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <vector>

#include "snow/schneemodellklasse.h"
#include "tables/soil_table_entry.h"
#include "unit/snow/snow_test_fixture.h"

namespace fluvor {
namespace {

using test::SnowControlText;
using test::SnowGrids;
using test::SnowSectionValues;
using test::ThrownCode;

constexpr int kLevels = 3;

using test::TestStack;

// A snow model of the given method (1 unless said) with the stacks of three
// snow levels of 50 mm each (DryDensity 500 kg/m3, 0.1 m).
struct LayeredSnow {
    explicit LayeredSnow(int method = 1, int interval = 60)
        : g(2, 2, SnowControlText(SnowSectionValues(method), interval)) {
        g.interval = interval;
        if (method > 4) g.AddMethodInputs();
        if (interval > 720) g.Add("temperature_night", -9.0);
        table.resize(2);
        table[0].code = 1;
        table[0].layerCount = kLevels;
        table[1].layerCount = kLevels;
        table[1].thickness.assign(kLevels + 1, 0.1);
        table[1].DryDensity.assign(kLevels + 1, 500);
        solid = std::make_unique<TestStack>(g, "SnowWaterEquivalentSolid", 0.0);
        liquid = std::make_unique<TestStack>(g, "SnowWaterEquivalentLiquid", 0.0);
        thickness = std::make_unique<TestStack>(g, "SnowLayerThickness", -9999.0);
        density = std::make_unique<TestStack>(g, "SnowDensity", -9999.0);
        temperature = std::make_unique<TestStack>(g, "Temperature_Stack_Snow", -9999.0);
        g.Add("upperIndexSnow", kLevels);
        int errorCode = -1;
        snow = g.Make(errorCode);
        EXPECT_EQ(errorCode, 0) << g.Console();
        snow->BindPrecipitationInput(false);
        snow->SetHeatTransferActive(true);
        snow->BindLayeredSnowGrids(true, table.data(), -1);
    }
    void Step(double precipitation, double T, int hour) {
        // (the air of the night of a daily step stays 4 K below the day's)
        if (double** night = g.Grid("temperature_night"))
            for (int r = 1; r <= 2; ++r)
                for (int c = 1; c <= 2; ++c) night[r][c] = T - 4;
        for (int r = 1; r <= 2; ++r)
            for (int c = 1; c <= 2; ++c) {
                g.Grid("precipitation")[r][c] = precipitation * c;
                g.Grid("temperature")[r][c] = T;
            }
        snow->ComputeSnow(0, hour, 10, 1, 2001);
    }
    SnowGrids g;
    std::vector<SoilTableEntry> table;
    std::unique_ptr<TestStack> solid, liquid, thickness, density, temperature;
    std::unique_ptr<schneemodellklasse> snow;
};

TEST(LayeredSnowCoupling, SnowfallAndMeltBookedIntoTheStacksKeepOnePack) {
    LayeredSnow s;
    ASSERT_TRUE(s.snow->IsLayeredSnowActive());
    double** storage = s.g.Grid("snowstorage_solid");
    // A cold day of snow, then thaw.
    for (int h = 0; h < 6; ++h) s.Step(20, -5, h);
    for (int r = 1; r <= 2; ++r)
        for (int c = 1; c <= 2; ++c) {
            EXPECT_NEAR((*s.solid)(r, c)[0], 120.0 * c, 1e-9);
            EXPECT_NEAR((*s.solid)(r, c)[0], storage[r][c], 0.0005);
            // Level 3 and 2 full (50 mm), the rest on top in level 1.
            EXPECT_NEAR((*s.solid)(r, c)[3], 50, 1e-9);
            EXPECT_NEAR((*s.solid)(r, c)[1], 120.0 * c - 100, 1e-9);
            EXPECT_EQ(s.g.Grid("upperIndexSnow")[r][c], 1);
            // Fresh snow falls 1 K below the air temperature.
            EXPECT_NEAR((*s.temperature)(r, c)[3], -6, 1e-12);
        }
    for (int h = 6; h < 12; ++h) {
        std::vector<double> before;
        for (int r = 1; r <= 2; ++r)
            for (int c = 1; c <= 2; ++c) before.push_back(storage[r][c]);
        s.Step(0, 8, h);
        std::size_t i = 0;
        for (int r = 1; r <= 2; ++r)
            for (int c = 1; c <= 2; ++c, ++i) {
                const double melt = before[i] - storage[r][c];
                EXPECT_GT(melt, 0);
                // The melt leaves the layers from the top and is handed over
                // in level 0 of the liquid stack.
                EXPECT_NEAR((*s.liquid)(r, c)[0], melt, 1e-9);
                EXPECT_NEAR((*s.solid)(r, c)[0], storage[r][c], 0.0005);
            }
    }
}

// An observation comes before the step's air temperature is set: the grid
// still holds the step before's (in a run continued from a state, whatever
// it was read as). Layers the observation starts take the fresh snow of the
// step's own air when the step begins; layers it scales keep theirs.
TEST(LayeredSnowCoupling, LayersAnObservationStartsTakeTheStepsFreshSnowTemperature) {
    struct Case {
        const char* what;
        double held;     // mm of ice in level 3 before (at -2 degC)
        double airBefore, air;
        double expected;  // level 3's temperature after the step
    };
    const Case cases[] = {
        {"started, air of the step before warmer", 0, 3, -5, -6},
        {"started, air of the step before colder", 0, -12, -5, -6},
        {"scaled", 20, 3, -5, -2},
    };
    for (const Case& c : cases) {
        LayeredSnow s;
        double** storage = s.g.Grid("snowstorage_solid");
        if (c.held > 0) {
            (*s.solid)(1, 1)[3] = (*s.solid)(1, 1)[0] = c.held;
            (*s.thickness)(1, 1)[3] = c.held / 500;
            (*s.density)(1, 1)[3] = 0.5;
            (*s.temperature)(1, 1)[3] = -2;
            s.g.Grid("upperIndexSnow")[1][1] = 3;
        }
        s.g.Grid("temperature")[1][1] = c.airBefore;
        double solid = 30, liquid = 0;
        s.snow->SetLayeredSnowWater(1, 1, solid, liquid);
        storage[1][1] = solid;
        s.Step(0, c.air, 6);
        EXPECT_NEAR((*s.solid)(1, 1)[0], 30, 1e-9) << c.what;
        EXPECT_NEAR((*s.temperature)(1, 1)[3], c.expected, 1e-12) << c.what;
    }
}

// The energy balance books snowfall and sublimation (the melt it leaves to
// the heat transport of the soil column): the stacks change by exactly what
// the snow model's solid storage does, also for a daily step whose night and
// day calls each weigh their share.
TEST(LayeredSnowCoupling, EnergyBalanceBookingsChangeTheStacksAsTheSolidStorage) {
    for (const int interval : {60, 1440}) {
        LayeredSnow s(5, interval);
        double** storage = s.g.Grid("snowstorage_solid");
        double** sublimation = s.g.Grid("snow_evaporation");
        double sublimated = 0;
        for (int n = 0; n < 8; ++n) {
            const bool snowing = n < 4;
            std::vector<double> before, stackBefore;
            for (int r = 1; r <= 2; ++r)
                for (int c = 1; c <= 2; ++c) {
                    before.push_back(storage[r][c]);
                    stackBefore.push_back((*s.solid)(r, c)[0]);
                }
            // A daily step ending at 23 h holds both night and day.
            s.Step(snowing ? 4 : 0, snowing ? -5 : 3, interval > 720 ? 23 : n % 24);
            std::size_t i = 0;
            for (int r = 1; r <= 2; ++r)
                for (int c = 1; c <= 2; ++c, ++i) {
                    EXPECT_NEAR((*s.solid)(r, c)[0] - stackBefore[i], storage[r][c] - before[i], 1e-9)
                        << interval << " step " << n << " cell " << r << c;
                    EXPECT_NEAR((*s.solid)(r, c)[0], storage[r][c], 1e-9);
                    // No melt is handed over: the column melts the layers.
                    EXPECT_EQ((*s.liquid)(r, c)[0], 0);
                    sublimated += std::fabs(sublimation[r][c]);
                }
        }
        // The case is worth its name only if snow sublimated or vapour
        // condensed on it.
        EXPECT_GT(sublimated, 0) << interval;
        if (interval > 720) EXPECT_TRUE(s.snow->nightShare > 0.05 && s.snow->nightShare < 0.95) << s.snow->nightShare;
    }
}

TEST(LayeredSnowCoupling, BindingNeedsTheStacks) {
    SnowGrids g(2, 2, SnowControlText(SnowSectionValues(1)));
    int errorCode = -1;
    const auto snow = g.Make(errorCode);
    snow->BindLayeredSnowGrids(false, nullptr, 0);
    EXPECT_FALSE(snow->IsLayeredSnowActive());
    std::vector<SoilTableEntry> table(2);
    EXPECT_EQ(ThrownCode([&] { snow->BindLayeredSnowGrids(true, table.data(), 0); }), 33);
    EXPECT_NE(g.Console().find("SnowWaterEquivalentSolid"), std::string::npos) << g.Console();
}

// A gap in the stacks (snow in level 1 above an empty level 2) under the dump
// mode with -closeAfterDump, on four threads.
TEST(LayeredSnowDump, AnInconsistentStackIsDumpedAndClosesTheRun) {
    omp_set_num_threads(4);
    LayeredSnow s;
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(s.g.diag.dir.path());
    s.snow->SetDumpMode(true, true, false, 0);
    (*s.solid)(2, 1)[1] = 30;
    (*s.solid)(2, 1)[3] = 10;
    s.g.Grid("upperIndexSnow")[2][1] = 1;
    EXPECT_EQ(ThrownCode([&] { s.Step(0, -5, 6); }), 199);
    EXPECT_NE(s.g.Console().find("-closeAfterDump active"), std::string::npos) << s.g.Console();
    const std::filesystem::path file = s.g.diag.dir.path() / "MPI_0_swes(1)_dump_row_2_col_1_2001011006.dmp";
    EXPECT_TRUE(std::filesystem::exists(file));
    // Four stack columns, the upper index, six values, one land use, two
    // inputs; then five date integers.
    EXPECT_EQ(std::filesystem::file_size(file), (4 * 4 + 1 + 6 + 1 + 2) * 8u + 5 * 4u);

    // Without -closeAfterDump the run goes on; where no file can be made
    // (the folder is gone) one warning says so.
    s.snow->SetDumpMode(true, false, false, 0);
    (*s.solid)(1, 2)[1] = 30;
    (*s.solid)(1, 2)[3] = 10;
    const std::filesystem::path gone = s.g.diag.dir.path() / "gone";
    std::filesystem::create_directory(gone);
    std::filesystem::current_path(gone);
    std::filesystem::remove(gone);
    s.Step(0, -5, 7);
    s.Step(0, -5, 8);
    std::filesystem::current_path(previous);
    const std::string console = s.g.Console();
    const auto first = console.find("cannot create dump files");
    EXPECT_NE(first, std::string::npos) << console;
    EXPECT_EQ(console.find("cannot create dump files", first + 1), std::string::npos) << console;
    omp_set_num_threads(1);
}

}  // namespace
}  // namespace fluvor
