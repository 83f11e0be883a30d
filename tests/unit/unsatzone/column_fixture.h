// A small soil column for the column kernels: a soil type read from a
// MultipleHorizons block (one horizon per layer), the cell bounds equal to the
// table's, and work arrays addressable from -S-1 to N+S+2.
#pragma once

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "tables/soil_table_entry.h"
#include "unsatzone/column_fluxes.h"

namespace fluvor::test {

// Van Genuchten parameters of a soil.
struct SoilParameters {
    // Tests fill these fields by position, as in {0.6, 0.02, 10, 2.5} for snow, so their order
    // must stay. alpha is per metre of suction.
    double thetaSat = 0.43, thetaRes = 0.078, alpha = 3.6, n = 1.56;
};

// The soil goes through ReadEntry as text instead of being set field by field. thickness and ksat
// need one value per layer, while the van Genuchten values are written once for all layers.
// extraKeys lands just before the closing brace and brings its own semicolon, as in "maxratio =
// 10;".
inline SoilTableEntry MakeSoil(const std::vector<double>& thickness, const std::vector<double>& ksat,
                               const SoilParameters& p = {}, const std::string& extraKeys = "") {
    std::ostringstream keys;
    // Seventeen significant digits carry a double through text unchanged; with fewer, the soil
    // could differ from the numbers the tests compute with.
    keys.precision(17);
    keys << "1 soil { method = MultipleHorizons; layers =";
    for (std::size_t i = 0; i < thickness.size(); ++i) keys << " 1";
    keys << "; ksat =";
    for (double k : ksat) keys << ' ' << k;
    keys << "; theta_sat = " << p.thetaSat << "; theta_res = " << p.thetaRes << "; alpha = " << p.alpha
         << "; Par_n = " << p.n << "; thickness =";
    for (double t : thickness) keys << ' ' << t;
    keys << "; " << extraKeys << " }\n";
    SoilTableEntry soil(1);
    soil.ReadEntry(nullptr, keys.str(), "MultipleHorizons");
    return soil;
}

struct Column {
    static constexpr int kPad = 4;

    // Water contents, heads and ksat start at zero. A test sets the contents and, where needed,
    // the table, then calls Heads before it computes fluxes.
    Column(const std::vector<double>& thickness, const std::vector<double>& conductivity,
           const SoilParameters& p = {}, const std::string& extraKeys = "", int snowLevels = 0)
        : N(static_cast<int>(thickness.size())), S(snowLevels),
          soil(MakeSoil(thickness, conductivity, p, extraKeys)) {
        // Index 0 sits S + kPad places into each array. With N = 3 and S = 1 there are 15 values,
        // addressed from -5 to 9.
        const std::size_t size = static_cast<std::size_t>(N + 2 * S + 2 * kPad + 2);
        for (auto* a : {&dzS, &zS, &hS, &thetaOldS, &thetaMeanS, &thetaS, &thetaResS, &thetaSatS, &fuS, &qS, &qiS,
                        &infS, &exfS, &ksatS, &suctionOldS, &wS, &capS, &rootS, &trS, &esS, &withdrawS, &weightS,
                        &qbS, &concS})
            a->assign(size, 0.0);
        // Comes after the arrays have their final size, since assign can reallocate and leave
        // earlier pointers dangling.
        Bind();
        z[0] = 100;
        // Only layers 1..N are filled; a test with snow sets index 0 and z[-1] itself.
        for (int k = 1; k <= N; ++k) {
            dz[k] = thickness[static_cast<std::size_t>(k - 1)];
            z[k] = z[k - 1] - dz[k];
            thetaRes[k] = p.thetaRes;
            thetaSat[k] = p.thetaSat;
            fu[k] = 1;
        }
        view.settings = &settings;
        view.soil = &soil;
        view.N = N;
        view.S = S;
        // The table starts one metre below the column: three layers of 0.6 m in total give level 4
        // and distance -1.6.
        view.groundwaterLevel = N + 1;
        view.groundwaterDistance = -(100 - z[N]) - 1;
        view.fu = fu;
        view.saturationFlag = &saturation;
        view.riverReservation = &reservation;
    }
    // A copy would keep pointers into the arrays, soil and settings of its source.
    Column(const Column&) = delete;

    void Bind() {
        const auto at = [&](std::vector<double>& v) { return v.data() + S + kPad; };
        dz = at(dzS), z = at(zS), h = at(hS), thetaOld = at(thetaOldS), thetaMean = at(thetaMeanS),
        theta = at(thetaS), thetaRes = at(thetaResS), thetaSat = at(thetaSatS), fu = at(fuS), q = at(qS),
        qi = at(qiS), inf = at(infS), exf = at(exfS), ksat = at(ksatS), suctionOld = at(suctionOldS), w = at(wS),
        cap = at(capS), root = at(rootS), tr = at(trS), es = at(esS), withdraw = at(withdrawS),
        weight = at(weightS), qb = at(qbS), conc = at(concS);
    }

    // Every layer at one water content (old, mean and current).
    void SetTheta(int k, double value) { thetaOld[k] = thetaMean[k] = theta[k] = value; }

    double Depth(int k) const { return z[0] - z[k]; }

    // Heads follow from the water contents and table at the time of the call, so a change to
    // either needs a new call. first is the uppermost index, -1 with one snow level.
    void Heads(int first = 0) {
        double mean = 0;
        ComputeHydraulicHeads(view, first, 0, 1, mean, inf, exf, suctionOld, thetaOld, thetaMean, h, z, thetaRes,
                              thetaSat);
    }

    // Passes the column's own pointers, so what a kernel writes to q or ksat is read back from
    // this Column.
    LayerFluxArrays Fluxes() const {
        LayerFluxArrays a;
        a.q = q, a.qi = qi, a.inf = inf, a.exf = exf, a.riverConcentrations = conc, a.ksat = ksat,
        a.thetaRes = thetaRes, a.thetaSat = thetaSat, a.thetaOld = thetaOld, a.thetaMean = thetaMean, a.z = z,
        a.h = h, a.dz = dz;
        return a;
    }

    int N, S;
    SoilTableEntry soil;
    SoilTableEntry snow;
    ColumnSettings settings;
    ColumnView view;
    double saturation = 0, reservation = 0;
    std::vector<double> dzS, zS, hS, thetaOldS, thetaMeanS, thetaS, thetaResS, thetaSatS, fuS, qS, qiS, infS, exfS,
        ksatS, suctionOldS, wS, capS, rootS, trS, esS, withdrawS, weightS, qbS, concS;
    double *dz, *z, *h, *thetaOld, *thetaMean, *theta, *thetaRes, *thetaSat, *fu, *q, *qi, *inf, *exf, *ksat,
        *suctionOld, *w, *cap, *root, *tr, *es, *withdraw, *weight, *qb, *conc;
};

// Darcy's law written out: positive upward, K times the head drop over the
// distance between the layer centres.
inline double Darcy(double K, double hUpper, double hLower, double dzUpper, double dzLower) {
    // With K = 1e-5, heads 2 and 1 and thicknesses 0.1 and 0.3, the centres are 0.2 apart and the
    // flux is -5e-5, downward.
    return -K * (hUpper - hLower) / ((dzUpper + dzLower) / 2);
}

}  // namespace fluvor::test
