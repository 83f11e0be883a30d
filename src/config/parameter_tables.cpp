// The soil table is read by the land-use and soil subsystem, whose soil part
// this build does not have yet. Until it comes, the section is read for its
// count: a count of 0 is an empty table, anything else cannot be used and ends
// the run with a message that says so instead of running without the table.
#include <string>

#include "config/defaultini.h"

namespace fluvor {

namespace {

// what: the section and what it asks for, e.g. "[soil_table] lists 3 entries".
[[noreturn]] void TableNotAvailable(DiagWriter* writer, const std::string& what) {
    if (writer)
        *writer << "FATAL: " << what
                << ", but the soil table is not available in "
                   "this build yet; give a count of 0 or leave the section out where it is optional"
                << "[end-entry]";
    throw 17;
}

}  // namespace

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

}  // namespace fluvor
