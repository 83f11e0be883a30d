// The input files of a meteorological input: headers, the search for the
// record of the run's start date and the buffered reading of record dates.
// Every file is opened for one operation and closed again, except the grid
// list, which stays open from one step to the next.
#include "meteo/meteo_input_files.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace fluvor {

namespace {

constexpr int kFileOpenError = 49;
constexpr int kFileCloseError = 50;
constexpr int kStartDateMissing = 51;
constexpr int kStationsDiffer = 73;
// Station blocks hold at most 2 MiB of records (8 bytes per value plus 48 per
// row); regression blocks a fixed number of rows.
constexpr std::size_t kStationBlockBytes = 2097152;
constexpr std::size_t kRegressionBlockRows = 15420;
// A binary regression record: year, month, day, hour as 64-bit integers, then
// eleven doubles.
constexpr std::size_t kRegressionRecordBytes = 120;
constexpr int kLeadingDateLabels = 4;

bool IsDateLabelLetter(char c) { return c == 'Y' || c == 'M' || c == 'D' || c == 'H'; }
bool IsBlankOrTab(char c) { return c == ' ' || c == '\t'; }

// Drops the leading characters of text for which keep is true.
template <typename Predicate>
void DropWhile(std::string& text, Predicate keep) {
    std::size_t i = 0;
    while (i < text.size() && keep(text[i])) ++i;
    text.erase(0, i);
}

std::vector<std::string> SplitWords(const std::string& line) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && IsBlankOrTab(line[i])) ++i;
        const std::size_t start = i;
        while (i < line.size() && !IsBlankOrTab(line[i])) ++i;
        if (i > start) words.push_back(line.substr(start, i - start));
    }
    return words;
}

// The n numbers of a header line behind its leading words; a word that is no
// number, or a missing word, gives 0.
std::vector<double> HeaderNumbers(const std::string& line, std::size_t leadingWords, int n) {
    const std::vector<std::string> words = SplitWords(line);
    std::vector<double> values(n + 1, 0.0);
    for (int i = 1; i <= n; ++i) {
        const std::size_t w = leadingWords + i - 1;
        if (w < words.size()) values[i] = std::strtod(words[w].c_str(), nullptr);
    }
    return values;
}

InputFile OpenOrFail(const std::string& fileName, DiagWriter* writer, const char* message, const char* suffix = "") {
    InputFile file(std::fopen(fileName.c_str(), "rb"));
    if (!file) {
        if (writer) *writer << message << fileName << suffix << "[end-entry]";
        throw kFileOpenError;
    }
    return file;
}

void CloseOrFail(InputFile& file, const std::string& fileName, DiagWriter* writer) {
    if (std::fclose(file.release()) != 0) {
        if (writer) *writer << "FATAL: error closing " << fileName << "[end-entry]";
        throw kFileCloseError;
    }
}

// Starts the entry of a start search and opens the file searched.
InputFile StartSearch(DiagWriter* writer, const std::string& name, const meteointerpol::Date& start,
                      const std::string& fileName) {
    if (writer)
        *writer << "looking for starting date " << start.day << "." << start.month << "." << start.year << " for "
                << name << " in " << fileName;
    return OpenOrFail(fileName, writer, "FATAL: \nerror opening file ");
}

// Reads one integer; false when none could be read (the target keeps its value).
bool ScanInteger(std::FILE* file, std::int64_t& target) {
    long value = 0;
    if (std::fscanf(file, "%ld", &value) != 1) return false;
    target = value;
    return true;
}

// Reads year, month, day, hour and, with a minute column, the minute (else
// 0). A field that cannot be read keeps its value, and so do the fields after
// it. Returns false when the file ended before the date was complete.
bool ScanRecordDate(std::FILE* file, bool minuteColumn, meteointerpol::Date& date) {
    std::int64_t* fields[] = {&date.year, &date.month, &date.day, &date.hour, &date.minute};
    const int count = minuteColumn ? 5 : 4;
    if (!minuteColumn) date.minute = 0;
    for (int i = 0; i < count; ++i)
        if (!ScanInteger(file, *fields[i])) return !std::feof(file);
    return true;
}

// Next word (up to white space); empty at the end of the file.
std::string ScanWord(std::FILE* file) {
    std::string word;
    int c = std::fgetc(file);
    while (c == ' ' || c == '\t' || c == '\n' || c == '\r') c = std::fgetc(file);
    while (c != EOF && c != ' ' && c != '\t' && c != '\n' && c != '\r') {
        word.push_back(static_cast<char>(c));
        c = std::fgetc(file);
    }
    if (c != EOF) std::ungetc(c, file);
    return word;
}

void SkipWords(std::FILE* file, int count) {
    for (int i = 0; i < count; ++i) ScanWord(file);
}

// The start search writes one dot per month it passes.
bool StartsMonth(const meteointerpol::Date& date) {
    return date.day == 1 && (date.hour > 23 || (date.hour == 0 && date.minute == 0));
}

std::string TwoWide(std::int64_t value) {
    std::string text = std::to_string(value);
    if (text.size() < 2) text.insert(0, 2 - text.size(), ' ');
    return text;
}

// "dd.mm.yyyy" + separator + "hh:mm", day, month, hour and minute two wide.
std::string DateText(const meteointerpol::Date& date, const char* separator) {
    return TwoWide(date.day) + "." + TwoWide(date.month) + "." + std::to_string(date.year) + separator +
           TwoWide(date.hour) + ":" + TwoWide(date.minute);
}

meteointerpol::Date EndOfDataRow(meteointerpol::Date row) {
    row.year = row.month = row.day = 0;
    return row;
}

// A regression record's date from a line of the text form or a binary record;
// false at the end of the file. Regression records have no minute.
bool ReadRegressionDate(std::FILE* file, bool textForm, meteointerpol::Date& date) {
    date.minute = 0;
    if (textForm) {
        std::string line;
        if (!ReadInputLine(file, line)) return false;
        long fields[4] = {static_cast<long>(date.year), static_cast<long>(date.month), static_cast<long>(date.day),
                          static_cast<long>(date.hour)};
        std::sscanf(line.c_str(), "%ld%ld%ld%ld", &fields[0], &fields[1], &fields[2], &fields[3]);
        date.year = fields[0];
        date.month = fields[1];
        date.day = fields[2];
        date.hour = fields[3];
        return true;
    }
    unsigned char record[kRegressionRecordBytes];
    if (std::fread(record, 1, sizeof record, file) != sizeof record) return false;
    std::int64_t fields[4];
    std::memcpy(fields, record, sizeof fields);
    date.year = fields[0];
    date.month = fields[1];
    date.day = fields[2];
    date.hour = fields[3];
    return true;
}

}  // namespace

StationHeaderLine ParseStationHeaderLine(const std::string& line, int additionalColumns) {
    StationHeaderLine header;
    std::string rest = line;
    for (int i = 0; i < kLeadingDateLabels; ++i) {
        DropWhile(rest, IsDateLabelLetter);
        DropWhile(rest, IsBlankOrTab);
    }
    if (rest.size() > 2 && rest.compare(0, 2, "mm") == 0 && IsBlankOrTab(rest[2])) {
        header.minuteColumn = true;
        DropWhile(rest, [](char c) { return c == 'm' || IsBlankOrTab(c); });
    }
    for (int i = 0; i < additionalColumns; ++i) {
        DropWhile(rest, [](char c) { return !IsBlankOrTab(c); });
        DropWhile(rest, IsBlankOrTab);
    }
    rest.push_back('\t');
    while (!rest.empty() && !IsBlankOrTab(rest[0]) && rest[0] != '\n' && rest[0] != '\r') {
        const std::size_t end = rest.find_first_of(" \t");
        header.stationWords.push_back(rest.substr(0, end));
        rest.erase(0, end);
        DropWhile(rest, IsBlankOrTab);
    }
    return header;
}

bool ReadInputLine(std::FILE* file, std::string& line) {
    line.clear();
    int c = std::fgetc(file);
    if (c == EOF) return false;
    while (c != EOF && c != '\n') {
        line.push_back(static_cast<char>(c));
        c = std::fgetc(file);
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

void SkipInputLine(std::FILE* file) {
    int c = std::fgetc(file);
    while (c != EOF && c != '\n') c = std::fgetc(file);
}

void meteointerpol::ReadStationHeader(StationFile& station) {
    WriteEntry("analyzing station data for interpolator ", name, " from ", station.fileName, " ...", "[end-entry]");
    InputFile file = OpenOrFail(station.fileName, writer, "FATAL: \nerror opening ");
    std::string lines[4];
    for (std::string& line : lines) ReadInputLine(file.get(), line);
    CloseOrFail(file, station.fileName, writer);

    const StationHeaderLine header = ParseStationHeaderLine(lines[1], station.additionalColumns);
    station.minuteColumn = header.minuteColumn;
    station.stationCount = static_cast<int>(header.stationWords.size());
    WriteEntry(" (", station.stationCount, ") Stationen ", "[end-entry]");

    const std::size_t leading = kLeadingDateLabels + (station.minuteColumn ? 1 : 0) + station.additionalColumns;
    station.altitude = HeaderNumbers(lines[1], leading, station.stationCount);
    station.x = HeaderNumbers(lines[2], leading, station.stationCount);
    station.y = HeaderNumbers(lines[3], leading, station.stationCount);
    const std::size_t rowBytes = 8 * static_cast<std::size_t>(station.stationCount) + 48;
    station.blockRows = std::max<std::size_t>(1, kStationBlockBytes / rowBytes);
}

void meteointerpol::SeekStationStart(StationFile& station) {
    const Date start = StartDate();
    WriteEntry("looking for starting date ", DateText(start, " "), " for ", name, " in ", station.fileName);
    InputFile file = OpenOrFail(station.fileName, writer, "FATAL: \nerror opening file ");
    for (int i = 0; i < kLeadingDateLabels; ++i) SkipInputLine(file.get());

    station.date = Date{Unread(), Unread(), Unread(), Unread(), Unread()};
    while (!(station.date == start)) {
        if (std::feof(file.get())) {
            WriteEntry("[end-entry]", "FATAL: \nfile ", station.fileName, " dosnt contain date ", DateText(start, ", "),
                       "(feof)!", "[end-entry]");
            throw kStartDateMissing;
        }
        // The first pass also passes over header line 5.
        SkipInputLine(file.get());
        station.records.startPosition = std::ftell(file.get());
        ScanRecordDate(file.get(), station.minuteColumn, station.date);
        if (station.date.year <= 99) station.date.year += 1900;
        if (StartsMonth(station.date)) WriteEntry(".");
    }
    SkipInputLine(file.get());
    WriteEntry("[end-entry]");
    station.records.afterStartPosition = std::ftell(file.get());
    station.records.nextBlockPosition = station.records.afterStartPosition;
    CloseOrFail(file, station.fileName, writer);
}

void meteointerpol::FillStationBlock(StationFile& station) {
    InputFile file = OpenOrFail(station.fileName, writer, "FATAL: \nerror opening file ");
    BufferedRecords& records = station.records;
    std::fseek(file.get(), records.nextBlockPosition, SEEK_SET);
    if (records.block.size() < station.blockRows) records.block.resize(station.blockRows);
    records.rowCount = 0;
    while (!std::feof(file.get()) && records.rowCount < station.blockRows) {
        Date& row = records.block[records.rowCount++];
        // A row that the end of the file cuts off marks the end of the data.
        if (!ScanRecordDate(file.get(), station.minuteColumn, row)) row = EndOfDataRow(row);
        SkipInputLine(file.get());
    }
    records.nextRow = 0;
    records.nextBlockPosition = std::ftell(file.get());
    CloseOrFail(file, station.fileName, writer);
}

void meteointerpol::CompareStations() const {
    const StationFile& first = *stationFiles[0];
    const StationFile& second = *stationFiles[1];
    if (second.stationCount != first.stationCount) {
        WriteEntry("FATAL: \n------- Error 73 in Interpolation input data ---------\n", "meteorological station files ",
                   second.fileName, " \nand ", first.fileName, " contain a different number of stations \n(",
                   second.stationCount, " and ", first.stationCount, ", resp.)\n",
                   "these data has to be identical in both files for interpolation method 6\n",
                   "------- Program terminated due to input data error ---------\n\n", "[end-entry]");
        throw kStationsDiffer;
    }
    for (int i = 1; i <= first.stationCount; ++i) {
        if (second.altitude[i] == first.altitude[i] && second.x[i] == first.x[i] && second.y[i] == first.y[i]) continue;
        WriteEntry("FATAL: \n------- Error 73 in Interpolation input data ---------\n",
                   "Altitude and/or coordinates of station ", i, " are different in\nmeteorological station files ",
                   second.fileName, "\nH: ", second.altitude[i], ",\tX: ", second.x[i], "\tY: ", second.y[i], "\nand\n",
                   first.fileName, "\nH: ", first.altitude[i], ",\tX: ", first.x[i], "\tY: ", first.y[i], "\n",
                   "These data has to be identical in both files for interpolation method 6\n",
                   "------- Program terminated due to input data error ---------\n\n", "[end-entry]");
        throw kStationsDiffer;
    }
}

void meteointerpol::SeekRegressionStart() {
    RegressionFile& input = *regression;
    const Date start = StartDate();
    InputFile file = StartSearch(writer, name, start, input.fileName);
    char head[5] = {};
    input.textForm = std::fread(head, 1, sizeof head, file.get()) == sizeof head && head[0] == 'j' && head[1] == 'r' &&
                     head[3] == 'm' && head[4] == 'o';
    if (input.textForm)
        SkipInputLine(file.get());
    else
        std::fseek(file.get(), 0, SEEK_SET);

    current = Date{};
    auto atStart = [&] {
        return current.day == start.day && current.hour == start.hour && current.month == start.month &&
               current.year == start.year;
    };
    while (!atStart() && !std::feof(file.get())) {
        input.records.startPosition = std::ftell(file.get());
        if (!ReadRegressionDate(file.get(), input.textForm, current)) break;
        if (current.year <= 999) current.year += 1900;
        if (current.day == 1 && (current.hour > 23 || current.hour == 0)) WriteEntry(".");
    }
    WriteEntry("[end-entry]");
    if (!atStart()) {
        WriteEntry("FATAL: \nEOF reached: ", input.fileName, ", date ", start.day, ".", start.month, ".", start.year,
                   ", ", start.hour, ". h not found!", "[end-entry]");
        throw kStartDateMissing;
    }
    input.records.afterStartPosition = std::ftell(file.get());
    input.records.nextBlockPosition = input.records.afterStartPosition;
    CloseOrFail(file, input.fileName, writer);
}

void meteointerpol::FillRegressionBlock() {
    RegressionFile& input = *regression;
    InputFile file =
        input.textForm ? OpenOrFail(input.fileName, writer, "FATAL: \nerror opening file ")
                       : OpenOrFail(input.fileName, writer, "FATAL: error opening regression file ", " in binary mode");
    BufferedRecords& records = input.records;
    std::fseek(file.get(), records.nextBlockPosition, SEEK_SET);
    if (records.block.size() < kRegressionBlockRows) records.block.resize(kRegressionBlockRows);
    records.rowCount = 0;
    while (!std::feof(file.get()) && records.rowCount < kRegressionBlockRows) {
        Date& row = records.block[records.rowCount++];
        if (!ReadRegressionDate(file.get(), input.textForm, row)) row = EndOfDataRow(row);
    }
    records.nextRow = 0;
    records.nextBlockPosition = std::ftell(file.get());
    CloseOrFail(file, input.fileName, writer);
}

void meteointerpol::SeekGridListStart() {
    GridList& list = *gridList;
    const Date start = StartDate();
    InputFile file = StartSearch(writer, name, start, list.fileName);
    for (int i = 0; i < kLeadingDateLabels; ++i) SkipInputLine(file.get());

    list.date = Date{Unread(), Unread(), Unread(), Unread(), Unread()};
    while (!(list.date == start)) {
        if (std::feof(file.get())) {
            // At the end of the list the hour decides, whatever the minute.
            if (list.date.day == start.day && list.date.month == start.month && list.date.year == start.year &&
                list.date.hour == start.hour)
                break;
            WriteEntry("[end-entry]", "FATAL: \nfile ", list.fileName, " dosnt contain date ", start.day, ".",
                       start.month, ".", start.year, ", hour ", start.hour, "(feof)!", "[end-entry]");
            throw kStartDateMissing;
        }
        SkipInputLine(file.get());
        list.startPosition = std::ftell(file.get());
        ScanRecordDate(file.get(), list.minuteColumn, list.date);
        if (list.date.year <= 99) list.date.year += 1900;
        SkipWords(file.get(), list.additionalColumns);
        if (StartsMonth(list.date)) WriteEntry(".");
    }
    list.gridName = ScanWord(file.get());
    SkipInputLine(file.get());
    WriteEntry("[end-entry]");
    list.nextPosition = std::ftell(file.get());
    CloseOrFail(file, list.fileName, writer);
}

void meteointerpol::ReadGridListLine() {
    GridList& list = *gridList;
    if (Key(list.date) >= EndKey()) {
        endOfData = true;
        list.file.reset();
        return;
    }
    if (endOfData) return;
    if (!list.file) {
        list.file = OpenOrFail(list.fileName, writer, "FATAL: \nerror opening file ");
        std::fseek(list.file.get(), list.nextPosition, SEEK_SET);
    }
    Date next = list.date;
    if (!ScanRecordDate(list.file.get(), list.minuteColumn, next)) {
        // The list has ended: the last line stays the current one.
        endOfData = true;
        list.file.reset();
        return;
    }
    if (next.year < 100) next.year += 1900;
    list.date = next;
    SkipWords(list.file.get(), list.additionalColumns);
    list.gridName = ScanWord(list.file.get());
    SkipInputLine(list.file.get());
}

}  // namespace fluvor
