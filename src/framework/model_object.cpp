/*
 * Common services of a model object: its settings, step and end dates, control-file reading with
 * fatal errors, and weighted running statistics. Control-file reading starts with FindSection,
 * which leaves the file behind the section's header for ReadValue and ReadTwoValues; a value they
 * cannot read ends in RefuseValue, which reports and throws. Statistics need ResetStatistics
 * first, then values added singly or in runs, and GetStatistics derives mean and deviation from
 * the sums without changing them.
 */
#include "framework/model_object.h"

#include <cmath>
#include <ctime>
#include <fstream>

#include "framework/date_key.h"
#include "parallel/process.h"

namespace fluvor {

namespace {

// Indexed by month number, 1 to 12, with entry 0 as filler; February has 28 days here, so leap
// years need handling elsewhere.
constexpr std::array<int, 13> kMonthLength{0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// Defaults of the foreign-raster reference (9999: not set) and of the GIF
// value mapping.
constexpr double kUnsetReference = 9999;
constexpr double kGifFactor = 8.916787e-05;
constexpr double kGifExponent = 0.0767528404;
constexpr int kGifThreshold = 127;

constexpr double kMissing = -9999;

}  // namespace

// Sets no writer, so diagnostics entries stay silent until one is assigned; the error methods
// still throw their codes.
modelobject::modelobject() = default;

// The pointers are stored as passed, without copying what they point to, so that data must live as
// long as the object uses it. Process number and count are read once, here.
modelobject::modelobject(DiagWriter* diagWriter, const std::string& controlFileName, bool writeAscii,
                         bool writeDouble, bool writeNetcdf, const std::string& initialStateDirectory,
                         const std::string& defaultOutputDirectory, std::int64_t* cellsPerProcessIn,
                         std::vector<MPIHaloStrip>* sendStripsIn, std::vector<MPIHaloStrip>* receiveStripsIn,
                         int spinUpSwitchIn, HRUList* hruListIn)
    : controlFilePath(controlFileName),
      foreignXll(kUnsetReference),
      foreignYll(kUnsetReference),
      foreignCellsize(kUnsetReference),
      gifF1(kGifFactor),
      gifX1(kGifExponent),
      gifThreshold(kGifThreshold),
      gifF2(kGifFactor),
      gifX2(kGifExponent),
      minutesPerYear(kMinutesPerYear),
      minutesPerMonth(kMinutesPerMonth),
      minutesPerDay(kMinutesPerDay),
      minutesPerHour(kMinutesPerHour),
      minutesPerMinute(1),
      WriteAsciiGrids(writeAscii),
      WriteDoubleGrids(writeDouble),
      WriteNetcdfGrids(writeNetcdf),
      DefaultOutputDirectory(defaultOutputDirectory),
      InitialStateDirectory(initialStateDirectory),
      processNumber(parallel::rank()),
      processCount(parallel::size()),
      cellsPerProcess(cellsPerProcessIn),
      sendStrips(sendStripsIn),
      receiveStrips(receiveStripsIn),
      spinUpSwitch(spinUpSwitchIn),
      hruList(hruListIn) {
    // The writer is a member of the base class and so cannot stand in the initialiser list.
    writer = diagWriter;
    monthLength = kMonthLength;
}

void modelobject::WriteModelLog(const std::string& text) {
    // Only process 0 writes, so parallel runs do not repeat each line.
    if (processNumber != 0) return;
    std::ofstream log("modell_" + std::to_string(processNumber) + ".log", std::ios::app);
    // A log that cannot be opened is passed over, and the run goes on without the message.
    if (!log.is_open()) return;
    const std::time_t now = std::time(nullptr);
    char stamp[64] = "";
    // ctime's form, which ends with a line break.
    ctime_r(&now, stamp);
    // Because the stamp brings its own line break, the text lands on the line after the date,
    // behind the colon.
    log << stamp << ": " << text << '\n';
}

void modelobject::SetEndTime(long year, long month, long day, long hour, long minute) {
    endYear = year;
    endMonth = month;
    endDay = day;
    endHour = hour;
    endMinute = minute;
    // The key is derived from the same arguments as the fields above; setting those fields
    // elsewhere would leave it behind.
    dateKey = ClampedDateKey(year, month, day, hour, minute);
}

void modelobject::SetLogInterval(int hours) { logInterval = hours; }

int modelobject::GetLogInterval() { return logInterval; }

double modelobject::GetTimeShiftHours() { return timeShiftHours; }

StepDate modelobject::StepIntervalDate() const {
    // The shift is held in hours and the callee takes minutes. With a shift of 0, a step stamped
    // 00:00 becomes 24:00 of the day before; with a shift of 1 hour the sum is 60 and the date
    // stays.
    return DateOfStepInterval(stepYear, stepMonth, stepDay, stepHour, stepMinute, 60.0 * timeShiftHours);
}

StepDate modelobject::StartIntervalDate() const {
    return DateOfStepInterval(startYear, startMonth, startDay, startHour, startMinute, 60.0 * timeShiftHours);
}

// The entry is written before the throw, and without a writer the exit code 17 is all that reaches
// the caller.
void modelobject::ControlFileError(const std::string& what, const std::string& where) {
    WriteEntry("FATAL: error in control file, ", what, "; ", where, "not found!", "[end-entry]");
    throw 17;
}

void modelobject::WriteError(const std::string& fileName, int code) {
    WriteEntry("FATAL: write error ", fileName, " ! (", code, ")", "[end-entry]");
    throw 18;
}

void modelobject::ReadError(const std::string& fileName, int code) {
    WriteEntry("FATAL: read error ", fileName, " ! (", code, ")", "[end-entry]");
    throw 19;
}

int modelobject::ReadValue(ControlFile& file, std::string_view format, ScanTarget target,
                           const std::string& description, std::string& restOfLine) {
    const int count = file.Scan(format, {target});
    // RefuseValue does not return, so a caller that gets a result back has its value and the count
    // is 1.
    if (count != 1) RefuseValue(file, description, name);
    file.ReadRestOfLine(restOfLine);
    return count;
}

int modelobject::ReadTwoValues(ControlFile& file, std::string_view format, ScanTarget target1, ScanTarget target2,
                               const std::string& description, std::string& restOfLine) {
    const int count = file.Scan(format, {target1, target2});
    if (count != 2) RefuseValue(file, description, name);
    file.ReadRestOfLine(restOfLine);
    return count;
}

void modelobject::RefuseValue(ControlFile& file, const std::string& what, const std::string& where,
                              const std::string& context) {
    // A failed conversion leaves the file at the word it could not read; a
    // word beyond the longest a read takes is no value at all.
    const std::string place = file.Place();
    std::string word;
    // With no usable word left the entry is missing and reported as not found; otherwise the word
    // itself is quoted as no number.
    if (!file.ReadWord(word) || word.size() > ControlFile::kLineLength) ControlFileError(what, where);
    // A caller's context replaces the description made of what and where.
    WriteEntry("FATAL: ", DescribeNoNumber(place, context.empty() ? what + where : context, word), "[end-entry]");
    throw 17;
}

// Searches from the top of the file whatever was read before, comparing one word and then dropping
// the rest of its line, so a section name further along a line is not found.
bool modelobject::FindSection(const std::string& sectionName, bool failAtEnd) {
    controlFile.Rewind();
    std::string word;
    std::string restOfLine;
    bool lastReadFailed = false;
    while (word != sectionName) {
        if (lastReadFailed || controlFile.AtEnd()) break;
        // The flag stops the loop on its next pass, so a read that keeps failing short of the
        // file's end cannot loop for ever.
        lastReadFailed = !controlFile.ReadWord(word);
        controlFile.ReadRestOfLine(restOfLine);
    }
    if (controlFile.AtEnd()) {
        if (failAtEnd) ControlFileError(sectionName, "(EOF)");
        return false;
    }
    return true;
}

// Minimum and maximum start at 0 only as placeholders; the pending flag makes the first counted
// value replace both.
void modelobject::ResetStatistics(double nodataValue) {
    statCount = statMin = statMax = statSum = statSumSq = 0;
    statNodata = nodataValue;
    statFirstPending = true;
}

namespace {

// The running statistics of values above nodata + 1, held in locals while a
// run of values is added.
struct RunningStatistics {
    // Filled by position in AddStatisticsValues, so a changed order here must be matched there;
    // the doubles would otherwise swap without a compile error.
    double count, min, max, sum, sumSq, nodata;
    bool firstPending;

    void Add(double value, double weight) {
        // With nodata -9999 only values above -9998 count. The negated comparison also drops a
        // value that is no number, which would spoil every sum.
        if (!(value > nodata + 1)) return;
        // The count is the sum of the weights, not the number of values, and may be fractional.
        count += weight;
        sum += value * weight;
        sumSq += value * value * weight;
        if (firstPending) {
            // Without this, values that are all negative would report a maximum of 0.
            min = max = value;
            firstPending = false;
        } else if (value < min) {
            min = value;
        } else if (value > max) {
            max = value;
        }
    }
};

}  // namespace

void modelobject::AddStatisticsValue(double value, double weight) { AddStatisticsValues(&value, &weight, 1); }

void modelobject::AddStatisticsValues(const double* values, const double* weights, int count) {
    // Starting from the stored state lets one series be added over several calls. Calls running at
    // once on the same object would overwrite each other's results.
    RunningStatistics s{statCount, statMin, statMax, statSum, statSumSq, statNodata, statFirstPending};
    // Null weights mean that each value weighs 1.
    if (weights)
        for (int i = 0; i < count; ++i) s.Add(values[i], weights[i]);
    else
        for (int i = 0; i < count; ++i) s.Add(values[i], 1.0);
    statCount = s.count;
    statMin = s.min;
    statMax = s.max;
    statSum = s.sum;
    statSumSq = s.sumSq;
    statFirstPending = s.firstPending;
}

void modelobject::GetStatistics(double& count, double& min, double& max, double& sum, double& mean,
                                double& stdDev) {
    count = statCount;
    min = statMin;
    max = statMax;
    sum = statSum;
    // When nothing was counted the mean is -9999, while minimum, maximum and sum stay 0.
    mean = statCount > 0 ? statSum / statCount : kMissing;
    if (statCount > 2) {
        // Values 1, 2 and 3 of weight 1 give sum 6 and sum of squares 14, so (14 - 36 / 3) / 2 =
        // 1. A total weight of 2 or less yields -9999 instead.
        const double variance = (statSumSq - statSum * statSum / statCount) / (statCount - 1);
        // Rounding can leave the variance of equal values slightly below 0.
        stdDev = variance > 0 ? std::sqrt(variance) : 0;
    } else {
        stdDev = kMissing;
    }
}

double modelobject::Interpolate(double x0, double y0, double x1, double y1, double x) {
    // Equal abscissas would divide by zero, so the first ordinate is returned.
    if (x1 == x0) return y0;
    // From (0, 10) to (10, 20), x = 4 gives 0.4 * 20 + 0.6 * 10 = 14. An x outside the two points
    // extrapolates along the same line.
    return (x - x0) / (x1 - x0) * y1 + (x1 - x) / (x1 - x0) * y0;
}

void modelobject::SetInitialised(int value) { initialised = value; }

void modelobject::DeleteModule() {
    // Must come before the name is cleared, or the entry would name no module.
    WriteEntry("DEBUG: deleting module ", name, "[end-entry]");
    controlFile.Close();
    name.clear();
    controlFilePath.clear();
    scratch1.clear();
    scratch2.clear();
    netcdfWriter.reset();
    netcdfReader.reset();
}

}  // namespace fluvor
