/*
 * Turns weather and surface numbers into potential evapotranspiration, with functions that keep no
 * state between calls. The small formulas for slope, psychrometric constant and pressure feed the
 * Penman-Monteith layer function, while Hamon, Wendling and Haude each need a single call per
 * cell. The Penman-Monteith function is the one that depends on call order: the caller hands it
 * the same state for each layer of a cell, from the top down, and it leaves there the radiation
 * and resistance the next layer starts from.
 */
#include "evapo/et_kernels.h"

#include <cmath>

namespace fluvor {

// At 0 degC the exponential is 1 and the slope is 25029 / 237.3^2, about 0.444 hPa/K.
double SaturationSlope(double T) {
    const double d = T + 237.3;
    return 25029.0 * std::exp(17.26 * T / d) / (d * d);
}

double PsychrometricConstant(double p, double T) {
    return 1.6158 * p / (2500.8 - 2.372 * T);
}

// The scale height grows with temperature: at 10 degC it is 8284.3 m, so 1000 m of elevation gives
// about 898 hPa.
double AirPressureAt(double z, double T) {
    return 1013.0 * std::exp(-z / (7991.0 + 29.33 * T));
}

// With p = -3 and q = 2, D is 0.25 and the roots are 1 and 2. Without a real root r1 and r2 keep
// what the caller put there.
int SolveQuadraticRoots(double p, double q, double& r1, double& r2) {
    const double D = p * p / 4.0 - q;
    if (D > 0.0) {
        r1 = -p / 2.0 - std::sqrt(D);
        r2 = -p / 2.0 + std::sqrt(D);
        return 2;
    }
    if (D == 0.0) {
        r1 = r2 = -p / 2.0;
        return 1;
    }
    return 0;
}

// The highest non-zero coefficient decides the case: a cubic offers its turning points, a parabola
// or a line its zeros. q0 is written only when 0 is returned.
int SunshineThreshold(const double CS[4], double& q0) {
    auto inside = [](double x) { return x >= 0.0 && x <= 1.0; };
    double r1 = 0.0, r2 = 0.0;
    int roots;
    if (CS[3] != 0.0) {
        // Turning points of the cubic.
        roots = SolveQuadraticRoots(2.0 * CS[2] / (3.0 * CS[3]), CS[1] / (3.0 * CS[3]), r1, r2);
    } else if (CS[2] != 0.0) {
        roots = SolveQuadraticRoots(CS[1] / CS[2], CS[0] / CS[2], r1, r2);
    } else if (CS[1] != 0.0) {
        // With CS[0] = -0.25 and CS[1] = 1.25 the line crosses zero at 0.2.
        r1 = -CS[0] / CS[1];
        if (!inside(r1)) return 2;
        q0 = r1;
        return 0;
    } else {
        return 1;
    }
    // The larger root is tried first; the smaller one counts only when the larger lies outside [0,
    // 1].
    if (roots == 2) {
        if (inside(r2)) {
            q0 = r2;
            return 0;
        }
        if (inside(r1)) {
            q0 = r1;
            return 0;
        }
        return 2;
    }
    if (roots == 1 && inside(r1)) {
        q0 = r1;
        return 0;
    }
    return 2;
}

// Reads cosZenith from entry 1 to n. At cos Z = 0.5, p = 1013 and tau = 0.7 the exponent is 2, so
// an hour adds 1367 * 0.5 * 0.49, about 335 Wh/m^2.
double ClearSkyRadiation(int n, double hours, const double* cosZenith, double tau, double p) {
    double R = 0.0;
    for (int i = 1; i <= n; ++i) {
        const double cz = cosZenith[i];
        // A sub-interval with the sun at or below the horizon adds nothing
        // (and would divide by a vanishing or negative cosine).
        if (cz <= 0.017) continue;
        R += 1367.0 * hours * cz * std::pow(tau, (p / 1013.0) / cz);
    }
    return R;
}

// Half a day of daylight makes 2 d equal to 1. The daily amount is then scaled to the step by its
// share of 1440 minutes.
double HamonEvapotranspiration(double factor, double d, double T, double stepMinutes) {
    return factor * 0.1651 * 2.0 * d * 216.7 * SaturationVapourPressureOf(T) / (T + 273.3) * (stepMinutes / 1440.0);
}

double WendlingEvapotranspiration(double G, double albedo, double T, double fk, double stepMinutes) {
    return (0.36 * G * (1.1 - albedo) + 93.0 * fk) * (22.0 + T) / ((123.0 + T) * 150.0) * (stepMinutes / 1440.0);
}

// Both branches give 6.11 at 0 degC, so the change from ice to water makes no jump.
double HaudeSaturation(double T) {
    return T < 0.0 ? 6.11 * std::exp(22.46 * T / (T + 272.46)) : 6.11 * std::exp(17.62 * T / (T + 243.12));
}

double HaudeEvapotranspiration(double T14, double fh, double dryness, double stepMinutes) {
    double E = HaudeSaturation(T14) * fh * dryness;
    // The limit is 7 mm per day and is applied before scaling, so an hourly step yields at most 7
    // / 24, about 0.29 mm.
    if (E > 7.0) E = 7.0;
    return E * (stepMinutes / 1440.0);
}

// Splits the radiation into a part the canopy absorbs and a part that passes below, then uses the
// same combination equation for soil, intercepted water and transpiration, each with its own
// surface resistance. A layer without ownEnergy needs an earlier call with this state for the
// layer above.
PenmanLayerResult PenmanMonteithLayer(const PenmanLayerInput& in, PenmanLayerState& state) {
    const double T = in.T;
    const double lambda = LatentHeat(T);
    const double es = SaturationVapourPressureOf(T);
    const double e = in.vapourPressure;
    double& partRadiation = in.day ? state.dayRadiation : state.nightRadiation;

    double Rn;
    if (in.ownEnergy) {
        if (in.netRadiationInput) {
            // The step's net radiation shared between its day and night parts.
            Rn = in.netRadiation * in.share / lambda;
        } else {
            const double tk = T + 273.15;
            const double longwave = (in.a0 + (1.0 - in.a0) * in.sunshine) * (0.48 - 0.065 * std::sqrt(e)) * in.share *
                                    (5.67e-8 * in.stepMinutes / 60.0) * tk * tk * tk * tk;
            // At night only the long-wave loss counts, so Rn is negative. Dividing by lambda turns
            // Wh/m^2 into mm of water.
            Rn = in.day ? 0.9 * (in.netShortwave - longwave) / lambda : -longwave / lambda;
        }
    } else {
        Rn = partRadiation;
    }
    // With Rn = 5 mm, coverage 0.8, extinction 0.3 and leaf area 4, the canopy takes 5 * 0.8 * (1
    // - exp(-1.2)), about 2.8 mm, and 2.2 mm pass below. A negative Rn passes on 0.
    const double absorbed = Rn * in.coverage * (1.0 - std::exp(-in.extinction * in.lai));
    const double below = Rn - absorbed > 0.0 ? Rn - absorbed : 0.0;
    partRadiation = below;

    const double r = SaturationSlope(T) / PsychrometricConstant(in.airPressure, T);
    const double vpd = es - e > 0.0 ? es - e : 0.0;

    double ra;
    if (in.ownEnergy) {
        const double windTerm = 1.0 + 0.54 * in.wind;
        // The two branches meet at a roughness of 2, where 4.72 * ln(10)^2 is about 25. Roughness
        // must be above 0 for the logarithm.
        if (in.roughness <= 2.0) {
            const double l = std::log(20.0 / in.roughness);
            ra = 4.72 * l * l / windTerm;
        } else {
            ra = 25.0 / windTerm;
        }
        state.aerodynamicResistance = ra;
    } else {
        ra = state.aerodynamicResistance + in.laiScale * in.laiAbove;
    }

    const double lai = in.lai, V = in.coverage, rsc = in.canopyResistance;
    double rs;
    // Bare surfaces are sorted out first because both formulas below divide by a term that is 0
    // without leaves. With leaf area 4, full coverage and a canopy resistance of 60, the day gives
    // 60 / (1 - 0.6^4), about 69, and the night 1 / 0.0016 = 625.
    if (lai <= 0.0 || V <= 0.0)
        rs = rsc > 0.0 ? 2500.0 : 0.0;
    else if (rsc <= 0.0)
        rs = 0.0;
    else if (in.day || in.openWater)
        rs = rsc / (1.0 - std::pow(0.6, lai * V));
    else
        rs = 1.0 / (0.0004 * lai * V);

    const double aero = in.share * in.stepMinutes * 60.0 * 0.216876 * vpd / (T + 273.15) / ra;
    PenmanLayerResult out;
    // Open water has no separate soil or interception part: all the energy goes into transpiration
    // and the other two results stay 0.
    if (in.openWater) {
        out.transpiration = (r * (absorbed + below) + aero) / (r + 1.0 + rs / ra);
        return out;
    }
    if (in.soilBelow) out.soilEvaporation = (r * below + aero) / (r + 1.0 + in.soilResistance / ra);
    out.interceptionEvaporation = (r * absorbed + aero) / (r + 1.0 + in.interceptionResistance / ra);
    out.transpiration = (r * absorbed + aero) / (r + 1.0 + rs / ra);
    return out;
}

}  // namespace fluvor
