#include "snow/snow_slides.h"

#include <algorithm>

namespace fluvor {

namespace {

// Takes a share of a snow storage away (factor < 1) or adds to it (> 1),
// keeping the liquid share of the pack.
void ScaleStorage(double& total, double& liquid, double& solid, double newTotal) {
    liquid = liquid * newTotal / total;
    total = newTotal;
    solid = total - liquid;
}

// Adds snow that came to rest: an empty pack becomes dry snow.
void AddRestingSnow(double& total, double& liquid, double& solid, double amount) {
    if (total > 0) {
        ScaleStorage(total, liquid, solid, total + amount);
    } else {
        liquid = 0;
        total = solid = amount;
    }
}

}  // namespace

void SlideSnow(const SlideGrids& s) {
    const bool glacier = s.glacierFraction && s.glacierTotal && s.glacierLiquid && s.glacierSolid;
    auto inDomain = [&](int r, int c) { return s.zone[r][c] != s.nodata; };
    auto share = [&](int r, int c) { return glacier ? std::clamp(s.glacierFraction[r][c], 0.0, 1.0) : 0.0; };
    for (int r = 1; r <= s.nrows; ++r)
        for (int c = 1; c <= s.ncols; ++c) {
            const double v = inDomain(r, c) ? 0.0 : s.nodata;
            s.input[r][c] = s.mobile[r][c] = s.deposition[r][c] = v;
        }

    for (int kr = 1; kr <= s.nrows; ++kr)
        for (int kc = 1; kc <= s.ncols; ++kc) {
            if (!inDomain(kr, kc)) continue;
            const int r = static_cast<int>(s.orderRow[kr][kc]);
            const int c = static_cast<int>(s.orderCol[kr][kc]);
            const double g = share(r, c);
            const double zone = s.zone[r][c];
            // North, west, east, south: a neighbour of the same zone only.
            const int nr[5] = {0, r - 1, r, r, r + 1};
            const int nc[5] = {0, c, c - 1, c + 1, c};
            double w[5] = {0, 0, 0, 0, 0};
            double W = 0;
            for (int k = 1; k <= 4; ++k) {
                if (nr[k] < 1 || nr[k] > s.nrows || nc[k] < 1 || nc[k] > s.ncols) continue;
                if (s.zone[nr[k]][nc[k]] == s.nodata || s.zone[nr[k]][nc[k]] != zone) continue;
                w[k] = s.fraction[static_cast<std::size_t>(k)][r][c];
                W += w[k];
            }
            if (W > 0)
                for (int k = 1; k <= 4; ++k) w[k] /= W;

            double& input = s.input[r][c];
            double& S = s.total[r][c];
            const bool hasSnow = S > 0 || (glacier && s.glacierTotal[r][c] > 0);
            input = 0;
            if (hasSnow && !(s.slope[r][c] < s.minSlope)) {
                const double f = s.massFraction;
                if (g < 1 && S > 0) {
                    input = S * f * (1 - g);
                    ScaleStorage(S, s.liquid[r][c], s.solid[r][c], S - S * f);
                }
                double& Sg = glacier ? s.glacierTotal[r][c] : S;
                if (glacier && Sg > 0 && g > 0) {
                    input += Sg * f * g;
                    ScaleStorage(Sg, s.glacierLiquid[r][c], s.glacierSolid[r][c], Sg - Sg * f);
                }
            }
            const double m = input + s.mobile[r][c];
            if (!(W > 0)) {
                s.mobile[r][c] = m;
                continue;
            }
            s.mobile[r][c] = 0;
            for (int k = 1; k <= 4; ++k) {
                const double d = w[k] * m;
                if (!(d > 0)) continue;
                double& deposition = s.deposition[nr[k]][nc[k]];
                const double limit = s.maxDeposition[nr[k]][nc[k]];
                if (deposition + d > limit) {
                    s.mobile[nr[k]][nc[k]] += deposition + d - limit;
                    deposition = limit;
                } else {
                    deposition += d;
                }
            }
        }

    for (int r = 1; r <= s.nrows; ++r)
        for (int c = 1; c <= s.ncols; ++c) {
            if (!inDomain(r, c)) continue;
            const double g = share(r, c);
            const double D = s.deposition[r][c] + s.mobile[r][c];
            if (g < 1) AddRestingSnow(s.total[r][c], s.liquid[r][c], s.solid[r][c], D);
            if (glacier && g > 0) AddRestingSnow(s.glacierTotal[r][c], s.glacierLiquid[r][c], s.glacierSolid[r][c], D);
        }
}

}  // namespace fluvor
