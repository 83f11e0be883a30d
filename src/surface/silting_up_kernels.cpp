/*
 * Computes the chain from rain and soil properties to infiltration and runoff for one cell and
 * step. The functions keep no state: the caller hands tillage days, disposition and energy from
 * one to the next, and 0 days marks an untilled soil.
 */
#include "surface/silting_up_kernels.h"

#include <algorithm>
#include <cmath>

namespace fluvor {

double GrainSizeValue(double sand, double silt, double clay, double stones1, double stones2, double stones3,
                      double stones4) {
    // The fractions weight an exponent, so pure clay gives about 0.28, pure silt 11.2 and pure
    // sand 355.
    return std::pow(10.0, 0.5 * (-1.0969100130080562 * clay + 2.1003620619491743 * silt + 5.100385157531412 * sand +
                                 7.100370545117563 * stones1 + 8.100370545117563 * stones2 +
                                 9.100370545117563 * stones3 + 10.100370545117563 * stones4));
}

double RainEnergyPerUnit(double P) {
    if (P >= kIntensityOfLargestDrops) return 28.33;
    if (P > kDryIntensity) return 11.89 + 8.73 * std::log10(P);
    return 0.0;
}

double DaysSinceTillage(int jd, int count, const int* dates) {
    if (count < 1) return 0.0;
    const int last = dates[count];
    int elapsed;
    if (jd >= last) {
        elapsed = jd - last;
    } else if (jd < dates[1]) {
        elapsed = jd + 365 - last;
    } else {
        // Here dates[1] <= jd < dates[count], so the loop ends at count at the latest: days 100,
        // 200, 280 and jd 220 stop it at 3 and give 20.
        int j = 2;
        while (dates[j] <= jd) ++j;
        elapsed = jd - dates[j - 1];
    }
    // 0.3 instead of 0 keeps a tillage day apart from an untilled soil.
    return elapsed > 0 ? static_cast<double>(elapsed) : 0.3;
}

double CrustedInfiltration(const SiltingUpParameters& p, double K, double sand) {
    return p.B * std::pow(K, p.C) * std::pow(100.0 * sand, p.D);
}

double SiltingUpDisposition(const SiltingUpParameters& p, double K, double sand, double daysSinceTillage) {
    if (!(daysSinceTillage > 0.0)) return 0.0;
    return p.E * std::pow(100.0 * sand, p.F) * std::pow(K, p.G) * std::pow(daysSinceTillage, p.H);
}

double KineticEnergy(double daysSinceTillage, double P, double W, double cover, double dt, double previous,
                     double minimumPause, double rainPause) {
    if (!(daysSinceTillage > 0.0)) return 0.0;
    const double step = P * W * (1.0 - cover) * dt / 60.0;
    return minimumPause > rainPause ? step + previous : step;
}

double StepInfiltrationCapacity(double X, double Y, double Z, double Ek, double dt) {
    return (Y + (X - Y) * std::exp(-Z * Ek)) * dt / 60.0;
}

SiltingUpWater SplitSiltingUpWater(double input, double surfaceStore, double capacity, bool tilled) {
    const double available = input + surfaceStore;
    // An untilled cell takes in everything, whatever the capacity; a tilled one with 8 mm
    // available and capacity 5 sheds 3.
    const double runoff = tilled ? available - std::min(available, capacity) : 0.0;
    return {available, runoff, available - runoff};
}

}  // namespace fluvor
