// The daily units of the dynamic phenology as plain functions of numbers.
#pragma once

#include <cmath>

namespace fluvor::phenology {

// Sigmoid forcing unit above the base temperature tb.
inline double ForcingUnit(double t, double tb) { return t > tb ? 28.4 / (1 + std::exp(-0.185 * (t - tb - 18.4))) : 0; }

// Degree-day unit; inclusive counts the base temperature itself.
inline double DegreeDayUnit(double t, double tb, bool inclusive) { return t > tb || (inclusive && t == tb) ? t - tb : 0; }

// Triangular chilling unit between the offsets o1 and o2 with its peak at tc.
inline double ChillingUnit(double t, double o1, double tc, double o2) {
    if (t <= o1 || t >= o2) return 0;
    if (t <= tc) return (t - o1) / (tc - o1);
    return (t - o2) / (tc - o2);
}

// Soil-water stress factor of a root-zone value h: 0 below the dry-stress
// threshold, rising linearly to 1 at 150. A threshold of 150 itself leaves no
// range to rise over: the factor is then 0.
inline double StressFactor(bool bound, double h, double hReduDry) {
    if (!bound || h < hReduDry || hReduDry >= 150) return 0;
    return (h - hReduDry) / (150 - hReduDry);
}

// A unit weighted by the soil-water stress.
inline double Stressed(double unit, double f, double stressFactorDynPhen) {
    return stressFactorDynPhen > 0 ? (f * stressFactorDynPhen + 1) * unit : unit;
}

}  // namespace fluvor::phenology
