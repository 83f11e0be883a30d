// The run-wide settings every process-model constructor receives: what the
// configuration read (geometry, dates, output list, zones, tables, output
// switches, directories, MPI layout) and what the application adds per model
// (the section name, whether the section is required, the sub-step count).
// Texts are copied by the model; arrays and tables are shared, never owned.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework/model_types.h"

namespace fluvor {

class DiagWriter;
class GridTable;

struct ModuleContext {
    DiagWriter* writer = nullptr;
    // Name of the model's section without brackets; also the module name in
    // every message.
    std::string sectionName;
    // The preprocessed control file (the ".intern" copy).
    std::string controlFilePath;
    // Progress-log interval, hours.
    int logInterval = 0;
    // Degrees, east and north positive.
    double latitude = 0;
    double longitude = 0;
    double referenceMeridian = 0;
    // Minutes from the hour stamp of the meteorological data to the step end.
    double minToIntEnd = 0;
    double xll = 0;
    double yll = 0;
    double cellsize = 0;
    double nodata = 0;
    // Sub-basin codes of the output list, entries 1..count; the model writes
    // the count into entry 0.
    int outputListCount = 0;
    int* outputListCodes = nullptr;
    GridTable* gridTable = nullptr;
    // Zone code -> zone number, and the zone records in ascending code.
    int* zoneIndex = nullptr;
    ZoneSum* zoneRecords = nullptr;
    RowColumnRange* rowColumnRange = nullptr;
    int zoneCount = 0;
    int maxZoneCode = 0;
    int ncols = 0;
    int nrows = 0;
    int firstOwnRow = 0;
    int lastOwnRow = 0;
    // Last date of the run.
    long endMinute = 0;
    long endHour = 0;
    long endDay = 0;
    long endMonth = 0;
    long endYear = 0;
    // Time shift of the data time to local time, hours.
    double localTimeShift = 0;
    LanduseTableEntry* landuseTable = nullptr;
    SoilTableEntry* soilTable = nullptr;
    MultiLayerLanduseEntry* multiLayerLanduseTable = nullptr;
    // The irrigation table of a run of the Richards variant with irrigation;
    // none otherwise.
    IrrigationTableEntry* irrigationTable = nullptr;
    bool WriteAsciiGrids = false;
    bool WriteDoubleGrids = false;
    bool WriteNetcdfGrids = false;
    std::string InitialStateDirectory;
    std::string DefaultOutputDirectory;
    std::int64_t* cellsPerProcess = nullptr;
    std::vector<MPIHaloStrip>* sendStrips = nullptr;
    std::vector<MPIHaloStrip>* receiveStrips = nullptr;
    // 0 off, any other value on.
    int spinUpSwitch = 0;
    // The run computes channel routing only.
    bool routingOnly = false;
    HRUList* hruList = nullptr;
    // Minutes per step of the run (the model time step).
    int minutesPerStep = 0;
    // Sub-steps per step at the start.
    int subSteps = 1;
    // A missing section ends the run (true) or only switches the model off.
    bool sectionRequired = true;
    // First date of the run; models that start their own bookkeeping at the
    // first step (land-use phenology, routing tables) need it.
    long startMinute = 0;
    long startHour = 0;
    long startDay = 0;
    long startMonth = 0;
    long startYear = 0;
};

}  // namespace fluvor
