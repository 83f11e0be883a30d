// Construction of the interception model: its section, the grids it binds,
// the stores and outputs it registers and their statistics.
#include "evapo/interzeptionsmodellklasse.h"

#include <algorithm>

#include "framework/grid_table.h"
#include "framework/out_of_range.h"
#include "framework/process_model_support.h"
#include "tables/landuse_entry_lookup.h"

namespace fluvor {

namespace {

// These codes are thrown as plain int values. The constructor's int handler copies them into
// errorCode, so the caller can tell the cause of a failed construction.
constexpr int kNoFreeGrid = 12;
constexpr int kOpenError = 28;
constexpr int kMissingSnowGrid = 1160;
constexpr int kInvalidMethod = 1161;
constexpr int kArcVegFractions = 1400;
// The canopy block is searched for among the entries up to this one, so
// that its fifteen grids stay inside the table.
constexpr int kLastCanopyBlockStart = 985;

// Table names of the canopy grids, indexed by the Canopy enumerators. RegisterCanopyGrids passes
// entry k together with canopy[k] and canopyOut[k], so a changed order here would publish a grid
// under another grid's name.
const char* const kCanopyNames[interzeptionsmodellklasse::kCanopyGrids] = {"Snow_canopy_load",
                                                                           "Snow_canopy_albedo",
                                                                           "Snow_canopy_age",
                                                                           "Snow_canopy_sublim",
                                                                           "Snow_canopy_unload_solid",
                                                                           "Snow_canopy_unload_liquid",
                                                                           "Snow_canopy_temperature",
                                                                           "Snow_canopy_rh",
                                                                           "Snow_canopy_rad",
                                                                           "Snow_canopy_wind",
                                                                           "Snow_canopy_IR_radiation",
                                                                           "Canopy_Energy_balance",
                                                                           "CEB_Canopy_Temperature",
                                                                           "CEB_Canopy_Temperature_Old",
                                                                           "CEB_DUMMY"};

// Captions of the canopy statistics, in the same order as kCanopyNames because both are indexed by
// the same k. The caption at kLongwave is not used, since RegisterCanopyGrids opens no statistic
// for that grid.
const char* const kCanopyCaptions[interzeptionsmodellklasse::kCanopyGrids] = {"SCN_LOAD_in_mm",
                                                                              "SCN_ALBEDO_Dimensionless",
                                                                              "SCN_AGE_Number_of_time_steps_per_day",
                                                                              "SCN_SUBLIMATION_mm_per_time_step",
                                                                              "SCN_SNOW_Throughfall_mm_per_time_step",
                                                                              "SCN_Output_rain_mm_per_time_step",
                                                                              "SCN_sub-canopy_temperature",
                                                                              "SCN_sub-canopy_relative_humidity",
                                                                              "SCN_sub-canopy_shortwave_radiation",
                                                                              "SCN_sub-canopy_windspeed",
                                                                              "",
                                                                              "CEB_canopy_energy_balance",
                                                                              "CEB_canopy_temperature",
                                                                              "CEB_canopy_temperature_old",
                                                                              "CEB_dummy"};

}  // namespace

// The try block encloses the base class initializer as well, so a failure there also reaches the
// handlers below. The order of the steps matters: the settings decide which grids are bound and
// registered, and the layer count sizes every per-layer vector.
interzeptionsmodellklasse::interzeptionsmodellklasse(int& errorCode, const ModuleContext& context,
                                                     StatisticsRegistryEntry* statisticsRegistry,
                                                     int statisticsCapacity, const std::string& sectionName) try
    : teilmodellklasse(ContextWithSection(errorCode, context, sectionName)) {
    SwitchOffInRoutingOnlyMode();
    // A model that is switched off stays without settings, grids and statistics. DeleteModule,
    // CreateTracerGrids, FlushStatistics and GetMethod therefore test flowControl before they use
    // any of these.
    if (flowControl == 0) return;
    WriteEntry("DEBUG: file ", "interzep", ", compiled at ", __DATE__, ", ", __TIME__, "[end-entry]");
    BindMpiGrids();
    // The layer count must be known before ReadArcVegSwitch and BindGrids, which both loop over
    // the layers to build grid names.
    layers = LanduseLayerCount(multiLayerLanduseTable);
    ReadSettings();
    ReadArcVegSwitch();
    BindGrids();
    // The destructor does not run for an object whose constructor throws, and the registered grids
    // are raw matrices. They are released here before the exception moves on, also when only some
    // of them had been created.
    try {
        RegisterLayerGrids(statisticsRegistry, statisticsCapacity);
        if (canopySnow) RegisterCanopyGrids(statisticsRegistry, statisticsCapacity);
    } catch (...) {
        ReleaseGrids();
        throw;
    }
    glacier = BindGlacierAndResponseUnits(*this, spinUpSwitch);
} catch (int code) {
    // A handler of a constructor's try block rethrows when it reaches its end. The caller thus
    // gets the code twice: in errorCode and as the int exception that continues from here.
    errorCode = code;
} catch (...) {
    // Exceptions of other types are turned into an int, so that a caller who catches int sees
    // these failures too.
    errorCode = kUnexpectedConstructionError;
    throw kUnexpectedConstructionError;
}

// The grids held as raw pointers are not freed here. DeleteModule has to be called first to give
// them back.
interzeptionsmodellklasse::~interzeptionsmodellklasse() = default;

// Takes three entries in a fixed order: the grid's file name, its write code, then the statistics
// file name together with its code. The calls in ReadSettings have to follow the order of the
// entries in the control file.
void interzeptionsmodellklasse::ReadOutput(Output& out, const std::string& nameText, const std::string& codeText,
                                           const std::string& statText) {
    ReadValue(controlFile, "%s", &out.fileName, nameText, scratch2);
    ReadValue(controlFile, "%d", &out.writeCode, codeText, scratch2);
    ReadTwoValues(controlFile, "%s%d", &out.statFileName, &out.statCode, statText, scratch2);
}

void interzeptionsmodellklasse::ReadSettings() {
    ReadValue(controlFile, "%d", &method, " method for ", scratch2);
    static const int kMethods[] = {1, 2, 11, 12, 21, 22, 31, 32};
    if (std::find(std::begin(kMethods), std::end(kMethods), method) == std::end(kMethods)) {
        WriteEntry("FATAL: method ", method,
                   " is not supported in interception model (use one of 1, 2, 11, 12, 21, 22, 31, 32)", "[end-entry]");
        throw kInvalidMethod;
    }
    // The thresholds rely on the list of accepted methods: 21 and 22 switch on the canopy snow
    // only, 31 and 32 also the energy balance, and 1, 2, 11 and 12 neither. The energy balance
    // thus implies the canopy snow, on which RegisterCanopyGrids depends.
    canopySnow = method >= 21;
    energyBalance = method >= 31;
    ReadOutput(throughfallOut, "name outflow grid for ", "write code outflow grid for ",
               "name outflow statistics file for ");
    ReadOutput(evaporationOut, "name potential interception evaporation grid for ",
               "write code potential interception evaporation grid for ",
               "name potential interception statistics file for ");
    ReadOutput(storageOut, "name interception storage grid for ", "write code interception storage grid for ",
               "name interception storage statistics file for ");
    // The comparison below is negated so that a NaN is refused as well, which a plain test for
    // values below 0 would let through. A thickness of exactly 0 is accepted.
    ReadValue(controlFile, "%lf", &maxWaterThickness,
              "parameter interception storage maximum water layer thickness for ", scratch2);
    // The capacity of a canopy store: below 0 it would evaporate water it
    // never held.
    if (!(maxWaterThickness >= 0))
        RefuseOutOfRange(writer, controlFile, "[interception_model] the maximum water layer thickness (mm per unit "
                         "of leaf area)", maxWaterThickness, "it must not be below 0");
    // Only the value 1 makes the model read its start states from files. With any other value,
    // RegisterLayerGrids and RegisterCanopyGrids create the grids with fixed start values.
    ReadValue(controlFile, "%d", &readGrid, "readgrid parameter for ", scratch2);
    // The tracers' concentrations are read with the model's other states.
    readGrids = readGrid == 1 ? 1 : 0;
    if (canopySnow) {
        struct Key {
            Canopy grid;
            const char* words;
        };
        // The table gives the order of reading, which differs from the order in kCanopyNames; the
        // enumerator in each row selects where the result goes. Load, age, albedo and sublimation
        // share the same words, so only their position tells them apart.
        static const Key kKeys[] = {{kTemperature, "sub-canopy temperature"},
                                    {kHumidity, "sub-canopy relative humidity"},
                                    {kRadiation, "sub-canopy shortwave radiation"},
                                    {kWind, "sub-canopy windspeed"},
                                    {kLoad, "snow canopy load"},
                                    {kAge, "snow canopy load"},
                                    {kAlbedo, "snow canopy load"},
                                    {kSublimation, "snow canopy load"},
                                    {kUnloadSolid, "snow canopy unload (snow)"},
                                    {kUnloadLiquid, "snow canopy liquid water output"}};
        for (const Key& key : kKeys) {
            const std::string words = key.words;
            const std::string stat = key.grid == kTemperature ? "name sub-canopy stemperature statistics file for "
                                                              : "name " + words + " statistics file for ";
            ReadOutput(canopyOut[key.grid], "name " + words + " grid for ", "write code " + words + " grid for ", stat);
        }
        ReadValue(controlFile, "%lf", &minLai,
                  "minimum LAI value above which the snow canopy model will be started for", scratch2);
        ReadValue(controlFile, "%lf", &minRoughness,
                  "minimum z0 value above which the snow canopy model will be started for", scratch2);
        ReadValue(controlFile, "%lf", &laiScaling, "LAI scaling factor for the snow canopy model for", scratch2);
        // No entry is read for this grid, so its file name is set here. Its write code keeps its
        // initial value, and it has no statistics file.
        canopyOut[kLongwave].fileName = "SCN_IR";
    }
    if (energyBalance) {
        // The four grids are read with identical texts, so their order in this list alone decides
        // which entry belongs to which grid.
        for (const Canopy grid : {kEnergyBalance, kCanopyTemperature, kCanopyTemperatureOld, kDummy})
            ReadOutput(canopyOut[grid], "name canopy energy balance grid for ",
                       "write code canopy energy balance grid for ",
                       "name canopy energy balance output statistics file for ");
    }
}

// Must run after ReadSettings, because it gives up the position in the control file and leaves the
// file closed. Reopening makes the search for the section start at the top, wherever the section
// stands relative to the model's own.
void interzeptionsmodellklasse::ReadArcVegSwitch() {
    controlFile.Close();
    if (!controlFile.Open(controlFilePath)) {
        WriteEntry("FATAL: error opening ", controlFilePath, "[end-entry]");
        throw kOpenError;
    }
    // The section is optional. Without it arcVegSwitch keeps its initial value and no fraction
    // grid is looked for.
    if (FindSection("[ArcVegIntegration]", false)) {
        ReadValue(controlFile, "%d", &arcVegSwitch, "", scratch2);
        if (arcVegSwitch > 0) {
            bool all = true;
            // FindGrid stands to the left of the && so that it is called for every layer, even
            // after one was missing. With three layers and the first grid absent, layers 2 and 3
            // are still looked up; with the operands swapped the search would end after the first.
            for (int l = 1; l <= layers; ++l) all = FindGrid("ArcVeg_Fraction_" + std::to_string(l), false) && all;
            if (!all) {
                WriteEntry(
                    "FATAL: ERROR in initializing interception: [ArcVegIntegration] is active but there are "
                    "no or not all fraction grids found as standard grids (ArcVeg_Fraction_1..n according to "
                    "the number of land use layers)",
                    "[end-entry]");
                throw kArcVegFractions;
            }
        }
    }
    controlFile.Close();
}

// Collects pointers to grids that are already in the table. They are borrowed: ReleaseGrids frees
// only what the two Register methods created, so nothing bound here may be added to it.
void interzeptionsmodellklasse::BindGrids() {
    auto grid = [this](const std::string& gridName) { return (*gridTable)[GetGridIndex(gridName)].grid; };
    // The vectors are indexed by layer number and have one slot more than there are layers. With
    // three layers and from = 1, landuse1 to landuse3 fill slots 1 to 3 and slot 0 stays null;
    // with from = 0, slot 0 is filled too, as for pot_transpiration0.
    auto perLayer = [&](std::vector<double**>& v, const char* base, int from) {
        v.assign(layers + 1, nullptr);
        for (int l = from; l <= layers; ++l) v[l] = grid(base + std::to_string(l));
    };
    perLayer(landuse, "landuse", 1);
    perLayer(leafAreaIndex, "leaf_area_index", 1);
    perLayer(coverage, "vegetation_coverage_degree", 1);
    perLayer(roughness, "RoughnessLength", 1);
    perLayer(canopyResistance, "SurfaceCanopyResistance", 1);
    perLayer(interceptionResistance, "SurfaceIntercepResistance", 1);
    // Sized even when the integration is off, so that an index up to the layer count stays in
    // range and yields a null pointer.
    arcVegFraction.assign(layers + 1, nullptr);
    if (arcVegSwitch > 0)
        for (int l = 1; l <= layers; ++l) arcVegFraction[l] = grid("ArcVeg_Fraction_" + std::to_string(l));
    perLayer(potTranspiration, "pot_transpiration", 0);
    perLayer(potInterception, "potential_InterceptionEvap", 0);
    perLayer(realTranspiration, "real_transpiration", 0);
    // Methods 1 and 2 can take the outflow of the snow cover as their water input, with
    // precipitation as the alternative. Precipitation is named twice only because the lookup takes
    // three names. The other methods use precipitation directly.
    if (method == 1 || method == 2) {
        waterInput = (*gridTable)[GetOneOfThreeGrids("snowcover_outflow", "precipitation", "precipitation")].grid;
    } else {
        waterInput = grid("precipitation");
    }
    if (canopySnow) {
        airTemperature = (*gridTable)[GetOneOfThreeGrids("corr_temperature", "temperature", "temperature_14")].grid;
        radiation = grid("AspectCorrectedGlobalRadiation");
        wind = grid("wind_speed");
        humidity = grid("air_humidity");
        cloudinessGrid = grid("cloudiness");
        // Number of time steps in a day, with timeStep in minutes: 60 gives 24, 180 gives 8, and
        // 10 gives 144, which is cut to 24 below. A timeStep of 0 or less gives 0 instead of a
        // division by zero, and one longer than a day also gives 0.
        int capacity = timeStep > 0 ? 1440 / timeStep : 0;
        // Steps shorter than an hour push one grid an hour: a day of them.
        if (capacity > 24) capacity = 24;
        temperatureStack = std::make_unique<GridStack>(capacity, firstOwnRow, lastOwnRow, nrows, ncols);
        temperatureStack->emptyValue = nodata;
    }
    if (energyBalance) {
        struct Required {
            const char* gridName;
            const char* message;
            double*** target;
        };
        // The rows hold addresses of this object's members, so the table must not be made static:
        // a second model would then write into the first one's pointers.
        const Required required[] = {
            {"albedo",
             "FATAL: Albedo not available in advanced snow interception model with canopy energy balance (should be "
             "available when an extended snow model is used)",
             &snowAlbedo},
            {"snow_storage_total",
             "FATAL: total snow storage not available in advanced snow interception model with canopy energy "
             "balance (use any snow model to have this grid been created for you)",
             &snowTotal},
            {"surftemp",
             "FATAL: snow surface temperatur not available in advanced snow interception model with canopy energy "
             "balance (in snow model, an energy balance approach should be used)",
             &surfaceTemperature}};
        for (const Required& r : required) {
            // Index 0 means that the grid was not found. The quiet lookup is used so that the
            // message can name the snow model setting that provides the grid.
            const int i = FindGrid(r.gridName, false);
            if (i == 0) {
                WriteEntry(r.message, "[end-entry]");
                throw kMissingSnowGrid;
            }
            *r.target = (*gridTable)[i].grid;
        }
    }
    elevation = grid("[elevation_model]");
}

// Allocates a grid for the process's own rows and columns 1 to ncols. Cells outside the zones get
// nodata, and without a zone grid every cell does. The caller owns the result and must free it
// with the same bounds, as ReleaseGrids does.
double** interzeptionsmodellklasse::NewGrid(double initial) {
    double** g = matrix(firstOwnRow, lastOwnRow, 1, ncols, nrows);
    for (int r = firstOwnRow; r <= lastOwnRow; ++r)
        for (int c = 1; c <= ncols; ++c) g[r][c] = (zoneGrid == nullptr || zoneGrid[r][c] == nodata) ? nodata : initial;
    return g;
}

// Creates storage, evaporation and throughfall for the indices 0 to layers, which takes 3 *
// (layers + 1) entries in a row. With three layers and f = 100 these are entries 100 to 111, the
// last being f + 3 * 3 + 2.
void interzeptionsmodellklasse::RegisterLayerGrids(StatisticsRegistryEntry* registry, int capacity) {
    const int f = gridTable->FirstFreeEntry();
    // The three grids of every layer must fit below the end of the table.
    if (f >= GridTable::kFull || f + 3 * layers + 2 > GridTable::kFull - 1) {
        WriteEntry("FATAL: no free grid left", GridTable::kFull, "[end-entry]");
        throw kNoFreeGrid;
    }
    const int L = layers;
    // All slots are set to null and index 0 before the first grid is made. If the loop below stops
    // halfway, ReleaseGrids can then tell the finished grids from those never created.
    storage.assign(L + 1, nullptr);
    evaporation.assign(L + 1, nullptr);
    throughfall.assign(L + 1, nullptr);
    storageIndex.assign(L + 1, 0);
    evaporationIndex.assign(L + 1, 0);
    throughfallIndex.assign(L + 1, 0);
    evaporationStat.resize(L + 1);
    storageStat.resize(L + 1);
    throughfallStat.resize(L + 1);
    for (int i = 0; i <= L; ++i) {
        const std::string n = std::to_string(i);
        // Storage is the only one of the three that carries over from an earlier run. It is read
        // from the same file name under which it is registered below; evaporation and throughfall
        // start at 0.
        if (readGrid == 1) {
            storage[i] = ReadOwnRowsGrid(LayerFileName(storageOut.fileName, i));
        } else {
            storage[i] = NewGrid(0.0);
        }
        // Each index owns three neighbouring entries: with f = 100, index 2 has its storage at
        // 106, evaporation at 107 and throughfall at 108. The entry is noted before RegisterGrid,
        // so that ReleaseGrids can free it even if the registration throws.
        storageIndex[i] = f + 3 * i;
        RegisterGrid(f + 3 * i, LayerFileName(storageOut.fileName, i), storage[i], nullptr, 0,
                     "interception_storage" + n, storageOut.writeCode, firstOwnRow, lastOwnRow);
        evaporation[i] = NewGrid(0.0);
        evaporationIndex[i] = f + 3 * i + 1;
        RegisterGrid(f + 3 * i + 1, LayerFileName(evaporationOut.fileName, i), evaporation[i], nullptr, 0,
                     "interception_evaporation" + n, evaporationOut.writeCode, firstOwnRow, lastOwnRow);
        throughfall[i] = NewGrid(0.0);
        throughfallIndex[i] = f + 3 * i + 2;
        RegisterGrid(f + 3 * i + 2, LayerFileName(throughfallOut.fileName, i), throughfall[i], nullptr, 0,
                     "throughfall" + n, throughfallOut.writeCode, firstOwnRow, lastOwnRow);
        evaporationStat[i].Open(*this, timeInterval, LayerFileName(evaporationOut.statFileName, i),
                                evaporationOut.statCode, "interception_evaporation_in_mm_layer_" + n + "_", name, 5,
                                registry, capacity);
        storageStat[i].Open(*this, timeInterval, LayerFileName(storageOut.statFileName, i), storageOut.statCode,
                            "interception_storage_in_mm_layer_" + n + "_", name, 5, registry, capacity);
        throughfallStat[i].Open(*this, timeInterval, LayerFileName(throughfallOut.statFileName, i),
                                throughfallOut.statCode, "throughfall_in_mm_layer_" + n + "_", name, 5, registry,
                                capacity);
    }
}

// Places the canopy grids as one block, starting at the first table entry without a name. It runs
// after RegisterLayerGrids, so that the layer grids already have their entries when this search
// begins.
void interzeptionsmodellklasse::RegisterCanopyGrids(StatisticsRegistryEntry* registry, int capacity) {
    // The search starts at entry 1, which leaves 0 free to mean that no start was found. The
    // latest start, 985, puts the fifteenth grid at 985 + 14 = 999.
    int g = 0;
    for (int i = 1; i <= kLastCanopyBlockStart; ++i)
        if (!(*gridTable)[i].gridName) {
            g = i;
            break;
        }
    if (g == 0) {
        WriteEntry("FATAL: no free grid left", GridTable::kFull, "[end-entry]");
        throw kNoFreeGrid;
    }
    // The enumerator kEnergyBalance serves as a count here: it equals the number of canopy grids
    // before it. The grids that belong to the energy balance must therefore stay at the end of the
    // enumeration.
    const int count = energyBalance ? kCanopyGrids : kEnergyBalance;
    for (int k = 0; k < count; ++k) {
        // These four grids hold states that the next step builds on, so they are read when a run
        // continues. The old canopy temperature is reached only with the energy balance, since k
        // otherwise ends before it.
        const bool read = readGrid == 1 && (k == kLoad || k == kAlbedo || k == kAge || k == kCanopyTemperatureOld);
        if (read) {
            canopy[k] = ReadOwnRowsGrid(canopyOut[k].fileName);
        } else {
            // The albedo starts at 0.2 within the zones, the other grids at 0. NewGrid keeps
            // nodata outside the zones in both cases.
            canopy[k] = NewGrid(k == kAlbedo ? 0.2 : 0.0);
        }
        canopyIndex[k] = g + k;
        RegisterGrid(g + k, canopyOut[k].fileName, canopy[k], nullptr, 0, kCanopyNames[k], canopyOut[k].writeCode,
                     firstOwnRow, lastOwnRow);
    }
    for (int k = 0; k < count; ++k) {
        // ReadSettings sets no statistics file for this grid. Its writer stays empty, which is why
        // FlushStatistics tests each writer before use.
        if (k == kLongwave) continue;
        canopyStat[k].Open(*this, timeInterval, canopyOut[k].statFileName, canopyOut[k].statCode, kCanopyCaptions[k],
                           name, 5, registry, capacity);
    }
}

// Serves both the failed construction and DeleteModule. Each released pointer is set to null and
// its index to 0, so a second call finds nothing left to free.
void interzeptionsmodellklasse::ReleaseGrids() {
    auto release = [this](double**& grid, int& index) {
        if (grid == nullptr) return;
        // The table entry is given up before the matrix is freed, so that the table does not point
        // to freed memory. Index 0 means that no entry was assigned, and then only the memory is
        // returned.
        if (index != 0) FreeGrid(index);
        free_matrix(grid, firstOwnRow, lastOwnRow, 1, ncols);
        grid = nullptr;
        index = 0;
    };
    temperatureStack.reset();
    for (int k = 0; k < kCanopyGrids; ++k) {
        canopyStat[k].writer.reset();
        release(canopy[k], canopyIndex[k]);
    }
    evaporationStat.clear();
    storageStat.clear();
    throughfallStat.clear();
    // The length of storage stands for all three vectors, as RegisterLayerGrids sizes them
    // together. It is 0 if that method gave up before sizing them, for instance because the table
    // was full.
    for (std::size_t i = 0; i < storage.size(); ++i) {
        release(storage[i], storageIndex[i]);
        release(evaporation[i], evaporationIndex[i]);
        release(throughfall[i], throughfallIndex[i]);
    }
}

// The model's own grids are released before the base class cleans up. A model that is off has
// created none, but the base class part runs in either case.
void interzeptionsmodellklasse::DeleteModule() {
    if (flowControl != 0) ReleaseGrids();
    modelobject::DeleteModule();
}

void interzeptionsmodellklasse::CreateTracerGrids(int& errorCode, int tracerCountIn, TracerSpec* tracerSettingsIn,
                                                  StatisticsRegistryEntry* statisticsRegistry, int registryCount) {
    teilmodellklasse::CreateTracerGrids(errorCode, tracerCountIn, tracerSettingsIn, statisticsRegistry, registryCount);
    // A model that is off moves no tracer and needs no inflow.
    if (errorCode != 0 || flowControl == 0) return;
    try {
        // Tracers are counted from 1, as layers are; slot 0 stays null so that the tracer number
        // can be used as the index.
        tracerInflow.assign(static_cast<std::size_t>(tracerCount) + 1, nullptr);
        for (int t = 1; t <= tracerCount; ++t) {
            // For tracer 2 the candidates are concflux_tracer_2_snow_model,
            // concflux_tracer_2_irrigation and concflux_tracer_2_input. The grid found is borrowed
            // from the table.
            const std::string prefix = "concflux_tracer_" + std::to_string(t) + "_";
            tracerInflow[static_cast<std::size_t>(t)] =
                (*gridTable)[GetOneOfThreeGrids(prefix + "snow_model", prefix + "irrigation", prefix + "input")].grid;
        }
    } catch (int code) {
        // Unlike in the constructor, the exception ends here, so the caller has to check
        // errorCode. Entries of tracerInflow after the failed tracer are still null.
        errorCode = code;
    } catch (...) {
        errorCode = kUnexpectedConstructionError;
    }
}

void interzeptionsmodellklasse::DeleteTracerGrids() {
    // Only the pointers are dropped, because the inflow grids were looked up in the table and not
    // created here.
    tracerInflow.clear();
    teilmodellklasse::DeleteTracerGrids();
}

// Passes over writers that do not exist, such as those of canopy grids that the chosen method does
// not register.
void interzeptionsmodellklasse::FlushStatistics() {
    if (flowControl == 0) return;
    for (std::size_t i = 0; i < evaporationStat.size(); ++i)
        for (Statistic* s : {&evaporationStat[i], &storageStat[i], &throughfallStat[i]})
            if (s->writer) s->writer->Flush();
    for (Statistic& s : canopyStat)
        if (s.writer) s.writer->Flush();
    // The second bound covers a tracer count that is set while tracerGrids holds fewer entries,
    // for instance none. Tracers without statistics are skipped.
    for (int t = 1; t <= tracerCount && static_cast<std::size_t>(t) < tracerGrids.size(); ++t)
        if (const auto& statistics = tracerGrids[static_cast<std::size_t>(t)].statistics) statistics->Flush();
}

int interzeptionsmodellklasse::GetMethod() {
    // The result 0 marks a model that is off. It cannot be confused with a real method, since
    // ReadSettings accepts none below 1.
    return flowControl > 0 ? method : 0;
}

}  // namespace fluvor
