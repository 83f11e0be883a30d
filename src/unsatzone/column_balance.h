// The flux correction that keeps every layer of a column between its dry
// limit and saturation, and the update of the water contents from the fluxes
// (see column_view.h for the indexing).
#pragma once

#include "unsatzone/column_view.h"

namespace fluvor {

// Arrays of the balance; q, qi, inf and exf are corrected in place, theta is
// written.
struct BalanceArrays {
    double* inf = nullptr;
    double* exf = nullptr;
    const double* thetaOld = nullptr;
    double* theta = nullptr;
    const double* thetaSat = nullptr;
    const double* thetaRes = nullptr;
    double* q = nullptr;
    double* qi = nullptr;
    const double* dz = nullptr;
};

// Largest column the buffered balance holds in its local arrays.
inline constexpr int kBufferedBalanceLayers = 200;

// Repeats passes from the end of the active range up to first+1 while a pass
// changed a flux, at most passLimit passes. The river totals (m/s) follow what
// the correction takes from inf and exf.
void BalanceLayerFluxes(const ColumnView& c, int first, int passLimit, int startLayer, double step,
                        const BalanceArrays& a, double& riverInfiltration, double& riverExfiltration);

// The same on local copies of the column, for N < 200 without snow layers;
// bit-identical to the in-place form.
void BalanceLayerFluxesBuffered(const ColumnView& c, int first, int passLimit, int startLayer, double step,
                                const BalanceArrays& a, double& riverInfiltration, double& riverExfiltration);

// New water contents of layers first+1 .. the end of the active range, clipped
// to 0..1, and the iteration mean. Returns the largest change of theta;
// averagingCount receives the weight of the running mean, clippedWater the
// water (mm) the clip removed in this pass (negative where it added water).
double UpdateWaterContents(const ColumnView& c, int first, int iteration, int startLayer, double step,
                           const double* inf, const double* exf, double* theta, double* thetaMean,
                           const double* thetaOld, const double* q, const double* qi, const double* dz,
                           int& averagingCount, double& clippedWater);

}  // namespace fluvor
