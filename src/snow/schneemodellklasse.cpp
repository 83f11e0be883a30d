// Construction of the snow model: its settings, the inputs it binds, the
// state and output grids it binds or makes, its statistics, the slide grids
// computed once over the whole domain, and the release at the end of the run.
#include "snow/schneemodellklasse.h"

#include <cmath>

#include "framework/grid_table.h"
#include "framework/process_model_support.h"
#include "gridio/row_exchange.h"
#include "snow/snow_slide_order.h"
#include "tables/multilayer_landuse_entry.h"

namespace fluvor {

namespace {

// Builds the snow model in a fixed order: the method decides which inputs are bound and which
// grids are made, and the model's own grids end up in the array grids with a note of whether this
// object allocated them. That note steers the release: ReleaseGrids withdraws owned grids from the
// grid table and frees them, while grids found in the table are only forgotten. DeleteModule
// writes the storages before it releases anything. With flowControl 0 the constructor stops early
// and binds no grids. The seasonal factors near the end share one sine, scaled by ranges worked
// out beforehand.
constexpr int kNoFreeGrid = 12;
constexpr double kMeltingPoint = 273.16;

// Runs before the base class is built, which is why it also clears errorCode: the constructor's
// body would be too late for that. The context is copied so that the caller's own keeps its
// section name.
ModuleContext ContextForSnow(int& errorCode, const ModuleContext& context, const std::string& sectionName) {
    errorCode = 0;
    ModuleContext own = context;
    own.sectionName = sectionName;
    return own;
}

}  // namespace

schneemodellklasse::schneemodellklasse(int& errorCode, const ModuleContext& context,
                                       StatisticsRegistryEntry* statisticsRegistry, int statisticsCapacity,
                                       const std::string& sectionName) try
    : teilmodellklasse(ContextForSnow(errorCode, context, sectionName)) {
    SwitchOffInRoutingOnlyMode();
    if (flowControl == 0) return;
    try {
        WriteEntry("DEBUG: file ", "snowmod", ", compiled at ", __DATE__, ", ", __TIME__, "[end-entry]");
        elevation = (*gridTable)[2].grid;
        RankZones(subbasinGrid, subbasinRecords, subbasinIndex, subbasinCount, maxSubbasinCode);
        BindMpiGrids();
        const int layers = multiLayerLanduseTable != nullptr && multiLayerLanduseTable[0].code >= 1
                               ? multiLayerLanduseTable[1].GetLayerCount()
                               : 1;
        // The layers are numbered from 1, so entry 0 stays null. The size set here tells
        // BindInputs how many land use grids to look up: three layers give four entries and the
        // names landuse1 to landuse3.
        landuse.assign(static_cast<std::size_t>(layers) + 1, nullptr);
        ReadSettings();
        // With slides, process 0 holds the moving storages for rows 1 to nrows, because the slides
        // are computed there for the whole domain. The other processes, and runs without slides,
        // keep to their own rows.
        wholeGrid = IsSlideMethod() && processNumber == 0;
        firstModelRow = wholeGrid ? 1 : firstOwnRow;
        lastModelRow = wholeGrid ? nrows : lastOwnRow;
        OpenStatistics(statisticsRegistry, statisticsCapacity);
        // The melt factor swings around the middle of its range: limits of 1 and 2 give an
        // amplitude of 0.5 and a mean of 1.5, so a sine between -1 and 1 spans exactly 1 to 2.
        rmfAmplitude = (RMFMAX - RMFMIN) * 0.5;
        rmfMean = RMFMIN + rmfAmplitude;
        BindInputs();
        ReadGlacierSettings(statisticsRegistry, statisticsCapacity);
        nextFreeEntry = NextFreeEntry();
        MakeStateGrids();
        // Has to follow BindInputs, which fetches the slope and slide fraction grids that are
        // gathered here.
        if (IsSlideMethod()) MakeSlideGrids();
        MakeStepGrids();
        ReadPermafrostSettings(statisticsRegistry, statisticsCapacity);
        // Keeps the albedo as it stands at construction, so that later changes to the albedo grid
        // do not lose it. BindInputs must have bound that grid by now.
        bareAlbedo = matrix(firstOwnRow, lastOwnRow, 1, ncols, nrows);
        for (int r = firstOwnRow; r <= lastOwnRow; ++r)
            for (int c = 1; c <= ncols; ++c) bareAlbedo[r][c] = albedo[r][c];
        heldAlbedo = matrix(firstOwnRow, lastOwnRow, 1, ncols, nrows);
        // Keeps T0R at or above T0. With T0 = 0.5 and T0R = 0 the run goes on with 0.5 for both.
        if (T0 > T0R) {
            T0R = T0;
            WriteEntry("ERROR: \n-----------------------------------------------------------------------\n",
                       "   T0R (threshold temperature rain/snow) < T0 (threshold temperature snow melt)  \n",
                       "   because these thresholds are contradicting each other, T0R was set to T0!                    \n",
                       "-----------------------------------------------------------------------", "[end-entry]");
        }
        initialised = 0;
        if (spinUpSwitch != 0 && hruGrid == nullptr) {
            hruGrid = (*gridTable)[GetGridIndex("HydrologicResponseUnits")].grid;
            masterHruGrid = (*gridTable)[GetGridIndex("MasterHydrologicResponseUnits")].grid;
        }
        CheckUnitMasters();
    } catch (...) {
        // The destructor does not run for an object whose constructor threw, and the members are
        // already destroyed when the outer handlers start. The grids made so far must therefore be
        // released here.
        ReleaseGrids();
        throw;
    }
} catch (int code) {
    // The function try block of a constructor rethrows when a handler ends, so the caller gets the
    // code both in errorCode and as the exception.
    errorCode = code;
} catch (...) {
    errorCode = kUnexpectedConstructionError;
    throw kUnexpectedConstructionError;
}

// A model destroyed without DeleteModule still hands back the matrices it made;
// the grid table is left alone, because it may already be gone.
schneemodellklasse::~schneemodellklasse() {
    // After ReleaseGrids the list is empty, both albedo pointers are null and the grid entries are
    // reset, so these steps then find nothing to free a second time.
    for (double** copy : wholeCopies) free_matrix(copy, 1, nrows, 1, ncols);
    if (bareAlbedo) free_matrix(bareAlbedo, firstOwnRow, lastOwnRow, 1, ncols);
    if (heldAlbedo) free_matrix(heldAlbedo, firstOwnRow, lastOwnRow, 1, ncols);
    ReleaseDynamicGlaciers();
    for (OwnGrid& g : grids)
        if (g.owned && g.data) free_matrix(g.data, g.firstRow, g.lastRow, 1, ncols);
}

// Methods 6 and 7 are in this list and in that of the energy balance, so they get the grids of
// both.
bool schneemodellklasse::IsSlideMethod() const {
    return method == 6 || method == 7 || method == 8 || method == 9 || method == 12 || method == 14;
}

bool schneemodellklasse::IsEnergyBalanceMethod() const {
    return method == 5 || method == 6 || method == 7 || method == 11;
}

void schneemodellklasse::OpenStatistics(StatisticsRegistryEntry* registry, int capacity) {
    struct Row {
        Statistic statistic;
        const Output* out;
        const char* caption;
        int precision;
    };
    const Row base[] = {
        {kOutflowStat, &outflowOut, "snow_melt_(effective_outflow_from_snow_cover)___", 4},
        {kMeltStat, &meltOut, "snow_melt_only(effective_outflow_from_snow_cover)___", 4},
        {kTotalStat, &totalOut, "snow_storage_in_mm___", 3},
        {kSnowDaysStat, &snowDaysOut, "snow_days____", 3},
        {kSnowAgeStat, &snowAgeOut, "snow_age____", 3},
        {kSnowStat, &snowOut, "p_snow____", 3},
        {kRainStat, &rainOut, "p_rain____", 3},
        {kAlbedoStat, &albedoOut, "albedo____", 3},
        {kSnowTempStat, &snowTempOut, "snowtemp____", 3},
        {kSurfTempStat, &surfTempOut, "surftemp____", 3},
        {kInputMassStat, &inputMassOut, "input_mass____", 3},
        {kMobileMassStat, &mobileMassOut, "mobile_mass____", 3},
        {kDepositionStat, &depositionOut, "deposition____", 3},
    };
    for (const Row& row : base) {
        if ((row.statistic == kSnowTempStat || row.statistic == kSurfTempStat) && !IsEnergyBalanceMethod()) continue;
        // Relies on the order of the enumeration: the statistics that exist without slides must
        // rank below kInputMassStat, or they would be skipped here.
        if (row.statistic >= kInputMassStat && !IsSlideMethod()) continue;
        statistics[row.statistic].Open(*this, timeInterval, row.out->statFileName, row.out->statCode, row.caption,
                                       name, row.precision, registry, capacity);
    }
}

void schneemodellklasse::BindInputs() {
    auto required = [this](const std::string& gridName) { return (*gridTable)[GetGridIndex(gridName)].grid; };
    // FindGrid gives 0 for a grid that is not in the table. The input then stays null and its
    // users have to test for that; the dump check, for instance, writes nodata for a missing
    // snowEvaporation.
    auto optional = [this](const std::string& gridName) -> double** {
        const int i = FindGrid(gridName, false);
        return i != 0 ? (*gridTable)[i].grid : nullptr;
    };
    albedo = required("albedo");
    // The energy balance books its sublimation there in place of the
    // evapotranspiration model's snow evaporation.
    snowEvaporation = IsEnergyBalanceMethod() ? required("snow_evaporation") : optional("snow_evaporation");
    for (std::size_t l = 1; l < landuse.size(); ++l) landuse[l] = required("landuse" + std::to_string(l));
    if (method == 4) vaporPressure = required("vapor_pressure");
    // Daily steps are split into a night and a day part.
    if (timeStep > 720) nightTemperature = required("temperature_night");
    if (IsSlideMethod()) {
        for (int k = 1; k <= 4; ++k)
            slideFraction[static_cast<std::size_t>(k)] = required("slidefraction" + std::to_string(k));
        slopeAngle = required("slope_angle");
    }
    // Not the same set as the slide methods: 10, 11 and 13 need the deposition index without
    // slides, while 6, 8 and 12 slide without it.
    if (method == 7 || method == 9 || method == 10 || method == 11 || method == 13 || method == 14)
        depositionIndex = required("deposition_index");
    if (IsEnergyBalanceMethod()) {
        cloudiness = required("cloudiness");
        surfaceTemperatureInput = optional("surfacetemperature");
    }
}

// Accepts entries from 1 to kFull - 1. The code thrown otherwise is an int, so during construction
// it passes through the inner handler, which releases the grids, and arrives in errorCode. Make
// and BindOrMake hand the entry to RegisterGrid before they ask for another.
int schneemodellklasse::NextFreeEntry() {
    const int f = gridTable->FirstFreeEntry();
    if (f < 1 || f >= GridTable::kFull) {
        WriteEntry("FATAL: no free grid left. Please contact the author to set the number of available grids to a "
                   "larger number ",
                   GridTable::kFull, "[end-entry]");
        throw kNoFreeGrid;
    }
    return f;
}

// A cell without a zone gets nodata whatever the start value, so a new grid carries the mask of
// the zones. zoneGrid is read for the same rows the new grid gets.
double** schneemodellklasse::NewGrid(int firstRow, int lastRow, double inside) {
    double** g = matrix(firstRow, lastRow, 1, ncols, nrows);
    for (int r = firstRow; r <= lastRow; ++r)
        for (int c = 1; c <= ncols; ++c) g[r][c] = zoneGrid[r][c] == nodata ? nodata : inside;
    return g;
}

void schneemodellklasse::Make(Grid grid, const char* gridName, const std::string& fileName, int writeCode,
                              int firstRow, int lastRow, double freshValue) {
    OwnGrid& g = grids[grid];
    g.data = NewGrid(firstRow, lastRow, freshValue);
    // Ownership and rows are noted before NextFreeEntry, which can throw. ReleaseGrids then still
    // finds the matrix and frees it with the bounds it was allocated with.
    g.owned = true;
    g.firstRow = firstRow;
    g.lastRow = lastRow;
    g.index = NextFreeEntry();
    RegisterGrid(g.index, fileName, g.data, nullptr, 0, gridName, writeCode, firstRow, lastRow);
}

// Tries three sources in turn: a grid already in the table, which is shared and not owned; a new
// grid filled with freshValue when no state is read; and the state file, with readDefault handed
// to the reader. The two defaults can differ, as they do for the snow temperatures.
void schneemodellklasse::BindOrMake(Grid grid, const char* gridName, const std::string& fileName, int writeCode,
                                    bool read, bool rowsOwnWhenRead, double readDefault, double freshValue) {
    OwnGrid& g = grids[grid];
    if (const int i = FindGrid(gridName, false)) {
        g.data = (*gridTable)[i].grid;
        g.index = i;
        g.owned = false;
        // A shared grid keeps the row range of its entry in the table, which need not be this
        // model's range.
        g.firstRow = static_cast<int>((*gridTable)[i].firstRow);
        g.lastRow = static_cast<int>((*gridTable)[i].lastRow);
        return;
    }
    if (!read) {
        Make(grid, gridName, fileName, writeCode, firstModelRow, lastModelRow, freshValue);
        return;
    }
    // The solid, liquid and total storages are read for the whole domain on process 0 when there
    // are slides. Snow days, snow age and the temperatures pass rowsOwnWhenRead and are not.
    const bool whole = wholeGrid && !rowsOwnWhenRead;
    double** data = nullptr;
    ReadGridFile(fileName, data, 1, true, true, readDefault, false, whole, false, false);
    g.data = data;
    g.owned = true;
    // A process that reads the file alone keeps every row of it, also those
    // above and below its own rows.
    const bool allRows = processNumber == 0 && (whole || processCount <= 1);
    g.firstRow = allRows ? 1 : firstOwnRow;
    g.lastRow = allRows ? nrows : lastOwnRow;
    g.index = NextFreeEntry();
    RegisterGrid(g.index, fileName, g.data, nullptr, 0, gridName, writeCode, g.firstRow, g.lastRow);
}

void schneemodellklasse::MakeStateGrids() {
    const bool read = readStorageGrids == 1;
    BindOrMake(kSolid, "snowstorage_solid", solidOut.fileName, solidOut.writeCode, read, false, 0.0, 0.0);
    BindOrMake(kLiquid, "snowstorage_liquid", liquidOut.fileName, liquidOut.writeCode, read, false, 0.0, 0.0);
    BindOrMake(kTotal, "snow_storage_total", totalOut.fileName, totalOut.writeCode, read, false, 0.0, 0.0);
    BindOrMake(kSnowDays, "days_snow", snowDaysOut.fileName, snowDaysOut.writeCode, read, true, 0.0, 0.0);
    BindOrMake(kSnowAge, "snow_age", snowAgeOut.fileName, snowAgeOut.writeCode, read, true, 0.0, 0.0);
    if (!IsEnergyBalanceMethod()) return;
    BindOrMake(kSnowTemp, "snowtemp", snowTempOut.fileName, snowTempOut.writeCode, read, true, kMeltingPoint, nodata);
    BindOrMake(kSurfTemp, "surftemp", surfTempOut.fileName, surfTempOut.writeCode, read, true, kMeltingPoint, nodata);
    // This grid is not read from a file even when the other states are: it is either shared
    // through the table or starts again from 0.
    if (const int i = FindGrid("EnergyBalance", false)) {
        grids[kEnergyBalance] = OwnGrid{(*gridTable)[i].grid, i, false, static_cast<int>((*gridTable)[i].firstRow),
                                        static_cast<int>((*gridTable)[i].lastRow)};
    } else {
        Make(kEnergyBalance, "EnergyBalance", "EnergyBalance", 0, firstModelRow, lastModelRow, 0.0);
        // Replaces the nodata that NewGrid put outside the zones, so the new grid holds 0 there
        // too.
        for (int r = firstModelRow; r <= lastModelRow; ++r)
            for (int c = 1; c <= ncols; ++c) grids[kEnergyBalance].data[r][c] = 0.0;
    }
}

void schneemodellklasse::ReadAlbedoState() {
    if (flowControl == 0 || readStorageGrids != 1) return;
    const int index = FindGrid("albedo", false);
    if (index <= 0) return;
    const GridEntry& entry = (*gridTable)[index];
    // The base file name wins over the file name when the entry has both; with neither, the name
    // is empty.
    const std::string fileName = entry.baseFileName.value_or(entry.fileName.value_or(""));
    // Only a run that writes the grid at its end (write code 3, or any code
    // that also writes the plain name then) leaves it as state; a file of
    // that name in a run that does not write it is an input of its own. A
    // chain of such runs differs from the run in one piece wherever snow
    // lies at a cut: say so.
    if (entry.writeOnes < 1 || entry.writeOnes > 7) {
        WriteEntry("INFO: the snow model reads its state, but not the albedo it set for the next step's "
                   "evapotranspiration: the standard grid albedo (",
                   fileName,
                   ") is not written at the end of a run; a write code ending in 3 writes it there and reads it "
                   "back with the snow storages",
                   "[end-entry]");
        return;
    }
    // The cells the snow model computes must hold an albedo; the others hold
    // what the grid held there at the end of the last run (no-data where no
    // land use gives one).
    double** read = matrix(firstOwnRow, lastOwnRow, 1, ncols, nrows);
    for (int r = firstOwnRow; r <= lastOwnRow; ++r)
        for (int c = 1; c <= ncols; ++c) read[r][c] = ComputedCell(r, c) ? 0.0 : nodata;
    try {
        // The values go into a matrix of their own first, and albedo changes only when the read
        // reports success. Even then only cells with a zone that belong to this process are
        // copied, so the others keep the albedo they had.
        if (ReadStateGridIfWritten(fileName, read, 0.0, "the albedo the evapotranspiration of the next step reads",
                                   "the first step takes the land uses' albedo"))
            for (int r = firstOwnRow; r <= lastOwnRow; ++r)
                for (int c = 1; c <= ncols; ++c)
                    if (zoneGrid[r][c] != nodata &&
                        (mpiRegions == nullptr || static_cast<int>(mpiRegions[r][c]) == processNumber))
                        albedo[r][c] = read[r][c];
    } catch (...) {
        // The matrix is a plain pointer that no member knows of, so it has to be freed on this
        // path as well as on the normal one.
        free_matrix(read, firstOwnRow, lastOwnRow, 1, ncols);
        throw;
    }
    free_matrix(read, firstOwnRow, lastOwnRow, 1, ncols);
}

void schneemodellklasse::MakeSlideGrids() {
    // Slides run over the whole domain on process 0: it needs every row of the
    // zones, the elevations and the slopes. Gathering is collective.
    // The zones, slopes and slide weights do not change: process 0 keeps
    // whole copies of them for the slides of every step.
    auto keepWhole = [this](int index, double** own) {
        double** copy = MPIGatherGridCopy(*this, index);
        // Without a gathered copy the process goes on with its own grid. A copy is listed in
        // wholeCopies, through which ReleaseGrids or the destructor frees it over rows 1 to nrows.
        if (!copy) return own;
        wholeCopies.push_back(copy);
        return copy;
    };
    // All processes have to make these gathering calls, and in the same order, so they stand
    // outside the branch for process 0. Moving one into that branch would leave process 0 waiting
    // for the others.
    slideZone = keepWhole(1, zoneGrid);
    // The heights serve only to sort the cells below, so this copy is not kept for the later steps
    // as the others are.
    const GatheredGrid heights(*this, MPIGatherGridCopy(*this, 2));
    slideSlope = keepWhole(GetGridIndex("slope_angle"), slopeAngle);
    for (std::size_t k = 1; k <= 4; ++k)
        slideWeights[k] = keepWhole(GetGridIndex("slidefraction" + std::to_string(k)), slideFraction[k]);
    if (processNumber == 0) {
        const SlideDomain domain{slideZone, nrows, ncols, nodata};
        BindOrMake(kMaxDeposition, "max_deposition", "", 0, false, false, 0.0, 0.0);
        ComputeMaxDeposition(domain, slideSlope, maxDepositionSlope,
                             maxDepositionFactor, grids[kMaxDeposition].data);
        // Both grids span rows 1 to nrows, not the process's own rows, because the order is
        // computed over the whole domain.
        Make(kElevOrderRow, "elev_order_row", "", 0, 1, nrows, 0.0);
        Make(kElevOrderCol, "elev_order_col", "", 0, 1, nrows, 0.0);
        ComputeElevationOrder(domain, heights.get() ? heights.get() : elevation, grids[kElevOrderRow].data,
                              grids[kElevOrderCol].data);
    }
    // Each process makes these three, but on process 0 they cover all rows, as the storages that
    // the slides move do.
    Make(kInputMass, "input_mass", inputMassOut.fileName, inputMassOut.writeCode, firstModelRow, lastModelRow, 0.0);
    Make(kMobileMass, "mobile_mass", mobileMassOut.fileName, mobileMassOut.writeCode, firstModelRow, lastModelRow,
         0.0);
    Make(kDeposition, "deposition", depositionOut.fileName, depositionOut.writeCode, firstModelRow, lastModelRow,
         0.0);
}

// These grids cover the process's own rows only, also on process 0 with slides. They are made
// without looking for an existing grid of that name. The firn and ice melt grids exist only with a
// glacier fraction, so users of them must check for that first.
void schneemodellklasse::MakeStepGrids() {
    Make(kSnowFraction, "snow_fraction", snowOut.fileName, snowOut.writeCode, firstOwnRow, lastOwnRow, 0.0);
    Make(kRainFraction, "rain_fraction", rainOut.fileName, rainOut.writeCode, firstOwnRow, lastOwnRow, 0.0);
    Make(kOutflow, "snowcover_outflow", outflowOut.fileName, outflowOut.writeCode, firstOwnRow, lastOwnRow, 0.0);
    Make(kMelt, "melt_from_snowcover", meltOut.fileName, meltOut.writeCode, firstOwnRow, lastOwnRow, 0.0);
    if (glacierFraction) {
        Make(kMeltFromFirn, "melt_from_firn", firnOut.fileName, firnOut.writeCode, firstOwnRow, lastOwnRow, 0.0);
        Make(kMeltFromIce, "melt_from_ice", iceOut.fileName, iceOut.writeCode, firstOwnRow, lastOwnRow, 0.0);
        if (glacierMethod > 10) MakeDynamicGlacierGrids();
    }
}

void schneemodellklasse::ReleaseGrids() {
    for (ModelStatistic& s : statistics) s.writer.reset();
    for (double** copy : wholeCopies) free_matrix(copy, 1, nrows, 1, ncols);
    wholeCopies.clear();
    if (bareAlbedo) free_matrix(bareAlbedo, firstOwnRow, lastOwnRow, 1, ncols);
    bareAlbedo = nullptr;
    if (heldAlbedo) free_matrix(heldAlbedo, firstOwnRow, lastOwnRow, 1, ncols);
    heldAlbedo = nullptr;
    ReleaseDynamicGlaciers();
    for (auto it = grids.rbegin(); it != grids.rend(); ++it) {
        OwnGrid& g = *it;
        if (g.owned && g.data) {
            // The table entry goes first, so that the table does not point to a matrix that has
            // been freed. Index 0 means the grid had not been given an entry yet.
            if (g.index != 0) FreeGrid(g.index);
            free_matrix(g.data, g.firstRow, g.lastRow, 1, ncols);
        }
        // Resetting the entry, also for a shared grid, lets a second call or the destructor pass
        // over it.
        g = OwnGrid{};
    }
}

void schneemodellklasse::DeleteModule() {
    if (flowControl > 0) {
        try {
            // Writing needs the grids, so it comes before the release. It is left out until SetQg
            // has set initialised. If it throws, the grids and the base class are still released
            // before the exception goes on.
            if (initialised != 0) WriteStorageContent(true);
        } catch (...) {
            ReleaseGrids();
            modelobject::DeleteModule();
            throw;
        }
        ReleaseGrids();
    }
    modelobject::DeleteModule();
}

void schneemodellklasse::CreateTracerGrids(int& errorCode, int tracerCountIn, TracerSpec* tracerSettingsIn,
                                           StatisticsRegistryEntry* statisticsRegistry, int registryCount) {
    errorCode = 0;
    if (flowControl == 0) return;
    teilmodellklasse::CreateTracerGrids(errorCode, tracerCountIn, tracerSettingsIn, statisticsRegistry, registryCount);
    // The caller gets a failure of the base class both in errorCode and as an int exception.
    if (errorCode != 0) throw errorCode;
    // The tracers count from 1 and entry 0 stays null. For tracer 2 the first name asked for is
    // concflux_tracer_2_irrigation.
    tracerInflow.assign(static_cast<std::size_t>(tracerCount) + 1, nullptr);
    for (int t = 1; t <= tracerCount; ++t) {
        const std::string prefix = "concflux_tracer_" + std::to_string(t) + "_";
        // The irrigation grid carries the tracer of the irrigation water
        // mixed in; without irrigation the input grid.
        tracerInflow[static_cast<std::size_t>(t)] =
            (*gridTable)[GetOneOfThreeGrids(prefix + "irrigation", prefix + "input", prefix + "input")].grid;
    }
}

void schneemodellklasse::DeleteTracerGrids() {
    if (flowControl == 0) return;
    // The pointers were looked up in the grid table and not allocated here, so forgetting them is
    // enough.
    tracerInflow.clear();
    teilmodellklasse::DeleteTracerGrids();
}

void schneemodellklasse::FlushStatistics() {
    if (flowControl == 0) return;
    // Statistics that OpenStatistics skipped for this method have no writer.
    for (ModelStatistic& s : statistics)
        if (s.writer) s.writer->Flush();
    // The comparison with the size covers a tracer count for which no grids have been built.
    for (int t = 1; t <= tracerCount && static_cast<std::size_t>(t) < tracerGrids.size(); ++t)
        if (const auto& s = tracerGrids[static_cast<std::size_t>(t)].statistics) s->Flush();
}

void schneemodellklasse::SetRadiationCorrectionGrid(double** correctionGrid) {
    // The pointer is kept as given, and null stands for no correction: the dump check leaves the
    // value out then.
    if (flowControl != 0) radiationCorrection = correctionGrid;
}

double** schneemodellklasse::GetSnowStorageGrid() { return flowControl != 0 ? grids[kSolid].data : nullptr; }

void schneemodellklasse::SetQg(double** qg) {
    if (flowControl == 0) return;
    Qg = qg;
    // From now on DeleteModule writes the storages at the end of the run.
    initialised = 1;
}

double schneemodellklasse::SeasonalSine(long day, long month) const {
    const double d = static_cast<double>(day + (month - 1) * monthLength[static_cast<std::size_t>(month)]);
    return std::sin((d + rmfPhase) * rmfFrequency);
}

double schneemodellklasse::SeasonalMeltFactor(long day, long month) {
    // Stays between RMFMIN and RMFMAX, because the constructor derived the amplitude and the mean
    // from them.
    return SeasonalSine(day, month) * rmfAmplitude + rmfMean;
}

double schneemodellklasse::SeasonalIceRadiationFactor(int subbasin, long day, long month) {
    const auto i = static_cast<std::size_t>(subbasin);
    // Subbasins are numbered from 1, and one outside the table gets a factor of 0. Only the length
    // of the mean is tested, so the half ranges must be at least as long.
    if (subbasin < 1 || i >= iceRadiationMean.size()) return 0;
    return SeasonalSine(day, month) * iceRadiationHalfRange[i] + iceRadiationMean[i];
}

double schneemodellklasse::SeasonalSnowRadiationFactor(int subbasin, long day, long month) {
    const auto i = static_cast<std::size_t>(subbasin);
    if (subbasin < 1 || i >= snowRadiationMean.size()) return 0;
    return SeasonalSine(day, month) * snowRadiationHalfRange[i] + snowRadiationMean[i];
}

double schneemodellklasse::SaturationVapourPressure(double temperature) {
    // The Magnus form over ice, with the temperature in degC and not in the kelvin of
    // kMeltingPoint. At 0 the exponent vanishes and the result is 6.1078 hPa; at -10 it is about
    // 2.59 hPa.
    return 6.1078 * std::exp(21.874 * temperature / (temperature + 265.5));
}

int schneemodellklasse::GetMethod() { return flowControl > 0 ? method : 0; }

// Has to be set before BindLayeredSnowStacks, which binds the temperature stack and sizes
// startedLayers only when the flag is on. Set later, the layers would go on without temperatures.
void schneemodellklasse::SetHeatTransferActive(bool active) { heatTransferActive = active; }

bool schneemodellklasse::IsHeatTransferActive() { return heatTransferActive; }

bool schneemodellklasse::IsLayeredSnowActive() { return layeredSnowActive; }

void schneemodellklasse::SetDumpMode(bool dumpModeIn, bool closeAfterDumpIn, bool repairAfterDumpIn,
                                     long maxDumpFilesIn) {
    dumpMode = dumpModeIn;
    closeAfterDump = closeAfterDumpIn;
    repairAfterDump = repairAfterDumpIn;
    // A limit of 0 means no limit on the number of files. The other three settings matter only
    // while dumpMode is on, since the check returns at once without it.
    maxDumpFiles = maxDumpFilesIn;
}

}  // namespace fluvor
