/*
 * Moves snow downhill from cell to cell within each zone and adds it to the packs where it comes
 * to rest. PlanSlides turns the elevation ranking and flow fractions into a list of steps, and
 * SlideSnow walks that list once, releasing snow and passing it on through the mobile grid. Snow
 * caught on the way gathers in the deposition grid and joins the packs only after the walk, so it
 * cannot slide again in the same call. Cells with a glacier carry a second pack, weighted by the
 * glacier's share.
 */
#include "snow/snow_slides.h"

#include <algorithm>

namespace fluvor {

namespace {

// Takes a share of a snow storage away (factor < 1) or adds to it (> 1),
// keeping the liquid share of the pack.
void ScaleStorage(double& total, double& liquid, double& solid, double newTotal) {
    // Needs total > 0, and liquid must be scaled before total is overwritten. Total 10 with liquid
    // 2 scaled to 15 gives liquid 3 and solid 12.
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

namespace {

// Neighbour k is the row above, the column left, the column right and the row below, in that
// order. The weights use the same k, and the fraction grids are numbered k + 1.
constexpr int kRowStep[4] = {-1, 0, 0, 1};
constexpr int kColStep[4] = {0, -1, 1, 0};

}  // namespace

// The loop position is only a rank; the cell itself comes from orderRow and orderCol. The plan
// holds no snow amounts, so it can be reused while zones, order and fractions stay the same.
std::vector<SlideStep> PlanSlides(const SlideGrids& s) {
    std::vector<SlideStep> plan;
    for (int kr = 1; kr <= s.nrows; ++kr)
        for (int kc = 1; kc <= s.ncols; ++kc) {
            if (s.zone[kr][kc] == s.nodata) continue;
            SlideStep step;
            const int r = step.row = static_cast<int>(s.orderRow[kr][kc]);
            const int c = step.col = static_cast<int>(s.orderCol[kr][kc]);
            double W = 0;
            for (int k = 0; k < 4; ++k) {
                const int nr = r + kRowStep[k], nc = c + kColStep[k];
                if (nr < 1 || nr > s.nrows || nc < 1 || nc > s.ncols) continue;
                if (s.zone[nr][nc] == s.nodata || s.zone[nr][nc] != s.zone[r][c]) continue;
                step.weight[static_cast<std::size_t>(k)] = s.fraction[static_cast<std::size_t>(k) + 1][r][c];
                W += step.weight[static_cast<std::size_t>(k)];
            }
            step.passesOn = W > 0;
            // Rescales the usable fractions to a sum of 1, so nothing is lost towards excluded
            // neighbours: 0.5 and 0.3 become 0.625 and 0.375.
            if (step.passesOn)
                for (double& w : step.weight) w /= W;
            plan.push_back(step);
        }
    return plan;
}

void SlideSnow(const SlideGrids& s) { SlideSnow(s, PlanSlides(s)); }

void SlideSnow(const SlideGrids& s, const std::vector<SlideStep>& plan) {
    const bool glacier = s.glacierFraction && s.glacierTotal && s.glacierLiquid && s.glacierSolid;
    auto inDomain = [&](int r, int c) { return s.zone[r][c] != s.nodata; };
    auto share = [&](int r, int c) { return glacier ? std::clamp(s.glacierFraction[r][c], 0.0, 1.0) : 0.0; };
    for (int r = 1; r <= s.nrows; ++r)
        for (int c = 1; c <= s.ncols; ++c) {
            const double v = inDomain(r, c) ? 0.0 : s.nodata;
            s.input[r][c] = s.mobile[r][c] = s.deposition[r][c] = v;
        }

    // The order matters: a cell passes on the mobile snow it has received so far, so its higher
    // neighbours must have had their turn.
    for (const SlideStep& step : plan) {
        const int r = step.row;
        const int c = step.col;
        const double g = share(r, c);
        double& input = s.input[r][c];
        double& S = s.total[r][c];
        const bool hasSnow = S > 0 || (glacier && s.glacierTotal[r][c] > 0);
        input = 0;
        if (hasSnow && !(s.slope[r][c] < s.minSlope)) {
            const double f = s.massFraction;
            if (g < 1 && S > 0) {
                // Input is a mean over the whole cell, while S is a depth on the ice-free part: S
                // = 100, f = 0.1 and g = 0.25 give 7.5, and S drops to 90.
                input = S * f * (1 - g);
                ScaleStorage(S, s.liquid[r][c], s.solid[r][c], S - S * f);
            }
            if (glacier && g > 0 && s.glacierTotal[r][c] > 0) {
                double& Sg = s.glacierTotal[r][c];
                input += Sg * f * g;
                ScaleStorage(Sg, s.glacierLiquid[r][c], s.glacierSolid[r][c], Sg - Sg * f);
            }
        }
        const double m = input + s.mobile[r][c];
        if (!step.passesOn) {
            s.mobile[r][c] = m;
            continue;
        }
        s.mobile[r][c] = 0;
        for (int k = 0; k < 4; ++k) {
            const double d = step.weight[static_cast<std::size_t>(k)] * m;
            if (!(d > 0)) continue;
            const int nr = r + kRowStep[k], nc = c + kColStep[k];
            double& deposition = s.deposition[nr][nc];
            const double limit = s.maxDeposition[nr][nc];
            // With limit 5, deposition 4 and d 3, the neighbour keeps 1 more and 2 stay mobile.
            if (deposition + d > limit) {
                s.mobile[nr][nc] += deposition + d - limit;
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
            // Mobile snow still present lies in cells without an outlet or arrived after the
            // cell's turn; adding it here keeps the mass. Both packs get the full depth D, since
            // their shares 1 - g and g add up to the cell.
            const double D = s.deposition[r][c] + s.mobile[r][c];
            if (g < 1) AddRestingSnow(s.total[r][c], s.liquid[r][c], s.solid[r][c], D);
            if (glacier && g > 0) AddRestingSnow(s.glacierTotal[r][c], s.glacierLiquid[r][c], s.glacierSolid[r][c], D);
        }
}

}  // namespace fluvor
