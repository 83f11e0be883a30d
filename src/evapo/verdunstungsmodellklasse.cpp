// Construction of the evapotranspiration model: its section, checks, input
// grids and open-water settings.
#include "evapo/verdunstungsmodellklasse.h"

#include <cmath>
#include <cstdio>

#include "config/keyed_lines.h"
#include "evapo/et_kernels.h"
#include "framework/grid_table.h"
#include "framework/key_spelling.h"
#include "framework/process_model_support.h"
#include "tables/landuse_entry_lookup.h"

namespace fluvor {

namespace {

// These codes are thrown as plain int. During construction the int handler of the constructor
// copies them into errorCode unchanged; from InitLakeModel, which runs outside that handler, they
// go straight to the caller. kOpenError has two uses: a control file that cannot be opened, and
// lakes switched on without a ponding grid.
constexpr int kSettingsError = 10;
constexpr int kOpenError = 28;
constexpr int kLayeredMethod = 44;
constexpr int kMonthlyValues = 45;
constexpr int kMissingInput = 46;
constexpr int kLakeInitMethod = 211;
constexpr int kArcVegFractions = 1400;

const char* const kEtHead = "FATAL: \n---------------------- error in evapotranspiration model ------------------- \n";
const char* const kRule = "\n\n-----------------------------------------------------------------------\n";

}  // namespace

// The function-try-block also covers the base class initializer, so a failure while the section is
// being set up is reported in the same way. The steps depend on each other: the layer count comes
// before the settings that are checked against it, and the method and the ArcVeg switch must be
// known before BindInputs chooses the grids.
verdunstungsmodellklasse::verdunstungsmodellklasse(int& errorCode, const ModuleContext& context,
                                                   StatisticsRegistryEntry* statisticsRegistry, int statisticsCapacity,
                                                   const std::string& sectionName) try
    : teilmodellklasse(ContextWithSection(errorCode, context, sectionName)) {
    // Comes before the test of flowControl, so that the value it leaves is the one that decides.
    // With 0 the constructor ends normally: no settings are read and no grids are bound, which is
    // why several later methods test flowControl again.
    SwitchOffInRoutingOnlyMode();
    if (flowControl == 0) return;
    WriteEntry("file ", "etpetr.cpp", ", compiled at ", __DATE__, ", ", __TIME__, "[end-entry]");
    BindMpiGrids();
    // ReadSettings, ReadArcVegSwitch and BindInputs all use this count: for the check of the
    // method, for the names of the fraction grids and for the size of the per-layer vectors.
    layers = LanduseLayerCount(multiLayerLanduseTable);
    ReadSettings(statisticsRegistry, statisticsCapacity);
    CheckSettings();
    ReadArcVegSwitch();
    BindInputs();
    // When a constructor throws, the destructor of the object does not run. Outputs registered
    // before the failure must therefore be released here, before the exception goes on to the
    // outer handlers.
    try {
        RegisterOutputs(statisticsRegistry, statisticsCapacity);
    } catch (...) {
        ReleaseOutputs();
        throw;
    }
    glacier = BindGlacierAndResponseUnits(*this, spinUpSwitch);
} catch (int code) {
    // No throw is needed here: at the end of a handler of a constructor's function-try-block the
    // language rethrows the current exception, so the caller gets the code both in errorCode and
    // as the exception.
    errorCode = code;
} catch (...) {
    // Any exception that is not an int is replaced by one fixed code, so that callers only have to
    // catch int.
    errorCode = kUnexpectedConstructionError;
    throw kUnexpectedConstructionError;
}

verdunstungsmodellklasse::~verdunstungsmodellklasse() = default;

// Takes three entries in a fixed order: grid file name, write code, then statistics file name and
// statistics code together. The three texts only label the entries, so a missing entry shifts the
// meaning of what follows it.
void verdunstungsmodellklasse::ReadOutput(Output& out, const char* nameText, const char* codeText,
                                          const char* statText) {
    ReadValue(controlFile, "%s", &out.fileName, nameText, scratch2);
    ReadValue(controlFile, "%d", &out.writeCode, codeText, scratch2);
    ReadTwoValues(controlFile, "%s%d", &out.statFileName, &out.statCode, statText, scratch2);
}

// Fills indices 1 to 12 from the control file and then wraps the year around: index 0 repeats
// December and index 13 repeats January. A lookup of the month before or after the current one
// thus stays inside the 14 values without a special case at the turn of the year.
void verdunstungsmodellklasse::ReadMonthly(double values[14], const char* what, const char* methodName) {
    for (int m = 1; m <= 12; ++m) {
        // The values are read one by one, so text found in place of a number, say after eleven
        // values, stops the run with code 45 instead of leaving a month unset.
        if (controlFile.Scan("%lf", {&values[m]}) != 1) {
            WriteEntry(kEtHead, "there have to be 12 (monthly) values for the ", what, " for \n", methodName,
                       " in the control file.", kRule, "[end-entry]");
            throw kMonthlyValues;
        }
    }
    values[0] = values[12];
    values[13] = values[1];
}

// The entries have no keys up to the last line; their order here is the order required in the
// section. A read that is added, dropped or moved changes the meaning of all entries after it.
void verdunstungsmodellklasse::ReadSettings(StatisticsRegistryEntry*, int) {
    ReadValue(controlFile, "%d", &method, "Methode fuer ", scratch2);
    // Methods above 1 work with a single vegetation layer, so more layers are fatal. A time step
    // below 1440 minutes only gives a warning, and the run goes on.
    if (method > 1) {
        if (layers > 1) {
            WriteEntry(kEtHead,
                       "\nModelling evapotranspiration after HAMON, WENDLING or HAUDE is only possible\nfor "
                       "unlayered Vegetation. Actual parameters: method: ",
                       method, ", number of layers: ", layers, kRule, "[end-entry]");
            throw kLayeredMethod;
        }
        if (timeInterval < 1440) {
            WriteEntry(
                "WARNING: \n---------------------- error in evapotranspiration model ------------------- \n"
                "\nModelling evapotranspiration after HAMON, WENDLING or HAUDE should only be used\nfor daily "
                "time steps or larger. The actual time step is less than 1440 min.\nactual parameters: "
                "method: ",
                method, ", timestep: ", timeInterval, " minutes", kRule, "[end-entry]");
        }
    }
    // Both monthly sets are read whatever the method is, so the section must contain them even
    // when the chosen method does not use them.
    ReadMonthly(hamonFactors, "PEC-parameter", "HAMON-evaporation");
    ReadMonthly(haudeFactors, "fh-parameter", "HAUDE-evaporation");
    ReadValue(controlFile, "%lf", &coastFactor, "fk - Coastfactor (WENDLING) for", scratch2);
    ReadOutput(etpOut, "Name of the ETP-Grids for ", "Writegrid ETP for ", "Name of ETP-stat.file for ");
    ReadOutput(etrOut, "Name of the ETR-Grids for ", "Writegrid ETR for    ", "Name of the ETR-stat.file for ");
    ReadOutput(evapOut, "Name of the evaporation_potential-grid for ", "Writegrid EVAP for    ",
               "Name of the evaporation_potential-stat.files for ");
    ReadOutput(evarOut, "Name of the evaporation_real grid for ", "Writegrid evaporation real for    ",
               "Name of the evaporation_real-stat.files for ");
    ReadOutput(snowOut, "Name of the snow evaporation grid for ", "Writegrid snow evaporation for    ",
               "Name of the evaporation_real-stat.files for ");
    ReadOutput(eipOut, "Name of the EIP-Grids for ", "Writegrid ETP for ", "Name of EIP-stat.file for ");
    ReadTwoValues(controlFile, "%s%d", &radiationStat.statFileName, &radiationStat.statCode,
                  "Name of the RGEX-stat.file for ", scratch2);
    // Plain lines of numbers; what follows them on a line is description.
    double* a = radiationCoefficients;
    double* cs = sunshineCoefficients;
    controlFile.Scan("%lf%lf%lf%lf", {&a[0], &a[1], &a[2], &a[3]});
    controlFile.ReadRestOfLine(scratch2);
    controlFile.Scan("%lf%lf%lf%lf", {&cs[0], &cs[1], &cs[2], &cs[3]});
    controlFile.ReadRestOfLine(scratch2);
    controlFile.Scan("%lf%lf", {&transmissivityMean, &transmissivityAmplitude});
    controlFile.ReadRestOfLine(scratch2);
    controlFile.Scan("%lf", {&amplitudeHeightScale});
    controlFile.ReadRestOfLine(scratch2);
    for (int m = 1; m <= 12; ++m) controlFile.Scan("%lf", {&monthlyAmplitude[m]});
    controlFile.ReadRestOfLine(scratch2);
    // The same wrap around the year as in ReadMonthly: December before January at index 0, January
    // after December at index 13.
    monthlyAmplitude[0] = monthlyAmplitude[12];
    monthlyAmplitude[13] = monthlyAmplitude[1];
    if (controlFile.Scan("%lf%lf", {&dayFraction, &annualVariability}) != 2) {
        WriteEntry("FATAL: error reading fraction for temperature amplitude for day/night\n",
                   "or the annual variability\n", "[end-entry]");
        throw kSettingsError;
    }
    controlFile.ReadRestOfLine(scratch2);
    // Defaults for a line that may be left blank. The line is still consumed, so it must keep its
    // place: the Hamon key is looked for only in the line after it.
    cloudinessStat.statFileName = "cloudiness";
    cloudinessStat.statCode = 0;
    std::string line;
    controlFile.ReadRestOfLine(line);
    if (line.size() >= 3) {
        // Room for the 2400 characters that the format admits plus the terminating zero; the two
        // numbers must be changed together. Inside this block the array hides the member of the
        // same name, which the messages further down use again.
        char name[2401] = {};
        int code = 0;
        // One converted item is enough: "cloud.txt 5" gives the name and code 5, while "cloud.txt"
        // alone keeps code 0.
        if (std::sscanf(line.c_str(), "%2400s%d", name, &code) >= 1) {
            cloudinessStat.statFileName = name;
            cloudinessStat.statCode = code;
        }
    }
    line.clear();
    controlFile.ReadRestOfLine(line);
    // The search below matches upper and lower case exactly, so a key in another spelling would
    // simply not be found there. That is why this check has to come first.
    RefuseKeyInOtherCase(writer, line, {"HamonCorrectionOpenWater"}, "[" + name + "]");
    // The conditions are tested from left to right: only a line with both the key and an equals
    // sign is parsed, and only a failed parse is an error. Without the key the member keeps the
    // value it had.
    if (line.find("HamonCorrectionOpenWater") != std::string::npos && line.find('=') != std::string::npos &&
        !KeyedDouble(line, hamonCorrectionOpenWater))
        ControlFileError("value of HamonCorrectionOpenWater in [" + name + "]", name);
}

// Checks the numbers ReadSettings has read and derives two more from them, nightFraction and
// sunshineThreshold. It has to run after all settings are read; the first violation is written out
// and thrown as code 10.
void verdunstungsmodellklasse::CheckSettings() {
    if (dayFraction < 0.0 || dayFraction > 1.0) {
        WriteEntry(
            "FATAL: \n---------------------------- error in control file --------------------\n\nThe splitting "
            "of the temperature amplitude between day and night\nhas to be done in a way that the fraction "
            "for the bright day is between 0..1\nread: amplitude_fraction_day: ",
            dayFraction, kRule, "[end-entry]");
        throw kSettingsError;
    }
    // The two fractions add up to 1, so only the day share is read: 0.6 for the day leaves 0.4 for
    // the night. The range check above keeps both between 0 and 1.
    nightFraction = 1.0 - dayFraction;
    const double* a = radiationCoefficients;
    if (a[0] < 0.05) {
        WriteEntry("FATAL: fraction of diffuse radiation is too small: ", a[0], " (should be 0.05 ... 0.5)\n",
                   "[end-entry]");
        throw kSettingsError;
    }
    if (a[0] > 0.5) {
        WriteEntry("FATAL: fraction of diffuse radiation is too large: ", a[0], " (should be 0.05 ... 0.5)\n",
                   "[end-entry]");
        throw kSettingsError;
    }
    const double sum = a[0] + a[1] + a[2] + a[3];
    // The tolerance leaves room for rounded coefficients: a sum of 0.995 passes, one of 0.98 stops
    // the run.
    if (std::fabs(sum - 1.0) > 0.01) {
        WriteEntry(
            "FATAL: die Koeffizienten fuer die Modellierung der Globalstrahlung muessen in ihrer Summe 1 "
            "ergeben\n",
            " derzeitige Summe: ", a[0], " + ", a[1], " + ", a[2], " + ", a[3], " = ", sum, "[end-entry]");
        throw kSettingsError;
    }
    const double* cs = sunshineCoefficients;
    // Result 1 means that no usable relationship is given, 2 that no root lies between 0 and 1.
    // With any other result the threshold is taken as found.
    const int found = SunshineThreshold(cs, sunshineThreshold);
    if (found == 1) {
        WriteEntry(
            "FATAL: The coefficients for sunshine duration modelling are wrong!\nThere must be at minimum a "
            "linear relationship\nbetween radiation and sunshine duration\nCS[0]=",
            cs[0], ", CS[1]=", cs[1], ", CS[2]=", cs[2], ", CS[3]=", cs[3], "\n\n", "[end-entry]");
        throw kSettingsError;
    }
    if (found == 2) {
        WriteEntry(
            "FATAL: \n----------------------------!! Error !! -----------------------\nThe coefficients for "
            "sunshine duration modelling are wrong!\nNo null point (root) was found between 0 and 1!\nCS[0]=",
            cs[0], ", CS[1]=", cs[1], ", CS[2]=", cs[2], ", CS[3]=", cs[3],
            "\n\nuse e.g.: CS[0]=0.072, CS[1]=-0.808, CS[2]=1.749, CS[3]=-0.239\n"
            "----------------------------------------------------------------",
            "[end-entry]");
        throw kSettingsError;
    }
}

// Closes and reopens the control file so that the section can be found even if it stands before
// the one just read. The file is left closed, so InitLakeModel has to open it again. Without the
// section the switch keeps its value.
void verdunstungsmodellklasse::ReadArcVegSwitch() {
    controlFile.Close();
    if (!controlFile.Open(controlFilePath)) {
        WriteEntry("FATAL: error opening ", controlFilePath, "[end-entry]");
        throw kOpenError;
    }
    if (FindSection("[ArcVegIntegration]", false)) {
        ReadValue(controlFile, "%d", &arcVegSwitch, "", scratch2);
        if (arcVegSwitch > 0) {
            bool all = layers >= 1;
            // FindGrid stands before the && so that each layer is looked up even after one was
            // missing. Starting from layers >= 1 makes an active switch without any layer an error
            // too.
            for (int l = 1; l <= layers; ++l) all = FindGrid("ArcVeg_Fraction_" + std::to_string(l), false) && all;
            if (!all) {
                WriteEntry(
                    "FATAL: ERROR in initializing ETPETR: [ArcVegIntegration] is active but there are no or "
                    "not all fraction grids found as standard grids (ArcVeg_Fraction_1..n according to the "
                    "number of land use layers)",
                    "[end-entry]");
                throw kArcVegFractions;
            }
        }
    }
    controlFile.Close();
}

// Works in three stages: it notes in inputMask which optional grids exist, refuses combinations
// that are not enough for the method, then binds the grids. The bits are 1 air pressure, 4
// radiation, 8 sunshine, 16 wind speed, 32 humidity, 64 vapour pressure and 128 temperature.
// Method 1 with global radiation and humidity, for example, gives 4 + 32 = 36, and 128 is added
// once the temperature is bound.
void verdunstungsmodellklasse::BindInputs() {
    // FindGrid gives 0 for a grid that does not exist, so index 0 can never stand for a real grid.
    // The lambda below is for grids the method requires and uses the index without testing it.
    auto present = [this](const char* gridName) { return FindGrid(gridName, false) != 0; };
    auto grid = [this](const std::string& gridName) { return (*gridTable)[GetGridIndex(gridName)].grid; };
    if (method == 1) {
        if (present("air_pressure")) inputMask |= 1;
        if (present("wind_speed")) inputMask |= 16;
        if (present("air_humidity")) inputMask |= 32;
        if (present("vapor_pressure")) inputMask |= 64;
    }
    if (method == 4) {
        if (present("air_humidity_14")) inputMask |= 32;
        if (present("vapor_pressure_14")) inputMask |= 64;
    }
    if (method == 1 || method == 3) {
        // Net radiation takes precedence over global radiation when both exist. They share bit 4,
        // so netRadiationInput is what tells the later binding, and any user of the grid, which of
        // the two it is.
        if (present("net_radiation")) {
            inputMask |= 4;
            netRadiationInput = true;
        } else if (present("global_radiation")) {
            inputMask |= 4;
        }
        if (present("sunshine_duration")) inputMask |= 8;
    }
    // 12 is 4 + 8: radiation or sunshine, either will do. Methods 2 and 4 are exempt because they
    // bind neither.
    if (!(inputMask & 12) && method != 2 && method != 4) {
        WriteEntry("FATAL: --------------------------- ERROR ----------------------------------------\n",
                   "Evapotranspiration requires at least one of the following entities\n",
                   "erlative sunshine duration (SSD, in 1/1)  or global radiation  (RG, in Wh/m^2).\n",
                   "or net radiation (RN, in Wh/m^2) (either RG or RN!)\n",
                   "-------------------------------------------------------------------\n", "[end-entry]");
        throw kMissingInput;
    }
    // 96 is 32 + 64: humidity or vapour pressure. For method 4 these bits stand for the 14 o'clock
    // grids.
    if (!(inputMask & 96) && (method == 1 || method == 4)) {
        WriteEntry("FATAL: ---------------------------- ERROR ---------------------------------------\n",
                   "Evapotranspiration requires at least one of the following entities\n",
                   "vapor pressure (e, in mbar) or relative air humidity (RLF, in 1/1).\n",
                   "-------------------------------------------------------------------\n", "[end-entry]");
        throw kMissingInput;
    }

    if (method == 4) {
        temperature = grid("temperature_14");
    } else if (method >= 1 && method <= 3) {
        // The corrected temperature is optional; where it does not exist, the uncorrected grid
        // takes its place.
        const int i = FindGrid("corr_temperature", false);
        temperature = i ? (*gridTable)[i].grid : grid("temperature");
    }
    // Day and night share one grid unless method 1 runs with steps longer than 720 minutes. A
    // daily step of 1440 needs a night grid of its own; a step of exactly 720 does not.
    nightTemperature = temperature;
    if (method == 1 && timeInterval > 720) nightTemperature = grid("temperature_night");
    if (temperature) inputMask |= 128;
    elevation = grid("[elevation_model]");
    // Layers count from 1, as in the grid names, so the vectors have one element more than there
    // are layers and element 0 stays null. With two layers, "landuse" gives landuse1 and landuse2.
    auto perLayer = [&](std::vector<double**>& v, const char* base) {
        v.assign(layers + 1, nullptr);
        for (int l = 1; l <= layers; ++l) v[l] = grid(base + std::to_string(l));
    };
    if (layers > 1) multiLayerLanduse = grid("landuse");
    perLayer(landuse, "landuse");
    perLayer(leafAreaIndex, "leaf_area_index");
    perLayer(rootDepth, "root_depth");
    perLayer(coverage, "vegetation_coverage_degree");
    perLayer(canopyResistance, "SurfaceCanopyResistance");
    perLayer(interceptionResistance, "SurfaceIntercepResistance");
    perLayer(roughness, "RoughnessLength");
    if (method == 1) {
        windSpeed = grid("wind_speed");
        soilResistance = grid("SurfaceEvaporationResistance");
    }
    if (method == 1 || method == 3) {
        albedo = grid("albedo");
        if (inputMask & 4) radiation = grid(netRadiationInput ? "net_radiation" : "global_radiation");
        if (inputMask & 8) sunshine = grid("sunshine_duration");
    }
    if (method == 1) {
        if (inputMask & 64) vapourPressure = grid("vapor_pressure");
        if (inputMask & 32) humidity = grid("air_humidity");
        if (inputMask & 1) airPressure = grid("air_pressure");
    }
    if (method == 4) {
        if (inputMask & 64) vapourPressure = grid("vapor_pressure_14");
        if (inputMask & 32) humidity = grid("air_humidity_14");
    }
    // Sized even when the switch is off, so that an index by layer stays valid; a null entry then
    // means that there is no fraction grid.
    arcVegFraction.assign(layers + 1, nullptr);
    if (arcVegSwitch > 0)
        for (int l = 1; l <= layers; ++l) arcVegFraction[l] = grid("ArcVeg_Fraction_" + std::to_string(l));
}

// Reads the open-water settings from a section of their own after construction. Without a grid of
// lake codes this is no error: the method returns before the file is opened and the lake members
// keep their values.
void verdunstungsmodellklasse::InitLakeModel(const std::string& section) {
    if (flowControl == 0) return;
    if (FindGrid("lake_codes", false) == 0) {
        WriteEntry("INFO: no LAKE-grid was found in ", name, "\n", "Lake modelling is switched off for ", name, ".\n",
                   "[end-entry]");
        return;
    }
    if (!controlFile.Open(controlFilePath)) {
        WriteEntry("FATAL: error opening ", controlFilePath, "[end-entry]");
        throw kOpenError;
    }
    FindSection(section, true);
    ReadValue(controlFile, "%d", &lakeSwitch, "flow control parameter for " + section, scratch2);
    // Spin-up overrides the switch read just before. The remaining entries are then not read and
    // no lake grids are bound.
    if (spinUpSwitch != 0) {
        lakeSwitch = 0;
    } else if (lakeSwitch != 0) {
        ReadValue(controlFile, "%d", &lakeInitMethod, "initialization method for ", scratch2);
        ReadValue(controlFile, "%lf", &openWaterAlbedo, "Albedo_OpenWater for ", scratch2);
        ReadValue(controlFile, "%lf", &openWaterRoughness, "z0_OpenWater for ", scratch2);
        lakeCodes = (*gridTable)[GetGridIndex("lake_codes")].grid;
        // Either of two grids can supply the ponding storage, and ponding_storage wins if both
        // exist. The null test below covers both the case that neither is found and an entry
        // without a grid.
        if (const int i = FindGrid("ponding_storage", false))
            pondingStorage = (*gridTable)[i].grid;
        else if (const int j = FindGrid("ponding_storage_top", false))
            pondingStorage = (*gridTable)[j].grid;
        if (pondingStorage == nullptr) {
            WriteEntry("FATAL: \n=======================================\n", "!!!! ERROR !!!! \n\n",
                       "\nLAKE-grid was found, but no POND-Grid. For using lakes,",
                       "\nboth grids as well as the MAXPOND grid must be present.",
                       "\n\n=======================================\n", "[end-entry]");
            throw kOpenError;
        }
        if (lakeInitMethod != 1 && lakeInitMethod != 2) {
            WriteEntry("FATAL: \n=======================================\n", "!!!! ERROR !!!! \n\n ",
                       "Error in initialization method for ", section, ".\n",
                       "Allowed values are 1 (no change of grids) or 2 (adjust DEM, SLOPE, DRAIN).\n",
                       "In either case, theta_soil will be set to saturated, if the cell is marked as lake and POND "
                       "is > 0.",
                       "\n\n=======================================\n", "[end-entry]");
            throw kLakeInitMethod;
        }
    }
    controlFile.Close();
}

void verdunstungsmodellklasse::SetSubSteps(int n) {
    teilmodellklasse::SetSubSteps(n);
}

void verdunstungsmodellklasse::CreateTracerGrids(int& errorCode, int tracerCountIn, TracerSpec* tracerSettingsIn,
                                                 StatisticsRegistryEntry* statisticsRegistry, int registryCount) {
    teilmodellklasse::CreateTracerGrids(errorCode, tracerCountIn, tracerSettingsIn, statisticsRegistry, registryCount);
}

void verdunstungsmodellklasse::DeleteTracerGrids() { teilmodellklasse::DeleteTracerGrids(); }

int verdunstungsmodellklasse::SolveQuadratic(double p, double q, double& r1, double& r2) {
    return SolveQuadraticRoots(p, q, r1, r2);
}

double verdunstungsmodellklasse::SaturationVapourPressure(double T) {
    return SaturationVapourPressureOf(T);
}

// These two grids are not bound in BindInputs, so they need not be in the grid table during
// construction, but they must be there when this is called.
void verdunstungsmodellklasse::BindSoilStorageGrids() {
    if (flowControl == 0) return;
    soilStorage = (*gridTable)[GetGridIndex("soil_storage")].grid;
    availableSoilMoisture = (*gridTable)[GetGridIndex("available_soil_moisture")].grid;
}

// Keeps the pointer and not a copy, so the grid must outlive its use here. When the model is off,
// the call changes nothing.
void verdunstungsmodellklasse::SetSnowStorageInput(double** grid) {
    if (flowControl != 0) snowStorage = grid;
}

// The result tells the caller whether the grid was taken: 0 means that the model is off and the
// pointer was ignored.
int verdunstungsmodellklasse::SetRadiationCorrectionGrid(double** grid) {
    if (flowControl != 0) correctionGrid = grid;
    return flowControl;
}

// Stored even when the model is off, unlike the grids in the two setters above.
void verdunstungsmodellklasse::SetSnowModelMethod(int m) {
    snowMethod = m;
}

void verdunstungsmodellklasse::ProcessSubStep(long, long, long, long, long, int) {}

}  // namespace fluvor
