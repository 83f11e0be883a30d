// The step of the TOPMODEL soil model: every cell's water balance on all
// threads (rows in parallel, each cell writing only its own grid values),
// then the sums per sub-basin in row-major order on one thread, so that the
// sums and everything after them are the same for every number of threads;
// then the sub-basin runoff, the statistics and the interval output.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "framework/grid_table.h"
#include "tables/soil_table_entry.h"
#include "topmodel/bodenmodellklasse.h"

namespace fluvor {

namespace {

constexpr int kLogError = 5;
constexpr int kCapillaryFault = 55;

// Area-weighted mean of what Count gathered. A sub-basin with no counted area gives 0 instead of a
// division by zero.
double MeanOf(const ZoneSum& z) { return z.areaSum > 0 ? z.valueSum / z.areaSum : 0.0; }

// weightSum counts the cells, while valueSum holds value times area, so MeanOf must divide by
// areaSum and not by the count. Values 2 and 5 on areas 3 and 1 give (6 + 5) / 4 = 2.75.
void Count(ZoneSum& z, double value, double area) {
    z.weightSum += 1;
    z.valueSum += value * area;
    z.areaSum += area;
}

}  // namespace

// Runs one step in a fixed order: the cells use the mean deficit the previous step left, and
// SubbasinStep replaces it only after CombineBlocks has gathered their sums. With flowControl 0
// nothing is touched. Failures leave as thrown integer codes, so the return value is 0 whenever
// the method returns.
int bodenmodellklasse::ComputeSoilWaterBalance(long minute, long hour, long day, long month, long year) {
    if (flowControl == 0) return 0;
    SetStepTime(minute, hour, day, month, year);
    // CombineBlocks adds onto these sums, so values left from the step before would enter this
    // step's means.
    for (std::vector<ZoneSum>* sums : {&deficitSums, &interflowSums, &slowSums, &rechargeSums})
        for (ZoneSum& z : *sums) z.weightSum = z.valueSum = z.areaSum = 0;
    // The queues of runoff in transit move on by one step before CombineBlocks adds this step's
    // runoff and SubbasinStep asks for the arrival. Shifting later would move the new runoff along
    // with the old.
    for (int i = 1; i <= subbasinCount; ++i) flowTimeZones[static_cast<std::size_t>(i)].Shift();

    FirstRowError<CapillaryFault> fault;
    CellLoop(fault);
    // The fault is only recorded inside the parallel loop and thrown here, because an exception
    // must not leave an OpenMP region. The throw skips the sums and the sub-basin step, but cells
    // already computed keep their new grid values.
    if (fault.Failed()) ReportCapillaryFault(fault.First());
    CombineBlocks();
    SubbasinStep();
    WriteStatistics();
    for (const OwnGrid* g : {&SUZ, &SIF, &SSP, &SD, &directflow, &interflow, &SBia, &nFKia})
        if (g->index > 0) WriteIntervalOutput(g->index, true, false);
    return 0;
}

// Puts a cell into the resting state: the relative moistures are 1 (full), the drainage and
// interflow stores and the runoff grids are 0. The peak flow gathered so far is cleared too. SD is
// left alone, so a caller that needs a deficit sets it, as CellLoop does.
void bodenmodellklasse::RestCell(int r, int c) {
    if (infiltrationExcess) infiltrationExcess[r][c] = 0;
    directflow.data[r][c] = peakflow.data[r][c] = interflow.data[r][c] = 0;
    soilStorage[r][c] = SBold.data[r][c] = SBia.data[r][c] = nFKia.data[r][c] = SSP.data[r][c] = 1;
    SUZ.data[r][c] = SIF.data[r][c] = 0;
    if (slopeStability) stabilityIndex[r][c] = 0;
}

// Applies the resting state outside a step, with the same glacier and lake test as CellLoop; the
// two tests must stay alike. The saturation deficit of these cells is not changed here.
void bodenmodellklasse::RestGlacierAndLakeCells() {
    for (int r = firstOwnRow; r <= lastOwnRow; ++r) {
        const RowColumnRange range = rowColumnRange ? rowColumnRange[r] : RowColumnRange{1, ncols};
        for (int c = range.firstColumn; c <= range.lastColumn; ++c) {
            if (!HasZone(r, c)) continue;
            const bool glacier = iceFirn && IsGlacierCell(iceFirn[r][c], nodata);
            const bool lake = lakeCodes && static_cast<int>(lakeCodes[r][c]) != static_cast<int>(nodata);
            if (glacier || lake) RestCell(r, c);
        }
    }
}

// Lays out the partial sums that CellLoop fills and CombineBlocks reads. It needs the final zone
// counts of the queues: if a count changes afterwards, the offsets no longer fit.
void bodenmodellklasse::PrepareBlocks() {
    const std::size_t n1 = subbasins.size();
    // Element 0 of the sub-basin arrays is unused, and zones count from 1, so each sub-basin takes
    // one slot more than it has zones. With 3 and 2 zones the offsets are 0 for sub-basin 1, 4 for
    // sub-basin 2 and 7 as the total size; zone 1 of sub-basin 2 lies at 4 + 1 = 5.
    zoneOffset.assign(n1 + 1, 0);
    for (std::size_t i = 1; i < n1; ++i)
        zoneOffset[i + 1] = zoneOffset[i] + static_cast<std::size_t>(flowTimeZones[i].ZoneCount()) + 1;
    const int rows = lastOwnRow - firstOwnRow + 1;
    // Rounds up so that a last, shorter block is kept: with blocks of 8 rows, 20 rows would give
    // (20 + 7) / 8 = 3. The division depends on the rows alone and not on the number of threads,
    // which keeps the order of the floating-point additions fixed.
    blocks.assign(static_cast<std::size_t>(rows > 0 ? (rows + kBlockRows - 1) / kBlockRows : 0), BlockSums{});
    for (BlockSums& b : blocks) {
        for (std::vector<ZoneSum>& sums : b.subbasin) sums.assign(n1, ZoneSum{0, 0, 0, 0, 0});
        b.zones.assign(zoneOffset[n1], FlowTimeZone{0, 0, 0, 0, 0});
    }
}

void bodenmodellklasse::CellLoop(FirstRowError<CapillaryFault>& fault) {
    // Element 0 of rootDepth is no layer; the layers start at 1.
    const int layers = static_cast<int>(rootDepth.size()) - 1;
    const long blockCount = static_cast<long>(blocks.size());
#pragma omp parallel for schedule(runtime)
    for (long b = 0; b < blockCount; ++b) {
        // Each block belongs to one loop iteration, so its sums are written by a single thread and
        // need no lock.
        BlockSums& sums = blocks[static_cast<std::size_t>(b)];
        for (std::vector<ZoneSum>& v : sums.subbasin)
            for (ZoneSum& z : v) z.weightSum = z.valueSum = z.areaSum = 0;
        // Only the three fields that CombineBlocks reads are cleared.
        for (FlowTimeZone& z : sums.zones) z.n = z.sx = z.RelCellSum = 0;
        const int firstRow = firstOwnRow + static_cast<int>(b) * kBlockRows;
        const int lastRow = std::min(lastOwnRow, firstRow + kBlockRows - 1);
        for (int r = firstRow; r <= lastRow && fault.Pending(r); ++r) {
            const RowColumnRange range = rowColumnRange ? rowColumnRange[r] : RowColumnRange{1, ncols};
            for (int c = range.firstColumn; c <= range.lastColumn; ++c) {
                if (!HasZone(r, c)) continue;
                // The sub-basin grid holds codes; zoneIndex turns a code into the 1-based position
                // used in all sub-basin arrays.
                const std::size_t i = static_cast<std::size_t>(zoneIndex[static_cast<int>(subbasinGrid[r][c])]);
                const double a = CellArea(r, c);
                const FlowTimeQueue& queue = flowTimeZones[i];
                // A cell without a flow time delivers with the nearest zone.
                const int zone = flowTimes ? std::clamp(FlowTimeZoneOf(flowTimes[r][c]), 1, queue.ZoneCount()) : 1;
                // These zeros stand for a resting cell, which sets only the deficit before it is
                // counted below.
                double deficit = 0, Q = 0, P = 0, B = 0, R = 0;
                const bool glacier = iceFirn && IsGlacierCell(iceFirn[r][c], nodata);
                const bool lake = lakeCodes && static_cast<int>(lakeCodes[r][c]) != static_cast<int>(nodata);
                if (glacier || lake) {
                    // The glacier or lake model takes the water that reaches
                    // the cell; its soil stores rest, and the saturated zone
                    // below it stays part of the sub-basin's, with the deficit
                    // the topography gives it.
                    RestCell(r, c);
                    SD.data[r][c] = subbasins[i].meanDeficit - topoIndex[r][c];
                    deficit = SD.data[r][c];
                } else {
                    const Subbasin& sub = subbasins[i];
                    // The values are matched to the members by position, so their order here must
                    // follow the declaration of TopmodelCellState.
                    TopmodelCellState s{SD.data[r][c],    soilStorage[r][c], SBold.data[r][c], fieldCapacity[r][c],
                                        nFKia.data[r][c], SBia.data[r][c],   SSP.data[r][c],   SUZ.data[r][c],
                                        SIF.data[r][c]};
                    TopmodelCellInput in;
                    in.meanDeficit = sub.meanDeficit;
                    in.t = topoIndex[r][c];
                    // The deepest layer counts: depths of 0.3, no-data and 0.8 give 0.8. Layer 1
                    // is taken as it is, and deeper layers only where they hold a value.
                    double rd = rootDepth[1][r][c];
                    for (int l = 2; l <= layers; ++l)
                        if (rootDepth[static_cast<std::size_t>(l)][r][c] > nodata)
                            rd = std::max(rd, rootDepth[static_cast<std::size_t>(l)][r][c]);
                    in.rootDepth = rd;
                    in.porosity =
                        soilTable ? soilTable[static_cast<std::size_t>(soilTypes[r][c])].fillableFraction : 0.0;
                    in.K = conductivity[r][c];
                    in.W = waterInput ? waterInput[r][c] : 0.0;
                    in.snowSolid = snowSolid ? snowSolid[r][c] : -1.0;
                    in.excess = infiltrationExcess ? infiltrationExcess[r][c] : 0.0;
                    TopmodelCellResult out;
                    // A failed cell is neither written back nor counted, and the rest of its row
                    // is left out. That is harmless to the sums, since ComputeSoilWaterBalance
                    // throws before they are combined.
                    if (!TopmodelCellStep(sub.p, method, in, s, out)) {
                        fault.Record(r, CapillaryFault{r, c, out.G, out.faultH, s.SSP, s.nFK, s.SB, s.SD});
                        break;
                    }
                    SD.data[r][c] = s.SD;
                    soilStorage[r][c] = s.SB;
                    SBold.data[r][c] = s.SBold;
                    nFKia.data[r][c] = s.nFKia;
                    SBia.data[r][c] = s.SBia;
                    SSP.data[r][c] = s.SSP;
                    SUZ.data[r][c] = s.SUZ;
                    SIF.data[r][c] = s.SIF;
                    // The input grid is overwritten with the water the cell step returns, so
                    // whatever reads it after the soil step sees that amount and not the original
                    // input.
                    if (waterInput) waterInput[r][c] = out.W;
                    directflow.data[r][c] = out.R;
                    // Keeps the highest direct runoff over the steps; DeleteModule writes this
                    // grid at the end of the run.
                    peakflow.data[r][c] = std::max(peakflow.data[r][c], out.R);
                    interflow.data[r][c] = out.Q;
                    if (slopeStability)
                        stabilityIndex[r][c] =
                            SlopeStabilityIndex(rootCohesion[r][c], soilCohesion[r][c], wetDensity[r][c],
                                                frictionAngle[r][c], soilDepth[r][c], slopeAngle[r][c], s.SD,
                                                in.porosity);
                    deficit = s.SD;
                    Q = out.Q;
                    P = out.P;
                    B = out.B;
                    R = out.R;
                }
                // Resting cells are counted as well, with zero fluxes but their full area. If they
                // cover half of a sub-basin and the other half yields an interflow of 2, the mean
                // is 1. The indices 0 to 3 must match the order of the targets in CombineBlocks.
                Count(sums.subbasin[0][i], deficit, a);
                Count(sums.subbasin[1][i], Q, a);
                Count(sums.subbasin[2][i], P, a);
                Count(sums.subbasin[3][i], B, a);
                // The runoff is gathered by flow-time zone as amount times area, so that it enters
                // the queue at the delay of its cell.
                FlowTimeZone& z = sums.zones[zoneOffset[i] + static_cast<std::size_t>(zone)];
                z.n += 1;
                z.sx += R * a;
                z.RelCellSum += a;
            }
        }
    }
}

// Adds the partial sums in block order on one thread. Floating-point addition depends on its
// order, so merging blocks as they finish could change the last digits from run to run.
void bodenmodellklasse::CombineBlocks() {
    // Recharge stands before the slow recharge here, following the indices CellLoop counts under.
    std::vector<ZoneSum>* targets[4] = {&deficitSums, &interflowSums, &rechargeSums, &slowSums};
    for (const BlockSums& b : blocks) {
        for (int k = 0; k < 4; ++k) {
            // Method 1 has no slow recharge.
            if (k == 3 && method != 2) continue;
            std::vector<ZoneSum>& target = *targets[k];
            for (std::size_t i = 1; i < target.size(); ++i) {
                target[i].weightSum += b.subbasin[k][i].weightSum;
                target[i].valueSum += b.subbasin[k][i].valueSum;
                target[i].areaSum += b.subbasin[k][i].areaSum;
            }
        }
        for (std::size_t i = 1; i < subbasins.size(); ++i) {
            FlowTimeQueue& queue = flowTimeZones[i];
            for (int z = 1; z <= queue.ZoneCount(); ++z) {
                const FlowTimeZone& part = b.zones[zoneOffset[i] + static_cast<std::size_t>(z)];
                queue.Add(z, part.n, part.sx, part.RelCellSum);
            }
        }
    }
}

void bodenmodellklasse::SubbasinStep() {
    for (int i = 1; i <= subbasinCount; ++i) {
        const std::size_t k = static_cast<std::size_t>(i);
        Subbasin& s = subbasins[k];
        s.arriving = flowTimeZones[k].Arrival();
        // The exponential is the share a linear storage retains over the step, with both times in
        // minutes: a step of 60 and a constant of 120 give e^(-0.5), about 0.61.
        s.QD = LinearStorageOutflow(s.QD, s.arriving, std::exp(-timeInterval / s.p.kQD));
        s.QI = MeanOf(interflowSums[k]);
        s.meanRecharge = MeanOf(rechargeSums[k]);
        // Must stay ahead of the update of meanDeficit below: the base flow follows from the
        // deficit at the start of the step, the same one the cells were computed with.
        s.QB = TopmodelBaseflow(s.QB0, s.meanDeficit, s.p.m);
        double Bm = 0;
        if (method == 2) {
            Bm = MeanOf(slowSums[k]);
            s.QBB = LinearStorageOutflow(s.QBB, Bm, std::exp(-timeInterval / s.p.kQBB));
        } else {
            s.QBB = 0;
        }
        s.slowRecharge = Bm;
        // Closes the balance of the saturated zone: base flow and slow recharge raise the deficit,
        // recharge lowers it. A cell mean of 40 with base flow 1.5, recharge 2 and slow recharge
        // 0.2 gives 39.7, which the next step's cells start from.
        s.meanDeficit = MeanOf(deficitSums[k]) + s.QB - s.meanRecharge + Bm;
        // A glacier sub-basin's ice-free cells run off as in any sub-basin
        // (their glacier cells add nothing but area to the means); the snow
        // and glacier model has put the glaciers' runoff of the step into
        // Qg before, over the same area, and the two add up.
        const double glacierRunoff = s.glacier ? Qg[0][i] : 0.0;
        // For a sub-basin without glacier the old value is replaced, not added to, so the runoff
        // of earlier steps does not pile up.
        Qg[0][i] = glacierRunoff + s.QD + s.QI + s.QB + s.QBB;
    }
}

void bodenmodellklasse::WriteStatistics() {
    // Each sub-basin enters with weight and area 1, so its mean is the plain value. A statistic
    // without a writer is skipped.
    const auto perSubbasin = [&](Statistic which, auto value) {
        ModelStatistic& st = statistics[which];
        if (!st.writer) return;
        st.writer->ResetZones();
        for (int i = 1; i <= subbasinCount; ++i) {
            ZoneSum& z = st.zones[static_cast<std::size_t>(i)];
            z.weightSum += 1;
            z.areaSum += 1;
            z.valueSum += value(subbasins[static_cast<std::size_t>(i)], i);
        }
        st.writer->CompleteStep(stepYear, stepMonth, stepDay, stepHour, stepMinute, 1);
    };
    const auto perCell = [&](Statistic which, double** grid) { CompleteGridStatistic(statistics[which], grid); };
    perSubbasin(kQD, [](const Subbasin& s, int) { return s.QD; });
    // This series holds interflow plus both base flows, and the next one the base flows alone.
    // With QI 1, QB 2 and QBB 0.5 they get 3.5 and 2.5, so adding the two would count base flow
    // twice.
    perSubbasin(kQI, [](const Subbasin& s, int) { return s.QI + s.QB + s.QBB; });
    perSubbasin(kQB, [](const Subbasin& s, int) { return s.QB + s.QBB; });
    if (method == 2) perSubbasin(kQBB, [](const Subbasin& s, int) { return s.QBB; });
    perSubbasin(kQg, [&](const Subbasin&, int i) { return Qg[0][i]; });
    perCell(kSUZ, SUZ.data);
    perCell(kSIF, SIF.data);
    perSubbasin(kSD, [](const Subbasin& s, int) { return s.meanDeficit; });
    perCell(kSB, soilStorage);
}

// Averages a cell grid over the sub-basins, limited to this process's own rows and the column
// range of each row. The time stamp is the one SetStepTime stored, so it must have run for this
// step.
void bodenmodellklasse::CompleteGridStatistic(ModelStatistic& statistic, double** grid) {
    if (!statistic.writer) return;
    statistic.writer->ResetZones();
    ZoneGridCells cells;
    cells.values = grid;
    cells.zones = subbasinGrid;
    cells.zoneIndex = zoneIndex;
    cells.columns = rowColumnRange;
    cells.firstRow = firstOwnRow;
    cells.lastRow = lastOwnRow;
    cells.nodata = nodata;
    statistic.writer->AddGrid(cells);
    statistic.writer->CompleteStep(stepYear, stepMonth, stepDay, stepHour, stepMinute, 1);
}

// Does not return: it throws the capillary fault code, or the log error code if modell.log cannot
// be opened. The message goes out through WriteEntry first, so the cell's values are reported in
// either case.
void bodenmodellklasse::ReportCapillaryFault(const CapillaryFault& f) {
    WriteEntry("FATAL: Fehler bei Kapillarflow in Zelle ", f.row, ",", f.column, "dump: SSPneu = ", f.G,
               ", kapillarflow = ", f.H, " \n", "      SSP[", f.row, "][", f.column, "] = ", f.SSP, ", nFK[", f.row,
               "][", f.column, "] = ", f.nFK, "\n", "      SB[", f.row, "][", f.column, "]  = ", f.SB, ", SD[", f.row,
               "][", f.column, "] = ", f.SD, "\n", "[end-entry]");
    std::FILE* log = std::fopen("modell.log", "a");
    if (!log) {
        WriteEntry("FATAL: error opening log file modell.log", "[end-entry]");
        throw kLogError;
    }
    std::fprintf(log, "\nFehler bei Kapillarflow in Zelle %d, %d\n", f.row, f.column);
    std::fprintf(log,
                 "dump: SSPneu = %lf, kapillarflow = %lf \n      SSP[%d][%d] = %lf, nFK[%d][%d] = %lf\n      "
                 "SB[%d][%d]  = %lf, SD[%d][%d] = %lf\n\n",
                 f.G, f.H, f.row, f.column, f.SSP, f.row, f.column, f.nFK, f.row, f.column, f.SB, f.row, f.column,
                 f.SD);
    std::fclose(log);
    throw kCapillaryFault;
}

void bodenmodellklasse::FlushStatistics() {
    if (flowControl == 0) return;
    for (Statistic s : {kQD, kQI, kQB, kQg, kSB, kSUZ, kSIF, kSD})
        if (statistics[s].writer) statistics[s].writer->Flush();
}

}  // namespace fluvor
