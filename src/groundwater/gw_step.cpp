// The step of the groundwater model: the start of the step, one solve of all
// layers per sub-step of the soil model with the exchanges around it, and the
// end of the step with grid and statistics output.
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <queue>
#include <sstream>
#include <string>
#include <vector>

#include "framework/row_column_range.h"
#include "framework/thread_share.h"
#include "framework/tracer_settings.h"
#include "framework/zone_ranking.h"
#include "framework/zone_sum_blocks.h"
#include "gridio/row_exchange.h"
#include "groundwater/gwflowclass.h"

namespace fluvor {

namespace {

// The code of a groundwater solve whose heads or concentrations are no
// finite numbers.
constexpr int kHeadsNoNumbers = 216;
// The position FirstCellWithNoNumber gives when no cell holds such a value.
constexpr double kNoCell = -std::numeric_limits<double>::infinity();

}  // namespace

GwDomain gwflowclass::Domain() const {
    GwDomain d;
    d.nrows = nrows;
    d.ncols = ncols;
    d.firstRow = firstOwnRow;
    d.lastRow = lastOwnRow;
    d.ranges = rowColumnRange;
    d.nodata = nodata;
    d.zone = zoneGrid;
    d.regions = mpiRegions;
    d.process = processNumber;
    d.glacier = glacier;
    // Without the cell-size grids every cell has the uniform cell size.
    d.cellSizeX = cellSizeX;
    d.cellSizeY = cellSizeY;
    d.cellsize = cellsize;
    d.zoneBarrier = flowControl == 3;
    return d;
}

GwLayerView gwflowclass::View(int layer) const {
    const Layer& L = layers[static_cast<std::size_t>(layer)];
    GwLayerView v;
    v.h = L.grids[kHead];
    v.h0 = L.grids[kHeadOld];
    v.h00 = L.grids[kHeadOldOld];
    v.hp = L.grids[kPreviousIterate];
    v.thickness = L.thickness;
    v.top = L.grids[kUpperLimit];
    v.kx = L.kx;
    v.ky = L.ky;
    v.storage = L.storage;
    // Below its top a deeper layer drains and fills its pores with layer 1's
    // coefficient as the run started (the sweeps; the line pass stores with
    // the layer's own).
    v.drainedStorage = layer > 1 && method == 1 ? specificYield : nullptr;
    v.fixedHead = L.fixedHead;
    v.fixedFlux = L.fixedFlux;
    v.tx = L.grids[kTransmissivityX];
    v.ty = L.grids[kTransmissivityY];
    v.leakBelow = layer < layerCount ? L.grids[kLeakage] : nullptr;
    v.leakAbove = layer > 1 ? layers[static_cast<std::size_t>(layer - 1)].grids[kLeakage] : nullptr;
    v.fluxX = L.grids[kFlowX];
    v.fluxY = L.grids[kFlowY];
    v.balance = L.grids[kBalance];
    v.frozen = layer == 1 ? frozenSoil : nullptr;
    v.frozenScaling = frozenDepthScaling;
    return v;
}

double gwflowclass::SubStepSeconds() const { return timeInterval * 60.0 / std::max(subSteps, 1); }

void gwflowclass::ComputeTransmissivities() {
    const GwDomain d = Domain();
    for (int l = 1; l <= layerCount; ++l) ComputeLayerTransmissivities(d, View(l));
}

void gwflowclass::ComputeLeakage(int layer) {
    const Layer& L = layers[static_cast<std::size_t>(layer)];
    const GwDomain d = Domain();
    const GwLayerView v = View(layer);
    ComputeLayerLeakage(d, v, View(layer + 1), L.kolmation, L.grids[kLeakage]);
    if (layer != 1) return;
    // Layer 1's leakage into layer 2 is water its soil column gives in its
    // next sub-step, like the outflow to the neighbours: a column drained
    // near its residual content (a steep retention curve with a high
    // theta_res) under a head the warm-up left above layer 2's top would
    // otherwise leak water it does not hold. The leakage takes no more than
    // the column held above field capacity; the lateral outflow is limited
    // after the solve to what the leakage leaves.
    // The column of a partly glacierized cell stands for the land beside
    // the glacier (the soil's statistics weigh it by that share; under the
    // glacier it rests): only that land exchanges water with layer 2.
    const double dt = SubStepSeconds();
    double** leak = L.grids[kLeakage];
    const RowShares share(rowColumnRange, firstOwnRow, lastOwnRow, ncols);
    ForEachSharedRow(share, [&](int r) {
        for (int c = rowColumnRange[r].firstColumn; c <= rowColumnRange[r].lastColumn; ++c) {
            if (!d.Solved(r, c) || HasFixedHead(d, v, r, c) || d.Glacier(r, c) >= 1) continue;
            const double water = columnWater != nullptr ? columnWater[r][c] : -1.0;
            if (water >= 0 && leak[r][c] < -water / dt) leak[r][c] = -water / dt;
            leak[r][c] *= 1 - d.Glacier(r, c);
        }
    });
}

void gwflowclass::ComputeDarcyFluxes() {
    const GwDomain d = Domain();
    for (int l = 1; l <= layerCount; ++l) ComputeLayerDarcyFluxes(d, View(l));
}

double gwflowclass::SorSweep(int layer) {
    GwSweepSettings s;
    s.alpha = alpha;
    s.omega = sorParameter;
    s.adaptive = adaptiveRelaxation;
    s.dt = SubStepSeconds();
    const GwSweepResult result = SorSweepLayer(Domain(), View(layer), s, [&] { ExchangeLayerHalo(layer, kHead); });
    factorSum = result.factorSum;
    factorCount = result.factorCount;
    return result.maxChange;
}

double gwflowclass::SolveLinePass(int layer) {
    if (!sharedLineRows) sharedLineRows.emplace(*this, kGwLineRecordWidth);
    return LinePassLayer(Domain(), View(layer), SubStepSeconds(), lineWork, &*sharedLineRows);
}

std::int64_t gwflowclass::CountOscillations(int layer) {
    const Layer& L = layers[static_cast<std::size_t>(layer)];
    const GwOscillations o =
        CountLayerOscillations(Domain(), L.grids[kHead], L.grids[kHeadOld], L.grids[kHeadOldOld], maxErrorAllowed);
    double sums[2] = {static_cast<double>(o.count), o.sum};
    MPISumOverProcesses(*this, sums, 2);
    oscillationCount = static_cast<std::int64_t>(sums[0]);
    oscillationSum = sums[1];
    oscillationMax = MPIMaxOverProcesses(*this, o.max);
    return oscillationCount;
}

std::vector<GwTracerView> gwflowclass::TracerViews(int layer) const {
    const auto grid = [&](int l, int t, bool outflow) -> double** {
        if (l < 1 || l > layerCount) return nullptr;
        const Layer& L = layers[static_cast<std::size_t>(l)];
        const std::vector<double**>& grids = outflow ? L.outflowConcentration : L.concentration;
        return static_cast<std::size_t>(t) < grids.size() ? grids[static_cast<std::size_t>(t)] : nullptr;
    };
    std::vector<GwTracerView> tracers(static_cast<std::size_t>(tracerCount));
    for (int t = 1; t <= tracerCount; ++t) {
        GwTracerView& g = tracers[static_cast<std::size_t>(t - 1)];
        g.own = grid(layer, t, false);
        g.above = grid(layer - 1, t, false);
        g.below = grid(layer + 1, t, false);
        g.outflow = grid(layer, t, true);
        g.aboveOutflow = grid(layer - 1, t, true);
        g.belowOutflow = grid(layer + 1, t, true);
        g.result = tracerGrids[static_cast<std::size_t>(t)].fluxGrid;
        // The soil columns hold the first layer's solute; they take what the
        // flow brought in with the baseflow of their next sub-step.
        double** exchange =
            static_cast<std::size_t>(t) < soluteExchange.size() ? soluteExchange[static_cast<std::size_t>(t)] : nullptr;
        if (layer == 1) g.exchange = exchange;
        else g.column = exchange;
    }
    return tracers;
}

void gwflowclass::ComputeOutflowConcentrations(double dt) {
    if (tracerCount < 1) return;
    const GwDomain d = Domain();
    for (int l = 2; l <= layerCount; ++l) {
        Layer& L = layers[static_cast<std::size_t>(l)];
        if (L.outflowConcentration.empty()) {
            L.outflowConcentration.assign(static_cast<std::size_t>(tracerCount) + 1, nullptr);
            for (int t = 1; t <= tracerCount; ++t) {
                double** grid = NewGrid();
                for (int r = haloFirstRow; r <= haloLastRow; ++r)
                    for (int c = 1; c <= ncols; ++c) grid[r][c] = nodata;
                L.outflowConcentration[static_cast<std::size_t>(t)] = grid;
            }
        }
    }
    for (int l = 2; l <= layerCount; ++l) {
        const std::vector<GwTracerView> tracers = TracerViews(l);
        ComputeLayerOutflowConcentrations(d, View(l), dt, tracers.data(), tracerCount);
        for (double** grid : layers[static_cast<std::size_t>(l)].outflowConcentration)
            if (grid != nullptr) MPIExchangeHalo(*this, 0, grid);
    }
}

void gwflowclass::ComputeBalanceAndTracers(int layer, double dt) {
    const Layer& L = layers[static_cast<std::size_t>(layer)];
    const std::vector<GwTracerView> tracers = TracerViews(layer);
    const GwDomain d = Domain();
    const GwLayerView v = View(layer);
    ComputeLayerBalance(d, v, dt, tracers.data(), tracerCount);
    if (tracerCount < 1) return;
    // The layer's tracer statistics: the concentration by the water it is in
    // (the water the mixing put it in, at the new head).
    double** h = L.grids[kHead];
    for (int t = 1; t <= tracerCount; ++t) {
        zonalstatistic* statistics = L.statistics[static_cast<std::size_t>(t)].get();
        double** c = tracerGrids[static_cast<std::size_t>(t)].fluxGrid;
        if (statistics == nullptr) continue;
        ZoneSumBlocks blocks(rowColumnRange, firstOwnRow, lastOwnRow, ncols, {statistics});
        blocks.ForEachRow([&](int r) {
            for (int col = rowColumnRange[r].firstColumn; col <= rowColumnRange[r].lastColumn; ++col) {
                if (!d.Solved(r, col)) continue;
                const double volume = CellSoluteWater(v, r, col, h[r][col]) * d.Dx(r, col) * d.Dy(r, col);
                const int code = static_cast<int>(zoneGrid[r][col]);
                const int zone = zoneIndex != nullptr && code >= 0 && code <= maxZoneCode ? zoneIndex[code] : 1;
                statistics->AddValue(r, col, zone, c[r][col], volume);
            }
        });
    }
}

void gwflowclass::StartSubStepHeads(int layer) {
    Layer& L = layers[static_cast<std::size_t>(layer)];
    const GwDomain d = Domain();
    double** h = L.grids[kHead];
    double** h0 = L.grids[kHeadOld];
    double** h00 = L.grids[kHeadOldOld];
    double** hp = L.grids[kPreviousIterate];
    const RowShares share(rowColumnRange, firstOwnRow, lastOwnRow, ncols);
    ForEachSharedRow(share, [&](int r) {
        for (int c = rowColumnRange[r].firstColumn; c <= rowColumnRange[r].lastColumn; ++c) {
            if (!d.Solved(r, c)) continue;
            h00[r][c] = h0[r][c];
            if (layer == 1) h[r][c] = SoilHead(r, c);
            hp[r][c] = h0[r][c] = h[r][c];
            for (int t = 1; t <= tracerCount; ++t) {
                const double f = tracerGrids[static_cast<std::size_t>(t)].decayFactor;
                if (f != 1) L.concentration[static_cast<std::size_t>(t)][r][c] *= f;
            }
        }
    });
    ExchangeLayerHalo(layer, kHead);
    ExchangeLayerHalo(layer, kHeadOld);
    ExchangeLayerHalo(layer, kHeadOldOld);
    // The mixing reads the neighbours' concentrations as decayed here (and,
    // in layer 1, as the soil model left them).
    for (int t = 1; t <= tracerCount; ++t) MPIExchangeHalo(*this, L.concentrationIndex[static_cast<std::size_t>(t)]);
}

void gwflowclass::ExchangeLayerHalo(int layer, LayerGrid grid) {
    MPIExchangeHalo(*this, layers[static_cast<std::size_t>(layer)].index[grid]);
}

// The progress line of a layer: every hour with an interval of one hour,
// else at the full intervals of the day past midnight. One test decides the
// whole line.
bool gwflowclass::ProgressLine() const {
    if (omp_in_parallel() || logInterval <= 0) return false;
    if (logInterval == 1) return true;
    const long minutes = stepMinute + static_cast<long>(timeShiftHours * 60) + stepHour * 60;
    return minutes % (static_cast<long>(logInterval) * 60) == 0 && stepHour != 0;
}

void gwflowclass::SolveLayer(int layer, int subStep) {
    for (const LayerGrid g : {kFlowX, kFlowY, kTransmissivityX, kTransmissivityY}) ExchangeLayerHalo(layer, g);
    iterations = 0;
    factorSum = 0;
    factorCount = 0;
    do {
        ++iterations;
        ExchangeLayerHalo(layer, kHead);
        ExchangeLayerHalo(layer, kHeadOld);
        ExchangeLayerHalo(layer, kHeadOldOld);
        double change = lastError;
        if (method == 1)
            change = SorSweep(layer);
        else if (method == 2)
            change = SolveLinePass(layer);
        lastError = MPIMaxOverProcesses(*this, change);
    } while (iterations < maxiter && lastError > maxErrorAllowed && method == 1);
    RefuseHeadsThatAreNoNumbers(layer, subStep);
    CountOscillations(layer);
    if (!ProgressLine()) return;
    if (method == 1) {
        const double factor = adaptiveRelaxation ? (factorCount > 0 ? factorSum / factorCount : 0) : sorParameter;
        const double average = oscillationCount > 0 ? oscillationSum / oscillationCount : 0;
        WriteEntry("GWlevel ", layer, ", MPI-rank ", processNumber, ", Steps ", iterations, " err ", lastError,
                   ", SOR ", factor, ", osc. at ", oscillationCount, " points (av: ", average, ", max ",
                   oscillationMax, ")", "[end-entry]");
    } else {
        WriteEntry("GWlevel ", layer, ", MPI-rank ", processNumber, ", Steps ", iterations, "[end-entry]");
    }
}

// A flow, conductivity or storage beyond what a double holds (or a cell that
// neither stores nor conducts) gives a head that is no finite number; within
// a few sub-steps it spreads to every cell it touches and reaches the
// baseflow, the balances and the tracer statistics as if it were one. The run
// ends at the first sub-step that has such a head, naming the first of them
// in the order of the rows, the same on any number of processes. A change of
// minus infinity is no fault: no cell was free to change (fixed heads or
// glaciers only).
void gwflowclass::RefuseHeadsThatAreNoNumbers(int layer, int subStep) {
    const double first = FirstCellWithNoNumber(layers[static_cast<std::size_t>(layer)].grids[kHead]);
    if (first == kNoCell && (std::isfinite(lastError) || lastError == kNoCell)) return;
    std::ostringstream what;
    what << "the solve of layer " << layer << " in sub-step " << subStep << " of the step of " << StepDate()
         << " gives heads that are no finite numbers (largest change " << lastError << "); ";
    RefuseNoNumbers(what.str(), first);
}

// The mixing keeps the concentrations within those of the water that enters
// the cells, so a concentration that is no finite number came with the state
// or the inputs. Such a concentration ends the run as a head does.
void gwflowclass::RefuseConcentrationsThatAreNoNumbers(int layer, int subStep) {
    const Layer& L = layers[static_cast<std::size_t>(layer)];
    for (int t = 1; t <= tracerCount; ++t) {
        const double first = FirstCellWithNoNumber(L.concentration[static_cast<std::size_t>(t)]);
        if (first == kNoCell) continue;
        std::ostringstream what;
        what << "the solute transport of tracer " << t << " (" << tracerSettings[t].name << ") in layer " << layer
             << " in sub-step " << subStep << " of the step of " << StepDate()
             << " gives concentrations that are no finite numbers; ";
        RefuseNoNumbers(what.str(), first);
    }
}

double gwflowclass::FirstCellWithNoNumber(double** grid) {
    const GwDomain d = Domain();
    // Minus the position of this process's first such cell: the largest over
    // the processes is the first of the whole grid.
    double first = kNoCell;
    for (int r = firstOwnRow; r <= lastOwnRow && first == kNoCell; ++r)
        for (int c = d.FirstColumn(r); c <= d.LastColumn(r); ++c)
            if (d.Solved(r, c) && !std::isfinite(grid[r][c])) {
                first = -(static_cast<double>(r) * (ncols + 1) + c);
                break;
            }
    return MPIMaxOverProcesses(*this, first);
}

std::string gwflowclass::StepDate() const {
    char date[64];
    std::snprintf(date, sizeof date, "%04ld-%02ld-%02ld %02ld:%02ld", stepYear, stepMonth, stepDay, stepHour,
                  stepMinute);
    return date;
}

void gwflowclass::RefuseNoNumbers(const std::string& what, double first) {
    std::string cell = "no cell holds such a value";
    if (first != kNoCell) {
        const auto position = static_cast<long>(-first);
        cell = "the first such cell is row " + std::to_string(position / (ncols + 1)) + ", col " +
               std::to_string(position % (ncols + 1));
    }
    WriteEntry("FATAL: in modul ", name, ": ", what, cell, "[end-entry]");
    throw kHeadsNoNumbers;
}

void gwflowclass::BeginGroundwaterStep(long minute, long hour, long day, long month, long year, int) {
    if (flowControl == 0) return;
    if (omp_in_parallel()) {
        stepMinute = minute;
        stepHour = hour;
        stepDay = day;
        stepMonth = month;
        stepYear = year;
        return;
    }
    SetStepTime(minute, hour, day, month, year);
}

void gwflowclass::HandBaseflowRateToSoil() {
    if (flowControl == 0) return;
    const GwDomain d = Domain();
    const RowShares share(rowColumnRange, firstOwnRow, lastOwnRow, ncols);
    ForEachSharedRow(share, [&](int r) {
        for (int c = rowColumnRange[r].firstColumn; c <= rowColumnRange[r].lastColumn; ++c)
            if (d.Active(r, c)) baseflow[r][c] = baseflowRate[r][c];
    });
}

void gwflowclass::ComputeGroundwaterSubStep(long, long, long, long, long, int subStep) {
    if (flowControl == 0) return;
    const double dt = SubStepSeconds();
    // The tracer statistics start their step with its first sub-step and
    // gather every sub-step of it.
    if (!tracerStepOpen) {
        for (int l = 1; l <= layerCount; ++l)
            for (auto& statistics : layers[static_cast<std::size_t>(l)].statistics)
                if (statistics) statistics->ResetZones();
        tracerStepOpen = true;
    }
    for (int l = 1; l < layerCount; ++l) ComputeLeakage(l);
    for (int l = 1; l <= layerCount; ++l) StartSubStepHeads(l);
    MPIExchangeHalo(*this, frozenDepthIndex);
    MPIExchangeHalo(*this, frozenSoilIndex);
    if (usePond) MPIExchangeHalo(*this, pondingIndex);
    MPIExchangeHalo(*this, groundwaterDistanceIndex);
    ComputeTransmissivities();
    for (int l = 1; l <= layerCount; ++l) SolveLayer(l, subStep);
    for (int l = 1; l <= layerCount; ++l) ExchangeLayerHalo(l, kHead);
    ComputeDarcyFluxes();
    // The mixing of a cell on a process's first row reads the direction of
    // the flux over its north face, which the row above computed this
    // sub-step.
    for (int l = 1; l <= layerCount; ++l)
        for (const LayerGrid g : {kHead, kFlowX, kFlowY}) ExchangeLayerHalo(l, g);

    // Baseflow: the fall of the layer-1 head during the solve, as water
    // released per second (m/s); the soil model's next sub-step takes it.
    const GwDomain d = Domain();
    const Layer& top = layers[1];
    const RowShares share(rowColumnRange, firstOwnRow, lastOwnRow, ncols);
    ForEachSharedRow(share, [&](int r) {
        for (int c = rowColumnRange[r].firstColumn; c <= rowColumnRange[r].lastColumn; ++c) {
            if (!d.Active(r, c)) continue;
            // Per area of the cell's land, which its soil column stands for.
            const double land = 1 - d.Glacier(r, c);
            baseflowRate[r][c] =
                land > 0 ? (top.grids[kHeadOld][r][c] - top.grids[kHead][r][c]) * top.storage[r][c] / dt / land
                         : 0.0;
        }
    });

    ComputeOutflowConcentrations(dt);
    for (int l = 1; l <= layerCount; ++l) {
        ComputeBalanceAndTracers(l, dt);
        Layer& L = layers[static_cast<std::size_t>(l)];
        const RowShares share(rowColumnRange, firstOwnRow, lastOwnRow, ncols);
        ForEachSharedRow(share, [&](int r) {
            for (int c = rowColumnRange[r].firstColumn; c <= rowColumnRange[r].lastColumn; ++c) {
                if (!d.Own(r, c)) continue;
                const bool inModel = ValidZoneCell(zoneGrid[r][c], nodata);
                if (!inModel) L.grids[kHead][r][c] = nodata;
                for (int t = 1; t <= tracerCount; ++t) {
                    double** own = L.concentration[static_cast<std::size_t>(t)];
                    own[r][c] = inModel ? tracerGrids[static_cast<std::size_t>(t)].fluxGrid[r][c] : nodata;
                }
            }
        });
        for (int t = 1; t <= tracerCount; ++t) MPIExchangeHalo(*this, L.concentrationIndex[static_cast<std::size_t>(t)]);
        RefuseConcentrationsThatAreNoNumbers(l, subStep);
    }
    LimitOutflowToColumnWater(dt);
    RecordControlPoint();
}

// Layer 1 holds no water of its own: its heads are the soil columns' tables,
// and the baseflow the flow takes from a cell is water its column gives in
// its next sub-step, from its layers above field capacity. The solve's
// storage coefficient does not see how much that is: a flat retention curve
// keeps nearly all of a column's water at field capacity, a table the
// warm-up left high over a dry subsoil has little under it, and a high
// conductivity drains a cell of more than a sub-step's share. Whatever of
// the outflow the column cannot give the neighbours must not receive: a cell
// that would release more sends on only a share of its outflow, the same
// share over each of its faces, so its neighbours receive less by what it
// keeps, and a neighbour that then receives too little for its own outflow
// keeps a share as well.
//
// Water flows only from a higher head to a lower one, so a cell's share
// depends on the shares of the cells above it alone: taken in the order of
// falling heads, every cell finds the shares it depends on final, and one
// pass settles a process's cells however long the chains of limited cells
// are. Only the cells whose columns cannot give their release, and the cells
// below them, are visited. A chain that crosses into another process's rows
// goes on there in the next pass, after the halo exchange; the passes end
// when no process changed a share its neighbours read. Each share is the
// same function of the final shares above it whatever the order in which
// the processes and passes reached them, so the result is the same on any
// number of threads and processes. A cell that releases no more than its
// column holds keeps its baseflow to the bit.
void gwflowclass::LimitOutflowToColumnWater(double dt) {
    if (columnWater == nullptr) return;
    // A release this close to what the column holds (m) is that amount.
    constexpr double kWithinColumnWater = 1e-12;
    const GwDomain d = Domain();
    const GwLayerView v = View(1);
    if (keptOutflow == nullptr) {
        keptOutflow = NewGrid();
        keptOutflowNext = NewGrid();
    }
    for (int r = haloFirstRow; r <= haloLastRow; ++r)
        for (int c = 1; c <= ncols; ++c) keptOutflow[r][c] = keptOutflowNext[r][c] = 1;
    const auto free = [&](int r, int c) { return d.Solved(r, c) && !HasFixedHead(d, v, r, c); };
    const auto area = [&](int r, int c) { return d.Dx(r, c) * d.Dy(r, c); };
    // The share a cell sends on, from the shares of the cells that send it
    // water; its own share counts as whole.
    const auto shareOf = [&](int r, int c) {
        const double a = area(r, c);
        const double released = baseflowRate[r][c] * dt - WithheldRelease(d, v, dt, keptOutflow, r, c) / a;
        const double excess = released - columnWater[r][c];
        if (!(excess > kWithinColumnWater)) return 1.0;
        const double out = FaceOutflow(d, v, r, c, dt);
        if (!(out > 0)) return 1.0;
        return std::max(0.0, 1 - excess * a / out);
    };
    const RowShares share(rowColumnRange, firstOwnRow, lastOwnRow, ncols);
    // The cells that release too much at whole shares start every pass.
    std::vector<std::vector<int>> sources(static_cast<std::size_t>(lastOwnRow + 1));
    ForEachSharedRow(share, [&](int r) {
        std::vector<int>& row = sources[static_cast<std::size_t>(r)];
        row.clear();
        for (int c = rowColumnRange[r].firstColumn; c <= rowColumnRange[r].lastColumn; ++c)
            if (free(r, c) && shareOf(r, c) < 1) row.push_back(c);
    });
    double any = 0;
    for (int r = firstOwnRow; r <= lastOwnRow; ++r) any = std::max(any, sources[static_cast<std::size_t>(r)].empty() ? 0.0 : 1.0);
    if (MPIMaxOverProcesses(*this, any) == 0) return;

    // Cells of the highest head first; of equal heads (no water passes
    // between them) the first in the order of the rows.
    struct Queued {
        double head;
        long position;
        bool operator<(const Queued& o) const { return head < o.head || (head == o.head && position > o.position); }
    };
    const long width = ncols + 1;
    std::vector<char> queued(static_cast<std::size_t>((lastOwnRow + 1) * width), 0);
    const auto at = [&](int r, int c) { return static_cast<std::size_t>(r * width + c); };
    const auto ownFree = [&](int r, int c) { return r >= firstOwnRow && r <= lastOwnRow && c >= 1 && c <= ncols && free(r, c); };
    // Whether another process reads the cell's share.
    const auto read = [&](int r, int c) {
        for (int k = 0; k < 4; ++k) {
            const int rn = r + kFaceRow[k], cn = c + kFaceColumn[k];
            if (rn >= 1 && rn <= nrows && cn >= 1 && cn <= ncols && d.InModel(rn, cn) && !d.Own(rn, cn)) return true;
        }
        return false;
    };
    for (;;) {
        std::priority_queue<Queued> queue;
        const auto push = [&](int r, int c) {
            if (queued[at(r, c)]) return;
            queued[at(r, c)] = 1;
            queue.push({v.h[r][c], static_cast<long>(r) * width + c});
        };
        for (int r = firstOwnRow; r <= lastOwnRow; ++r)
            for (int c = rowColumnRange[r].firstColumn; c <= rowColumnRange[r].lastColumn; ++c) {
                queued[at(r, c)] = 0;
                if (!d.Own(r, c)) continue;
                keptOutflowNext[r][c] = keptOutflow[r][c];
                keptOutflow[r][c] = 1;
            }
        for (int r = firstOwnRow; r <= lastOwnRow; ++r) {
            for (const int c : sources[static_cast<std::size_t>(r)]) push(r, c);
            // Cells another process sends less.
            for (int c = rowColumnRange[r].firstColumn; c <= rowColumnRange[r].lastColumn; ++c) {
                if (!free(r, c)) continue;
                for (int k = 0; k < 4; ++k) {
                    const int rn = r + kFaceRow[k], cn = c + kFaceColumn[k];
                    if (FaceInflow(d, v, r, c, k, dt) > 0 && !d.Own(rn, cn) && keptOutflow[rn][cn] < 1) push(r, c);
                }
            }
        }
        while (!queue.empty()) {
            const long position = queue.top().position;
            queue.pop();
            const int r = static_cast<int>(position / width), c = static_cast<int>(position % width);
            const double kept = shareOf(r, c);
            keptOutflow[r][c] = kept;
            if (!(kept < 1)) continue;
            for (int k = 0; k < 4; ++k) {
                const int rn = r + kFaceRow[k], cn = c + kFaceColumn[k];
                if (FaceInflow(d, v, r, c, k, dt) < 0 && ownFree(rn, cn)) push(rn, cn);
            }
        }
        // Another pass only when a share another process reads changed.
        double changed = 0;
        for (int r = firstOwnRow; r <= lastOwnRow && changed == 0; ++r)
            for (int c = rowColumnRange[r].firstColumn; c <= rowColumnRange[r].lastColumn; ++c)
                if (d.Own(r, c) && keptOutflow[r][c] != keptOutflowNext[r][c] && read(r, c)) {
                    changed = 1;
                    break;
                }
        if (MPIMaxOverProcesses(*this, changed) == 0) break;
        MPIExchangeHalo(*this, 0, keptOutflow);
    }
    // The baseflow and the solute the flow brought each cell, from the
    // shares kept; a fixed head receives what its neighbours send on, in
    // its balance and its solute.
    const std::vector<double**>& exchange = soluteExchange;
    ForEachSharedRow(share, [&](int r) {
        for (int c = rowColumnRange[r].firstColumn; c <= rowColumnRange[r].lastColumn; ++c) {
            if (!d.Solved(r, c)) continue;
            const double withheld = WithheldRelease(d, v, dt, keptOutflow, r, c);
            if (withheld == 0) continue;
            const double a = area(r, c);
            if (free(r, c))
                baseflowRate[r][c] -= withheld / a / dt;
            else
                v.balance[r][c] -= withheld / a * 1000;
            for (int t = 1; t <= tracerCount && t < static_cast<int>(exchange.size()); ++t) {
                double** conc = layers[1].concentration[static_cast<std::size_t>(t)];
                if (exchange[static_cast<std::size_t>(t)] == nullptr || conc == nullptr) continue;
                // The solute leaves with the water it is in: the cell's own
                // concentration over its faces out, its neighbour's in.
                const auto known = [&](double value, double otherwise) { return value == nodata ? otherwise : value; };
                const double own = known(conc[r][c], 0.0);
                double kept = (1 - keptOutflow[r][c]) * FaceOutflow(d, v, r, c, dt) * own;
                for (int k = 0; k < 4; ++k) {
                    const double q = FaceInflow(d, v, r, c, k, dt);
                    const int rn = r + kFaceRow[k], cn = c + kFaceColumn[k];
                    if (q > 0 && d.SolvedByItsOwner(rn, cn)) kept -= (1 - keptOutflow[rn][cn]) * q * known(conc[rn][cn], own);
                }
                exchange[static_cast<std::size_t>(t)][r][c] += kept / a;
            }
        }
    });
}

void gwflowclass::FinishGroundwaterStep(long minute, long hour, long day, long month, long year, int) {
    if (flowControl == 0) return;
    tracerStepOpen = false;
    // "baseflow" is the soil model's grid, written by its own end of step: a
    // second interval output here counted every step twice in its sums.
    for (int l = 1; l <= layerCount; ++l) {
        Layer& L = layers[static_cast<std::size_t>(l)];
        for (const LayerGrid g : {kHead, kHeadOld, kFlowX, kFlowY, kBalance}) WriteIntervalOutput(L.index[g], true, false);
        for (int t = 1; t <= tracerCount; ++t) {
            WriteIntervalOutput(L.concentrationIndex[static_cast<std::size_t>(t)], true, false);
            // Every process's cells count in the statistics.
            if (auto& statistics = L.statistics[static_cast<std::size_t>(t)])
                statistics->CompleteStep(year, month, day, hour, minute, 1);
        }
    }
}

void gwflowclass::FlushStatistics() {
    if (flowControl == 0) return;
    for (Layer& L : layers)
        for (auto& statistics : L.statistics)
            if (statistics) statistics->Flush();
    if (controlRow >= 1 && controlPointCount > 0) WriteControlPointRows();
}

}  // namespace fluvor
