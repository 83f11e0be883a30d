#include "unsatzone/solute_transport.h"

#include <algorithm>

namespace fluvor {
namespace {

// Below this content a layer's own water carries no non-evaporating solute
// (its concentration would be an amount divided by almost nothing).
constexpr double kThetaCarries = 0.001;
// A scaling above this counts as none: the whole outflow carries the layer's state.
constexpr double kUnscaled = 0.99999;

int ActiveEnd(const SoluteColumn& c) {
    int end = std::clamp(c.groundwaterLayer, 1, c.N);
    while (end < c.N && ((c.inf && c.inf[end + 1] > 0) || (c.exf && c.exf[end + 1] > 0))) ++end;
    return end;
}

// Water reaches layer k from above (the surface for layer 1), else, when it
// comes up from the layer below, from there.
bool FedFromAbove(const SoluteColumn& c, int k) { return c.q[k - 1] < 0; }
bool FedFromBelow(const SoluteColumn& c, int k) { return !FedFromAbove(c, k) && k < c.N && c.q[k] > 0; }

// Amount per unit of moved water content of layer j's own water at the
// start (0 when the layer is too dry to carry any).
double StartAmountPerContent(const SoluteColumn& c, const double* M0, int j) {
    return c.thetaOld[j] > kThetaCarries ? M0[j] / c.thetaOld[j] : 0;
}

// The water a layer passes on beyond its own is what came up into it from
// below. The water rising out of layer j is first its own water and then what
// it passes on, so layer k takes the first part of what layer k+1 sends up;
// every outflow of k shares that water in proportion. While all of it is
// within layer k+1's own water (and no more than comes up) it carries k+1's
// start state; else its mixture, work.mix[k] per unit of flow, is set from
// the bottom up once per tracer.
bool PassesTheStartStateBelow(const SoluteColumn& c, const SoluteWork& w, int k, int end) {
    const double P = w.passing[k];
    const bool belowOverrun = k + 1 <= end && w.frac[k + 1] <= kUnscaled;
    return P <= c.q[k] && (!belowOverrun || P <= w.frac[k + 1] * c.q[k]);
}

// What x (m/s) of the start state of layer j carries (amount, or
// concentration-weighted flow for an evaporating tracer).
double StartStateFlow(const SoluteColumn& c, bool evaporating, const double* s0, int j, double x) {
    return evaporating ? x * s0[j] * (c.step * 1000) : (x * c.step / c.dz[j]) * StartAmountPerContent(c, s0, j);
}

// What x (m/s) of the water layer k passes on from below carries.
double PassingFromBelow(const SoluteColumn& c, const SoluteWork& w, bool evaporating, const double* s0, int k,
                        int end, double x) {
    if (PassesTheStartStateBelow(c, w, k, end)) return StartStateFlow(c, evaporating, s0, k + 1, x);
    return x * w.mix[k];
}

// What the first x (m/s, at most q[k]) of the water rising into layer k
// from below carries.
double RisingFirst(const SoluteColumn& c, const SoluteWork& w, bool evaporating, const double* s0, int k, int end,
                   double x) {
    const int j = k + 1;
    const bool overrun = j <= end && w.frac[j] <= kUnscaled;
    const double own = overrun ? w.frac[j] * c.q[k] : x;
    if (x <= own) return StartStateFlow(c, evaporating, s0, j, x);
    const bool below = j < c.N && c.q[j] > 0;
    return StartStateFlow(c, evaporating, s0, j, own) +
           (below ? PassingFromBelow(c, w, evaporating, s0, j, end, x - own) : 0);
}

// Amount an outflow O (m/s, >= 0) of layer k carries: the scaled share with
// the layer's own water, the rest passing through with the water arriving
// (from above, or from below when the water comes up); limited to maxConc
// times the water moved.
double AmountOut(const SoluteColumn& c, const SoluteWork& w, const double* M, const double* M0, int k, int end,
                 double O, double Os, double maxConc) {
    if (O <= 0) return 0;
    const double m = c.step * 1000;
    double amount = 0;
    if (c.thetaOld[k] > kThetaCarries) amount = (Os * c.step / c.dz[k]) * M[k] / c.thetaOld[k];
    if (w.frac[k] <= kUnscaled) {
        const double passing = O - Os;
        if (FedFromBelow(c, k)) {
            amount += PassingFromBelow(c, w, false, M0, k, end, passing);
        } else if (k == 1) {
            const double surfaceWater = c.surfaceInflow - c.q[0];
            if (surfaceWater > 0) amount += passing * M[0] / surfaceWater;
        } else if (c.thetaOld[k - 1] > kThetaCarries && c.theta[k - 1] > 0) {
            // The water above holds M / (theta dz 1000) concentration units per mm.
            amount += passing * m * M[k - 1] / (c.theta[k - 1] * 1000 * c.dz[k - 1]);
        }
    }
    return std::min(amount, maxConc * O * m);
}

// Concentration-weighted outflow of an evaporating tracer.
double ConcOut(const SoluteColumn& c, const SoluteWork& w, const double* C, const double* C0, int k, int end,
               double O, double Os) {
    if (O <= 0) return 0;
    const double m = c.step * 1000;
    if (w.frac[k] > kUnscaled) return O * C[k] * m;
    if (FedFromBelow(c, k)) return Os * C[k] * m + PassingFromBelow(c, w, true, C0, k, end, O - Os);
    return Os * C[k] * m + (O - Os) * C[k - 1] * m;
}

// Water flowing up out of layer j (the flux Q > 0 across its top) carries
// the layer's state for its scaled share; the rest passes through with the
// water coming up from below it. Returns the amount (non-evaporating) or the
// concentration-weighted flow (evaporating) that leaves layer j upward.
double UpwardOut(const SoluteColumn& c, const SoluteWork& w, const SoluteTracer& tr, const double* s0, int j,
                 int end, double Q) {
    const double m = c.step * 1000;
    // Layers below the transported range are not scaled.
    const double frac = j <= end ? w.frac[j] : 1;
    const double own = frac * Q, passing = frac <= kUnscaled ? Q - own : 0;
    const bool below = passing > 0 && j < c.N && c.q[j] > 0;
    if (tr.evaporating) return own * s0[j] * m + (below ? PassingFromBelow(c, w, true, s0, j, end, passing) : 0);
    double amount = (own * c.step / c.dz[j]) * StartAmountPerContent(c, s0, j);
    if (below) amount += PassingFromBelow(c, w, false, s0, j, end, passing);
    return std::min(tr.maxConc * Q * m, amount);
}

// Solute the macropores carry from the surface load (load0 at the start of
// the call) straight into layer k: a share of the load in proportion to the
// water, at most at the largest concentration; an evaporating tracer enters
// at the load's concentration.
double MacroporeIn(const SoluteColumn& c, const SoluteTracer& tr, double load0, int k) {
    if (!c.w || !(c.w[k] > 0)) return 0;
    const double m = c.step * 1000;
    if (tr.evaporating) return c.w[k] * load0 * m;
    const double surfaceWater = c.surfaceInflow + std::max(0.0, -c.q[0]);
    if (!(surfaceWater > 0)) return 0;
    return std::min(c.w[k] / surfaceWater * load0, tr.maxConc * c.w[k] * m);
}

double RiverConc(const double* riverConc, int tracers, int k, int t) {
    return riverConc ? riverConc[k * tracers + t] : 0;
}

// The part of the first groundwater layer below the column; an aquifer
// thinner than the column adds no water (a negative share would take water
// and solute out of the saturated layers).
double GroundwaterBelow(const SoluteColumn& c) {
    return std::max(0.0, c.aquiferThickness - (c.z[0] - c.z[c.N]));
}

// The water that part holds (m): saturated pores of the column's bottom
// layer, whose material it continues. It is the same whichever layer holds
// the table, so the solute it holds does not change as the table moves.
double WaterBelow(const SoluteColumn& c) { return c.thetaSat[c.N] * GroundwaterBelow(c); }

// drained: the solute the column sent into the groundwater in the call, net
// of what the groundwater's water brought up; it joins the groundwater layer,
// as does what the aquifer's flow brought in (exchange, per m2).
void MixSaturatedAmounts(const SoluteColumn& c, double* M, double* cgw, double drained, double exchange) {
    const int L = std::clamp(c.groundwaterLayer, 1, c.N);
    double A = 0, W = 0;
    for (int k = L; k <= c.N; ++k) {
        A += M[k];
        W += c.dz[k] * c.theta[k];
    }
    if (c.groundwaterModelOn && cgw) {
        A += *cgw * 1000 * WaterBelow(c) + drained + exchange * 1000;
        W += WaterBelow(c);
    }
    for (int k = L; k <= c.N; ++k) M[k] = W > 0 ? c.dz[k] * c.theta[k] * A / W : 0;
    if (c.groundwaterModelOn && cgw) *cgw = W > 0 ? A / W / 1000 : 0;
}

void MixSaturatedConcentrations(const SoluteColumn& c, double* C, double* cgw, double exchange) {
    const int L = std::clamp(c.groundwaterLayer, 1, c.N);
    double solute = 0, water = 0;
    for (int k = L; k <= c.N; ++k) {
        solute += c.theta[k] * C[k] * c.dz[k];
        water += c.theta[k] * c.dz[k];
    }
    if (c.groundwaterModelOn && cgw) {
        solute += *cgw * WaterBelow(c) + exchange;
        water += WaterBelow(c);
    }
    const double mean = water > 0 ? solute / water : 0;
    for (int k = L; k <= c.N; ++k) C[k] = mean;
    if (c.groundwaterModelOn && cgw) *cgw = C[c.N];
}

}  // namespace

void TransportSolutes(const SoluteColumn& c, const SoluteTracer* tracers, int tracerCount, double* const* state,
                      double* const* stateStart, const SoluteWork& w, const SoluteOutputs& out,
                      SoluteFluxReport report, void* reportContext) {
    const int N = c.N;
    const double m = c.step * 1000;
    for (int t = 0; t < tracerCount; ++t) std::copy(state[t], state[t] + N + 1, stateStart[t]);
    if (N < 1) return;

    const int end = ActiveEnd(c);
    for (int k = 1; k <= end; ++k) {
        w.V[k] = c.thetaOld[k] > 0 ? c.thetaOld[k] * c.dz[k] / c.step : 0;
        // Every outflow counts, the water leaving upward across the top too;
        // water coming up from below does not make room for the others.
        const double leaving =
            c.qi[k] + c.qd[k] + c.exf[k] + std::max(0.0, -c.q[k]) + std::max(0.0, c.q[k - 1]);
        w.frac[k] = leaving > w.V[k] && w.V[k] > 0 ? w.V[k] / leaving : 1;
        w.passing[k] = w.frac[k] <= kUnscaled ? leaving - w.V[k] : 0;
        w.qiS[k] = w.frac[k] * c.qi[k];
        w.qdS[k] = w.frac[k] * c.qd[k];
        w.exfS[k] = w.frac[k] * c.exf[k];
        w.qS[k] = w.frac[k] * c.q[k];
    }

    for (int t = 0; t < tracerCount; ++t) {
        const SoluteTracer& tr = tracers[t];
        double* s = state[t];
        const double* s0 = stateStart[t];
        double* cgw = out.groundwaterConc ? out.groundwaterConc + t : nullptr;
        const double gwConc = c.groundwaterModelOn && cgw ? *cgw : 0;
        const double exchange = out.groundwaterExchange ? out.groundwaterExchange[t] : 0;
        out.interflow[t] = 0;
        out.toGroundwater[t] = 0;
        out.exfiltrated[t] = 0;
        for (int k = std::min(end, N - 1); k >= 1; --k)
            if (w.frac[k] <= kUnscaled && c.q[k] > 0 && !PassesTheStartStateBelow(c, w, k, end))
                w.mix[k] = RisingFirst(c, w, tr.evaporating, s0, k, end, std::min(w.passing[k], c.q[k])) /
                           w.passing[k];
        double bottomOfAbove = 0;  // solute leaving the layer above downward (negative: coming up)
        for (int k = 1; k <= end; ++k) {
            // Top of the layer.
            double inTop = 0;
            if (k > 1) {
                inTop = bottomOfAbove;
            } else if (c.q[0] < 0) {
                if (tr.evaporating) {
                    inTop = -c.q[0] * s[0] * m;
                } else {
                    const double surfaceWater = c.surfaceInflow - c.q[0];
                    const double share = surfaceWater > 0 ? (-c.q[0] / surfaceWater) * s[0] : 0;
                    inTop = std::min(share, -tr.maxConc * c.q[0] * m);
                    s[0] -= inTop;
                }
            } else if (c.q[0] > 0) {
                inTop = -UpwardOut(c, w, tr, s0, 1, end, c.q[0]);
                if (!tr.evaporating) s[0] -= inTop;
            }
            // Bottom of the layer: layer N has none; an upward flux brings the
            // state of the layer below as it was at the start.
            double outBottom = 0;
            if (k < N && c.q[k] < 0) {
                outBottom = tr.evaporating ? ConcOut(c, w, s, s0, k, end, -c.q[k], -w.qS[k])
                                           : AmountOut(c, w, s, s0, k, end, -c.q[k], -w.qS[k], tr.maxConc);
            } else if (k < N && c.q[k] > 0) {
                outBottom = -UpwardOut(c, w, tr, s0, k + 1, end, c.q[k]);
            }
            double outInterflow, outDrain, outExf;
            if (tr.evaporating) {
                outInterflow = ConcOut(c, w, s, s0, k, end, c.qi[k], w.qiS[k]);
                outDrain = ConcOut(c, w, s, s0, k, end, c.qd[k], w.qdS[k]);
                outExf = ConcOut(c, w, s, s0, k, end, c.exf[k], w.exfS[k]);
            } else {
                outInterflow = AmountOut(c, w, s, s0, k, end, c.qi[k], w.qiS[k], tr.maxConc);
                outDrain = AmountOut(c, w, s, s0, k, end, c.qd[k], w.qdS[k], tr.maxConc);
                outExf = AmountOut(c, w, s, s0, k, end, c.exf[k], w.exfS[k], tr.maxConc);
            }
            if (c.groundwaterModelOn && c.qb) outDrain -= c.qb[k] * gwConc * m;
            const double inRiver = c.inf[k] > 0 ? c.inf[k] * RiverConc(c.riverConc, tracerCount, k, t) * m : 0;
            const double inMacro = MacroporeIn(c, tr, s0[0], k);
            if (!tr.evaporating) s[0] -= inMacro;

            const double change = inTop - outBottom - outInterflow - outDrain - outExf + inRiver + inMacro;
            if (tr.evaporating) {
                const double water = c.dz[k] * 1000 * c.theta[k];
                s[k] = water != 0 ? (c.thetaOld[k] * 1000 * c.dz[k] * s[k] + change) / water : 0;
                out.interflow[t] += outInterflow / m;
            } else {
                s[k] += change;
                out.interflow[t] += outInterflow;
            }
            out.toGroundwater[t] += outDrain;
            out.exfiltrated[t] += outExf;
            bottomOfAbove = outBottom;
            if (report) report(reportContext, inTop, outBottom, inRiver, k, t);
        }
        // The exchange across the bottom of the active range belongs to the
        // saturated layer below it, which the mixing then spreads.
        if (end < N && !tr.evaporating) s[end + 1] += bottomOfAbove;
        // Macropores reaching below the transported range feed the saturated
        // layers there directly.
        for (int k = end + 1; k <= N; ++k) {
            const double inMacro = MacroporeIn(c, tr, s0[0], k);
            if (inMacro == 0) continue;
            if (tr.evaporating) {
                const double water = c.dz[k] * 1000 * c.theta[k];
                const double before = std::max(0.0, water - c.w[k] * m);
                s[k] = water > 0 ? (before * s[k] + inMacro) / water : 0;
            } else {
                s[k] += inMacro;
                s[0] -= inMacro;
            }
        }

        if (tr.evaporating) {
            out.interflow[t] = c.interflowVolume > 0 ? out.interflow[t] / c.interflowVolume : 0;
            out.toGroundwater[t] = c.baseflow > 0 ? out.toGroundwater[t] / c.baseflow : 0;
            out.exfiltrated[t] =
                c.groundwaterModelOn && c.exfiltrationTotal > 0 ? out.exfiltrated[t] / c.exfiltrationTotal : 0;
            MixSaturatedConcentrations(c, s, cgw, exchange);
        } else {
            MixSaturatedAmounts(c, s, cgw, out.toGroundwater[t], exchange);
        }
    }

    for (int t = 0; t < tracerCount; ++t)
        if (tracers[t].radioactive)
            for (int k = 0; k <= N; ++k) state[t][k] *= tracers[t].decayFactor;
}

}  // namespace fluvor
