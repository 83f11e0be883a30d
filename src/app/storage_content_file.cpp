// The storage content file of a run as a whole: started anew at the end of
// every run before the models write their sections into it, and the date of
// the state it holds, which a run continued from it compares with its start.
// Forecasting systems that share one folder with the historical run leave a
// state of a later date where the next historical run looks for its own; such
// a run must say so, as it may be meant (a spin-up's state is taken for
// another date on purpose).
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/modell_application.h"
#include "config/defaultini.h"
#include "framework/record_date.h"
#include "framework/regular_file.h"
#include "framework/state_file_draft.h"
#include "framework/state_file_section.h"
#include "gridio/prefix_directory.h"
#include "parallel/process.h"

namespace fluvor {

namespace {

constexpr const char* kSection = "[state_date]";
constexpr int kStorageContentError = 71;
constexpr int kStorageWriteError = 18;
constexpr long kUnknownDate = -9999;

}  // namespace

std::unique_ptr<StateFileDrafts> ModellApplication::StartStorageContent(
    const std::optional<std::string>& storageFileName) {
    // A run that was not built writes no section: the file it would replace
    // stays as the run that wrote it left it.
    if (initialised != 1 || !storageFileName || storageFileName->empty() || !config) return nullptr;
    std::string path = *storageFileName;
    PrefixDirectory(config->DefaultOutputDirectory, path);
    std::vector<std::string> paths{path};
    // The record of the split goes with the states of the processes: a
    // restart takes its split from it.
    if (config->WritesDecompositionRecord()) paths.push_back(config->DecompositionRecordPath());
    return std::make_unique<StateFileDrafts>(std::move(paths));
}

void ModellApplication::PutStorageContentInPlace(StateFileDrafts* drafts) {
    if (!drafts) return;
    // Every process has written all of its sections before any file of the
    // state is replaced: a process that failed on the way has ended the run
    // (and every process with it) before this point, and the state of the
    // run before stays whole in every process's file.
    parallel::barrier();
    std::string failed;
    if (drafts->PutInPlace(failed)) return;
    WriteEntry("FATAL: write error ", failed, " ! (", kStorageWriteError, ")", "[end-entry]");
    throw kStorageWriteError;
}

void ModellApplication::WriteStateDate(const std::string& storageFileName) {
    if (stepDate[0] == kUnknownDate) return;
    std::string path = storageFileName;
    PrefixDirectory(config->DefaultOutputDirectory, path);
    path = StateFileWritePath(path);
    std::FILE* file = std::fopen(path.c_str(), "a");
    if (!file) config->WriteError(path, kStorageWriteError);
    std::fprintf(file, "%s\n%ld %ld %ld %ld %ld (year, month, day, hour and minute of the last step)\n\n", kSection,
                 stepDate[0], stepDate[1], stepDate[2], stepDate[3], stepDate[4]);
    const bool failed = std::ferror(file) != 0;
    if (std::fclose(file) != 0 || failed) config->WriteError(path, kStorageWriteError);
}

void ModellApplication::CheckStateDate(const std::optional<std::string>& storageFileName) {
    // Every process holds the same dates: process 0 says it once.
    if (!storageFileName || parallel::rank() != 0) return;
    std::string path = *storageFileName;
    PrefixDirectory(config->InitialStateDirectory, path);
    std::FILE* file = OpenStateSection(path, kSection);
    if (!file) {
        // A file that cannot be opened is reported by the models that read it.
        if (IsRegularFile(path))
            WriteEntry("INFO: no section ", kSection, " in ", path,
                       " (a file of earlier runs): whether it holds the state of the step before the start of this run is "
                       "not checked",
                       "[end-entry]");
        return;
    }
    double date[5] = {};
    bool read = false;
    try {
        read = ReadStateNumbers(file, date, 5, writer, kSection, path);
    } catch (int) {
        std::fclose(file);
        throw;
    }
    std::fclose(file);
    const auto whole = [](double v) { return std::fabs(v) < 1e9 && v == std::floor(v); };
    bool dated = read;
    for (double v : date) dated = dated && whole(v);
    const auto at = [&date](int k) { return static_cast<std::int64_t>(date[k]); };
    if (!dated || CheckCalendarDate(at(0), at(1), at(2), at(3), at(4))) {
        WriteEntry("FATAL: error in storage file content reading ", kSection, " in ", path,
                   ": no year, month, day, hour and minute of a step", "[end-entry]");
        throw kStorageContentError;
    }
    const ModuleContext& start = settings.context;
    const std::int64_t minutes = MinutesBetween(at(0), at(1), at(2), at(3), at(4), start.startYear, start.startMonth,
                                                start.startDay, start.startHour, start.startMinute);
    if (minutes == recordStepMinutes) return;
    WriteEntry("WARNING: the state in ", path, " was written at the step of ",
               CalendarDateText(at(0), at(1), at(2), at(3), at(4)), ", not at the step before the start of this run (",
               CalendarDateText(start.startYear, start.startMonth, start.startDay, start.startHour, start.startMinute),
               "): the run goes on from the state of another date", "[end-entry]");
}

}  // namespace fluvor
