#include "unsatzone/column_balance.h"

#include <algorithm>
#include <cmath>

namespace fluvor {

namespace {

// The correction on whatever arrays hold the column; the in-place and the
// buffered form both run exactly this code, so they agree bit for bit.
struct BalanceColumn {
    double* inf;
    double* exf;
    const double* thetaOld;
    double* theta;
    const double* thetaSat;
    const double* thetaRes;
    double* q;
    double* qi;
    const double* dz;
    const double* fu;  // none: no ice
};

// Inlined into both forms, so that the buffered one is compiled knowing that
// its local arrays alias nothing.
[[gnu::always_inline]] inline void BalanceCore(const ColumnSettings& set, double seSnow, double seSoil, int first, int end, int passLimit,
                 double step, const BalanceColumn& a, double& infTotal, double& exfTotal) {
    double* q = a.q;
    double* qi = a.qi;
    const bool riverIn = set.groundwaterModelOn && set.surfaceWaterInteraction >= 2;
    const bool riverOut = set.groundwaterModelOn && set.surfaceWaterInteraction >= 1;
    // What the river infiltration of layer k absorbs of x; returns the rest.
    const auto absorbByInfiltration = [&](int k, double x) {
        if (!riverIn || !(a.inf[k] > 0) || !(x > 0)) return x;
        const double part = std::min(x, a.inf[k]);
        a.inf[k] -= part;
        infTotal -= part;
        return x - part;
    };
    const auto coverByExfiltration = [&](int k, double x) {
        if (!riverOut || !(a.exf[k] > 0) || !(x > 0)) return x;
        const double part = std::min(x, a.exf[k]);
        a.exf[k] -= part;
        exfTotal -= part;
        return x - part;
    };
    // A positive q[k] after a deficit correction: interflow gives way first,
    // then the exfiltration; what neither covers is not drawn from below.
    const auto settleRise = [&](int k) {
        if (!(q[k] > 0)) return;
        if (qi[k] > 0) {
            if (qi[k] >= q[k]) {
                qi[k] -= q[k];
                q[k] = 0;
            } else {
                q[k] -= qi[k];
                qi[k] = 0;
            }
        } else if (riverOut && a.exf[k] > 0) {
            q[k] = coverByExfiltration(k, q[k]);
        } else {
            q[k] = 0;
        }
    };

    // The content of layer k that the fluxes as they stand give.
    const auto content = [&](int k) {
        return a.thetaOld[k] + (q[k] - q[k - 1] - qi[k] - a.exf[k] + a.inf[k]) * step / a.dz[k];
    };
    bool changed = true;
    for (int pass = 0; changed && pass < passLimit; ++pass) {
        changed = false;
        for (int k = end; k >= first + 1; --k) {
            const double dz = a.dz[k];
            const double theta = content(k);
            a.theta[k] = theta;
            const double ice = a.fu ? 1 - a.fu[k] : 0;
            const double se = k <= 0 ? seSnow : seSoil;
            const double low = a.thetaRes[k] + ice * se * (a.thetaOld[k] - a.thetaRes[k]);
            if (theta > a.thetaSat[k]) {
                changed = true;
                const double E = (theta - a.thetaSat[k]) * dz / step;
                if (q[k - 1] <= 0 && q[k] <= 0) {
                    q[k - 1] += E;
                    if (q[k - 1] > 0) q[k - 1] = absorbByInfiltration(k, q[k - 1]);
                } else if (q[k - 1] <= 0) {
                    q[k - 1] += E;
                    if (q[k - 1] > 0) {
                        q[k] -= q[k - 1];
                        q[k - 1] = 0;
                        if (q[k] < 0) {
                            absorbByInfiltration(k, -q[k]);
                            q[k] = 0;
                        }
                    }
                } else if (q[k] >= 0) {
                    q[k] -= E;
                    if (q[k] < 0) q[k] = -absorbByInfiltration(k, -q[k]);
                } else {
                    absorbByInfiltration(k, E);
                }
            } else if (theta < low) {
                changed = true;
                // The deficit to make up; without water to fall back on the
                // flux in question is cancelled.
                bool cancel = false;
                double D = 0;
                if (a.thetaOld[k] > low) {
                    D = (low - theta) * dz / step;
                } else if (a.thetaOld[k] > theta) {
                    D = (a.thetaOld[k] - theta) * dz / step;
                } else {
                    cancel = true;
                }
                if (q[k - 1] <= 0 && q[k] <= 0) {
                    if (cancel) {
                        q[k] = 0;
                    } else {
                        q[k] += D;
                        settleRise(k);
                    }
                } else if (q[k - 1] <= 0) {
                    if (cancel) {
                        qi[k] = 0;
                    } else if (qi[k] > 0) {
                        qi[k] -= D;
                        if (qi[k] <= 0) qi[k] = 0;
                    } else {
                        coverByExfiltration(k, D);
                    }
                } else if (q[k] <= 0) {
                    if (cancel) {
                        q[k - 1] = 0;
                    } else {
                        q[k - 1] -= D;
                        if (q[k - 1] < 0) {
                            q[k] -= q[k - 1];
                            q[k - 1] = 0;
                            settleRise(k);
                        }
                    }
                } else {
                    if (cancel) {
                        q[k - 1] = 0;
                    } else {
                        q[k - 1] -= D;
                        if (q[k - 1] < 0) {
                            if (qi[k] > 0) {
                                if (qi[k] >= -q[k - 1]) {
                                    qi[k] += q[k - 1];
                                    q[k - 1] = 0;
                                } else {
                                    q[k - 1] += qi[k];
                                    qi[k] = 0;
                                }
                            } else {
                                q[k - 1] = -coverByExfiltration(k, -q[k - 1]);
                            }
                        }
                    }
                }
            }
            if (qi[k] < 0) qi[k] = 0;
        }
    }
    // A correction changes a flux after the layers below have taken their
    // contents from it. Passes repeat until one changes nothing, and then every
    // content agrees with the fluxes; when the pass limit ends them first, the
    // contents are made once more from the fluxes as they stand. Otherwise a
    // layer below the reach of the update of the contents keeps water from a
    // flux that was taken back: with the table in the top layer, saturated
    // layers a hair above their porosity (a state rounded to single precision)
    // hand their excess up pass after pass, the layer above hands it on and
    // the flux is cancelled, and that layer gained the excess every inner step.
    if (changed)
        for (int k = end; k >= first + 1; --k) a.theta[k] = content(k);
}

int BalanceEnd(const ColumnView& c, int startLayer, const double* inf, const double* exf) {
    bool bottom = false;
    return std::min(SearchActiveEnd(c, c.groundwaterLevel + 3, startLayer, inf, exf, -9999, bottom) + 2, c.N);
}

}  // namespace

void BalanceLayerFluxes(const ColumnView& c, int first, int passLimit, int startLayer, double step,
                        const BalanceArrays& a, double& riverInfiltration, double& riverExfiltration) {
    const int end = BalanceEnd(c, startLayer, a.inf, a.exf);
    const BalanceColumn column{a.inf, a.exf, a.thetaOld, a.theta, a.thetaSat, a.thetaRes, a.q, a.qi, a.dz, c.fu};
    BalanceCore(*c.settings, c.settings->seSnow, c.settings->seSoil, first, end, passLimit, step, column,
                riverInfiltration, riverExfiltration);
}

void BalanceLayerFluxesBuffered(const ColumnView& c, int first, int passLimit, int startLayer, double step,
                                const BalanceArrays& a, double& riverInfiltration, double& riverExfiltration) {
    if (c.N >= kBufferedBalanceLayers || first < 0) {
        BalanceLayerFluxes(c, first, passLimit, startLayer, step, a, riverInfiltration, riverExfiltration);
        return;
    }
    const int end = BalanceEnd(c, startLayer, a.inf, a.exf);
    // Layers 0..N of the column in local arrays; index 0 holds the surface
    // flux and otherwise unused values.
    constexpr int kSize = kBufferedBalanceLayers + 1;
    // The arrays the correction writes live in local copies; what it only
    // reads is read where it is.
    double inf[kSize], exf[kSize], theta[kSize], q[kSize], qi[kSize];
    // The river terms change only under the groundwater model; otherwise
    // they are read where they are.
    const bool river = c.settings->groundwaterModelOn;
    q[first] = a.q[first];
    for (int k = first + 1; k <= end; ++k) {
        q[k] = a.q[k];
        qi[k] = a.qi[k];
    }
    if (river)
        for (int k = first + 1; k <= end; ++k) {
            inf[k] = a.inf[k];
            exf[k] = a.exf[k];
        }
    const BalanceColumn column{river ? inf : a.inf, river ? exf : a.exf, a.thetaOld, theta, a.thetaSat, a.thetaRes,
                               q, qi, a.dz, c.fu};
    BalanceCore(*c.settings, c.settings->seSnow, c.settings->seSoil, first, end, passLimit, step, column,
                riverInfiltration, riverExfiltration);
    a.q[first] = q[first];
    for (int k = first + 1; k <= end; ++k) {
        a.q[k] = q[k];
        a.qi[k] = qi[k];
        a.theta[k] = theta[k];
    }
    if (river)
        for (int k = first + 1; k <= end; ++k) {
            a.inf[k] = inf[k];
            a.exf[k] = exf[k];
        }
}

double UpdateWaterContents(const ColumnView& c, int first, int iteration, int startLayer, double step,
                           const double* inf, const double* exf, double* theta, double* thetaMean,
                           const double* thetaOld, const double* q, const double* qi, const double* dz,
                           int& averagingCount, double& clippedWater) {
    bool bottom = false;
    const int end = std::min(SearchActiveEnd(c, c.groundwaterLevel, startLayer, inf, exf, -9999, bottom) + 2, c.N);
    double largest = 0;
    clippedWater = 0;
    averagingCount = iteration > 3 ? iteration - 3 : 0;
    for (int k = first + 1; k <= end; ++k) {
        const double unclipped = thetaOld[k] + (q[k] - q[k - 1] - qi[k] - exf[k] + inf[k]) * step / dz[k];
        const double next = std::clamp(unclipped, 0.0, 1.0);
        // What the clip takes away (or adds) is booked, not lost.
        clippedWater += (unclipped - next) * dz[k] * 1000;
        largest = std::max(largest, std::fabs(theta[k] - next));
        if (iteration <= 3) {
            thetaMean[k] = (theta[k] + next) / 2;
        } else {
            const int n = iteration - 3;
            thetaMean[k] = (n * thetaMean[k] + next) / (n + 1);
        }
        theta[k] = next;
    }
    return largest;
}

}  // namespace fluvor
