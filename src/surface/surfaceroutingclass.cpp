// Construction of the surface routing: its section, the grids it binds, the
// grids, Manning coefficients and statistics it registers, its tracer grids
// and its release.
#include "surface/surfaceroutingclass.h"

#include <algorithm>

#include "framework/grid_table.h"
#include "framework/process_model_support.h"
#include "framework/tracer_settings.h"
#include "gridio/row_exchange.h"
#include "surface/surface_routing_kernels.h"
#include "surface/surface_routing_settings.h"
#include "tables/landuse_entry_lookup.h"
#include "tables/landuse_table_entry.h"

namespace fluvor {

namespace {

// These codes are thrown as int. During construction the constructor's handler copies them into
// errorCode; kNoFreeGrid can also leave CreateTracerGrids, where no handler in that method stops
// it.
constexpr int kGlacierModel = 2;
constexpr int kMissingLanduse = 31;
constexpr int kNoFreeGrid = 12;
// Number of levels per stack, indexed 0 to 9. Allocation and registration take the highest index,
// hence kStackLevels - 1 there.
constexpr int kStackLevels = 10;

constexpr const char* kStackNames[surfaceroutingclass::kStacks] = {"SurfaceRoutingVelocity", "SurfaceRoutingFluxes",
                                                                   "SurfaceRoutingWeights"};
// Indexed by the grid constants such as kManning, so the order must follow that enumeration. The
// names serve twice: to register the model's own grids and to look up optional ones that already
// exist.
constexpr const char* kGridNames[surfaceroutingclass::kGrids] = {
    "SurfaceRoutingHead",         "SurfaceRoutingHeadOld", "SurfaceRoutingRoughnessX",
    "SurfaceRoutingRoughnessY",   "SurfaceRoutingManningCoeff", "Plancurvature",
    "SurfaceRoutingQIn",          "SurfaceRoutingQOut",    "CriticalShearStress"};

}  // namespace

// The function try block also covers the base class constructor. Its handlers may touch only the
// errorCode parameter, because the members are already destroyed when they run.
surfaceroutingclass::surfaceroutingclass(int& errorCode, const ModuleContext& context,
                                         StatisticsRegistryEntry* statisticsRegistry, int statisticsCapacity,
                                         const std::string& sectionName, int subStepCount) try
    : teilmodellklasse(ContextWithSection(errorCode, context, sectionName)) {
    // A count of 0 is kept: such a run makes no sub-step.
    teilmodellklasse::SetSubSteps(subStepCount);
    BindMpiGrids();
    SwitchOffInRoutingOnlyMode();
    // With flowControl at 0 the object exists but stays idle: nothing is bound or registered, and
    // the methods that test flowControl return early or skip their work.
    if (flowControl == 0) return;
    WriteEntry("DEBUG: file ", "surfrout", ", compiled at ", __DATE__, ", ", __TIME__, "[end-entry]");
    if (spinUpSwitch != 0) {
        // Clearing flowControl here makes the later guarded calls do nothing, just as for a module
        // that is switched off. The control file has to be closed on this path too, since the
        // normal close further down is not reached.
        flowControl = 0;
        controlFile.Close();
        return;
    }
    // FindGrid yields a table index, and 0 stands for not found, so the result can be tested
    // directly as a condition.
    if (FindGrid("GlacierizedCells", false) || FindGrid("GlacierCodes", false)) {
        WriteEntry("FATAL: error: Surface routing module cannot be used when glacier model is active. Remove grids "
                   "for glacier codes and glaciated cell fractions from the grid list",
                   "[end-entry]");
        throw kGlacierModel;
    }
    // One extra row on each side holds the neighbouring process's values, clipped to the grid.
    // With 100 rows, own rows 51 to 100 give halo rows 50 to 100, and own rows 1 to 50 give 1 to
    // 51.
    haloFirstRow = std::max(1, firstOwnRow - 1);
    haloLastRow = std::min(nrows, lastOwnRow + 1);
    layers = LanduseLayerCount(multiLayerLanduseTable);
    // The layer count must be known before the land-use grids are bound, and the section must be
    // read before registration, which uses the stack names, the codes and the statistics files
    // read there.
    BindGrids();
    ReadSection();
    controlFile.Close();
    // From here on the model holds raw matrices and table entries. The destructor does not run for
    // an object whose constructor throws, so the inner handler has to release them itself.
    try {
        RegisterGrids();
        outflowShare = matrix(haloFirstRow, haloLastRow, 1, ncols, nrows);
        for (int r = haloFirstRow; r <= haloLastRow; ++r)
            for (int c = 0; c <= ncols; ++c) outflowShare[r][c] = 1.0;
        const char* const captions[kStatistics] = {"Direct_Discharge_Surface_Routing", "Interflow_Surface_Routing",
                                                   "Baseflow_Surface_Routing", "Total_Runoff_Surface_Routing",
                                                   "Surface_Storage_in_SurfaceRouting_Module"};
        const int precision[kStatistics] = {5, 5, 5, 6, 6};
        for (int s = 0; s < kStatistics; ++s)
            statistics[s].Open(*this, timeInterval, statisticsFiles[s].name, statisticsFiles[s].code, captions[s],
                               name, precision[s], statisticsRegistry, statisticsCapacity);
        auto grid = [this](const std::string& gridName) { return (*gridTable)[GetGridIndex(gridName)].grid; };
        directflow = grid("directflow");
        interflow = grid("interflow");
        riverDepth = grid("river_depth");
        riverWidth = grid("river_width");
        riverLinks = grid("river_links");
        // Flow times are optional: without the grid, flowTimes and flowTimesFile keep their
        // earlier state. The file name falls back to "flow_times" if the table entry has none.
        if (const int i = FindGrid("flow_times", false)) {
            flowTimes = (*gridTable)[i].grid;
            flowTimesFile = (*gridTable)[i].fileName.value_or("flow_times");
        }
        // The presence of RelCellArea decides whether the cell sizes are bound; its own values are
        // not read here.
        if (FindGrid("RelCellArea", false)) {
            cellSizeX = grid("CellSizeX");
            cellSizeY = grid("CellSizeY");
        }
    } catch (...) {
        // The grid table still exists during construction, so the entries made so far are given
        // back together with the memory.
        ReleaseAll(true);
        throw;
    }
    velocityStackName.clear();
    fluxesStackName.clear();
    // Set as the last step, because Shutdown takes a nonzero value as proof of a complete
    // construction before it writes the storage content.
    SetInitialised(1);
} catch (int code) {
    // A handler of a constructor's function try block rethrows when it reaches its end. The caller
    // therefore gets both errorCode and the exception, and no half-built object.
    errorCode = code;
} catch (...) {
    errorCode = kUnexpectedConstructionError;
    throw kUnexpectedConstructionError;
}

// The grid table may be gone by now: only the model's own memory goes.
surfaceroutingclass::~surfaceroutingclass() { ReleaseAll(false); }

// True for a cell that has a zone and, if a region grid is bound, belongs to this process. Without
// a zone grid no cell qualifies. The row is not checked, so callers test it against their own rows
// first.
bool surfaceroutingclass::OwnCell(int r, int c) const {
    return zoneGrid != nullptr && zoneGrid[r][c] != nodata &&
           (mpiRegions == nullptr || static_cast<int>(mpiRegions[r][c]) == processNumber);
}

void surfaceroutingclass::BindGrids() {
    auto grid = [this](const std::string& gridName) { return (*gridTable)[GetGridIndex(gridName)].grid; };
    elevation = grid("[elevation_model]");
    // Layers are counted from 1, so the vectors have one more element and slot 0 stays null. Three
    // layers give four elements.
    landuse.assign(static_cast<std::size_t>(layers) + 1, nullptr);
    coverage.assign(static_cast<std::size_t>(layers) + 1, nullptr);
    for (int l = 1; l <= layers; ++l) {
        landuse[static_cast<std::size_t>(l)] = grid("landuse" + std::to_string(l));
        coverage[static_cast<std::size_t>(l)] = grid("vegetation_coverage_degree" + std::to_string(l));
    }
    soilTypes = grid("soil_types");
    siltingUpStore = grid("SurfStorSiltingUp");
}

// The values are read one after another from the control file, so the order of these calls is the
// order of the entries in the section. Moving one call shifts the meaning of those after it.
void surfaceroutingclass::ReadSection() {
    ReadValue(controlFile, "%d", &FlowPathMethod, "method for flowpath-calculation ", scratch2);
    CheckFlowPathMethod(*writer, FlowPathMethod, name);
    const char* const statisticsTexts[4] = {
        "name of the statistics for direct runoff from surface routing (QDSR) ",
        "name of the statistics for interflow from surface routing (QISR) ",
        "name of the statistics for baseflow from surface routing (QBSR) ",
        "name of the statistics for total runoff from surface routing (QGSR) "};
    for (int s = 0; s < 4; ++s)
        ReadTwoValues(controlFile, "%s%d", &statisticsFiles[s].name, &statisticsFiles[s].code, statisticsTexts[s],
                      scratch2);
    ReadValue(controlFile, "%s", &velocityStackName, "name of the surface-routing-velocity-stack, ", scratch2);
    ReadValue(controlFile, "%d", &velocityStackCode, "Writegrid for surface-routing-velocity-stack, ", scratch2);
    ReadValue(controlFile, "%s", &fluxesStackName, "name of the surface-routing-fluxes-stack, ", scratch2);
    ReadValue(controlFile, "%d", &fluxesStackCode, "Writegrid for surface-routing-fluxes-stack, ", scratch2);
    ReadValue(controlFile, "%lf", &MaxErrorANL, "maximum iteration error for A_NL [m] in ", scratch2);
    ReadValue(controlFile, "%d", &MaxStepsANL, "maximum iteration steps for A_NL in ", scratch2);
    ReadValue(controlFile, "%lf", &MaxErrorVelocity, "maximum iteration error [m/s] for velocity in ", scratch2);
    ReadValue(controlFile, "%d", &MaxStepsVelocity, "maximum iteration steps for velocity in ", scratch2);
    CheckMaxStepsVelocity(*writer, MaxStepsVelocity, name);
    ReadValue(controlFile, "%lf", &MinSubTimeStep, "minimum sub time step [s] in ", scratch2);
    ReadValue(controlFile, "%lf", &MaxSubTimeStep, "maximum sub time step [s] in ", scratch2);
    ReadValue(controlFile, "%lf", &MinFlowDepthCrops,
              "minimum flow depth to take into account the roughness of the crops [m] in ", scratch2);
    ReadValue(controlFile, "%lf", &ConcentrationFactor, "Concentration factor [1/1] in ", scratch2);
    // Needs both bounds from the section and the sub-step count, which the constructor sets before
    // anything else.
    AdjustSubStepBounds(*writer, timeInterval, GetSubSteps(), MinSubTimeStep, MaxSubTimeStep, name);
    ReadValue(controlFile, "%d", &readgrid, "read control parameter for storage grids for ", scratch2);
    // The surface-storage statistics is optional: a plain name and code
    // without description.
    StatisticsFile& storage = statisticsFiles[kStorage];
    // Anything other than two converted values counts as absent. Both fields are then reset, so
    // that a name read without its code does not survive as half an entry.
    if (controlFile.Scan("%s%d", {&storage.name, &storage.code}) != 2) {
        storage.name.clear();
        storage.code = 0;
    }
}

// Returns the first index from the given one upwards whose entry has neither a file name nor a
// grid name. It reserves nothing: the caller must register the entry before asking again, or it
// gets the same index. Index 0 is not handed out, which lets 0 mean "not registered" elsewhere.
int surfaceroutingclass::FreeEntry(int from) {
    int next = std::max(1, from);
    while (next < GridTable::kFull && ((*gridTable)[next].fileName || (*gridTable)[next].gridName)) ++next;
    if (next >= GridTable::kFull) {
        WriteEntry("FATAL: no free grid anymore, allowed number of grids is ", GridTable::kFull, "!", "[end-entry]");
        throw kNoFreeGrid;
    }
    return next;
}

void surfaceroutingclass::RegisterGrids() {
    int next = 1;
    // Cells of this process get the first value; halo rows and cells outside the model or of other
    // processes get the second. The row test stands before OwnCell because that method does not
    // check rows.
    auto fill = [this](double** g, int firstRow, int lastRow, double own, double other) {
        for (int r = firstRow; r <= lastRow; ++r)
            for (int c = 0; c <= ncols; ++c) g[r][c] = r >= firstOwnRow && r <= lastOwnRow && OwnCell(r, c) ? own : other;
    };
    const std::string stackFiles[kStacks] = {velocityStackName, fluxesStackName, ""};
    const int stackCodes[kStacks] = {velocityStackCode, fluxesStackCode, 0};
    for (int s = 0; s < kStacks; ++s) {
        // The weights stack has own rows only, the other stacks have halo rows too. ReleaseAll
        // derives the same bounds from the same test, so the two places must change together.
        const bool halo = s != kWeights;
        const int first = halo ? haloFirstRow : firstOwnRow;
        const int last = halo ? haloLastRow : lastOwnRow;
        stacks[s] = matrix3d(first, last, 1, ncols, kStackLevels - 1, nrows);
        stackGrids[s] = matrix(first, last, 1, ncols, nrows);
        fill(stackGrids[s], first, last, 0.0, nodata);
        for (int r = first; r <= last; ++r)
            for (int c = 0; c <= ncols; ++c) {
                const bool own = r >= firstOwnRow && r <= lastOwnRow && OwnCell(r, c);
                // Levels 8 and 9 of the weights start at 0 in every cell, even outside the model.
                // A foreign cell thus holds nodata in levels 0 to 7 and 0 in the last two.
                for (int l = 0; l < kStackLevels; ++l)
                    stacks[s][r][c][l] = (s == kWeights && l >= 8) ? 0.0 : (own ? 0.0 : nodata);
            }
        // The search resumes at the entry used last, which is skipped because it now carries a
        // name.
        next = FreeEntry(next);
        stackIndex[s] = next;
        RegisterGrid(next, stackFiles[s], stackGrids[s], stacks[s], kStackLevels - 1, kStackNames[s], stackCodes[s],
                     firstOwnRow, lastOwnRow);
        if (s == kFluxes) MPIExchangeStackHalo(*this, next);
    }
    for (int g = 0; g < kGrids; ++g) {
        // These four grids may already be in the table, supplied from elsewhere. They are then
        // used in place and no memory is allocated for them.
        const bool optional = g == kPlanCurvature || g == kQIn || g == kQOut || g == kCriticalShear;
        if (optional)
            if (const int found = FindGrid(kGridNames[g], false)) {
                grids[g] = (*gridTable)[found].grid;
                // The negative index marks a borrowed grid. One found at entry 37 is stored as
                // -37, and ReleaseAll, which frees only positive indices, leaves it alone.
                gridIndex[g] = -found;
                continue;
            }
        // Relies on the order of the enumeration: grids up to kPlanCurvature have halo rows, later
        // ones do not. A new grid placed before it gets halo rows and an exchange; ReleaseAll uses
        // the same comparison.
        const bool halo = g <= kPlanCurvature;
        const int first = halo ? haloFirstRow : firstOwnRow;
        const int last = halo ? haloLastRow : lastOwnRow;
        grids[g] = matrix(first, last, 1, ncols, nrows);
        switch (g) {
            case kRoughnessX:
            case kRoughnessY: fill(grids[g], first, last, 10.0, 0.0); break;
            case kManning:
            case kPlanCurvature: fill(grids[g], first, last, 0.0, 0.0); break;
            case kCriticalShear: fill(grids[g], first, last, 0.9, nodata); break;
            default: fill(grids[g], first, last, 0.0, nodata);
        }
        next = FreeEntry(next);
        gridIndex[g] = next;
        RegisterGrid(next, "", grids[g], nullptr, 0, kGridNames[g], 0, firstOwnRow, lastOwnRow);
        // Overwrites the zeros in this process's cells; the other cells keep 0.
        if (g == kManning) ComputeManningGrid();
        if (g == kPlanCurvature) {
            // The whole grid, halo rows included, goes to nodata first. The neighbour mean skips
            // nodata, whereas the zeros from the fill would count as real curvatures.
            for (int r = first; r <= last; ++r)
                for (int c = 0; c <= ncols; ++c) grids[g][r][c] = nodata;
            ComputePlanCurvature();
        }
        // Has to follow the computation, so that neighbouring processes receive final values
        // rather than the starting ones.
        if (halo) MPIExchangeHalo(*this, next);
    }
}

void surfaceroutingclass::MeanOfValidNeighbours(int r, int c, double** grid) {
    double sum = 0;
    int count = 0;
    for (int i = -1; i <= 1; ++i)
        for (int j = -1; j <= 1; ++j) {
            const int rr = r + i, cc = c + j;
            if ((i == 0 && j == 0) || rr < 1 || rr > nrows || cc < 1 || cc > ncols) continue;
            // Rows beyond the halo are not allocated in this process, so the row test must come
            // before the grid access.
            if (rr < haloFirstRow || rr > haloLastRow || grid[rr][cc] == nodata) continue;
            sum += grid[rr][cc];
            ++count;
        }
    if (count > 0) grid[r][c] = sum / count;
}

// Inside the grid from the terrain; the first and last rows and columns and
// cells beside missing elevations take the mean of their valid neighbours.
void surfaceroutingclass::ComputePlanCurvature() {
    double** k = grids[kPlanCurvature];
    for (int r = firstOwnRow; r <= lastOwnRow; ++r)
        for (int c = 1; c <= ncols; ++c) {
            k[r][c] = nodata;
            // The 3 by 3 window needs a neighbour on every side, so cells on the grid's outer edge
            // keep nodata for now.
            if (r < 2 || r > nrows - 1 || c < 2 || c > ncols - 1) continue;
            double z[3][3];
            bool valid = true;
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j) {
                    z[i][j] = elevation[r - 1 + i][c - 1 + j];
                    valid = valid && z[i][j] != nodata;
                }
            if (valid) k[r][c] = PlanCurvature(z, cellsize);
        }
    // A separate pass, because the mean needs the terrain values of the later neighbours as well.
    // It fills in place, so a cell filled here counts as valid for the next one, and the scan
    // order affects the result. The test uses elevation and region instead of OwnCell, so cells
    // without a zone are filled too.
    for (int r = firstOwnRow; r <= lastOwnRow; ++r)
        for (int c = 1; c <= ncols; ++c)
            if (elevation[r][c] != nodata && k[r][c] == nodata &&
                (mpiRegions == nullptr || static_cast<int>(mpiRegions[r][c]) == processNumber))
                MeanOfValidNeighbours(r, c, k);
}

// Each handled cell takes the bare-surface Strickler coefficient of its
// uppermost land use (the last layer with a code).
void surfaceroutingclass::ComputeManningGrid() {
    double** k = grids[kManning];
    for (int r = firstOwnRow; r <= lastOwnRow; ++r)
        for (int c = 1; c <= ncols; ++c) {
            if (!OwnCell(r, c)) continue;
            // The land-use grids hold table positions after the code check.
            double position = -9999;
            // Searches from the top layer down and stops at the first usable value. With three
            // layers holding 4, 7 and nodata, position becomes 7. The value -9999 means "nothing
            // found yet" and is also skipped as a grid value.
            for (int l = layers; l >= 1 && position == -9999; --l) {
                const double v = landuse[static_cast<std::size_t>(l)][r][c];
                if (v != -9999 && v != nodata) position = v;
            }
            const LanduseTableEntry* entry = position == -9999 ? nullptr : LanduseEntryAt(landuseTable, position);
            // Reached both when no layer has a value and when the lookup yields no entry for the
            // position found.
            if (entry == nullptr) {
                WriteEntry("FATAL: no land use code in any land use layer for the cell in row ", r, ", column ", c,
                           " (", name, ")", "[end-entry]");
                throw kMissingLanduse;
            }
            k[r][c] = entry->GetSR_K_ST();
        }
}

// Gives back what the model allocated and resets the pointers, so a second call finds nothing left
// to free. That matters because the destructor calls it again after Shutdown. The flag tells
// whether the grid table may still be touched.
void surfaceroutingclass::ReleaseAll(bool freeEntries) {
    for (int s = 0; s < kStacks; ++s) {
        if (stacks[s] == nullptr) continue;
        if (freeEntries && stackIndex[s] > 0) FreeGrid(stackIndex[s]);
        const bool halo = s != kWeights;
        free_matrix3d(stacks[s], halo ? haloFirstRow : firstOwnRow, halo ? haloLastRow : lastOwnRow);
        if (stackGrids[s] != nullptr)
            free_matrix(stackGrids[s], halo ? haloFirstRow : firstOwnRow, halo ? haloLastRow : lastOwnRow, 1, ncols);
        stacks[s] = nullptr;
        stackGrids[s] = nullptr;
        stackIndex[s] = 0;
    }
    for (int g = 0; g < kGrids; ++g) {
        if (grids[g] == nullptr) continue;
        // Zero and negative indices are not freed: a negative one belongs to a grid that was only
        // borrowed. Its pointer is dropped all the same.
        if (gridIndex[g] > 0) {
            if (freeEntries) FreeGrid(gridIndex[g]);
            const bool halo = g <= kPlanCurvature;
            free_matrix(grids[g], halo ? haloFirstRow : firstOwnRow, halo ? haloLastRow : lastOwnRow, 1, ncols);
        }
        grids[g] = nullptr;
        gridIndex[g] = 0;
    }
    for (std::size_t t = 1; t < concSiltingUp.size(); ++t) {
        // An index of -1 marks a store owned by the silting-up model, which must not be freed
        // here.
        if (concSiltingUp[t] == nullptr || concSiltingUpIndex[t] <= 0) continue;
        if (freeEntries) FreeGrid(concSiltingUpIndex[t]);
        free_matrix(concSiltingUp[t], haloFirstRow, haloLastRow, 1, ncols);
    }
    concSiltingUp.clear();
    concSiltingUpIndex.clear();
    concSiltingUpEntry.clear();
    concQD.clear();
    concQI.clear();
    if (outflowShare != nullptr) free_matrix(outflowShare, haloFirstRow, haloLastRow, 1, ncols);
    outflowShare = nullptr;
    for (ModelStatistic& s : statistics) s.writer.reset();
}

void surfaceroutingclass::SetSubSteps(int n) { teilmodellklasse::SetSubSteps(n); }

void surfaceroutingclass::CreateTracerGrids(int& errorCode, int tracerCountIn, TracerSpec* tracerSettingsIn,
                                            StatisticsRegistryEntry* statisticsRegistry, int registryCount) {
    // The base class goes first, since the code below relies on tracerCount and tracerSettings. An
    // error it reports is passed on as an exception.
    teilmodellklasse::CreateTracerGrids(errorCode, tracerCountIn, tracerSettingsIn, statisticsRegistry, registryCount);
    if (errorCode != 0) throw errorCode;
    if (flowControl == 0) return;
    SetupFlowTimeZones();
    // Tracers count from 1, so two tracers need three elements; slot 0 of the concentration and
    // store vectors stays empty.
    const std::size_t count = static_cast<std::size_t>(tracerCount) + 1;
    concQD.assign(count, nullptr);
    concQI.assign(count, nullptr);
    concSiltingUp.assign(count, nullptr);
    concSiltingUpIndex.assign(count, 0);
    concSiltingUpEntry.assign(count, 0);
    if (tracerCount > 0) {
        int next = FreeEntry(1);
        // Holds only if every tracer finds its store in the silting-up model. A single tracer
        // without one sets it to false for the whole model.
        SiltingUpTracerInput = true;
        // A silting-up model that is off registers its store as well, but
        // takes no water from the land.
        const bool siltingUp = FindNamedGrid("DirectRunoffSiltingUp") > 0;
        for (int t = 1; t <= tracerCount; ++t) {
            const std::size_t j = static_cast<std::size_t>(t);
            concQD[j] = (*gridTable)[GetGridIndex("_CONC_QD_" + std::to_string(t) + "_")].grid;
            concQI[j] = (*gridTable)[GetGridIndex("_CONC_QI_" + std::to_string(t) + "_")].grid;
            const std::string storeName = "concstor_tracer_" + std::to_string(t) + "_SiltingUpModel";
            if (const int found = siltingUp ? FindNamedGrid(storeName) : 0) {
                concSiltingUp[j] = (*gridTable)[found].grid;
                // Here the index only records ownership, while concSiltingUpEntry holds the table
                // position. A borrowed store at entry 42 gives -1 and 42; an own one at 57 gives
                // 57 in both.
                concSiltingUpIndex[j] = -1;
                concSiltingUpEntry[j] = found;
                continue;
            }
            SiltingUpTracerInput = false;
            double** g = matrix(haloFirstRow, haloLastRow, 1, ncols, nrows);
            for (int r = haloFirstRow; r <= haloLastRow; ++r)
                for (int c = 0; c <= ncols; ++c)
                    g[r][c] = r >= firstOwnRow && r <= lastOwnRow && OwnCell(r, c) ? 0.0 : nodata;
            concSiltingUp[j] = g;
            next = FreeEntry(next);
            concSiltingUpIndex[j] = next;
            concSiltingUpEntry[j] = next;
            const TracerSpec& spec = tracerSettings[t];
            // Named as the silting-up model would name its own tracer grid; the
            // grid extension alone wrote a file called "stk".
            const std::string file = TracerGridFileName(spec, "SiltingUpModel");
            RegisterGrid(next, file, g, nullptr, 0, storeName, spec.gridCode, firstOwnRow, lastOwnRow);
            if (readsLandSolute)
                ReadStateGridIfWritten(file, g, spec.evaporating == 0 ? 0.0 : nodata + 1,
                                       "the tracer in the water standing on the land",
                                       "that water starts without solute");
            // Comes after the state is read, so that the halo rows carry the values read and not
            // the starting zeros.
            MPIExchangeHalo(*this, next);
        }
    }
    // Runs without tracers too, because slot 0 still needs its rows.
    MakeStoreArrays();
}

// Builds the vectors that hold the values per tracer and zone, and one table of row pointers over
// them, cut into five blocks. With two tracers there are 3 slots and 15 pointers; QIInflow starts
// at 6 and QIi[1] is row 10, the data of outflowStore[4]. The vectors must not be resized
// afterwards, or the row pointers would dangle.
void surfaceroutingclass::MakeStoreArrays() {
    const std::size_t tracers = static_cast<std::size_t>(tracerCount) + 1;
    const std::size_t m = static_cast<std::size_t>(zoneCount) + 1;
    for (auto* store : {&inflowStore[0], &inflowStore[1], &qgStore}) store->assign(tracers, std::vector<double>(m, 0.0));
    // Rows: QDInflow, QDd, QIInflow, QIi, Qg, each per tracer.
    qgRows.assign(5 * tracers, nullptr);
    for (std::size_t t = 0; t < tracers; ++t) {
        qgRows[t] = inflowStore[0][t].data();
        qgRows[2 * tracers + t] = inflowStore[1][t].data();
        qgRows[4 * tracers + t] = qgStore[t].data();
    }
    // The storage states: direct runoff for tracers 0..t, then interflow.
    outflowStore.assign(2 * tracers, std::vector<double>(m, 0.0));
    for (std::size_t t = 0; t < tracers; ++t) {
        qgRows[tracers + t] = outflowStore[t].data();
        qgRows[3 * tracers + t] = outflowStore[tracers + t].data();
    }
    QDInflow = qgRows.data();
    QDd = qgRows.data() + tracers;
    QIInflow = qgRows.data() + 2 * tracers;
    QIi = qgRows.data() + 3 * tracers;
    Qg = qgRows.data() + 4 * tracers;
}

// Frees only the tracer stores this model allocated and forgets the borrowed ones. The vectors end
// up empty, so a later ReleaseAll does not free the same grids twice.
void surfaceroutingclass::DeleteTracerGrids() {
    if (flowControl != 0) {
        for (std::size_t t = 1; t < concSiltingUp.size(); ++t) {
            if (concSiltingUp[t] == nullptr || concSiltingUpIndex[t] <= 0) continue;
            FreeGrid(concSiltingUpIndex[t]);
            free_matrix(concSiltingUp[t], haloFirstRow, haloLastRow, 1, ncols);
            concSiltingUp[t] = nullptr;
        }
        concSiltingUp.clear();
        concSiltingUpIndex.clear();
        concSiltingUpEntry.clear();
        concQD.clear();
        concQI.clear();
        // These pointers lead into qgRows or to arrays handed in through the setters, so they are
        // cleared before the rows go.
        QDInflow = QDd = QIInflow = QIi = Qg = nullptr;
        qgRows.clear();
        for (auto* store : {&inflowStore[0], &inflowStore[1], &outflowStore, &qgStore}) store->clear();
    }
    teilmodellklasse::DeleteTracerGrids();
}

void surfaceroutingclass::Shutdown(bool append) {
    if (flowControl != 0) {
        // The section follows the queues that the run read or set up, so a
        // model whose construction failed writes none.
        if (initialised != 0 && !storageContentFile.empty() && !zoneFZT_QD.empty() && QDd != nullptr)
            WriteStorageContent(append);
        // Must follow the writing of the storage content, which needs QDd and the stores behind
        // it. ReleaseAll comes next, while the grid table can still take its entries back.
        DeleteTracerGrids();
        ReleaseAll(true);
        maxzeit.clear();
        zoneFZT_QD.clear();
        zoneFZT_QI.clear();
        landuse.clear();
        coverage.clear();
    }
    modelobject::DeleteModule();
}

void surfaceroutingclass::FlushStatistics() {
    if (flowControl == 0) return;
    for (ModelStatistic& s : statistics)
        if (s.writer) s.writer->Flush();
    // Bounded by the size of tracerGrids as well, so a call before the tracer grids exist does not
    // read past the end. Tracers without statistics are skipped.
    for (int t = 1; t <= tracerCount && static_cast<std::size_t>(t) < tracerGrids.size(); ++t)
        if (const auto& s = tracerGrids[static_cast<std::size_t>(t)].statistics) s->Flush();
}

// Keeps the caller's pointer without copying the data, so the array must stay valid as long as the
// routing uses it.
void surfaceroutingclass::SetBaseflowInput(double** baseflow) {
    if (flowControl != 0) QBb = baseflow;
}

// Replaces the rows set up by MakeStoreArrays. It has to be called after CreateTracerGrids, which
// would otherwise point QIInflow back at the model's own store; the same holds for QDInflow.
void surfaceroutingclass::SetInterflowInput(double** inflow) {
    if (flowControl != 0) QIInflow = inflow;
}

void surfaceroutingclass::SetDirectRunoffInput(double** inflow) {
    if (flowControl != 0) QDInflow = inflow;
}

void surfaceroutingclass::SetDirectRunoffStorageConstants(double* constants) {
    if (flowControl != 0) kelsqd = constants;
}

void surfaceroutingclass::SetInterflowStorageConstants(double* constants) {
    if (flowControl != 0) kelsqi = constants;
}

void surfaceroutingclass::SetRoutedLakes(const RoutedLakes& lakes) {
    // Without routed lakes the method returns before the lookup, so lake_codes is requested only
    // when there are lakes to route.
    if (flowControl == 0 || lakes.Empty()) return;
    routedLakes = lakes;
    lakeCodes = (*gridTable)[GetGridIndex("lake_codes")].grid;
}

// Unlike the setters above, this one stores its values even when flowControl is 0.
void surfaceroutingclass::SetDumpMode(bool dumpModeIn, bool closeAfterDumpIn, bool repairAfterDumpIn,
                                      long maxDumpFilesIn) {
    dumpMode = dumpModeIn;
    closeAfterDump = closeAfterDumpIn;
    repairAfterDump = repairAfterDumpIn;
    maxDumpFiles = maxDumpFilesIn;
}

}  // namespace fluvor
