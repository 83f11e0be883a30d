#include "framework/time_series_table.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>
#include <system_error>

#include "framework/record_date.h"

namespace fluvor {
namespace {

// A tail shorter than this (line feeds, blanks, an end-of-file mark) is no row.
constexpr std::int64_t minimumRowBytes = 10;

bool IsDigit(int c) { return c >= '0' && c <= '9'; }
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// Splits one line into its fields, one at a time.
constexpr double kLargestValue = 1e15;

class FieldReader {
public:
    explicit FieldReader(std::string_view line) : p(line.data()), end(line.data() + line.size()) {}

    bool AtEnd() {
        SkipSpace();
        return p == end;
    }

    // An integer field, all of it; an optional "+" is allowed as a stream would.
    bool Integer(std::int64_t& value) {
        const char* start = FieldStart();
        const auto result = std::from_chars(start, end, value);
        return result.ec == std::errc() && Ends(result.ptr);
    }

    // A decimal number field, all of it; no "inf", "nan" or hexadecimal forms,
    // which a stream would not read either. No series holds values beyond
    // kLargestValue: products of such values with areas and time steps leave
    // the range of double.
    bool Number(double& value) {
        const char* start = FieldStart();
        const char* digits = (start != end && *start == '-') ? start + 1 : start;
        if (digits == end || !(IsDigit(*digits) || *digits == '.')) return false;
        const auto result = std::from_chars(start, end, value);
        return result.ec == std::errc() && Ends(result.ptr) && std::fabs(value) <= kLargestValue;
    }

    // Counts the fields left on the line.
    std::int64_t CountFields() {
        std::int64_t count = 0;
        while (!AtEnd()) {
            while (p != end && !IsSpace(*p)) ++p;
            ++count;
        }
        return count;
    }

private:
    void SkipSpace() {
        while (p != end && IsSpace(*p)) ++p;
    }
    const char* FieldStart() {
        SkipSpace();
        if (p != end && *p == '+' && p + 1 != end && *(p + 1) != '-') ++p;
        return p;
    }
    bool Ends(const char* stop) {
        if (stop != end && !IsSpace(*stop)) return false;
        p = stop;
        return true;
    }

    const char* p;
    const char* end;
};

bool IsBlankLine(const std::string& line) {
    return std::all_of(line.begin(), line.end(), [](char c) { return IsSpace(c); });
}

// Date and values of one line. A row is exactly one line: a missing or extra
// field is a read error instead of shifting every later row.
bool ParseRow(const std::string& line, bool withMinute, std::int64_t columnCount, TimeSeriesRow& row) {
    FieldReader fields(line);
    if (!fields.Integer(row.year) || !fields.Integer(row.month) || !fields.Integer(row.day) ||
        !fields.Integer(row.hour)) {
        return false;
    }
    row.minute = 0;
    if (withMinute && !fields.Integer(row.minute)) return false;
    for (std::int64_t column = 0; column < columnCount; ++column) {
        if (!fields.Number(row.values[column])) return false;
    }
    return fields.AtEnd();
}

// Tables write years below 1000 without their century; their owners add 1900.
constexpr std::int64_t kCompletedBelow = 1000;
constexpr std::int64_t kCentury = 1900;

std::optional<DateFault> RowDateFault(const TimeSeriesRow& row) {
    const std::int64_t year = row.year < kCompletedBelow ? row.year + kCentury : row.year;
    return CheckRecordDate(year, row.month, row.day, row.hour, row.minute);
}

}  // namespace

TimeSeriesTable::TimeSeriesTable(const std::string& fileName, int tag, std::uint64_t bufferBytes) {
    Open(fileName, tag, bufferBytes);
}

int TimeSeriesTable::Open(const std::string& name, int tagValue, std::uint64_t budget) {
    if (state != notOpened) return 0;
    fileName = name;
    tag = tagValue;
    bufferBytes = budget;

    // Binary, so that positions are plain byte offsets.
    open(fileName, std::ios::in | std::ios::binary);
    if (!is_open()) {
        state = openFailed;
        return openFailed;
    }

    // Every line before the first one that starts with a digit is a header
    // line, of any length: the area shares of a basin of thousands of
    // sub-basins make one line of tens of kilobytes.
    int headerLines = 0;
    while (!IsDigit(peek())) {
        if (!good()) {
            close();
            state = readError;
            return readError;
        }
        std::getline(*this, rowText);
        ExamineHeaderLine(rowText.c_str());
        ++headerLines;
    }

    const std::streamoff firstRow = tellg();
    if (firstRow < 0) {
        close();
        state = readError;
        throw 202;
    }
    // The first data row fixes the number of value columns; it may be the last
    // line of the file, without a line feed.
    std::getline(*this, rowText);
    if (fail()) {
        close();
        state = readError;
        throw 201;
    }
    const std::int64_t dateFields = withMinute ? 5 : 4;
    columnCount = std::max<std::int64_t>(0, FieldReader(rowText).CountFields() - dateFields);

    clear();
    seekg(0, std::ios::end);
    const std::streamoff end = tellg();
    fileSize = end > 0 ? static_cast<std::uint64_t>(end) : 0;
    close();

    // A budget too small for one row still buffers one.
    const auto rowBytes = static_cast<std::uint64_t>(8 * columnCount + 16);
    capacity = std::max<std::int64_t>(1, static_cast<std::int64_t>(bufferBytes / rowBytes));
    rowBuffer = std::make_unique<TimeSeriesRow[]>(static_cast<std::size_t>(capacity));
    valueStore.assign(static_cast<std::size_t>(capacity * columnCount), 0.0);
    for (std::int64_t i = 0; i < capacity; ++i) rowBuffer[i].values = valueStore.data() + i * columnCount;
    scratchValues.assign(static_cast<std::size_t>(columnCount), 0.0);
    scratchRow.values = scratchValues.data();

    rowCount = 0;
    currentRow = -1;
    position = firstRow;
    nextLine = headerLines + 1;
    state = rowsPending;
    ReadBlock();
    return headerLines;
}

void TimeSeriesTable::ExamineHeaderLine(const char* line) {
    if (!std::strstr(line, "YY") || !std::strstr(line, "MM") || !std::strstr(line, "DD") ||
        !std::strstr(line, "HH")) {
        return;
    }
    // Drop the four date words, each with the blanks after it; a minute column
    // follows as "mm" and a separator.
    const char* rest = line;
    for (int word = 0; word < 4; ++word) {
        rest += std::strspn(rest, "YMDH");
        rest += std::strspn(rest, " \t");
    }
    if (rest[0] == 'm' && rest[1] == 'm' && (rest[2] == ' ' || rest[2] == '\t')) withMinute = true;
}

// Reads up to a block of rows from the remembered position. When no row can be
// read the buffered rows and the current row stay as they were.
std::int64_t TimeSeriesTable::ReadBlock() {
    if (!rowBuffer) {
        state = fileRead;
        return 0;
    }
    open(fileName, std::ios::in | std::ios::binary);
    if (is_open()) seekg(position);
    if (!is_open() || fail()) {
        // A file that vanished between two blocks ends the table instead of
        // leaving rows pending for ever.
        if (is_open()) close();
        state = readError;
        return 0;
    }

    std::int64_t rows = 0;
    std::streamoff at = position;
    std::int64_t line = nextLine;
    int outcome = rowsPending;
    while (rows < capacity) {
        if (static_cast<std::int64_t>(fileSize) - at < minimumRowBytes || !std::getline(*this, rowText)) {
            outcome = bad() ? readError : fileRead;
            break;
        }
        at += static_cast<std::streamoff>(rowText.size()) + (eof() ? 0 : 1);
        ++line;
        if (IsBlankLine(rowText)) continue;
        if (!ParseRow(rowText, withMinute, columnCount, scratchRow)) {
            readErrorText = "file " + fileName + ", line " + std::to_string(line - 1) +
                            ": a date field or a value is no number (or one beyond 1e15), or the row has not " +
                            std::to_string(columnCount) + " values";
            outcome = readError;
            break;
        }
        if (const auto fault = RowDateFault(scratchRow)) {
            readErrorText = DescribeDateFault(fileName, line - 1, *fault);
            outcome = readError;
            break;
        }
        TimeSeriesRow& row = rowBuffer[rows];
        double* values = row.values;
        row = scratchRow;
        row.line = line - 1;
        row.values = values;
        std::copy(scratchValues.begin(), scratchValues.end(), values);
        ++rows;
    }
    close();

    position = at;
    nextLine = line;
    state = outcome;
    if (rows > 0) {
        rowCount = rows;
        currentRow = 0;
    }
    return rows;
}

void TimeSeriesTable::SetRow(std::int64_t row) {
    if (row >= -1 && row <= rowCount) currentRow = row;
}

void TimeSeriesTable::MoveRow(std::int64_t delta) {
    // Compared as distances, so that no delta can overflow.
    if (delta >= -1 - currentRow && delta <= rowCount - currentRow) currentRow += delta;
}

void TimeSeriesTable::NextRow() {
    if (currentRow < rowCount - 1) {
        ++currentRow;
        return;
    }
    if (state == rowsPending) {
        // An empty next block: the previous one ended with the last row of the file.
        if (ReadBlock() == 0 && state != readError) state = pastEnd;
        return;
    }
    state = pastEnd;
}

void TimeSeriesTable::Reload() {
    if (state == rowsPending) ReadBlock();
}

void TimeSeriesTable::GetDate(int& year, int& month, int& day, int& hour, int& minute) const {
    if (!CurrentRowValid()) {
        year = month = day = hour = minute = 0;
        return;
    }
    const TimeSeriesRow& row = rowBuffer[currentRow];
    year = static_cast<int>(row.year);
    month = static_cast<int>(row.month);
    day = static_cast<int>(row.day);
    hour = static_cast<int>(row.hour);
    minute = static_cast<int>(row.minute);
}

double TimeSeriesTable::GetValue(std::int64_t column) const {
    if (column < 0 || column >= columnCount || !CurrentRowValid()) return missingValue;
    return rowBuffer[currentRow].values[column];
}

void TimeSeriesTable::FreeRows() {
    rowBuffer.reset();
    std::vector<double>().swap(valueStore);
    std::vector<double>().swap(scratchValues);
    scratchRow.values = nullptr;
    std::string().swap(rowText);
    capacity = 0;
    rowCount = 0;
    currentRow = -1;
}

}  // namespace fluvor
