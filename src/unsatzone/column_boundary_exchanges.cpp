/*
 * Works out what enters and leaves one soil column at its boundaries: evapotranspiration, exchange
 * with a river, recharge of the groundwater, and infiltration through the matrix and through
 * macropores. Layers count from 1 at the top; z[k] is the lower edge of layer k and z[0] the
 * surface. Results go into the caller's arrays and references. The river record is shared between
 * threads, so cells reserve water in it under a critical section and later swap the reservation
 * for what they really drew.
 */
#include "unsatzone/column_boundary_exchanges.h"

#include <algorithm>
#include <cmath>

#include "unsatzone/column_fluxes.h"

namespace fluvor {

namespace {

constexpr double kDrainedSuction = 3.45;

}  // namespace

// Root weights are made first, then cut by water stress, and what the roots cannot take is offered
// to evaporation. rootDepth is raised to the top layer's thickness in the caller's variable too.
// withdrawals is added to, so it must hold valid values on entry. Returns the deepest rooted
// layer.
int DistributeEvapotranspiration(const ColumnView& c, const RootUptakeParameters& p, double potentialEvaporation,
                                 double step, double evaporationDepth, double& rootDepth, double coverage,
                                 double potentialTranspiration, const double* dz, const double* thetaSat,
                                 const double* thetaRes, const double* theta, const double* z,
                                 const EvapotranspirationArrays& a, int redistributionLimit) {
    const int N = c.N;
    if (rootDepth < dz[1]) rootDepth = dz[1];
    const double R = rootDepth;
    const double rootBottom = z[0] - R - 1e-5;
    double* weight = a.weights;
    int nr = 0;
    double weightSum = 0;
    for (int k = 1; k <= N; ++k) {
        const bool full = z[k] > rootBottom;
        const double G = full ? dz[k] : z[k - 1] - rootBottom;
        if (G <= 0) break;
        const double middle = z[0] - z[k - 1] + G / 2;
        a.rootFraction[k] = G / R;
        // The density falls to 0 at the root depth, and a positive rootDist shifts weight
        // downwards. With rootDist 0, R = 1 and two layers of 0.5 the raw weights are 0.375 and
        // 0.125, which become 0.75 and 0.25 once divided by their sum.
        weight[k] = (middle * p.rootDist / R + 1) * (1 - middle / R) * G / R;
        weightSum += weight[k];
        nr = k;
        if (!full) break;
    }
    for (int k = 1; k <= nr; ++k) weight[k] = weightSum > 0 ? weight[k] / weightSum : 0;

    // Water stress: the share a stressed layer cannot take moves to the layer
    // below (at most twice that layer's own share), the rest is left to the
    // soil evaporation.
    double lost = 0;
    const int reach = std::min(nr, redistributionLimit);
    for (int k = 1; k <= nr; ++k) {
        const double fu = c.fu ? c.fu[k] : 1;
        const double effective = fu < 1 ? thetaRes[k] + fu * theta[k] : theta[k];
        double dry = c.soil->GetThetaFromSuction(k, p.hReduDry, thetaRes[k], thetaSat[k]);
        if (!(dry > thetaRes[k]))
            dry = (2 * c.soil->theta_res[static_cast<std::size_t>(k)] + c.soil->theta_sat[static_cast<std::size_t>(k)]) / 3;
        const double wetStart = p.limitReduWet * thetaSat[k];
        double factor = 1;
        // The second test keeps the divisor above 0, so a limitReduWet of 1 switches the wet
        // reduction off. With wetStart 0.38, thetaSat 0.4 and tReduWet 0.5, a content of 0.39
        // gives the factor 0.75.
        if (effective > wetStart && thetaSat[k] > wetStart) {
            const double share = std::min(1.0, (effective - wetStart) / (thetaSat[k] - wetStart));
            factor = 1 - (1 - p.tReduWet) * share;
        } else if (effective <= thetaRes[k]) {
            factor = 0;
        } else if (effective < dry) {
            factor = (effective - thetaRes[k]) / (dry - thetaRes[k]);
        }
        const double unmet = (1 - factor) * weight[k];
        weight[k] *= factor;
        if (unmet <= 0) continue;
        if (k + 1 <= reach) {
            // The layer below is raised before its own stress is tested, so moved demand can be
            // cut and passed on again. With 0.3 unmet and 0.1 below, 0.2 moves, the layer below
            // rises to 0.3 and 0.1 is lost.
            if (unmet <= 2 * weight[k + 1]) {
                weight[k + 1] += unmet;
            } else {
                lost += unmet - 2 * weight[k + 1];
                weight[k + 1] *= 3;
            }
        } else {
            lost += unmet;
        }
    }
    const double demand = potentialTranspiration * coverage;
    for (int k = 1; k <= nr; ++k) {
        a.transpiration[k] = demand * weight[k];
        a.withdrawals[k] += a.transpiration[k];
    }
    double Ep = potentialEvaporation + lost * demand;

    double walked = 0;
    // The top layer takes part whatever its thickness, deeper ones only while their upper edge
    // lies above evaporationDepth. Each draws on what the layers above left of Ep.
    for (int k = 1; k <= N && (k == 1 || walked < evaporationDepth); ++k) {
        const double Tr = k <= nr ? a.transpiration[k] : 0;
        const double fu = c.fu ? c.fu[k] : 1;
        double E = 0;
        if (fu >= 1) {
            // At half saturation the deficit is 0.5 and the layer gives 0.75 of Ep. If its water
            // cannot cover this and the transpiration within the step, evaporation gets only the
            // uncovered share of the content.
            const double deficit = (thetaSat[k] - theta[k]) / thetaSat[k];
            E = (1 - deficit * deficit) * Ep;
            if (theta[k] <= (E + coverage * Tr) * step / dz[k]) E = (1 - coverage) * theta[k] * dz[k] / step;
        } else {
            const double se = (theta[k] - thetaRes[k]) / (thetaSat[k] - thetaRes[k]);
            E = se * Ep * std::max(evaporationDepth - walked, 0.0) / evaporationDepth * fu;
            if (theta[k] - (E + coverage * Tr) * step / dz[k] <= thetaRes[k])
                E = (1 - coverage) * (theta[k] - thetaRes[k]) * dz[k] / step;
        }
        E = std::min(E, Ep);
        a.evaporation[k] = E;
        Ep -= E;
        a.withdrawals[0] += E;
        walked += dz[k];
    }
    return nr;
}

// Can be called repeatedly within a step: inf and exf are cleared first, so an early return means
// no exchange, and a reservation is replaced, not added to. A table at or below the bed makes the
// river lose water, a higher one makes it gain. The totals are per unit of cell area.
void ReinfiltrateRiverWater(const ColumnView& c, double step, int L, double* inf, double* exf,
                            double* riverConcentrations, const double* thetaRes, const double* thetaSat,
                            const double* thetaOld, const double* thetaMean, const double* z, const double* h,
                            const double* dz, double& infiltrationTotal, double& exfiltrationTotal) {
    const ColumnSettings& set = *c.settings;
    const int N = c.N;
    infiltrationTotal = 0;
    exfiltrationTotal = 0;
    for (int k = 1; k <= N; ++k) inf[k] = exf[k] = 0;
    if (set.surfaceWaterInteraction < 1) return;
    if (set.lakeModel != 0) {
        if (set.lakeModel != 1) return;
        if (c.lakeCell && c.pondingStorage >= 1) return;
    }
    if (!(c.riverDepth > 0 && c.riverWidth > 0)) return;
    int B = N;
    for (int k = 1; k <= N; ++k)
        if (z[0] - z[k] >= c.riverDepth) {
            B = k;
            break;
        }
    const double bed = z[0] - c.riverDepth;
    const double table = z[0] + c.groundwaterDistance;
    const double cell2 = set.cellsize * set.cellsize;
    const auto meanTheta = [&](int k) { return (thetaOld[k] + thetaMean[k]) / 2; };

    if (table <= bed) {
        // Losing river.
        if (set.surfaceWaterInteraction < 2 || c.riverRecord <= 0 || !c.riverRecords) return;
        RiverStorageRecord& record = c.riverRecords[c.riverRecord];
        double discharge = 0, velocity = 0, routed[10] = {};
        const int tracers = std::min(c.tracerCount, 9);
#pragma omp critical
        {
            discharge = record.discharge;
            velocity = record.velocity;
            for (int t = 0; t <= tracers; ++t) routed[t] = record.routedFlow[t];
        }
        // Cross section over width gives the water depth: discharge 2, velocity 1 and width 4 put
        // the level 0.5 above the bed.
        const double A = velocity > 0 ? discharge / velocity : 0;
        const double level = bed + A / c.riverWidth;
        const double head = L < B ? table : h[B];
        double Qi = c.kolmation > 0 ? std::max(0.0, (level - head) * c.kolmation * c.riverWidth * set.cellsize) : 0;
        // The layers that can take river water: from the bed down to the
        // table, then up from the bed to the layer holding the water level.
        const double levelDepth = c.riverDepth - A / c.riverWidth;
        const auto room = [&](int k) { return std::max(0.0, (thetaSat[k] - meanTheta(k)) * dz[k] / step); };
        double placeable = 0;
        for (int k = B; k <= L && k <= N; ++k) placeable += room(k);
        for (int k = B - 1; k >= 1 && z[0] - z[k - 1] >= levelDepth; --k) placeable += room(k);
        Qi = std::min(Qi, placeable * cell2);
        // Test and reserve in one section: what this cell already holds
        // reserved counts as available to it.
        double held = c.riverReservation ? *c.riverReservation : 0;
#pragma omp critical
        {
            const double available = record.discharge / set.subSteps - record.withdrawal + held;
            Qi = std::max(0.0, std::min(Qi, available));
            // Books only the difference to the earlier reservation: with 0.02 held and 0.03
            // granted now, the withdrawal grows by 0.01.
            record.withdrawal += Qi - held;
        }
        if (c.riverReservation) *c.riverReservation = Qi;
        double rest = Qi / cell2;
        infiltrationTotal = rest;
        const auto fill = [&](int k) {
            const double take = std::min(rest, room(k));
            inf[k] = take;
            rest -= take;
            // Past the water (word 0) the record holds the river's tracer
            // concentrations, which the water brings into the layer.
            if (riverConcentrations && take > 0)
                for (int t = 1; t <= tracers; ++t)
                    riverConcentrations[k * c.tracerCount + t - 1] = routed[t];
        };
        for (int k = B; k <= L && k <= N && rest > 0; ++k) fill(k);
        for (int k = B - 1; k >= 1 && z[0] - z[k - 1] >= levelDepth && rest > 0; --k) fill(k);
        infiltrationTotal -= rest;
        return;
    }

    // Gaining river: the groundwater above the bed drains into it.
    double Qe = c.kolmation * (table - bed) * c.riverWidth / set.cellsize;
    if (!(Qe > 0)) return;
    exfiltrationTotal = Qe;
    const int layer = std::min(std::max(L, 1), N);
    // Taken from the table's layer alone; this one value also serves for the layers between it and
    // the bed.
    const double drainable =
        std::max(0.0, meanTheta(layer) - LayerThetaAt(c, layer, kDrainedSuction, thetaRes, thetaSat));
    const auto take = [&](int k, double thickness) {
        const double amount = std::min(Qe, drainable * std::max(0.0, thickness) / step);
        exf[k] += amount;
        Qe -= amount;
    };
    if (layer >= B) {
        take(layer, std::min(table, z[layer - 1]) - std::max(bed, z[layer]));
    } else {
        take(layer, std::min(table, z[layer - 1]) - z[layer]);
        for (int k = layer + 1; k < B; ++k) take(k, dz[k]);
        take(B, z[B - 1] - bed);
    }
    exfiltrationTotal -= Qe;
}

// Belongs after the last ReinfiltrateRiverWater call of an inner step. It replaces the reservation
// by this inner step's share of the infiltrated water, then clears it so that it is not released
// twice.
void SettleRiverWithdrawal(const ColumnView& c, double infiltrationRate, int innerSteps) {
    if (c.riverRecord <= 0 || !c.riverRecords) return;
    RiverStorageRecord& record = c.riverRecords[c.riverRecord];
    const double held = c.riverReservation ? *c.riverReservation : 0;
    const double drawn =
        infiltrationRate * c.settings->cellsize * c.settings->cellsize / static_cast<double>(std::max(1, innerSteps));
#pragma omp critical
    record.withdrawal += drawn - held;
    if (c.riverReservation) *c.riverReservation = 0;
}

// Positive towards the groundwater; q counts upwards, hence the minus with an external table. o
// and n are the layers of the old and new table. Baseflow is added to the storage change because
// that water passed the table without raising it.
double ComputeGroundwaterRecharge(const ColumnView& c, int o, int n, double gOld, double gNew, double step,
                                  double m, const double* z, const double* theta, const double* thetaSat,
                                  const double* thetaOld, const double* qb, const double* dz, const double* q,
                                  double infiltrationTotal, double exfiltrationTotal) {
    if (c.settings->externalGroundwaterTable) return n < 2 ? 0 : -(m * q[n - 1]);
    double recharge = 0;
    if (o == n) {
        if (gNew <= gOld) {
            // Solves the layer mean for the part above the table. With dz 1, theta 0.30, thetaSat
            // 0.4 and the table 0.4 above the lower edge, that part holds (0.30 - 0.16) / 0.6 =
            // 0.233, so a fall of 0.1 gives about -16.7 mm.
            const double H = z[n - 1] - gNew;
            if (H != 0)
                recharge = (thetaSat[n] - (dz[n] * theta[n] - (gNew - z[n]) * thetaSat[n]) / H) * (gNew - gOld) * 1000;
        } else {
            const double H = z[n - 1] - gOld;
            if (H != 0)
                recharge =
                    (thetaSat[n] - (dz[n] * thetaOld[n] - (gOld - z[n]) * thetaSat[n]) / H) * (gNew - gOld) * 1000;
        }
    } else if (o < n) {
        // The table fell through several layers: the drained part of layer o counts by its free
        // pore space, the layers below it by the water they lost.
        recharge = (thetaSat[o] - theta[o]) * (z[o] - gOld) * 1000;
        for (int k = o + 1; k <= n; ++k) recharge -= (thetaOld[k] - theta[k]) * dz[k] * 1000;
    } else {
        for (int k = n + 1; k <= o; ++k) recharge += (theta[k] - thetaOld[k]) * dz[k] * 1000;
        recharge += (thetaSat[n] - (theta[n] - step * qb[n] / dz[n])) * (gNew - z[n]) * 1000;
    }
    recharge += m * (c.baseflow + qb[0]);
    if (c.settings->groundwaterModelOn) recharge += m * (exfiltrationTotal - infiltrationTotal);
    return recharge;
}

// r comes in as the water offered and goes out as what infiltrates; excess is the rest. The
// saturation flag lasts between calls: once it is set, the time to saturation is taken as 0.
void ComputeInfiltration(const ColumnView& c, int limitingLayer, double& depthUsed, const double* dz,
                         const double* z, const double* theta, double& r, double& excess, double m) {
    const SoilTableEntry& soil = *c.soil;
    double D = -c.groundwaterDistance;
    if (c.hasLimitingLayer && limitingLayer > 0) {
        D = z[0] - z[limitingLayer - 1];
        if (D <= dz[1]) D = dz[1] + 0.01;
    }
    D = std::min(D, 1.0);
    depthUsed = D;
    double S = IntegrateProfile(soil, dz, theta, 0, 0, D);
    // A table at or above the surface leaves no free pore volume.
    if (S == kColumnNodata) S = 1;
    // The pore volume below the top layer; a one-layer soil has only its own.
    const std::size_t poreLayer = soil.layerCount >= 2 ? 2 : 1;
    double F = (1 - S) * soil.theta_sat[poreLayer];
    double Fmm = F * 1000;
    if (F < 0) F = Fmm = 0;
    const double K1 = m * soil.GetKsat()[1];
    double& flag = *c.saturationFlag;
    // Past this branch r > K1 > 0 holds, which the divisions for ts need. Inside it only the pore
    // volume limits r, so with F at 0 all of it becomes excess.
    if (r <= K1 || K1 <= 0 || F <= 0) {
        if (r <= Fmm) {
            excess = 0;
            flag = 0;
        } else {
            excess = r - Fmm;
            r = Fmm;
            flag = 1;
        }
        return;
    }
    const double M = F * soil.suction;
    double ts = 0, f = 1;
    if (flag < 0.5) {
        // ts is the part of the step before the surface saturates. For r = 20, K1 = 10 and M = 10
        // it is 0.5, so Fs = 10, K = 5 and I = 2.5 + sqrt(150 + 6.25 + 100) = 18.5; the excess is
        // 1.5 if the pores hold that much.
        ts = (M / r) / (r / K1 - 1);
        if (ts > 1) {
            excess = 0;
            flag = 0;
            return;
        }
        f = 1 - ts;
    }
    const double Fs = ts * r;
    const double K = K1 * f;
    const double I = K / 2 + std::sqrt((2 * M + Fs) * K + K * K / 4 + Fs * Fs);
    double infiltration = r < I ? r : std::max(0.0, I);
    infiltration = std::min(infiltration, Fmm);
    excess = r - infiltration;
    r = infiltration;
    flag = 1;
}

// Fills layers from the deepest one reached upwards with water above PMacroThresh, raising theta
// in place. What finds no room stays in r. w and capacity are cleared before the tests, so they
// read 0 when nothing enters. Returns the amount in mm.
double ComputeMacroporeInfiltration(const ColumnView& c, double& r, const double* dz, double* capacity,
                                    const double* thetaSat, double m, double* theta, double* w) {
    const SoilTableEntry& soil = *c.soil;
    const int N = c.N;
    for (int k = 1; k <= N; ++k) w[k] = capacity[k] = 0;
    if (r <= soil.PMacroThresh) return 0;
    if (soil.MacroDepth - dz[1] / 2 <= 0) return 0;
    int deepest = 0;
    double top = 0;
    for (int k = 1; k <= N; ++k) {
        const double centre = top + dz[k] / 2;
        if (!(centre < soil.MacroDepth)) break;
        capacity[k] = soil.MacroCapacity * std::pow(soil.CapacityRedu, centre);
        deepest = k;
        top += dz[k];
    }
    double excess = std::min(soil.MacroCapacity, r - soil.PMacroThresh);
    double total = 0;
    for (int k = deepest; k >= 1 && excess > 0; --k) {
        const double free = (thetaSat[k] - theta[k]) * dz[k] * 1000;
        double taken = 0;
        // Either test is enough, because the branches below take the smaller of excess and
        // capacity, which then fits into the free pores.
        if (free > 0 && (excess * m <= free || capacity[k] * m <= free)) {
            if (excess <= capacity[k]) {
                taken = excess * m;
                excess = 0;
            } else {
                taken = capacity[k] * m;
                excess -= capacity[k];
            }
        } else {
            // Filled to saturation; a layer already above it gives nothing.
            taken = std::max(0.0, free);
            excess -= taken / m;
        }
        theta[k] += taken / (dz[k] * 1000);
        w[k] = taken / m;
        total += taken;
    }
    r -= total / m;
    return total;
}

}  // namespace fluvor
