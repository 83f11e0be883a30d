/*
 * Computes the interception of one cell per call and holds no state between calls: stores, demands
 * and tracer contents stay with the caller and are updated through references. For canopy snow the
 * split precipitation goes into CanopySnowModel, whose liquid output then serves as the bucket's
 * input and whose temperature is the fallback of SolveCanopyTemperature. InterceptionTracer
 * repeats the bucket's filling and overflow, so it needs the store as it was before the bucket
 * ran.
 */
#include "evapo/interception_kernels.h"

#include <cmath>

namespace fluvor {

namespace {

constexpr double kFreezing = 273.16;
constexpr double kStefanBoltzmann = 5.67e-8;
constexpr double kCanopyHeight = 10.0;

double Clamp(double x, double lo, double hi) {
    return x < lo ? lo : (x > hi ? hi : x);
}

}  // namespace

BucketStep InterceptionBucket(double x, double V, double C, double w, bool demandIsTranspiration, double PIE, double& S,
                              double& PT) {
    BucketStep out;
    out.throughfall = (1.0 - V) * x;
    // Example with x 2, V 0.5, C 0.6 and an empty store: 1 falls past, the store takes 1, the 0.4
    // above C overflows, so throughfall is 1.4 and S is 0.6.
    S += V * x;
    if (S > C) {
        out.throughfall += S - C;
        S = C;
    }
    // A is the store as a mean over the whole cell while S is a depth on the layer's own area,
    // hence the division by w below. With w 0 and a demand of zero or more the else branches run,
    // so nothing divides by 0.
    const double A = w * S;
    if (demandIsTranspiration) {
        if (PT < A) {
            out.evaporation = PT;
            out.transpirationReduction = PT;
            PT = 0.0;
            S -= out.evaporation / w;
        } else {
            out.evaporation = A;
            PT -= A;
            out.transpirationReduction = A;
            S = 0.0;
        }
    } else {
        if (PIE < A) {
            out.evaporation = PIE;
            S -= out.evaporation / w;
        } else {
            out.evaporation = A;
            S = 0.0;
        }
        const double d = PT < out.evaporation ? PT : out.evaporation;
        PT -= d;
        out.transpirationReduction = d;
    }
    return out;
}

double InterceptionTracer(bool evaporating, double decay, double maxConc, double cIn, double x, double V, double C,
                          double storeBefore, double& content) {
    const auto mix = [](double c1, double c2, double v1, double v2) {
        return v1 + v2 == 0.0 ? 0.0 : (v1 * c1 + v2 * c2) / (v1 + v2);
    };
    content *= decay;
    const double direct = (1.0 - V) * x;
    const double filled = storeBefore + V * x;
    const double excess = filled > C ? filled - C : 0.0;
    if (evaporating) {
        content = mix(content, cIn, storeBefore, V * x);
        return excess > 0.0 ? mix(cIn, content, direct, excess) : cIn;
    }
    double mass = cIn * direct;
    content += cIn * V * x;
    if (excess > 0.0) {
        // The overflow takes its share of the mass: filled 2, C 1.5 and content 4 give 1, but a
        // maxConc of 1 lets only 0.5 go and 3.5 stays.
        const double share = filled > 0.0 ? excess / filled * content : 0.0;
        const double moved = excess * maxConc < share ? excess * maxConc : share;
        content -= moved;
        mass += moved;
    }
    const double throughfall = direct + excess;
    return throughfall > 0.0 ? mass / throughfall : 0.0;
}

void SplitPrecipitation(double T, double T0R, double tz, double P, double& snow, double& rain) {
    double fraction;
    // Example with T0R 0, tz 1 and T 0.5: a quarter falls as snow. With tz 0 this branch cannot be
    // met, so nothing divides by 0.
    if (T <= T0R + tz && T > T0R - tz)
        fraction = (T0R + tz - T) / (2.0 * tz);
    else if (T <= T0R - tz)
        fraction = 1.0;
    else
        fraction = 0.0;
    snow = fraction * P;
    rain = P - snow;
}

double SkyLongwave(double Ta, double rh, double P, double N) {
    const double t = Ta - 273.15;
    const double e = Ta >= 273.15 ? 6.112 * std::exp(17.62 * t / (t + 243.12)) * rh / 100.0
                                  : 6.112 * std::exp(22.46 * t / (t + 272.62)) * rh / 100.0;
    double k;
    if (P != 0.0)
        k = 0.24;
    else if (N >= 0.6)
        k = 0.2;
    else if (N <= 0.2)
        k = 0.08;
    else
        k = 0.17;
    return (0.61 + 0.05 * std::sqrt(e)) * kStefanBoltzmann * Ta * Ta * Ta * Ta * (1.0 + k * N * N);
}

CanopyOutput CanopySnowModel(const CanopyInput& in) {
    CanopyOutput out;
    const double dt = in.seconds;
    double albedo = in.albedo;
    double age = in.age;
    // Fresh snow renews the albedo; otherwise it decays towards 0.1, faster
    // when the air thaws.
    if (in.snow / dt > 1.389e-4) {
        // The limit is a rate in mm per second, about 0.5 mm per hour, so it holds for any step
        // length.
        albedo = 0.8;
        age = 0.0;
    } else if (albedo > 0.1 && age > 0.0) {
        const double k = in.airTemperature >= kFreezing ? 0.3 : 0.1;
        albedo = 0.1 + (albedo - 0.1) * std::exp(-k * dt / 86400.0);
    }
    age += dt / 86400.0;

    const double lai = in.lai;
    const double Ta = in.airTemperature;
    const double Tm = in.meanTemperature;
    out.radiation = in.radiation * std::exp(-0.41 * lai);
    const double c = Clamp(0.29 * std::log(lai) + 0.55, 0.0, 1.0);
    out.closure = c;
    out.longwave =
        c * kStefanBoltzmann * Ta * Ta * Ta * Ta + (1.0 - c) * SkyLongwave(Ta, in.humidity, in.input, in.cloudiness);
    out.wind = in.wind * std::exp(-(1.0 - 0.6 * kCanopyHeight / kCanopyHeight) * 0.9 * lai);
    const double Re = Clamp(out.wind * 0.001 / 1.3e-5, 0.7, 10.0);
    const double Sh = 1.79 + 0.606 * std::sqrt(Re);
    double rhBelow = (1.0 + 0.1 * c) * in.humidity;
    // Up to saturation the humidity term of dm stays at or below 0, so the load gains nothing from
    // vapour.
    if (rhBelow > 100.0) rhBelow = 100.0;
    const double shift = Clamp((Tm - kFreezing) / 3.0, -2.0, 2.0);
    // Under a closed canopy (c 1) the swing about Tm shrinks to 0.8 of itself: Ta 275.16 and Tm
    // 273.16 give 274.76. With c 0 Tb is Ta.
    const double Tb = Ta - c * (Ta - (0.8 * (Ta - Tm) + Tm - shift));

    const double Imax = 4.4 * lai;
    // The load approaches Imax as snow falls: lai 2 gives an Imax of 8.8, and 8.8 mm of snow on an
    // empty canopy leave about 3.9. Without snow the load is unchanged.
    double I = in.load + 0.7 * (Imax - in.load) * (1.0 - std::exp(-in.snow / Imax));
    const double intercepted = I;
    out.intercepted = I;

    double sublimation = 0.0;
    // An empty load must skip this block, which raises I / Imax to the power -0.4.
    if (I > 0.0) {
        const double T = Tb;
        const double omega = (51067.355 / (8.313 * T) - 1.0) / (0.024 * T * Sh);
        const double rhoV = 611.15 * std::exp(22.452 * (T - kFreezing) / (T - 0.61)) / (287.0 * T) * 0.622;
        const double D = 2.06e-5 * std::pow(T / 273.0, 1.75);
        const double dm = ((rhBelow / 100.0 - 1.0) * 0.00314159 - (1.0 - albedo) * 7.853975e-7 * in.radiation * omega) /
                          (1.0 / (rhoV * D * Sh) + 2835500.0 * omega);
        const double Q = -dm / 4.801396716666667e-7 * 0.01 * std::pow(I / Imax, -0.4) * I * dt;
        sublimation = I < Q ? I : Q;
        I -= sublimation;
    }
    double liquidMelt = 0.0, unloaded = 0.0;
    if (Tb > kFreezing) {
        const double m =
            (0.005 / 3600.0 * (1.0 - albedo) * out.radiation + 0.025 / 3600.0 * (Tb - kFreezing)) * std::trunc(dt);
        // Each mm melted brings another 2.3 mm down as snow, hence 3.3. The two shares below add
        // up to 1, so the split also holds when loss is cut to the load.
        double loss = 3.3 * m;
        if (loss > I) loss = I;
        if (loss > 0.0) rhBelow = 100.0;
        I -= loss;
        liquidMelt = loss * 0.30303030303030304;
        unloaded = loss * 0.6969696969696969;
    }
    // These outputs close the balance: old load plus snow and rain equals new load plus
    // sublimation, liquid and solid.
    out.liquid = in.rain + liquidMelt;
    out.solid = in.snow - (intercepted - in.load) + unloaded;
    out.load = I;
    out.sublimation = sublimation;
    out.temperature = Tb;
    out.humidity = rhBelow;
    if (I == 0.0) {
        age = 0.0;
        albedo = 0.1;
    }
    out.age = age;
    out.albedo = albedo;
    return out;
}

// Gain minus loss of the canopy. It falls as Tc rises, because emission, sensible heat and storage
// all grow with Tc, so there is at most one root to find.
double CanopyEnergyBalance(double Tc, const CanopyEnergyInput& in) {
    const double f = 1.0 - std::exp(-0.41 * in.lai);
    const double Ts = in.surfaceTemperature;
    const double sky = SkyLongwave(in.airTemperature, in.humidity, in.input, in.cloudiness);
    const double netLongwave = (kStefanBoltzmann * Ts * Ts * Ts * Ts + sky - 1.134e-7 * Tc * Tc * Tc * Tc) * f;
    const double ac = in.canopyAlbedo, ag = in.groundAlbedo;
    const double shortwave = f * (1.0 - ac) * in.radiation * (1.0 + (1.0 - f) * ag / (1.0 - ac * f * ag));
    const double u = in.wind == 0.0 ? 0.01 : in.wind;
    const double l = std::log((15.0 - 0.67 * kCanopyHeight) / (0.123 * kCanopyHeight));
    const double ra = l * l / (0.16 * u);
    const double sensible = 1.257 * 1005.0 * (Tc - in.airTemperature) / ra;
    const double storage =
        (in.lai * 0.001 + kCanopyHeight * 0.0015) * 900.0 * 2800.0 * (Tc - in.previousTemperature) / in.seconds;
    return netLongwave + shortwave - sensible - storage;
}

CanopyTemperature SolveCanopyTemperature(const CanopyEnergyInput& in, double Tb) {
    CanopyTemperature out;
    double lo = 240.0, hi = 350.0;
    const double fLo = CanopyEnergyBalance(lo, in);
    const double fHi = CanopyEnergyBalance(hi, in);
    if (fLo * fHi >= 0.0) {
        out.temperature = Tb;
        out.residual = 666.0;
    } else {
        // The sign of fLo stays at lo through each halving. From 110 K the width reaches 1e-8
        // after 34 halvings, so the loop ends well before 300 evaluations.
        double f = 0.0, Tc = 0.0;
        for (int evaluations = 0; evaluations < 300; ++evaluations) {
            Tc = 0.5 * (lo + hi);
            f = CanopyEnergyBalance(Tc, in);
            if (std::fabs(f) < 1.0) break;
            if (f * fLo < 0.0)
                hi = Tc;
            else
                lo = Tc;
            if (hi - lo <= 1e-8) break;
        }
        out.temperature = Tc;
        out.residual = f;
    }
    out.difference = out.temperature - in.airTemperature;
    const double c = Clamp(0.29 * std::log(in.lai) + 0.35, 0.0, 1.0);
    const double sky = SkyLongwave(in.airTemperature, in.humidity, in.input, in.cloudiness);
    const double T = out.temperature;
    out.longwave = 5.5566e-8 * T * T * T * T * c + (1.0 - c) * sky;
    return out;
}

}  // namespace fluvor
