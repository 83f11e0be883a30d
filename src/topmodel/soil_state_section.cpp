// The runoff state of the TOPMODEL soil model in the run's storage file: the
// section "[soil_model]" with the sub-basin parameters it was computed with,
// the flow-time zones (the direct runoff in transit) and the direct-runoff
// storage. Values are written with 17 significant digits so that a restarted
// run continues exactly. Also the end of the model: the last output and the
// release of what the constructor made.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "framework/state_file_draft.h"
#include "framework/state_file_section.h"
#include "framework/stored_number.h"
#include "gridio/prefix_directory.h"
#include "topmodel/bodenmodellklasse.h"

namespace fluvor {

namespace {

constexpr int kWriteError = 18;
constexpr int kStorageOpenError = 64;
constexpr int kStorageContentError = 71;
// The root zone's moisture after the last step's infiltration: the next step
// refills from the saturated zone what the evapotranspiration took from the
// root zone since, so it is state beside the moisture itself.
constexpr const char* kStorageOldSection = "[soil_storage_old]";

// Values that agree to a relative 1e-5 are the same.
bool StoredValueDiffers(double control, double stored) {
    return stored != 0 ? std::fabs((stored - control) / stored) > 1e-5 : control != 0;
}

void SkipLine(std::FILE* f) {
    int ch;
    while ((ch = std::fgetc(f)) != EOF && ch != '\n') {
    }
}

// One parameter row of the section: the value of each sub-basin and its
// label; the row of the control file's parameter table it comes from, the
// unit the control file gives it in, and the stored value in that unit for a
// step of dt minutes (the section holds converted values).
struct ParameterRow {
    double (*value)(const bodenmodellklasse::Subbasin&);
    const char* label;
    bodenmodellklasse::TableRow tableRow;
    const char* unit;
    double (*asWritten)(double stored, double dt);
};

using Subbasin = bodenmodellklasse::Subbasin;
double AsStored(double stored, double) { return stored; }
double HoursOfMinutes(double minutes, double) { return minutes / 60; }

const ParameterRow kRows[] = {
    {[](const Subbasin& s) { return s.p.m; }, "(m:\trecession constant)", bodenmodellklasse::kRowM, "m",
     [](double mm, double) { return mm / 1000; }},
    {[](const Subbasin& s) { return s.p.Tkorr; }, "(Tkorr:\ttransmissivity scaling for saturated zone)",
     bodenmodellklasse::kRowTkorr, "a factor", AsStored},
    {[](const Subbasin& s) { return s.p.Kkorr; }, "(Kkorr:\ttransmissivity scaling for unsaturated zone)",
     bodenmodellklasse::kRowKkorr, "a factor", AsStored},
    {[](const Subbasin& s) { return s.p.kQD; }, "(k_ELS_QD:\trecession constant surface flow)",
     bodenmodellklasse::kRowQD, "h", HoursOfMinutes},
    {[](const Subbasin& s) { return s.p.SHmax; }, "(SD_QI_lim:\tmaximum interflow storage capacity)",
     bodenmodellklasse::kRowSHmax, "mm", AsStored},
    // The retention factor e^(-dt / k) of a storage constant k in minutes.
    {[](const Subbasin& s) { return s.p.rQI; }, "(k_ELS_QI:\trecession constant interflow)",
     bodenmodellklasse::kRowQI, "h", [](double factor, double dt) { return -dt / std::log(factor) / 60; }},
    {[](const Subbasin& s) { return s.SUZini; }, "(anffuell:\tinitial interflow storage content)",
     bodenmodellklasse::kRowSUZini, "mm", AsStored},
    {[](const Subbasin& s) { return s.SDini; }, "(anfdefi:\tinitial saturation deficit)", bodenmodellklasse::kRowSDini,
     "a share of the usable field capacity", AsStored},
    {[](const Subbasin& s) { return s.p.Pgrenz; },
     "(Pgrenz:\tthreshold precipitation intensity for starting macropore flow)", bodenmodellklasse::kRowPgrenz,
     "mm per hour", [](double perStep, double dt) { return perStep / std::pow(dt / 60, 0.6); }},
    {[](const Subbasin& s) { return s.p.Rrueck; }, "(rueck:\treinfiltrating fraction of infiltration excess)",
     bodenmodellklasse::kRowRrueck, "a share", AsStored},
    {[](const Subbasin& s) { return s.p.QDsnow; }, "(SR_Anteil:\tsurface runoff fraction of snowmelt)",
     bodenmodellklasse::kRowQDsnow, "a share", AsStored},
};

}  // namespace

void bodenmodellklasse::StorageMismatchError(const std::string& valueName, double control, double stored) {
    std::string path = storageFileName;
    PrefixDirectory(InitialStateDirectory, path);
    WriteEntry("FATAL: error in storage file content reading ", valueName, " in ", path,
               ":\nvalue in actual control is:   ", control, "\nbut value in storage file is: ", stored,
               "\nFluvor throws...", "[end-entry]");
    throw kStorageContentError;
}

void bodenmodellklasse::WriteStorageFile() {
    std::string path = storageFileName;
    PrefixDirectory(DefaultOutputDirectory, path);
    path = StateFileWritePath(path);
    std::FILE* f = std::fopen(path.c_str(), "a");
    if (!f) WriteError(path, kWriteError);
    const int n = subbasinCount;
    std::fprintf(f, "[soil_model]\n%d (number of subasins)\n", n);
    WriteStoredTimeStep(f, timeInterval);
    for (int i = 1; i <= n; ++i) std::fprintf(f, "%.0f\t", subbasins[static_cast<std::size_t>(i)].code);
    std::fprintf(f, "(code)\n");
    for (const ParameterRow& row : kRows) {
        for (int i = 1; i <= n; ++i) std::fprintf(f, "%.17g\t", row.value(subbasins[static_cast<std::size_t>(i)]));
        std::fprintf(f, "%s\n", row.label);
    }
    for (int i = 1; i <= n; ++i) {
        const FlowTimeQueue& q = flowTimeZones[static_cast<std::size_t>(i)];
        std::fprintf(f, "%d %d (zone %d and maxzeit)\n", i, q.ZoneCount(), i);
        for (int z = 1; z <= q.ZoneCount(); ++z)
            std::fprintf(f, "%.17g %.17g %.17g %.17g %.17g (zoneFZT.n/.sx/.zonenwert/.rel/.RelCellSum)\n", q[z].n,
                         q[z].sx, q[z].zonenwert, q[z].rel, q[z].RelCellSum);
        std::fprintf(f, "%.17g (QD[%d])\n", subbasins[static_cast<std::size_t>(i)].QD, i);
        // The mean deficit and the slow base-flow storage carry over from
        // step to step as the cells' deficits do.
        std::fprintf(f, "%.17g %.17g (meanDeficit[%d] and QBB[%d])\n", subbasins[static_cast<std::size_t>(i)].meanDeficit,
                     subbasins[static_cast<std::size_t>(i)].QBB, i, i);
    }
    std::fprintf(f, "\n%s\n", kStorageOldSection);
    WriteStateGridRows(f, SBold.data, firstOwnRow, lastOwnRow, ncols);
    WriteRootZoneState(f);
    std::fprintf(f, "\n");
    const bool failed = std::ferror(f) != 0;
    if (std::fclose(f) != 0 || failed) WriteError(path, kWriteError);
}

void bodenmodellklasse::ReadStorageFile() {
    std::string path = storageFileName;
    PrefixDirectory(InitialStateDirectory, path);
    std::FILE* f = OpenStateFile(path);
    if (!f) {
        WriteEntry("FATAL: error opening storage content file ", path, "[end-entry]");
        throw kStorageOpenError;
    }
    struct Closer {
        std::FILE* f;
        ~Closer() { std::fclose(f); }
    } closer{f};

    char line[2400];
    bool found = false;
    while (!found && std::fgets(line, sizeof line, f)) found = std::strstr(line, "soil_model") != nullptr;
    if (!found) {
        WriteEntry("FATAL: error locking for the section soil_model in ", storageFileName, "[end-entry]");
        throw kStorageContentError;
    }
    const int n = subbasinCount;
    int stored = 0;
    if (std::fscanf(f, "%d", &stored) != 1 || stored != n) StorageMismatchError("number of subbasins", n, stored);
    SkipLine(f);
    // The runoff in transit is counted in steps: a state of another step
    // cannot continue (files written before the step was kept do not say).
    if (double step = 0; ReadOptionalStoredTimeStep(f, step, writer, path) && step != timeInterval)
        StorageMismatchError("the time step in minutes", timeInterval, step);
    for (int i = 1; i <= n; ++i) {
        const double code = subbasins[static_cast<std::size_t>(i)].code;
        int c = 0;
        if (std::fscanf(f, "%d", &c) != 1 || c != code) StorageMismatchError("subbasin code", code, c);
    }
    SkipLine(f);
    // A parameter that differs is named as the control file gives it: its
    // row, its unit, and both values in that unit.
    for (const ParameterRow& row : kRows) {
        const auto at = static_cast<std::size_t>(row.tableRow);
        for (int i = 1; i <= n; ++i) {
            const Subbasin& sub = subbasins[static_cast<std::size_t>(i)];
            const std::string name = std::string(kTableRowNames[at]) + " of sub-basin " +
                                     std::to_string(static_cast<long long>(sub.code)) + " (" + row.unit +
                                     "; control file " + parameterPlaces[at] + ")";
            double stored = 0;
            if (!ReadStoredNumber(f, stored, writer, name, storageFileName))
                StorageMismatchError(name, sub.written[at], std::nan(""));
            if (StoredValueDiffers(row.value(sub), stored))
                StorageMismatchError(name, sub.written[at], row.asWritten(stored, timeInterval));
        }
        SkipLine(f);
    }
    for (int i = 1; i <= n; ++i) {
        FlowTimeQueue& q = flowTimeZones[static_cast<std::size_t>(i)];
        int zone = 0, zones = 0;
        if (std::fscanf(f, "%d%d", &zone, &zones) != 2 || zone != i) StorageMismatchError("actual zone", i, zone);
        SkipLine(f);
        if (zones != q.ZoneCount())
            StorageMismatchError("the number of flow-time zones (maxzeit) of sub-basin " +
                                     std::to_string(static_cast<long long>(subbasins[static_cast<std::size_t>(i)].code)) +
                                     ", which follows the time step and the flow times",
                                 q.ZoneCount(), zones);
        for (int z = 1; z <= zones; ++z) {
            FlowTimeZone& r = q[z];
            const char* what = "number of fields for zonal statistics QD";
            const int got = ReadStoredNumbers(f, {&r.n, &r.sx, &r.zonenwert, &r.rel, &r.RelCellSum}, writer, what, path);
            if (got != 5) StorageMismatchError(what, 5, got);
            SkipLine(f);
        }
        Subbasin& sub = subbasins[static_cast<std::size_t>(i)];
        if (!ReadStoredNumber(f, sub.QD, writer, "QD", path)) StorageMismatchError("QD", 0, std::nan(""));
        SkipLine(f);
        // Files written before the mean deficit and the slow base-flow storage
        // were kept have no such line: those runs start both from the grids,
        // as they always did.
        const long before = std::ftell(f);
        if (!std::fgets(line, sizeof line, f) || std::strstr(line, "(meanDeficit[") == nullptr) {
            std::fseek(f, before, SEEK_SET);
            continue;
        }
        double meanDeficit = 0, QBB = 0;
        if (std::sscanf(line, "%lf %lf", &meanDeficit, &QBB) != 2)
            StorageMismatchError("meanDeficit and QBB", 0, std::nan(""));
        if (!std::isfinite(meanDeficit) || !std::isfinite(QBB))
            ReportStoredNotFinite(writer, "meanDeficit and QBB", line, path, -1);
        // They belong with the deficit grids: a run that starts its grids
        // afresh starts these from them too.
        if (readGrids == 1) {
            sub.meanDeficit = meanDeficit;
            sub.QBB = QBB;
        }
    }
    // It belongs with the moisture grid as the mean deficit does.
    if (readGrids != 1) return;
    std::FILE* old = OpenStateSection(path, kStorageOldSection);
    if (!old) {
        WriteEntry("INFO: no section ", kStorageOldSection, " in ", path,
                   ": the root zone's moisture of the last step is the moisture read", "[end-entry]");
        return;
    }
    const Closer oldCloser{old};
    if (!ReadStateGridRows(old, SBold.data, firstOwnRow, lastOwnRow, ncols, writer, kStorageOldSection, path,
                           {mpiRegions, processNumber, nodata})) {
        WriteEntry("FATAL: (soil model) error in storage file content reading ", kStorageOldSection, " in ", path,
                   ": its values do not fit the rows and columns of this run", "[end-entry]");
        throw kStorageContentError;
    }
}

void bodenmodellklasse::DeleteModule() {
    if (flowControl > 0) {
        if (initialised != 0 && peakflow.index > 0) {
            WriteIntervalOutput(peakflow.index, true, false);
            WriteStorageFile();
        }
        for (ModelStatistic& s : statistics) s.writer.reset();
        ReleaseGrids(true);
        subbasins.clear();
        flowTimeZones.clear();
        rootDepth.clear();
        for (std::vector<ZoneSum>* sums : {&deficitSums, &interflowSums, &slowSums, &rechargeSums}) sums->clear();
    }
    teilmodellklasse::DeleteModule();
}

}  // namespace fluvor
