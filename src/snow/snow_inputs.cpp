// The links the application makes after construction: the meteorological and
// canopy inputs, the lake grids and the layered snow of the soil model.
#include "framework/grid_table.h"
#include "framework/process_model_support.h"
#include "snow/schneemodellklasse.h"

namespace fluvor {

namespace {

constexpr int kOpenError = 28;
constexpr int kCloseError = 11;

}  // namespace

// A non-null precipitationInput marks the links as made: a later call still stores canopyFirst but
// returns before any lookup, so the grid pointers stay as the first call set them.
void schneemodellklasse::BindPrecipitationInput(bool interceptionFirst) {
    if (flowControl == 0) return;
    canopyFirst = interceptionFirst;
    if (precipitationInput != nullptr) return;
    auto grid = [this](int index) { return (*gridTable)[index].grid; };
    // FindGrid returns index 0 for an absent grid; the pointer then becomes null, which marks the
    // two canopy inputs below as not supplied.
    auto optional = [this](const std::string& gridName) -> double** {
        const int i = FindGrid(gridName, false);
        return i != 0 ? (*gridTable)[i].grid : nullptr;
    };
    precipitationInput = interceptionFirst ? grid(GetOneOfThreeGrids("throughfall0", "precipitation", "precipitation"))
                                           : grid(GetGridIndex("precipitation"));
    canopyUnload = optional("Snow_canopy_unload_solid");
    canopyLongwave = optional("Snow_canopy_IR_radiation");
    // The temperature-index methods need no wind.
    if (method != 1 && method != 8 && method != 9 && method != 10)
        windSpeed = grid(GetOneOfThreeGrids("Snow_canopy_wind", "wind_speed", "wind_speed"));
    // Only these four methods get humidity and radiation here; for any other method both pointers
    // keep their earlier value.
    if (method == 5 || method == 6 || method == 7 || method == 11) {
        humidity = grid(GetOneOfThreeGrids("Snow_canopy_rh", "air_humidity", "air_humidity"));
        radiation =
            grid(GetOneOfThreeGrids("Snow_canopy_rad", "AspectCorrectedGlobalRadiation", "AspectCorrectedGlobalRadiation"));
    }
    airTemperature = grid(GetOneOfFourGrids("Snow_canopy_temperature", "corr_temperature", "temperature", "temperature_14"));
}

void schneemodellklasse::InitLakeModel(const std::string& section) {
    if (flowControl == 0) return;
    // Leaves before the control file is opened, so there is nothing to close and lakeSwitch keeps
    // its earlier value.
    if (FindGrid("lake_codes", false) == 0) {
        WriteEntry("INFO: no LAKE-grid was found in ", name, "\n", "Lake modelling is switched off for ", name, ".",
                   "[end-entry]");
        return;
    }
    if (!controlFile.Open(controlFilePath)) {
        WriteEntry("FATAL: error opening ", controlFilePath, "[end-entry]");
        throw kOpenError;
    }
    FindSection(section, true);
    ReadValue(controlFile, "%d", &lakeSwitch, "flow control parameter for ", scratch2);
    // A response unit copies its master cell; a lake cell cannot do that.
    if (spinUpSwitch != 0) {
        // The value is still read from the file first; the override then leaves lakeCodes and
        // ponding unlinked.
        lakeSwitch = 0;
    } else if (lakeSwitch != 0) {
        lakeCodes = (*gridTable)[GetGridIndex("lake_codes")].grid;
        // Index 0 means not found, so the second name is tried only when the first is absent.
        int pond = FindGrid("ponding_storage", false);
        if (pond == 0) pond = FindGrid("ponding_storage_top", false);
        if (pond == 0) {
            // The throw skips the common Close further down, so the file is closed here first.
            controlFile.Close();
            WriteEntry("FATAL: \n\n=======================================\n", "!!!! ERROR !!!! \n\n",
                       "\nLAKE-grid was found, but no POND-Grid. For using lakes,",
                       "\nboth grids as well as the MAXPOND grid must be present.",
                       "\n\n=======================================\n", "[end-entry]");
            throw kOpenError;
        }
        ponding = (*gridTable)[pond].grid;
    }
    controlFile.Close();
    if (controlFile.IsOpen()) {
        WriteEntry("FATAL: error closing ", controlFilePath, "after reading initialization method for ", section,
                   "[end-entry]");
        throw kCloseError;
    }
}

// The fields are stored before BindLayeredSnowStacks runs, because it takes no arguments and can
// see the new values only through the object. Switched off, the call records just the flag and
// leaves the earlier properties and offset in place.
void schneemodellklasse::BindLayeredSnowGrids(bool layeredSnowOn, SoilTableEntry* properties,
                                              double tOffsetFreshSnowIn) {
    if (flowControl == 0) return;
    layeredSnowActive = layeredSnowOn;
    if (!layeredSnowOn) return;
    layeredSnowProperties = properties;
    tOffsetFreshSnow = tOffsetFreshSnowIn;
    BindLayeredSnowStacks();
}

}  // namespace fluvor
