// Snow evaporation taken out of the potentials, and the real
// evapotranspiration of the cell once the soil model has reduced them (or,
// in the TOPMODEL variant, computed here from a relative soil storage).
#include <utility>
#include <vector>

#include "evapo/et_kernels.h"
#include "evapo/verdunstungsmodellklasse.h"
#include "framework/row_column_range.h"
#include "framework/thread_share.h"
#include "framework/zone_sum_blocks.h"

namespace fluvor {

namespace {

// The snow model's energy-balance methods compute sublimation themselves.
bool SnowModelSublimates(int method) {
    return method == 5 || method == 6 || method == 7 || method == 11;
}

// Without a glacier grid the share is 0. Values are held between 0 and 1, so a negative no-data
// code counts as ice-free and g and 1 - g can serve as area weights.
double GlacierShare(double** glacier, int r, int c) {
    if (glacier == nullptr) return 0.0;
    const double g = glacier[r][c];
    return g < 0.0 ? 0.0 : (g > 1.0 ? 1.0 : g);
}

// Takes up to `storage` from `demand`; returns what was taken.
double TakeFrom(double& storage, double& demand) {
    // Neither value is floored at 0: a storage of -1 against a demand of 2 would give -1 and raise
    // the demand to 3. The callers therefore test that the storage is positive first.
    const double a = storage < demand ? storage : demand;
    storage -= a;
    demand -= a;
    return a;
}

}  // namespace

// Has to run before the real evapotranspiration of the step: what the snow gives is subtracted
// from the potentials in place, so the soil is asked only for the demand that is left.
void verdunstungsmodellklasse::ComputeSnowEvaporation(long minute, long hour, long day, long month, long year) {
    if (flowControl == 0 || snowStorage == nullptr) return;
    SetStepTime(minute, hour, day, month, year, "snow_evaporation");
    if (glacierGridsPending) {
        glacierGridsPending = false;
        if (FindGrid("SnowEvaporation_onGlacier", false) && FindGrid("TotalSnowStorage_onGlacier", false)) {
            glacierSnowEvaporation = (*gridTable)[GetGridIndex("SnowEvaporation_onGlacier")].grid;
            glacierSolidSnow = (*gridTable)[GetGridIndex("SolidSnowStorage_onGlacier")].grid;
        }
    }
    snowEvaporationStat.writer->ResetZones();
    const int L = layers;
    const RowShares share(rowColumnRange, firstOwnRow, lastOwnRow, ncols, L);
    ForEachSharedRow(share, [&](int r) {
        for (int c = rowColumnRange[r].firstColumn; c <= rowColumnRange[r].lastColumn; ++c) {
            // Cells that copy a master are left out here; CopyMasters runs after the loop and
            // before the statistics, which read every domain cell.
            if (!DomainCell(r, c) || CopiesMaster(r, c)) continue;
            if (SnowModelSublimates(snowMethod)) {
                // Under a snow cover these methods leave no demand for plants or soil. The soil
                // potential is cleared only where at least one layer has a land use, and
                // snowEvaporation is not touched in this branch.
                if (snowStorage[r][c] > 0.0) {
                    bool any = false;
                    for (int l = 1; l <= L; ++l)
                        if (HasLanduse(l, r, c)) {
                            potTranspiration[l][r][c] = 0.0;
                            any = true;
                        }
                    if (any) potEvaporation[r][c] = 0.0;
                }
                continue;
            }
            // Both sums are built with += below, so they must start from 0 in each step.
            snowEvaporation[r][c] = 0.0;
            if (glacierSnowEvaporation) glacierSnowEvaporation[r][c] = 0.0;
            const double g = GlacierShare(glacier, r, c);
            // The layers are served in order and the soil last. With 1.0 mm of snow and demands of
            // 0.6 and 0.7 for two layers and 0.3 for the soil, 0.6 and 0.4 are taken; 0, 0.3 and
            // 0.3 stay as demand and the snow is used up.
            if (g < 1.0 && snowStorage[r][c] > 0.0) {
                double& S = snowStorage[r][c];
                for (int l = 1; l <= L; ++l)
                    if (HasLanduse(l, r, c)) snowEvaporation[r][c] += TakeFrom(S, potTranspiration[l][r][c]);
                snowEvaporation[r][c] += TakeFrom(S, potEvaporation[r][c]);
            }
            if (g > 0.0 && glacierSnowEvaporation && glacierSolidSnow) {
                double& Sg = glacierSolidSnow[r][c];
                for (int l = 1; l <= L && Sg > 0.0; ++l) {
                    if (!HasLanduse(l, r, c)) continue;
                    // The demand is a local copy: snow on the glacier shrinks, but the potentials,
                    // which the ice-free part of the cell still has to meet, stay as they are.
                    double demand = potTranspiration[l][r][c];
                    glacierSnowEvaporation[r][c] += TakeFrom(Sg, demand);
                }
                double demand = potEvaporation[r][c];
                if (Sg > 0.0) glacierSnowEvaporation[r][c] += TakeFrom(Sg, demand);
            }
        }
    });
    CopyMasters(true);
    ZoneSumBlocks(rowColumnRange, firstOwnRow, lastOwnRow, ncols, {snowEvaporationStat.writer.get()})
        .ForEachRow([&](int r) {
            for (int c = rowColumnRange[r].firstColumn; c <= rowColumnRange[r].lastColumn; ++c)
                if (DomainCell(r, c))
                    snowEvaporationStat.writer->AddValue(r, c, ZoneOf(r, c), snowEvaporation[r][c], 1.0);
        });
    snowEvaporationStat.writer->CompleteStep(year, month, day, hour, minute, 1);
    WriteIntervalOutput(singleIndex[2], true, false);
}

void verdunstungsmodellklasse::StartRealStep(long minute, long hour, long day, long month, long year) {
    SetStepTime(minute, hour, day, month, year, "real evapotranspir.");
    // The grid is looked up again in each step until it exists, since it may be registered after
    // this model. Index 0 means not found.
    if (!interceptionFound) {
        if (const int i = FindGrid("interception_evaporation0", false)) {
            interceptionEvaporation = (*gridTable)[i].grid;
            interceptionFound = true;
        }
    }
    for (int n = 0; n <= layers; ++n) realTranspirationStat[n].writer->ResetZones();
    realEvaporationStat.writer->ResetZones();
}

void verdunstungsmodellklasse::BeginRealEvapotranspiration(long minute, long hour, long day, long month, long year,
                                                           int) {
    if (flowControl == 0) return;
    StartRealStep(minute, hour, day, month, year);
    if (glacier == nullptr) return;
    // The glacier share is kept as it stands at the start of the step, so
    // FinishRealEvapotranspiration weights with it even if the glacier grid changes in between.
    // Column 0 is filled with 0 to keep the row length at ncols + 1.
    glacierShareOfStep.clear();
    for (int r = firstOwnRow; r <= lastOwnRow; ++r)
        for (int c = 0; c <= ncols; ++c) glacierShareOfStep.push_back(c > 0 ? GlacierShare(glacier, r, c) : 0.0);
}

void verdunstungsmodellklasse::EndRealStatistics(long minute, long hour, long day, long month, long year) {
    for (int n = 0; n <= layers; ++n) {
        realTranspirationStat[n].writer->CompleteStep(year, month, day, hour, minute, 1);
        WriteIntervalOutput(realTranspirationIndex[n], true, false);
    }
    realEvaporationStat.writer->CompleteStep(year, month, day, hour, minute, 1);
    WriteIntervalOutput(singleIndex[1], true, false);
}

// Closes a step opened by BeginRealEvapotranspiration, which reset the zone sums. The layer values
// in realTranspiration must be complete by now, as this method only adds them up and weights them.
void verdunstungsmodellklasse::FinishRealEvapotranspiration(long minute, long hour, long day, long month, long year,
                                                            int) {
    if (flowControl == 0) return;
    stepMinute = minute, stepHour = hour, stepDay = day, stepMonth = month, stepYear = year;
    RealStatisticBlocks().ForEachRow([&](int r) {
        for (int c = rowColumnRange[r].firstColumn; c <= rowColumnRange[r].lastColumn; ++c) {
            if (!DomainCell(r, c)) continue;
            const int zone = ZoneOf(r, c);
            // Position in the row-by-row copy of the shares: with ncols = 4, the third own row and
            // column 3 give 2 * 5 + 3 = 13. Without a stored copy the share comes from the grid
            // itself.
            const std::size_t at = static_cast<std::size_t>(r - firstOwnRow) * static_cast<std::size_t>(ncols + 1) +
                                   static_cast<std::size_t>(c);
            const double g = at < glacierShareOfStep.size() ? glacierShareOfStep[at] : GlacierShare(glacier, r, c);
            const double w = 1.0 - g;
            for (int l = 1; l <= layers; ++l) {
                const double value = HasLanduse(l, r, c) ? realTranspiration[l][r][c] : 0.0;
                // The glacier part enters as a 0 with its own weight, so the weights of a cell add
                // up to 1 and the mean refers to its whole area: 4 mm with g = 0.25 count as 3 mm.
                realTranspirationStat[l].writer->AddValue(r, c, zone, value, w);
                realTranspirationStat[l].writer->AddValue(r, c, zone, 0.0, g);
            }
            double total;
            if (interceptionFound) {
                total = snowEvaporation[r][c] + interceptionEvaporation[r][c] + realEvaporation[r][c];
                for (int l = 1; l <= layers; ++l) total += realTranspiration[l][r][c];
            } else {
                // Here realTranspiration[0] is an input that already holds the rest of the cell's
                // evapotranspiration. It is overwritten with the total below, so a second call in
                // the same step would add the snow evaporation twice.
                total = snowEvaporation[r][c] + realTranspiration[0][r][c];
            }
            realTranspiration[0][r][c] = total;
            const double J = glacierSnowEvaporation ? glacierSnowEvaporation[r][c] : snowEvaporation[r][c];
            // The glacier part contributes its snow evaporation instead of 0, hence one entry of
            // weight 1: a total of 3 mm, g = 0.25 and J = 1 mm give 2.5 mm.
            realTranspirationStat[0].writer->AddValue(r, c, zone, total * w + g * J, 1.0);
            realEvaporationStat.writer->AddValue(r, c, zone, realEvaporation[r][c], w);
            realEvaporationStat.writer->AddValue(r, c, zone, 0.0, g);
        }
    });
    EndRealStatistics(minute, hour, day, month, year);
}

// Lists the writers that both row loops add to. A further statistic filled in those loops has to
// be added here as well.
ZoneSumBlocks verdunstungsmodellklasse::RealStatisticBlocks() {
    std::vector<zonalstatistic*> statistics = {realEvaporationStat.writer.get()};
    for (int l = 0; l <= layers; ++l) statistics.push_back(realTranspirationStat[l].writer.get());
    return ZoneSumBlocks(rowColumnRange, firstOwnRow, lastOwnRow, ncols, std::move(statistics));
}

// Does the soil reduction itself, in place of the Begin and Finish pair, and draws the water from
// the relative storage soilStorage or from ponded water.
void verdunstungsmodellklasse::ComputeRealEvapotranspiration(long minute, long hour, long day, long month, long year) {
    if (flowControl == 0) return;
    StartRealStep(minute, hour, day, month, year);
    RealStatisticBlocks().ForEachRow([&](int r) {
        for (int c = rowColumnRange[r].firstColumn; c <= rowColumnRange[r].lastColumn; ++c) {
            if (!DomainCell(r, c)) {
                for (int l = 0; l <= layers; ++l) realTranspiration[l][r][c] = nodata;
                continue;
            }
            // Only the lower bound is needed here, because shares of 1 and more leave through the
            // whole-glacier branch below.
            double g = glacier ? glacier[r][c] : 0.0;
            if (g < 0.0) g = 0.0;
            const int zone = ZoneOf(r, c);
            if (g >= 1.0) {
                // A whole glacier cell has no soil to draw from, but its area
                // is part of the sub-basin: its evapotranspiration of 0
                // counts in the means, which are mm over the sub-basin as the
                // glacier's melt and the runoff are. Left out, the means
                // would be per area of the land beside the glaciers.
                for (int l = 0; l <= layers; ++l) realTranspirationStat[l].writer->AddValue(r, c, zone, 0.0, 1.0);
                realEvaporationStat.writer->AddValue(r, c, zone, 0.0, 1.0);
                continue;
            }
            const double w = 1.0 - g;
            const double capacity = availableSoilMoisture[r][c];
            double& relative = soilStorage[r][c];
            // W is a copy from before any water is drawn, so all layers are reduced by the same
            // wetness, while `relative` refers to the storage and falls with each draw. Without a
            // capacity W = 1 and nothing is reduced.
            const double W = capacity > 0.0 ? relative : 1.0;
            const bool pond = lakeSwitch != 0 && lakeCodes && pondingStorage && lakeCodes[r][c] != nodata &&
                              pondingStorage[r][c] > 1.0;
            // Draws up to `demand` mm from the relative storage; returns what
            // the storage gave.
            auto draw = [&](double demand) {
                if (capacity <= 0.0) return demand;
                // The demand in mm is turned into a share of the capacity. With a capacity of 200
                // mm, a storage of 0.01 and a demand of 5 mm the storage falls to -0.015; the
                // shortfall is 3 mm, so 2 mm are returned and the storage is set to 0.
                relative -= demand / capacity;
                if (relative < 0.0) {
                    const double shortfall = -relative * capacity;
                    relative = 0.0;
                    return demand - shortfall;
                }
                return demand;
            };
            realTranspiration[0][r][c] = 0.0;
            bool soilDrawn = false;
            for (int l = 1; l <= layers; ++l) {
                if (!HasLanduse(l, r, c)) {
                    realTranspiration[l][r][c] = 0.0;
                    realTranspirationStat[l].writer->AddValue(r, c, zone, 0.0, 1.0);
                    continue;
                }
                double H = potTranspiration[l][r][c];
                double a;
                if (pond) {
                    // Ponded water meets the demand without reduction and lowers the potential in
                    // place; the soil branch works on the copy H and leaves the potential alone.
                    a = TakeFrom(pondingStorage[r][c], potTranspiration[l][r][c]);
                } else {
                    // Below a relative storage of 0.6 the demand falls linearly: W = 0.3 halves
                    // it. At 0.6 the factor is 1, so there is no jump.
                    if (W < 0.6) H = H * W / 0.6;
                    a = draw(H);
                }
                realTranspiration[l][r][c] += a;
                realTranspirationStat[l].writer->AddValue(r, c, zone, realTranspiration[l][r][c], w);
                realTranspirationStat[l].writer->AddValue(r, c, zone, 0.0, g);
                // The soil evaporates once per cell, however many layers
                // stand on it.
                if (!soilDrawn) {
                    // The soil evaporates after the first layer present has drawn its water and
                    // before the others, so the order of the layers decides who meets an emptied
                    // storage.
                    soilDrawn = true;
                    if (pond)
                        realEvaporation[r][c] = 0.0;
                    else
                        realEvaporation[r][c] += draw(potEvaporation[r][c]);
                    realEvaporationStat.writer->AddValue(r, c, zone, realEvaporation[r][c], w);
                    realEvaporationStat.writer->AddValue(r, c, zone, 0.0, g);
                }
                realTranspiration[0][r][c] += realTranspiration[l][r][c];
            }
            realTranspiration[0][r][c] += (interceptionFound ? interceptionEvaporation[r][c] : 0.0) +
                                          snowEvaporation[r][c] + realEvaporation[r][c];
            realTranspirationStat[0].writer->AddValue(r, c, zone, realTranspiration[0][r][c], w);
            realTranspirationStat[0].writer->AddValue(r, c, zone, 0.0, g);
        }
    });
    EndRealStatistics(minute, hour, day, month, year);
}

}  // namespace fluvor
