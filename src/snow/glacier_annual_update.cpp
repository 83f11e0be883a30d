// The annual update of the dynamic glaciers at the end of the evaluation day:
// the snow left on glaciers becomes the youngest firn layer, deep snow moves
// onto glaciers or starts new ones, process 0 turns the year's mass balance
// into a new glacier extent over the whole domain, and every process takes
// the new extent and the glacier shares of the sub-basins back.
#include <algorithm>
#include <cmath>

#include "framework/grid_table.h"
#include "framework/local_time.h"
#include "framework/zone_sum.h"
#include "gridio/row_exchange.h"
#include "parallel/process.h"
#include "snow/schneemodellklasse.h"
#include "tables/soil_table_entry.h"

namespace fluvor {

void schneemodellklasse::UpdateGlaciersOnEvaluationDay(long minute, long hour, long day, long month) {
    if (flowControl == 0 || !glacierFraction || glacierMethod <= 10) return;
    // The step whose interval holds the end of the evaluation day: dated on
    // it, or at 00 h of the day after where the data stamp the end of a step.
    const auto ended = DayEndedOn(stepYear, month, day, hour, minute, minToIntEnd, timeInterval);
    if (!ended || ended->day != GMBEvalDay || ended->month != GMBEvalMonth) return;
    evaluatedYear = ended->year;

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
            const bool newGlacier = !(s.fraction > 0);
            const double moved =
                UpdateGlacierCellOnEvaluationDay(s, maxSnowPackToCreateGlacier, relSizeNewGlacier, firnLevels);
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
            if (layered && moved > 0) {
                double T = 0;
                if (newGlacier && heatTransferActive && layeredTemperature && layeredUpperIndex &&
                    layeredSnowProperties) {
                    const int layers = layeredSnowProperties[0].layerCount;
                    const int upper = static_cast<int>(layeredUpperIndex[r][c]);
                    if (upper <= layers) T = layeredTemperature[r][c][(upper + layers) / 2];
                }
                AddLayeredSnowMass(r, c, 1.0, -moved, T, false);
            }
        }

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
            share.glacierizedCellSum = records[i].valueSum;
            share.unglacierizedCellSum = records[i].areaSum;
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
