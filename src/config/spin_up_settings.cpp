// The spin-up settings ([SpinUp]) and the sub-step count of the soil, surface
// and groundwater models ([soil_surface_groundwater_substeps]).
#include "config/defaultini.h"
#include "config/hru_record.h"
#include "framework/unavailable_model.h"

namespace fluvor {

void ClearHRUList(HRUList& list) {
    for (HRURecord* record : list) delete record;
    list.clear();
}

void defaultini::OpenControlFileForSettings() {
    if (!controlFile.Open(controlFilePath)) {
        WriteEntry("FATAL: Error opening ", controlFilePath, "[end-entry]");
        throw 28;
    }
}

void defaultini::SetupSpinUp(int& switchOut, int& preSpinUpOut, int& repeatOut, HRUList& list) {
    WriteEntry("DEBUG: Creating HRUs", "[end-entry]");
    ClearHRUList(list);
    list.push_back(new HRURecord{});
    switchOut = 0;
    preSpinUpOut = 0;
    repeatOut = 0;

    OpenControlFileForSettings();
    int switchValue = 0;
    if (FindSection("[SpinUp]", false))
        ReadValue(controlFile, "%d", &switchValue, "SpinUp-switch not found", scratch2);
    // The file is held in memory: closing cannot fail.
    controlFile.Close();
    if (switchValue == 0) return;

    // The units themselves (their grids, master cells and the repetitions
    // that use them) come with the spin-up subsystem. Running without them
    // would repeat nothing and still report a spin-up.
    ReportUnavailableModel(*this, "spin-up mode", "SpinUp");
}

int defaultini::ReadGroundwaterSubsteps() {
    OpenControlFileForSettings();
    subStepCount = 1;
    if (FindSection("[soil_surface_groundwater_substeps]", false))
        ReadValue(controlFile, "%d", &subStepCount,
                  "sub step counter from [soil_surface_groundwater_substeps] not found", scratch2);
    controlFile.Close();
    return subStepCount;
}

}  // namespace fluvor
