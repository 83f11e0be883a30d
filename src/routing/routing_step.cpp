// The routing step: the sub-basin runoff copied into the step arrays, every
// element routed in description order, the water available for irrigation
// passed downstream, the routed discharges compared with observed ones and
// written to the discharge and tracer statistics; also the set-up of those
// statistics, the initial routing and the lake exchange between processes.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "framework/minute_column.h"
#include "framework/rout_statistic.h"
#include "framework/statistics_registry.h"
#include "framework/time_series_table.h"
#include "framework/tracer_settings.h"
#include "framework/zonal_statistic.h"
#include "framework/zone_sum.h"
#include "gridio/row_exchange.h"
#include "parallel/process.h"
#include "routing/abflussmodellklasse.h"
#include "routing/routingclass.h"

namespace fluvor {

namespace {
// Largest observed discharge a gauge may report (m3/s, or mm of specific
// discharge): thirty times the Amazon's mean.
constexpr double kLargestDischarge = 1e7;

// The code of a routed value that is no finite number.
constexpr int kRoutingNoNumbers = 219;

constexpr int kWindowRows = 21;
constexpr int kCurrentRow = 10;
// Rows of the window from the current one on: once this many rows have been
// read past the end of the file, the current step has no record.
constexpr int kRowsAhead = kWindowRows - kCurrentRow;

int FullYear(int year) { return year < 1000 ? year + 1900 : year; }

std::string NumberText(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

double& Word(ZoneSum* records, int i, int word) { return reinterpret_cast<double*>(&records[i])[word]; }

}  // namespace

void abflussmodellklasse::AllocateStepArrays() {
    const auto tracers = static_cast<std::size_t>(tracerCount + 1);
    const auto width = static_cast<std::size_t>(nSub + totalZL + 1);
    subIntervalStore.assign(tracers, std::vector<std::vector<double>>(static_cast<std::size_t>(subIntervals + 1),
                                                                      std::vector<double>(width, 0.0)));
    subIntervalRows.assign(tracers, {});
    subIntervalPlanes.assign(tracers, nullptr);
    flowArrayRows.assign(tracers, std::vector<double*>(width, nullptr));
    flowArrayPlanes.assign(tracers, nullptr);
    for (std::size_t t = 0; t < tracers; ++t) {
        for (auto& row : subIntervalStore[t]) subIntervalRows[t].push_back(row.data());
        subIntervalPlanes[t] = subIntervalRows[t].data();
        flowArrayPlanes[t] = flowArrayRows[t].data();
    }
    SubIntervalInputs = subIntervalPlanes.data();
    FlowArrayTable = flowArrayPlanes.data();
}

void abflussmodellklasse::SetUpStatistics() {
    routingZones.assign(static_cast<std::size_t>(nSub + 1), ZoneSum{0, 0, 0, 0, 0});
    for (int i = 0; i <= nSub && zoneRecords != nullptr; ++i) {
        routingZones[static_cast<std::size_t>(i)].code = zoneRecords[i].code;
        routingZones[static_cast<std::size_t>(i)].areaShare = zoneRecords[i].areaShare;
    }
    int code = 0;
    qstat = std::make_unique<routstatistic>(code, writer, nullptr, nrows, ncols, routingZones.data(),
                                            abfrel.areaFactors, nSub, qstatWriteCode, 5, qstatFile,
                                            DefaultOutputDirectory, outputListCount, outputListCodes,
                                            StepsNeedMinuteColumn(timeInterval) ? 1 : 0);
    FindSection("[output_interval]", true);
    controlFile.ReadRestOfLine(lineBuffer);
    controlFile.ReadRestOfLine(lineBuffer);
    controlFile.Scan("%d", {&measure});
    controlFile.ReadRestOfLine(lineBuffer);
    if (code != 0) throw code;
    const char* title = measure == 0   ? "routed discharge [mm per subbasin] "
                        : measure == 1 ? "routed discharge [ m3 per sec ] "
                                       : "routed discharge (unknown measure)";
    qstatIndex = qstat->WriteHeader(title, name, registry, registryCapacity);
    AllocateStepArrays();
    OpenObservations();
}

void abflussmodellklasse::OpenObservations() {
    observedTable = std::make_unique<TimeSeriesTable>(observedFile, 0, 1000000);
    const int state = observedTable->GetState();
    if (state == TimeSeriesTable::openFailed) {
        WriteEntry("INFO: error opening ", observedFile,
                   "\nRouting will be done without comparison to observed discharge data!", "[end-entry]");
        observedTable.reset();
        endOfObservations = kRowsAhead;
        routingMode = 0;
        for (int e = 1; e <= nD; ++e) elements[static_cast<std::size_t>(e)]->routingMode = 0;
        return;
    }
    if (state == TimeSeriesTable::readError)
        Fail(203, "error analysing or reading " + observedFile + " at row 0 or before \n(e.g. due to wrong formatting "
                  "or wrong number of columns or start date not found)");
    WriteEntry("INFO: looking for starting date in ", observedFile);
    observedColumns = static_cast<int>(observedTable->GetColumnCount());
    for (int i = 1; i <= nSub; ++i)
        if (ObservedColumn[static_cast<std::size_t>(i)] > observedColumns ||
            ObservedColumn[static_cast<std::size_t>(i)] < 0)
            ObservedColumn[static_cast<std::size_t>(i)] = 0;
    windowStore.assign(kWindowRows, std::vector<double>(static_cast<std::size_t>(observedColumns + 1), 0.0));
    windowRows.clear();
    for (auto& row : windowStore) windowRows.push_back(row.data());
    ObservedWindow = windowRows.data();
    stepCounter = 0;
    endOfObservations = 0;
    observedTable->SetRow(-1);
    int lastDay = 0;
    for (;;) {
        observedTable->NextRow();
        if (observedTable->GetState() == TimeSeriesTable::pastEnd) break;
        observedTable->GetDate(obsYear, obsMonth, obsDay, obsHour, obsMinute);
        obsYear = FullYear(obsYear);
        if (obsDay < lastDay) WriteEntry(".");
        lastDay = obsDay;
        if (obsYear == startYear && obsMonth == startMonth && obsDay == startDay && obsHour == startHour) break;
    }
    WriteEntry("[end-entry]");
    for (int r = kCurrentRow; r < kWindowRows; ++r) {
        FillWindowRow(r);
        if (observedTable->GetState() != TimeSeriesTable::pastEnd) observedTable->NextRow();
    }
    for (int r = 0; r < kCurrentRow; ++r) windowStore[static_cast<std::size_t>(r)] = windowStore[kCurrentRow];
}

void abflussmodellklasse::RewindDatedInputs() {
    if (flowControl == 0) return;
    for (int e = 1; e <= nD; ++e) elements[static_cast<std::size_t>(e)]->RewindInflows();
    if (observedTable) OpenObservations();
}

void abflussmodellklasse::FillWindowRow(int row) {
    double* values = ObservedWindow[row];
    // Past its end the table still stands on its last record; a gauge has no
    // value for the steps after it, and taking that record again would make
    // it the channel input and a pair of the goodness of fit for ten more
    // steps. The rows past the end are counted: once the current row is one
    // of them, the comparison is over.
    if (observedTable->GetState() == TimeSeriesTable::pastEnd) {
        std::fill(values, values + observedColumns + 1, TimeSeriesTable::missingValue);
        ++endOfObservations;
        return;
    }
    observedTable->GetDate(obsYear, obsMonth, obsDay, obsHour, obsMinute);
    obsYear = FullYear(obsYear);
    for (int c = 1; c <= observedColumns; ++c) {
        values[c] = observedTable->GetValue(c - 1);
        // The goodness of fit sums squares of the observed values: one beyond
        // any river's discharge makes every measure of the gauge NaN. Missing
        // values are marked by negative numbers of ordinary size.
        if (std::fabs(values[c]) > kLargestDischarge) {
            int y = 0, m = 0, d = 0, h = 0, minute = 0;
            observedTable->GetDate(y, m, d, h, minute);
            char date[64], value[32];
            std::snprintf(date, sizeof date, "%d-%02d-%02d %02d:%02d", y, m, d, h, minute);
            std::snprintf(value, sizeof value, "%g", values[c]);
            Fail(203, "observed discharge " + std::string(value) + " in column " + std::to_string(c) +
                          " of " + observedFile + " (row of " + date + ") lies beyond any river's discharge (" +
                          std::to_string(static_cast<long>(kLargestDischarge)) + ")");
        }
    }
}

void abflussmodellklasse::SetQg(double** qg) {
    if (flowControl == 0) return;
    if (!routingOnly || qg != nullptr)
        Qg = qg;
    else
        SetupRoutingOnlyInput();
    if (Qg == nullptr)
        Fail(43, "No valid discharges for discharge routing!\nYou have to run the model including at least "
                 "precipitation interpolation and soil model\nif discharges are wished.");
    stepFlowStore.assign(static_cast<std::size_t>(tracerCount + 1),
                         std::vector<double>(static_cast<std::size_t>(nSub + totalZL + totalAL + 3), 0.0));
    stepFlowRows.clear();
    for (auto& row : stepFlowStore) stepFlowRows.push_back(row.data());
    StepFlows = stepFlowRows.data();
}

void abflussmodellklasse::InitializeRouting() {
    if (flowControl == 0 || StepFlows == nullptr) return;
    for (int t = 0; t <= tracerCount; ++t) {
        for (int i = 1; i <= nSub; ++i) StepFlows[t][i] = Qg[t][i];
        for (int z = 1; z <= totalZL; ++z) StepFlows[t][nSub + z] = 0;
    }
    for (int e = 1; e <= nD; ++e)
        elements[static_cast<std::size_t>(e)]->BindFlowArrays(StepFlows, SubIntervalInputs, FlowArrayTable,
                                                              ObservedWindow, ObservedColumn.data());
    const auto spread = [&] {
        for (int t = 0; t <= tracerCount; ++t)
            for (int s = 1; s <= subIntervals; ++s)
                for (int i = 1; i <= nSub + totalZL; ++i) SubIntervalInputs[t][s][i] = StepFlows[t][i];
    };
    spread();
    WriteEntry("checking connection of internal inflows and abstractions", "[end-entry]");
    LinkAbstractions();
    for (int e = 1; e <= nD; ++e) elements[static_cast<std::size_t>(e)]->InitSubChannels();

    setUpRiver.clear();
    long T = 0;
    for (int e = 1; e <= nD; ++e)
        T += static_cast<long>(elements[static_cast<std::size_t>(e)]->LargestTravelTime());
    if (readStatesFlag != 0) return;
    const int n = std::max(1, static_cast<int>(std::ceil(T / timeInterval * 60)));
    WriteEntry("routing the initialization discharges (", n, " times)");
    std::vector<std::vector<double>> saved(static_cast<std::size_t>(tracerCount + 1));
    for (int repeat = 0; repeat < n; ++repeat) {
        for (int t = 0; t <= tracerCount; ++t)
            saved[static_cast<std::size_t>(t)].assign(StepFlows[t], StepFlows[t] + nSub + totalZL + 1);
        spread();
        for (int e = 1; e <= nD; ++e) {
            elements[static_cast<std::size_t>(e)]->Route(0, startMonth, startDay, startHour, 0);
            RefuseNonFiniteRouting(e, startYear, startMonth, startDay, startHour, startMinute);
        }
        WriteEntry(".");
        if (repeat == n - 1)
            for (int t = 0; t <= tracerCount; ++t) setUpRiver.emplace_back(StepFlows[t], StepFlows[t] + nSub + 1);
        for (int t = 0; t <= tracerCount; ++t)
            std::copy(saved[static_cast<std::size_t>(t)].begin() + 1,
                      saved[static_cast<std::size_t>(t)].begin() + nSub + 1, StepFlows[t] + 1);
    }
    WriteEntry("[end-entry]");
}

double abflussmodellklasse::ToMeasure(int i, double mm) const {
    const double* f = abfrel.areaFactors;
    const double D = elementStore[static_cast<std::size_t>(i)] != 0 ? abfrel.areaDivisors[i] : 1.0;
    return mm * f[0] * f[i] * 16.6666667 / timeInterval / D;
}

void abflussmodellklasse::CompareWithObservations() {
    if (!observedTable && ObservedWindow == nullptr) return;
    if (ObservedWindow == nullptr) return;
    const auto rotate = [&] {
        double* first = windowRows[0];
        std::rotate(windowRows.begin(), windowRows.begin() + 1, windowRows.end());
        windowRows[kWindowRows - 1] = first;
        ObservedWindow = windowRows.data();
    };
    if (endOfObservations >= kRowsAhead) {
        WriteEntry("INFO: observed runoff: actual date ", stepDay, ".", stepMonth, ".", stepYear, " ", stepHour,
                   "h not found (end of discharge file at ", obsDay, ".", obsMonth, ".", obsYear, ", ", obsHour, "h)",
                   "[end-entry]");
        rotate();
        // Past the record a gauge has no value: marked missing, so that a
        // sub-basin whose observation is its channel input goes on with its
        // simulated runoff rather than with none.
        std::fill(ObservedWindow[kWindowRows - 1], ObservedWindow[kWindowRows - 1] + observedColumns + 1,
                  TimeSeriesTable::missingValue);
        return;
    }
    ++stepCounter;
    const int kind = qstatWriteCode / 1000;
    double* observedOut =
        registry != nullptr && qstatIndex >= 0 ? registry[qstatIndex].currentValues : nullptr;
    for (int i = 1; i <= nSub; ++i) {
        const int c = ObservedColumn[static_cast<std::size_t>(i)];
        const bool everyZone = kind == 2 || kind == 4;
        const bool listed = (kind == 5 || kind == 6) && outputListCount >= 1 && outputListCodes != nullptr &&
                            i == outputListCodes[1];
        if (observedOut != nullptr && (everyZone || listed)) observedOut[i] = ObservedWindow[kCurrentRow + 1][c];
        if (c <= 0 || stepCounter <= rSquareOffset) continue;
        for (int j = 0; j < kWindowRows; ++j) {
            double K = ObservedWindow[j][c];
            if (!(K > 0)) continue;
            double L = StepFlows[0][i];
            const double toM3 = ToMeasure(i, 1.0);
            if (flowControl == 3) {
                if (measure == 0) K /= toM3;
                else L *= toM3;
            } else if (measure == 1) {
                K *= toM3;
                L *= toM3;
            }
            double* lin = FitSums[0][j].data() + 6 * i;
            lin[0] += 1;
            lin[1] += L - K;
            lin[2] += (L - K) * (L - K);
            lin[3] += 1;
            lin[4] += K;
            lin[5] += K * K;
            if (L > 0) {
                double* lg = FitSums[1][j].data() + 6 * i;
                const double d = std::log(L) - std::log(K);
                lg[0] += 1;
                lg[1] += d;
                lg[2] += d * d;
                lg[3] += 1;
                lg[4] += std::log(K);
                lg[5] += std::log(K) * std::log(K);
            }
        }
    }
    rotate();
    FillWindowRow(kWindowRows - 1);
    if (observedTable->GetState() == TimeSeriesTable::pastEnd)
        WriteEntry("INFO: end of discharge file reached!", "[end-entry]");
    else
        observedTable->NextRow();
}

void abflussmodellklasse::BindLakeGrids() {
    if (routingRequested <= 0) return;
    if (processNumber != 0) {
        // The constructor closed the control file here, where no network is
        // read; the lake switch is read again, so that every process takes
        // part in the lake exchange.
        if (!controlFile.Open(controlFilePath)) {
            WriteEntry("FATAL: error opening ", controlFilePath, " (reading the lake switch)", "[end-entry]");
            throw 28;
        }
        ReadLakeModelSection("[lake_model]");
        controlFile.Close();
    }
    if (lakeSwitch == 0) return;
    lakeCellsPerMPIRank = std::make_unique<std::int64_t[]>(static_cast<std::size_t>(processCount + 1));
    const int lakeIndex = FindGrid("lake_codes", true);
    if (lakeIndex == 0) return;
    lakeGrids.assign(1, lakeIndex);
    lakeGrids.push_back(GetGridIndex("ponding_storage"));
    lakeGrids.push_back(GetGridIndex("real_transpiration0"));
    for (const char* optional : {"q_downext", "baseflow", "interception_evaporation0", "snow_evaporation"})
        if (const int g = FindGrid(optional, true); g != 0) lakeGrids.push_back(g);
    lakeWaterInput = GetOneOfThreeGrids("throughfall0", "snowcover_outflow", "precipitation");
    FindLakeSoluteStacks();
    if (mpiRegions == nullptr)
        if (const int g = FindGrid("MPIRegions", true); g != 0) mpiRegions = (*gridTable)[g].grid;
    double** lakes = (*gridTable)[lakeIndex].grid;
    double** zones = (*gridTable)[1].grid;
    std::int64_t own = 0;
    for (int r = firstOwnRow; r <= lastOwnRow && lakes != nullptr && zones != nullptr; ++r) {
        if (lakes[r] == nullptr || zones[r] == nullptr) continue;
        const int c0 = rowColumnRange != nullptr ? rowColumnRange[r].firstColumn : 1;
        const int c1 = rowColumnRange != nullptr ? rowColumnRange[r].lastColumn : ncols;
        for (int c = c0; c <= c1; ++c)
            if (zones[r][c] != nodata && lakes[r][c] > nodata &&
                (mpiRegions == nullptr || static_cast<int>(mpiRegions[r][c]) == processNumber))
                ++own;
    }
    std::vector<double> counts(static_cast<std::size_t>(processCount), 0.0);
    counts[static_cast<std::size_t>(processNumber)] = static_cast<double>(own);
    parallel::allReduceSum(counts.data(), counts.size());
    for (int p = 0; p < processCount; ++p) {
        lakeCellsPerMPIRank[p] = static_cast<std::int64_t>(counts[static_cast<std::size_t>(p)]);
        WriteEntry("DEBUG: lakeCellsPerMPIRank[", p, "] ", lakeCellsPerMPIRank[p], "[end-entry]");
    }
    ShareRoutedLakes();
    MakeLakeGatherTargets();
    MPIGatherCellValues(*this, lakeGrids[1], lakeIndex, lakeCellsPerMPIRank.get(), nullptr);
    if (processCount > 1) {
        // Now process 0 holds every lake cell's ponding and its solute: the
        // lakes take their start state and level their volume as a single
        // process does when it reads the descriptions, and the cells of the
        // other processes get their levelled water and solute back.
        GatherLakeSolute();
        if (processNumber == 0)
            for (int e = 1; e <= nD; ++e) elements[static_cast<std::size_t>(e)]->LevelLakes();
        MPIScatterCellValues(*this, lakeGrids[1], lakeIndex, lakeCellsPerMPIRank.get());
        ShareLakeSolute();
        // The routing of the start discharges runs the reservoirs before the
        // first step: they read the lake cells' grids as a single process
        // holds them then (the water input reaches the lakes with the steps).
        GatherLakeGrids(false);
    }
}

void abflussmodellklasse::ShareRoutedLakes() {
    // The network is on process 0: the codes of its lakes go to every
    // process, whose models on the land leave their cells' water to them.
    std::vector<int> codes;
    if (processNumber == 0) {
        ReservoirList reservoirs;
        for (int e = 1; e <= nD; ++e) elements[static_cast<std::size_t>(e)]->CollectReservoirs(reservoirs);
        solutesLakes.clear();
        for (SP_class* r : reservoirs)
            if (r->GetLakeCellCount() > 0) {
                codes.push_back(r->reservoirCode);
                solutesLakes.push_back(r);
            }
    }
    int count = static_cast<int>(codes.size());
    parallel::broadcast(&count, 1);
    codes.resize(static_cast<std::size_t>(count));
    if (count > 0) parallel::broadcast(codes.data(), codes.size());
    routedLakes = RoutedLakes(std::move(codes));
    if (processNumber == 0) CreateLakeSoluteStatistics();
}

void abflussmodellklasse::CreateLakeSoluteStatistics() {
    lakeSoluteStatistics.clear();
    lakeSoluteZones.clear();
    if (solutesLakes.empty() || tracerCount < 1 || tracerSettings == nullptr) return;
    lakeSoluteZones.resize(static_cast<std::size_t>(tracerCount + 1));
    lakeSoluteStatistics.resize(static_cast<std::size_t>(tracerCount + 1));
    for (int i = 1; i <= tracerCount; ++i) {
        char title[200];
        std::snprintf(title, sizeof title, "solute of tracer %d (%s) the lakes took from their cells ", i,
                      tracerSettings[i].name.c_str());
        lakeSoluteStatistics[static_cast<std::size_t>(i)] =
            MakeTracerStatistic(i, "lakes", lakeSoluteZones[static_cast<std::size_t>(i)], title, registry,
                                registryCapacity);
    }
}

void abflussmodellklasse::CompleteLakeSoluteStatistics(long minute, long hour, long day, long month, long year) {
    // The sub-basins' areas (m2) as the zone grid gives them: record 0 holds
    // the basin's in km2, the others their shares of it.
    const double basin = zoneRecords != nullptr ? zoneRecords[0].areaShare * 1e6 : 0.0;
    for (int t = 1; t < static_cast<int>(lakeSoluteStatistics.size()); ++t) {
        auto& statistic = lakeSoluteStatistics[static_cast<std::size_t>(t)];
        if (!statistic) continue;
        statistic->ResetZones();
        std::vector<double> taken(static_cast<std::size_t>(nSub + 1), 0.0);
        for (const SP_class* lake : solutesLakes) {
            const int code = lake->subbasinCode;
            const int i = code >= 0 && code <= maxZoneCode && zoneIndex != nullptr ? zoneIndex[code] : 0;
            if (i >= 1 && i <= nSub)
                taken[static_cast<std::size_t>(i)] += lake->soluteFromCells[static_cast<std::size_t>(t)];
        }
        // Each sub-basin's value weighs by its area, so that the basin's
        // column is the solute over the basin.
        auto& zones = lakeSoluteZones[static_cast<std::size_t>(t)];
        for (int i = 1; i <= nSub; ++i) {
            ZoneSum& z = zones[static_cast<std::size_t>(i)];
            const double area = zoneRecords[i].areaShare * basin;
            z.weightSum = z.areaSum = z.areaShare;
            z.valueSum = area > 0 ? z.areaShare * taken[static_cast<std::size_t>(i)] / area * 1000 : 0.0;
        }
        statistic->CompleteStep(year, month, day, hour, minute, 0);
    }
}

void abflussmodellklasse::ShareLakeCells() {
    if (routingRequested <= 0 || lakeSwitch == 0 || lakeGrids.empty()) return;
    // The solute of the ponds lives in the soil model's stacks, which the
    // lakes reach only through process 0's grids, with one process too.
    ShareLakeSolute();
    if (processCount < 2) return;
    MPIScatterCellValues(*this, lakeGrids[1], lakeGrids[0], lakeCellsPerMPIRank.get());
}

void abflussmodellklasse::GatherLakeGrids(bool withWaterInput) {
    const int mask = lakeGrids[0];
    for (std::size_t g = 1; g < lakeGrids.size(); ++g)
        MPIGatherCellValues(*this, lakeGrids[g], mask, lakeCellsPerMPIRank.get(),
                            g < lakeGatherTargets.size() ? lakeGatherTargets[g] : nullptr);
    // Every process takes part; only process 0 has the grid it fills.
    if (withWaterInput && lakeWaterInput > 0)
        MPIGatherCellValues(*this, lakeWaterInput, mask, lakeCellsPerMPIRank.get(), precOnLakes);
    GatherLakeSolute();
}

void abflussmodellklasse::FindLakeSoluteStacks() {
    const auto n = static_cast<std::size_t>(lakeTracerCount + 1);
    lakeSoluteStacks.assign(n, 0);
    for (int t = 1; t <= lakeTracerCount; ++t) {
        char gridName[120];
        std::snprintf(gridName, sizeof gridName, "concstor_tracer_%d_%s", t, "unsatzon_model");
        lakeSoluteStacks[static_cast<std::size_t>(t)] = GetGridIndex(gridName);
    }
    // Process 0 gathers into grids of every row: its stacks hold its own.
    if (processNumber != 0 || lakeSolute.size() == n) return;
    lakeSoluteGuards.clear();
    lakeSoluteGuards.reserve(n);
    lakeSolute.assign(n, nullptr);
    for (std::size_t t = 1; t < n; ++t) {
        double** whole = matrix(1, nrows, 1, ncols, nrows);
        for (int r = 1; r <= nrows; ++r) std::fill(whole[r], whole[r] + ncols + 1, 0.0);
        lakeSolute[t] = whole;
        lakeSoluteGuards.emplace_back(&lakeSolute[t], &nrows, &ncols);
    }
}

void abflussmodellklasse::GatherLakeSolute() {
    const int mask = FindGrid("lake_codes", true);
    for (std::size_t t = 1; t < lakeSoluteStacks.size(); ++t)
        MPIGatherStackLevel(*this, lakeSoluteStacks[t], 0, mask, lakeCellsPerMPIRank.get(),
                            t < lakeSolute.size() ? lakeSolute[t] : nullptr);
}

void abflussmodellklasse::ShareLakeSolute() {
    const int mask = FindGrid("lake_codes", true);
    for (std::size_t t = 1; t < lakeSoluteStacks.size(); ++t)
        MPIScatterStackLevel(*this, lakeSoluteStacks[t], 0, mask, lakeCellsPerMPIRank.get(),
                             t < lakeSolute.size() ? lakeSolute[t] : nullptr);
}

void abflussmodellklasse::MakeLakeGatherTargets() {
    lakeGatherGuards.clear();
    lakeGatherTargets.assign(lakeGrids.size(), nullptr);
    if (processNumber != 0 || processCount < 2) return;
    // Reserved, so that no guard moves (a guard frees its grid when it goes).
    lakeGatherGuards.reserve(lakeGrids.size());
    // The ponding storage (entry 1) is scattered back from its own grid,
    // which the soil model keeps whole on process 0.
    for (std::size_t g = 2; g < lakeGrids.size(); ++g) {
        const GridEntry& entry = (*gridTable)[lakeGrids[g]];
        if (entry.grid == nullptr || (entry.firstRow <= 1 && entry.lastRow >= nrows)) continue;
        double** whole = matrix(1, nrows, 1, ncols, nrows);
        for (int r = 1; r <= nrows; ++r) std::fill(whole[r], whole[r] + ncols + 1, 0.0);
        lakeGatherTargets[g] = whole;
        lakeGatherGuards.emplace_back(&lakeGatherTargets[g], &nrows, &ncols);
        for (double** ReservoirGridSet::*field :
             {&ReservoirGridSet::transpiration, &ReservoirGridSet::qDownExt, &ReservoirGridSet::baseflow,
              &ReservoirGridSet::interceptionEvaporation, &ReservoirGridSet::snowEvaporation})
            if (reservoirGrids.*field == entry.grid) reservoirGrids.*field = whole;
    }
}

void abflussmodellklasse::RouteStep(long minute, long hour, long day, long month, long year) {
    stepMinute = minute;
    stepHour = hour;
    stepDay = day;
    stepMonth = month;
    stepYear = year;
    if (routingOnly) {
        if (day != lastProgressDay) {
            char text[255];
            std::snprintf(text, sizeof text, "routing only for day %.04ld-%.02ld-%.02ld", year, month, day);
            progressText = text;
            lastProgressDay = day;
        }
    } else {
        progressText.clear();
    }
    // The lake exchange pairs up on every process: gather before the routing
    // and scatter after it under the same condition.
    const bool exchangeLakes = lakeSwitch != 0 && routingRequested > 0 && !lakeGrids.empty();
    if (exchangeLakes) GatherLakeGrids(true);
    if (processNumber == 0 && flowControl != 0 && StepFlows != nullptr) RouteOnRoot(minute, hour, day, month, year);
    if (exchangeLakes) {
        MPIScatterCellValues(*this, lakeGrids[1], lakeGrids[0], lakeCellsPerMPIRank.get());
        ShareLakeSolute();
    }
}

void abflussmodellklasse::RefuseNonFiniteRouting(int e, long year, long month, long day, long hour, long minute) {
    const routingclass& el = *elements[static_cast<std::size_t>(e)];
    const int o = el.ownIndex;
    for (int t = 0; t <= tracerCount; ++t) {
        // The step's value and those of its sub-intervals, which the
        // elements downstream take; a discharge also in m3/s, as the
        // statistics show it (a finite depth of 1e306 mm is none there).
        const auto finite = [&](double v) { return std::isfinite(v) && (t > 0 || std::isfinite(ToMeasure(o, v))); };
        double value = StepFlows[t][o];
        for (int s = 1; s <= subIntervals && finite(value); ++s) value = SubIntervalInputs[t][s][o];
        if (finite(value)) continue;
        WriteEntry("FATAL: in modul ", name, ": the routing of sub-basin ", el.ownCode, " (routing element ", e,
                   ") in the step of ", RoutingDateText(year, month, day, hour, minute), " gives ",
                   t == 0 ? std::string("a discharge of ") : "a concentration of tracer " + std::to_string(t) + " of ",
                   value, t == 0 ? " mm per step (" + NumberText(ToMeasure(o, value)) + " m3/s)" : std::string(),
                   ", no finite number; a routing state value beyond what the channels can hold (the "
                   "storage content file) or an inflow of such size is the cause",
                   "[end-entry]");
        throw kRoutingNoNumbers;
    }
}

void abflussmodellklasse::RouteOnRoot(long minute, long hour, long day, long month, long year) {
    SetStepTime(minute, hour, day, month, year, progressText.empty() ? nullptr : progressText.c_str());
    if (irrigationRecords != nullptr) {
        for (int i = 1; i <= nSub; ++i) {
            // The water offered is found anew; the solute rows keep the
            // concentrations the land took last step's water at until the
            // routing takes that water, and its solute, out of the channels.
            maxirrigRows[0][i] = 0;
            if (static_cast<std::size_t>(i) < irrigationTaken.size()) irrigationTaken[static_cast<std::size_t>(i)] = 0;
            double& second = Word(irrigationRecords, i, 1);
            const double fifth = Word(irrigationRecords, i, 4);
            second = fifth > 0 ? second / fifth : 0.0;
            second = std::max(0.0, second - maxirrigReservoirRows[0][i]);
        }
    }
    for (int t = 0; t <= tracerCount; ++t)
        for (int i = 1; i <= nSub; ++i) StepFlows[t][i] = Qg[t][i];
    for (int e = 1; e <= nD; ++e)
        elements[static_cast<std::size_t>(e)]->ReadInflows(StepFlows, year, month, day, hour, minute);
    for (int t = 0; t <= tracerCount; ++t)
        for (int s = 1; s <= subIntervals; ++s)
            std::copy(StepFlows[t] + 1, StepFlows[t] + nSub + totalZL + 1, SubIntervalInputs[t][s] + 1);
    for (int e = 1; e <= nD; ++e) {
        routingclass& el = *elements[static_cast<std::size_t>(e)];
        el.Route(year, month, day, hour, minute);
        RefuseNonFiniteRouting(e, year, month, day, hour, minute);
        if (riverRecords != nullptr) el.FillRiverStorageRecords();
    }
    if (irrigationRecords != nullptr) {
        for (int n = 1; n <= nSub; ++n) {
            const int i = tributaryOrderStore[static_cast<std::size_t>(n)];
            if (i < 1) break;
            const double weight = Word(irrigationRecords, i, 3);
            double A = elementStore[static_cast<std::size_t>(i)] != 0
                           ? Word(irrigationRecords, i, 1)
                           : (weight != 0 ? zeroArray[static_cast<std::size_t>(i)] -
                                                StepFlows[0][i] * abfrel.areaFactors[i] / weight
                                          : 0.0);
            A = std::max(0.0, A);
            for (int k = receiverStore[static_cast<std::size_t>(i)], guard = 0; k > 0 && guard <= nSub;
                 k = receiverStore[static_cast<std::size_t>(k)], ++guard) {
                const double wk = Word(irrigationRecords, k, 3);
                if (wk != 0) maxirrigRows[0][k] += A * weight / wk;
            }
        }
    }
    CompareWithObservations();

    if (qstat) {
        qstat->ResetZones();
        for (int i = 1; i <= nSub; ++i) {
            ZoneSum& z = routingZones[static_cast<std::size_t>(i)];
            z.weightSum += 1;
            z.areaSum += 1;
            z.valueSum += measure == 1 ? ToMeasure(i, StepFlows[0][i]) : StepFlows[0][i];
        }
        qstat->CompleteRunoffStep(year, month, day, hour, minute);
    }
    for (int t = 1; t <= tracerCount; ++t) {
        auto& statistic = tracerStatistics[static_cast<std::size_t>(t)];
        if (!statistic) continue;
        statistic->ResetZones();
        auto& zones = tracerZones[static_cast<std::size_t>(t)];
        for (int i = 1; i <= nSub; ++i) {
            zones[static_cast<std::size_t>(i)].weightSum += 1;
            zones[static_cast<std::size_t>(i)].areaSum += 1;
            zones[static_cast<std::size_t>(i)].valueSum += StepFlows[t][i];
        }
        // Only the process that routes gets here: its sums are the whole ones.
        statistic->CompleteStep(year, month, day, hour, minute, 0);
    }
    CompleteLakeSoluteStatistics(minute, hour, day, month, year);
}

}  // namespace fluvor
