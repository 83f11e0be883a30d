// The section of a meteorological input, headed by the variable's name: the
// method, the input files, the result grid and statistics, the interpolation
// parameters and the scenarios.
#include <cerrno>
#include <cmath>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "framework/key_spelling.h"
#include "framework/process_model_support.h"
#include "framework/string_helpers.h"
#include "meteo/meteo_input_files.h"

namespace fluvor {

namespace {

constexpr int kControlFileError = 17;
constexpr int kScenarioReadError = 48;
constexpr int kFileLineError = 49;
constexpr int kOpenError = 28;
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

// A bound of the area box: the number after the first "=" behind the
// keyword; absent or unreadable, the bound keeps its value.
void BoxBound(const std::string& settings, const char* keyword, double& bound) {
    const std::size_t at = settings.find(keyword);
    if (at == std::string::npos) return;
    const std::size_t equals = settings.find('=', at);
    if (equals == std::string::npos) return;
    char* stop = nullptr;
    const char* text = settings.c_str() + equals + 1;
    const double value = std::strtod(text, &stop);
    if (stop != text && std::isfinite(value)) bound = value;
}

// Up to most numbers at the start of line, each a whole blank-separated
// word, into values; word is the first word that is no whole number (empty
// when there is none): "-0,0065" or "12abc" is no number, so a line written
// with a decimal comma counts no number where it stands and is refused.
// Returns the count of numbers.
int LeadingNumbers(const std::string& line, int most, double* values, std::string& word) {
    std::istringstream words(line);
    int count = 0;
    word.clear();
    std::string next;
    while (words >> next) {
        if (count < most && WholeDouble(next, values[count])) {
            ++count;
            continue;
        }
        word = next;
        break;
    }
    return count;
}

// A number of the line that is read as an integer: a whole number, also in
// floating-point notation (1.2E+01), of int range.
bool IntegerValue(double value, int& target) {
    if (value != std::floor(value) || value < INT_MIN || value > INT_MAX) return false;
    target = static_cast<int>(value);
    return true;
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
    // first word is the file, the keywords may stand anywhere after it.
    for (int i = 0; i < StationFileCount(interpolationMethod); ++i) ReadStationLine(i);
    ReadMethodParameterLine();

    double maxDistance = 0;
    ReadValue(controlFile, "%s", &resultGridName, "name of the result grid in ", scratch2);
    ReadValue(controlFile, "%d", &resultWriteCode, "grid write code for result grid in ", scratch2);
    ReadValue(controlFile, "%lf", &scalingFactor, "scaling factor for ", scratch2);
    ReadTwoValues(controlFile, "%s%d", &statisticsFileName, &statisticsWriteCode,
                  "name of the statistic result file in ", scratch2);
    ReadValidityBound();
    ReadValue(controlFile, "%lf", &idw.weight, "idw-weight in ", scratch2);
    ReadValue(controlFile, "%lf", &idwFraction, "fraction of idw on weighted interpolation (method 3)", scratch2);
    ReadValue(controlFile, "%lf", &maxDistance, "maximum distance in ", scratch2);
    ReadValue(controlFile, "%lf", &anisotropySlope, "slope of the main axis of the anisotropy ellipse in ", scratch2);
    ReadValue(controlFile, "%lf", &anisotropyRatio, "anisotropy b/a in ", scratch2);
    ReadValue(controlFile, "%lf", &lowerLimit, "lower limit of results in ", scratch2);
    ReadValue(controlFile, "%lf", &lowerReplacement, "upper limit of results in ", scratch2);
    ReadValue(controlFile, "%lf", &upperLimit, "lower replacement for limit-exceeding results in ", scratch2);
    ReadValue(controlFile, "%lf", &upperReplacement, "upper replacement for limit-exceeding results in ", scratch2);
    maxDistanceRead = maxDistance;
    // Weight 2 compares squared distances.
    idw.maxDistance = idw.weight == 2.0 ? maxDistance * maxDistance : maxDistance;
    idw.mode = InverseDistanceMode(idw.weight);
    ReadScenarios();
    controlFile.Close();
}

void meteointerpol::ReadValidityBound() {
    if (controlFile.Scan("%lf", {&validityBound}) != 1) RefuseValue(controlFile, "nodata value in ", name);
    // The line is named "nodata value", and -9999 is what users write there;
    // but the value is the bound N of the valid values -N..N, and any bound
    // that is not positive would leave every station value missing.
    if (!(validityBound > 0)) {
        WriteEntry("FATAL: error in control file ", controlFile.Place(), ": [", name, "]: the nodata value ",
                   validityBound,
                   " is no bound: station values from -N to N are valid, and N must be above 0 (9999, say; -9999 "
                   "marks a missing value whatever N)",
                   "[end-entry]");
        throw kControlFileError;
    }
    controlFile.ReadRestOfLine(scratch2);
}

void meteointerpol::ReadStationLine(int index) {
    const std::string place = controlFile.Place();
    std::string line;
    controlFile.ReadRestOfLine(line);
    auto station = std::make_unique<StationFile>();
    const std::size_t start = line.find_first_not_of(" \t\r");
    if (start != std::string::npos) station->fileName = line.substr(start, line.find_first_of(" \t\r", start) - start);
    if (station->fileName.empty()) {
        WriteEntry("FATAL: error reading station data file name nr. ", index, " for interpolation of ", name,
                   "[end-entry]");
        throw kFileLineError;
    }
    // The keywords are searched behind the file name, so that a path holding
    // one of them is no keyword.
    const std::string settings = line.substr(start + station->fileName.size());
    RefuseKeyInOtherCase(writer, settings, {"AdditionalColumns", "xmin", "xmax", "ymin", "ymax"}, "[" + name + "]",
                         place);
    if (!AdditionalColumns(settings, station->additionalColumns)) {
        WriteEntry("FATAL: error in control file: the number after \"AdditionalColumns=\" in the line of station "
                   "data file nr. ",
                   index, " for interpolation of ", name, " is no count of columns (0 or more)\n", line,
                   "[end-entry]");
        throw kControlFileError;
    }
    BoxBound(settings, "xmin", boxXmin);
    BoxBound(settings, "xmax", boxXmax);
    BoxBound(settings, "ymin", boxYmin);
    BoxBound(settings, "ymax", boxYmax);
    stationFiles.push_back(std::move(station));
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
    const std::string place = controlFile.Place();
    std::string line;
    controlFile.ReadRestOfLine(line);
    double v[6] = {};
    int n = 0;
    int count = 0;
    std::string word;
    // The refusal names the first word that is no number where one stands
    // among the values asked for, and always the place of the line.
    const auto refuse = [&](const std::string& what) {
        const std::string context = "[" + name + "]";
        WriteEntry("FATAL: ", what, name, ", read from \"", line, "\"\n",
                   word.empty() || count >= 5
                       ? "error in control file " + place + ": " + context
                       : DescribeNoNumber(place, context, word),
                   "[end-entry]");
        throw kFileLineError;
    };
    if (method == 9) {
        count = LeadingNumbers(line, 5, v, word);
        if (count < 5 || !IntegerValue(v[2], gifThreshold))
            refuse("error reading the required 5 GIF-Mapping parameters f1 (default=8.916787e-5), x1 "
                   "(0.0767528404), threshold (127), f2 (default=6.00e-006), x2 (0.098) for interpolation of ");
        gifF1 = v[0];
        gifX1 = v[1];
        gifF2 = v[3];
        gifX2 = v[4];
    } else if (method == 12) {
        // One value or three, then optionally a word: the word may follow
        // the one value as well as the three.
        count = LeadingNumbers(line, 3, v, word);
        if (count != 1 && count != 3)
            refuse("error reading the required parameter \"lapse rate\" and/or optional parameters "
                   "inversion_hight and fix upper lapse rate for interpolation of ");
        lapseRates.lapseRate = v[0];
        lapseRates.inversionHeight = count == 3 ? v[1] : -9999;
        lapseRates.upperLapseRate = count == 3 ? v[2] : -9999;
        lapseRates.precipitationType = word.find("P-type") != std::string::npos;
    } else {
        count = LeadingNumbers(line, 6, v, word);
        if (count < 5 || !IntegerValue(v[3], n))
            refuse("error reading the required 5 or 6 regression parameters <lower inversion> <upper "
                   "inversion> <tolerance> <overlap> <clusterrange> [<lapse rate above upper inversion>] for "
                   "interpolation of ");
        lowerInversion = v[0];
        upperInversion = v[1];
        regressionTolerance = v[2];
        regressionOverlap = n;
        clusterRange = v[4];
        upperRegressionLapseRate = count >= 6 ? v[5] : -9999;
    }
}

void meteointerpol::ReadScenarios() {
    ReadValue(controlFile, "%d", &scenarioUse, "SzenUse in ", scratch2);
    if (scenarioUse != 1) return;
    ReadValue(controlFile, "%d", &scenarioMethod, "SzenMeth in ", scratch2);
    if (scenarioMethod == 5 || scenarioMethod == 6) {
        scenarioGridNames.assign(kScenarioMonths + 1, "");
        for (int month = 1; month <= kScenarioMonths; ++month) {
            if (controlFile.Scan("%s", {&scenarioGridNames[month]}) < 1) {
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
        std::array<double, 16> record{};
        for (int column = 1; column <= kScenarioColumns; ++column) {
            if (controlFile.Scan("%lf", {&record[column]}) < 1) {
                WriteEntry("FATAL: error! scenario-data row ", row, ", column ", column, " in ", name, ": read error!",
                           "[end-entry]");
                throw kScenarioReadError;
            }
            // Percentages become factors.
            if (scenarioMethod == 3 && column >= 3) record[column] = record[column] / 100 + 1;
        }
        controlFile.ReadRestOfLine(scratch2);
        scenarioTable.push_back(record);
    }
}

}  // namespace fluvor
