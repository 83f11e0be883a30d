// The annual update of the dynamic glaciers at the end of the evaluation day:
// the snow left on glaciers becomes the youngest firn layer, deep snow moves
// onto glaciers or starts new ones, process 0 turns the year's mass balance
// into a new glacier extent over the whole domain, and every process takes
// the new extent and the glacier shares of the sub-basins back.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "framework/grid_table.h"
#include "framework/local_time.h"
#include "framework/zone_sum.h"
#include "gridio/row_exchange.h"
#include "parallel/process.h"
#include "snow/glacier_list.h"
#include "snow/schneemodellklasse.h"
#include "snow/snow_kernels.h"
#include "tables/soil_table_entry.h"

namespace fluvor {

void schneemodellklasse::UpdateGlaciersOnEvaluationDay(long minute, long hour, long day, long month) {
    if (flowControl == 0 || !glacierFraction || glacierMethod <= 10) return;
    // The step whose interval holds the end of the evaluation day: dated on
    // it, or at 00 h of the day after where the data stamp the end of a step.
    const auto ended = DayEndedOn(stepYear, month, day, hour, minute, minToIntEnd, timeInterval);
    if (!ended || ended->day != GMBEvalDay || ended->month != GMBEvalMonth) return;
    evaluatedYear = ended->year;

    // The shares the update starts from: a new glacier covers the canopy of
    // its land too.
    const std::vector<double> shareAtStart = OwnGlacierShares();
    // 1. Firn and new glaciers on the own cells.
    const bool layered = layeredSnowActive && layeredSolid != nullptr;
    for (int r = firstOwnRow; r <= lastOwnRow; ++r)
        for (int c = rowColumnRange[r].firstColumn; c <= rowColumnRange[r].lastColumn; ++c) {
            if (zoneGrid[r][c] == nodata) continue;
            if (mpiRegions != nullptr && static_cast<int>(mpiRegions[r][c]) != processNumber) continue;
            GlacierCellSnow s;
            s.fraction = glacierFraction[r][c];
            s.code = glacierCodes[r][c];
            s.codeOld = grids[kCodesOld].data[r][c];
            s.fractionOld = grids[kFractionOld].data[r][c];
            s.massBalance = grids[kMassBalance].data[r][c];
            s.oldMassBalance = grids[kOldMassBalance].data[r][c];
            s.total = grids[kTotal].data[r][c];
            s.solid = grids[kSolid].data[r][c];
            s.liquid = grids[kLiquid].data[r][c];
            s.glacierTotal = grids[kGlacierTotal].data[r][c];
            s.glacierSolid = grids[kGlacierSolid].data[r][c];
            s.glacierLiquid = grids[kGlacierLiquid].data[r][c];
            s.firn = grids[kFirnTotal].data[r][c];
            s.firnLevels = firnStack[r][c];
            const double solidBefore = s.solid, liquidBefore = s.liquid;
            UpdateGlacierCellOnEvaluationDay(s, maxSnowPackToCreateGlacier, relSizeNewGlacier, firnLevels);
            // The layers on the soil hold the snow beside the glacier: what
            // moved onto the glacier, or left a cell the glacier covers whole,
            // leaves them too.
            if (layered && (s.solid != solidBefore || s.liquid != liquidBefore)) {
                SetLayeredSnowWater(r, c, s.solid, s.liquid);
                s.total = s.solid + s.liquid;
            }
            glacierFraction[r][c] = s.fraction;
            glacierCodes[r][c] = s.code;
            grids[kCodesOld].data[r][c] = s.codeOld;
            grids[kFractionOld].data[r][c] = s.fractionOld;
            grids[kMassBalance].data[r][c] = s.massBalance;
            grids[kOldMassBalance].data[r][c] = s.oldMassBalance;
            grids[kTotal].data[r][c] = s.total;
            grids[kSolid].data[r][c] = s.solid;
            grids[kLiquid].data[r][c] = s.liquid;
            grids[kGlacierTotal].data[r][c] = s.glacierTotal;
            grids[kGlacierSolid].data[r][c] = s.glacierSolid;
            grids[kGlacierLiquid].data[r][c] = s.glacierLiquid;
            grids[kFirnTotal].data[r][c] = s.firn;
        }
    // The shares the balance starts from: the snow beside a new glacier
    // is where step 1 left it.
    const std::vector<double> shareBefore = OwnGlacierShares();

    // 2. Process 0 gathers what the balance reads and changes.
    const int fractionIndex = GetGridIndex("GlacierizedCells");
    const int codesIndex = GetGridIndex("GlacierCodes");
    MPIGatherGrid(*this, grids[kFractionOld].index);
    MPIGatherGrid(*this, grids[kCodesOld].index);
    MPIGatherGrid(*this, grids[kMassBalance].index);
    MPIGatherGrid(*this, grids[kOldMassBalance].index);
    MPIGatherGrid(*this, firnStackIndex);
    MPIGatherStack(*this, firnStackIndex);
    MPIGatherGrid(*this, fractionIndex);
    MPIGatherGrid(*this, codesIndex);

    // 3. The balance over the whole domain.
    if (processNumber == 0 && glacierList) {
        glacierList->GlacierBalance();
        glacierList->RedistributeGlacierMassBalance(-1);
    }

    // 4. The new extent back to every process. The old codes go along: the
    // scans give new glacier cells theirs, and next year's spreading of the
    // balance of lost area reads them.
    MPIScatterGrid(*this, fractionIndex);
    MPIScatterGrid(*this, codesIndex);
    MPIScatterGrid(*this, grids[kMassBalance].index);
    MPIScatterGrid(*this, grids[kOldMassBalance].index);
    MPIScatterGrid(*this, grids[kCodesOld].index);
    MPIScatterStack(*this, firnStackIndex);
    // The scatter fills the own cells only; the models that read a
    // neighbour's glacier share across a process border (the groundwater's
    // faces, the surface flow) need the new extent there as well.
    MPIExchangeHalo(*this, fractionIndex);
    MPIExchangeHalo(*this, codesIndex);
    // Growth gives cells firn: the total follows level 0 of the stack.
    for (int r = firstOwnRow; r <= lastOwnRow; ++r)
        for (int c = 1; c <= ncols; ++c)
            if (zoneGrid[r][c] != nodata) grids[kFirnTotal].data[r][c] = firnStack[r][c][0];
    KeepWaterBesideMovedGlaciers(shareAtStart, shareBefore);
    WriteEntry("DEBUG: glaciers changed, updating glaicerlist now...", "[end-entry]");

    // 5./6. The glacier shares of the sub-basins. A sub-basin whose first
    // glacier came into being now gets its runoff storages, starting empty;
    // one whose glaciers are gone keeps them (they drain to 0).
    std::vector<ZoneSum> records(static_cast<std::size_t>(subbasinCount) + 1, ZoneSum{0, 0, 0, 0, 0});
    if (processNumber == 0) {
        for (int r = 1; r <= nrows; ++r)
            for (int c = rowColumnRange[r].firstColumn; c <= rowColumnRange[r].lastColumn; ++c) {
                const double code = subbasinGrid[r][c];
                if (code == nodata || code < 1 || code > maxSubbasinCode) continue;
                const int i = subbasinIndex[static_cast<int>(code)];
                if (i == 0) continue;
                ZoneSum& s = records[static_cast<std::size_t>(i)];
                const double g = std::clamp(glacierFraction[r][c], 0.0, 1.0);
                if (g > 0) s.weightSum = 1;
                s.valueSum += g;
                s.areaSum += 1 - g;
            }
    }
    if (processCount > 1) parallel::barrier();
    MPIBroadcastRecords(*this, records.data(), subbasinCount);
    for (std::size_t i = 1; i < records.size() && i < glacierShares.size(); ++i) {
        GlacierSubbasinShare& share = glacierShares[i];
        if (!share.hasGlacier && records[i].weightSum > 0) {
            share.hasGlacier = true;
            Qice[i] = Qfirn[i] = Qsnow[i] = 0;
        }
        if (share.hasGlacier) {
            const double before = GlacierShareOf(share);
            share.glacierizedCellSum = records[i].valueSum;
            share.unglacierizedCellSum = records[i].areaSum;
            KeepGlacierStorageWater(static_cast<int>(i), before, GlacierShareOf(share));
        }
    }

    // 7. The year's balance starts from here on glacier cells.
    for (int r = firstOwnRow; r <= lastOwnRow; ++r)
        for (int c = rowColumnRange[r].firstColumn; c <= rowColumnRange[r].lastColumn; ++c) {
            if (subbasinGrid[r][c] == nodata) continue;
            if (mpiRegions != nullptr && static_cast<int>(mpiRegions[r][c]) != processNumber) continue;
            double& balance = grids[kMassBalance].data[r][c];
            double& old = grids[kOldMassBalance].data[r][c];
            if (glacierFraction[r][c] > 0) {
                old = balance;
            } else {
                balance = 0;
                old = 0;
            }
        }
}

double schneemodellklasse::GlacierShareOf(const GlacierSubbasinShare& share) {
    const double sum = share.glacierizedCellSum + share.unglacierizedCellSum;
    return sum > 0 ? share.glacierizedCellSum / sum : 0.0;
}

std::vector<double> schneemodellklasse::OwnGlacierShares() const {
    std::vector<double> shares;
    for (int r = firstOwnRow; r <= lastOwnRow; ++r)
        for (int c = 1; c <= ncols; ++c) shares.push_back(glacierFraction[r][c]);
    return shares;
}

// New glaciers and the balance moved the glaciers' edges. The snow and the
// canopy water of the land beside a glacier are kept per area of that land:
// where the glacier gives land up, they spread over it; where it advances,
// what lay on the land it covers becomes part of the glacier, as its youngest
// firn and in its mass balance. Nothing the statistics count is made or lost
// at the edge. (The snow of a new glacier's cell moved in step 1.)
void schneemodellklasse::KeepWaterBesideMovedGlaciers(const std::vector<double>& shareAtStart,
                                                      const std::vector<double>& shareBefore) {
    if (!canopyLooked) {
        canopyLooked = true;
        for (int i = 0;; ++i) {
            const int entry = FindGrid("interception_storage" + std::to_string(i), false);
            if (entry <= 0 || !(*gridTable)[entry].grid) break;
            canopyStorage.push_back((*gridTable)[entry].grid);
        }
    }
    // The canopy model empties the canopy of a cell it takes for whole
    // glacier: from this share on.
    constexpr double kWholeForCanopy = 0.99999;
    const bool layered = layeredSnowActive && layeredSolid != nullptr;
    std::size_t k = 0;
    for (int r = firstOwnRow; r <= lastOwnRow; ++r)
        for (int c = 1; c <= ncols; ++c, ++k) {
            if (zoneGrid[r][c] == nodata) continue;
            if (mpiRegions != nullptr && static_cast<int>(mpiRegions[r][c]) != processNumber) continue;
            const double before = shareBefore[k];
            const double after = glacierFraction[r][c];
            if (before == after && shareAtStart[k] == after) continue;
            double handed = 0;
            const LandShareChange snow = ChangeOfLandShare(before, after);
            double& total = grids[kTotal].data[r][c];
            double& solid = grids[kSolid].data[r][c];
            double& liquid = grids[kLiquid].data[r][c];
            handed += snow.covered * total;
            if (snow.keep != 1 && total != 0) {
                solid *= snow.keep;
                liquid *= snow.keep;
                if (layered) SetLayeredSnowWater(r, c, solid, liquid);
                total = solid + liquid;
            }
            if (!canopyStorage.empty()) {
                const LandShareChange canopy = ChangeOfLandShare(shareAtStart[k], after, kWholeForCanopy);
                // Level 0 holds the canopy's water of the cell's land.
                handed += canopy.covered * canopyStorage[0][r][c];
                if (canopy.keep != 1)
                    for (double** layer : canopyStorage) layer[r][c] *= canopy.keep;
            }
            if (!(handed > 0)) continue;
            // Handed to the glacier part, per area of it.
            const double onGlacier = handed / std::min(after, 1.0);
            double* levels = firnStack[r][c];
            levels[1] += onGlacier;
            levels[0] += onGlacier;
            grids[kFirnTotal].data[r][c] = levels[0];
            grids[kMassBalance].data[r][c] += onGlacier;
        }
}

// The glacier runoff storages hold their water per area of the sub-basin's
// glaciers: when that area changes, their outflows change with it so that the
// sub-basin keeps the water. A sub-basin left without glaciers lets its
// storages run off at once, in the runoff of this step.
void schneemodellklasse::KeepGlacierStorageWater(int i, double before, double after) {
    if (!(before > 0) || before == after) return;
    const auto at = static_cast<std::size_t>(i);
    if (after > 0) {
        const double factor = before / after;
        Qice[at] *= factor;
        Qfirn[at] *= factor;
        Qsnow[at] *= factor;
        return;
    }
    if (processNumber == 0 && Qg != nullptr && Qg[0] != nullptr) {
        const double hours = timeInterval / 60.0;
        const ExactSum* const sums = &glacierMeltSums[at * kGlacierSumCount];
        const double count = sums[kCellCount].Value();
        const double area = sums[kCellArea].Value();
        const double held = GlacierStorageContent(Qice[at], hours, glacierParameters[kKice][at]) +
                            GlacierStorageContent(Qfirn[at], hours, glacierParameters[kKfirn][at]) +
                            GlacierStorageContent(Qsnow[at], hours, glacierParameters[kKsnow][at]);
        if (area > 0) Qg[0][i] += held * before * count / area;
    }
    Qice[at] = Qfirn[at] = Qsnow[at] = 0;
}

// Steps that never end exactly at the end of the evaluation day (a step
// length or output shift that misses midnight) would skip the annual update
// for good, unnoticed: the first step after the evaluation day of a year that
// had steps on it but no update warns, once a year.
void schneemodellklasse::WarnOfMissedEvaluation(long day, long month, long year) {
    if (day == GMBEvalDay && month == GMBEvalMonth) {
        evaluationDayYear = year;
        return;
    }
    const bool after = month > GMBEvalMonth || (month == GMBEvalMonth && day > GMBEvalDay);
    if (!after || evaluationDayYear != year || evaluatedYear == year || warnedYear == year) return;
    warnedYear = year;
    WriteEntry("WARNING: no step of ", name, " ended at the end of the glacier evaluation day ", GMBEvalDay, ".",
               GMBEvalMonth, ".", year, " (GMBEvalDay, GMBEvalMonth): the annual glacier update of ", year,
               " did not run", "[end-entry]");
}

}  // namespace fluvor
