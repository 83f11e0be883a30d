// The sub-step of the soil model over every cell of the process: one parallel
// loop over the rows, work arrays made once per row, and per computed cell the
// inner steps of its column.
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "framework/first_row_error.h"
#include "framework/process_model_support.h"
#include "framework/zone_sum_blocks.h"
#include "gridio/row_exchange.h"
#include "tables/landuse_table_entry.h"
#include "tables/soil_table_entry.h"
#include "unsatzone/column_inner_step.h"
#include "unsatzone/soil_column_workspace.h"
#include "unsatzone/soil_dump.h"
#include "unsatzone/unsatzonmodellklasse.h"

namespace fluvor {

namespace {

// Extra work arrays of the inner step after the named ones.
enum ExtraArray {
    kThetaOld = SoilColumnWorkspace::kNamedArrays,
    kThetaMean,
    kSuctionOld,
    kInf,
    kExf,
    kKsat,
    kQb,
    kQd,
    kQt,
    kQe,
    kW,
    kCapacity,
    kRootFraction,
    kWithdrawals,
    kWeights,
    kThetaFc,
    kRiverConc,
    kQtLanduse,
    kQeLanduse,
};

constexpr int kBadRiverLinkCode = 199;
// The code of a soil column whose solution is no finite number.
constexpr int kColumnNoNumbers = 217;
// The code of a sub-step in which the aquifer took from a cell baseflow its
// column could not give.
constexpr int kUnmetBaseflow = 218;
// Unmet baseflow (mm in a sub-step) that counts as made water. The aquifer
// sends on no more than a column holds above field capacity, and the column
// gives what the roots took of that since from the rest of its water: what
// stays unmet is the rounding of a difference of rates, far below a
// ten-thousandth of a millimetre.
constexpr double kUnmetBaseflowTolerance = 1e-4;

// Inner steps of the dynamic step: as many as the fastest layer above the
// groundwater table (its top layer always) needs to pass its own thickness at
// its conductivity, saturated while water comes in, at least the least step
// long. Ice (the unfrozen share fu, when the heat is on) slows a layer down,
// to half its speed at most.
int DynamicInnerSteps(const ColumnView& view, const InnerStepArrays& a, int first, int tableLayer, double S,
                      double leastStep, bool watered) {
    double dtmin = S;
    const int gwl = std::max(1, tableLayer);
    for (int l = first + 1; l <= view.N && (l == first + 1 || l < gwl); ++l) {
        const double factor = view.fu ? std::max(0.5, view.fu[l]) : 1;
        const double kr = watered ? 1 : LayerRelativeConductivity(view, l, a.theta[l], factor, a.thetaRes, a.thetaSat);
        if (kr <= 0) continue;
        const double ksat = l <= 0 ? view.snow->ksat[static_cast<std::size_t>(l + view.S)]
                                   : view.soil->GetKsat()[static_cast<std::size_t>(l)];
        dtmin = std::min(dtmin, a.dz[l] / (kr * ksat));
    }
    return std::max(1, static_cast<int>(std::ceil(S / std::max(leastStep, dtmin))));
}

struct CellFault {
    int code = 0;
    std::string message;
};

}  // namespace

void unsatzonmodellklasse::ComputeSoilSubStep(long minute, long hour, long day, long month, long year,
                                              int subStep) {
    if (flowControl == 0) return;
    // Where the silting-up model runs (its runoff grid is there), it has
    // taken the routing's surface water into the water input at the start
    // of the step; from the second sub-step on, and always without that
    // model, nobody but this model takes it up.
    takeRoutedSurfaceWater = surfaceRoutingActive && (siltingUpIsSurfaceStorage || subStep > 1);
    pointDate[0] = year, pointDate[1] = month, pointDate[2] = day, pointDate[3] = hour, pointDate[4] = minute;
    logDay = day, logMonth = month, logHour = hour;
    columnSettings.groundwaterModelOn = groundwaterModelOn != 0;
    columnSettings.subSteps = subSteps;
    firstSubStepOfStep = subStep <= 1;
    lastSubStepOfStep = subStep >= std::max(1, subSteps);
    const double subStepSeconds = static_cast<double>(GetTimeStep()) / std::max(1, subSteps) * 60;
    if (HeatOn()) BeginHeatSubStep();
    if (snowLevels > 0) BeginSnowLayerSubStep(subStep);
    FirstRowError<CellFault> fault;
    // Re-infiltration: the cells of a river link are computed in link order
    // in the pseudo-row of the process handling the link, never in their
    // home rows. Each link draws on its own sub-basin's river alone, so the
    // links run side by side, each walked by one thread from its first cell;
    // the loop's items are the links in list order, then the own rows, and a
    // fault is reported as one thread walking them in that order meets it.
    const bool inLinkOrder = surfaceWaterInteraction >= 2;
    if (inLinkOrder) ExchangeCellsBeforeStep();
    const int pseudoRow = inLinkOrder && PseudoRowInUse() ? PseudoRow() : -1;
    const bool linkCellsElsewhere = inLinkOrder && riverLinkGrid && riverLinkList && !riverLinkList->empty();
    const int links = pseudoRow >= 0 ? static_cast<int>(pseudoRowLinkStarts.size()) - 1 : 0;
    const int items = links + std::max(0, lastOwnRow - firstOwnRow + 1);
#pragma omp parallel for schedule(runtime)
    for (int i = 0; i < items; ++i) {
        if (!fault.Pending(i)) continue;
        try {
            SoilColumnWorkspace w(layerCount, snowLevels, tracerCount, landuseLayers);
            if (i < links) {
                const auto link = static_cast<std::size_t>(i);
                for (int c = pseudoRowLinkStarts[link]; c < pseudoRowLinkStarts[link + 1]; ++c) {
                    if (UnitMember(pseudoRow, c)) continue;
                    w.Clear();
                    ComputeSoilColumn(pseudoRow, c, w, subStepSeconds);
                }
                continue;
            }
            const int r = firstOwnRow + (i - links);
            for (int c = 1; c <= ncols; ++c) {
                const bool controlCell = r == controlRow && c == controlColumn && SolverGivesControlRows();
                if (!OwnCell(r, c)) {
                    // Followed but outside the zone grid: rows without a column.
                    if (controlCell) AppendRestingSolverPointRows(r, c, w);
                    continue;
                }
                if (linkCellsElsewhere && riverLinkGrid[r][c] > 0) continue;
                // Members of a response unit take their master's column after
                // the loop.
                if (UnitMember(r, c)) continue;
                w.Clear();
                if (FullyGlacierized(r, c)) {
                    ClearGlacierizedCell(r, c);
                    // A resting column gives rows of zeros.
                    if (controlCell) AppendRestingSolverPointRows(r, c, w);
                    continue;
                }
                ComputeSoilColumn(r, c, w, subStepSeconds);
            }
        } catch (const CellFault& f) {
            fault.Record(i, f);
        } catch (int code) {
            fault.Record(i, CellFault{code, ""});
        } catch (...) {
            fault.Record(i, CellFault{kUnexpectedConstructionError, ""});
        }
    }
    if (fault.Failed()) {
        // The rows the pseudo-row displaced go back before the run ends, so
        // that every grid is released as it was made.
        SwapOutPseudoRow();
        // The message of a fault met inside the loop is written here, once.
        if (!fault.First().message.empty()) WriteEntry(fault.First().message, "[end-entry]");
        throw fault.First().code;
    }
    if (inLinkOrder) ExchangeCellsAfterStep();
    if (unmetBaseflow.grid) RefuseUnmetBaseflow(subStep);
    if (fitReadState) ReportReadStateFit();
    CarryGlacierTemperatures();
    if (snowLevels > 0) FinishSnowLayerStep(subStep);
    CopyResponseUnitStates();
    AddZoneSums();
    if (tracerCount > 0) AddTracerZoneSums();
    AddThawDepthValues();
    AppendStatePointRows();
    if (tracerCount > 0) AppendTracerPointRows(year, month, day, hour);
}

std::string unsatzonmodellklasse::PointDateText() const {
    char date[64];
    std::snprintf(date, sizeof date, "%04lld-%02lld-%02lld %02lld:%02lld", static_cast<long long>(pointDate[0]),
                  static_cast<long long>(pointDate[1]), static_cast<long long>(pointDate[2]),
                  static_cast<long long>(pointDate[3]), static_cast<long long>(pointDate[4]));
    return date;
}

// The groundwater model moved the baseflow of the sub-step from each cell to
// its neighbours before the columns stepped, no more than each column held
// above field capacity; the column gives it from all its water above the
// residual content of its soil table; layer 1's leakage into layer 2 takes
// no more than that water either. Only its fixed outflow takes water without
// such a limit, and the roots may take what the leakage counted on: a column
// drained to its residual content so leaves the neighbours and the layer
// below with water nobody gave, and the run ends at the first sub-step that would make
// such water, before the soil model books anything of it. The first cell in
// the order of the rows over every process is named, whatever the threads
// and processes.
void unsatzonmodellklasse::RefuseUnmetBaseflow(int subStep) {
    constexpr double kNone = -std::numeric_limits<double>::infinity();
    // Minus the position of this process's first such cell: the largest over
    // the processes is the first of the whole grid.
    double first = kNone, largest = 0;
    for (int r = firstOwnRow; r <= lastOwnRow; ++r)
        for (int c = 1; c <= ncols; ++c) {
            if (!OwnCell(r, c) || !(unmetBaseflow.grid[r][c] > kUnmetBaseflowTolerance)) continue;
            if (first == kNone) first = -(static_cast<double>(r) * (ncols + 1) + c);
            largest = std::max(largest, unmetBaseflow.grid[r][c]);
        }
    first = MPIMaxOverProcesses(*this, first);
    const bool rateOfTheStart = !baseflowChecked;
    baseflowChecked = true;
    if (first == kNone) return;
    const auto position = static_cast<long>(-first);
    const int r = static_cast<int>(position / (ncols + 1)), c = static_cast<int>(position % (ncols + 1));
    // The first cell's water from the process that owns it (a row may be
    // split between two), the largest of every process.
    const bool own = r >= firstOwnRow && r <= lastOwnRow && OwnCell(r, c);
    // Which of layer 1's other outflows the cell has: its leakage into layer
    // 2 and a fixed outflow.
    const auto setAt = [&](const char* gridName, bool outflowOnly) {
        const int index = FindNamedGrid(gridName);
        if (!own || index <= 0 || (*gridTable)[index].grid == nullptr) return 0.0;
        const double value = (*gridTable)[index].grid[r][c];
        return value > nodata && (outflowOnly ? value < 0 : value > 0) ? 1.0 : 0.0;
    };
    double values[4] = {own ? unmetBaseflow.grid[r][c] : kNone, largest, setAt("gw_kolmation_1", false),
                        setAt("gw_boundary_fix_q_1", true)};
    MPIMaxOverProcesses(*this, values, 4);
    const bool leakage = values[2] > 0, fixedOutflow = values[3] > 0;
    std::string cause;
    if (leakage || fixedOutflow)
        cause = std::string(", and groundwater layer 1 took more than the column held through ") +
                (leakage ? "its leakage into layer 2 (gw_kolmation_1)" : "") +
                (leakage && fixedOutflow ? " and " : "") + (fixedOutflow ? "its fixed outflow (gw_boundary_fix_q_1)" : "");
    else
        cause = ", though the cell has neither a leakage into groundwater layer 2 (gw_kolmation_1) nor a fixed "
                "outflow (gw_boundary_fix_q_1): the fall of layer 1's head in its solve released more than the "
                "column held even with none of its outflow to the neighbours sent on, more than the flows over its "
                "faces carry (a solve that ended at the most sweeps or the largest head change of "
                "[groundwater_flow] before its heads balanced their flows)";
    WriteEntry("FATAL: in modul ", name, ": in sub-step ", subStep, " of the step of ", PointDateText(),
               " the groundwater flow took from the soil column of row ", r, ", col ", c, " ", values[0],
               " mm of baseflow that the column could not give (up to ", values[1],
               " mm in a cell): its layers hold no water above the residual content of their soil table "
               "(theta_res)",
               rateOfTheStart
                   ? ", and the baseflow the run started with is the one of the state read, which the aquifer took "
                     "under the soil table that state was written with: the run's soil table (theta_res, theta_sat, "
                     "alpha, Par_n) leaves the column no water for it"
                   : cause,
               "[end-entry]");
    throw kUnmetBaseflow;
}

void unsatzonmodellklasse::AddZoneSums() {
    const std::size_t m = static_cast<std::size_t>(subbasinCount);
    if (subStepZoneQD.size() != m + 1) {
        subStepZoneQD.assign(m + 1, {});
        subStepZoneQI.assign(m + 1, {});
        for (std::size_t s = 1; s <= m && s < maxzeit.size(); ++s) {
            subStepZoneQD[s].assign(static_cast<std::size_t>(maxzeit[s]) + 1, ExactZoneSum{});
            subStepZoneQI[s].assign(static_cast<std::size_t>(maxzeit[s]) + 1, ExactZoneSum{});
        }
    }
    if (stepBaseflow.size() != m + 1) stepBaseflow.assign(m + 1, ExactZoneSum{});
    const double N = std::max(1, subSteps);
    const auto at = [](const OwnedGrid& g, int r, int c) { return g.grid ? g.grid[r][c] : 0.0; };
    if (glacierGrid && glacierShareOfStep.empty() && lastOwnRow >= firstOwnRow)
        glacierShareOfStep.assign(static_cast<std::size_t>(lastOwnRow - firstOwnRow + 1) *
                                      static_cast<std::size_t>(ncols + 1),
                                  0.0);
    std::vector<zonalstatistic*> added;
    for (const ModelStatistic& statistic : statistics) added.push_back(statistic.writer.get());
    ZoneSumBlocks blocks(rowColumnRange, firstOwnRow, lastOwnRow, ncols, std::move(added));
    if (blockQueueSums.size() < static_cast<std::size_t>(blocks.Count()))
        blockQueueSums.resize(static_cast<std::size_t>(blocks.Count()));
    for (long b = 0; b < blocks.Count(); ++b) {
        BlockQueueSums& own = blockQueueSums[static_cast<std::size_t>(b)];
        ShapeLike(own.direct, subStepZoneQD);
        ShapeLike(own.interflow, subStepZoneQI);
        ShapeLike(own.baseflow, stepBaseflow);
    }
    blocks.ForEachBlockRow([&](long block, int r) {
        BlockQueueSums& own = blockQueueSums[static_cast<std::size_t>(block)];
        for (int c = 1; c <= ncols; ++c) {
            if (!OwnCell(r, c)) continue;
            const std::size_t s = static_cast<std::size_t>(zoneIndex[static_cast<int>(subbasinGrid[r][c])]);
            if (s < 1 || s > m || subStepZoneQD[s].size() < 2) continue;
            double f = glacierGrid && glacierGrid[r][c] > 0 ? std::min(glacierGrid[r][c], 1.0) : 0.0;
            if (!glacierShareOfStep.empty())
                glacierShareOfStep[static_cast<std::size_t>(r - firstOwnRow) * static_cast<std::size_t>(ncols + 1) +
                                   static_cast<std::size_t>(c)] = f;
            const double u = 1 - f;
            const double a = relCellArea && relCellArea[r][c] > nodata ? relCellArea[r][c] : 1.0;
            // The zone the set-up wrote into the flow-time grid; a cell the
            // set-up left without one (no flow time) counts to the nearest
            // zone of its queue rather than lose its water.
            const int zones = static_cast<int>(subStepZoneQD[s].size()) - 1;
            const int gridZone =
                flowTimes ? std::clamp(static_cast<int>(flowTimes[r][c]), 1, zones) : 1;
            const int z = surfaceRoutingActive ? 1 : gridZone;
            double resizing = 0;
            if (glacierGridOld && glacierGrid && glacierGridOld[r][c] >= 0 && glacierGrid[r][c] >= 0 &&
                glacierGridOld[r][c] != glacierGrid[r][c])
                resizing = (glacierGridOld[r][c] - glacierGrid[r][c]) * at(sb2, r, c);
            const double bf = RunoffBaseflow(r, c);
            // A flux counts in every sub-step (times their number: the mean
            // over them is the step's sum); a state only as the step leaves
            // it, or a storage would show the mean over the step's sub-steps
            // and its change would not be what the fluxes moved.
            struct Value {
                Statistic which;
                double value;
                bool state;
            };
            const Value values[] = {{kStatGwStand, at(groundwaterDistance, r, c), true},
                                    {kStatGwn, at(groundwaterRecharge, r, c) * N, false},
                                    {kStatSb1, at(sb1, r, c), true},
                                    {kStatSb2, at(sb2, r, c), true},
                                    {kStatRoot, at(rootGrid, r, c), true},
                                    {kStatInfex, NewInfiltrationExcess(r, c) * N, false},
                                    {kStatMacro, at(macroporeInfiltration, r, c) * N, false},
                                    {kStatInfilt, at(totalInfiltration, r, c) * N, false},
                                    {kStatSubsteps, at(numberOfSubsteps, r, c), false},
                                    {kStatQdrain, at(drainageFlow, r, c) * N, false},
                                    {kStatPond, at(pondingStorage, r, c), true},
                                    {kStatGwin, at(riverInfiltrationGrid, r, c) * N, false},
                                    {kStatGwex, at(riverExfiltrationGrid, r, c) * N, false}};
            const auto counts = [&](const Value& v) {
                return statistics[v.which].writer && (lastSubStepOfStep || !v.state);
            };
            const int zs = static_cast<int>(s);
            if (f < 1) {
                ExactZoneSum& d = own.direct[s][static_cast<std::size_t>(z)];
                d.weight.Add(u), d.value.Add(NewDirectRunoff(r, c) * a * u * N), d.area.Add(u * a);
                ExactZoneSum& i = own.interflow[s][static_cast<std::size_t>(z)];
                i.weight.Add(u), i.value.Add(at(interflow, r, c) * a * u * N), i.area.Add(u * a);
                for (const Value& v : values)
                    if (counts(v)) statistics[v.which].writer->AddValue(r, c, zs, v.value, u);
                if (statistics[kStatGlacierResizing].writer)
                    statistics[kStatGlacierResizing].writer->AddValue(r, c, zs, resizing, u);
                ExactZoneSum& b = own.baseflow[s];
                b.weight.Add(u), b.value.Add(bf * N * a * u), b.area.Add(u * a);
            }
            if (f > 0) {
                // The glacierized part weighs in the zone without water of
                // its own: its runoff reaches Qg through the snow model.
                for (auto* queue : {&own.direct, &own.interflow}) {
                    ExactZoneSum& g = (*queue)[s][static_cast<std::size_t>(gridZone)];
                    g.weight.Add(f), g.area.Add(f * a);
                }
                for (const Value& v : values)
                    if (counts(v)) statistics[v.which].writer->AddValue(r, c, zs, 0.0, f);
                if (statistics[kStatGlacierResizing].writer)
                    statistics[kStatGlacierResizing].writer->AddValue(r, c, zs, resizing, f);
                ExactZoneSum& b = own.baseflow[s];
                b.weight.Add(f), b.area.Add(f * a);
            }
        }
    });
    for (long b = 0; b < blocks.Count(); ++b) {
        BlockQueueSums& own = blockQueueSums[static_cast<std::size_t>(b)];
        MoveInto(own.direct, subStepZoneQD);
        MoveInto(own.interflow, subStepZoneQI);
        MoveInto(own.baseflow, stepBaseflow);
    }

    // The sub-step's sums join the queues once each, so their order over the
    // cells cannot change a digit. They are summed exactly over every process
    // and join the queues of process 0 alone (the others' stay empty): summed
    // per process and rounded, the queues would hold other numbers for every
    // decomposition.
    MPISumExactSetsOverProcesses(*this, subStepZoneQD, subStepZoneQI);
    for (std::size_t s = 1; s <= m; ++s) {
        for (auto [sums, queue] : {std::pair{&subStepZoneQD, &zoneFZT_QD}, std::pair{&subStepZoneQI, &zoneFZT_QI}}) {
            std::vector<ExactZoneSum>& add = (*sums)[s];
            // Queues exist once the set-up is finished (CreateTracerGrids).
            const int zones = queue->empty() || (*queue)[0].size() <= s ? 0 : (*queue)[0][s].ZoneCount();
            for (std::size_t z = 1; z < add.size(); ++z) {
                if (processNumber == 0 && static_cast<int>(z) <= zones)
                    (*queue)[0][s].Add(static_cast<int>(z), add[z].weight.Value(), add[z].value.Value(),
                                       add[z].area.Value());
                add[z].Clear();
            }
        }
    }
    SetBaseflowRecords();
}

// The soil column of a cell is one for both parts of the cell; the
// statistics and the runoff weigh it by the land's share. When the glacier
// covers more of the cell, the water of the covered part leaves the land's
// balance (it rests under the glacier), and comes back when the glacier
// gives the land up: booked as the column holds it at the end of the step in
// which the share changed (the column of a cell wholly under a glacier rests,
// and its SB_2 grid shows no water, but the column keeps what it held).
void unsatzonmodellklasse::BookGlacierResizing() {
    if (!glacierGrid || glacierShareOfStep.empty() || !theta.stack) return;
    zonalstatistic* const resized = statistics[kStatGlacierResizing].writer.get();
    zonalstatistic* const stored = statistics[kStatSb2].writer.get();
    if (!resized && !stored) return;
    const double N = std::max(1, subSteps);
    for (int r = firstOwnRow; r <= lastOwnRow; ++r)
        for (int c = 1; c <= ncols; ++c) {
            if (!OwnCell(r, c)) continue;
            const int s = zoneIndex[static_cast<int>(subbasinGrid[r][c])];
            // The cells the sub-steps counted.
            if (s < 1 || s > subbasinCount || subStepZoneQD[static_cast<std::size_t>(s)].size() < 2) continue;
            const double before = glacierShareOfStep[static_cast<std::size_t>(r - firstOwnRow) *
                                                         static_cast<std::size_t>(ncols + 1) +
                                                     static_cast<std::size_t>(c)];
            const double after = glacierGrid[r][c] > 0 ? std::min(glacierGrid[r][c], 1.0) : 0.0;
            if (before == after) continue;
            const SoilTableEntry& soil = SoilOf(r, c);
            const double freed =
                (before - after) * 1000 * IntegrateProfile(soil, soil.thickness.data(), theta.stack[r][c], 1, 0, 9999);
            // The resizing statistic counts each cell in every sub-step, SB_2
            // once, in the last.
            if (resized) resized->AddToValueSum(r, c, s, freed * N);
            if (stored) stored->AddToValueSum(r, c, s, freed);
        }
}

void unsatzonmodellklasse::SetBaseflowRecords() {
    if (statistics[kStatQb].zones.empty()) return;
    for (std::size_t s = 1; s <= static_cast<std::size_t>(subbasinCount) && s < stepBaseflow.size(); ++s) {
        ZoneSum& b = statistics[kStatQb].zones[s];
        b.weightSum = stepBaseflow[s].weight.Value();
        b.valueSum = stepBaseflow[s].value.Value();
        b.areaSum = stepBaseflow[s].area.Value();
    }
}

double unsatzonmodellklasse::TranspirationRatio(int r, int c) const {
    // With irrigation the ratio drives method 4 and may exceed 1; it only
    // counts while the root zone is below its upper limit.
    const bool irrigated = irrigationTable != nullptr;
    if (irrigated && !(sb1.grid && sbHigh.grid && sb1.grid[r][c] < sbHigh.grid[r][c])) return 1;
    double real = 0, potential = 0;
    for (int k = 1; k <= landuseLayers; ++k) {
        const auto i = static_cast<std::size_t>(k);
        real += realTranspiration[i][r][c];
        potential += potTranspiration[i][r][c];
    }
    if (!(potential > 0)) return 1;
    return irrigated ? real / potential : std::min(1.0, real / potential);
}

void unsatzonmodellklasse::ComputeSoilColumn(int r, int c, SoilColumnWorkspace& w, double S) {
    const SoilTableEntry& soil = SoilOf(r, c);
    const int N = layerCount;
    InnerStepArrays a{};
    a.dz = w[SoilColumnWorkspace::kThickness], a.z = w[SoilColumnWorkspace::kGeodeticHeight],
    a.thetaSat = w[SoilColumnWorkspace::kThetaSat], a.thetaRes = w[SoilColumnWorkspace::kThetaRes],
    a.theta = w[SoilColumnWorkspace::kTheta], a.h = w[SoilColumnWorkspace::kHydraulicHead],
    a.q = w[SoilColumnWorkspace::kFlux], a.qi = w[SoilColumnWorkspace::kInterflow], a.thetaOld = w[kThetaOld],
    a.thetaMean = w[kThetaMean], a.suctionOld = w[kSuctionOld], a.inf = w[kInf], a.exf = w[kExf],
    a.ksat = w[kKsat], a.qb = w[kQb], a.qd = w[kQd], a.qt = w[kQt], a.qe = w[kQe], a.w = w[kW],
    a.capacity = w[kCapacity], a.rootFraction = w[kRootFraction], a.withdrawals = w[kWithdrawals],
    a.weights = w[kWeights], a.thetaFc = w[kThetaFc], a.riverConc = w[kRiverConc], a.qtLanduse = w[kQtLanduse],
    a.qeLanduse = w[kQeLanduse];
    a.pt = w.LanduseArray(SoilColumnWorkspace::kInnerPotential);
    a.rt = w.LanduseArray(SoilColumnWorkspace::kInnerReal);
    // The river concentrations of every layer and tracer need more room.
    if (tracerCount > 0) a.riverConc = TracerRiverConcentrations();
    std::vector<double> surplusSolute;
    const double surplus = fitReadState ? FitReadColumn(r, c, surplusSolute) : 0;
    if (groundwaterModelOn && firstSubStepOfStep) PumpIrrigationWater(r, c);
    const double* thetaStack = theta.stack[r][c];
    for (int k = 0; k <= N; ++k) {
        const auto i = static_cast<std::size_t>(k);
        a.dz[k] = soil.thickness[i];
        a.thetaSat[k] = soil.theta_sat[i];
        a.thetaRes[k] = soil.theta_res[i];
        a.theta[k] = thetaStack[k];
        a.h[k] = hydraulicHeads.stack[r][c][k];
        a.z[k] = geodeticHeads.stack[r][c][k];
        a.q[k] = qDown.stack[r][c][k];
    }
    if (excessIceFactor.stack) ApplyExcessIce(r, c, a.dz, a.thetaRes, a.thetaSat, a.z);
    // Snow layers on the cell sit above the soil at the indices first+1..0.
    int first = snowLevels > 0 ? LoadSnowColumn(r, c, a.dz, a.thetaSat, a.thetaRes, a.theta, a.h, a.z, a.q) : 0;
    // Heat transfer on: the water sees the ice of the column's temperatures.
    const bool heatOn = HeatOn();
    double* T = w[SoilColumnWorkspace::kTemperature];
    double* fu = w[SoilColumnWorkspace::kUnfrozenFraction];
    ColumnView view = CellView(r, c, heatOn ? fu : nullptr);
    // The river water this cell holds reserved while its inner step iterates.
    double riverReservation = 0;
    if (surfaceWaterInteraction >= 2) {
        view.riverRecord = RiverRecordOfCell(r, c);
        if (view.riverRecord < 0)
            throw CellFault{kBadRiverLinkCode, RiverLinkCodeMessage(static_cast<int>(riverLinkGrid[r][c]))};
        view.riverReservation = &riverReservation;
    }
    const double code = subbasinGrid[r][c];
    const std::size_t s = code >= 1 && code <= maxSubbasinCode ? static_cast<std::size_t>(zoneIndex[static_cast<int>(code)]) : 0;

    // The heat of the column first: its ice slows the water down.
    ColumnHeatStep heatStep;
    if (heatOn) heatStep = BeginColumnHeat(r, c, a.dz, a.theta, T, fu, S, first);
    // Inner steps: one, or with the dynamic step as many as the fastest
    // layer above the table needs.
    double input = waterInput ? std::max(0.0, waterInput[r][c]) / std::max(1, subSteps) : 0;
    int count = method > 2 ? DynamicInnerSteps(view, a, first, static_cast<int>(groundwaterLevel.grid[r][c]), S,
                                               minDynamicStep, input != 0)
                           : 1;
    if (heatOn) CoupleColumnHeat(heatStep, count, S);
    const double dt = S / count;
    const double f = dt * 1000;

    InnerStepState state;
    state.pond = pondingStorage.grid && maxPondingStorage ? pondingStorage.grid[r][c] : 0;
    state.groundwaterLevel = static_cast<int>(groundwaterLevel.grid[r][c]);
    if (state.groundwaterLevel < 1) state.groundwaterLevel = 1;
    state.groundwaterDistance = groundwaterDistance.grid[r][c];
    state.thetaInGroundwaterLevel = thetaInGwLevel.grid[r][c];

    InnerStepInput in;
    in.step = dt;
    in.innerSteps = count;
    // Every land-use layer of the cell takes up water by its own roots.
    const int L = landuseLayers;
    LanduseLayer* uses = w.Landuses();
    double* demand = w.LanduseArray(SoilColumnWorkspace::kSubStepDemand);
    double* subStepReal = w.LanduseArray(SoilColumnWorkspace::kSubStepReal);
    demand[0] = subStepReal[0] = 0;
    for (int k = 1; k <= L; ++k) {
        const auto i = static_cast<std::size_t>(k);
        const double code = landuse[i][r][c];
        LanduseLayer& use = uses[k];
        use.valid = code > nodata;
        use.roots = RootUptakeParameters{};
        if (use.valid && landuseTable != nullptr) {
            use.valid = code >= 1 && code <= landuseTable[0].GetCode();
            if (use.valid) {
                const LanduseTableEntry& e = landuseTable[static_cast<int>(code)];
                use.roots = RootUptakeParameters{e.GetRootDist(), e.GetHReduDry(), e.GetLimitReduWet(), e.GetTReduWet()};
            }
        }
        use.rootDepth = rootDepth[i][r][c];
        use.coverage = coverage[i][r][c];
        demand[k] = std::max(0.0, potTranspiration[i][r][c]) / std::max(1, subSteps);
        subStepReal[k] = 0;
    }
    const SiltingUpWater silt = SiltingUpOf(r, c, demand, subStepReal);
    in.landuses = uses;
    in.landuseLayers = L;
    in.waterInput = (input + silt.input) / count;
    in.siltingUpRunoff = silt.runoff / count;
    // Snow on the cell sends a share of the water input off at once (the
    // layered snow keeps its water in its layers instead).
    in.snowCovered = snowLevels == 0 && snowStorageSolid && snowStorageSolid[r][c] > 10;
    in.snowRunoffFraction = s < snowRunoffFraction.size() ? snowRunoffFraction[s] : 0;
    in.potentialEvaporation = potEvaporation ? std::max(0.0, potEvaporation[r][c]) / std::max(1, subSteps) / count : 0;
    in.maxPonding = maxPondingStorage ? maxPondingStorage[r][c] : 0;
    in.lakePond = view.lakeCell && routedLakes.Holds(lakeCodes[r][c]);
    // Macropores open only on soil without snow layers, and under layered
    // snow only with its switch at 1.
    const bool macroporesOpen = !IsLayeredSnowActive() || layeredSnowSwitch == 1;
    in.macropores = first == 0 && macroporesOpen;
    in.rootDepth = RootZoneDepth(r, c);
    in.drainDistance = drainageDepth && drainageDistance ? drainageDistance[r][c] : 0;
    in.maxError = max_error;
    in.maxIterations = max_iterations;

    bool tableFell = false;
    double qd = surplus, qi = 0, bf = 0, rch = 0, perc = 0, rise = 0, mac = 0, infex = 0, inf = 0, tr = silt.transpired,
           ev = 0, drained = 0, clipped = 0, rin = 0, rex = 0, pondExchange = 0, unmet = 0;
    // Water that left the snow pack in the sub-step (mm): into the soil, or
    // released from the layers as runoff.
    double snowReleased = 0, snowRunoff = 0;
    SoilDumpCell dumpCell;
    if (tracerCount > 0) StartCellTracers(r, c, count, silt.input);
    if (!surplusSolute.empty()) AddCellDirectSolute(surplusSolute);
    for (int n = 1; n <= count; ++n) {
        if (externalGroundwaterTable || groundwaterModelOn) {
            in.baseflowRate = baseflow.grid[r][c];
        } else {
            const double factor = s < baseflowFactor.size() ? baseflowFactor[s] : 0;
            const double inverse = s < kelsqlat.size() ? kelsqlat[s] : 0;
            in.baseflowRate = factor * std::exp(state.groundwaterDistance * inverse) / (std::max(1, subSteps) * f * count);
        }
        if (dumpMode) {
            dumpCell = {dumpCell.rootLayers, 0, n > 1 ? in.waterInput / f : 0, &bf, count, dt, 0, heatOn,
                        heatStep.stepSeconds, heatStep.stepsPerWaterStep, heatStep.tAir,
                        heatStep.nFactor * heatStep.tAir};
            TakeSoilDumpSnapshot(r, c, a, T, fu, dumpCell);
        }
        if (first < 0) {
            // What the pack cannot hold fills the pores of the top two soil
            // layers; the rest runs off.
            double release = RetainSnowWater(r, c, first, a.dz, a.thetaSat, a.theta, a.z, fu, T);
            snowReleased += release;
            for (int l = 1; l <= std::min(2, N) && release > 0; ++l) {
                const double room = std::max(0.0, (a.thetaSat[l] - a.theta[l]) * a.dz[l] * 1000);
                const double take = std::min(room, release);
                a.theta[l] = take < room ? a.theta[l] + take / (a.dz[l] * 1000) : a.thetaSat[l];
                release -= take;
            }
            snowRunoff += release;
            if (first == 0) RestoreSoilSurface(r, c, a.dz, a.thetaSat, a.thetaRes, a.theta, a.h, T, fu);
            in.macropores = first == 0 && macroporesOpen;
        }
        in.first = first;
        for (int k = 1; k <= L; ++k) a.pt[k] = demand[k] / count;
        if (tracerCount > 0) BeginInnerStepTracers(a, state);
        const InnerStepResult res = RunInnerStep(view, in, state, a);
        for (int k = 1; k <= L; ++k) subStepReal[k] += a.rt[k];
        tableFell = res.tableFell;
        if (tracerCount > 0) TransportCellTracers(r, c, a, in, state, res);
        if (arcVegSwitch != 0 && excessIceFactor.stack) {
            const double table = a.z[0] + state.groundwaterDistance;
            if (MeltExcessIce(N, in.step * 1000, a.qi, soil.thickness.data(), excessIceFactor.stack[r][c], a.dz,
                              a.theta, a.z)) {
                geodeticHeads.stack[r][c][0] = a.z[0];
                if (double** dem = (*gridTable)[2].grid) dem[r][c] = a.z[0];
                if (table > a.z[0]) state.groundwaterDistance = 0;
            }
        }
        if (first < 0) {
            snowReleased += res.snowIntoSoil;
            // Water released after the flow has been solved does not enter
            // the soil in this inner step.
            const double release = RetainSnowWater(r, c, first, a.dz, a.thetaSat, a.theta, a.z, fu, T);
            snowReleased += release;
            snowRunoff += release;
            if (first == 0) RestoreSoilSurface(r, c, a.dz, a.thetaSat, a.thetaRes, a.theta, a.h, T, fu);
        } else if (snowLevels > 0) {
            snowReleased += in.waterInput;
        }
        if (heatOn)
            RunColumnHeat(r, c, a.dz, a.theta, a.thetaRes, a.thetaSat, a.w, a.q, T, fu, heatStep, first);
        if (res.iterations > 100 && processNumber == 0) {
            // One line per slow inner step; the file is opened for each line.
            std::FILE* log = std::fopen("modell_0.log", "a");
            if (!log) throw CellFault{5, "FATAL: error opening log-file modell_0.log"};
            std::fprintf(log, "%2d.%2d., %2d h r=%3d, c=%3d : ziter=%3d, max_err = %lg \n",
                         static_cast<int>(logDay), static_cast<int>(logMonth), static_cast<int>(logHour), r, c,
                         res.iterations, res.error);
            std::fclose(log);
        }
        qd += res.directRunoff, qi += res.interflow, bf += res.baseflow, rch += res.recharge;
        perc += std::max(res.recharge, 0.0), rise += std::min(res.recharge, 0.0);
        mac += res.macroporeInfiltration, infex += res.infiltrationExcess, inf += res.totalInfiltration;
        tr += res.transpiration, ev += res.evaporation, drained += res.drainage, clipped += res.clipped;
        rin += res.riverInfiltration, rex += res.riverExfiltration, unmet += res.unmetBaseflow;
        pondExchange += res.pondExchange - res.pondTranspiration;
        if (dumpMode) {
            dumpCell.rootLayers = res.rootLayers;
            if (CheckSoilDump(r, c, n, a, T, fu, dumpCell)) throw CellFault{199, CloseAfterDumpMessage()};
        }
    }

    // A column whose solution is no finite number would carry it into every
    // balance, state and statistic that reads the cell, and its neighbours'
    // through the aquifer and the surface: the run ends with the first such
    // cell rather than writing on.
    bool finite = std::isfinite(qd + qi + bf + rch + tr + ev + infex + state.groundwaterDistance);
    for (int k = 1; k <= N && finite; ++k) finite = std::isfinite(a.theta[k] + a.h[k]);
    if (!finite)
        throw CellFault{kColumnNoNumbers, "FATAL: in modul " + name + ": the soil column of row " + std::to_string(r) +
                                              ", col " + std::to_string(c) + " in the step of " + PointDateText() +
                                              " gives water contents, heads or fluxes that are no finite numbers"};

    // Write-back of the column and booking of the sub-step.
    for (int k = 1; k <= N; ++k) {
        theta.stack[r][c][k] = a.theta[k];
        hydraulicHeads.stack[r][c][k] = a.h[k];
        geodeticHeads.stack[r][c][k] = a.z[k];
        qDown.stack[r][c][k] = a.q[k];
    }
    if (heatOn) EndColumnHeat(r, c, a.z, T, fu, heatStep);
    if (snowLevels > 0) {
        StoreSnowColumn(r, c, first, a.dz, a.theta, a.h, a.z, a.q, T, snowReleased);
        qd += snowRunoff;
        infex += snowRunoff;
    }
    // The runoff's concentration is its solute over the whole direct runoff:
    // the pack's surface runoff brings no solute of its own (the melt and the
    // rain brought theirs into the surface load), and every reader multiplies
    // the concentration by the direct-runoff grid, which holds that water too.
    if (tracerCount > 0) FinishCellTracers(r, c, qd, qi, bf);
    if (pondingStorage.grid) pondingStorage.grid[r][c] = state.pond;
    if (view.lakeCell && qDownExt.grid) {
        // A lake books its exchange with the ground from this grid, the
        // step's mean rate (m/s, gathered over its sub-steps), and all of its
        // cells' evaporation and transpiration from real_transpiration0. What
        // of that the pond did not serve came out of the column under it,
        // which takes it back from the pond: the column passed it from the
        // lake to the air, so it counts here as the column's gift to the pond.
        const double stepSeconds = S * std::max(1, subSteps);
        const double passed = pondExchange + tr + ev;
        qDownExt.grid[r][c] = (firstSubStepOfStep ? 0.0 : qDownExt.grid[r][c]) + passed / 1000 / stepSeconds;
    }
    groundwaterLevel.grid[r][c] = state.groundwaterLevel;
    groundwaterDistance.grid[r][c] = state.groundwaterDistance;
    thetaInGwLevel.grid[r][c] = state.thetaInGroundwaterLevel;
    const auto put = [&](OwnedGrid& g, double v) {
        if (g.grid) g.grid[r][c] = v;
    };
    put(directflow, qd);
    put(interflow, qi);
    put(baseflow, bf);
    put(groundwaterRecharge, rch);
    put(percolation, perc);
    put(capillaryUprise, rise);
    put(macroporeInfiltration, mac);
    put(infiltrationExcess, infex);
    put(totalInfiltration, inf);
    put(drainageFlow, drained);
    put(riverInfiltrationGrid, rin);
    put(riverExfiltrationGrid, rex);
    put(unmetBaseflow, unmet);
    if (waterAboveFieldCapacity.grid)
        waterAboveFieldCapacity.grid[r][c] = WaterAboveFieldCapacity(view, N, a.theta, a.dz, a.thetaRes, a.thetaSat);
    if (method > 2) put(numberOfSubsteps, count);
    if (balance.grid) balance.grid[r][c] += clipped;
    // The evapotranspiration model clears these grids once per step; the
    // sub-steps add up, so a step reports all the water that left. Layer 0
    // is the cell's total: the land uses' transpiration and the soil's
    // evaporation.
    realTranspiration[0][r][c] += tr + ev;
    for (int k = 1; k <= L; ++k) realTranspiration[static_cast<std::size_t>(k)][r][c] += subStepReal[k];
    realEvaporation[r][c] += ev;
    const double rootZ = in.rootDepth;
    put(sb1, rootZ > 0 ? IntegrateProfile(soil, a.dz, a.theta, 1, 0, rootZ) / rootZ : a.theta[1]);
    // Dynamic phenology reads the suction of the root zone's mean relative
    // saturation; without roots that is the driest the soil table knows.
    put(meanThetaRootZone, soil.GetSuctionFromTheta(1, IntegrateProfile(soil, a.dz, a.theta, 0, 0, rootZ), -1, -1));
    if (etr2etp) etr2etp[r][c] = TranspirationRatio(r, c);
    if (gwStorageCoeff) {
        // What a change of the table moves per metre: the drainable pores of
        // a falling table, the empty pores of a rising one.
        const int l = std::clamp(static_cast<int>(groundwaterLevel.grid[r][c]), 1, N);
        const double sat = soil.theta_sat[static_cast<std::size_t>(l)];
        const double fill = tableFell ? soil.GetThetaFromSuction(l, 3.45, a.thetaRes[l], a.thetaSat[l]) : a.theta[l];
        gwStorageCoeff[r][c] = std::max(0.01, sat - fill);
    }
    put(sb2, 1000 * IntegrateProfile(soil, a.dz, a.theta, 1, 0, 9999));
    put(rootGrid, 1000 * rootZ);
    if (r == controlRow && c == controlColumn && SolverGivesControlRows()) AppendSolverPointRows(r, c, a, f);
}

}  // namespace fluvor
