// From cell runoff to sub-basin runoff: the flow-time zones of the sub-basins,
// the end of a soil step (linear storages of direct runoff and interflow, the
// baseflow mean, Qg) and the river withdrawal of the re-infiltration.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <vector>

#include "framework/river_storage_record.h"
#include "framework/zone_sum.h"
#include "gridio/row_exchange.h"
#include "unsatzone/unsatzonmodellklasse.h"

namespace fluvor {

// Divides the flow time by the step length and rounds up, so a zone ends with its full step: with
// 60-minute steps 3600 s gives 60 / 60 = 1 and zone 1, 3700 s gives about 1.03 and zone 2. The
// result is -1 for a negative time or a step length that is not positive.
int unsatzonmodellklasse::FlowTimeZoneNumber(double flowTimeSeconds, double stepMinutes) {
    // Written as negated comparisons so that a NaN, which fails every comparison, also ends in -1
    // instead of reaching the conversion to int.
    if (!(flowTimeSeconds >= 0.0) || !(stepMinutes > 0.0)) return -1;
    // Runoff of a cell nearer than one step reaches the outlet with zone 1:
    // a flow time of 0 must not fall out of the queue.
    const double zone = std::ceil(flowTimeSeconds / 60.0 / stepMinutes);
    return zone < 1.0 ? 1 : static_cast<int>(zone);
}

// Replaces the seconds in flowTimes by zone numbers in place, so it must run once on a freshly
// loaded grid: zone 3 read again as 3 seconds would become zone 1. The zones then size the queues
// of water and tracers alike.
void unsatzonmodellklasse::ComputeFlowTimeZones() {
    WriteEntry("looking for longest flow travel time", "[end-entry]");
    const std::size_t m = static_cast<std::size_t>(subbasinCount);
    std::vector<int> codes(m + 1, 0);
    for (std::size_t s = 1; s <= m; ++s) codes[s] = static_cast<int>(zoneRecords[s].code);

    // Stays null without a flow-time grid, which tells SetupFlowTimeQueues apart from a grid that
    // merely has no usable cell on this process.
    std::unique_ptr<std::vector<FlowTimeCell>> cells;
    if (flowTimes) {
        cells = std::make_unique<std::vector<FlowTimeCell>>();
        for (int r = firstOwnRow; r <= lastOwnRow; ++r)
            for (int c = 1; c <= ncols; ++c) {
                if (!OwnCell(r, c)) continue;
                const double seconds = flowTimes[r][c];
                // A cell without a flow time counts to no zone; a sub-basin
                // made of such cells only is reported below.
                if (seconds == nodata) continue;
                const int zone = FlowTimeZoneNumber(seconds, timeInterval);
                // An invalid time keeps its original value in the grid, and the same raw value
                // goes into the cell list below.
                if (zone > 0) flowTimes[r][c] = zone;
                double weight = 1;
                if (relCellArea && relCellArea[r][c] > nodata) weight = relCellArea[r][c];
                const int code = static_cast<int>(subbasinGrid[r][c]);
                cells->push_back({zoneIndex[code], zone > 0 ? static_cast<double>(zone) : seconds, weight, r, c});
            }
    }
    WriteEntry(processCount > 1 ? "done and reduced to rank 0" : "done", "[end-entry]");

    // Null on every process but 0, and on process 0 too when the file cannot be opened; later uses
    // therefore test the pointer.
    std::unique_ptr<std::ofstream> log;
    if (processNumber == 0) {
        log = std::make_unique<std::ofstream>("modell_0.log", std::ios::app);
        if (!*log) {
            WriteEntry(flowTimes ? "WARNING: error opening log-file " : "WARNING: log file ", "modell_0.log",
                       flowTimes ? "" : " could not be opened", "[end-entry]");
            log.reset();
        }
    }
    std::string flowTimesFile = "flow_times";
    if (flowTimes)
        if (const int i = FindGrid("flow_times", true); i > 0 && (*gridTable)[i].fileName)
            flowTimesFile = *(*gridTable)[i].fileName;
    // Every sub-step adds each cell's weight to its zone.
    std::vector<FlowTimeQueue> water = SetupFlowTimeQueues(*writer, codes, cells.get(), flowTimesFile, log.get(),
                                                           kSoilFlowTimeTexts, std::max(1, subSteps));
    if (!flowTimes && log)
        *log << "flow time distribution will not be calculated since no flow time grid was provided\n";

    // Index 0 is no sub-basin and keeps length 0.
    maxzeit.assign(m + 1, 0);
    for (std::size_t s = 1; s <= m; ++s) maxzeit[s] = water[s].ZoneCount();
    // Entry 0 of the outer vectors is the water itself, entries 1 to tracerCount are the tracers.
    const std::size_t tracers = static_cast<std::size_t>(tracerCount) + 1;
    zoneFZT_QD.assign(tracers, std::vector<FlowTimeQueue>(m + 1));
    zoneFZT_QI.assign(tracers, std::vector<FlowTimeQueue>(m + 1));
    for (std::size_t k = 0; k < tracers; ++k)
        for (std::size_t s = 1; s <= m; ++s) {
            if (k == 0) {
                zoneFZT_QI[0][s] = water[s];
                zoneFZT_QD[0][s] = water[s];
                // Direct runoff counts its contributions afresh.
                for (int z = 1; z <= maxzeit[s]; ++z) zoneFZT_QD[0][s][z].n = 0;
                continue;
            }
            // Tracer queues get the same number of zones as the water queue of their sub-basin,
            // but none of its contributions; just the zone numbers are filled in.
            zoneFZT_QD[k][s].Reset(maxzeit[s]);
            zoneFZT_QI[k][s].Reset(maxzeit[s]);
            for (int z = 1; z <= maxzeit[s]; ++z)
                zoneFZT_QD[k][s][z].zonenwert = zoneFZT_QI[k][s][z].zonenwert = z;
        }
}

// Sets the starting QBb of each sub-basin to the area-weighted mean over this process's own cells.
// Values 2 and 4 on cells of relative area 1 and 0.5 give (2 + 2) / 1.5, about 2.67.
void unsatzonmodellklasse::ComputeInitialBaseflow() {
    const std::size_t m = static_cast<std::size_t>(subbasinCount);
    std::vector<double> valueSum(m + 1, 0.0), areaSum(m + 1, 0.0);
    for (int r = firstOwnRow; r <= lastOwnRow; ++r)
        for (int c = 1; c <= ncols; ++c) {
            if (!OwnCell(r, c) || !baseflow.grid) continue;
            const std::size_t s = static_cast<std::size_t>(zoneIndex[static_cast<int>(subbasinGrid[r][c])]);
            double a = 1;
            if (relCellArea && relCellArea[r][c] > nodata) a = relCellArea[r][c];
            // With the groundwater model the baseflow is that model's.
            if (!groundwaterModelOn)
                baseflow.grid[r][c] = baseflowFactor[s] * std::exp(groundwaterDistance.grid[r][c] * kelsqlat[s]);
            valueSum[s] += baseflow.grid[r][c] * a;
            areaSum[s] += a;
        }
    // A sub-basin with no cells here has an area sum of 0 and gets 0 instead of a division by
    // zero.
    for (std::size_t s = 1; s <= m; ++s) QBb[0][s] = areaSum[s] > 0 ? valueSum[s] / areaSum[s] : 0.0;
}

// Called by ExchangeCellsAfterStep, it adds one sub-step's share to the mean. With 4 sub-steps
// withdrawing 2, 4, 2 and 0 the shares are 0.5, 1, 0.5 and 0, so meanWithdrawal is complete, at 2,
// after the last one.
void unsatzonmodellklasse::AverageRiverWithdrawal() {
    if (!riverStorageRecords) return;
    const double count = subSteps > 0 ? subSteps : 1;
    for (int s = 0; s <= subbasinCount; ++s) {
        RiverStorageRecord& r = riverStorageRecords[s];
        r.meanWithdrawal += r.withdrawal / count;
        // Cleared so that the next sub-step's withdrawal is not averaged in together with this
        // one.
        r.withdrawal = 0;
    }
}

// Closes the averaging of a step. The barriers and the reduction need all processes, so the
// records must be bound on all of them or on none.
void unsatzonmodellklasse::ReduceRiverWithdrawal() {
    if (!riverStorageRecords) return;
    for (int s = 0; s <= subbasinCount; ++s) {
        RiverStorageRecord& r = riverStorageRecords[s];
        // The mean has to move into withdrawal before the reduction; zeroing meanWithdrawal lets
        // the next step's shares start from nothing.
        r.withdrawal = r.meanWithdrawal;
        r.meanWithdrawal = 0;
    }
    if (processCount <= 1) return;
    parallel::barrier();
    parallel::reduceRecords(riverStorageRecords, static_cast<std::size_t>(subbasinCount) + 1,
                            RiverStorageRecordLayout(), &SumRiverWithdrawalOp);
    parallel::barrier();
}

namespace {

// Records 0 and 1 of a queue summed onto process 0 (n, sx and RelCellSum).
void ReduceReleasedZones(modelobject& owner, FlowTimeQueue& queue) {
    if (owner.processCount <= 1) return;
    ZoneSum sums[2];
    for (int z = 0; z <= 1; ++z) sums[z] = {queue[z].n, queue[z].sx, queue[z].zonenwert, queue[z].rel, queue[z].RelCellSum};
    MPIReduceStatistics(owner, sums, 1, true);
    // The three sums are copied back; zonenwert and rel keep the values they had in the queue.
    for (int z = 0; z <= 1; ++z) {
        queue[z].n = sums[z].weightSum;
        queue[z].sx = sums[z].valueSum;
        queue[z].RelCellSum = sums[z].areaSum;
    }
}

// A writer's record s holds the sub-basin's value as its area-weighted mean.
void SetSubbasinValue(ModelStatistic& statistic, int s, double value) {
    if (statistic.zones.empty()) return;
    ZoneSum& z = statistic.zones[static_cast<std::size_t>(s)];
    // Dividing valueSum by areaSum returns the value: a share of 0.25 and a value of 8 store 2 and
    // 0.25, and 2 / 0.25 is 8 again.
    z.weightSum = z.areaSum = z.areaShare;
    z.valueSum = z.areaShare * value;
}

}  // namespace

// Runs on process 0 after the queues and baseflow sums have been reduced. Direct runoff and
// interflow pass from the queue's arrival through a linear storage, baseflow through
// SettleBaseflow, and their sum with the glacier runoff becomes Qg.
void unsatzonmodellklasse::ConcentrateRunoff() {
    for (int s = 1; s <= subbasinCount; ++s) {
        const std::size_t i = static_cast<std::size_t>(s);
        QD[0][s] = zoneFZT_QD[0][i].Arrival();
        const double hD = surfaceRoutingActive ? 0.0 : LinearStorageFactor(timeInterval, kelsqd[i]);
        // QDd is both the previous outflow put in and the new one coming out, so it is the
        // storage's memory between steps; QIi works the same way below.
        QDd[0][s] = LinearStorageOutflow(QDd[0][s], QD[0][s], hD);
        SetSubbasinValue(statistics[kStatQd], s, QDd[0][s]);

        double baseflowMean = 0;
        if (!statistics[kStatQb].zones.empty()) {
            // Read before SetSubbasinValue overwrites this same record with the settled baseflow.
            const ZoneSum& b = statistics[kStatQb].zones[i];
            if (b.areaSum > 0) baseflowMean = b.valueSum / b.areaSum;
        }
        QBb[0][s] = SettleBaseflow(s, baseflowMean);
        SetSubbasinValue(statistics[kStatQb], s, QBb[0][s]);

        QI[0][s] = zoneFZT_QI[0][i].Arrival();
        const double hI = surfaceRoutingActive ? 0.0 : LinearStorageFactor(timeInterval, kelsqi[i]);
        QIi[0][s] = LinearStorageOutflow(QIi[0][s], QI[0][s], hI);
        SetSubbasinValue(statistics[kStatQi], s, QIi[0][s]);

        // The snow model writes the glacier runoff of the step into Qg first;
        // a value it did not write in this step is last step's total. It
        // writes every sub-basin that has glaciers, also one whose first
        // glacier an annual update made after this model was built.
        double glacierRunoff = 0;
        if (i < glacierRunoffWritten.size() && glacierRunoffWritten[i]) glacierRunoff = Qg[0][s];
        // Kept apart because the next line turns Qg into the total, from which the glacier part
        // could no longer be told.
        if (i < glacierRunoffOfStep.size()) glacierRunoffOfStep[i] = glacierRunoff;
        // With 2, 1 and 0.5 from the soil and 0.3 from glaciers Qg becomes 3.8. Without the
        // written flag the next step would take that 3.8 for glacier runoff and count it again.
        Qg[0][s] = QDd[0][s] + QIi[0][s] + QBb[0][s] + glacierRunoff;
        SetSubbasinValue(statistics[kStatQg], s, Qg[0][s]);
    }
}

// Reductions come first, then process 0 concentrates the runoff, then the statistics and grids are
// written, so the writers see the finished values.
void unsatzonmodellklasse::FinishSoilStep(long minute, long hour, long day, long month, long year, int) {
    if (flowControl == 0) return;
    ReduceRiverWithdrawal();
    // Every process must walk the same tracers and sub-basins in the same order, as each pass is a
    // joint reduction.
    for (std::size_t k = 0; k < zoneFZT_QD.size(); ++k)
        for (int s = 1; s <= subbasinCount; ++s) {
            ReduceReleasedZones(*this, zoneFZT_QD[k][static_cast<std::size_t>(s)]);
            ReduceReleasedZones(*this, zoneFZT_QI[k][static_cast<std::size_t>(s)]);
        }
    // The baseflow means of the step from its sums over every process, added
    // exactly: the same numbers for any decomposition.
    if (!statistics[kStatQb].zones.empty() && processCount > 1) {
        MPISumExactSetsOverProcesses(*this, stepBaseflow);
        // Puts the summed baseflow into the records from which ConcentrateRunoff takes its mean.
        SetBaseflowRecords();
    }
    if (processNumber == 0) {
        if (Qg.empty() || Qg[0] == nullptr) {
            WriteEntry("FATAL: Qg[", 1, "] not initialized (may be, tracer module not linked? -> programmers error!)",
                       "[end-entry]");
            throw 57;
        }
        // Must precede ConcentrateRunoff, while QDd and QIi still hold the previous step's
        // outflow.
        if (tracerCount > 0) KeepWaterStorages();
        ConcentrateRunoff();
    }
    // Cleared after ConcentrateRunoff has read the flags, so a glacier value counts for the step
    // it was written in.
    std::fill(glacierRunoffWritten.begin(), glacierRunoffWritten.end(), 0);
    // SurfaceWaterTakenBack later spreads this copy over the sub-steps: 6 carried into 3 sub-steps
    // counts as 2 in each.
    KeepCarriedSurfaceWater();
    BookGlacierResizing();

    struct Completion {
        Statistic which;
        int reduce;
    };
    // Qd, Qi, Qb and Qg have reduce 0 because ConcentrateRunoff sets their records on process 0
    // from sums already taken over all processes; the others still hold each process's own part.
    static constexpr Completion kOrder[] = {
        {kStatGwStand, 1}, {kStatGwn, 1},  {kStatInfilt, 1}, {kStatMacro, 1}, {kStatSubsteps, 1},
        {kStatSb1, 1},     {kStatSb2, 1},  {kStatGlacierResizing, 1},         {kStatRoot, 1},
        {kStatInfex, 1},   {kStatQd, 0},   {kStatQi, 0},     {kStatQb, 0},    {kStatGwin, 1},
        {kStatGwex, 1},    {kStatQg, 0},   {kStatQdrain, 1}, {kStatPond, 1}};
    for (const Completion& c : kOrder)
        if (statistics[c.which].writer) statistics[c.which].writer->CompleteStep(year, month, day, hour, minute, c.reduce);
    if (thawDepthStatistic.writer) thawDepthStatistic.writer->CompleteStep(year, month, day, hour, minute, 1);

    for (OwnedGrid* g : {&sb1, &sb2, &rootGrid})
        if (g->index) WriteIntervalOutput(g->index, true, false);
    for (OwnedGrid* g : {&theta, &hydraulicHeads, &geodeticHeads, &qDown})
        if (g->index) WriteRegisteredStack(g->index);
    for (OwnedGrid* g : {&groundwaterDistance, &thetaInGwLevel, &groundwaterRecharge, &macroporeInfiltration,
                         &numberOfSubsteps, &capillaryUprise, &percolation, &groundwaterLevel, &infiltrationExcess,
                         &infiltrationSaturation, &directflow, &interflow, &baseflow, &riverInfiltrationGrid,
                         &riverExfiltrationGrid, &pondingStorage, &drainageFlow})
        if (g->index) WriteIntervalOutput(g->index, true, false);
    if (HeatOn() && arcVegSwitch != 0) RunArcVegCore(minute, hour, day, month, year);
    if (HeatOn()) WriteHeatOutput();
    if (snowLevels > 0) WriteSnowLayerOutput();
    UpdateFieldCapacityGrids();
    UpdateRelativeSoilMoistureGrid();
    if (tracerCount > 0) FinishTracerStep(minute, hour, day, month, year);
}

}  // namespace fluvor
