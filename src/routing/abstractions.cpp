/*
 * Reads one abstraction entry of a routing description, works out the water it takes in each step
 * and writes the amounts to a file for the modes that keep one. SetLinks has to run before
 * ReadDescription, which needs the areas, the time step and the tracer count for unit conversion,
 * the file head and the row buffer. In each step ComputeAbstraction adds its amount to a running
 * sum shared by the abstractions, so their order decides who finds water left. RecordOutput
 * collects rows in memory, and they reach the disk when the buffer is full or FlushOutput is
 * called with force above 0. Errors leave as a thrown integer exit code.
 */
#include "routing/abstractions.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "framework/ctrl_c_shield.h"
#include "framework/diag_writer.h"
#include "framework/minute_column.h"
#include "framework/out_of_range.h"
#include "framework/time_series_table.h"
#include "framework/tracer_settings.h"
#include "framework/whole_rows.h"
#include "routing/table_values.h"

namespace fluvor {

namespace {

// Bytes of the output buffer of one abstraction.
constexpr std::int64_t kBufferBytes = 2097152;
constexpr std::uint64_t kInputBufferBytes = 1000000;
constexpr std::size_t kMaxWord = 99;

// Words are read up to white space, so the bracket that closes an entry may cling to the last one:
// "intern)" becomes "intern".
std::string CutAtParenthesis(std::string word) {
    const std::size_t at = word.find(')');
    if (at != std::string::npos) word.erase(at);
    return word;
}

// Moves in past the next occurrence of text from its read position; at the
// end when there is none.
void SkipPast(std::istream& in, const std::string& text) {
    std::size_t matched = 0;
    // Running off the end leaves the stream in a failed state, so a following ReadWord returns an
    // empty word; a mode lost this way ends in FATAL 44.
    for (int c = in.get(); c != std::char_traits<char>::eof(); c = in.get()) {
        if (static_cast<char>(c) == text[matched]) {
            if (++matched == text.size()) return;
        } else {
            // The character that broke the match may itself begin the text: in "iinput_file" the
            // second "i" sets the count back to 1, not 0.
            matched = static_cast<char>(c) == text[0] ? 1 : 0;
        }
    }
}

std::string ReadWord(std::istream& in) {
    std::string word;
    in >> word;
    if (word.size() > kMaxWord) word.resize(kMaxWord);
    return word;
}

// Days since 1970-01-01 of a proleptic Gregorian date (month 1..12).
long DaysFromCivil(long y, long m, long d) {
    // Years are counted from March, which puts the leap day at the end of the year. For 1970-01-01
    // this gives y = 1969, era = 4, yoe = 369, doy = 306 and doe = 135080, and 584388 + 135080 -
    // 719468 = 0.
    y -= m <= 2 ? 1 : 0;
    // Integer division rounds towards zero; the shift by 399 makes negative years round down,
    // which keeps yoe within 0..399.
    const long era = (y >= 0 ? y : y - 399) / 400;
    const long yoe = y - era * 400;
    const long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// Rounds down where "/" rounds towards zero: -1 minute over 1440 gives -1, the day before, and not
// 0.
long FloorDiv(long a, long b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0); }

}  // namespace

// The two parts are joined as they stand, so directory must bring its own trailing separator.
std::string PrefixDirectory(const std::string& directory, const std::string& name) {
    if (!name.empty() && (name[0] == '/' || name[0] == '~')) return name;
    return directory + name;
}

int WeekDay(long year, long month, long day, long hour, long minute) {
    // Months outside 1..12 carry into the years, as a normalised calendar time.
    const long m0 = month - 1;
    year += FloorDiv(m0, 12);
    // Month 13 gives m0 = 12, hence the next year and month 1; month 0 gives m0 = -1, hence the
    // year before and month 12.
    month = m0 - 12 * FloorDiv(m0, 12) + 1;
    // Days count from the first of the month, so a day beyond the month's length carries on too;
    // hour 24 adds one whole day.
    const long days = DaysFromCivil(year, month, 1) + (day - 1) + FloorDiv(hour * 60 + minute, 1440);
    // 1970-01-01 was a Thursday.
    const long w = (days + 3) % 7;
    // The remainder is negative for days before 1969-12-29 and is lifted by 7. For 1970-01-01 w is
    // 3 and the result 4, Thursday.
    return static_cast<int>((w < 0 ? w + 7 : w) + 1);
}

AL_class::AL_class() = default;

// Defined here because the header only declares TimeSeriesTable, and destroying the unique_ptr to
// it needs the complete type.
AL_class::~AL_class() = default;

std::string AL_class::PrefixDirectory(const std::string& fileName) {
    // The qualified name reaches the free function; without it the member of the same name would
    // be found.
    return fluvor::PrefixDirectory(outputDirectory, fileName);
}

void AL_class::Fatal(int exitCode, const std::string& message) {
    // Before SetLinks has supplied a writer the message is dropped, but the exit code is thrown
    // all the same.
    if (writer) *writer << "FATAL: " << message << "[end-entry]";
    throw exitCode;
}

void AL_class::SetLinks(DiagWriter* writerIn, TracerSpec* tracersIn, int tracerCountIn, int descriptionCodeIn,
                        const std::string& initialStateDirectoryIn, double area1In, double area2In,
                        double timeStepMinutes, double intervalEndOffsetHours, const std::string& outputDirectoryIn) {
    writer = writerIn;
    tracers = tracersIn;
    tracerCount = tracerCountIn;
    descriptionCode = descriptionCodeIn;
    initialStateDirectory = initialStateDirectoryIn;
    area1 = area1In;
    area2 = area2In;
    timeStep = timeStepMinutes;
    intervalEndOffset = intervalEndOffsetHours;
    outputDirectory = outputDirectoryIn;
    // One element more than there are tracers, since element 0 holds the rate of the step.
    result.assign(static_cast<std::size_t>(tracerCount + 1), 0.0);
    minuteFlag = StepsNeedMinuteColumn(timeStep);
}

int AL_class::ReadDescription(int codeIn, std::istream& in, int year, int month, int day, int hour, int minute) {
    code = codeIn;
    SkipPast(in, "=");
    const std::string word = CutAtParenthesis(ReadWord(in));
    outputFile.clear();
    inputFile.clear();
    if (word == "intern") {
        mode = kAbstractionIntern;
    } else if (word == "extern") {
        mode = kAbstractionExtern;
        outputFile = ReadWord(in);
    } else if (word == "from_file") {
        mode = kAbstractionFromFile;
        SkipPast(in, "input_file");
        SkipPast(in, "=");
        inputFile = ReadWord(in);
        SkipPast(in, "=");
        in >> column;
        SkipPast(in, "=");
        outputFile = ReadWord(in);
    } else if (word == "intern_with_rule") {
        mode = kAbstractionInternWithRule;
    } else if (word == "extern_with_rule") {
        mode = kAbstractionExternWithRule;
        outputFile = ReadWord(in);
    } else if (word == "intern_with_rule_from_reservoir") {
        mode = kAbstractionInternWithRuleFromReservoir;
    } else if (word == "intern_from_file_from_reservoir") {
        mode = kAbstractionInternFromFileFromReservoir;
        SkipPast(in, "externalAbstractionFile");
        SkipPast(in, "=");
        inputFile = ReadWord(in);
        in >> column;
        SkipPast(in, "replaced_Abstractions");
        SkipPast(in, "=");
        SkipPast(in, "{");
        // The list ends at the first text that is no integer, normally the closing brace. That
        // failed read is what stops the loop, so the stream's error state has to be cleared before
        // anything else can be read from it.
        for (int n = 0; in >> n;) replacedAbstractions.push_back(n);
        in.clear();
    } else {
        Fatal(44, "the modus \"" + word + "\" is not supported for abstraction " + std::to_string(code));
    }
    outputFile = CutAtParenthesis(outputFile);
    inputFile = CutAtParenthesis(inputFile);

    threshold = fraction = maximum = 0;
    if (mode == kAbstractionIntern || mode == kAbstractionExtern) {
        in >> threshold >> fraction >> maximum;
        // The water that stays in the channel and the most taken: below 0
        // either would take more than the channel holds, or run the water
        // backwards.
        if (threshold < 0)
            Fatal(17, OutOfRange("the threshold of abstraction " + std::to_string(code), threshold,
                                 "it must not be below 0"));
        if (maximum < 0)
            Fatal(17, OutOfRange("the maximum of abstraction " + std::to_string(code), maximum,
                                 "it must not be below 0"));
        // With a unit of m3/s both limits are converted to mm per step; with any other word they
        // are taken as mm already. The checks above come first so that their messages show the
        // numbers as written.
        const std::string unit = CutAtParenthesis(ReadWord(in));
        if (unit.find("m^3/s") != std::string::npos || unit.find("m3/s") != std::string::npos ||
            unit.find("m3s") != std::string::npos) {
            threshold = DischargeToMm(threshold, area1 / area2, timeStep);
            maximum = DischargeToMm(maximum, area1 / area2, timeStep);
        }
    }

    // RewindInput searches for this date, so it has to be set before the call.
    inputStart = {year, month, day, hour, minute};
    if (mode == kAbstractionFromFile || mode == kAbstractionInternFromFileFromReservoir) RewindInput(true);

    if (mode == kAbstractionExtern || mode == kAbstractionFromFile || mode == kAbstractionExternWithRule) {
        outputFile = PrefixDirectory(outputFile);
        // Opening with "w" empties a file left from an earlier run; the buffered rows are appended
        // behind the head written here.
        std::FILE* file = std::fopen(outputFile.c_str(), "w");
        if (file == nullptr) Fatal(37, "error opening " + outputFile + " for abstraction " + std::to_string(code));
        std::string head = minuteFlag ? "YY\tMM\tDD\tHH\tmm\tm^3/s" : "YY\tMM\tDD\tHH\tm^3/s";
        for (int t = 1; t <= tracerCount && tracers != nullptr; ++t) head += "\t" + tracers[t].name;
        head += "\n";
        std::fprintf(file, "%sabstraction_%d\n%s", head.c_str(), code, head.c_str());
        std::fclose(file);
        // A row holds five date fields, the amount and the tracers, 8 bytes each. Two tracers make
        // 64 bytes and so 32768 rows; a row larger than the whole buffer still gets a capacity of
        // 1.
        const std::int64_t rowBytes = 8 * (tracerCount + 6);
        capacity = rowBytes > kBufferBytes ? 1 : kBufferBytes / rowBytes;
        rowsUsed = 0;
        // Rows are counted from 1, so the buffer has one more than capacity and row 0 stays
        // unused.
        rows.assign(static_cast<std::size_t>((capacity + 1) * (tracerCount + 6)), 0.0);
    }
    return mode;
}

void AL_class::RewindInput(bool opening) {
    if (!opening && !inputTable) return;
    const auto [year, month, day, hour, minute] = inputStart;
    inputTable = std::make_unique<TimeSeriesTable>();
    inputTable->Open(inputFile, 0, kInputBufferBytes);
    if (inputTable->GetState() == TimeSeriesTable::openFailed || inputTable->GetState() == TimeSeriesTable::notOpened)
        Fatal(37, "error opening " + inputFile + " for abstraction " + std::to_string(code));
    // The loop steps on before it reads a date, so the position is set ahead of the rows.
    inputTable->SetRow(-1);
    for (;;) {
        inputTable->NextRow();
        if (inputTable->GetState() == TimeSeriesTable::pastEnd ||
            inputTable->GetState() == TimeSeriesTable::readError)
            Fatal(38, "starting date " + std::to_string(day) + "." + std::to_string(month) + "." +
                          std::to_string(year) + ", " + std::to_string(hour) + ". h in " + inputFile +
                          " not found." + (inputTable->GetReadError().empty() ? "" : "\n") +
                          inputTable->GetReadError());
        int y, mo, d, h, mi;
        inputTable->GetDate(y, mo, d, h, mi);
        // Years up to 999 count from 1900: 95 is read as 1995 and 105 as 2005. CheckInputRow has
        // to apply the same rule, or the start row found here would fail its date check.
        if (y <= 999) y += 1900;
        // The table stays on the matching row, so the first step reads it without moving on.
        if (y == year && mo == month && d == day && h == hour && mi == minute) break;
    }
}

// The factor 0.06 is 60 seconds a minute times 1000 mm a metre over 1000000 m2 a km2: 1 m3/s for
// 60 minutes over 36 km2 gives 0.1 mm.
double AL_class::DischargeToMm(double Q, double areaKm2, double timeStepMinutes) {
    return Q * 0.06 * timeStepMinutes / areaKm2;
}

// The factor is 1 / 0.06 rounded, so a value converted there and back may differ in its last
// digits.
double AL_class::MmToDischarge(double mm, double areaKm2, double timeStepMinutes) {
    return mm * areaKm2 * 16.6666667 / timeStepMinutes;
}

void AL_class::CheckInputRow(long year, long month, long day, long hour, long minute) {
    if (!inputTable) return;
    if (inputTable->GetState() == TimeSeriesTable::pastEnd)
        Fatal(39, "error reading from " + inputFile + " for abstraction " + std::to_string(code) +
                      "\nreached end of file!");
    // Calls without a real date skip the comparison, and ComputeAbstraction does not move the
    // table on for them either.
    if (year < 1) return;
    int y, mo, d, h, mi;
    inputTable->GetDate(y, mo, d, h, mi);
    if (y <= 999) y += 1900;
    if (y == year && mo == month && d == day && h == hour && mi == minute) return;
    const auto date = [](long Y, long M, long D, long H, long I) {
        return std::to_string(Y) + "." + std::to_string(M) + "." + std::to_string(D) + ", " + std::to_string(H) +
               ":" + std::to_string(I) + " h";
    };
    Fatal(36, "error comparing dates in " + inputFile + ":\n     read: " + date(y, mo, d, h, mi) +
                  ",\nshould be: " + date(year, month, day, hour, minute) + ".\n");
}

void AL_class::SetInflowLink(int receivingIndexIn, int boundingIndexIn, double receivingAreaIn,
                             double receivingDivisorIn, double boundingAreaIn) {
    receivingIndex = receivingIndexIn;
    boundingIndex = boundingIndexIn;
    receivingArea = receivingAreaIn;
    receivingDivisor = receivingDivisorIn;
    boundingArea = boundingAreaIn;
}

// Keeps threshold and maximum the same volume of water: 2 mm over 10 km2 become 4 mm over 5 km2.
// area1 is replaced last because both factors need the old area. An area that is zero, negative or
// NaN changes nothing.
void AL_class::RescaleArea(double zoneArea) {
    if (!(zoneArea > 0) || !(area1 > 0)) return;
    threshold *= area1 / zoneArea;
    maximum *= area1 / zoneArea;
    area1 = zoneArea;
}

double AL_class::ComputeAbstraction(double** S, double* sum, double* available, long year, long month, long day,
                                    long hour, long minute) {
    evalDate[0] = static_cast<int>(year);
    evalDate[1] = static_cast<int>(month);
    evalDate[2] = static_cast<int>(day);
    evalDate[3] = static_cast<int>(hour);
    evalDate[4] = static_cast<int>(minute);
    const double Q = *available;
    // R is what the abstractions before this one have left of the shared discharge.
    const double R = Q - *sum;
    const double A = area1 / area2;
    double x = 0;
    switch (mode) {
    case kAbstractionIntern:
    case kAbstractionExtern:
        if (R >= threshold) {
            // The share is taken of the full discharge, while the residual flow is kept against
            // what is left. With Q = 10, sum = 3, threshold = 2 and fraction = 0.8, x is first
            // 6.4; that would leave 0.6 of R = 7, so x becomes 5.
            x = (Q - threshold) * fraction;
            if (R - x < threshold) x = R - threshold;
            x = std::min(maximum, std::max(0.0, x));
        }
        break;
    case kAbstractionFromFile: {
        CheckInputRow(year, month, day, hour, minute);
        // A missing record withdraws nothing, as a missing inflow brings
        // nothing; any other value, also a negative one, is the amount.
        const double v = inputTable->GetValue(column - 1);
        x = IsMissingTableValue(v) ? 0.0 : std::min(R, v * 0.06 * timeStep / A);
        // The table moves one row per dated call, so there must be one such call per step; a
        // second would fail the next date check.
        if (year > 0) inputTable->NextRow();
        break;
    }
    case kAbstractionInternWithRule:
    case kAbstractionExternWithRule:
    case kAbstractionInternWithRuleFromReservoir:
        // The rules are looked up with the discharge in m3/s and give mm, which cannot exceed what
        // is left.
        x = std::min(R, EvaluateRules(S, year, month, day, hour, Q * A * 16.6666667 / timeStep));
        break;
    default:
        x = 0;
    }
    *sum += x;
    return x;
}

void AL_class::RecordOutput(long year, long month, long day, long hour, long minute, const double* values) {
    if (mode != kAbstractionExtern && mode != kAbstractionFromFile && mode != kAbstractionExternWithRule) return;
    // A full buffer is written out first, which sets rowsUsed back to 0 and makes room for this
    // row.
    if (rowsUsed >= capacity) FlushOutput(1);
    const std::size_t width = static_cast<std::size_t>(tracerCount + 6);
    double* row = rows.data() + static_cast<std::size_t>(++rowsUsed) * width;
    row[0] = static_cast<double>(year);
    row[1] = static_cast<double>(month);
    row[2] = static_cast<double>(day);
    row[3] = static_cast<double>(hour);
    row[4] = minuteFlag ? static_cast<double>(minute) : 0.0;
    // The caller's array must hold tracerCount + 1 values, the amount first.
    for (int t = 0; t <= tracerCount; ++t) row[5 + t] = values[t];
    valuesInUse = tracerCount + 1;
}

// The destructor writes nothing, so the rows still buffered after the last step need a call with
// force above 0.
void AL_class::FlushOutput(int force) {
    if (mode != kAbstractionExtern && mode != kAbstractionFromFile && mode != kAbstractionExternWithRule) return;
    if (force > 0 && rowsUsed > 0) WriteOutputBuffer();
}

void AL_class::WriteOutputBuffer() {
    // Lives until the function returns, so it spans both the append and the reset of the counters.
    const CtrlCShield shield;
    if (writer) *writer << "flushing to disk: " << outputFile << " (" << kBufferBytes << " buffersize)" << "[end-entry]";
    const std::size_t width = static_cast<std::size_t>(tracerCount + 6);
    RowText text;
    for (std::int64_t r = 1; r <= rowsUsed; ++r) {
        const double* row = rows.data() + static_cast<std::size_t>(r) * width;
        text.Printf("%2.0lf\t%2.0lf\t%2.0lf\t%2.0lf", row[0], row[1], row[2], row[3]);
        if (minuteFlag) text.Printf("\t%2.0lf", row[4]);
        for (std::int64_t v = 0; v < valuesInUse; ++v) text.Printf("\t%lg", row[5 + v]);
        text.Put('\n');
    }
    AppendWholeRows(writer, outputFile, text.Text(),
                    {"FATAL: error opening reservoir file ", 65, "FATAL: error writing reservoir file ", 65});
    // Later rows start again at row 1; without the reset the same rows would be appended twice.
    rowsUsed = 0;
    valuesInUse = 0;
}

}  // namespace fluvor
