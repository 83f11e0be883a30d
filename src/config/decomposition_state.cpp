// The split of the cells among the MPI processes as part of a run's state.
// Each process's storage content file holds partial sums over the cells it
// computed (the runoff still under way in the flow-time zones, among others)
// and its own rows of per-cell sections. They continue a run exactly only on
// the split that wrote them: a restart takes the speed-test times of the run
// that wrote its state, which give that split again, and a storage content
// file of another split or number of processes is refused.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "config/defaultini.h"
#include "framework/state_file_draft.h"
#include "framework/state_file_section.h"
#include "gridio/grid_io_report.h"
#include "gridio/prefix_directory.h"
#include "parallel/process.h"

namespace fluvor {

namespace {

constexpr const char* kSection = "[mpi_decomposition]";
constexpr const char* kRecordFile = "MpiDecomposition.dat";
constexpr int kStorageContentError = 71;
constexpr int kWriteError = 18;
// More processes than any run has: a count beyond it is no count.
constexpr double kMostProcesses = 1e6;

struct DecompositionRecord {
    int processes = 0;
    std::vector<double> times;
    std::vector<int> firstRows, lastRows;
    std::vector<std::int64_t> cells;
};

bool Opens(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rt");
    if (!file) return false;
    std::fclose(file);
    return true;
}

// The name the control file gives, from this process's own file name.
std::string BaseStorageFileName(const std::string& ownName, int process) {
    const std::string suffix = ProcessStorageFileName("", process);
    return ownName.ends_with(suffix) ? ownName.substr(0, ownName.size() - suffix.size()) : ownName;
}

bool WholeNumber(double v, double least, double most) { return v >= least && v <= most && v == std::floor(v); }

[[noreturn]] void Refuse(defaultini& ini, const std::string& path, const std::string& reason) {
    ReportFatal(ini.writer, kStorageContentError, "FATAL: error in storage file content reading ", kSection, " in ",
                path, ": ", reason);
}

// The numbers of a line of the section. A damaged record of the split is
// only left aside: its numbers are taken as they stand (a time of nan is
// damage to the record, which the caller finds). A storage content file's are
// read as every number of a state is.
bool ReadNumbers(defaultini& ini, std::FILE* file, const std::string& path, double* values, int count, bool refuse) {
    if (refuse) return ReadStateNumbers(file, values, count, ini.writer, kSection, path);
    for (int k = 0; k < count; ++k)
        if (std::fscanf(file, "%lf", &values[k]) != 1) return false;
    for (int c = std::fgetc(file); c != EOF && c != '\n'; c = std::fgetc(file)) {
    }
    return true;
}

// The section of the file at path; false when the file or the section is
// missing. A section that holds no split ends the run (71) when refuse is
// set, and is taken as missing otherwise.
bool ReadRecord(defaultini& ini, const std::string& path, DecompositionRecord& record, bool refuse = true) {
    std::FILE* file = OpenStateSection(path, kSection);
    if (!file) return false;
    struct Closer {
        std::FILE* file;
        ~Closer() { std::fclose(file); }
    } closer{file};
    double count = 0;
    if (!ReadNumbers(ini, file, path, &count, 1, refuse) || !WholeNumber(count, 1, kMostProcesses)) {
        if (!refuse) return false;
        Refuse(ini, path, "no number of processes");
    }
    record.processes = static_cast<int>(count);
    for (int p = 0; p < record.processes; ++p) {
        double v[5] = {};
        if (!ReadNumbers(ini, file, path, v, 5, refuse) || v[0] != p || !WholeNumber(v[2], 1, 1e9) ||
            !WholeNumber(v[3], v[2], 1e9) || !WholeNumber(v[4], 1, 1e18)) {
            if (!refuse) return false;
            Refuse(ini, path, "no speed time, rows and cells of process " + std::to_string(p));
        }
        record.times.push_back(v[1]);
        record.firstRows.push_back(static_cast<int>(v[2]));
        record.lastRows.push_back(static_cast<int>(v[3]));
        record.cells.push_back(static_cast<std::int64_t>(v[4]));
    }
    return true;
}

void WriteRecord(defaultini& ini, const std::string& path, const char* mode) {
    std::FILE* file = std::fopen(path.c_str(), mode);
    if (!file) ini.WriteError(path, kWriteError);
    std::fprintf(file, "%s\n%d (number of MPI processes)\n", kSection, ini.processCount);
    for (std::size_t p = 0; p < ini.speedTimes.size(); ++p)
        std::fprintf(file, "%zu %.17g %d %d %lld (process, speed time in s, first and last row, cells)\n", p,
                     ini.speedTimes[p], ini.processFirstRows[p], ini.processLastRows[p],
                     static_cast<long long>(ini.cellCounts[p]));
    std::fputs("\n", file);
    const bool failed = std::ferror(file) != 0;
    if (std::fclose(file) != 0 || failed) ini.WriteError(path, kWriteError);
}

}  // namespace

bool defaultini::ReadRecordedSpeedTimes(std::vector<double>& times,
                                        const std::function<DecompositionSplit(const std::vector<double>&)>& splitOf) {
    std::string path = kRecordFile;
    PrefixDirectory(InitialStateDirectory, path);
    // Any run finds the record here, also one that reads no state: a record
    // cut short only leaves the split to the speed test. A state that needs
    // the record is still checked against its own storage content.
    DecompositionRecord record;
    if (std::FILE* file = OpenStateSection(path, kSection)) {
        std::fclose(file);
        NoteStateFileRead(path);
    } else {
        return false;
    }
    const auto noWholeSplit = [&] {
        ReportEntry(writer, "INFO: ", path,
                    " holds no whole split of the cells among the MPI processes; this run splits them by the speed "
                    "of its processes");
        return false;
    };
    // A speed time is a measured or given positive duration; any other
    // number is damage, as is a time that gives another split than the one
    // recorded beside it (a time of 1e300 gives a process no cell).
    const auto measured = [](double t) { return t > 0 && std::isfinite(t); };
    if (!ReadRecord(*this, path, record, false) || !std::all_of(record.times.begin(), record.times.end(), measured))
        return noWholeSplit();
    if (record.processes != processCount) {
        ReportEntry(writer, "INFO: ", path, " holds the split of the cells of a run on ", record.processes,
                    " MPI processes; this run on ", processCount,
                    " splits them by the speed of its processes (a storage content file of that run is refused)");
        return false;
    }
    if (splitOf(record.times) != DecompositionSplit{record.firstRows, record.lastRows, record.cells})
        return noWholeSplit();
    times = record.times;
    ReportEntry(writer, "INFO: the cells are split among the MPI processes as recorded in ", path,
                " by the run that wrote the state, whatever the speed test or \"MpiSpeedFactor.dat\" gives");
    return true;
}

std::string defaultini::DecompositionRecordPath() const {
    std::string record = kRecordFile;
    PrefixDirectory(DefaultOutputDirectory, record);
    return record;
}

void defaultini::WriteDecompositionState(const std::string& storageFileName) {
    std::string path = storageFileName;
    PrefixDirectory(DefaultOutputDirectory, path);
    path = StateFileWritePath(path);
    // The split goes with the state the models wrote: without their file
    // there is none.
    if (!Opens(path)) return;
    WriteRecord(*this, path, "a");
    if (!WritesDecompositionRecord()) return;
    WriteRecord(*this, StateFileWritePath(DecompositionRecordPath()), "w");
}

void defaultini::CheckDecompositionState(const std::string& storageFileName) {
    std::string path = storageFileName;
    PrefixDirectory(InitialStateDirectory, path);
    const auto processes = [](int count) {
        return std::to_string(count) + (count == 1 ? " MPI process" : " MPI processes");
    };
    const std::string restart =
        "; each process continues the cells it computed, so a restart runs on as many processes as the run that "
        "wrote its state";
    const auto otherCount = [&](int recorded) {
        return "it holds the state of a run on " + processes(recorded) + ", this run has " +
               std::to_string(processCount) + restart;
    };
    // A state of another number of processes is refused by every process at
    // once, from process 0's record and the files every process finds:
    // otherwise a process without a file of its own (a state of fewer
    // processes) would end the run with its own code first or not, as the
    // processes happen to run.
    int recordedProcesses = -1;
    if (processNumber == 0 && Opens(path)) {
        DecompositionRecord first;
        if (ReadRecord(*this, path, first)) recordedProcesses = first.processes;
    }
    parallel::broadcast(&recordedProcesses, 1, 0);
    // A state of fewer processes, also one that does not record its split
    // (a file of earlier runs, the state of one process), has no file for the
    // last processes: every process learns which is the first without one,
    // and all refuse the state together, naming the file that process lacks.
    int firstWithout = Opens(path) ? processCount : processNumber;
    parallel::allReduceMin(&firstWithout, 1);
    if (firstWithout > 0 && firstWithout < processCount) {
        std::string missing = ProcessStorageFileName(BaseStorageFileName(storageFileName, processNumber), firstWithout);
        PrefixDirectory(InitialStateDirectory, missing);
        const int wrote = recordedProcesses > 0 ? recordedProcesses : firstWithout;
        ReportFatal(writer, kStorageContentError, "FATAL: error opening storage content file ", missing,
                    ": there is none, the state holds the files of a run on ", processes(wrote), ", this run has ",
                    processCount, restart);
    }
    if (recordedProcesses >= 0 && recordedProcesses != processCount) Refuse(*this, path, otherCount(recordedProcesses));
    // A file that cannot be opened is reported by the models that read it.
    if (!Opens(path)) return;
    DecompositionRecord record;
    if (!ReadRecord(*this, path, record)) {
        ReportEntry(writer, "INFO: no section ", kSection, " in ", path,
                    " (a file of earlier runs): whether it was written on this split of the cells among the MPI "
                    "processes is not checked");
        return;
    }
    if (record.processes != processCount) Refuse(*this, path, otherCount(record.processes));
    for (int p = 0; p < processCount; ++p) {
        const std::size_t k = static_cast<std::size_t>(p);
        if (record.firstRows[k] == processFirstRows[k] && record.lastRows[k] == processLastRows[k] &&
            record.cells[k] == cellCounts[k])
            continue;
        Refuse(*this, path,
               "it holds the state of another split of the cells among the MPI processes (process " +
                   std::to_string(p) + ": rows " + std::to_string(record.firstRows[k]) + " to " +
                   std::to_string(record.lastRows[k]) + ", " + std::to_string(record.cells[k]) +
                   " cells; in this run rows " + std::to_string(processFirstRows[k]) + " to " +
                   std::to_string(processLastRows[k]) + ", " + std::to_string(cellCounts[k]) +
                   " cells); a restart splits them as the run that wrote its state when that run's \"" + kRecordFile +
                   "\" lies in the InitialStateDirectory");
    }
}

}  // namespace fluvor
