// The run-wide settings the configuration hands to the application once it is
// read, in the order the application takes them over, and the filling of a
// model's ModuleContext from them. Arrays, tables and texts stay owned by the
// configuration object; receivers only read them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework/model_types.h"

namespace fluvor {

struct ModuleContext;

struct ModelSettings {
    // The preprocessed control file (".intern" copy) every model reads.
    std::string controlFilePath;
    int outputControl = 0;
    int warningSwitch = 0;
    int thirdOutputSwitch = 0;
    double minToIntEnd = 0;
    int timestep = 0;
    int meteoCount = 0;
    double latitude = 0;
    double longitude = 0;
    double referenceMeridian = 0;
    double localTimeShift = 0;
    // Names of the meteorological inputs, entries 1..meteoCount.
    const std::vector<std::string>* meteoNames = nullptr;
    // Sub-basin codes of the output list, entries 1..outputListCount.
    int outputListCount = 0;
    int* outputListCodes = nullptr;
    int standardGridCount = 0;
    int* zoneIndex = nullptr;
    ZoneSum* zoneRecords = nullptr;
    RowColumnRange* rowColumnRange = nullptr;
    int zoneCount = 0;
    int maxZoneCode = 0;
    int regionCount = 0;
    int maxRegionCode = 0;
    int* regionIndex = nullptr;
    int ncols = 0;
    int nrows = 0;
    int firstOwnRow = 0;
    int lastOwnRow = 0;
    double xll = 0;
    double yll = 0;
    double cellsize = 0;
    double nodata = 0;
    std::int64_t startMinute = 0, startHour = 0, startDay = 0, startMonth = 0, startYear = 0;
    std::int64_t endMinute = 0, endHour = 0, endDay = 0, endMonth = 0, endYear = 0;
    LanduseTableEntry* landuseTable = nullptr;
    SoilTableEntry* soilTable = nullptr;
    IrrigationTableEntry* irrigationTable = nullptr;
    MultiLayerLanduseEntry* multiLayerLanduseTable = nullptr;
    bool WriteAsciiGrids = false;
    bool WriteDoubleGrids = false;
    bool WriteNetcdfGrids = false;
    // Empty when not given.
    std::string InitialStateDirectory;
    std::string DefaultOutputDirectory;
    std::int64_t* cellsPerProcess = nullptr;
    std::vector<MPIHaloStrip>* sendStrips = nullptr;
    std::vector<MPIHaloStrip>* receiveStrips = nullptr;
};

// Copies the run-wide part of the settings into a model's context; the
// caller adds the writer, grid table, section name, section-required flag,
// sub-steps, spin-up switch, HRU list and routing-only flag.
void FillModuleContext(const ModelSettings& settings, ModuleContext& context);

}  // namespace fluvor
