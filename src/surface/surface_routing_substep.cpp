// The sub-step of the surface routing: the surface water the soil model left
// on the cells is moved towards the rivers in inner steps of one length, and
// what reaches a river becomes the sub-basin's direct runoff through the
// flow-time zones.
//
// Water balance of methods 1 to 5: in an inner step a cell sends at most what
// it holds at the start of that step (its outflow is scaled down before any
// neighbour receives it), and every neighbour receives exactly what was sent,
// so water at the start of a sub-step = surface storage + direct runoff of
// the river cells at its end. The water-level method is not conservative
// cell by cell; what its zone's surface lost over the sub-step is handed to
// the zone's river cells, or, in a zone without river cells, booked straight
// to the zone's direct runoff.
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "framework/thread_share.h"
#include "framework/tracer_settings.h"
#include "framework/zone_sum.h"
#include "framework/zone_sum_blocks.h"
#include "gridio/row_exchange.h"
#include "surface/surface_routing_kernels.h"
#include "surface/surfaceroutingclass.h"

namespace fluvor {

int surfaceroutingclass::SubbasinOf(int r, int c) const {
    const int code = static_cast<int>(zoneGrid[r][c]);
    return code >= 0 && code <= maxZoneCode ? zoneIndex[code] : 0;
}

void surfaceroutingclass::ExchangeLevelsAndFluxes() {
    MPIExchangeHalo(*this, gridIndex[kHead]);
    MPIExchangeHalo(*this, gridIndex[kHeadOld]);
    MPIExchangeStackHalo(*this, stackIndex[kFluxes]);
}

void surfaceroutingclass::RouteSubStep(long, long hour, long day, long month, long year, int subStep) {
    if (flowControl == 0) return;
    subStepDate[0] = year;
    subStepDate[1] = month;
    subStepDate[2] = day;
    subStepDate[3] = hour;
    const int n = GetSubSteps() > 0 ? GetSubSteps() : 1;
    lastSubStepOfStep = subStep >= n;
    const double T = timeInterval / n * 60.0;
    const bool levels = FlowPathMethod == 6;
    BeginSubStep();
    innerStep = MinSubTimeStep;
    SumZoneWater(startSums);
    if (T - 0.5 * MinSubTimeStep > 0) {
        int fullUpdateStep = 0;
        double elapsed = 0.0;
        double D = 1.0;
        for (int i = 0;; ++i) {
            // The conductances read the neighbours' levels too.
            ExchangeLevelsAndFluxes();
            if (!levels) {
                MoveWaterExplicitly(i, fullUpdateStep);
            } else {
                ComputeConductances();
                MPIExchangeHalo(*this, gridIndex[kRoughnessX]);
                MPIExchangeHalo(*this, gridIndex[kRoughnessY]);
                for (int k = 1;; ++k) {
                    MPIExchangeHalo(*this, gridIndex[kHead]);
                    MPIExchangeHalo(*this, gridIndex[kHeadOld]);
                    const double change = MPIMaxOverProcesses(*this, IterateWaterLevels(k, innerStep));
                    // At least three sweeps; after them the step limit and the
                    // tolerance end the iteration.
                    if (k >= 3 && !(k < MaxStepsVelocity && change > MaxErrorVelocity)) break;
                }
            }
            ExchangeLevelsAndFluxes();
            if (levels) ComputeDiffusiveFluxes();
            if (i == 0) {
                // The minimum over all processes: the maximum of the negated.
                const double dtc = -MPIMaxOverProcesses(*this, -GetStableTimeStep());
                innerStep = InnerStepLength(T, dtc, MinSubTimeStep, MaxSubTimeStep);
                D = std::floor(T / innerStep) + 1.0;
            }
            if (i == fullUpdateStep) fullUpdateStep = static_cast<int>(D / (T / MaxSubTimeStep) + fullUpdateStep);
            ApplyInnerStep(innerStep);
            ExchangeLevelsAndFluxes();
            elapsed += innerStep;
            if (!(elapsed < T - 0.5 * MinSubTimeStep)) break;
        }
    }
    FinishSubStep();
}

void surfaceroutingclass::BeginSubStep() {
    const bool levels = FlowPathMethod == 6;
    const RowShares share(rowColumnRange, firstOwnRow, lastOwnRow, ncols);
    ForEachSharedRow(share, [&](int r) {
        for (int c = rowColumnRange[r].firstColumn; c <= rowColumnRange[r].lastColumn; ++c) {
            if (!OwnCell(r, c)) continue;
            const double water = directflow[r][c];
            grids[kHead][r][c] = water / 1000.0 + (levels ? elevation[r][c] : 0.0);
            if (levels) grids[kHeadOld][r][c] = grids[kHead][r][c];
            siltingUpStore[r][c] = water;
            for (int t = 1; t <= tracerCount; ++t) {
                const std::size_t j = static_cast<std::size_t>(t);
                double concentration = concQD[j][r][c];
                if (!SiltingUpTracerInput && tracerSettings != nullptr && tracerSettings[t].radioactive != 0)
                    concentration *= tracerGrids[j].decayFactor;
                tracerGrids[j].concentrationGrid[r][c] = concentration;
                concSiltingUp[j][r][c] = 0.0;
                concQD[j][r][c] = 0.0;
            }
            directflow[r][c] = 0.0;
        }
    });
    for (int t = 1; t <= tracerCount; ++t)
        MPIExchangeHalo(*this, tracerGrids[static_cast<std::size_t>(t)].concentrationIndex,
                        tracerGrids[static_cast<std::size_t>(t)].concentrationGrid);
}

void surfaceroutingclass::MoveWaterExplicitly(int innerStepIndex, int fullUpdateStep) {
    const RowShares share(rowColumnRange, firstOwnRow, lastOwnRow, ncols);
    ForEachSharedRow(share, [&](int r) {
        for (int c = rowColumnRange[r].firstColumn; c <= rowColumnRange[r].lastColumn; ++c) {
            if (!OwnCell(r, c)) continue;
            double slope = 0, angle = 0;
            int kind = 0;
            ComputeSlopeAndDirection(r, c, slope, angle, kind);
            ComputeFlowWeights(r, c, kind, innerStepIndex, slope, angle);
            ComputeCellFluxes(r, c, innerStepIndex, fullUpdateStep, kind);
        }
    });
}

void surfaceroutingclass::ApplyInnerStep(double dt) {
    const RowShares share(rowColumnRange, firstOwnRow, lastOwnRow, ncols);
    if (FlowPathMethod == 6) {
        ForEachSharedRow(share, [&](int r) {
            for (int c = rowColumnRange[r].firstColumn; c <= rowColumnRange[r].lastColumn; ++c) {
                if (!OwnCell(r, c)) continue;
                double& level = grids[kHead][r][c];
                if (level < elevation[r][c]) level = elevation[r][c];
                siltingUpStore[r][c] = std::max((level - elevation[r][c]) * 1000.0, 0.0);
                grids[kHeadOld][r][c] = level;
            }
        });
        return;
    }
    const double area = cellsize * cellsize;
    // What each cell can send: all it would send, or what it holds.
    ForEachSharedRow(share, [&](int r) {
        for (int c = rowColumnRange[r].firstColumn; c <= rowColumnRange[r].lastColumn; ++c) {
            if (!OwnCell(r, c)) continue;
            double out = 0.0;
            for (int d = 1; d <= 8; ++d)
                if (stacks[kFluxes][r][c][d] > 0) out += stacks[kFluxes][r][c][d];
            out *= 1000.0 * dt / area;
            const double held = std::max(siltingUpStore[r][c], 0.0);
            outflowShare[r][c] = out > held ? held / out : 1.0;
        }
    });
    MPIExchangeHalo(*this, gridIndex[kHead], outflowShare);
    // The inflows first, from the concentrations the neighbours had at the
    // start of the inner step.
    ForEachSharedRow(share, [&](int r) {
        for (int c = rowColumnRange[r].firstColumn; c <= rowColumnRange[r].lastColumn; ++c) {
            if (!OwnCell(r, c)) continue;
            double qIn = 0, qOut = 0;
            ComputeCellInOutflow(r, c, dt, qIn, qOut);
            grids[kQIn][r][c] = 1000.0 * qIn / area;
            // A cut outflow is exactly what the cell held.
            grids[kQOut][r][c] = outflowShare[r][c] < 1.0 ? siltingUpStore[r][c] : 1000.0 * qOut / area;
        }
    });
    ForEachSharedRow(share, [&](int r) {
        for (int c = rowColumnRange[r].firstColumn; c <= rowColumnRange[r].lastColumn; ++c) {
            if (!OwnCell(r, c)) continue;
            const double held = siltingUpStore[r][c];
            const double in = grids[kQIn][r][c];
            const double out = grids[kQOut][r][c];
            const double storage = held + in - out;
            const bool river = RiverCell(r, c);
            for (int t = 1; t <= tracerCount; ++t) {
                const std::size_t j = static_cast<std::size_t>(t);
                double& C = tracerGrids[j].concentrationGrid[r][c];
                const double load = tracerGrids[j].fluxGrid[r][c] / area - C * out + C * held;
                C = storage > 0 ? load / storage : 0.0;
                if (river) {
                    concQD[j][r][c] += C * storage;
                    C = 0.0;
                } else {
                    concQD[j][r][c] = 0.0;
                }
            }
            if (river) {
                directflow[r][c] += storage;
                siltingUpStore[r][c] = 0.0;
                grids[kHead][r][c] = 0.0;
            } else {
                directflow[r][c] = 0.0;
                siltingUpStore[r][c] = storage;
                grids[kHead][r][c] = storage / 1000.0;
            }
        }
    });
    for (int t = 1; t <= tracerCount; ++t)
        MPIExchangeHalo(*this, tracerGrids[static_cast<std::size_t>(t)].concentrationIndex,
                        tracerGrids[static_cast<std::size_t>(t)].concentrationGrid);
}

// Surface water (m x cells) of each zone over all processes, summed exactly.
void surfaceroutingclass::SumZoneWater(std::vector<ExactZoneSum>& sums) {
    const std::size_t records = static_cast<std::size_t>(zoneCount) + 1;
    sums.assign(records, ExactZoneSum{});
    // Each row block sums into records of its own, added after the loop.
    ZoneSumBlocks blocks(rowColumnRange, firstOwnRow, lastOwnRow, ncols, {});
    blockZoneWater.assign(static_cast<std::size_t>(blocks.Count()) * records, ExactZoneSum{});
    blocks.ForEachBlockRow([&](long block, int r) {
        ExactZoneSum* own = blockZoneWater.data() + static_cast<std::size_t>(block) * records;
        for (int c = rowColumnRange[r].firstColumn; c <= rowColumnRange[r].lastColumn; ++c) {
            if (!OwnCell(r, c)) continue;
            const int z = SubbasinOf(r, c);
            if (z < 1 || z > zoneCount) continue;
            ExactZoneSum& s = own[z];
            s.weight.Add(1);
            s.value.Add(std::max(siltingUpStore[r][c] / 1000.0, 0.0));
        }
    });
    for (long block = 0; block < blocks.Count(); ++block)
        for (std::size_t z = 0; z < records; ++z) sums[z].Add(blockZoneWater[static_cast<std::size_t>(block) * records + z]);
    MPISumExactOverProcesses(*this, sums.data(), sums.size());
}

// The sub-step's contributions to the queues of direct runoff (q = 0) and
// interflow (q = 1), per tracer (0 = water), sub-basin and flow-time zone.
std::size_t surfaceroutingclass::QueueRecordIndex(int q, std::size_t t, std::size_t subbasin, int zone) const {
    const std::size_t set = static_cast<std::size_t>(q) * (static_cast<std::size_t>(tracerCount) + 1) + t;
    return set * queueRecordCount + queueRecordStart[subbasin] + static_cast<std::size_t>(zone);
}

ExactZoneSum& surfaceroutingclass::QueueContribution(int q, std::size_t t, std::size_t subbasin, int zone) {
    return queueContributions[QueueRecordIndex(q, t, subbasin, zone)];
}

void surfaceroutingclass::ClearQueueContributions() {
    const std::size_t m = static_cast<std::size_t>(zoneCount);
    queueRecordStart.assign(m + 2, 0);
    for (std::size_t i = 1; i <= m; ++i)
        queueRecordStart[i + 1] = queueRecordStart[i] + static_cast<std::size_t>(zoneFZT_QD[0][i].ZoneCount()) + 1;
    queueRecordCount = queueRecordStart[m + 1];
    queueContributions.assign(2 * (static_cast<std::size_t>(tracerCount) + 1) * queueRecordCount, ExactZoneSum{});
}

// The contributions join the queues of process 0 once per sub-step, summed
// exactly over every cell of every process: the queues hold the same numbers
// for any decomposition, and the other processes' queues stay empty.
void surfaceroutingclass::JoinQueueContributions() {
    MPISumExactOverProcesses(*this, queueContributions.data(), queueContributions.size());
    if (processNumber != 0) return;
    const std::size_t m = static_cast<std::size_t>(zoneCount);
    for (int q = 0; q < 2; ++q)
        for (std::size_t t = 0; t <= static_cast<std::size_t>(tracerCount); ++t)
            for (std::size_t i = 1; i <= m; ++i) {
                FlowTimeQueue& queue = (q == 0 ? zoneFZT_QD : zoneFZT_QI)[t][i];
                for (int z = 1; z <= queue.ZoneCount(); ++z) {
                    const ExactZoneSum& add = QueueContribution(q, t, i, z);
                    queue.Add(z, add.weight.Value(), add.value.Value(), add.area.Value());
                }
            }
}

void surfaceroutingclass::FinishSubStep() {
    const bool levels = FlowPathMethod == 6;
    const std::size_t m = static_cast<std::size_t>(zoneCount);
    SumZoneWater(endSums);
    ClearQueueContributions();
    const auto contribute = [](ExactZoneSum& to, double count, double weightedValue, double weight) {
        to.weight.Add(count);
        to.value.Add(weightedValue);
        to.area.Add(weight);
    };
    std::vector<double> riverCells(m + 1, 0.0);
    if (levels)
        for (int r = firstOwnRow; r <= lastOwnRow; ++r)
            for (int c = rowColumnRange[r].firstColumn; c <= rowColumnRange[r].lastColumn; ++c)
                if (OwnCell(r, c) && RiverCell(r, c)) {
                    const int z = SubbasinOf(r, c);
                    if (z >= 1 && z <= zoneCount) riverCells[static_cast<std::size_t>(z)] += 1;
                }
    MPISumOverProcesses(*this, riverCells.data(), zoneCount + 1);
    std::vector<double> loss(m + 1, 0.0);
    for (std::size_t z = 1; z <= m; ++z)
        loss[z] = std::max(0.0, (startSums[z].value.Value() - endSums[z].value.Value()) * 1000.0);

    const double subSteps = GetSubSteps() > 0 ? GetSubSteps() : 1;
    // The cells run on all threads in blocks of rows; each block adds its
    // queue contributions to a copy of its own, joined after the loop.
    std::vector<zonalstatistic*> added{statistics[kStorage].writer.get()};
    for (int t = 1; t <= tracerCount; ++t) added.push_back(tracerGrids[static_cast<std::size_t>(t)].statistics.get());
    ZoneSumBlocks blocks(rowColumnRange, firstOwnRow, lastOwnRow, ncols, std::move(added));
    if (blockQueueContributions.size() < static_cast<std::size_t>(blocks.Count()))
        blockQueueContributions.resize(static_cast<std::size_t>(blocks.Count()));
    for (long b = 0; b < blocks.Count(); ++b) ShapeLike(blockQueueContributions[static_cast<std::size_t>(b)], queueContributions);
    blocks.ForEachBlockRow([&](long block, int r) {
        std::vector<ExactZoneSum>& own = blockQueueContributions[static_cast<std::size_t>(block)];
        const auto record = [&](int q, std::size_t t, std::size_t zi, int f) -> ExactZoneSum& {
            return own[QueueRecordIndex(q, t, zi, f)];
        };
        for (int c = rowColumnRange[r].firstColumn; c <= rowColumnRange[r].lastColumn; ++c) {
            if (!OwnCell(r, c)) continue;
            const int z = SubbasinOf(r, c);
            if (z < 1 || z > zoneCount) continue;
            const std::size_t zi = static_cast<std::size_t>(z);
            const int f = flowTimes != nullptr ? std::max(FlowTimeZoneOf(flowTimes[r][c]), 1) : 1;
            const bool river = RiverCell(r, c);
            const double area = relCellArea != nullptr ? relCellArea[r][c] : 1.0;
            if (levels) directflow[r][c] = river && riverCells[zi] != 0 ? loss[zi] / riverCells[zi] : 0.0;
            const double runoff = directflow[r][c];
            const double inter = interflow[r][c];
            if (statistics[kStorage].writer && lastSubStepOfStep)
                statistics[kStorage].writer->AddValue(r, c, z, siltingUpStore[r][c], 1.0);
            // The direct runoff and the interflow of a sub-step count once
            // per sub-step: the queue's mean then is the step's runoff, as
            // the soil model forms it without the surface routing.
            contribute(record(0, 0, zi, f), 1, runoff * area * subSteps, area);
            contribute(record(1, 0, zi, f), 1, inter * area * subSteps, area);
            for (int t = 1; t <= tracerCount; ++t) {
                const std::size_t j = static_cast<std::size_t>(t);
                const TracerSpec* spec = tracerSettings != nullptr ? &tracerSettings[t] : nullptr;
                const bool evaporating = spec != nullptr && spec->evaporating != 0;
                double& C = tracerGrids[j].concentrationGrid[r][c];
                const double surface = C;
                // The solute of the water left standing on the land, an amount
                // as the silting-up model keeps it (the concentration for a
                // tracer that evaporates): the silting-up model or, without it,
                // the soil model takes it with that water.
                concSiltingUp[j][r][c] = !evaporating ? C * std::max(siltingUpStore[r][c], 0.0) : C;
                C = 0.0;
                // A river cell collected the solute of the water that reached
                // it; the queues carry solute and water alike, once per
                // sub-step, so that what arrives is the flow-weighted
                // concentration of every kind of tracer.
                const double solute = river ? concQD[j][r][c] : 0.0;
                if (river) concQD[j][r][c] = runoff > 0 ? solute / runoff : 0.0;
                contribute(record(0, j, zi, f), runoff, solute * area, runoff * area);
                // The soil model hands the interflow's concentration over.
                contribute(record(1, j, zi, f), inter, concQI[j][r][c] * inter * area, inter * area);
                // The concentration of the water left on the land is a state,
                // taken as the step ends like that water's own statistic.
                if (zi < tracerGrids[j].zoneSums.size() && tracerGrids[j].statistics && lastSubStepOfStep)
                    tracerGrids[j].statistics->AddValue(r, c, z, surface, siltingUpStore[r][c]);
            }
        }
    });
    for (std::vector<ExactZoneSum>& own : blockQueueContributions) MoveInto(own, queueContributions);
    JoinQueueContributions();
    // A zone without river cells keeps what its surface lost in the balance:
    // the loss joins the zone's direct runoff on process 0.
    if (levels && processNumber == 0)
        for (std::size_t z = 1; z <= m; ++z)
            if (riverCells[z] == 0 && loss[z] > 0) zoneFZT_QD[0][z].Add(1, 0, loss[z] * subSteps, 0);
}

}  // namespace fluvor
