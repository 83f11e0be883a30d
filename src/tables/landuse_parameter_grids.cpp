// The land-use parameter grids: created for the start date once the layer
// grids exist, renewed at the last step of every day from the land-use table.
#include "tables/landuse_parameter_grids.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iomanip>
#include <string>

#include "config/defaultini.h"
#include "framework/local_time.h"
#include "framework/state_file_draft.h"
#include "framework/state_file_section.h"
#include "framework/zone_ranking.h"
#include "gridio/prefix_directory.h"
#include "gridio/row_distribution.h"

namespace fluvor {

namespace {

namespace names = landuse_grid_names;
constexpr const char* kNoFreeEntry = "FATAL: no free grid found in memory (at position ";

// Table bits of the parameters the grids take from an entry.
enum ParameterBit { kAlbedoBit = 0x01, kRsEvaporationBit = 0x02, kRscBit = 0x04, kRsInterceptionBit = 0x08,
                    kLaiBit = 0x10, kVcfBit = 0x20, kRootDepthBit = 0x40, kZ0Bit = 0x80 };

// Calls row(r, report) for every row of [first, last], on all threads when
// parallel. A fault of a cell (its exit code thrown) stops the rows not yet
// begun, unreported; the rows are then gone through again one by one with the
// writer, so that the first faulty cell in row order reports and throws, as on
// one thread.
template <typename Row>
void EveryRow(int first, int last, bool parallel, DiagWriter* writer, const Row& row) {
    if (!parallel) {
        for (int r = first; r <= last; ++r) row(r, writer);
        return;
    }
    // Shared by the threads as a stop sign; which row failed is not kept, since the serial pass
    // finds it again.
    int failed = 0;
#pragma omp parallel for schedule(runtime)
    for (int r = first; r <= last; ++r) {
        int seen = 0;
#pragma omp atomic read
        seen = failed;
        if (seen != 0) continue;
        // An exception may not leave an iteration of an OpenMP loop, so the thrown int ends here.
        // Other exception types are not caught.
        try {
            // Without a writer the threads write no messages that could mix or arrive out of row
            // order.
            row(r, nullptr);
        } catch (int) {
#pragma omp atomic write
            failed = 1;
        }
    }
    if (failed == 0) return;
    // Rows already done are computed again, so row must give the same result when repeated on the
    // same cells. Callers ask for the parallel form only without dynamic phenology, whose setup
    // changes state per cell.
    for (int r = first; r <= last; ++r) row(r, writer);
}

}  // namespace

// A grid already registered under the name is used with the values it has; otherwise a new one
// starts at 0 over the own rows and one halo row on each side. The pointer returned is that of the
// grid table entry.
double** defaultini::LanduseGrid(const std::string& name) {
    if (const int index = FindGrid(name, false); index > 0) return (*gridTable)[index].grid;
    const int index = RegisterNewGrid(kNoFreeEntry, ")\n", name, name, std::max(1, firstOwnRow - 1),
                                      std::min(nrows, lastOwnRow + 1), 0.0);
    return (*gridTable)[index].grid;
}

// Null stands for a cell without land use in this layer, and callers must test for it. The negated
// comparison refuses NaN as well as nodata before the cast to int; the position must also lie in
// 1..landuseCount.
const LanduseTableEntry* defaultini::LayerEntry(int layer, int row, int col) const {
    const double v = landuseLayerGrids[static_cast<std::size_t>(layer)][row][col];
    if (!(v > nodata)) return nullptr;
    const int k = static_cast<int>(v);
    return k >= 1 && k <= landuseCount ? &landuseEntries[static_cast<std::size_t>(k)] : nullptr;
}

// The order matters: the scan of the table decides which grids are needed, the grids are then
// created or found, their pointers are handed to the entries, and only then are the first values
// computed, since evaluating an entry reads those grids. Without layer grids nothing happens, and
// the later update and state calls return at once.
void defaultini::generateMultiLayerParameterGrids(int layers) {
    if (landuseLayerGrids.empty()) return;
    LanduseParameterGrids& g = landuseGrids;
    g = LanduseParameterGrids{};
    g.layers = layers;
    for (int k = 1; k <= landuseCount; ++k) {
        const LanduseTableEntry& e = landuseEntries[static_cast<std::size_t>(k)];
        // The comparison relies on the order of the method values: those from DynamicPhenology_1
        // on are dynamic, those from DynamicPhenology_3 on have start times per cell.
        g.dynamicPhenology = g.dynamicPhenology || e.GetMethod() >= LanduseTableEntry::DynamicPhenology_1;
        g.perCellStartTimes = g.perCellStartTimes || e.GetMethod() >= LanduseTableEntry::DynamicPhenology_3;
        g.maxSampleDays = std::max(g.maxSampleDays, e.GetSampleDayCount());
    }
    // The day of the first step's interval: a run of daily data stamped 00 h
    // starts on the day before its first stamp.
    const StepDate start = StartIntervalDate();
    for (int k = 1; k <= landuseCount; ++k)
        landuseEntries[static_cast<std::size_t>(k)].SetPhenologyStart(start.day, start.month, start.year);

    const int albedoIndex = FindGrid(names::kAlbedo, false);
    // Unlike the grids taken through LanduseGrid, albedo is not created on demand, so it must be
    // registered before this call; otherwise 12 is thrown.
    if (albedoIndex <= 0) {
        WriteEntry("FATAL: Albedo Grid not found for use within Landuse-Table.\n This grid must be read in as standard "
                   "or variable grid (there, it can be created automatically)",
                   "[end-entry]");
        throw 12;
    }
    g.albedo = (*gridTable)[albedoIndex].grid;
    g.surfaceEvaporationResistance = LanduseGrid(names::kSurfaceEvaporationResistance);
    if (g.dynamicPhenology) CreateDailyTemperatureGrids();

    // Element 0 stays unused because layers count from 1. Pointers not set below stay null, and
    // InitialLanduseParameters skips those.
    const auto perLayer = [&](std::vector<double**>& grids) { grids.assign(static_cast<std::size_t>(layers) + 1, nullptr); };
    for (auto* grids : {&g.rootDepth, &g.vegetationCoverage, &g.leafAreaIndex, &g.canopyResistance,
                        &g.intercepResistance, &g.roughnessLength, &g.vegetationStart, &g.vegetationStop,
                        &g.vegetationDuration, &g.arcVegFraction, &g.arcVegBiomass, &g.arcVegRetrans,
                        &g.sumOfForcingUnits, &g.phenoStart, &g.sumOfChillingUnits, &g.fStar})
        perLayer(*grids);
    g.startTimes.assign(static_cast<std::size_t>(layers) + 1, nullptr);
    // The first multilayer type decides for all of them which ArcVeg grids are used; without such
    // a type none is.
    const MultiLayerLanduseEntry* firstType = multiLayerEntries.size() > 1 ? &multiLayerEntries[1] : nullptr;
    for (int j = 1; j <= layers; ++j) {
        const auto at = static_cast<std::size_t>(j);
        const std::string n = std::to_string(j);
        if (firstType && firstType->fractionCount > 0)
            g.arcVegFraction[at] = (*gridTable)[GetGridIndex(names::kArcVegFraction + n)].grid;
        if (firstType && firstType->biomassCount > 0)
            g.arcVegBiomass[at] = (*gridTable)[GetGridIndex(names::kArcVegBiomass + n)].grid;
        if (firstType && firstType->retransCount > 0)
            g.arcVegRetrans[at] = (*gridTable)[GetGridIndex(names::kArcVegRetrans + n)].grid;
        g.rootDepth[at] = LanduseGrid(names::kRootDepth + n);
        g.vegetationCoverage[at] = LanduseGrid(names::kVegetationCoverage + n);
        g.leafAreaIndex[at] = LanduseGrid(names::kLeafAreaIndex + n);
        g.canopyResistance[at] = LanduseGrid(names::kSurfaceCanopyResistance + n);
        g.intercepResistance[at] = LanduseGrid(names::kSurfaceIntercepResistance + n);
        g.roughnessLength[at] = LanduseGrid(names::kRoughnessLength + n);
        g.vegetationStart[at] = LanduseGrid(names::kVegetationStart + n);
        g.vegetationStop[at] = LanduseGrid(names::kVegetationStop + n);
        g.vegetationDuration[at] = LanduseGrid(names::kVegetationDuration + n);
        if (g.dynamicPhenology) {
            g.sumOfForcingUnits[at] = LanduseGrid(names::kSumOfForcingUnits + n);
            g.phenoStart[at] = LanduseGrid(names::kPhenoStart + n);
            g.sumOfChillingUnits[at] = LanduseGrid(names::kSumOfChillingUnits + n);
            g.fStar[at] = LanduseGrid(names::kFStarForcingThreshold + n);
            if (g.perCellStartTimes) CreateStartTimeStack(j);
        }
    }
    // The pointer lists are complete only after the loop over the layers. CellStart and
    // PositionOnJulDay read them through the entries, so they must be set before the first
    // evaluation.
    if (g.dynamicPhenology)
        for (int k = 1; k <= landuseCount; ++k) {
            LanduseTableEntry& e = landuseEntries[static_cast<std::size_t>(k)];
            if (e.GetMethod() < LanduseTableEntry::DynamicPhenology_1) continue;
            if (g.perCellStartTimes) e.SetStartTimeStacks(g.startTimes, g.maxSampleDays);
            e.SetPhenologyStartGrids(g.phenoStart);
            e.SetForcingThresholdGrids(g.fStar);
            e.SetForcingSumGrids(g.sumOfForcingUnits);
        }
    for (int j = 1; j <= layers; ++j) InitialLanduseParameters(j, start.day, start.month, start.year, false);
    // Kept so that WriteLanduseParameterDay can store the date and ReadLanduseParameterDay can
    // tell whether the parameters have to be computed again.
    landuseDay = start.day;
    landuseMonth = start.month;
    landuseYear = start.year;
}

// Computes the parameters of layer j for a date, at creation and again when a state with another
// date is read. When restoring, the creation limits and the initial ArcVeg values are left out,
// while stop and duration are reset in both cases. An existing positive vegetation start is kept.
void defaultini::InitialLanduseParameters(int j, long day, long month, long year, bool restoring) {
    LanduseParameterGrids& g = landuseGrids;
    const auto at = static_cast<std::size_t>(j);
    const int jd = LanduseTableEntry::GetJulDay(day, month, year);
    // Cells are independent unless the phenology state of an entry is set up
    // per cell.
    EveryRow(std::max(1, firstOwnRow - 1), std::min(nrows, lastOwnRow + 1), !g.dynamicPhenology, writer,
             [&](int r, DiagWriter* report) {
        for (int c = 1; c <= ncols; ++c) {
            const bool processed = IsProcessedCell(r, c);
            const LanduseTableEntry* e = processed ? LayerEntry(j, r, c) : nullptr;
            if (!e) {
                if (r < firstOwnRow || r > lastOwnRow) continue;
                for (double** grid : {g.rootDepth[at], g.leafAreaIndex[at], g.vegetationCoverage[at],
                                      g.canopyResistance[at], g.intercepResistance[at], g.roughnessLength[at],
                                      g.vegetationStart[at], g.vegetationStop[at], g.vegetationDuration[at],
                                      g.sumOfForcingUnits[at], g.phenoStart[at], g.sumOfChillingUnits[at], g.fStar[at]})
                    if (grid) grid[r][c] = nodata;
                // Albedo and evaporation resistance exist once per cell and follow layer 1. Albedo
                // is cleared only in processed cells, so elsewhere the values already in the grid
                // stay.
                if (j == 1) {
                    g.surfaceEvaporationResistance[r][c] = nodata;
                    if (processed) g.albedo[r][c] = nodata;
                }
                for (double** grid : {g.arcVegFraction[at], g.arcVegBiomass[at]})
                    if (grid && grid[r][c] < 0) grid[r][c] = nodata;
                continue;
            }
            const double altitude = elevationModel[r][c];
            // The phenology state of the cell has to be set up before its position on the curve is
            // taken, because the start grid enters that position. DynamicPhenology_3 does not go
            // through this call.
            if (g.dynamicPhenology && e->GetMethod() != LanduseTableEntry::DynamicPhenology_3 &&
                e->GetMethod() >= LanduseTableEntry::DynamicPhenology_1)
                InitialPhenologyState(*const_cast<LanduseTableEntry*>(e), j, r, c);
            LanduseCellDay cell(*e, report, jd, j, r, c, altitude);
            DailyLanduseParameters(cell, day, month, year);
            // A start above 0 that is already in the grid is not replaced.
            if (g.vegetationStart[at][r][c] <= 0) g.vegetationStart[at][r][c] = cell.VegetationStart();
            g.vegetationDuration[at][r][c] = 0;
            g.vegetationStop[at][r][c] = -1;
            if (restoring) continue;
            // The creation limits are stricter than the daily ones.
            g.canopyResistance[at][r][c] = std::max(g.canopyResistance[at][r][c], 0.0);
            // The daily step lifts only values of 0 or less, so 0.005 would stay there but becomes
            // 0.01 here.
            g.roughnessLength[at][r][c] = std::max(g.roughnessLength[at][r][c], 0.01);
            if (j == 1) g.surfaceEvaporationResistance[r][c] = std::max(g.surfaceEvaporationResistance[r][c], 0.0);
            const MultiLayerLanduseEntry* m = nullptr;
            if (multiLayerLanduseTable) {
                const int mi = static_cast<int>(landuseLayerGrids[0][r][c]);
                if (mi >= 1 && mi <= multiLayerLanduseCount) m = &multiLayerEntries[static_cast<std::size_t>(mi)];
            }
            const std::pair<double**, const std::vector<double>*> arcVeg[] = {
                {g.arcVegFraction[at], m ? &m->arcVegInitialFractions : nullptr},
                {g.arcVegBiomass[at], m ? &m->arcVegInitialBiomass : nullptr},
                {g.arcVegRetrans[at], m ? &m->arcVegInitialRetrans : nullptr}};
            // Only negative cells are filled, so values already in the grid survive, and a type
            // with no initial value for layer j leaves the cell as it is.
            for (const auto& [grid, initial] : arcVeg)
                if (grid && initial && at < initial->size() && grid[r][c] < 0) grid[r][c] = (*initial)[at];
        }
    });
    // The models read these parameters at neighbouring cells too: the halo rows
    // take the values of the processes that own them.
    for (double** grid : {g.rootDepth[at], g.vegetationCoverage[at], g.leafAreaIndex[at], g.canopyResistance[at],
                          g.intercepResistance[at], j == 1 ? g.surfaceEvaporationResistance : nullptr,
                          g.roughnessLength[at]})
        if (grid) ExchangeGridHalo(*this, grid);
    // The grids filled from the multilayer table are written once like read grids.
    for (const char* base : {names::kArcVegFraction, names::kArcVegBiomass, names::kArcVegRetrans})
        if (const int index = FindGrid(base + std::to_string(j), false); index > 0 && multiLayerLanduseTable)
            (*gridTable)[index].writeOnes = 8;
}

// A parameter is taken from the table only when the entry has its bit; otherwise the grid keeps
// the value it holds. The caller must have created the cell for the same date that is passed here.
void defaultini::DailyLanduseParameters(LanduseCellDay& cell, long day, long month, long year) {
    LanduseParameterGrids& g = landuseGrids;
    const LanduseTableEntry& e = cell.Entry();
    const int j = cell.Layer(), r = cell.Row(), c = cell.Col();
    const auto at = static_cast<std::size_t>(j);
    if (j == 1) {
        if (e.TestInternalParameters(kAlbedoBit)) g.albedo[r][c] = cell.Value(e.albedo);
        if (e.TestInternalParameters(kRsEvaporationBit))
            g.surfaceEvaporationResistance[r][c] = cell.Resistance(e.rsEvaporation, day, month, year);
    }
    if (e.TestInternalParameters(kRootDepthBit)) g.rootDepth[at][r][c] = cell.Value(e.rootDepth);
    if (e.TestInternalParameters(kLaiBit)) g.leafAreaIndex[at][r][c] = cell.Value(e.lai);
    if (e.TestInternalParameters(kVcfBit)) g.vegetationCoverage[at][r][c] = cell.Value(e.vcf);
    if (e.TestInternalParameters(kRscBit)) g.canopyResistance[at][r][c] = cell.Resistance(e.rsc, day, month, year);
    if (e.TestInternalParameters(kRsInterceptionBit))
        g.intercepResistance[at][r][c] = cell.Resistance(e.rsInterception, day, month, year);
    if (e.TestInternalParameters(kZ0Bit)) g.roughnessLength[at][r][c] = cell.Value(e.z0);
    // The limits also apply to values not taken from the table: a root depth of 0 becomes 0.01 and
    // a coverage of 1.2 becomes 1.
    g.rootDepth[at][r][c] = std::max(g.rootDepth[at][r][c], 0.01);
    g.vegetationCoverage[at][r][c] = std::clamp(g.vegetationCoverage[at][r][c], 0.0, 1.0);
    g.leafAreaIndex[at][r][c] = std::max(g.leafAreaIndex[at][r][c], 0.0);
    g.intercepResistance[at][r][c] = std::max(g.intercepResistance[at][r][c], 0.0);
    if (g.roughnessLength[at][r][c] <= 0) g.roughnessLength[at][r][c] = 0.01;
}

// Temperatures are added up and the vegetation duration is counted on each call, but the
// parameters are renewed only on the step that ends a day.
void defaultini::UpdateLanduseParameterGrids(long minute, long hour, long day, long month, long year,
                                             int stepMinutes) {
    LanduseParameterGrids& g = landuseGrids;
    if (landuseLayerGrids.empty() || g.layers == 0) return;
    // Runs before the test for the end of the day, so that the last step still counts towards that
    // day.
    if (g.dynamicPhenology) AccumulateDailyTemperature(stepMinutes);
    // With the evapotranspiration off the update is handed a day for the
    // step; the day ends in the run's own steps.
    const auto endedDay = DayEndedOn(year, month, day, hour, minute, 60 * GetTimeShiftHours(),
                                     runStepMinutes > 0 ? runStepMinutes : stepMinutes);
    if (endedDay) {
        // The message appears only when the log interval in hours divides the day: 6 h gives 1440
        // % 360 = 0, while 5 h leaves 240. Testing the interval for more than 0 first avoids a
        // division by zero.
        if (GetLogInterval() > 0 && 1440 % (60 * GetLogInterval()) == 0 && hour != 0) {
            if (stepMinutes >= 1 && stepMinutes <= 59)
                WriteEntry("INFO: ", std::setw(20), "actual parameters", " ", day, ".", month, ".", year, " ", hour,
                           ":", minute, " h ", "(time of meteo data)", "[end-entry]");
            else
                WriteEntry("INFO: ", std::setw(20), "actual parameters", " ", day, ".", month, ".", year, " ", hour,
                           ". h ", "(time of meteo data)", "[end-entry]");
        }
        // The parameters of the day that ends, also where its last step is
        // stamped 00 h of the next day.
        day = endedDay->day;
        month = endedDay->month;
        year = endedDay->year;
        const int jd = LanduseTableEntry::GetJulDay(day, month, year);
        landuseDay = day;
        landuseMonth = month;
        landuseYear = year;
        // The mean temperature comes first and the phenology next, both before the cell loop,
        // whose positions on the curve read the phenology grids.
        if (g.dynamicPhenology) {
            DailyMovingMeanTemperature();
            UpdateDynamicPhenology(jd, g.layers);
        }
        EveryRow(firstOwnRow, lastOwnRow, !g.dynamicPhenology, writer, [&](int r, DiagWriter* report) {
            for (int c = 1; c <= ncols; ++c) {
                if (!IsProcessedCell(r, c)) continue;
                for (int j = 1; j <= g.layers; ++j) {
                    const auto at = static_cast<std::size_t>(j);
                    const LanduseTableEntry* e = LayerEntry(j, r, c);
                    if (!e) {
                        if (j == 1) g.albedo[r][c] = g.surfaceEvaporationResistance[r][c] = nodata;
                        for (double** grid : {g.rootDepth[at], g.leafAreaIndex[at], g.vegetationCoverage[at],
                                              g.intercepResistance[at], g.canopyResistance[at], g.roughnessLength[at],
                                              g.vegetationStart[at], g.vegetationStop[at]})
                            grid[r][c] = nodata;
                        continue;
                    }
                    LanduseCellDay cell(*e, report, jd, j, r, c, elevationModel[r][c]);
                    DailyLanduseParameters(cell, day, month, year);
                    // The reset comes before start and stop are taken, so a start on the reset day
                    // itself can be recorded at once.
                    if (jd == e->GetJDVegetationResetForBalance()) {
                        g.vegetationStart[at][r][c] = -1;
                        g.vegetationStop[at][r][c] = -1;
                        g.vegetationDuration[at][r][c] = 0;
                    }
                    // The first day found is kept until the reset. A start of 0 or -1 is asked for
                    // again on the next day; a stop of 0, meaning no stop index, stays.
                    if (g.vegetationStart[at][r][c] <= 0) g.vegetationStart[at][r][c] = cell.VegetationStart();
                    if (g.vegetationStop[at][r][c] < 0) g.vegetationStop[at][r][c] = cell.VegetationStop();
                }
            }
        });
        if (g.dynamicPhenology) ResetDailyTemperature();
        // Entry 0 carries the reset and write days for the whole table, and the flags go to the
        // registered grids up to the first without a file name.
        const bool reset = jd == landuseEntries[0].GetJDVegetationResetForBalance();
        const bool write = jd == landuseEntries[0].GetJDVegetationWriteForBalance();
        if (reset || write)
            for (int index = 1; index < 1000 && (*gridTable)[index].fileName; ++index) {
                if (reset) (*gridTable)[index].vegResetFlag = 1;
                if (write) (*gridTable)[index].vegWriteFlag = 1;
            }
    }
#pragma omp parallel for schedule(runtime)
    // Counts calls, not days: with hourly calls a full day adds 24. A start of 0 counts from the
    // beginning, -1 does not count, and a stop above 0 ends the count.
    for (int r = firstOwnRow; r <= lastOwnRow; ++r)
        for (int c = 1; c <= ncols; ++c) {
            if (!IsProcessedCell(r, c)) {
                // Only cells outside the zones get nodata; cells of another process are left
                // untouched.
                if (!ValidZoneCell(zoneGrid[r][c], nodata) && (!mpiRegions || static_cast<int>(mpiRegions[r][c]) == processNumber))
                    for (int j = 1; j <= g.layers; ++j) g.vegetationDuration[static_cast<std::size_t>(j)][r][c] = nodata;
                continue;
            }
            for (int j = 1; j <= g.layers; ++j) {
                const auto at = static_cast<std::size_t>(j);
                if (g.vegetationStart[at][r][c] >= 0 && g.vegetationStop[at][r][c] <= 0)
                    g.vegetationDuration[at][r][c] += 1;
            }
        }
}

}  // namespace fluvor

namespace fluvor {

namespace {

constexpr const char* kLanduseDaySection = "[landuse_parameter_day]";

}  // namespace

// The section is appended, so what the file already holds stays. Nothing is written without
// parameter grids, and ReadLanduseParameterDay returns under the same condition.
void defaultini::WriteLanduseParameterDay(const std::string& storageFileName) {
    if (landuseLayerGrids.empty() || landuseGrids.layers == 0) return;
    std::string path = storageFileName;
    PrefixDirectory(DefaultOutputDirectory, path);
    path = StateFileWritePath(path);
    std::FILE* file = std::fopen(path.c_str(), "a");
    if (!file) WriteError(path, 18);
    std::fprintf(file, "%s\n%ld %ld %ld (day, month and year of the parameters)\n\n", kLanduseDaySection, landuseDay,
                 landuseMonth, landuseYear);
    // The error flag has to be read before fclose ends the stream; fclose itself can still fail
    // when it flushes the last data.
    const bool failed = std::ferror(file) != 0;
    if (std::fclose(file) != 0 || failed) WriteError(path, 18);
}

// Needs the grids of generateMultiLayerParameterGrids and the date it has set. A state without the
// section is accepted and leaves the start day's parameters; a section without a usable date
// throws 71.
void defaultini::ReadLanduseParameterDay(const std::string& storageFileName) {
    if (landuseLayerGrids.empty() || landuseGrids.layers == 0) return;
    std::string path = storageFileName;
    PrefixDirectory(InitialStateDirectory, path);
    std::FILE* file = OpenStateSection(path, kLanduseDaySection);
    if (!file) {
        WriteEntry("INFO: no section ", kLanduseDaySection, " in ", path,
                   ": the land-use parameters are those of the start day", "[end-entry]");
        return;
    }
    double date[3] = {};
    bool read = false;
    try {
        read = ReadStateNumbers(file, date, 3, writer, kLanduseDaySection, path);
    } catch (int) {
        std::fclose(file);
        throw;
    }
    std::fclose(file);
    // The numbers come as doubles; the range test fails for NaN, and 3.5 is refused as not whole,
    // so the casts below get values that fit a long.
    const auto whole = [](double v, double least, double most) { return v >= least && v <= most && v == std::floor(v); };
    if (!read || !whole(date[0], 1, 31) || !whole(date[1], 1, 12) || !whole(date[2], 1, 9999)) {
        WriteEntry("FATAL: error in storage file content reading ", kLanduseDaySection, " in ", path,
                   ": no day, month and year", "[end-entry]");
        throw 71;
    }
    const long day = static_cast<long>(date[0]), month = static_cast<long>(date[1]), year = static_cast<long>(date[2]);
    if (day == landuseDay && month == landuseMonth && year == landuseYear) return;
    for (int j = 1; j <= landuseGrids.layers; ++j) InitialLanduseParameters(j, day, month, year, true);
    landuseDay = day;
    landuseMonth = month;
    landuseYear = year;
}

}  // namespace fluvor
