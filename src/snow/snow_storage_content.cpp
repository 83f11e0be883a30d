// The snow model's section of the storage content file: the outflows of the
// three linear storages of glacier runoff per sub-basin, carried from the end
// of one run to the start of the next, and with the permafrost on its
// counters of snow-free and snow-cover days and its thaw depth per cell.
// Values are written with 17 significant digits, so that a run continued
// from the file goes on exactly as an uninterrupted one.
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>
#include <vector>

#include "framework/grid_table.h"
#include "framework/regular_file.h"
#include "framework/state_file_draft.h"
#include "framework/state_file_section.h"
#include "framework/stored_number.h"
#include "gridio/netcdf_variable_names.h"
#include "gridio/prefix_directory.h"
#include "snow/schneemodellklasse.h"

namespace fluvor {

namespace {

constexpr int kStorageMismatch = 71;
constexpr int kLineLength = 2400;
// The permafrost's day counters and thaw depth grow from step to step: a run
// continued without them would start the thaw anew.
constexpr const char* kPermafrostSection = "[permafrost_state]";

// The rest of the current line of a storage file.
void SkipLine(std::FILE* file) {
    int ch = 0;
    while ((ch = std::fgetc(file)) != EOF && ch != '\n') {
    }
}

// Reads lines until one contains text; false at the end of the file.
bool FindLine(std::FILE* file, const char* text) {
    char line[kLineLength + 1];
    while (std::fgets(line, sizeof line, file))
        if (std::strstr(line, text)) return true;
    return false;
}

// Closes the file when the reading ends, however it ends.
struct StorageFileCloser {
    std::FILE*& file;
    ~StorageFileCloser() {
        if (file) std::fclose(file);
        file = nullptr;
    }
};

}  // namespace

void schneemodellklasse::WriteStorageContent(bool append) {
    if (!storageFileName) return;
    std::string path = *storageFileName;
    PrefixDirectory(DefaultOutputDirectory, path);
    path = StateFileWritePath(path);
    std::FILE* file = std::fopen(path.c_str(), append ? "a" : "w");
    if (!file) WriteError(path, 18);
    auto value = [](const std::vector<double>& q, int i) {
        return static_cast<std::size_t>(i) < q.size() ? q[static_cast<std::size_t>(i)] : 0.0;
    };
    std::fputs("[snow_model_v2]\n", file);
    std::fprintf(file, "%d (number of subasins)\n", subbasinCount);
    std::fprintf(file, "%.3lf (timestep in minutes)\n", timeInterval);
    for (int i = 1; i <= subbasinCount; ++i) {
        std::fprintf(file, "%d\t%.17g(TG code and Qice_slr value)\n", i, value(Qice, i));
        std::fprintf(file, "%d\t%.17g(TG code and Qfirn_slr value)\n", i, value(Qfirn, i));
        std::fprintf(file, "%d\t%.17g(TG code and Qsnow_slr value)\n", i, value(Qsnow, i));
    }
    if (glacierMethod > 10) WriteStoredGlaciers(file);
    std::fputs("\n", file);
    if (permafrostOn) {
        std::fprintf(file, "%s\n", kPermafrostSection);
        for (double** grid : PermafrostStateGrids()) WriteStateGridRows(file, grid, firstOwnRow, lastOwnRow, ncols);
        std::fputs("\n", file);
    }
    const bool failed = std::ferror(file) != 0;
    if (std::fclose(file) != 0 || failed) WriteError(path, 18);
}

// The glacier list of process 0 (the others hold none) and the sub-basins
// that route glacier runoff, which an annual update may have added to.
void schneemodellklasse::WriteStoredGlaciers(std::FILE* file) {
    const std::vector<StoredGlacier> stored = glacierList ? glacierList->Stored() : std::vector<StoredGlacier>{};
    std::fprintf(file, "%zu (number of glaciers)\n", stored.size());
    for (const StoredGlacier& g : stored)
        std::fprintf(file, "%d\t%d\t%.17g\t%.17g(glacier code, subbasin, area and volume)\n", g.code, g.subbasin,
                     g.area, g.volume);
    for (int i = 1; i <= subbasinCount; ++i)
        std::fprintf(file, "%d ", static_cast<std::size_t>(i) < glacierShares.size() &&
                                          glacierShares[static_cast<std::size_t>(i)].hasGlacier
                                      ? 1
                                      : 0);
    std::fputs("(subbasins with glacier runoff)\n", file);
    // Process 0 holds the glacier grids whole, and says what extent the run
    // ends with.
    if (glacierList) {
        const GlacierExtent e = glacierList->Extent();
        std::fprintf(file, "%.17g\t%.17g\t%.17g(glacier extent: sums of GlacierizedCells, of it by cell and of "
                           "GlacierCodes)\n",
                     e.fraction, e.placedFraction, e.codes);
    }
}

void schneemodellklasse::ReadStoredGlaciers(const std::string& path) {
    // Files written before the glacier list was kept end after the runoff
    // storages: a run from them builds its glaciers from the grids.
    char line[kLineLength + 1];
    const long before = std::ftell(storageFile);
    if (!std::fgets(line, sizeof line, storageFile) || !std::strstr(line, "(number of glaciers)")) {
        std::fseek(storageFile, before, SEEK_SET);
        return;
    }
    const auto malformed = [&](const char* what) {
        WriteEntry("FATAL: (snow model) error in storage file content reading ", what, ": no number in ", path,
                   "[end-entry]");
        throw kStorageMismatch;
    };
    int count = 0;
    if (std::sscanf(line, "%d", &count) != 1 || count < 0) malformed("number of glaciers");
    // A glacier takes a line of four numbers, eight characters at the least:
    // a count beyond what the rest of the file can hold is refused before
    // anything is made for it (a damaged count would take the memory of the
    // machine first).
    const long here = std::ftell(storageFile);
    std::fseek(storageFile, 0, SEEK_END);
    const long size = std::ftell(storageFile);
    std::fseek(storageFile, here, SEEK_SET);
    if (here >= 0 && size >= here && static_cast<long long>(count) * 8 > size - here) {
        WriteEntry("FATAL: (snow model) error in storage file content reading number of glaciers in ", path, ": ",
                   count, " glaciers, but the rest of the file (", size - here,
                   " bytes) cannot hold so many lines of glacier code, subbasin, area and volume", "[end-entry]");
        throw kStorageMismatch;
    }
    std::vector<StoredGlacier> stored;
    for (int k = 0; k < count; ++k) {
        StoredGlacier& g = stored.emplace_back();
        if (!std::fgets(line, sizeof line, storageFile) ||
            std::sscanf(line, "%d %d %lf %lf", &g.code, &g.subbasin, &g.area, &g.volume) != 4)
            malformed("glacier code, subbasin, area and volume");
        else if (!std::isfinite(g.area) || !std::isfinite(g.volume))
            ReportStoredNotFinite(writer, "area and volume of glacier " + std::to_string(g.code), line, path, -1);
    }
    if (!std::fgets(line, sizeof line, storageFile) || !std::strstr(line, "(subbasins with glacier runoff)"))
        malformed("subbasins with glacier runoff");
    std::vector<bool> runoff(static_cast<std::size_t>(subbasinCount) + 1, false);
    const char* at = line;
    for (int i = 1; i <= subbasinCount; ++i) {
        char* end = nullptr;
        const long flag = std::strtol(at, &end, 10);
        if (end == at) malformed("subbasins with glacier runoff");
        runoff[static_cast<std::size_t>(i)] = flag != 0;
        at = end;
    }
    // The extent the run that wrote the file ended with (files of process 0
    // since it was kept).
    std::optional<GlacierExtent> extent;
    const long afterRunoff = std::ftell(storageFile);
    if (std::fgets(line, sizeof line, storageFile) && std::strstr(line, "(glacier extent")) {
        GlacierExtent e;
        if (std::sscanf(line, "%lf %lf %lf", &e.fraction, &e.placedFraction, &e.codes) != 3)
            malformed("glacier extent");
        extent = e;
    } else {
        std::fseek(storageFile, afterRunoff, SEEK_SET);
    }
    // The list belongs with the glacier grids: a run that starts its firn
    // and mass balance afresh starts its glaciers from the grids too.
    if (glacierReadSwitch != 1) return;
    for (std::size_t i = 1; i < runoff.size() && i < glacierShares.size(); ++i)
        if (runoff[i]) glacierShares[i].hasGlacier = true;
    if (!glacierList) return;
    if (extent) RefuseOtherGlacierExtent(*extent, path);
    for (const StoredGlacier& g : stored)
        if (const Glacier* built = glacierList->Find(g.code); built && built->subbasin != g.subbasin)
            ThrowStorageMismatch("subbasin of glacier " + std::to_string(g.code), built->subbasin, g.subbasin);
    glacierList->Restore(stored);
}

std::array<double**, 3> schneemodellklasse::PermafrostStateGrids() {
    return {grids[kSnowFreeDays].data, grids[kSnowCoverDays].data, thawDepth};
}

void schneemodellklasse::ReadPermafrostState() {
    if (!permafrostOn) return;
    std::string path = *storageFileName;
    PrefixDirectory(InitialStateDirectory, path);
    std::FILE* file = OpenStateSection(path, kPermafrostSection);
    if (!file) {
        WriteEntry("INFO: no section ", kPermafrostSection, " in ", path,
                   ": the snow-free and snow-cover days of the permafrost start at 0 (where [standard_grids] gives "
                   "no SnowFreeDaysGrid and SnowCoverDaysGrid) and the thaw depth at the standard grid "
                   "PermafrostThawDepth",
                   "[end-entry]");
        return;
    }
    StorageFileCloser closer{file};
    const std::array<double**, 3> state = PermafrostStateGrids();
    // Every cell this process computes holds day counts; the thaw depth
    // holds what the standard grid gave where no step has set it.
    bool read = true;
    for (std::size_t k = 0; k < state.size() && read; ++k)
        read = ReadStateGridRows(file, state[k], firstOwnRow, lastOwnRow, ncols, writer, kPermafrostSection, path,
                                 {k < 2 ? mpiRegions : nullptr, processNumber, nodata});
    if (!read) {
        WriteEntry("FATAL: (snow model) error in storage file content reading ", kPermafrostSection, " in ", path,
                   ": its values do not fit the rows and columns of this run", "[end-entry]");
        throw kStorageMismatch;
    }
}

void schneemodellklasse::RefuseOtherGlacierExtent(const GlacierExtent& stored, const std::string& path) {
    const GlacierExtent read = glacierList->Extent();
    const bool fractions = SameGlacierFractions(read, stored), codes = SameGlacierCodes(read, stored);
    if (fractions && codes) return;
    // Each grid that differs by the file it was read from; the state's
    // netCDF copy of such a file, which the reader passes over where the
    // file itself stands, and the files to remove for it.
    std::string differs, copies, stale;
    const auto name = [&](const char* grid, const std::string& how) {
        const int index = FindGrid(grid, false);
        const GridEntry* entry = index > 0 ? &(*gridTable)[index] : nullptr;
        std::string text = std::string("the grid ") + grid;
        if (entry && entry->readCode >= 1 && entry->fileName) {
            std::string given = *entry->fileName;
            PrefixDirectory(InitialStateDirectory, given);
            const std::string from = FileOrItsNetcdfCopy(given);
            text = from + " (" + grid + ")";
            if (from == given && IsRegularFile(AppendNcExtension(given))) {
                copies += (copies.empty() ? "" : " and ") + AppendNcExtension(given) + " beside " + given;
                stale += (stale.empty() ? "" : " and ") + given;
            }
        }
        differs += (differs.empty() ? "" : "; ") + text + how;
    };
    if (!fractions) {
        std::ostringstream area;
        area << " holds a glacierized area of " << read.fraction << " cells, the state's is " << stored.fraction
             << (read.fraction == stored.fraction ? " in other cells" : "");
        name("GlacierizedCells", area.str());
    }
    if (!codes) name("GlacierCodes", " holds other glacier codes than the state's");
    WriteEntry("FATAL: the glacier extent read is not the one the state in ", path,
               " ended with (this run goes on from that state's glacier list, firn and mass balance): ", differs,
               copies.empty()
                   ? std::string("; give this run the glacier grids the state's run wrote at its end (write code 3 "
                                 "in [standard_grids])")
                   : "; the state's run wrote them as " + copies + ", and where both stand a run reads the file "
                         "itself: remove " + stale + " (or name the .nc files in [standard_grids]) to go on from "
                         "that state",
               "[end-entry]");
    throw kStorageMismatch;
}

void schneemodellklasse::ThrowStorageMismatch(const std::string& description, double controlValue,
                                              double storedValue) {
    WriteEntry("FATAL: (snow model) error in storage file content reading ", description,
               ":\nvalue in actual control is:   ", controlValue, "\nbut value in storage file is: ", storedValue,
               "\nFluvor throws...", "[end-entry]");
    throw kStorageMismatch;
}

void schneemodellklasse::CompareStoredValue(double& controlValue, const std::string& description) {
    double stored = 0;
    if (!storageFile || !ReadStoredNumber(storageFile, stored, writer, description, storageFileName.value_or(""))) {
        WriteEntry("FATAL: (snow model) error in storage file content reading ", description,
                   ": no number where one was expected", "[end-entry]");
        throw kStorageMismatch;
    }
    if (stored == 0 && controlValue == 0) return;
    if (stored != 0 && std::abs((stored - controlValue) / stored) <= 1e-5) return;
    ThrowStorageMismatch(description, controlValue, stored);
}

void schneemodellklasse::ReadStorageContent(const std::optional<std::string>& fileName, int readFlag) {
    if (readFlag == 2 || readFlag == 4 || !fileName) return;
    storageFileName = fileName->substr(0, kLineLength);
    if (readFlag == 0 || flowControl == 0) return;
    ReadPermafrostState();
    if (Qice.empty() || Qfirn.empty() || Qsnow.empty()) return;
    std::string path = *storageFileName;
    PrefixDirectory(InitialStateDirectory, path);
    storageFile = OpenStateFile(path);
    if (!storageFile) {
        WriteEntry("WARNING: in snow/glacier model: error opening storage content file ", path, "[end-entry]");
        WriteEntry("WARNING: glacier model will be run with cold start initialization values", "[end-entry]");
        return;
    }
    StorageFileCloser closer{storageFile};
    bool version2 = FindLine(storageFile, "[snow_model_v2]");
    if (!version2) {
        WriteEntry("INFORMATION: couldn't find section [snow_model_v2], looking now for [snow_model] in ", path,
                   "[end-entry]");
        std::rewind(storageFile);
        if (!FindLine(storageFile, "[snow_model]")) {
            WriteEntry("FATAL: error locking for the section [snow_model_v2] or [snow_model] in ", path,
                       "[end-entry]");
            throw kStorageMismatch;
        }
    }
    // A number missing where the layout has one is a file that does not fit
    // this run, as a wrong number is.
    auto readInt = [&](const char* what) {
        int v = 0;
        if (std::fscanf(storageFile, "%d", &v) != 1) {
            WriteEntry("FATAL: (snow model) error in storage file content reading ", what, ": no number in ", path,
                       "[end-entry]");
            throw kStorageMismatch;
        }
        return v;
    };
    auto readDouble = [&](const char* what) {
        double v = 0;
        if (!ReadStoredNumber(storageFile, v, writer, what, path)) {
            WriteEntry("FATAL: (snow model) error in storage file content reading ", what, ": no number in ", path,
                       "[end-entry]");
            throw kStorageMismatch;
        }
        return v;
    };
    const int count = readInt("number of subbasins");
    SkipLine(storageFile);
    if (count != subbasinCount) ThrowStorageMismatch("number of subbasins", subbasinCount, count);
    double factor = 1;
    if (version2) {
        const double storedStep = readDouble("timestep");
        CheckStoredTimeStep(storedStep, writer, path);
        factor = storedStep / timeInterval;
        SkipLine(storageFile);
    }
    for (int i = 1; i <= subbasinCount; ++i)
        for (std::vector<double>* q : {&Qice, &Qfirn, &Qsnow}) {
            const int code = readInt("subbasin code");
            if (code != i) ThrowStorageMismatch("subbasin code", i, code);
            (*q)[static_cast<std::size_t>(i)] = readDouble("outflow") / factor;
            SkipLine(storageFile);
        }
    if (glacierMethod > 10) ReadStoredGlaciers(path);
}

}  // namespace fluvor
