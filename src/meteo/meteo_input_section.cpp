// The section of a meteorological input, headed by the variable's name: the
// method, the input files, the result grid and statistics, the interpolation
// parameters and the scenarios. Every value is read and checked as the
// interpolating model reads it, so that a control file accepted here stays
// valid; what only the interpolation uses is checked and not kept.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "framework/unavailable_model.h"
#include "meteo/meteo_input_files.h"

namespace fluvor {

namespace {

constexpr int kControlFileError = 17;
constexpr int kScenarioReadError = 48;
constexpr int kFileLineError = 49;
constexpr int kAnisotropyError = 54;
constexpr int kOpenError = 28;
// Statistics codes below this write no statistics.
constexpr int kFirstStatisticsCode = 1001;
constexpr int kScenarioMonths = 12;
constexpr int kScenarioColumns = 14;
// The date, minute and label columns in front of the additional columns.
constexpr int kMaxLeadingColumns = 5;

const char* const kMethodDescription =
    "1 [idw], 2 [regress], [3] [idw+regr], 4 [thiessen] 5 [bilinear] 6 [BIGRES] 7 [bicubic spline] 8 [SPLINERES] "
    "9 [ReadGrid] 10 [EDR from station data] 11 [IDW + EDR from station data] 12 [Thiessen combines with elevation "
    "gradient] for ";

int StationFileCount(int method) { return method == 6 || method == 8 ? 2 : 1; }

// The integer right behind "AdditionalColumns=" anywhere in the line, else 0
// (also when no integer can be read there). False for a count below 0 or
// beyond an int: such a count would shift or overrun the header columns.
bool AdditionalColumns(const std::string& line, int& columns) {
    static const std::string key = "AdditionalColumns=";
    columns = 0;
    const std::size_t at = line.find(key);
    if (at == std::string::npos) return true;
    errno = 0;
    const long value = std::strtol(line.c_str() + at + key.size(), nullptr, 10);
    if (errno == ERANGE || value < 0 || value > INT_MAX - kMaxLeadingColumns) return false;
    columns = static_cast<int>(value);
    return true;
}

std::string FirstWord(const std::string& line) {
    const std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos) return "";
    return line.substr(start, line.find_first_of(" \t", start) - start);
}

}  // namespace

void meteointerpol::ReadSection() {
    if (!controlFile.Open(controlFilePath)) {
        WriteEntry("FATAL: error opening ", controlFilePath, "[end-entry]");
        throw kOpenError;
    }
    FindSection("[" + name + "]", true);
    ReadValue(controlFile, "%d", &interpolationMethod, kMethodDescription, scratch2);

    // The station-file lines (the grid list for method 9) are read whole: the
    // first word is the file, "AdditionalColumns=" may stand anywhere.
    for (int i = 0; i < StationFileCount(interpolationMethod); ++i) {
        std::string line;
        controlFile.ReadRestOfLine(line);
        auto station = std::make_unique<StationFile>();
        station->fileName = FirstWord(line);
        if (station->fileName.empty()) {
            WriteEntry("FATAL: error reading station data file name nr. ", i, " for interpolation of ", name,
                       "[end-entry]");
            throw kFileLineError;
        }
        if (!AdditionalColumns(line, station->additionalColumns)) {
            WriteEntry("FATAL: error in control file: the number after \"AdditionalColumns=\" in the line of station "
                       "data file nr. ",
                       i, " for interpolation of ", name, " is no count of columns (0 or more)\n", line,
                       "[end-entry]");
            throw kControlFileError;
        }
        stationFiles.push_back(std::move(station));
    }
    ReadMethodParameterLine();

    double scalingFactor = 0;
    double idwWeight = 0;
    double idwFraction = 0;
    double maxDistance = 0;
    double lowerLimit = 0;
    double lowerReplacement = 0;
    double upperLimit = 0;
    double upperReplacement = 0;
    ReadValue(controlFile, "%s", &resultGridName, "name of the result grid in ", scratch2);
    ReadValue(controlFile, "%d", &resultWriteCode, "grid write code for result grid in ", scratch2);
    ReadValue(controlFile, "%lf", &scalingFactor, "scaling factor for ", scratch2);
    ReadTwoValues(controlFile, "%s%d", &statisticsFileName, &statisticsWriteCode,
                  "name of the statistic result file in ", scratch2);
    ReadValue(controlFile, "%lf", &validityBound, "nodata value in ", scratch2);
    ReadValue(controlFile, "%lf", &idwWeight, "idw-weight in ", scratch2);
    ReadValue(controlFile, "%lf", &idwFraction, "fraction of idw on weighted interpolation (method 3)", scratch2);
    ReadValue(controlFile, "%lf", &maxDistance, "maximum distance in ", scratch2);
    ReadValue(controlFile, "%lf", &anisotropySlope, "slope of the main axis of the anisotropy ellipse in ", scratch2);
    ReadValue(controlFile, "%lf", &anisotropyRatio, "anisotropy b/a in ", scratch2);
    ReadValue(controlFile, "%lf", &lowerLimit, "lower limit of results in ", scratch2);
    ReadValue(controlFile, "%lf", &lowerReplacement, "upper limit of results in ", scratch2);
    ReadValue(controlFile, "%lf", &upperLimit, "lower replacement for limit-exceeding results in ", scratch2);
    ReadValue(controlFile, "%lf", &upperReplacement, "upper replacement for limit-exceeding results in ", scratch2);
    ReadScenarios();
    controlFile.Close();
}

void meteointerpol::ReadMethodParameterLine() {
    const int method = interpolationMethod;
    if (method < 9 || method > 12) {
        // Every other method names a regression file, used by methods 2 and 3.
        std::string regressionFileName;
        ReadValue(controlFile, "%s", &regressionFileName, "name of the regression file in ", scratch2);
        regression = std::make_unique<RegressionFile>();
        regression->fileName = regressionFileName;
        return;
    }
    std::string line;
    controlFile.ReadRestOfLine(line);
    double v[6] = {};
    int n = 0;
    int count = 0;
    if (method == 9) {
        count = std::sscanf(line.c_str(), "%lf%lf%d%lf%lf", &v[0], &v[1], &n, &v[3], &v[4]);
        if (count < 5) {
            WriteEntry(
                "FATAL: error reading the required 5 GIF-Mapping parameters f1 (default=8.916787e-5), x1 "
                "(0.0767528404), threshold (127), f2 (default=6.00e-006), x2 (0.098) for interpolation of ",
                name, "[end-entry]");
            throw kFileLineError;
        }
    } else if (method == 12) {
        count = std::sscanf(line.c_str(), "%lf%lf%lf", &v[0], &v[1], &v[2]);
        if (count < 1 || count == 2) {
            WriteEntry(
                "FATAL: error reading the required parameter \"lapse rate\" and/or optional parameters "
                "inversion_hight and fix upper lapse rate for interpolation of ",
                name, "[end-entry]");
            throw kFileLineError;
        }
    } else {
        count = std::sscanf(line.c_str(), "%lf%lf%lf%d%lf%lf", &v[0], &v[1], &v[2], &n, &v[4], &v[5]);
        if (count < 5) {
            WriteEntry(
                "FATAL: error reading the required 5 or 6 regression parameters <lower inversion> <upper "
                "inversion> <tolerance> <overlap> <clusterrange> [<lapse rate above upper inversion>] for "
                "interpolation of ",
                name, "[end-entry]");
            throw kFileLineError;
        }
    }
}

void meteointerpol::ReadScenarios() {
    int scenarioUse = 0;
    ReadValue(controlFile, "%d", &scenarioUse, "SzenUse in ", scratch2);
    if (scenarioUse != 1) return;
    int scenarioMethod = 0;
    ReadValue(controlFile, "%d", &scenarioMethod, "SzenMeth in ", scratch2);
    if (scenarioMethod == 5 || scenarioMethod == 6) {
        for (int month = 1; month <= kScenarioMonths; ++month) {
            std::string gridName;
            if (controlFile.Scan("%s", {&gridName}) < 1) {
                WriteEntry("FATAL: error in control file: scenario grid for month ", month, " in ", name,
                           " not found!\nThere have to be exactly 12 filenames after the sceario application mode\n"
                           "referring to each of the 12 months if using scenario method 5 or 6.\nHowever, if "
                           "methods 0..4 are used, NO FILENAMES are allowed there\n (for backwards compatibility "
                           "reasons)",
                           "[end-entry]");
                throw kControlFileError;
            }
            controlFile.ReadRestOfLine(scratch2);
        }
        return;
    }
    int rows = 0;
    ReadValue(controlFile, "%d", &rows, "SzenNum in ", scratch2);
    for (int row = 1; row <= rows; ++row) {
        for (int column = 1; column <= kScenarioColumns; ++column) {
            double value = 0;
            if (controlFile.Scan("%lf", {&value}) < 1) {
                WriteEntry("FATAL: error! scenario-data row ", row, ", column ", column, " in ", name, ": read error!",
                           "[end-entry]");
                throw kScenarioReadError;
            }
        }
        controlFile.ReadRestOfLine(scratch2);
    }
}

void meteointerpol::RefuseRequestedOutputs() const {
    if (resultWriteCode == 0 && statisticsWriteCode < kFirstStatisticsCode) return;
    WriteEntry("FATAL: the interpolation of ", name, " (section [", name,
               "]) is not available in this build yet: its result grid (write code ", resultWriteCode,
               ") and statistics (statistics code ", statisticsWriteCode,
               ") cannot be produced. Set the write code to 0 and the statistics code below 1001 to use the input "
               "for the dates of the run only",
               "[end-entry]");
    throw kUnexpectedConstructionError;
}

void meteointerpol::CheckAnisotropy() const {
    if (anisotropySlope < -90 || anisotropySlope > 90) {
        WriteEntry("FATAL: anisotropy slope has to range from -90 to +90 degree \n", "[end-entry]");
        throw kAnisotropyError;
    }
    if (!(anisotropyRatio > 0 && anisotropyRatio <= 1)) {
        WriteEntry("FATAL: ratio of anisotropy has to range from +1 to >0 liegen", "[end-entry]");
        throw kAnisotropyError;
    }
}

}  // namespace fluvor
