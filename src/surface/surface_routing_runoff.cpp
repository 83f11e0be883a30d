// The sub-basin runoff of the surface routing: the flow-time zones the cells'
// direct runoff and interflow travel through, the linear storage of each
// sub-basin, and Qg with its statistics.
#include <algorithm>
#include <fstream>
#include <memory>

#include "framework/process_model_support.h"
#include "framework/thread_share.h"
#include "framework/tracer_settings.h"
#include "gridio/row_exchange.h"
#include "parallel/process.h"
#include "surface/surfaceroutingclass.h"

namespace fluvor {

// Builds the flow-time queues of the sub-basins from this process's own cells, then gives direct
// runoff and interflow, for water and for each tracer, a set of its own with the same zones.
// BeginRoutingStep and FinishRoutingStep work on these sets.
void surfaceroutingclass::SetupFlowTimeZones() {
    WriteEntry("looking for longest flow travel time", "[end-entry]");
    const std::size_t m = static_cast<std::size_t>(zoneCount);
    // Sub-basins count from 1 here and in the queues, so entry 0 is a placeholder.
    std::vector<int> codes(m + 1, 0);
    for (std::size_t i = 1; i <= m; ++i) codes[i] = static_cast<int>(zoneRecords[i].code);
    std::vector<FlowTimeCell> cells;
    if (flowTimes != nullptr)
        for (int r = firstOwnRow; r <= lastOwnRow; ++r)
            for (int c = 1; c <= ncols; ++c) {
                if (!OwnCell(r, c)) continue;
                const int code = static_cast<int>(zoneGrid[r][c]);
                // The range check comes first because the code is used as an index into zoneIndex.
                // Codes outside it or without a sub-basin end up as 0 and the cell is skipped.
                const int i = code >= 1 && code <= maxZoneCode ? zoneIndex[code] : 0;
                if (i < 1) continue;
                // Without a grid of relative areas each cell counts as one whole cell.
                const double weight = relCellArea != nullptr ? relCellArea[r][c] : 1.0;
                // The no-data value is negative: FlowTimeZoneOf rejects it.
                cells.push_back({i, flowTimes[r][c], weight, r, c});
            }
    // Only process 0 writes the distribution to the run's log.
    std::unique_ptr<std::ofstream> log;
    if (processNumber == 0) {
        log = std::make_unique<std::ofstream>("modell_0.log", std::ios::app);
        if (!*log) {
            WriteEntry(flowTimes != nullptr ? "WARNING:warning: error opening log-file " : "WARNING: log-file ",
                       "modell_0.log", flowTimes != nullptr ? "" : " could not be opened", "[end-entry]");
            // A log that cannot be opened is no reason to stop: the pointer becomes null, and the
            // later uses of the log either pass that null on or test it first.
            log.reset();
        }
    }
    // Every sub-step adds each cell's weight to its zone.
    std::vector<FlowTimeQueue> water =
        SetupFlowTimeQueues(*writer, codes, flowTimes != nullptr ? &cells : nullptr, flowTimesFile, log.get(),
                            kSurfaceFlowTimeTexts, GetSubSteps() > 0 ? GetSubSteps() : 1);
    if (flowTimes == nullptr && log)
        *log << "flow time distribution will not be calculated (no flow time grid provided)\n";
    WriteEntry(processCount > 1 ? "done and reduced to rank 0" : "done", "[end-entry]");
    maxzeit.assign(m + 1, 0.0);
    for (std::size_t i = 1; i <= m; ++i) maxzeit[i] = water[i].ZoneCount();
    const std::size_t tracers = static_cast<std::size_t>(tracerCount) + 1;
    zoneFZT_QD.assign(tracers, {});
    zoneFZT_QI.assign(tracers, {});
    // The copy has to come before the move, which gives up the contents of water.
    zoneFZT_QD[0] = water;
    zoneFZT_QI[0] = std::move(water);
    for (std::size_t t = 1; t < tracers; ++t)
        for (auto* queues : {&zoneFZT_QD[t], &zoneFZT_QI[t]}) {
            queues->assign(m + 1, {});
            // Tracer queues get the zone count and shares of the water queue, so that a zone
            // number means the same travel time for solute and water.
            for (std::size_t i = 1; i <= m; ++i) {
                (*queues)[i].Reset(zoneFZT_QD[0][i].ZoneCount());
                (*queues)[i].CopyShares(zoneFZT_QD[0][i]);
            }
        }
}

// Opens a routing step: clears the sums of the statistics and shifts the queues once. It belongs
// before the contributions of the step, and a second call within the step would shift the queues
// again. The step time is set even when routing is switched off.
void surfaceroutingclass::BeginRoutingStep(long minute, long hour, long day, long month, long year, int) {
    SetStepTime(minute, hour, day, month, year);
    if (flowControl == 0) return;
    for (ModelStatistic& s : statistics)
        if (s.writer) s.writer->ResetZones();
    // The list of tracer grids may be shorter than tracerCount, and a tracer may have no
    // statistics.
    for (int t = 1; t <= tracerCount && static_cast<std::size_t>(t) < tracerGrids.size(); ++t)
        if (const auto& s = tracerGrids[static_cast<std::size_t>(t)].statistics) s->ResetZones();
    for (auto* component : {&zoneFZT_QD, &zoneFZT_QI})
        for (auto& queues : *component)
            for (std::size_t i = 1; i < queues.size(); ++i) queues[i].Shift();
}

// Closes a routing step. The arrivals of all processes are summed, process 0 passes them through
// the linear storages and mixes the components into Qg, and then statistics and output grids are
// completed. Expects BeginRoutingStep to have run for the same step.
void surfaceroutingclass::FinishRoutingStep(long minute, long hour, long day, long month, long year, int) {
    if (flowControl == 0) return;
    const std::size_t m = static_cast<std::size_t>(zoneCount);
    const std::size_t tracers = static_cast<std::size_t>(tracerCount) + 1;
    // Records 0 and 1 of every queue summed on process 0 (n, sx, RelCellSum):
    // a contribution counts over all processes once it reaches the outlet.
    std::vector<double> sums;
    // Six values per queue, three for each of two records: 2 sub-basins and one tracer besides
    // water give 2 * 2 * 2 * 6 = 48.
    sums.reserve(2 * tracers * m * 6);
    for (auto* component : {&zoneFZT_QD, &zoneFZT_QI})
        for (auto& queues : *component)
            for (std::size_t i = 1; i <= m; ++i)
                for (int z = 0; z <= 1; ++z) sums.insert(sums.end(), {queues[i][z].n, queues[i][z].sx, queues[i][z].RelCellSum});
    // Adds the buffers position by position, so the processes must agree on the number of
    // sub-basins and tracers and on the loop order.
    MPISumOverProcesses(*this, sums.data(), static_cast<int>(sums.size()));
    const bool root = processNumber == 0;
    // The snow model's glacier runoff in Qg's water, per sub-basin.
    std::vector<double> glacierOfStep(m + 1, 0.0);
    // The other processes have handed their part of the arrivals over: every
    // record's total stays the sum over the processes, which the state
    // section relies on when it gathers the records.
    if (!root)
        for (auto* component : {&zoneFZT_QD, &zoneFZT_QI})
            for (auto& queues : *component)
                for (std::size_t i = 1; i <= m; ++i)
                    for (int z = 0; z <= 1; ++z) queues[i][z].n = queues[i][z].sx = queues[i][z].RelCellSum = 0.0;
    if (root) {
        // k walks through the buffer in the order it was filled; the loops here and above must be
        // changed together.
        std::size_t k = 0;
        for (auto* component : {&zoneFZT_QD, &zoneFZT_QI})
            for (auto& queues : *component)
                for (std::size_t i = 1; i <= m; ++i)
                    for (int z = 0; z <= 1; ++z) {
                        queues[i][z].n = sums[k++];
                        queues[i][z].sx = sums[k++];
                        queues[i][z].RelCellSum = sums[k++];
                    }
        for (std::size_t i = 1; i <= m; ++i) {
            const double w = zoneRecords[i].areaShare;
            double** const inflows[2] = {QDInflow, QIInflow};
            double** const outflows[2] = {QDd, QIi};
            const double* const constants[2] = {kelsqd, kelsqi};
            const std::vector<std::vector<FlowTimeQueue>>* const queues[2] = {&zoneFZT_QD, &zoneFZT_QI};
            for (int q = 0; q < 2; ++q) {
                for (std::size_t t = 0; t < tracers; ++t) inflows[q][t][i] = (*queues[q])[t][i].Arrival();
                const double h = LinearStorageFactor(timeInterval, constants[q] != nullptr ? constants[q][i] : 0.0);
                // Kept before the outflow is overwritten: the water balance and the tracer
                // concentrations both need the outflow of the step before.
                const double previous = outflows[q][0][i];
                // Index 0 holds water, the indices from 1 on hold tracers. The concentrations
                // below use this new outflow, so water is computed first.
                const double outflow = LinearStorageOutflow(previous, inflows[q][0][i], h);
                for (std::size_t t = 1; t < tracers; ++t)
                    outflows[q][t][i] = LinearStorageConcentration(previous, outflows[q][t][i], inflows[q][0][i],
                                                                   inflows[q][t][i], h, outflow);
                outflows[q][0][i] = outflow;
                ZoneSum& record = statistics[q == 0 ? kQD : kQI].zones[i];
                record.weightSum += w;
                // Values are weighted by area share, so that valueSum / weightSum is an area mean
                // when sub-basins are combined.
                record.valueSum += outflow * w;
                record.areaSum += w;
            }
            const double baseflow = QBb != nullptr ? QBb[0][i] : 0.0;
            // The snow model wrote the glacier runoff of the step first.
            const double glacier = i < glacierRunoffWritten.size() && glacierRunoffWritten[i] ? Qg[0][i] : 0.0;
            glacierOfStep[i] = glacier;
            // Qg is both input and result: the glacier part had to be read before this line.
            // Outflows of 2 and 1, baseflow 0.5 and glacier runoff 0.3 give 3.8.
            Qg[0][i] = QDd[0][i] + QIi[0][i] + baseflow + glacier;
            for (const auto& [s, value] : {std::pair{kQB, baseflow}, std::pair{kQG, Qg[0][i]}}) {
                ZoneSum& record = statistics[s].zones[i];
                record.weightSum += w;
                record.valueSum += value * w;
                record.areaSum += w;
            }
        }
    }
    // Qg now holds the total. A flag left set would make the next step add that total as glacier
    // runoff, unless it was written anew.
    std::fill(glacierRunoffWritten.begin(), glacierRunoffWritten.end(), 0);
    for (Statistic s : {kQD, kQI, kQG, kQB, kStorage})
        if (statistics[s].writer) statistics[s].writer->CompleteStep(year, month, day, hour, minute, 1);
    for (std::size_t t = 1; t < tracers; ++t) {
        TracerGridRecord& record = tracerGrids[t];
        if (root)
            for (std::size_t i = 1; i <= m; ++i) {
                const double B = QBb != nullptr ? QBb[0][i] : 0.0, D = QDd[0][i], I = QIi[0][i];
                const double Bc = QBb != nullptr ? QBb[t][i] : 0.0;
                // The glacier runoff in Qg's water carries no solute: the
                // channels take the runoff's solute in all of that water.
                const double water = B + D + I + glacierOfStep[i];
                // Mean concentration weighted by water amounts. With B = 1, D = 2, I = 1 at
                // concentrations 10, 4 and 2 and glacier runoff 1, the result is 20 / 5 = 4;
                // without the glacier water it would be 5. No water gives 0.
                Qg[t][i] = water > 0 ? (B * Bc + D * QDd[t][i] + I * QIi[t][i]) / water : 0.0;
                if (i < record.zoneSums.size()) {
                    // Tracer concentrations enter with weight 1 per sub-basin, unlike the water
                    // amounts above, which carry the area share.
                    record.zoneSums[i].weightSum += 1;
                    record.zoneSums[i].valueSum += Qg[t][i];
                    record.zoneSums[i].areaSum += 1;
                }
            }
        if (record.statistics) record.statistics->CompleteStep(year, month, day, hour, minute, 1);
        // Tracers without a positive entry get no interval output here.
        if (t < concSiltingUpEntry.size() && concSiltingUpEntry[t] > 0)
            WriteIntervalOutput(concSiltingUpEntry[t], true, false);
    }
    for (Stack s : {kVelocity, kFluxes}) {
        // The grid holds the main direction, or its discharge, of the step.
        ForEachSharedRow(RowShares(rowColumnRange, firstOwnRow, lastOwnRow, ncols), [&](int r) {
            for (int c = 1; c <= ncols; ++c)
                if (OwnCell(r, c)) stackGrids[s][r][c] = stacks[s][r][c][0];
        });
        WriteIntervalOutput(stackIndex[s], true, false);
        WriteRegisteredStack(stackIndex[s]);
    }
}

// Hands out one cleared flag per sub-basin, indexed from 1. Whoever stores glacier runoff in
// Qg[0][i] sets flag i, and FinishRoutingStep then includes the value. Another call clears flags
// already set and may move the array, so an older pointer must not be kept. The memory stays with
// this object.
unsigned char* surfaceroutingclass::GlacierRunoffFlags() {
    glacierRunoffWritten.assign(static_cast<std::size_t>(zoneCount) + 1, 0);
    return glacierRunoffWritten.data();
}

// Gives access to the runoff array itself: row 0 is water, the rows from 1 on are tracer
// concentrations, which FinishRoutingStep fills on process 0. Callers must expect null when
// routing is off; an array not yet set up throws 57.
double** surfaceroutingclass::GetQg() {
    if (flowControl == 0) return nullptr;
    if (Qg == nullptr || Qg[0] == nullptr) {
        WriteEntry("FATAL: ", Qg == nullptr ? "Qg" : "Qg[0]",
                   " (surface routing) not initialized (may be, tracer module not linked? -> programmers error!)",
                   "[end-entry]");
        throw 57;
    }
    return Qg;
}

}  // namespace fluvor
