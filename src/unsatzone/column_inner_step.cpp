#include "unsatzone/column_inner_step.h"

#include <algorithm>
#include <cmath>

#include "unsatzone/column_balance.h"
#include "unsatzone/column_fluxes.h"

namespace fluvor {

namespace {


// Removes dt * rate / dz from layer k, never below floor; returns the rate
// that was taken.
double TakeFromLayer(double* theta, int k, double rate, double step, const double* dz, double floor) {
    const double want = step * rate / dz[k];
    const double can = std::max(0.0, theta[k] - floor);
    const double taken = std::min(want, can);
    theta[k] -= taken;
    return taken * dz[k] / step;
}

}  // namespace

double LayerFieldCapacity(const ColumnView& c, int k, const double* thetaRes, const double* thetaSat) {
    // A soil layer of its table's range has its table's value; snow layers
    // and layers whose range excess ice widened are looked up.
    if (k >= 1) {
        const SoilTableEntry& s = *c.soil;
        const auto i = static_cast<std::size_t>(k);
        if (i < s.fieldCapacity.size() && thetaRes[k] == s.theta_res[i] && thetaSat[k] == s.theta_sat[i])
            return s.fieldCapacity[i];
    }
    return LayerThetaAt(c, k, SoilTableEntry::kFieldCapacitySuction, thetaRes, thetaSat);
}

double GroundwaterTableHeight(int l, double theta1, double thetaInLevel, double fc, const double* z, const double* dz,
                              const double* thetaSat) {
    double x;
    if (l == 1 && theta1 > 0.9995 * thetaSat[1])
        x = z[0];
    else if (thetaSat[l] - thetaInLevel <= 0.0001)
        x = z[l - 1];
    else if (thetaInLevel > fc)
        x = z[l] + (thetaInLevel - fc) * dz[l] / (thetaSat[l] - fc);
    else
        x = z[l];
    double h = std::max(z[l], x);
    if (l > 1) h = std::min(h, z[l - 1]);
    return h;
}

double WaterAboveFieldCapacity(const ColumnView& c, int N, const double* theta, const double* dz,
                               const double* thetaRes, const double* thetaSat) {
    double water = 0;
    for (int l = 1; l <= N; ++l) water += std::max(0.0, theta[l] - LayerFieldCapacity(c, l, thetaRes, thetaSat)) * dz[l];
    return water;
}

bool MeltExcessIce(int N, double f, const double* qi, const double* thickness, double* ice, double* dz,
                   double* theta, double* hgeo) {
    bool changed = false;
    for (int l = N; l >= 1; --l) {
        const double dzOld = dz[l];
        if (ice[l] > 0 && (qi[l] > 0 || changed)) {
            ice[l] -= qi[l] * f;
            if (ice[l] <= 0 && ice[l] > kColumnNodata) {
                ice[l] = kColumnNodata;
            } else {
                const double d = 1.1 * qi[l] * f / 1000;
                if (d > 0) dz[l] = std::max(thickness[l], dz[l] - d);
            }
            changed = true;
        } else if (ice[l] <= 0 && changed && ice[l] > kColumnNodata) {
            ice[l] = kColumnNodata;
        }
        if (!changed) continue;
        theta[l] *= dzOld / dz[l];
        hgeo[l - 1] = hgeo[l] + dz[l];
    }
    return changed;
}

InnerStepResult RunInnerStep(ColumnView& view, const InnerStepInput& in, InnerStepState& state,
                             const InnerStepArrays& a) {
    InnerStepResult out;
    const int N = view.N;
    const int first = in.first;
    const double dt = in.step;
    const double f = dt * 1000;
    double* theta = a.theta;
    const double* dz = a.dz;

    for (int l = first; l <= N + 1; ++l) {
        a.qb[l] = a.qi[l] = a.qt[l] = a.qe[l] = a.qd[l] = a.q[l] = a.inf[l] = a.exf[l] = a.w[l] = 0;
        a.thetaOld[l] = a.thetaMean[l] = a.thetaFc[l] = theta[l];
    }

    // The cell's land-use layers, or the one layer of the single inputs.
    LanduseLayer single[2];
    double singlePt[2] = {0, in.potentialTranspiration}, singleRt[2] = {0, 0};
    const LanduseLayer* uses = in.landuses;
    int layers = in.landuseLayers;
    double* pt = a.pt;
    double* rt = a.rt;
    if (!uses) {
        single[1] = LanduseLayer{true, in.roots, in.rootDepth, in.coverage};
        uses = single, layers = 1, pt = singlePt, rt = singleRt;
    }
    for (int k = 0; k <= layers; ++k) rt[k] = 0;

    // Snow runoff: on a snow-covered cell a share of the water input runs
    // off over the pack without reaching the soil.
    double W = in.waterInput;
    double R = 0;
    if (in.snowCovered && W > 0) {
        R = W * in.snowRunoffFraction;
        W -= R;
    }

    // Surface water: with ponding the pond first serves the transpiration
    // demand of the land uses, then all surface water of the step stands on
    // the cell.
    const bool ponding = Ponds(in);
    if (ponding) {
        state.pond += R;
        R = 0;
        for (int k = 1; k <= layers; ++k) {
            if (!uses[k].valid) continue;
            const double fromPond = std::min(std::max(0.0, pt[k]), state.pond);
            state.pond -= fromPond;
            pt[k] -= fromPond;
            rt[k] += fromPond;
            out.pondTranspiration += fromPond;
        }
        W += state.pond;
        state.pond = W;
    }
    const double pondBeforeExchange = state.pond;
    double qin = W / f;

    if (in.macropores && !(view.lakeCell && state.pond >= 1.0))
        out.macroporeInfiltration =
            ComputeMacroporeInfiltration(view, qin, dz, a.capacity, a.thetaSat, f, theta, a.w);

    // Roots and soil evaporation, land use by land use, taken at once from
    // the layers; qt and qe gather what every land use took.
    int ne = 1;
    int gwl = std::max(1, std::min(state.groundwaterLevel, N));
    view.groundwaterLevel = gwl;
    {
        for (int l = 0; l <= N; ++l) a.qt[l] = a.qe[l] = a.withdrawals[l] = 0;
        double* qt = a.qtLanduse;
        double* qe = a.qeLanduse;
        EvapotranspirationArrays e;
        e.rootFraction = a.rootFraction, e.transpiration = qt, e.evaporation = qe, e.withdrawals = a.withdrawals,
        e.weights = a.weights;
        double evaporated = 0;
        for (int k = 1; k <= layers; ++k) {
            const LanduseLayer& use = uses[k];
            if (!use.valid) continue;
            // The evaporation demand goes to the lowest land use only.
            const bool lowest = !(k + 1 <= layers && uses[k + 1].valid);
            const double demandE = lowest ? in.potentialEvaporation / f : 0;
            for (int l = 0; l <= N; ++l) qt[l] = qe[l] = 0;
            double rootDepth = use.rootDepth;
            const int nr = std::min(N, DistributeEvapotranspiration(view, use.roots, demandE, dt,
                                                                    view.soil->EvapMaxDepth, rootDepth, use.coverage,
                                                                    std::max(0.0, pt[k]) / f, dz, a.thetaSat,
                                                                    a.thetaRes, theta, a.z, e, N));
            out.rootLayers = std::max(out.rootLayers, nr);
            double taken = 0;
            // Roots below the table draw from the table layer downward, each
            // source only down to field capacity.
            int j = gwl;
            for (int l = 1; l <= nr; ++l) {
                if (l <= gwl) {
                    const double t = TakeFromLayer(theta, l, qt[l], dt, dz, l == 1 ? 0 : a.thetaRes[l]);
                    a.qt[l] += t;
                    taken += t;
                    continue;
                }
                if (j > nr) continue;
                const double th = LayerFieldCapacity(view, j, a.thetaRes, a.thetaSat);
                double d = dt * qt[l] / dz[j];
                while (d > 0) {
                    if (theta[j] - d >= th) {
                        theta[j] -= d;
                        a.qt[j] += d * dz[j] / dt;
                        taken += d * dz[j] / dt;
                        break;
                    }
                    const int old = j++;
                    if (theta[old] <= th) break;
                    const double give = theta[old] - th;
                    theta[old] = th;
                    a.qt[old] += give * dz[old] / dt;
                    taken += give * dz[old] / dt;
                    if (j > nr) break;
                    d = (d - give) * dz[old] / dz[j];
                }
            }
            for (int l = 1; l <= nr && qe[l] > 0; ++l) {
                const double t = TakeFromLayer(theta, l, qe[l], dt, dz, l == 1 ? 0 : a.thetaRes[l]);
                a.qe[l] += t;
                evaporated += t;
                ne = std::max(ne, l);
            }
            rt[k] += taken * f;
        }
        out.evaporation = evaporated * f;
        for (int k = 1; k <= layers; ++k)
            if (uses[k].valid) out.transpiration += rt[k];
        rt[0] = out.transpiration + out.evaporation;
    }

    // Baseflow: water from the groundwater fills the column from its lowest
    // unsaturated layer up; water to the groundwater drains the layers from
    // the table down to their field capacity.
    double QB = in.baseflowRate;
    double baseflowOut = 0;
    if (QB < 0) {
        int l = N;
        while (l >= 1 && theta[l] > 0.9995 * a.thetaSat[l]) --l;
        for (; l >= 1 && QB < 0; --l) {
            const double room = (a.thetaSat[l] - theta[l]) * dz[l] / dt;
            if (-QB < room) {
                a.qb[l] = -QB;
                theta[l] += -QB * dt / dz[l];
                QB = 0;
            } else {
                a.qb[l] = std::max(0.0, room);
                theta[l] = std::max(theta[l], a.thetaSat[l]);
                QB += a.qb[l];
            }
        }
        if (QB < 0) {
            a.qb[0] = -QB;
            QB = 0;
        }
    }
    // With the groundwater model the aquifer fills the column from below:
    // once the saturated layers reaching up from the bottom stand above the
    // table, the table rises to the top of them. It never falls here (the
    // drainage below moves it down) and it never enters a layer that is
    // only moist: the capillary water above the table is not groundwater,
    // and a column not saturated at its bottom keeps its table.
    if (view.settings && view.settings->groundwaterModelOn) {
        int top = N + 1;
        while (top > 1 && theta[top - 1] > 0.9995 * a.thetaSat[top - 1]) --top;
        if (top <= N) gwl = std::min(gwl, top);
    }
    double thetaInLevel = theta[gwl];
    if (QB >= 0) {
        const int tableLayer = gwl;
        for (int l = gwl; l <= N && QB > 0; ++l) {
            a.thetaFc[l] = LayerFieldCapacity(view, l, a.thetaRes, a.thetaSat);
            if (theta[l] <= a.thetaFc[l]) {
                thetaInLevel = l < N ? theta[l + 1] : theta[l];
                gwl = std::min(gwl + 1, N);
                continue;
            }
            const double t = theta[l] - QB * dt / dz[l];
            if (t < a.thetaFc[l]) {
                a.qd[l] = (theta[l] - a.thetaFc[l]) * dz[l] / dt;
                QB -= a.qd[l];
                theta[l] = a.thetaFc[l];
                thetaInLevel = l < N ? theta[l + 1] : theta[l];
                gwl = std::min(gwl + 1, N);
            } else {
                theta[l] = t;
                thetaInLevel = t;
                a.qd[l] = QB;
                QB = 0;
            }
        }
        // The groundwater model's flow has taken this water from the cell
        // already. A table above layers at field capacity (a river's water
        // held over a dry subsoil) gives it from the water it stands on: the
        // layers above the table, from the table up, each down to field
        // capacity. What no layer can give the aquifer's neighbours have
        // received all the same: the caller refuses that water.
        const bool aquiferTookIt = view.settings && view.settings->groundwaterModelOn;
        for (int l = tableLayer - 1; aquiferTookIt && l >= 1 && QB > 0; --l) {
            const double fc = LayerFieldCapacity(view, l, a.thetaRes, a.thetaSat);
            if (theta[l] <= fc) continue;
            const double give = std::min(QB, (theta[l] - fc) * dz[l] / dt);
            theta[l] -= give * dt / dz[l];
            a.qd[l] += give;
            QB -= give;
        }
        // The aquifer takes no more than the water above field capacity the
        // column held as the sub-step began; what the roots took from it
        // since, or what the inner steps before this one moved, the column
        // gives from the rest of its water, from the bottom up, each layer
        // down to its residual content.
        for (int l = N; aquiferTookIt && l >= 1 && QB > 0; --l) {
            if (theta[l] <= a.thetaRes[l]) continue;
            const double give = std::min(QB, (theta[l] - a.thetaRes[l]) * dz[l] / dt);
            theta[l] -= give * dt / dz[l];
            a.qd[l] += give;
            QB -= give;
        }
        if (aquiferTookIt && QB > 0) out.unmetBaseflow = QB * f;
    }
    double bf = in.baseflowRate - std::max(0.0, QB);
    for (int l = 1; l <= N; ++l) baseflowOut += a.qd[l] - a.qb[l];
    out.baseflow = (baseflowOut - a.qb[0]) * f;
    view.baseflow = bf;
    view.groundwaterLevel = gwl;

    // The iteration starts from what roots, evaporation and baseflow left:
    // that water stays taken.
    for (int l = first; l <= N + 1; ++l) a.thetaOld[l] = a.thetaMean[l] = theta[l];

    const bool buffered = N < kBufferedBalanceLayers && view.S == 0;
    double tol = in.maxError;
    int ziter = 0;
    double err = 0, qdr = 0, qrin = 0, qrex = 0, meanSuction = 0;
    LayerFluxArrays fa;
    fa.q = a.q, fa.qi = a.qi, fa.inf = a.inf, fa.exf = a.exf, fa.riverConcentrations = a.riverConc,
    fa.ksat = a.ksat, fa.thetaRes = a.thetaRes, fa.thetaSat = a.thetaSat, fa.thetaOld = a.thetaOld,
    fa.thetaMean = a.thetaMean, fa.z = a.z, fa.h = a.h, fa.dz = a.dz;
    BalanceArrays ba;
    ba.inf = a.inf, ba.exf = a.exf, ba.thetaOld = a.thetaOld, ba.theta = theta, ba.thetaSat = a.thetaSat,
    ba.thetaRes = a.thetaRes, ba.q = a.q, ba.qi = a.qi, ba.dz = a.dz;
    double clipped = 0;
    do {
        ComputeHydraulicHeads(view, first, ziter, ne, meanSuction, a.inf, a.exf, a.suctionOld, a.thetaOld,
                              a.thetaMean, a.h, a.z, a.thetaRes, a.thetaSat);
        ComputeLayerFluxes(view, first, ne, in.drainDistance, qin, dt, in.clayLayer, fa, qdr, qrin, qrex);
        if (buffered)
            BalanceLayerFluxesBuffered(view, first, 10, ne, dt, ba, qrin, qrex);
        else
            BalanceLayerFluxes(view, first, 10, ne, dt, ba, qrin, qrex);
        ++ziter;
        if (ziter == 21) tol = 5 * in.maxError;
        int averaging = 0;
        err = UpdateWaterContents(view, first, ziter, ne, dt, a.inf, a.exf, theta, a.thetaMean, a.thetaOld, a.q,
                                  a.qi, dz, averaging, clipped);
    } while (!(err <= tol || static_cast<double>(ziter) >= in.maxIterations));
    out.iterations = ziter;
    out.error = err;
    // The river gave what the column finally took, no more: the reservation
    // of the iteration becomes the cell's draw on its sub-basin's river, for
    // this inner step's share of the sub-step.
    if (view.riverRecord > 0) SettleRiverWithdrawal(view, qrin, in.innerSteps);
    out.riverInfiltration = qrin * f;
    out.riverExfiltration = qrex * f;
    out.clipped = clipped;

    double qint = 0;
    for (int l = 1; l <= N; ++l) qint += a.qi[l];
    // Water leaving the snow layers sideways runs off over the surface, as
    // does the snow runoff split off the input.
    double snowLateral = R / f;
    for (int l = first + 1; l <= 0; ++l) snowLateral += a.qi[l];

    // Groundwater table inside the column.
    const int l = gwl;
    const double hold = a.z[0] + state.groundwaterDistance;
    const double fc = LayerFieldCapacity(view, l, a.thetaRes, a.thetaSat);
    {
        const double o = a.q[l - 1] + a.qt[l] + a.qe[l] + a.qi[l] + a.exf[l] - a.inf[l];
        if (o > 0) thetaInLevel = std::max(thetaInLevel - o * dt / dz[l], fc);
    }
    const double h = GroundwaterTableHeight(l, theta[1], thetaInLevel, fc, a.z, dz, a.thetaSat);
    out.tableFell = h < hold;
    state.groundwaterDistance = h - a.z[0];
    state.groundwaterLevel = gwl;
    state.thetaInGroundwaterLevel = thetaInLevel;
    view.groundwaterDistance = state.groundwaterDistance;
    out.recharge = ComputeGroundwaterRecharge(view, gwl, gwl, hold, h, dt, f, a.z, theta, a.thetaSat,
                                              a.thetaOld, a.qb, dz, a.q, qrin, qrex);

    // Surface balance at the top of the column (of the pack when the cell
    // holds snow layers); what enters the soil crosses index 0.
    const double q0 = a.q[first];
    const double P = ponding ? state.pond - out.macroporeInfiltration : 0;
    double X, qdir;
    if (q0 < 0) {
        X = std::max(0.0, (qin + q0 + snowLateral) * f - P);
    } else {
        X = std::max(0.0, (qin + snowLateral) * f - P);
    }
    if (a.q[0] < 0) out.totalInfiltration = -a.q[0] * f;
    if (first < 0) out.snowIntoSoil = out.totalInfiltration;
    qdir = X / f + a.qb[0];
    if (ponding) {
        // What stayed on the surface after infiltration and macropores is
        // the new pond; only what stands above the limit runs off. A lake's
        // cell keeps it all: spilled here, the water the lake books as its
        // rain would leave it a second time as runoff.
        const double rest = std::max(0.0, (a.qb[0] + qin + q0 + snowLateral) * f);
        const double limit = in.lakePond ? rest : in.maxPonding;
        qdir = std::max(0.0, rest - limit) / f;
        state.pond = std::min(rest, limit);
        out.pondExchange = rest - pondBeforeExchange;
        X = 0;
    }
    // Silting-up water meant as direct runoff never enters the soil, and it
    // runs off whether the cell ponds or not.
    out.directRunoff = qdir * f + in.siltingUpRunoff;
    out.infiltrationExcess = X;
    out.interflow = qint * f;
    out.drainage = qdr * f;
    return out;
}

}  // namespace fluvor
