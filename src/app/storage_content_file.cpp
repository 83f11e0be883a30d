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

// Names one after the other.
std::string Listed(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
    return text;
}

}  // namespace

namespace {

// The storage content file of process 0 in directory, from this process's own.
std::string FirstStorageFile(const std::string& storageFileName, const std::string& directory) {
    std::string path = storageFileName;
    const std::string own = ProcessStorageFileName("", parallel::rank());
    if (parallel::rank() != 0 && path.ends_with(own))
        path = path.substr(0, path.size() - own.size()) + ProcessStorageFileName("", 0);
    PrefixDirectory(directory, path);
    return path;
}

}  // namespace

void ModellApplication::StartState(const std::optional<std::string>& storageFileName) {
    // A run that was not built writes no state: the files it would replace
    // stay as the run that wrote them left them.
    if (initialised != 1 || !config || stateDrafts) return;
    std::string first;
    std::vector<std::string> named;
    if (storageFileName && !storageFileName->empty()) {
        first = FirstStorageFile(*storageFileName, config->DefaultOutputDirectory);
        std::string path = *storageFileName;
        PrefixDirectory(config->DefaultOutputDirectory, path);
        named.push_back(path);
        // The record of the split goes with the states of the processes: a
        // restart takes its split from it.
        if (config->WritesDecompositionRecord()) named.push_back(config->DecompositionRecordPath());
    }
    stateDrafts = std::make_unique<StateFileDrafts>(std::move(first), std::move(named), config->DefaultOutputDirectory);
    // A folder the state cannot be written into is found before the steps,
    // not after them with their computing lost.
    std::vector<std::string> failed;
    if (stateDrafts->AllStarted(failed)) return;
    stateDrafts.reset();
    if (!failed.empty())
        WriteEntry("FATAL: write error ", Listed(failed),
                   " ! (18): the state of this run could not be written there at its end; the run ends before its "
                   "steps",
                   "[end-entry]");
    throw kStorageWriteError;
}

void ModellApplication::PutStateInPlace() {
    if (!stateDrafts) return;
    StateFileDrafts::Failure failure;
    const bool put = stateDrafts->PutInPlace(failure);
    stateDrafts.reset();
    if (put) return;
    // Process 0 names what failed on every process.
    if (failure.files.empty()) {
        if (parallel::rank() == 0)
            WriteEntry("FATAL: write error on another MPI process (", kStorageWriteError, ")", "[end-entry]");
    } else if (!failure.replaced) {
        WriteEntry("FATAL: write error ", Listed(failure.files), " ! (", kStorageWriteError,
                   "): no file of the state was replaced, the state in place is the one before", "[end-entry]");
    } else {
        WriteEntry("FATAL: write error ", Listed(failure.files), " ! (", kStorageWriteError,
                   "): it could not be put in place; the state is half replaced: ",
                   failure.list.empty()
                       ? std::string("the files of the state whose drafts (\".part\") lie beside them are still of "
                                     "the state before")
                       : "the files named in " + failure.list +
                             " whose drafts (\".part\") lie beside them are still of the state before, the others "
                             "of this run; put each such draft in the place of its file to finish this run's state "
                             "(a run continued from the folder refuses it until then)",
                   "[end-entry]");
    }
    throw kStorageWriteError;
}

void ModellApplication::CheckStateWhole(const std::optional<std::string>& storageFileName, bool storageRead) {
    if (!storageFileName || storageFileName->empty() || !config) return;
    std::string own = *storageFileName;
    PrefixDirectory(config->InitialStateDirectory, own);
    if (storageRead) NoteStateFileRead(own);
    const UnfinishedState state =
        FindUnfinishedState(FirstStorageFile(*storageFileName, config->InitialStateDirectory),
                            config->InitialStateDirectory);
    // Process 0 names every file, those of the other processes too: it alone
    // is sure to be heard before the run ends.
    int found[2] = {state.read ? 1 : 0, state.list.empty() ? 0 : 1};
    parallel::allReduceMax(found, 2);
    if (found[0] == 0 || found[1] == 0) return;
    if (parallel::rank() == 0 && !state.list.empty() && writer)
        WriteUnfinishedState(*writer, FirstStorageFile(*storageFileName, config->InitialStateDirectory), state);
    else if (parallel::rank() == 0)
        WriteEntry("FATAL: the state read by another MPI process is not whole (see its messages)", "[end-entry]");
    throw kStorageContentError;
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

void ModellApplication::WriteSpinUpMark(const std::string& storageFileName) {
    if (spinUpSwitch == 0) return;
    std::string path = storageFileName;
    PrefixDirectory(config->DefaultOutputDirectory, path);
    path = StateFileWritePath(path);
    std::FILE* file = std::fopen(path.c_str(), "a");
    if (!file) config->WriteError(path, kStorageWriteError);
    std::fprintf(file, "%s\nwritten by a spin-up: no state of the surface routing, the groundwater model, the "
                 "irrigation and the lakes\n\n", kSpinUpStateSection);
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
