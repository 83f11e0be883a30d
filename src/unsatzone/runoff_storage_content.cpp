// The runoff state of the soil model in the storage content file: the queues
// of direct runoff and interflow and the outflows of the two linear storages,
// with the sub-basin parameters they were computed with. Values are written
// with 17 significant digits so that a restarted run continues exactly; a
// section of another time step is moved onto the current zones without
// losing the water in transit.
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "framework/state_file_draft.h"
#include "framework/state_file_section.h"
#include "framework/stored_number.h"
#include "gridio/prefix_directory.h"
#include "unsatzone/unsatzonmodellklasse.h"

namespace fluvor {

namespace {

constexpr int kStorageContentError = 71;
constexpr int kStorageOpenError = 64;
// What the irrigation of the next step reads from the last one, per cell: the
// amount it was irrigated with (the rules by soil moisture or
// evapotranspiration ratio keep it until the root zone is filled), the root
// zone's water content and the ratio of real to potential transpiration
// (which start those rules), as the last sub-step left them.
constexpr const char* kIrrigationSection = "[irrigation_state]";

// Skips the rest of the current line.
void SkipLine(std::FILE* f) {
    int ch;
    while ((ch = std::fgetc(f)) != EOF && ch != '\n') {
    }
}

bool FindLine(std::FILE* f, const char* header) {
    char line[2400];
    while (std::fgets(line, sizeof line, f))
        if (std::strstr(line, header)) return true;
    return false;
}

}  // namespace

void unsatzonmodellklasse::StorageMismatchError(const std::string& label, double control, double stored) {
    std::string path = storageContentFileName;
    PrefixDirectory(InitialStateDirectory, path);
    WriteEntry("FATAL: error in storage file content reading ", label, " in ", path,
               ":\nvalue in actual control is:   ", control, "\nbut value in storage file is: ", stored,
               "\nFluvor throws...", "[end-entry]");
    throw kStorageContentError;
}

void unsatzonmodellklasse::WriteStorageContent(bool append) {
    // Every process keeps its own file (the name carries the process
    // number): the zones of the other processes hold their partial sums,
    // which a restart needs as much as process 0's totals.
    std::string path = storageContentFileName;
    PrefixDirectory(DefaultOutputDirectory, path);
    path = StateFileWritePath(path);
    std::FILE* f = std::fopen(path.c_str(), append ? "a" : "w");
    if (!f) WriteError(path, 18);
    const int n = subbasinCount;
    std::fprintf(f, "[unsatzon_model_v2]\n%d (number of subasins)\n%.17g (timestep in minutes)\n", n, timeInterval);
    for (int s = 1; s <= n; ++s) std::fprintf(f, "%.0f\t", zoneRecords[s].code);
    std::fprintf(f, "(code)\n");
    const std::pair<const std::vector<double>*, const char*> lines[] = {
        {&kelsqd, "(kelsqd in min)"},
        {&kelsqi, "(kelsqi in min)"},
        {&channelDensity, "(drainage density)"},
        {&kelsqlat, "(inverse recession constant for baseflow [needed when using no groundwater model])"},
        {&baseflowFactor, "(max. baseflow [needed when using no groundwater model])"},
        {&snowRunoffFraction, "(surface runoff fraction of snowmelt)"}};
    for (const auto& [values, comment] : lines) {
        for (int s = 1; s <= n; ++s) std::fprintf(f, "%.17g ", (*values)[static_cast<std::size_t>(s)]);
        std::fprintf(f, "%s\n", comment);
    }
    std::fprintf(f, "%d (number of tracers)\n", tracerCount);
    for (int t = 0; t <= tracerCount; ++t) {
        std::fprintf(f, "%d (0=runoff, 1...9 = tracers)\n", t);
        for (int s = 1; s <= n; ++s) {
            const std::size_t ts = static_cast<std::size_t>(t), ss = static_cast<std::size_t>(s);
            std::fprintf(f, "%d %d (zone %d and maxzeit)\n", s, maxzeit[ss], s);
            for (int z = 1; z <= maxzeit[ss]; ++z)
                for (const auto& [queue, label] :
                     {std::pair{&zoneFZT_QD[ts][ss], "QD"}, std::pair{&zoneFZT_QI[ts][ss], "QI"}}) {
                    const FlowTimeZone& r = (*queue)[z];
                    std::fprintf(f,
                                 "%.17g %.17g %.17g %.17g %.17g (zoneFZT_%s.n/.sx/.zonenwert/.rel/.RelCellSum)\n",
                                 r.n, r.sx, r.zonenwert, r.rel, r.RelCellSum, label);
                }
            std::fprintf(f, "%.17g (QDd[%d][%d])\n%.17g (QIi[%d][%d])\n", QDd[t][s], t, s, QIi[t][s], t, s);
        }
    }
    WriteBaseflowOwed(f);
    std::fprintf(f, "\n");
    if (irrigationAmounts.grid != nullptr) {
        std::fprintf(f, "%s\n", kIrrigationSection);
        for (double** grid : IrrigationStateGrids()) WriteStateGridRows(f, grid, firstOwnRow, lastOwnRow, ncols);
        std::fprintf(f, "\n");
    }
    if (std::ferror(f) != 0) {
        std::fclose(f);
        WriteError(path, 18);
    }
    if (std::fclose(f) != 0) WriteError(path, 18);
}

void unsatzonmodellklasse::ReadStorageContent() {
    std::string path = storageContentFileName;
    PrefixDirectory(InitialStateDirectory, path);
    std::FILE* f = OpenStateFile(path);
    if (!f) {
        WriteEntry("FATAL: error opening storage content file ", path, "[end-entry]");
        throw kStorageOpenError;
    }
    try {
        ReadStorageSection(f, path);
    } catch (...) {
        std::fclose(f);
        throw;
    }
    std::fclose(f);
    if (irrigationAmounts.grid == nullptr) return;
    std::FILE* section = OpenStateSection(path, kIrrigationSection);
    if (!section) {
        WriteEntry("INFO: no section ", kIrrigationSection, " in ", path,
                   " (a file of earlier runs): the irrigation by soil moisture or evapotranspiration ratio sets its "
                   "amounts anew in the first step, from the soil's state as read",
                   "[end-entry]");
        return;
    }
    bool read = true;
    for (double** grid : IrrigationStateGrids())
        read = read &&
               ReadStateGridRows(section, grid, firstOwnRow, lastOwnRow, ncols, writer, kIrrigationSection, path,
                                 {mpiRegions, processNumber, nodata});
    std::fclose(section);
    if (!read) {
        WriteEntry("FATAL: (soil model) error in storage file content reading ", kIrrigationSection, " in ", path,
                   ": its values do not fit the rows and columns of this run", "[end-entry]");
        throw kStorageContentError;
    }
}

std::array<double**, 3> unsatzonmodellklasse::IrrigationStateGrids() const {
    return {irrigationAmounts.grid, sb1.grid, etr2etp};
}

void unsatzonmodellklasse::ReadStorageSection(std::FILE* f, const std::string& path) {
    double storedStep = timeInterval;
    bool newSection = FindLine(f, "[unsatzon_model_v2]");
    if (!newSection) {
        WriteEntry("INFORMATION: couldn't find section [unsatzon_model_v2], looking now for [unsatzon_model] in ",
                   path, "[end-entry]");
        std::rewind(f);
        if (!FindLine(f, "[unsatzon_model]")) {
            WriteEntry("FATAL: error locking for the section [unsatzon_model_v2] or [unsatzon_model] in ", path,
                       "[end-entry]");
            throw kStorageContentError;
        }
    }
    const auto readInt = [&](const std::string& label, double control) {
        int v = 0;
        if (std::fscanf(f, "%d", &v) != 1) StorageMismatchError(label, control, std::nan(""));
        return v;
    };
    const int n = subbasinCount;
    if (const int v = readInt("number of subbasins", n); v != n) StorageMismatchError("number of subbasins", n, v);
    SkipLine(f);
    if (newSection) {
        if (!ReadStoredNumber(f, storedStep, writer, "timestep", path))
            StorageMismatchError("timestep", timeInterval, std::nan(""));
        CheckStoredTimeStep(storedStep, writer, path);
        SkipLine(f);
    }
    const double ratio = storedStep / timeInterval;
    for (int s = 1; s <= n; ++s)
        if (const int v = readInt("subbasin code", zoneRecords[s].code); v != zoneRecords[s].code)
            StorageMismatchError("subbasin code", zoneRecords[s].code, v);
    SkipLine(f);
    // The sub-basin parameters of the control file, held as the model uses
    // them: a refusal names each as the control file does, with both values
    // in its units (the recession constants in hours, kelsqlat as given).
    struct Parameter {
        const std::vector<double>* values;
        const char* name;
        double (*asGiven)(double);
    };
    const Parameter parameters[] = {
        {&kelsqd, "kelsqd", [](double minutes) { return minutes / 60; }},
        {&kelsqi, "kelsqi", [](double minutes) { return minutes / 60; }},
        {&channelDensity, "channel network density", [](double v) { return v; }},
        {&kelsqlat, "kelsqlat", [](double reciprocal) { return reciprocal != 0 ? 1 / reciprocal : 0; }},
        {&baseflowFactor, "QB-Red.Faktor", [](double v) { return v; }},
        {&snowRunoffFraction, "SnowRunoff_fraction", [](double v) { return v; }}};
    for (const Parameter& p : parameters) {
        for (int s = 1; s <= n; ++s) {
            const double control = (*p.values)[static_cast<std::size_t>(s)];
            const std::string label = std::string(p.name) + " of sub-basin " + std::to_string(static_cast<long long>(zoneRecords[s].code));
            double v = 0;
            if (!ReadStoredNumber(f, v, writer, label, path)) StorageMismatchError(label, p.asGiven(control), std::nan(""));
            const bool mismatch = v != 0 ? std::fabs((v - control) / v) > 1e-05 : control != 0;
            if (mismatch) StorageMismatchError(label, p.asGiven(control), p.asGiven(v));
        }
        SkipLine(f);
    }
    if (const int v = readInt("number of tracers", tracerCount); v != tracerCount)
        StorageMismatchError("number of tracers", tracerCount, v);
    SkipLine(f);
    const auto readZone = [&](FlowTimeZone& r, const char* label) {
        const int got = ReadStoredNumbers(f, {&r.n, &r.sx, &r.zonenwert, &r.rel, &r.RelCellSum}, writer, label, path);
        if (got != 5) StorageMismatchError(label, 5, got);
        SkipLine(f);
    };
    for (int t = 0; t <= tracerCount; ++t) {
        if (const int v = readInt("actual tracers(0=runoff)", t); v != t)
            StorageMismatchError("actual tracers(0=runoff)", t, v);
        SkipLine(f);
        for (int s = 1; s <= n; ++s) {
            const std::size_t ts = static_cast<std::size_t>(t), ss = static_cast<std::size_t>(s);
            int number = 0, w = 0;
            if (std::fscanf(f, "%d%d", &number, &w) != 2 || number != s) StorageMismatchError("actual zone", s, number);
            SkipLine(f);
            FlowTimeQueue& qd = zoneFZT_QD[ts][ss];
            FlowTimeQueue& qi = zoneFZT_QI[ts][ss];
            const int Z = maxzeit[ss];
            if (storedStep == timeInterval) {
                if (w != Z) StorageMismatchError("maxzeit of actual subbasin", Z, w);
                for (int z = 1; z <= Z; ++z) {
                    readZone(qd[z], "number of fields for zonal statistics QD");
                    readZone(qi[z], "number of fields for zonal statistics QI");
                }
            } else {
                // The zones grow as they are read: a count the file does not
                // hold ends at its end, not in an allocation of that size.
                std::vector<FlowTimeZone> storedQD, storedQI;
                for (int k = 0; k < w; ++k) {
                    readZone(storedQD.emplace_back(), "number of fields for zonal statistics QD");
                    readZone(storedQI.emplace_back(), "number of fields for zonal statistics QI");
                }
                ConvertStoredZones(storedQD, storedQI, ratio, qd, qi);
            }
            double qdd = 0, qii = 0;
            if (!ReadStoredNumber(f, qdd, writer, "QDd", path)) StorageMismatchError("QDd", 0, std::nan(""));
            SkipLine(f);
            if (!ReadStoredNumber(f, qii, writer, "QIi", path)) StorageMismatchError("QIi", 0, std::nan(""));
            SkipLine(f);
            QDd[t][s] = storedStep == timeInterval ? qdd : qdd / ratio;
            QIi[t][s] = storedStep == timeInterval ? qii : qii / ratio;
        }
    }
    ReadBaseflowOwed(f);
}

// Stored zones of a step ratio r = stored / current step onto the current
// zones. Every stored zone lands in some current zone, so the water in transit
// (the sum of sx) is kept: onto fewer zones, what lies beyond the last zone
// joins the last one; onto as many or more, each stored zone is split over the
// zones it covers by their cells (evenly when none has cells), and a stored
// zone that covers no current zone (r below 1) goes whole into its own zone.
void unsatzonmodellklasse::ConvertStoredZones(const std::vector<FlowTimeZone>& storedQD,
                                              const std::vector<FlowTimeZone>& storedQI, double ratio,
                                              FlowTimeQueue& qd, FlowTimeQueue& qi) {
    const int Z = qd.ZoneCount();
    const int w = static_cast<int>(storedQD.size());
    if (w > Z) {
        for (int z = 1; z <= Z; ++z) qd[z].n = qd[z].sx = qd[z].RelCellSum = qi[z].n = qi[z].sx = qi[z].RelCellSum = 0;
        double a = 0;
        for (int k = 0; k < w; ++k) {
            a += ratio;
            int e = static_cast<int>(std::ceil(a - 0.0001));
            e = e < 1 ? 1 : (e > Z ? Z : e);
            for (auto [target, stored] : {std::pair{&qd, &storedQD[static_cast<std::size_t>(k)]},
                                          std::pair{&qi, &storedQI[static_cast<std::size_t>(k)]}}) {
                FlowTimeZone& r = (*target)[e];
                if (r.n == 0) r.n = stored->n;
                r.sx += stored->sx;
                if (r.RelCellSum == 0) r.RelCellSum = stored->RelCellSum;
            }
        }
        return;
    }
    for (int z = 1; z <= Z; ++z) {
        qd[z].sx = qi[z].sx = 0;
        qd[z].n = qi[z].n;
    }
    const int step = static_cast<int>(ratio) < 1 ? 1 : static_cast<int>(ratio);
    for (int k = 1; k <= w; ++k) {
        int first = (k - 1) * step + 1;
        int last = k * step < Z ? k * step : Z;
        if (first > last) first = last = Z;
        double cells = 0;
        for (int z = first; z <= last; ++z) cells += qi[z].n;
        for (int z = first; z <= last; ++z) {
            const double share = cells > 0 ? qi[z].n / cells : 1.0 / (last - first + 1);
            qd[z].sx += share * storedQD[static_cast<std::size_t>(k - 1)].sx;
            qi[z].sx += share * storedQI[static_cast<std::size_t>(k - 1)].sx;
        }
    }
}

}  // namespace fluvor
