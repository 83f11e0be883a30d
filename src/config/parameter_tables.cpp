// The land-use, multilayer land-use, soil and irrigation tables are read by
// the land-use and soil subsystem, which this build does not have yet. Until
// it comes, each section is read for its count (or switch): a count of 0 is an
// empty table, anything else cannot be used and ends the run with a message
// that says so instead of running without the table.
#include <string>

#include "config/defaultini.h"

namespace fluvor {

namespace {

// what: the section and what it asks for, e.g. "[soil_table] lists 3 entries".
[[noreturn]] void TableNotAvailable(DiagWriter* writer, const std::string& what) {
    if (writer)
        *writer << "FATAL: " << what
                << ", but the parameter tables of land use, soil and irrigation are not available in "
                   "this build yet; give a count of 0 or leave the section out where it is optional"
                << "[end-entry]";
    throw 17;
}

}  // namespace

void defaultini::ReadMultiLayerLanduseTable(int /*variant*/) {
    multiLayerLanduseCount = -1;
    if (!FindSection("[multilayer_landuse]", false)) return;
    int count = 0;
    ReadValue(controlFile, "%d", &count, "number of multilayer landuse types in ", scratch2);
    if (count > 0) TableNotAvailable(writer, "[multilayer_landuse] lists " + std::to_string(count) + " entries");
    multiLayerLanduseCount = 0;
}

void defaultini::ReadLanduseTable(int /*variant*/) {
    FindSection("[landuse_table]", true);
    ReadValue(controlFile, "%d", &landuseCount, "number of landuse types in ", scratch2);
    if (landuseCount > 0) TableNotAvailable(writer, "[landuse_table] lists " + std::to_string(landuseCount) + " entries");
    landuseCount = 0;
}

void defaultini::ReadSoilTable(int /*variant*/) {
    FindSection("[soil_table]", true);
    ReadValue(controlFile, "%d", &soilCount, "number of soil types in ", scratch2);
    if (soilCount > 0) TableNotAvailable(writer, "[soil_table] lists " + std::to_string(soilCount) + " entries");
    soilCount = 0;
    if (FindSection("[GlobalSoilParameters]", false)) {
        WriteEntry("FATAL: [GlobalSoilParameters] is given, but the soil table is not available in this build yet",
                   "[end-entry]");
        throw 17;
    }
}

void defaultini::ReadIrrigationTable() {
    FindSection("[irrigation]", true);
    int irrigationSwitch = 0;
    ReadValue(controlFile, "%d", &irrigationSwitch, "irrigation flag in ", scratch2);
    if (irrigationSwitch != 0) TableNotAvailable(writer, "[irrigation] switches irrigation on");
}

}  // namespace fluvor
