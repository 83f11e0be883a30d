/*
 * Turns plain numbers of a cell into roughness, slope geometry, flow shares and step lengths,
 * keeping no state between calls. StricklerCoefficient picks one of two cultivation formulas or
 * the bare surface's value, and the crop formula takes its stem drag from StemDragCoefficient. An
 * aspect in degrees becomes shares over directions 1 to 8, the same indexing CellStableStep uses
 * for its Courant limit. InnerStepLength turns such a limit into a step length.
 */
#include "surface/surface_routing_kernels.h"

#include <algorithm>
#include <cmath>

namespace fluvor {

double StemDragCoefficient(double r, double cWR) {
    if (r < 800.0) return 3.07 * std::pow(r, -0.168);
    if (r < 8000.0) return 1.0;
    if (r < 10000.0) return 1.2;
    return cWR;
}

double StricklerConserving(double v, double h, double residueCover, const double coeffLow[3],
                           const double coeffHigh[3]) {
    const double re = 4000000.0 * v * h;
    const double* c = re < 20000.0 ? coeffLow : coeffHigh;
    const double f = c[0] * std::pow(100.0 * residueCover, c[1]) / std::pow(re, c[2]);
    return 1.0 / f;
}

double StricklerNonConserving(const CropRoughness& crop, double v, double h, double s) {
    const double dP = crop.dP, ax = crop.ax, ay = crop.ay;
    double lambdaV = 0.0;
    // Thinner stems or shallower flow leave lambdaV at 0, and the combination at the end then
    // reduces to kSt itself.
    if (dP >= 0.001 && h >= crop.minFlowDepthCrops) {
        // A stem of 0.005 m at 0.2 m/s gives a Reynolds number of 1000 and so a drag of 1.0.
        const double c = StemDragCoefficient(dP * v * 1000000.0, crop.cWR);
        double slope = s;
        // Limits the slope so that c * slope / v^2 does not exceed 0.04.
        if (c * s / (v * v) > 0.04) slope = v * v / c / 25.0;
        double anl = 50.0 * dP;
        if (anl > crop.maxErrorANL) {
            double previous = 0.0;
            // Fixed-point search: the first result is compared with 0, later ones with their
            // predecessor. After maxStepsANL passes the last value stands, converged or not.
            for (int k = 0; k < crop.maxStepsANL; ++k) {
                anl = c * 128.9 * dP * std::pow(anl * 9.8159 * slope / (0.5 * v * v) + 1.0, -2.14);
                if (std::fabs(previous - anl) <= crop.maxErrorANL) break;
                previous = anl;
            }
        }
        const double u = std::pow(anl / ax, -0.48);
        const double w = std::pow(0.24 * std::pow(anl, 0.59) * std::pow(c * dP, 0.41) / ay, 1.1);
        double fr = v / std::sqrt(9.8159 * h);
        // Five stem diameters as the least distance keep the divisor below at 4 dP or more, so b
        // is at most 1.25.
        const double ayEff = std::max(ay, 5.0 * dP);
        const double b = ayEff / (ayEff - dP);
        const double b3 = b * b * b;
        // Holds b^3 * fr at two thirds; with b = 1.25 the limit for fr is about 0.341.
        if (b3 * fr > 0.666) fr = 2.0 / (3.0 * b3);
        double t;
        // The floor keeps t finite in very slow flow and joins the other branch without a jump,
        // since 2 / 0.05^2 = 800.
        if (fr < 0.05) {
            fr = 0.05;
            t = 800.0;
        } else {
            t = 2.0 / (fr * fr);
        }
        double y = 0.6;
        for (int k = 0; k < crop.maxStepsANL; ++k) {
            const double next = 2.0 * fr * (y - b) / (y * y - 1.0);
            const bool settled = std::fabs(y - next) <= 0.0001;
            y = next;
            if (settled) break;
        }
        lambdaV = (c * 1.31 * (1.15 * u + 0.5 * w) + (1.0 - y) * t) * 4.0 * h * dP / (ayEff * ax);
    }
    const double x = std::cbrt(h);
    const double kk = 78.5272 / ((78.5272 / (x * crop.kSt * crop.kSt) + lambdaV) * x);
    const double result = kk > 0.0 ? std::sqrt(kk) : 0.001;
    return std::isfinite(result) && result > 0.0 ? result : 0.001;
}

double StricklerCoefficient(int cultivation, const CropRoughness& crop, const double coeffLow[3],
                            const double coeffHigh[3], double residueCover, double v, double h, double s) {
    if (cultivation == 1) return StricklerConserving(v, h, residueCover, coeffLow, coeffHigh);
    if (cultivation == 2) return StricklerNonConserving(crop, v, h, s);
    return crop.kSt;
}

double PlanCurvature(const double z[3][3], double cs) {
    const double p = (z[0][1] - z[2][1]) / (2.0 * cs);
    const double q = (z[1][2] - z[1][0]) / (2.0 * cs);
    // Without a gradient the quotient below would be 0 / 0; a level-sided pit or peak also ends
    // here.
    if (p == 0.0 && q == 0.0) return 0.0;
    const double cs2 = cs * cs;
    const double d = ((z[0][1] + z[2][1]) / 2.0 - z[1][1]) / cs2;
    const double e = ((z[1][0] + z[1][2]) / 2.0 - z[1][1]) / cs2;
    const double f = (z[2][0] - z[0][0] + z[0][2] - z[2][2]) / (4.0 * cs2);
    return 2.0 * (d * q * q + e * p * p - f * p * q) / (p * p + q * q);
}

double AspectFromCentralDifferences(double north, double east, double south, double west, double cs) {
    const double e = (east - west) / (2.0 * cs);
    const double n = (north - south) / (2.0 * cs);
    // Gives the downslope direction: a surface rising to the east only yields 270 (west), one
    // rising equally north and east 225. A flat cell returns 0, the same as one facing north.
    if (e != 0.0) return (e > 0.0 ? 90.0 : -90.0) + 180.0 - std::atan(n / e) * kSlopeRadToDeg;
    return n > 0.0 ? 180.0 : 0.0;
}

int AspectWeights(double angle, bool spread, bool sideShares, double weights[9]) {
    for (int d = 0; d <= 8; ++d) weights[d] = 0.0;
    double a = angle;
    // From 337.5 degrees on the aspect lies nearer north than north-west; at
    // exactly 337.5 it would otherwise give a ninth direction.
    if (a >= 337.5) a -= 360.0;
    // Sectors are 45 degrees wide and centred on the directions: 350 became -10 above, so w = 0, m
    // = 1 and dev = -10. Angles from 0 to 360 keep m within 1 to 8.
    const int w = static_cast<int>(std::floor((a + 22.5) / 45.0));
    const int m = w + 1;
    weights[m] = 1.0;
    if (!spread) return m;
    const double dev = a - 45.0 * w;
    double c0 = std::cos(dev * kAspectDegToRad), sL, sR;
    if (dev > 0.0) {
        sL = std::fabs(c0 * std::cos((45.0 - dev) * kAspectDegToRad));
        sR = std::fabs(c0 * std::sin((45.0 - dev) * kAspectDegToRad));
    } else {
        sL = std::fabs(c0 * std::sin((45.0 + dev) * kAspectDegToRad));
        sR = std::fabs(c0 * std::cos((45.0 + dev) * kAspectDegToRad));
    }
    if (c0 < 1e-4) c0 = 0.0;
    if (sL < 1e-4) sL = 0.0;
    if (sR < 1e-4) sR = 0.0;
    const double sum = c0 + sL + sR;
    // At dev = 0 the raw shares 1, 0.707 and 0.707 give 0.414 for the main direction and 0.293 for
    // either side. Without sideShares the main direction still gets 0.414, not 1.
    weights[m] = c0 / sum;
    if (sideShares) {
        weights[m == 1 ? 8 : m - 1] = sL / sum;
        weights[m == 8 ? 1 : m + 1] = sR / sum;
    }
    return m;
}

bool RillsForm(double k, double kSt, double y, double s, double criticalShearStress) {
    return std::pow(k / kSt, 1.5) * y * 9815.0 * s * s >= criticalShearStress;
}

double CellStableStep(const double weights[9], const double velocities[9], double cs, double start) {
    double step = start;
    for (int d = 1; d <= 8; ++d) {
        if (weights[d] > 1e-4 && velocities[d] > 1e-4) step = std::min(step, cs / velocities[d]);
    }
    return step;
}

}  // namespace fluvor

namespace fluvor {

double InnerStepLength(double T, double dtc, double minStep, double maxStep) {
    // A Courant step far below any sensible minimum would overflow a count.
    const double count = dtc > 0 && T / dtc < 1e15 ? std::floor(T / dtc) + 1.0 : 1e15;
    double dt = T / count;
    // T = 60 and dtc = 20 give 4 steps of 15. Raising dt to minStep can make it longer than dtc,
    // and after either limit T need not be a whole number of steps.
    if (dt < minStep)
        dt = minStep;
    else if (dt > maxStep)
        dt = maxStep;
    return dt;
}

}  // namespace fluvor
