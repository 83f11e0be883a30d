/*
 * Works in two stages. During the season, each step feeds running daily means, which drive a 7-day
 * window and from it the largest inundation and the degree-day sum. At season end those two totals
 * set the number of growing periods and the damping of uptake, and nitrogen then moves from soil
 * to plants period by period and partly back through senescence. The retranslocation computed at
 * the end is stored in the cell and feeds growth in the next call. Ice-wedge placement is
 * independent of both stages.
 */
#include "unsatzone/arcveg.h"

#include <algorithm>
#include <cstdlib>

#include "tables/landuse_table_entry.h"

namespace fluvor {

namespace {

constexpr double kFullInundation = 300;     // mm of the 7-day mean
constexpr double kSnowFreeStorage = 0.01;   // mm
constexpr double kSeedBiomass = 0.1;
constexpr double kIceDensityRatio = 0.918;  // of ice to water
constexpr double kNodata = -9999.0;

}  // namespace

// With S equal to E the second branch holds for each J, so the season is the whole year.
bool InArcVegSeason(int J, int S, int E) { return S < E ? S <= J && J < E : J >= S || J < E; }

double DrawUniform() { return static_cast<double>(std::rand()) / RAND_MAX; }

int PlantGrowingPeriods(double gdd, const UniformDraw& draw) {
    if (gdd < 250) return 2;
    if (gdd < 450) return 3;
    // The chance of the higher count rises linearly: 600 degree days give (600 - 450) / 300 = 0.5
    // for 4 periods.
    if (gdd < 750) return draw() < (gdd - 450) / 300 ? 4 : 3;
    if (gdd < 1000) return draw() < (gdd - 750) / 250 ? 5 : 4;
    return 5;
}

double InundationScaling(double I, bool excessIce, const LanduseTableEntry& u) {
    if (I > kFullInundation) return u.GetArcVegInFactFull();
    const double s = std::max(0.0, I) / kFullInundation;
    const double dry = excessIce ? u.GetArcVegInUDIceWdg() : 1.0;
    return (1 - s) * dry + s * u.GetArcVegInFactSome();
}

void ShiftInundationWindow(double* h, double dailyMean) {
    // The oldest day must leave the mean before the shift overwrites h[7].
    h[0] -= h[7] / 7;
    for (int k = 7; k >= 2; --k) h[k] = h[k - 1];
    h[1] = dailyMean;
    h[0] += dailyMean / 7;
}

void AccumulateArcVegStep(ArcVegSeasonCell& c, int J, int waitDays, double P, double stepMinutes, bool endsDay,
                          double airTemperature, double inundation, double snowStorage) {
    if (snowStorage < kSnowFreeStorage && c.snowFree == 0) c.snowFree = J;
    // Zero marks "not yet", so snow returning later does not move the day.
    const double D = c.snowFree;
    if (!(D > 0)) return;
    // Starting 7 days early fills the window before its mean is first read below.
    if (J >= D + waitDays - 7) {
        if (endsDay) ShiftInundationWindow(c.window, c.meanInundation);
        // P weights the minutes already averaged, so at P = 0 yesterday's mean drops out without a
        // reset. Mean 4 at minute 720 with 10 over 360 minutes gives 6.
        c.meanTemperature = (airTemperature * stepMinutes + P * c.meanTemperature) / (P + stepMinutes);
        c.meanInundation = (inundation * stepMinutes + P * c.meanInundation) / (P + stepMinutes);
    }
    if (endsDay && J >= D + waitDays) {
        c.maxInundation = std::max(c.maxInundation, c.window[0]);
        if (c.meanTemperature > 0) c.gdd += c.meanTemperature;
    }
}

int RunArcVegSeasonEnd(ArcVegCell& c, const std::vector<const LanduseTableEntry*>& landuse,
                       const std::vector<double>& nMinParam, int pgpLimit, int climateZone, const UniformDraw& draw) {
    const int L = static_cast<int>(landuse.size()) - 1;
    const auto at = [](int k) { return static_cast<std::size_t>(k); };
    c.pgp = PlantGrowingPeriods(c.gdd, draw);
    // Leaves before biomass or nitrogen change and before nMinParam is read past the limit; c.pgp
    // keeps the rejected count.
    if (c.pgp > pgpLimit) return c.pgp;
    for (int l = 1; l <= L; ++l)
        c.inundationScaling[at(l)] = InundationScaling(c.maxInundation, c.excessIce, *landuse[at(l)]);

    c.nMinTotal = 0;
    std::fill(std::begin(c.nMin), std::end(c.nMin), 0.0);
    for (int k = 1; k <= c.pgp; ++k) {
        // Each period draws on the same starting pool, which is reduced only after the loop: 100
        // with rates 0.1 and 0.2 gives 10 and 20, leaving 70.
        c.nMin[k] = std::max(0.0, nMinParam[at(k)] * c.soilOrganicN);
        c.nMinTotal += c.nMin[k];
    }
    c.soilOrganicN -= c.nMinTotal;

    // Demand is proportional to biomass, so a layer at zero can start taking up nitrogen only
    // through a seed.
    for (int l = 1; l <= L; ++l)
        if (draw() < landuse[at(l)]->GetArcVegSeedMaxProb()[climateZone]) c.biomass[at(l)] += kSeedBiomass;

    std::vector<double> demand(at(L) + 1, 0.0);
    for (int k = 1; k <= c.pgp; ++k) {
        const double Q = c.nMin[k];
        double total = 0;
        for (int l = 1; l <= L; ++l) {
            demand[at(l)] = c.biomass[at(l)] * c.inundationScaling[at(l)] *
                            landuse[at(l)]->GetArcVegUptakeEfficiency()[k];
            total += demand[at(l)];
        }
        double used = 0;
        for (int m = 1; m <= L; ++m) {
            const LanduseTableEntry& u = *landuse[at(m)];
            // A layer without biomass keeps no share of the cover.
            const double ratio = c.biomass[at(m)] > 0 ? c.fraction[at(m)] / c.biomass[at(m)] : 0;
            // Scarce nitrogen is shared by demand: demand 2 of a total 8 with Q = 4 gets 1.
            const double uptake = total <= 0 ? 0 : total <= Q ? demand[at(m)] : demand[at(m)] / total * Q;
            used += uptake;
            c.biomass[at(m)] += (c.retrans[at(m)] / c.pgp + uptake) * u.GetArcVegUptakeEfficiency()[k];
            c.biomass[at(m)] = std::min(c.biomass[at(m)], u.GetArcVegMaxBio());
            c.fraction[at(m)] = c.biomass[at(m)] * ratio;
        }
        double sum = 0;
        for (int l = 1; l <= L; ++l) sum += c.fraction[at(l)];
        for (int l = 1; l <= L; ++l) c.fraction[at(l)] = sum > 0 ? c.fraction[at(l)] / sum : 0;
        // What the plants left of this period's nitrogen stays for the next;
        // what they took is gone (carrying all of it on would take the same
        // nitrogen up twice).
        if (k < c.pgp) c.nMin[k + 1] += std::max(0.0, Q - used);
    }

    double retransSum = 0;
    for (int l = 1; l <= L; ++l) {
        const LanduseTableEntry& u = *landuse[at(l)];
        const double b = c.biomass[at(l)], maxBio = u.GetArcVegMaxBio();
        // Zero at maximum biomass; the cap above keeps b from exceeding maxBio.
        c.retrans[at(l)] =
            u.GetArcVegRetran() * b * u.GetArcVegFoliarProp() * u.GetArcVegPropN() * (maxBio - b) / maxBio;
        retransSum += c.retrans[at(l)];
    }
    c.soilOrganicN -= retransSum;
    for (int l = 1; l <= L; ++l) {
        const LanduseTableEntry& u = *landuse[at(l)];
        // Uses biomass before the loss below: 10 with senescence 0.2 and ratio 50 returns 0.04 and
        // keeps 8.
        c.soilOrganicN += u.GetArcVegSenesce() * c.biomass[at(l)] / u.GetArcVegBNratio();
        c.biomass[at(l)] *= 1 - u.GetArcVegSenesce();
    }
    return 0;
}

void PlaceIceWedge(int N, const double* thickness, const double* thetaSat, double wedgeTop, double wedgeBottom,
                   double* hgeo, double* theta, double* excessIce) {
    // Layer bottoms summed from thicknesses miss a wedge depth written with
    // the same digits by a rounding error; such a bottom counts as on it.
    constexpr double kSameDepth = 1e-9;
    double depth = 0;
    for (int k = 1; k <= N; ++k) {
        const double t = thickness[k];
        depth += t;
        if (depth <= wedgeTop + kSameDepth) {
            excessIce[k] = kNodata;
        } else if (depth >= wedgeBottom - kSameDepth) {
            excessIce[k] = kNodata;
            hgeo[k] = hgeo[k - 1] - t;
        } else {
            // Counts the ice body too, so deeper layers are compared at their lowered depth. With
            // 0.2 m layers and a wedge from 0.2 to 0.6, layer 2 reaches 0.6 and layer 3 already
            // lies below.
            depth += t;
            excessIce[k] = t * kIceDensityRatio * 1000;
            hgeo[k] = hgeo[k - 1] - 2 * t;
            theta[k] = (t * thetaSat[k] + excessIce[k] / 1000) / (2 * t);
        }
    }
}

}  // namespace fluvor
