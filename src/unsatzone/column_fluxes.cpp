/*
 * Computes the hydraulic heads of a soil column with optional snow on top, and from them the
 * vertical and lateral water fluxes of one iteration pass. ComputeHydraulicHeads has to fill h
 * before ComputeLayerFluxes runs, because the Darcy fluxes and the limiter both read it.
 * ComputeLayerFluxes makes two sweeps: the first sets every active interface flux and lateral
 * outflow, the second passes the interfaces from top to bottom through LimitInterfaceFlux. Fluxes
 * are positive upward, and z holds layer edges, with z[k - 1] above and z[k] below layer k.
 * Results travel only through the caller's arrays and reference arguments.
 */
#include "unsatzone/column_fluxes.h"

#include <algorithm>
#include <cmath>

#include "unsatzone/column_boundary_exchanges.h"

namespace fluvor {

namespace {

// Suction at which a layer is taken to be drained.
constexpr double kDrainedSuction = 3.45;
// Doubles as the slack in the reversal test and as the head difference at which the search in
// LimitInterfaceFlux stops early.
constexpr double kHeadTolerance = 0.001;
constexpr int kBisectionSteps = 51;

// Two heads are reversed against the old order when the new difference has
// the other sign by more than the tolerance.
bool Reversed(double oldUpper, double oldLower, double newUpper, double newLower) {
    // With old heads 2.0 over 1.5, new heads 1.5000 over 1.5005 still count as ordered, since
    // -0.0005 lies within the tolerance. Equal old heads have no order to keep, so a new
    // difference of either sign beyond the tolerance counts as reversed.
    const double before = oldUpper - oldLower, after = newUpper - newLower;
    if (before > 0) return after < -kHeadTolerance;
    if (before < 0) return after > kHeadTolerance;
    return std::fabs(after) > kHeadTolerance;
}

}  // namespace

// The -9999 result lies below every layer index, so callers can test k > wedge without a special
// case: with no wedge the test holds for all layers.
int IceWedgeLayer(const ColumnView& c) {
    if (c.settings->arcVegMethod == 0 || !c.excessIce) return -9999;
    for (int k = 1; k <= c.N - 1; ++k)
        if (c.excessIce[k] > 0) return k;
    return -9999;
}

double LimitInterfaceFlux(const ColumnView& c, int k, const double* z, double* qi, const double* h,
                          double thetaOldK, double thetaOldK1, double qAbove, double qk, double qBelow, double step,
                          const double* thetaRes, const double* thetaSat) {
    const double fk = ImpedanceFactor(c, k), fk1 = ImpedanceFactor(c, k + 1);
    const double dzk = z[k - 1] - z[k], dzk1 = z[k] - z[k + 1];
    const double zck = (z[k] + z[k - 1]) / 2, zck1 = (z[k] + z[k + 1]) / 2;
    double flux = qk;
    double tk = 0, tk1 = 0;
    const auto contents = [&] {
        // Upward flux through the lower interface fills layer k and empties layer k + 1, so it
        // enters the two balances with opposite signs. Both start from the old content, which lets
        // the search re-evaluate them for any trial flux.
        tk = thetaOldK + (flux - qAbove - qi[k]) * step / dzk;
        tk1 = thetaOldK1 + (qBelow - qi[k + 1] - flux) * step / dzk1;
    };
    contents();
    if (tk > thetaSat[k] && flux > 0) {
        // A soil layer already at or above saturation has no room: it takes
        // nothing. Taking the size of its excess as room would let every
        // step double the excess of a layer that starts a hair above
        // saturation (a state read in single precision), without bound.
        // Snow layers keep the size of the difference: they stand within
        // rounding of saturation, and their water is the snow model's.
        const double room = (thetaSat[k] - thetaOldK) * dzk / step;
        // With theta_sat 0.40, old content 0.38, a 0.1 m layer and a 100 s step, the room is 2e-5
        // m/s; a flux of 5e-5 gives s = 0.4 and is cut to 2e-5.
        const double s = (k >= 1 ? std::max(0.0, room) : std::fabs(room)) / flux;
        flux = s < 1 ? s * flux : 0;
        contents();
    }
    double hk = 0, hk1 = 0;
    // The search below moves the contents by ever smaller amounts: mostly
    // they stay between the same nodes of the tables.
    int intervalK = 0, intervalK1 = 0;
    const auto heads = [&] {
        hk = zck - LayerSuction(c, k, fk * tk, thetaRes, thetaSat, intervalK);
        hk1 = zck1 - LayerSuction(c, k + 1, fk1 * tk1, thetaRes, thetaSat, intervalK1);
    };
    heads();
    if (!Reversed(h[k], h[k + 1], hk, hk1)) return flux;
    // The search moves flux and qi[k] by the same multiples of their starting values, so their
    // proportion is kept. The first move is -2 times the start, which turns the factor from 1 to
    // -1; each later move is half as long, so the factor stays between -3 and 1 and the flux may
    // change sign.
    const double c0 = flux, qi0 = qi[k];
    double s = -4, w = 0.5;
    bool searching = true;
    for (int i = 0; i < kBisectionSteps; ++i) {
        const double d = w * s;
        w /= 2;
        flux += d * c0;
        qi[k] += d * qi0;
        contents();
        heads();
        // While the order is still reversed the search keeps its direction. It turns round once
        // the order is restored, and again when a later move reverses it, closing in on the point
        // where the two heads meet.
        if (Reversed(h[k], h[k + 1], hk, hk1)) {
            if (!searching) {
                searching = true;
                s = -s;
            }
        } else {
            if (std::fabs(hk - hk1) <= kHeadTolerance) return flux;
            if (searching) {
                searching = false;
                s = -s;
            }
        }
    }
    return flux;
}

double IntegrateProfile(const SoilTableEntry& soil, const double* dz, const double* values, int mode,
                        double topDepth, double bottomDepth) {
    if (bottomDepth <= 0) return kColumnNodata;
    const int n = soil.layerCount;
    double depth = 0;
    for (int k = 1; k <= n; ++k) depth += dz[k];
    double bottom = bottomDepth;
    // The bottom is held just inside the profile, so 9999 or any depth beyond the last layer means
    // the whole column.
    if (bottom >= 9999 || bottom > depth - 1e-8) bottom = depth - 1e-8;
    if (bottom - topDepth <= 1e-8) return 1.0;
    double sum = 0, covered = 0, top = 0;
    for (int k = 1; k <= n && top < bottom; ++k) {
        const double lower = top + dz[k];
        // Only the overlap of the layer with the requested span counts. For layers of 0.1 and 0.2
        // m and a span from 0 to 0.2 m, each contributes 0.1 m; values 0.3 and 0.4 then give 0.07
        // m in mode 1.
        const double part = std::min(lower, bottom) - std::max(top, topDepth);
        if (part > 0) {
            covered += part;
            sum += mode == 1 ? values[k] * part : values[k] / soil.theta_sat[static_cast<std::size_t>(k)] * part;
        }
        top = lower;
    }
    if (mode == 1) return sum;
    return covered > 0 ? sum / covered : 1.0;
}

void ComputeHydraulicHeads(const ColumnView& c, int first, int mode, int startLayer, double& meanSuction,
                           const double* inf, const double* exf, double* suctionOld, const double* thetaOld,
                           const double* thetaMean, double* h, const double* z, const double* thetaRes,
                           const double* thetaSat) {
    const int L = c.groundwaterLevel;
    bool bottom = false;
    // The range stops at N - 1, so h[N] is not written here although the flux across interface N -
    // 1 reads it; the caller's array must already hold it.
    const int end = std::min({SearchActiveEnd(c, L, startLayer, inf, exf, -9999, bottom) + 2, c.N, c.N - 1});
    const double table = z[0] + c.groundwaterDistance;
    for (int k = first + 1; k <= end; ++k) {
        const double f = ImpedanceFactor(c, k);
        // Other modes reuse suctionOld, so a pass with mode 0 must have filled it for these layers
        // while theta_old was the same.
        if (mode == 0) suctionOld[k] = LayerSuction(c, k, f * thetaOld[k], thetaRes, thetaSat);
        const double now = LayerSuction(c, k, f * thetaMean[k], thetaRes, thetaSat);
        meanSuction = (suctionOld[k] + now) / 2;
        const double zc = (z[k - 1] + z[k]) / 2;
        if (k < L) {
            h[k] = zc - meanSuction;
        } else if (k == L) {
            // The layer holding the table takes the table elevation as its head, but only if the
            // table really lies between its edges; otherwise it is treated like an unsaturated
            // layer.
            h[k] = z[k] <= table && table <= z[k - 1] ? table : zc - meanSuction;
        } else {
            // Layers below take the head of layer L as long as it stands above their centre, which
            // leaves no gradient between them. This relies on h[L] being set before the deeper
            // layers are reached.
            h[k] = h[L] > zc ? h[L] : zc - meanSuction;
        }
    }
}

void ComputeLayerFluxes(const ColumnView& c, int first, int startLayer, double drainDistance, double inputRate,
                        double step, int clayLayer, const LayerFluxArrays& a, double& drainage,
                        double& riverInfiltration, double& riverExfiltration) {
    const ColumnSettings& set = *c.settings;
    const int N = c.N, L = c.groundwaterLevel;
    double* q = a.q;
    double* qi = a.qi;
    double* ksat = a.ksat;
    const std::vector<double>& soilKsat = c.soil->GetKsat();
    for (int k = 0; k <= N; ++k) ksat[k] = soilKsat[static_cast<std::size_t>(k)];
    // Runs after the soil loop on purpose: index 0 belongs to the snow pack when there is one, and
    // this overwrites the soil value there.
    if (c.snow)
        for (int k = -c.S; k <= 0; ++k) ksat[k] = c.snow->ksat[static_cast<std::size_t>(k + c.S)];
    if (c.thawDepth > kColumnNodata) {
        // Below the thaw depth the ground stays frozen: it conducts at the
        // reduced rate, and so does the surface when layer 1 is frozen.
        for (int k = 1; k <= N; ++k)
            if (a.z[0] - a.z[k] > c.thawDepth) {
                // The test uses the lower edge, so a layer that is only partly thawed conducts as
                // frozen.
                ksat[k] = set.ksatPermafrost;
                if (k == 1 && std::fabs(inputRate) > set.ksatPermafrost)
                    inputRate = std::copysign(set.ksatPermafrost, inputRate);
            }
    }
    // The input rate counts downward, hence the sign change. It is set after the frozen-surface
    // cap above so that the cap takes effect.
    q[first] = -inputRate;
    drainage = 0;
    riverInfiltration = 0;
    riverExfiltration = 0;
    if (set.groundwaterModelOn)
        ReinfiltrateRiverWater(c, step, L, a.inf, a.exf, a.riverConcentrations, a.thetaRes, a.thetaSat, a.thetaOld,
                               a.thetaMean, a.z, a.h, a.dz, riverInfiltration, riverExfiltration);
    const int wedge = IceWedgeLayer(c);
    bool bottom = false;
    // The river exchange has to come first, because the search for the active end reads the inf
    // and exf it fills.
    int end = SearchActiveEnd(c, L + 1, startLayer, a.inf, a.exf, wedge, bottom);
    if (bottom) end = N - 1;
    const double* dz = a.dz;
    const double* tm = a.thetaMean;
    const double* to = a.thetaOld;
    int cachedLayer = -1 - c.S - 1;
    double cachedKr = 0;
    for (int k = first + 1; k <= end && k < N; ++k) {
        const double fk = ImpedanceFactor(c, k), fk1 = ImpedanceFactor(c, k + 1);
        const bool belowWedge = k > wedge;
        double K = 0;
        // Both interfaces of the clay layer use the clay's water content and conductivity,
        // whatever the neighbour holds.
        if (k == clayLayer || k + 1 == clayLayer) {
            const double thetaClay = (to[clayLayer] + tm[clayLayer]) / 2;
            K = LayerRelativeConductivity(c, k, thetaClay, fk, a.thetaRes, a.thetaSat) * set.ksatClay;
        } else if (k > L && belowWedge) {
            K = ksat[k];
        } else {
            // The lower layer's value serves again as the upper one of the
            // next interface.
            double kr = cachedLayer == k ? cachedKr
                                         : LayerRelativeConductivity(c, k, (to[k] + tm[k]) / 2, fk, a.thetaRes,
                                                                     a.thetaSat);
            double kr1 = LayerRelativeConductivity(c, k + 1, (to[k + 1] + tm[k + 1]) / 2, fk1, a.thetaRes, a.thetaSat);
            cachedLayer = k + 1;
            // Stored before the ratio limit below, so that the next interface starts from the
            // layer's own value and not from one raised for this pair.
            cachedKr = kr1;
            double ratio = c.soil->maxratio;
            if (k < 0) {
                ratio = c.snow->maxratio;
            } else if (k == 0) {
                ratio = std::max(c.soil->maxratio, c.snow->maxratio);
            }
            // Neither relative conductivity may fall below the other divided by ratio. With ratio
            // 100 and kr1 = 0.5, a kr of 0.001 is raised to 0.005, so a dry layer does not block
            // flow from a wet one.
            if (kr < kr1 / ratio) kr = kr1 / ratio;
            if (kr1 < kr / ratio) kr1 = kr / ratio;
            if (kr == 0) kr = kr1;
            if (kr1 == 0) kr1 = kr;
            const double Kk = kr * ksat[k], Kk1 = kr1 * ksat[k + 1];
            if (k >= L - 1) {
                const double den = Kk1 * dz[k] + Kk * dz[k + 1];
                // Next to the table the two layers act in series, so the less conductive one
                // governs: conductivities 1 and 3 in equally thick layers give 1.5. Farther up the
                // larger value is used, here 3. The zero test covers two layers that both conduct
                // nothing.
                K = den == 0 ? 0 : Kk * Kk1 * (dz[k] + dz[k + 1]) / den;
            } else {
                K = std::max(Kk, Kk1);
            }
        }
        q[k] = DarcyFlux(K, a.h[k], a.h[k + 1], dz[k], dz[k + 1]);
        // Water never rises from the soil into the snow pack.
        if (k == 0 && q[k] > 0) q[k] = 0;

        const double zc = (a.z[k - 1] + a.z[k]) / 2;
        if ((k >= L && belowWedge) || zc - a.h[k] >= kDrainedSuction) {
            qi[k] = 0;
            continue;
        }
        double lateral = 0;
        const bool wedgeInterflow = set.arcVegMethod == 1 && wedge > 0 && k >= wedge;
        // Water moves sideways where the layer below conducts less and holds it up, or from the
        // ice wedge downward under method 1.
        if (ksat[k + 1] < ksat[k] || wedgeInterflow) {
            const double kr = LayerRelativeConductivity(c, k, tm[k], fk, a.thetaRes, a.thetaSat);
            if (k <= 0) {
                lateral = ksat[k] * kr * dz[k] * set.snowDrainageDensity;
            } else if (set.arcVegMethod != 0 &&
                       (set.arcVegMethod != 1 || (c.excessIce && k <= N - 1 && c.excessIce[k] > 0))) {
                lateral = ksat[k] * kr * dz[k];
            } else {
                lateral = ksat[k] * kr * dz[k] * c.drainageDensity * std::min(c.tanBeta, 1.0);
            }
        }
        const bool drains = c.drainageLevel > 0 && k == c.drainageLevel;
        if (!(lateral > 0) && !drains) {
            qi[k] = 0;
            continue;
        }
        // Only the water held above the drained state can leave sideways.
        const double drained = LayerThetaAt(c, k, kDrainedSuction, a.thetaRes, a.thetaSat);
        // The rate that would bring the layer down to its drained content within the step: 0.35
        // against 0.25 in a 0.1 m layer over 3600 s gives about 2.8e-6 m/s. It bounds the drain
        // flow and then the sum of drain and interflow.
        const double e = std::max(0.0, tm[k] - drained) * dz[k] / step;
        if (drains) {
            const double kr = k <= 0 ? c.snow->GetRelativeConductivity(k + c.S, tm[k], fk, -1, -1)
                                     : c.soil->GetRelativeConductivity(k, tm[k], fk, -1, -1);
            const double drain =
                std::min(e, 2 * kr * ksat[k] * dz[k] / drainDistance * set.cellsize / drainDistance);
            drainage += drain;
            lateral += drain;
        }
        qi[k] = std::min(lateral, e);
    }
    // Runs downward once all Darcy fluxes are known: each call sees the already limited flux above
    // and the unlimited one below. At the last interface q[end + 1] is read without being set in
    // this pass, so the caller must supply it.
    for (int k = first + 1; k <= end && k < N; ++k) {
        // The limiter can change a flux's sign, so the snow-soil interface is left out and keeps
        // its ban on upward flow.
        if (k == 0 && first < 0) continue;
        q[k] = LimitInterfaceFlux(c, k, a.z, qi, a.h, to[k], to[k + 1], q[k - 1], q[k], q[k + 1], step, a.thetaRes,
                                  a.thetaSat);
    }
}

}  // namespace fluvor
