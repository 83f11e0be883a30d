// The last record with a value of each input file of a meteorological input,
// in the storage content file: a run continued from the file repeats it
// where its own first records have no value, as the run that went on would
// have. Every process reads all station data, so every process keeps the
// same records and writes them into its own file.
//
//   [meteo_last_record <name>]
//   <station files> <regression file 0/1> <grid list 0/1> (...)
//   per station file:  <kept 0/1> <stations> (...)   and, when kept, the values
//                      and, when the file names its stations, "names: <name> ..."
//                      (tab-separated when a name holds a blank, as the table
//                      it came from), else "no names: <why>"
//   regression file:   <kept 0/1> (...)              and, when kept, 11 parameters
//   grid list:         <kept 0/1> (...)              and, when kept, the grid name
//
// A missing value is written as -9999, which is missing whatever N.
//
// Station networks change between the runs of a chain (stations added,
// closed, moved to another column), so a stored record is laid onto the
// stations by their names, and never refuses the run: it only matters when
// a continued run's first record has no value, and then serves the stations
// it names. A record without names (written before they were kept, or from
// a file that names none) serves by column when the station count agrees.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "framework/state_file_draft.h"
#include "framework/state_file_section.h"
#include "gridio/prefix_directory.h"
#include "meteo/meteo_input_files.h"

namespace fluvor {

namespace {

constexpr int kStorageContentError = 71;
constexpr int kStorageWriteError = 18;
constexpr int kRegressionParameters = 11;
constexpr int kGridListMethod = 9;

std::string SectionHeader(const std::string& name) { return "[meteo_last_record " + name + "]"; }

void WriteNumber(std::FILE* file, double value, bool last) { std::fprintf(file, last ? "%.17g\n" : "%.17g ", value); }

constexpr std::string_view kNamesLabel = "names:";
constexpr std::string_view kNoNamesLabel = "no names:";

// The line after the values of a kept record: the station names, or why the
// file named none.
void WriteStoredNames(std::FILE* file, const std::vector<std::string>& names, const std::string& missing) {
    if (names.empty()) {
        if (!missing.empty()) std::fprintf(file, "%s %s\n", kNoNamesLabel.data(), missing.c_str());
        return;
    }
    // A name never holds a tab nor begins or ends with a blank: a tab-separated
    // line gives back each name whole, blanks inside it too.
    const bool withBlanks =
        std::any_of(names.begin(), names.end(), [](const std::string& n) { return n.find(' ') != std::string::npos; });
    std::fputs(kNamesLabel.data(), file);
    for (std::size_t i = 1; i < names.size(); ++i) std::fprintf(file, withBlanks ? "\t%s" : " %s", names[i].c_str());
    std::fputs("\n", file);
}

// The station names that follow the values of a kept record (1..count;
// none when they do not name each station once, and then why not); a file
// written before names were kept goes on with the next part.
StationNaming ReadStoredNames(std::FILE* file, int count) {
    const long at = std::ftell(file);
    std::string line;
    if (ReadInputLine(file, line)) {
        if (line.rfind(kNamesLabel, 0) == 0) {
            StationNaming naming = NameStations(line.substr(kNamesLabel.size()), 0, count);
            if (naming.names.empty()) naming.missing = "its names line " + naming.missing;
            return naming;
        }
        if (line.rfind(kNoNamesLabel, 0) == 0) {
            std::size_t from = kNoNamesLabel.size();
            while (from < line.size() && line[from] == ' ') ++from;
            return {{}, "the fifth line of its file " + line.substr(from)};
        }
    }
    std::fseek(file, at, SEEK_SET);
    return {{}, "a state of an earlier version"};
}

// A station file's part of the section.
struct StoredStations {
    int count = 0;
    // 1..count, empty when no record was kept; a value without one holds
    // missing.
    std::vector<double> values;
    // 1..count, empty when the record names no stations, and then why not.
    std::vector<std::string> names;
    std::string namesMissing;
};

// The stored record laid onto the n stations named names (1..n, empty when
// the file names none): the values (1..n, empty when it cannot serve) and
// the line that says how, empty when the stations are those stored.
struct LaidOn {
    std::vector<double> values;
    std::string how;
};

std::string NameList(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
    return text;
}

LaidOn LayOntoStations(const StoredStations& stored, const std::vector<std::string>& names,
                       const std::string& namesMissing, int n, double missing) {
    LaidOn laid;
    if (!stored.names.empty() && !names.empty()) {
        laid.values.assign(static_cast<std::size_t>(n) + 1, missing);
        std::vector<std::string> added, dropped;
        int matched = 0;
        for (int i = 1; i <= n; ++i) {
            const auto at = std::find(stored.names.begin() + 1, stored.names.end(), names[static_cast<std::size_t>(i)]);
            if (at == stored.names.end()) {
                added.push_back(names[static_cast<std::size_t>(i)]);
                continue;
            }
            laid.values[static_cast<std::size_t>(i)] = stored.values[static_cast<std::size_t>(at - stored.names.begin())];
            ++matched;
        }
        for (int j = 1; j <= stored.count; ++j)
            if (std::find(names.begin() + 1, names.end(), stored.names[static_cast<std::size_t>(j)]) == names.end())
                dropped.push_back(stored.names[static_cast<std::size_t>(j)]);
        if (stored.names == names) return laid;
        laid.how = std::to_string(matched) + " of the file's " + std::to_string(n) + " stations matched by name";
        if (!added.empty()) laid.how += "; not in the state: " + NameList(added);
        if (!dropped.empty()) laid.how += "; no longer in the file: " + NameList(dropped);
        return laid;
    }
    std::string why;
    if (stored.names.empty()) why = "the stored record names no stations (" + stored.namesMissing + ")";
    if (names.empty())
        why += (why.empty() ? "" : " and ") + std::string("the file names none (its fifth line ") + namesMissing + ")";
    if (stored.count != n) {
        laid.how = why + "; the stored record holds " + std::to_string(stored.count) + " stations, the file " +
                   std::to_string(n) + ": not repeated";
        return laid;
    }
    laid.values = stored.values;
    laid.how = why + "; matched by column";
    return laid;
}

}  // namespace

void meteointerpol::WriteLastRecords(const std::string& storageFileName) {
    std::string path = storageFileName;
    PrefixDirectory(DefaultOutputDirectory, path);
    path = StateFileWritePath(path);
    std::FILE* file = std::fopen(path.c_str(), "a");
    if (!file) WriteError(path, kStorageWriteError);
    const bool withRegression = IsRegressionMethod();
    const bool withGridList = interpolationMethod == kGridListMethod;
    const std::size_t stationFileCount = lastRecords.stationCounts.size();
    const RecordValues& state = lastRecords.computed;
    std::fprintf(file, "%s\n%zu %d %d (station files, regression file, grid list)\n", SectionHeader(lastRecords.input).c_str(),
                 stationFileCount, withRegression ? 1 : 0, withGridList ? 1 : 0);
    for (std::size_t k = 0; k < stationFileCount; ++k) {
        const int n = lastRecords.stationCounts[k];
        const std::vector<double>* kept =
            k < state.stations.size() && !state.stations[k].empty() ? &state.stations[k] : nullptr;
        std::fprintf(file, "%d %d (station file %zu: last record with a value kept, stations)\n", kept ? 1 : 0, n,
                     k + 1);
        for (int i = 1; kept && i <= n; ++i) {
            const double v = (*kept)[static_cast<std::size_t>(i)];
            WriteNumber(file, IsValid(v) ? v : kMissingMarker, i == n);
        }
        if (kept) WriteStoredNames(file, lastRecords.stationNames[k], lastRecords.stationNamesMissing[k]);
    }
    if (withRegression) {
        const bool kept = !state.regression.empty();
        std::fprintf(file, "%d (regression: last record with a value kept)\n", kept ? 1 : 0);
        for (int i = 1; kept && i <= kRegressionParameters; ++i) {
            const double v = state.regression[static_cast<std::size_t>(i)];
            // The trend plane may be missing.
            WriteNumber(file, i == 9 && !IsValid(v) ? kMissingMarker : v, i == kRegressionParameters);
        }
    }
    if (withGridList) {
        const bool kept = !state.gridName.empty();
        std::fprintf(file, "%d (grid list: last grid named kept)\n", kept ? 1 : 0);
        if (kept) std::fprintf(file, "%s\n", state.gridName.c_str());
    }
    std::fputs("\n", file);
    const bool failed = std::ferror(file) != 0;
    if (std::fclose(file) != 0 || failed) WriteError(path, kStorageWriteError);
}

void meteointerpol::ReadLastRecords(const std::string& storageFileName) {
    std::string path = storageFileName;
    PrefixDirectory(InitialStateDirectory, path);
    const std::string header = SectionHeader(lastRecords.input);
    std::FILE* file = OpenStateSection(path, header.c_str());
    if (!file) {
        WriteEntry("INFO: no section ", header, " in ", path,
                   ": a first record without a value is not repeated from an earlier run", "[end-entry]");
        return;
    }
    struct Closer {
        std::FILE* file;
        ~Closer() { std::fclose(file); }
    } closer{file};
    auto refuse = [&](const std::string& why) {
        WriteEntry("FATAL: error in storage file content reading ", header, " in ", path, ": ", why, "[end-entry]");
        throw kStorageContentError;
    };
    auto flag = [](double v) { return v == 0 || v == 1; };
    const bool withRegression = IsRegressionMethod();
    const bool withGridList = interpolationMethod == kGridListMethod;
    const std::size_t stationFileCount = lastRecords.stationCounts.size();
    // The section is read by its own layout: the inputs of the continued run
    // take what they share with it.
    double layout[3] = {};
    if (!ReadStateNumbers(file, layout, 3, writer, header, path) || layout[0] < 0 || layout[0] > 2 ||
        layout[0] != std::floor(layout[0]) || !flag(layout[1]) || !flag(layout[2]))
        refuse("no count of station files, regression file and grid list");
    const std::size_t storedFiles = static_cast<std::size_t>(layout[0]);
    const bool storedRegression = layout[1] == 1, storedGridList = layout[2] == 1;
    if (storedFiles != stationFileCount || storedRegression != withRegression || storedGridList != withGridList)
        WriteEntry("INFO: ", header, " in ", path, " was written for other input files (", storedFiles,
                   " station file(s), regression file ", storedRegression ? 1 : 0, ", grid list ",
                   storedGridList ? 1 : 0, "): only what this input shares with it is taken", "[end-entry]");

    std::vector<StoredStations> storedStations(storedFiles);
    for (std::size_t k = 0; k < storedFiles; ++k) {
        double head[2] = {};
        if (!ReadStateNumbers(file, head, 2, writer, header, path) || !flag(head[0]) || head[1] < 0 ||
            head[1] != std::floor(head[1]) || head[1] > 1e7)
            refuse("no station count of station file " + std::to_string(k + 1));
        StoredStations& stored = storedStations[k];
        stored.count = static_cast<int>(head[1]);
        if (head[0] == 0) continue;
        std::vector<double> values(static_cast<std::size_t>(stored.count) + 1, Missing());
        if (!ReadStateNumbers(file, values.data() + 1, stored.count, writer, header, path))
            refuse("the values of station file " + std::to_string(k + 1) + " are incomplete");
        // Taken as a record of the file is: the bound of this run decides.
        for (std::size_t i = 1; i < values.size(); ++i)
            if (values[i] == kMissingMarker || !(values[i] >= -validityBound && values[i] <= validityBound))
                values[i] = Missing();
        StationNaming naming = ReadStoredNames(file, stored.count);
        stored.names = std::move(naming.names);
        stored.namesMissing = std::move(naming.missing);
        if (HasStationValue(values, stored.count)) stored.values = std::move(values);
    }
    RecordValues stored;
    if (storedRegression) {
        double kept = 0;
        if (!ReadStateNumbers(file, &kept, 1, writer, header, path) || !flag(kept))
            refuse("no regression record");
        if (kept == 1) {
            std::vector<double> p(kRegressionParameters + 1, 0.0);
            if (!ReadStateNumbers(file, p.data() + 1, kRegressionParameters, writer, header, path))
                refuse("the regression record is incomplete");
            MarkMissingRegression(p.data());
            if (IsValid(p[1]) && withRegression) stored.regression = std::move(p);
        }
    }
    if (storedGridList) {
        double kept = 0;
        if (!ReadStateNumbers(file, &kept, 1, writer, header, path) || !flag(kept)) refuse("no grid-list record");
        if (kept == 1) {
            char line[2401] = {};
            if (!std::fgets(line, sizeof line, file)) refuse("no grid name");
            std::string gridName = line;
            while (!gridName.empty() && (gridName.back() == '\n' || gridName.back() == '\r')) gridName.pop_back();
            if (gridName.empty()) refuse("no grid name");
            if (withGridList) stored.gridName = gridName;
        }
    }

    // A record of this run's start that has a value is the later one; one
    // without stands for the stored record on the stations it reaches. Until
    // a step is computed the stored record is also the state's: a run that
    // ends before its first step hands on what it read.
    RecordValues& state = lastRecords.computed;
    RecordValues& taken = lastRecords.taken;
    state.stations.assign(stationFileCount, {});
    for (std::size_t k = 0; k < stationFileCount && k < storedFiles; ++k) {
        StationFile& station = *stationFiles[k];
        const int n = station.stationCount;
        if (storedStations[k].values.empty()) continue;
        LaidOn laid = LayOntoStations(storedStations[k], station.names, station.namesMissing, n, Missing());
        const bool serves = !laid.values.empty() && HasStationValue(laid.values, n);
        if (serves) state.stations[k] = laid.values;
        if (HasStationValue(station.values, n)) continue;
        if (!laid.values.empty() && !laid.how.empty())
            laid.how += serves ? ": repeated for them" : ": none of them has a value there, not repeated";
        if (!laid.how.empty())
            WriteEntry(serves ? "INFO: " : "WARNING: ", "the first record of ", station.fileName, " (", name,
                       ") has no value; the last record with a value in ", header, " of ", path, ": ", laid.how,
                       "[end-entry]");
        if (!serves) continue;
        if (taken.stations.size() < stationFileCount) taken.stations.resize(stationFileCount);
        taken.stations[k] = laid.values;
        station.values = std::move(laid.values);
        RefreshCommonValue(static_cast<int>(k));
    }
    state.regression = stored.regression;
    if (withRegression && !IsValid(regression->parameters[1]) && !stored.regression.empty()) {
        taken.regression = stored.regression;
        std::copy(stored.regression.begin(), stored.regression.end(), regression->parameters.begin());
        TakeRegressionParameters(regression->parameters.data());
    }
    // The grid list names its last grid only when a step reads it.
    if (withGridList) taken.gridName = state.gridName = stored.gridName;
}

}  // namespace fluvor
