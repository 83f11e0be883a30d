#include "unsatzone/heat_transfer.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "tables/soil_table_entry.h"

namespace fluvor {

namespace {

// Non-air (solid and water) fraction below which a layer conducts as dry soil.
constexpr double kMinSolidWaterFraction = 1e-5;
// Air-filled porosity below which a layer counts as saturated.
constexpr double kSaturatedAirPorosity = 0.01;
// Unfrozen fraction above which the ice term is left out.
constexpr double kUnfrozen = 0.99;

}  // namespace

SaturatedConductivityFactors MakeSaturatedConductivityFactors(const SoilTableEntry& soil, double lambdaWater) {
    SaturatedConductivityFactors f;
    const std::size_t n = static_cast<std::size_t>(soil.layerCount) + 1;
    f.Ps.assign(n, 0.0);
    f.Pw.assign(n, 0.0);
    for (std::size_t k = 1; k < n; ++k) {
        const double lambdaS = k < soil.DryThermalConduct.size() ? soil.DryThermalConduct[k] : 0;
        const double thetaSat = soil.theta_sat[k];
        f.Ps[k] = std::pow(lambdaS, 1 - thetaSat);
        f.Pw[k] = std::pow(lambdaWater, thetaSat);
    }
    if (n > 1) f.Ps[0] = f.Ps[1], f.Pw[0] = f.Pw[1];
    return f;
}

void ComputeThermalConductivity(int first, int S, int N, double* lambda, const double* fu, const double* theta,
                                const double* thetaSat, const double* lambdaS, const double* Ps, const double* Pw,
                                const HeatConstants& h) {
    for (int k = -S + 1; k <= first; ++k) lambda[k] = kHeatNodata;
    for (int k = first + 1; k <= N; ++k) {
        const double n = thetaSat[k], ls = lambdaS[k], th = theta[k], u = fu[k];
        double f = 1 - n + th;
        if (f > 1) f = 1;
        if (f < kMinSolidWaterFraction) {
            lambda[k] = ls;
            continue;
        }
        const double air = n - th;
        if (air >= kSaturatedAirPorosity) {
            double l = f * std::pow(ls, (1 - n) / f) * std::pow(h.lambdaWater, u * th / f);
            if (u < kUnfrozen) l *= std::pow(h.lambdaIce, (1 - u) * th / f);
            lambda[k] = l + kAirConductivity * air;
        } else if (u < kUnfrozen) {
            lambda[k] = Ps[k] * std::pow(h.lambdaWater, u * th) * std::pow(h.lambdaIce, (1 - u) * th);
        } else {
            lambda[k] = Ps[k] * Pw[k];
        }
    }
}

void ComputeLatentHeatCapacity(int first, int N, const double* theta, const double* thetaRes, double* dfu,
                               const HeatConstants& h) {
    for (int k = first + 1; k <= N; ++k) {
        const double liquid = theta[k] - thetaRes[k];
        dfu[k] = liquid > 0 ? h.latentHeat * h.rhoWater * liquid * dfu[k] : 0;
    }
}

void ComputeHeatFluxes(int first, int N, double* qh, const double* lambda, const double* dz, const double* T,
                       double tLower, double tAir, double nFactor, double tSurface) {
    const double top = tSurface > kHeatNodata ? tSurface : nFactor * tAir;
    qh[first] = -2 * lambda[first + 1] / dz[first + 1] * (top - T[first + 1]);
    for (int i = first + 1; i < N; ++i) qh[i] = -lambda[i] * (T[i] - T[i + 1]) / ((dz[i] + dz[i + 1]) / 2);
    qh[N] = -2 * lambda[N] / dz[N] * (T[N] - tLower);
}

void ComputeTemperatureChanges(int first, int N, double* dT, const double* qh, const double* C, const double* dz,
                               double stepSeconds) {
    const double dt = stepSeconds;
    for (int k = first + 1; k <= N; ++k) dT[k] = dt / (C[k] * dz[k]) * (qh[k] - qh[k - 1]);
}

double ExplicitStableStep(int first, int N, const double* lambda, const double* C, const double* dz) {
    double stable = std::numeric_limits<double>::infinity();
    double upper = 2 * lambda[first + 1] / dz[first + 1];
    for (int k = first + 1; k <= N; ++k) {
        const double lower = k < N ? lambda[k] / ((dz[k] + dz[k + 1]) / 2) : 2 * lambda[N] / dz[N];
        stable = std::min(stable, C[k] * dz[k] / (upper + lower));
        upper = lower;
    }
    return stable;
}

void UpdateTemperatures(int first, int N, double* tNew, const double* T, const double* dT, const double* qh,
                        double tLower, double tAir, double tSurface, bool limit) {
    for (int k = N; k >= first + 1; --k) {
        tNew[k] += dT[k];
        if (!limit) continue;
        // The top active layer meets the surface, whether that is the soil
        // or the snow pack; a soil layer under snow meets the snow above it.
        const double m = k == first + 1 ? (tSurface > kHeatNodata ? tSurface : tAir) : T[k - 1];
        const double l = k == N ? tLower : T[k + 1];
        const bool upIn = qh[k - 1] >= 0, downIn = qh[k] >= 0;
        if (upIn && downIn) {
            tNew[k] = std::min(tNew[k], l);
        } else if (upIn) {
            tNew[k] = std::max(tNew[k], std::min(l, m));
        } else if (downIn) {
            tNew[k] = std::min(tNew[k], std::max(l, m));
        } else {
            tNew[k] = std::min(tNew[k], m);
        }
    }
}

double LowerBoundaryFromHeatFlux(double flux, double dzN, double lambdaN, double TN) {
    return dzN * flux / (2 * lambdaN) + TN;
}

void SolveImplicitHeatStep(int first, int N, const double* lambda, const double* C, double stepSeconds,
                           double nFactor, double tSurface, const double* dz, const double* T, double* a, double* b,
                           double* c, double* d, double* x, const double* w, const double* q, double tBottom,
                           double tWater, const HeatConstants& h) {
    const double dt = stepSeconds;
    const double cw = kWaterVolumetricCapacity;
    const bool advection = h.method >= 12;
    const int i0 = first + 1;
    const auto r = [&](int k) { return dt / (dz[k] * C[k]); };
    const auto lower = [&](int k) { return -2 * dt * lambda[k - 1] / ((dz[k] + dz[k - 1]) * dz[k] * C[k]); };
    const auto upper = [&](int k) { return -2 * dt * lambda[k] / ((dz[k] + dz[k + 1]) * dz[k] * C[k]); };

    if (i0 == N) {
        // A single active layer exchanges with the surface and the bottom.
        const double rTop = 2 * dt * lambda[N] / (dz[N] * dz[N] * C[N]);
        a[N] = c[N] = 0;
        b[N] = 1 + 2 * rTop;
        d[N] = T[N] + rTop * (nFactor * tSurface + tBottom);
        x[N] = d[N] / b[N];
        return;
    }

    // Top row.
    double rTop = 2 * dt * lambda[i0] / (dz[i0] * dz[i0] * C[i0]);
    a[i0] = 0;
    c[i0] = upper(i0);
    if (!advection) {
        b[i0] = 1 - c[i0] + rTop;
        d[i0] = nFactor * tSurface * rTop + T[i0];
    } else {
        // Upwind advection: water entering a layer brings the temperature of
        // where it comes from (the surface, the layer above or below, or the
        // macropore water); water leaving takes the layer's own.
        const double rk = r(i0);
        if (q[first] < 0) rTop -= q[first] * cw * rk;
        if (q[i0] > 0) c[i0] -= q[i0] * cw * rk;
        b[i0] = 1 - c[i0] + rTop + w[i0] * cw * rk;
        d[i0] = T[i0] + rk * w[i0] * cw * tWater + rTop * nFactor * tSurface;
    }
    x[i0] = 0;

    for (int k = i0 + 1; k < N; ++k) {
        a[k] = lower(k);
        c[k] = upper(k);
        if (!advection) {
            b[k] = 1 - a[k] - c[k];
            d[k] = T[k];
        } else {
            const double rk = r(k);
            if (q[k - 1] < 0) a[k] += q[k - 1] * cw * rk;
            if (q[k] > 0) c[k] -= q[k] * cw * rk;
            b[k] = 1 - a[k] - c[k] + w[k] * cw * rk;
            d[k] = T[k] + rk * w[k] * cw * tWater;
        }
        x[k] = 0;
    }

    // Bottom row: water rising from below the column brings the lower
    // boundary's temperature.
    double rBot = 2 * dt * lambda[N] / (dz[N] * dz[N] * C[N]);
    a[N] = lower(N);
    c[N] = 0;
    if (!advection) {
        b[N] = 1 - a[N] + rBot;
        d[N] = tBottom * rBot + T[N];
    } else {
        const double rk = r(N);
        if (q[N] > 0) rBot += q[N] * cw * rk;
        if (q[N - 1] < 0) a[N] += q[N - 1] * cw * rk;
        b[N] = 1 - a[N] + rBot + w[N] * cw * rk;
        d[N] = rBot * tBottom + rk * w[N] * cw * tWater + T[N];
    }
    x[N] = 0;
    SolveTridiagonal(i0, N, a, b, c, d, x);
}

void SolveTridiagonal(int from, int to, const double* a, double* b, const double* c, double* d, double* x) {
    for (int k = from + 1; k <= to; ++k) {
        const double m = a[k] / b[k - 1];
        b[k] -= m * c[k - 1];
        d[k] -= m * d[k - 1];
    }
    x[to] = d[to] / b[to];
    for (int k = to - 1; k >= from; --k) x[k] = (d[k] - c[k] * x[k + 1]) / b[k];
}

void ComputeHeatProperties(int N, const HeatColumnInput& in, const HeatColumnArrays& w, const HeatConstants& h) {
    const int first = in.first;
    const bool snow = in.snow && first < 0;
    in.soil->GetUnfrozenFractions(0, w.fu, w.dfu, w.T, in.theta, in.thetaRes, in.thetaSat);
    if (snow)
        in.snow->GetUnfrozenFractions(-in.S, w.fu, w.dfu, w.T, in.theta, in.snow->theta_res.data(),
                                      in.snow->theta_sat.data());
    ComputeThermalConductivity(first, in.S, N, w.lambda, w.fu, in.theta, in.thetaSat, in.lambdaS, in.Ps, in.Pw, h);
    ComputeLatentHeatCapacity(first, N, in.theta, in.thetaRes, w.dfu, h);
    in.soil->GetVolumetricHeatCapacities(0, w.T, w.C, w.fu, w.dfu, h.rhoWater, in.cWater, in.cIce0, in.cIce20,
                                         in.theta);
    if (snow)
        in.snow->GetVolumetricHeatCapacities(-in.S, w.T, w.C, w.fu, w.dfu, h.rhoWater, in.cWater, in.cIce0,
                                             in.cIce20, in.theta);
}

void RunHeatSubStep(int N, const HeatColumnInput& in, const HeatColumnArrays& w, double stepSeconds,
                    const HeatConstants& h) {
    const int first = in.first;
    ComputeHeatProperties(N, in, w, h);
    if (h.method < 11) {
        // The sub-step in whole seconds, as the scheme counts it. A sub-step
        // the scheme cannot hold goes in equal pieces within its bound, with
        // the properties of the sub-step: taken whole, a day on the soil's
        // 5 cm layers drove their temperatures to thousands of degrees below
        // zero. Thin snow layers can ask for pieces of a fraction of a
        // second: the pieces only move heat, the conductivities and
        // capacities are not evaluated anew for each. (A layer without heat
        // capacity or thickness bounds nothing: its values are undefined
        // either way.)
        const double whole = std::trunc(stepSeconds);
        const double stable = ExplicitStableStep(first, N, w.lambda, w.C, in.dz);
        const double pieces = stable > 0 && whole > stable ? std::ceil(whole / stable) : 1;
        for (double piece = 0; piece < pieces; ++piece) {
            ComputeHeatFluxes(first, N, w.qh, w.lambda, in.dz, w.T, in.tLower, in.tAir, in.nFactor, in.tSurface);
            ComputeTemperatureChanges(first, N, w.dT, w.qh, w.C, in.dz, whole / pieces);
            for (int k = first + 1; k <= N; ++k) w.tNew[k] = w.T[k];
            UpdateTemperatures(first, N, w.tNew, w.T, w.dT, w.qh, in.tLower, in.tAir, in.tSurface, true);
            for (int k = first + 1; k <= N; ++k) w.T[k] = w.tNew[k];
        }
        return;
    }
    const double tBottom = in.heatFluxBoundary
                               ? LowerBoundaryFromHeatFlux(in.lowerHeatFlux, in.dz[N], w.lambda[N], w.T[N])
                               : in.tLower;
    SolveImplicitHeatStep(first, N, w.lambda, w.C, stepSeconds, in.nFactor, in.tSurface, in.dz, w.T, w.a, w.b, w.c,
                          w.d, w.x, in.w, in.q, tBottom, in.tWater, h);
    for (int k = first + 1; k <= N; ++k) w.T[k] = w.x[k];
}

int HeatSubStepCount(double dT1, double tAir, double tTop, double stepSeconds, double shortest, double longest) {
    int H = 1;
    const double change = std::fabs(dT1), difference = std::fabs(tAir - tTop);
    while ((change > 0.25 * H * difference && stepSeconds / H > shortest) || stepSeconds / H > longest) ++H;
    return H;
}

void CoupleHeatAndWaterSteps(int& heatSteps, int& waterSteps, int limit) {
    if (heatSteps <= limit) {
        if (heatSteps <= waterSteps)
            heatSteps = waterSteps;
        else
            waterSteps = heatSteps;
    } else {
        heatSteps = (heatSteps / waterSteps + 1) * waterSteps;
    }
}

double FreezingTemperature(const std::vector<double>& unfrozenFraction, int steps, double se) {
    // The first j with a fraction not above se. The fractions fall with j, so
    // a bisection finds it: the linear search it replaces ran through up to a
    // thousand entries per layer and step.
    const int last = std::min(steps, static_cast<int>(unfrozenFraction.size()) - 1);
    int lo = 1, hi = last + 1;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (!(unfrozenFraction[static_cast<std::size_t>(mid)] > se))
            hi = mid;
        else
            lo = mid + 1;
    }
    const int k = lo <= last ? lo : steps;
    return -k / (steps / 10.0);
}

double ThawDepth(int N, const double* T, const double* Tf, const double* hgeo, double tLower) {
    double depth = 0;
    const auto centre = [&](int l) { return (hgeo[l - 1] + hgeo[l]) / 2; };
    for (int l = 1; l < N; ++l) {
        if (!(T[l] > Tf[l] && Tf[l] >= T[l + 1])) continue;
        const double z1 = centre(l), z2 = centre(l + 1);
        const double z = z1 + (Tf[l] - T[l]) / (T[l + 1] - T[l]) * (z2 - z1);
        depth = z - hgeo[0];
    }
    if (T[N] > Tf[N] && !(tLower > Tf[N])) depth = hgeo[N] - hgeo[0];
    return depth;
}

namespace {

// Frozen length below H of a segment from zLow to zHigh along which T - Tf
// runs linearly from gLow to gHigh; frozen where T - Tf <= 0.
double FrozenPartBelow(double zLow, double gLow, double zHigh, double gHigh, double H) {
    const double top = std::min(zHigh, H);
    if (top <= zLow) return 0;
    const auto g = [&](double z) { return zHigh == zLow ? gLow : gLow + (gHigh - gLow) * (z - zLow) / (zHigh - zLow); };
    const double gTop = g(top);
    if (gLow <= 0 && gTop <= 0) return top - zLow;
    if (gLow > 0 && gTop > 0) return 0;
    const double zStar = zLow + (0 - gLow) / (gTop - gLow) * (top - zLow);
    return gLow <= 0 ? zStar - zLow : top - zStar;
}

}  // namespace

double FrozenThicknessBelow(int N, const double* T, const double* Tf, const double* hgeo, double tLower,
                            double surfaceTemperature, double H) {
    const auto centre = [&](int l) { return (hgeo[l - 1] + hgeo[l]) / 2; };
    double frozen = 0;
    for (int l = N - 1; l >= 1; --l)
        frozen += FrozenPartBelow(centre(l + 1), T[l + 1] - Tf[l + 1], centre(l), T[l] - Tf[l], H);
    frozen += FrozenPartBelow(hgeo[N], tLower - Tf[N], centre(N), T[N] - Tf[N], H);
    // The top half of layer 1 counts where the table reaches it; the
    // temperature of layer 1 stands at its centre.
    if (H >= centre(1)) frozen += FrozenPartBelow(centre(1), T[1] - Tf[1], hgeo[0], surfaceTemperature - Tf[1], H);
    return frozen;
}

void InitialTemperatureProfile(int N, const double* hgeo, double tAir, double tLower, double* T) {
    T[0] = tLower;
    const double span = hgeo[0] - hgeo[N];
    for (int k = 1; k <= N; ++k) {
        const double w = (hgeo[0] - (hgeo[k - 1] + hgeo[k]) / 2) / span;
        T[k] = (1 - w) * tAir + w * tLower;
    }
}

}  // namespace fluvor
