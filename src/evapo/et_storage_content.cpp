// The evapotranspiration model's state in the storage content file: the
// night-time sunshine memory (the sum of the relative sunshine of the day
// part under way, or its mean once night has fallen), whether a day part is
// under way and how many of its steps have gone by. Night steps take their
// cloudiness from the memory, so a run continued from the file goes on as an
// uninterrupted one. Each process writes and reads its own rows, in its own
// file.
#include <cmath>
#include <string>

#include "evapo/verdunstungsmodellklasse.h"
#include "framework/state_file_draft.h"
#include "framework/state_file_section.h"
#include "gridio/prefix_directory.h"

namespace fluvor {

namespace {

constexpr const char* kSection = "[evapotranspiration_state]";
constexpr int kStorageMismatch = 71;

}  // namespace

void verdunstungsmodellklasse::ReadStorageContent(const std::optional<std::string>& fileName, int readFlag) {
    if (flowControl == 0 || !fileName) return;
    storageFileName = fileName;
    if (readFlag != 1 || sunshineSum == nullptr) return;
    std::string path = *fileName;
    PrefixDirectory(InitialStateDirectory, path);
    std::FILE* file = OpenStateSection(path, kSection);
    if (!file) {
        WriteEntry("INFO: no section ", kSection, " in ", path,
                   ": the night-time sunshine memory starts as in a cold start", "[end-entry]");
        return;
    }
    double counts[2] = {};
    // The file is closed however the reading ends.
    struct Closer {
        std::FILE* file;
        ~Closer() { std::fclose(file); }
    } closer{file};
    const bool read = ReadStateNumbers(file, counts, 2, writer, kSection, path) && (counts[0] == 0 || counts[0] == 1) &&
                      counts[1] >= 0 && counts[1] <= 1e6 && counts[1] == std::floor(counts[1]) &&
                      ReadStateGridRows(file, sunshineSum, firstOwnRow, lastOwnRow, ncols, writer, kSection, path,
                                        {mpiRegions, processNumber, nodata});
    if (!read) {
        WriteEntry("FATAL: (evapotranspiration model) error in storage file content reading ", kSection, " in ", path,
                   ": its values do not fit the rows and columns of this run", "[end-entry]");
        throw kStorageMismatch;
    }
    sunshineDay = counts[0] != 0;
    sunshineDaySteps = static_cast<int>(counts[1]);
}

void verdunstungsmodellklasse::WriteStorageContent() {
    if (!storageFileName || sunshineSum == nullptr) return;
    std::string path = *storageFileName;
    PrefixDirectory(DefaultOutputDirectory, path);
    path = StateFileWritePath(path);
    std::FILE* file = std::fopen(path.c_str(), "a");
    if (!file) WriteError(path, 18);
    std::fprintf(file, "%s\n%d %d (day part under way, its steps so far)\n", kSection, sunshineDay ? 1 : 0,
                 sunshineDaySteps);
    WriteStateGridRows(file, sunshineSum, firstOwnRow, lastOwnRow, ncols);
    std::fputs("\n", file);
    const bool failed = std::ferror(file) != 0;
    if (std::fclose(file) != 0 || failed) WriteError(path, 18);
}

}  // namespace fluvor
