#include "surface/silting_up_kernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace fluvor {
namespace {

TEST(SiltingUpKernels, RainEnergyFollowsTheWischmeierSmithForm) {
    // Wischmeier & Smith (1978), metric: e = 11.89 + 8.73 log10 I (J m-2 mm-1),
    // constant 28.33 for intensities of 76.2 mm/h (3 in/h) and more.
    struct Case {
        double P, W;
    };
    const Case cases[] = {{0.0, 0.0},   {0.04, 0.0}, {0.05, 0.0},  // dry: no energy
                          {10.0, 11.89 + 8.73 * 1.0},              // log10 10 = 1
                          {1.0, 11.89},                            // log10 1 = 0
                          {76.2, 28.33},           {500.0, 28.33}};
    for (const Case& k : cases) EXPECT_NEAR(RainEnergyPerUnit(k.P), k.W, 1e-12) << k.P;
    // Just below the limit the form meets the constant.
    EXPECT_NEAR(RainEnergyPerUnit(76.19), 28.33, 0.02);
}

TEST(SiltingUpKernels, GrainSizeValueIsTheGeometricMeanDiameterInMicrometres) {
    // Shirazi & Boersma: the geometric mean diameter of a soil is the product
    // of the class means sqrt(d_low d_high) raised to the class fractions.
    // Sand 63..2000 um, silt 2..63 um.
    const double sand = std::sqrt(63.0 * 2000.0);
    const double silt = std::sqrt(2.0 * 63.0);
    EXPECT_NEAR(GrainSizeValue(1, 0, 0, 0, 0, 0, 0) / sand, 1.0, 1e-4);
    EXPECT_NEAR(GrainSizeValue(0, 1, 0, 0, 0, 0, 0) / silt, 1.0, 1e-4);
    EXPECT_NEAR(GrainSizeValue(0.5, 0.5, 0, 0, 0, 0, 0) / std::sqrt(sand * silt), 1.0, 1e-4);
}

TEST(SiltingUpKernels, DaysSinceTillageCountsFromTheLastDateBefore) {
    // Dates as the land-use table holds them: entry 0 the last date of the
    // previous year (366 days back), then the dates of the year.
    const std::vector<int> dates = {300 - 366, 100, 200, 300};
    const std::vector<int> single = {120 - 366, 120};
    struct Case {
        const std::vector<int>* list;
        int jd;
        double expected;
    };
    const Case cases[] = {
        {&dates, 150, 50},          {&dates, 100, 0.3},  {&dates, 200, 0.3}, {&dates, 300, 0.3},
        {&dates, 310, 10},          {&dates, 366, 66},   {&dates, 201, 1},
        // Before the year's first date: from the last date of the year before.
        {&dates, 50, 50 + 365 - 300}, {&dates, 1, 1 + 365 - 300}, {&single, 10, 10 + 365 - 120},
        {&single, 119, 119 + 365 - 120},
    };
    for (const Case& k : cases) {
        const std::vector<int> copy = *k.list;  // exactly its entries on the heap
        EXPECT_DOUBLE_EQ(DaysSinceTillage(k.jd, static_cast<int>(copy.size()) - 1, copy.data()), k.expected)
            << "day " << k.jd;
    }
    const std::vector<int> none = {-9999};
    EXPECT_EQ(DaysSinceTillage(150, 0, none.data()), 0.0);
}

TEST(SiltingUpKernels, DispositionEnergyAndCapacity) {
    const SiltingUpParameters p;
    const double K = 100, sand = 0.4;
    // Untilled soil does not silt up; the disposition falls with the days
    // since tillage by the power H.
    EXPECT_EQ(SiltingUpDisposition(p, K, sand, 0.0), 0.0);
    EXPECT_NEAR(SiltingUpDisposition(p, K, sand, 8.0) / SiltingUpDisposition(p, K, sand, 1.0), std::pow(8.0, p.H),
                1e-12);

    // 10 mm/h for 30 minutes on half-covered soil: 5 mm of rain, half of it
    // on bare soil, each mm carrying W.
    const double W = 20.62;
    struct Case {
        const char* what;
        double Tt, cover, previous, minimumPause, pause, expected;
    };
    const Case cases[] = {
        {"adds while the pause is short", 3, 0.5, 7, 1, 0, 2.5 * W + 7},
        {"starts again after a long pause", 3, 0.5, 7, 1, 1, 2.5 * W},
        {"full cover keeps the previous energy", 3, 1, 7, 1, 0.5, 7},
        {"full cover after a long pause: none", 3, 1, 7, 1, 2, 0},
        {"untilled: none", 0, 0.5, 7, 1, 0, 0},
    };
    for (const Case& k : cases)
        EXPECT_NEAR(KineticEnergy(k.Tt, 10, W, k.cover, 30, k.previous, k.minimumPause, k.pause), k.expected, 1e-12)
            << k.what;

    // Capacity of a 30-minute step: the fresh value without energy or
    // disposition, the crusted value under very much energy.
    EXPECT_NEAR(StepInfiltrationCapacity(65, 5, 0.1, 0, 30), 32.5, 1e-12);
    EXPECT_NEAR(StepInfiltrationCapacity(65, 5, 0, 1e6, 30), 32.5, 1e-12);
    EXPECT_NEAR(StepInfiltrationCapacity(65, 5, 0.1, 1e6, 30), 2.5, 1e-12);
    EXPECT_NEAR(StepInfiltrationCapacity(65, 5, 0.1, 10, 30), (5 + 60 * std::exp(-1.0)) / 2, 1e-12);
}

TEST(SiltingUpKernels, WaterSplitKeepsEveryDrop) {
    struct Case {
        double input, store, capacity;
        bool tilled;
        double runoff;
    };
    const Case cases[] = {{10, 2, 5, true, 7}, {10, 2, 20, true, 0}, {10, 2, 5, false, 0}, {0, 0, 5, true, 0},
                          {0.3, 1e-9, 0.1, true, 0.2 + 1e-9}};
    for (const Case& k : cases) {
        const SiltingUpWater w = SplitSiltingUpWater(k.input, k.store, k.capacity, k.tilled);
        EXPECT_NEAR(w.runoff, k.runoff, 1e-12);
        EXPECT_NEAR(k.input + k.store, w.infiltrating + w.runoff, 1e-12);
        EXPECT_EQ(w.available, k.input + k.store);
    }
}

}  // namespace
}  // namespace fluvor
