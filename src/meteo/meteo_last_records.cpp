// The last record with a value of each input file of a meteorological input,
// in the storage content file: a run continued from the file repeats it
// where its own first records have no value, as the run that went on would
// have. Every process reads all station data, so every process keeps the
// same records and writes them into its own file.
//
//   [meteo_last_record <name>]
//   <station files> <regression file 0/1> <grid list 0/1> (...)
//   per station file:  <kept 0/1> <stations> (...)   and, when kept, the values
//   regression file:   <kept 0/1> (...)              and, when kept, 11 parameters
//   grid list:         <kept 0/1> (...)              and, when kept, the grid name
//
// A missing value is written as -9999, which is missing whatever N.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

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

}  // namespace

void meteointerpol::WriteLastRecords(const std::string& storageFileName) {
    std::string path = storageFileName;
    PrefixDirectory(DefaultOutputDirectory, path);
    std::FILE* file = std::fopen(path.c_str(), "a");
    if (!file) WriteError(path, kStorageWriteError);
    const bool withRegression = IsRegressionMethod();
    const bool withGridList = interpolationMethod == kGridListMethod;
    const std::size_t stationFileCount = lastRecords.stationCounts.size();
    std::fprintf(file, "%s\n%zu %d %d (station files, regression file, grid list)\n", SectionHeader(lastRecords.input).c_str(),
                 stationFileCount, withRegression ? 1 : 0, withGridList ? 1 : 0);
    for (std::size_t k = 0; k < stationFileCount; ++k) {
        const int n = lastRecords.stationCounts[k];
        const std::vector<double>* kept = k < lastRecords.stations.size() && !lastRecords.stations[k].empty()
                                              ? &lastRecords.stations[k]
                                              : nullptr;
        std::fprintf(file, "%d %d (station file %zu: last record with a value kept, stations)\n", kept ? 1 : 0, n,
                     k + 1);
        for (int i = 1; kept && i <= n; ++i) {
            const double v = (*kept)[static_cast<std::size_t>(i)];
            WriteNumber(file, IsValid(v) ? v : kMissingMarker, i == n);
        }
    }
    if (withRegression) {
        const bool kept = !lastRecords.regression.empty();
        std::fprintf(file, "%d (regression: last record with a value kept)\n", kept ? 1 : 0);
        for (int i = 1; kept && i <= kRegressionParameters; ++i) {
            const double v = lastRecords.regression[static_cast<std::size_t>(i)];
            // The trend plane may be missing.
            WriteNumber(file, i == 9 && !IsValid(v) ? kMissingMarker : v, i == kRegressionParameters);
        }
    }
    if (withGridList) {
        const bool kept = !lastRecords.gridName.empty();
        std::fprintf(file, "%d (grid list: last grid named kept)\n", kept ? 1 : 0);
        if (kept) std::fprintf(file, "%s\n", lastRecords.gridName.c_str());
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
    double layout[3] = {};
    if (!ReadStateNumbers(file, layout, 3, writer, header, path) ||
        layout[0] != static_cast<double>(stationFileCount) || layout[1] != (withRegression ? 1 : 0) ||
        layout[2] != (withGridList ? 1 : 0))
        refuse("its station files, regression file and grid list are not those of this input");

    LastRecords stored;
    stored.stations.resize(stationFileCount);
    for (std::size_t k = 0; k < stationFileCount; ++k) {
        const StationFile& station = *stationFiles[k];
        double head[2] = {};
        if (!ReadStateNumbers(file, head, 2, writer, header, path) || !flag(head[0]) ||
            head[1] != station.stationCount)
            refuse("station file " + std::to_string(k + 1) + " does not hold " +
                   std::to_string(station.stationCount) + " stations");
        if (head[0] == 0) continue;
        std::vector<double> values(static_cast<std::size_t>(station.stationCount) + 1, Missing());
        if (!ReadStateNumbers(file, values.data() + 1, station.stationCount, writer, header, path))
            refuse("the values of station file " + std::to_string(k + 1) + " are incomplete");
        // Taken as a record of the file is: the bound of this run decides.
        for (std::size_t i = 1; i < values.size(); ++i)
            if (values[i] == kMissingMarker || !(values[i] >= -validityBound && values[i] <= validityBound))
                values[i] = Missing();
        if (HasStationValue(values, station.stationCount)) stored.stations[k] = std::move(values);
    }
    if (withRegression) {
        double kept = 0;
        if (!ReadStateNumbers(file, &kept, 1, writer, header, path) || !flag(kept))
            refuse("no regression record");
        if (kept == 1) {
            std::vector<double> p(kRegressionParameters + 1, 0.0);
            if (!ReadStateNumbers(file, p.data() + 1, kRegressionParameters, writer, header, path))
                refuse("the regression record is incomplete");
            for (const std::size_t i : {std::size_t{1}, std::size_t{9}})
                if (p[i] == kMissingMarker || p[i] == nodata) p[i] = Missing();
            if (IsValid(p[1])) stored.regression = std::move(p);
        }
    }
    if (withGridList) {
        double kept = 0;
        if (!ReadStateNumbers(file, &kept, 1, writer, header, path) || !flag(kept)) refuse("no grid-list record");
        if (kept == 1) {
            char line[2401] = {};
            if (!std::fgets(line, sizeof line, file)) refuse("no grid name");
            std::string gridName = line;
            while (!gridName.empty() && (gridName.back() == '\n' || gridName.back() == '\r')) gridName.pop_back();
            if (gridName.empty()) refuse("no grid name");
            stored.gridName = gridName;
        }
    }

    // A record of this run's start that has a value is the later one.
    for (std::size_t k = 0; k < stationFileCount; ++k) {
        StationFile& station = *stationFiles[k];
        if (HasStationValue(station.values, station.stationCount) || stored.stations[k].empty()) continue;
        if (lastRecords.stations.size() < stationFileCount) lastRecords.stations.resize(stationFileCount);
        lastRecords.stations[k] = stored.stations[k];
        station.values = stored.stations[k];
        RefreshCommonValue(static_cast<int>(k));
    }
    if (withRegression && !IsValid(regression->parameters[1]) && !stored.regression.empty()) {
        lastRecords.regression = stored.regression;
        std::copy(stored.regression.begin(), stored.regression.end(), regression->parameters.begin());
        TakeRegressionParameters(regression->parameters.data());
    }
    // The grid list names its last grid only when a step reads it.
    if (withGridList) lastRecords.gridName = stored.gridName;
}

}  // namespace fluvor
