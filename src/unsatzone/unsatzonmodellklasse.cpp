// Construction of the unsaturated zone model, its accessors and its release.
#include "unsatzone/unsatzonmodellklasse.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "framework/grid_table.h"
#include "framework/process_model_support.h"
#include "framework/river_storage_record.h"
#include "gridio/row_exchange.h"
#include "tables/multilayer_landuse_entry.h"
#include "tables/soil_table_entry.h"

namespace fluvor {

namespace {

// Thrown by RunoffArray when a runoff array is asked for before CreateTracerGrids has filled it.
constexpr int kRunoffArrayMissing = 57;

// Called from the base-class initialiser, so errorCode is cleared before the base constructor can
// fail. It works on a copy, which leaves the caller's context with its own section name and
// sub-step count.
ModuleContext OwnContext(int& errorCode, const ModuleContext& context, const std::string& sectionName,
                         int subSteps) {
    errorCode = 0;
    ModuleContext own = context;
    own.sectionName = sectionName;
    own.subSteps = subSteps;
    return own;
}

}  // namespace

// The function-level try also covers failures of the base class and of the members'
// initialisation. Its handlers must not touch members, which are already destroyed there; they set
// just the caller's errorCode, a reference that outlives the object.
unsatzonmodellklasse::unsatzonmodellklasse(int& errorCode, const ModuleContext& context,
                                           StatisticsRegistryEntry* statisticsRegistry, int statisticsCapacity,
                                           const std::string& sectionName, const std::vector<RiverLink*>* riverLinks,
                                           const LinkCellLists* cellsInRegionByLink,
                                           const LinkCellLists* cellsOfLinksByRegion, int subStepCount) try
    : teilmodellklasse(OwnContext(errorCode, context, sectionName, subStepCount)) {
    riverLinkList = riverLinks;
    linkSendLists = cellsInRegionByLink;
    linkReceiveLists = cellsOfLinksByRegion;
    // A count of 0 is kept: such a run makes no sub-step.
    teilmodellklasse::SetSubSteps(subStepCount);
    SwitchOffInRoutingOnlyMode();
    // A model that is off is still a usable object: it has no grids, and accessors that test
    // flowControl answer with null, 0 or false.
    if (flowControl == 0) return;
    irrigationTable = context.irrigationTable;
    // A constructor that throws never gets its destructor run, so the raw grids must be released
    // here, while the members still exist.
    try {
        Construct(statisticsRegistry, statisticsCapacity);
    } catch (...) {
        // Nothing of a failed model stays in the registry.
        ReleaseAll(true);
        controlFile.Close();
        throw;
    }
} catch (int code) {
    // A constructor's function-level handler rethrows by itself when it ends, so the caller gets
    // the code both in errorCode and as the exception.
    errorCode = code;
} catch (...) {
    // Exceptions other than int, such as std::bad_alloc, are turned into an int code, so a caller
    // needs to catch only int.
    errorCode = kUnexpectedConstructionError;
    throw kUnexpectedConstructionError;
}

// The grid table may be gone by now: only the model's own memory goes.
unsatzonmodellklasse::~unsatzonmodellklasse() { ReleaseAll(false); }

// Runs once, from the constructor of a model that is on. The steps build on each other: settings
// come before grids, grids before state, and state before the start summaries. Any exception
// leaves through the constructor, which releases what was made so far.
void unsatzonmodellklasse::Construct(StatisticsRegistryEntry* registry, int capacity) {
    WriteEntry("DEBUG: file ", "unsatzon", ", compiled at ", __DATE__, ", ", __TIME__, "[end-entry]");
    BindMpiGrids();
    // Entry 0 is tested before entry 1 is read, so a missing or empty table gives one land-use
    // layer.
    landuseLayers = multiLayerLanduseTable != nullptr && multiLayerLanduseTable[0].code >= 1
                        ? multiLayerLanduseTable[1].GetLayerCount()
                        : 1;
    RankZones(subbasinGrid, zoneRecords, zoneIndex, subbasinCount, maxSubbasinCode);
    zoneCount = subbasinCount;
    maxZoneCode = maxSubbasinCode;

    ReadSettings();
    ReadOtherSections();

    BindGrids();
    // First of two passes over the statistics. The last argument tells them apart, and the second
    // pass runs after the state and the output grids exist.
    MakeStatistics(registry, capacity, true);
    MakeState();
    MakeGroundwaterHaloRows();
    MakeOutputGrids();
    if (HeatOn()) MakeHeatTransferGrids();
    if (HeatOn() && arcVegSwitch != 0) MakeArcVegGrids();
    MakeStatistics(registry, capacity, false);
    ReadLakeModelSettings("[lake_model]");
    MakePointFiles();
    BuildProgressTag();
    MakeGlacierShares(registry, capacity);
    WriteStartSummaries();
    CheckResponseUnits();

    // Zero or a negative switch leaves the snow stacks unmade, the same limit IsLayeredSnowActive
    // uses. The properties are read before the stacks are created.
    if (ReadLayeredSnowModelSettings() > 0) {
        ReadLayeredSnowProperties();
        CreateSnowLayerStacks();
    }
    BindFieldCapacityGrids();
    BindRelativeSoilMoistureGrid();
    // These are copies by value, so they must be taken after the settings have been read.
    columnSettings.ksatClay = ksatClay;
    columnSettings.surfaceWaterInteraction = surfaceWaterInteraction;
    columnSettings.cellsize = cellsize;
    columnSettings.subSteps = subSteps;
}

void unsatzonmodellklasse::SetSubSteps(int n) { teilmodellklasse::SetSubSteps(n); }

// Unlike the constructor, this reports failures through errorCode alone and does not throw, so the
// caller has to test the code.
void unsatzonmodellklasse::CreateTracerGrids(int& errorCode, int tracerCountIn, TracerSpec* tracerSettingsIn,
                                             StatisticsRegistryEntry* statisticsRegistry, int registryCount) {
    errorCode = 0;
    // A model that is off keeps the tracer grids every process model makes
    // (other models and the coupling find them by name).
    if (flowControl == 0) {
        teilmodellklasse::CreateTracerGrids(errorCode, tracerCountIn, tracerSettingsIn, statisticsRegistry,
                                            registryCount);
        return;
    }
    try {
        tracerCount = tracerCountIn;
        tracerSettings = tracerSettingsIn;
        // Index 0 is kept in both directions, with row 0 for the water itself. Two tracers and
        // five sub-basins give 3 rows of 6 values.
        const std::size_t rows = static_cast<std::size_t>(tracerCount) + 1;
        const std::size_t columns = static_cast<std::size_t>(subbasinCount) + 1;
        // The pointers refer into storage and own nothing. Resizing or reassigning the storage
        // makes them invalid, so both are always rebuilt together.
        const auto make = [&](std::vector<std::vector<double>>& storage, std::vector<double*>& pointers) {
            storage.assign(rows, std::vector<double>(columns, 0.0));
            pointers.resize(rows);
            for (std::size_t t = 0; t < rows; ++t) pointers[t] = storage[t].data();
        };
        make(QgRows, Qg);
        make(QDRows, QD);
        make(QIRows, QI);
        make(QDdRows, QDd);
        make(QIiRows, QIi);
        make(QBbRows, QBb);
        // Needs tracerCount from above, because it builds one queue per tracer and sub-basin.
        ComputeFlowTimeZones();
        glacierRunoffWritten.assign(columns, 0);
        glacierRunoffOfStep.assign(columns, 0.0);
        // Exfiltration into the rivers alone (interaction 1) needs the river
        // geometry as much as re-infiltration does.
        if (groundwaterModelOn && surfaceWaterInteraction != 0) BindRiverGrids(statisticsRegistry, registryCount);
        // The null test keeps records that already exist, as a second allocation would leak them.
        // The array starts zeroed, is indexed by sub-basin from 0, and is freed in ReleaseAll.
        if (groundwaterModelOn && riverStorageRecords == nullptr)
            riverStorageRecords = new RiverStorageRecord[columns]();
        if (groundwaterModelOn) MakeRiverExchangeGrids();
        if (groundwaterModelOn) MakeWorkGrid(unmetBaseflow, 0.0, 0.0);
        // The largest double means no limit: until a column has stored its own value, the
        // aquifer's baseflow from that cell is not restricted.
        if (groundwaterModelOn)
            MakeWorkGrid(waterAboveFieldCapacity, std::numeric_limits<double>::max(),
                         std::numeric_limits<double>::max());
        ComputeInitialBaseflow();
        if (tracerCount > 0) {
            MakeSoilTracers(statisticsRegistry, registryCount);
            BindLandSolute();
        }
        // Comes last because it restores an earlier run's contents into the queues and runoff
        // arrays made above, which would otherwise overwrite them with zeros.
        if (readgrid == 1) ReadStorageContent();
    } catch (int code) {
        errorCode = code;
    } catch (...) {
        errorCode = kUnexpectedConstructionError;
    }
}

// Buffered control-point rows must reach their files before the tracers that hold them are
// released.
void unsatzonmodellklasse::DeleteTracerGrids() {
    if (initialised)
        for (SoilTracer& t : soilTracers) WriteTracerPointRows(t);
    ReleaseSoilTracers(true);
    teilmodellklasse::DeleteTracerGrids();
}

std::optional<std::string> unsatzonmodellklasse::GetStorageContentFileName() {
    if (flowControl == 0) return std::nullopt;
    return storageContentFileName;
}

// Can be called in mid-run: it writes out what is buffered and keeps the writers. A statistic
// without a writer is skipped.
void unsatzonmodellklasse::FlushStatistics() {
    if (flowControl == 0) return;
    WriteAllPointFiles();
    for (ModelStatistic& s : statistics)
        if (s.writer) s.writer->Flush();
    for (SoilTracer& t : soilTracers) {
        if (t.statistic.writer) t.statistic.writer->Flush();
        WriteTracerPointRows(t);
    }
    if (thawDepthStatistic.writer) thawDepthStatistic.writer->Flush();
}

namespace {

// Returns a borrowed pointer to the row pointers, valid until CreateTracerGrids rebuilds them or
// ReleaseAll clears them. Without a writer the message is dropped, but the code is still thrown.
double** RunoffArray(DiagWriter* writer, std::vector<double*>& rows, const char* label) {
    if (rows.empty()) {
        if (writer)
            *writer << "FATAL: " << label << " not initialized (may be, tracer module not linked? -> programmers error!)"
                    << "[end-entry]";
        throw kRunoffArrayMissing;
    }
    if (rows[0] == nullptr) {
        if (writer)
            *writer << "FATAL: " << label
                    << "[0] not initialized (may be, tracer module not linked? -> programmers error!)"
                    << "[end-entry]";
        throw kRunoffArrayMissing;
    }
    return rows.data();
}

}  // namespace

double** unsatzonmodellklasse::GetQg() { return flowControl == 0 ? nullptr : RunoffArray(writer, Qg, "Qg"); }

// The explicit empty test is needed because data() of an empty vector need not be null.
double* unsatzonmodellklasse::GetInterflowStorageConstants() {
    return flowControl == 0 || kelsqi.empty() ? nullptr : kelsqi.data();
}

double* unsatzonmodellklasse::GetDirectRunoffStorageConstants() {
    return flowControl == 0 || kelsqd.empty() ? nullptr : kelsqd.data();
}

double** unsatzonmodellklasse::GetQD() { return flowControl == 0 ? nullptr : RunoffArray(writer, QD, "QD"); }

double** unsatzonmodellklasse::GetQI() { return flowControl == 0 ? nullptr : RunoffArray(writer, QI, "QI"); }

double** unsatzonmodellklasse::GetQBb() { return flowControl == 0 ? nullptr : RunoffArray(writer, QBb, "QBb"); }

RiverStorageRecord* unsatzonmodellklasse::GetRiverStorageRecords() {
    return flowControl == 0 ? nullptr : riverStorageRecords;
}

// The queues shift before any sub-step adds runoff, so new runoff stays in its zone for the
// current step. Runoff put into zone 3 in step 1 is in zone 2 in step 2 and in zone 1 in step 3,
// when FinishSoilStep releases it. The last parameter is ignored.
void unsatzonmodellklasse::BeginSoilStep(long minute, long hour, long day, long month, long year, int) {
    if (flowControl == 0) return;
    SetStepTime(minute, hour, day, month, year, nullptr, progressTag.c_str());

    // What entered zone z last step reaches the outlet one step sooner now.
    for (auto& tracerQueues : {&zoneFZT_QD, &zoneFZT_QI})
        for (std::vector<FlowTimeQueue>& queues : *tracerQueues)
            for (std::size_t s = 1; s < queues.size(); ++s)
                if (queues[s].ZoneCount() >= 1) queues[s].Shift();

    // Names each of the 18 statistics once. A new one must be added here too, or its zone sums
    // would carry over into the next step.
    static constexpr Statistic kResetOrder[] = {kStatGwStand, kStatGwn,  kStatMacro,   kStatSubsteps, kStatInfilt,
                                                kStatSb1,     kStatSb2,  kStatGlacierResizing,          kStatRoot,
                                                kStatInfex,   kStatQd,   kStatQi,      kStatQb,       kStatGwin,
                                                kStatGwex,    kStatQg,   kStatQdrain,  kStatPond};
    for (Statistic which : kResetOrder)
        if (statistics[which].writer) statistics[which].writer->ResetZones();
    if (thawDepthStatistic.writer) thawDepthStatistic.writer->ResetZones();
    // The baseflow records are the sub-basin means FinishSoilStep reads, also
    // when their file is not written (an inactive writer resets nothing).
    for (ZoneSum& z : statistics[kStatQb].zones) z.weightSum = z.valueSum = z.areaSum = 0;
    stepBaseflow.assign(static_cast<std::size_t>(subbasinCount) + 1, ExactZoneSum{});
    // Must precede the first sub-step, whose columns may draw river water from these records.
    BroadcastRiverStorageRecords();
    if (tracerCount > 0) KeepLandSoluteOfStep();
}

// Everything that reads the state is written before ReleaseAll frees it. The released test lets a
// second call skip the output instead of reading freed grids.
void unsatzonmodellklasse::Shutdown(bool append) {
    if (flowControl != 0 && initialised && !released) {
        WriteStorageContent(append);
        WriteAllPointFiles();
        if (OwnsControlCell()) {
            const std::string logName = "modell_" + std::to_string(processNumber) + ".log";
            // Opened for appending, so earlier lines stay. If the file cannot be opened, the line
            // is left out and the shutdown goes on.
            if (std::FILE* log = std::fopen(logName.c_str(), "a+")) {
                std::fprintf(log, "(mpi_rank %d) soil water content (control point r=%d c=%d) at model-end: %lf mm\n",
                             processNumber, controlRow, controlColumn, ControlCellWater());
                std::fclose(log);
            }
        }
        WriteMeanSoilWater("model-end");
    }
    // The grid table still exists here, so its entries are freed too. The destructor's later call
    // then finds released set and returns at once.
    ReleaseAll(true);
    modelobject::DeleteModule();
}

int unsatzonmodellklasse::GetReadGridFlag() { return readgrid; }

void unsatzonmodellklasse::SetSurfaceRoutingActive(bool active) {
    surfaceRoutingActive = active;
    KeepCarriedSurfaceWater();
    // Without the silting-up model the routing made its own grid of the
    // solute on the land.
    BindLandSolute();
}

void unsatzonmodellklasse::SetDumpMode(bool dump, bool close, bool repair, long maxFiles) {
    dumpMode = dump;
    closeAfterDump = close;
    repairAfterDump = repair;
    maxDumpFiles = maxFiles;
}

bool unsatzonmodellklasse::IsHeatTransferActive() { return flowControl != 0 && heatTransferSwitch > 0; }

bool unsatzonmodellklasse::IsLayeredSnowActive() { return flowControl != 0 && layeredSnowSwitch > 0; }

SoilTableEntry* unsatzonmodellklasse::GetLayeredSnowProperties() {
    return flowControl == 0 ? nullptr : layeredSnowProperties;
}

double unsatzonmodellklasse::GetTOffsetFreshSnow() { return flowControl == 0 ? 0 : dTOffsetFreshSnow; }

// Index 0 marks a grid that was never registered, so only its memory is freed. The row bounds must
// be those of the allocation. Resetting the struct makes a repeated call do nothing.
void unsatzonmodellklasse::ReleaseGrid(OwnedGrid& g, bool freeEntry) noexcept {
    if (g.index != 0 && freeEntry) FreeGrid(g.index);
    if (g.grid) free_matrix(g.grid, g.firstRow, g.lastRow, 1, ncols);
    if (g.stack) free_matrix3d(g.stack, g.firstRow, g.lastRow);
    g = OwnedGrid{};
}

// The flag is set first, so the work is done at most once, whichever of the constructor's handler,
// Shutdown or the destructor comes first.
void unsatzonmodellklasse::ReleaseAll(bool freeEntries) noexcept {
    if (released) return;
    released = true;
    for (ModelStatistic& s : statistics) {
        s.writer.reset();
        s.zones.clear();
    }
    // The list holds the addresses of the grid structs, so those structs must still exist and must
    // not have moved.
    for (OwnedGrid* g : ownedGrids) ReleaseGrid(*g, freeEntries);
    ownedGrids.clear();
    // The row pointers go before the storage they refer to. Afterwards a getter such as GetQg
    // finds an empty vector and throws instead of returning a dangling pointer.
    Qg.clear();
    QD.clear();
    QI.clear();
    QDd.clear();
    QIi.clear();
    QBb.clear();
    QgRows.clear();
    QDRows.clear();
    QIRows.clear();
    QDdRows.clear();
    QIiRows.clear();
    QBbRows.clear();
    zoneFZT_QD.clear();
    zoneFZT_QI.clear();
    maxzeit.clear();
    delete[] riverStorageRecords;
    riverStorageRecords = nullptr;
}

}  // namespace fluvor
