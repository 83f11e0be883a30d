// The input files of a meteorological input: headers, the search for the
// record of the run's start date and the buffered reading of record dates.
// Every file is opened for one operation and closed again, except the grid
// list, which stays open from one step to the next.
#include "meteo/meteo_input_files.h"
#include "framework/grid_list_cell.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace fluvor {

namespace {

// The codes are thrown as plain ints. Code 49 covers more than a failed open: this file also
// throws it for a failed read, a header line without a number for a station, and a date field out
// of range, so only the written message tells these cases apart.
constexpr int kFileOpenError = 49;
constexpr int kFileCloseError = 50;
constexpr int kStartDateMissing = 51;
constexpr int kStationsDiffer = 73;
// A line of an input that cannot be read as its place says.
constexpr int kLineUnreadable = 49;
// Station blocks hold at most 2 MiB of records (8 bytes per value plus 48 per
// row); regression blocks a fixed number of rows.
constexpr std::size_t kStationBlockBytes = 2097152;
// A block of this many rows holds 15420 x 120 = 1,850,400 bytes of binary records; in memory a row
// takes twelve doubles for its parameters, because slot 0 is kept free.
constexpr std::size_t kRegressionBlockRows = 15420;
// A binary regression record: year, month, day, hour as 64-bit integers, then
// eleven doubles.
constexpr std::size_t kRegressionRecordBytes = 120;
// Besides counting the date columns, this value bounds the loops that skip the header in the two
// line-based start searches. They run from 0 to 4 inclusive and so pass five lines; a change here
// would also move the first data line.
constexpr int kLeadingDateLabels = 4;
// Parameters are numbered from 1 to 11, so a buffer for them needs 12 doubles. In the binary form
// they take 88 of the 120 bytes, behind 32 bytes of date.
constexpr int kRegressionParameters = 11;
// Date fields beyond this would overflow the date key (year x 535680 + ...).
constexpr std::int64_t kLargestDateField = 1000000000000;

bool IsDateLabelLetter(char c) { return c == 'Y' || c == 'M' || c == 'D' || c == 'H'; }
bool IsBlankOrTab(char c) { return c == ' ' || c == '\t'; }

// Drops the leading characters of text for which keep is true.
template <typename Predicate>
void DropWhile(std::string& text, Predicate keep) {
    std::size_t i = 0;
    while (i < text.size() && keep(text[i])) ++i;
    text.erase(0, i);
}

// A real number that is the whole word.
bool ReadRealWord(std::string_view word, double& target) {
    // On failure target keeps its old value, which callers use to keep a preset. The words "inf"
    // and "nan" pass as numbers here, so a caller that needs a finite or bounded value has to test
    // for it.
    if (word.empty()) return false;
    // The copy gives strtod the terminating null that a view into the middle of a line does not
    // have. Without it the conversion could run on into the next column.
    const std::string text(word);
    char* stop = nullptr;
    const double value = std::strtod(text.c_str(), &stop);
    if (stop != text.c_str() + text.size()) return false;
    target = value;
    return true;
}

// The altitudes or coordinates of the n stations on header line lineNumber:
// each station needs one, a finite number, else the file is malformed.
std::vector<double> HeaderNumbers(const std::string& line, std::size_t leadingWords, int n,
                                  const std::string& fileName, int lineNumber, const char* what,
                                  DiagWriter* writer) {
    const std::vector<std::string_view> words = LineFields(line);
    std::vector<double> values(n + 1, 0.0);
    for (int i = 1; i <= n; ++i) {
        // The result counts stations from 1 and the words count from 0. With 5 leading words,
        // station 2 is word 5 + 2 - 1 = 6, which the message reports as column 7.
        const std::size_t w = leadingWords + i - 1;
        if (w < words.size() && ReadRealWord(words[w], values[i]) && std::isfinite(values[i])) continue;
        if (writer)
            *writer << "FATAL: \nerror reading file " << fileName << ": line " << lineNumber << " holds no " << what
                    << " for station " << i << " of " << n << " (column " << w + 1 << ": "
                    << (w < words.size() ? "\"" + std::string(words[w].substr(0, 60)) + "\"" : std::string("nothing"))
                    << ")" << "[end-entry]";
        throw kFileOpenError;
    }
    return values;
}

InputFile OpenOrFail(const std::string& fileName, DiagWriter* writer, const char* message, const char* suffix = "") {
    InputFile file(std::fopen(fileName.c_str(), "rb"));
    if (!file) {
        if (writer) *writer << message << fileName << suffix << "[end-entry]";
        throw kFileOpenError;
    }
    // A directory or a device has no end a record search could reach.
    struct stat status {};
    // The test asks the open handle and not the path, so it describes the very file that will be
    // read.
    if (fstat(fileno(file.get()), &status) != 0 || !S_ISREG(status.st_mode)) {
        if (writer) *writer << message << fileName << suffix << " (not a regular file)" << "[end-entry]";
        throw kFileOpenError;
    }
    return file;
}

// Ownership is given up before fclose, so the handle is not closed a second time when file goes
// out of scope. Closing explicitly is what lets a failure be reported with its own code;
// afterwards file is empty.
void CloseOrFail(InputFile& file, const std::string& fileName, DiagWriter* writer) {
    if (std::fclose(file.release()) != 0) {
        if (writer) *writer << "FATAL: error closing " << fileName << "[end-entry]";
        throw kFileCloseError;
    }
}

[[noreturn]] void ReadFailure(const std::string& fileName, DiagWriter* writer) {
    if (writer) *writer << "FATAL: \nerror reading file " << fileName << "[end-entry]";
    throw kFileOpenError;
}

// The next line; false at the end of the file. A failing read is no end of
// the file: it ends the run with the reader's code.
bool NextLine(std::FILE* file, std::string& line, const std::string& fileName, DiagWriter* writer) {
    // ReadInputLine returns false both at the end and after a read error; the stream's error flag
    // separates the two. Callers can therefore take false as the end of the data.
    if (ReadInputLine(file, line)) return true;
    if (std::ferror(file)) ReadFailure(fileName, writer);
    return false;
}

[[noreturn]] void DateOutOfRange(const std::string& fileName, const std::string& field, DiagWriter* writer) {
    if (writer)
        *writer << "FATAL: \nerror reading file " << fileName << ": the date field " << field
                << " is beyond the dates a run can hold" << "[end-entry]";
    throw kFileOpenError;
}

// The columns of a station file as its line 2 sets them: the date, the
// minute, the additional columns and one a station.
struct StationColumns {
    // This is a reference, not a copy: the object may be used only while the station file it was
    // built from exists.
    const std::string& fileName;
    bool minuteColumn;
    int additionalColumns;
    int stations;

    std::size_t Count() const {
        // With the minute column, 2 additional columns and 3 stations the count is 4 + 1 + 2 + 3 =
        // 10. A negative number of additional columns counts as none, as it does in
        // ParseRecordLine.
        return kLeadingDateLabels + (minuteColumn ? 1 : 0) + static_cast<std::size_t>(std::max(additionalColumns, 0)) +
               static_cast<std::size_t>(stations);
    }
    // "7 (4 date columns, 1 additional column and 2 stations)".
    std::string Text() const {
        const int additional = std::max(additionalColumns, 0);
        std::string parts = std::to_string(kLeadingDateLabels) + " date columns";
        if (minuteColumn) parts += ", the minute column";
        if (additional > 0)
            parts += ", " + std::to_string(additional) + " additional column" + (additional == 1 ? "" : "s");
        parts += " and " + std::to_string(stations) + " station" + (stations == 1 ? "" : "s");
        return std::to_string(Count()) + " (" + parts + ")";
    }
};

// The columns of a station file of the input (its type is the input's own).
template <typename File>
StationColumns ColumnsOf(const File& station) {
    return {station.fileName, station.minuteColumn, station.additionalColumns, station.stationCount};
}

// Which column holds which station is known only when every line holds the
// columns of line 2.
const char* const kSameColumns =
    "; the header lines 2 to 4 and every record hold the same columns: the date, the minute with the label mm, the "
    "additional columns of \"AdditionalColumns=\" on the station-file line of the section (a label each on lines 2 "
    "to 4, a word each in the records) and one a station";

// A record with fewer or more values than the file has stations: which
// station a value belongs to is no longer known.
void RefuseRecordColumns(const RecordLine& record, const StationColumns& layout, long line, DiagWriter* writer) {
    // At most one of the two counts is above zero, because extra columns exist only once each
    // station has found its own. The record must have been parsed with a values array; a parse of
    // the dates alone returns before it counts columns.
    if (record.absentValues == 0 && record.extraValues == 0) return;
    if (writer)
        *writer << "FATAL: \nerror reading file " << layout.fileName << ", line " << line << ": the record holds "
                << layout.stations - record.absentValues + record.extraValues << " value(s) for " << layout.stations
                << " stations: " << record.columns << " columns where line 2 holds " << layout.Text() << kSameColumns
                << "[end-entry]";
    throw kLineUnreadable;
}

// Header lines 3 and 4 with more columns than line 2 (fewer leave a station
// without its coordinate, which HeaderNumbers refuses).
void RefuseLongHeaderLine(const std::string& text, int lineNumber, const StationColumns& layout, DiagWriter* writer) {
    // Empty cells at the end, as a table's trailing tabs leave them, are not counted as columns.
    // Empty cells further left are, since they hold a position.
    std::vector<std::string_view> words = LineFields(text);
    while (!words.empty() && words.back().empty()) words.pop_back();
    if (words.size() <= layout.Count()) return;
    if (writer)
        *writer << "FATAL: \nerror reading file " << layout.fileName << ": line " << lineNumber << " holds "
                << words.size() << " columns where line 2 holds " << layout.Text() << kSameColumns << "[end-entry]";
    throw kLineUnreadable;
}

// Starts the entry of a start search and opens the file searched.
InputFile StartSearch(DiagWriter* writer, const std::string& name, const meteointerpol::Date& start,
                      const std::string& fileName) {
    // The entry is left open on purpose: the search appends a dot per month and closes it with the
    // end mark. If the file cannot be opened, the message of OpenOrFail closes it instead.
    if (writer)
        *writer << "looking for starting date " << start.day << "." << start.month << "." << start.year << " for "
                << name << " in " << fileName;
    return OpenOrFail(fileName, writer, "FATAL: \nerror opening file ");
}

// Skips blanks and tabs (and a carriage return) from p; the word that follows,
// empty at the end of the line.
std::string_view NextWord(const char*& p, const char* end) {
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\r')) ++p;
    // The returned view points into the caller's line and p moves to the end of the word, so
    // successive calls walk through the line. At the end of the line they go on returning empty
    // words.
    const char* start = p;
    while (p < end && *p != ' ' && *p != '\t' && *p != '\r') ++p;
    return {start, static_cast<std::size_t>(p - start)};
}

// The callers treat the two failures differently: a word that is no number leaves the date field
// as it was, while a number out of range ends the run.
enum class IntegerWord { Read, NoNumber, OutOfRange };

// An integer at the start of the word, as formatted input reads it.
IntegerWord ReadIntegerWord(std::string_view word, std::int64_t& target) {
    const char* first = word.data();
    const char* last = first + word.size();
    // std::from_chars accepts a minus sign but no plus sign, so a leading plus is stepped over
    // here.
    if (first < last && *first == '+') ++first;
    std::int64_t value = 0;
    // Only the start of the word has to be a number, and the rest is ignored: "12x" gives 12. This
    // differs from ReadRealWord, which wants the whole word.
    const auto [ptr, error] = std::from_chars(first, last, value);
    if (error == std::errc::result_out_of_range) return IntegerWord::OutOfRange;
    if (error != std::errc()) return IntegerWord::NoNumber;
    // At the limit the year's part of the date key is 1,000,000,000,000 x 535680, about 5.4e17,
    // well inside the 64-bit range of about 9.2e18.
    if (value > kLargestDateField || value < -kLargestDateField) return IntegerWord::OutOfRange;
    target = value;
    return IntegerWord::Read;
}

// The start search writes one dot per month it passes.
bool StartsMonth(const meteointerpol::Date& date) {
    // Midnight can be written as hour 24 or as hour 0. For hour 0 the minute must be 0 too,
    // otherwise a file with several records an hour would add a dot for each record of the first
    // hour of the month.
    return date.day == 1 && (date.hour > 23 || (date.hour == 0 && date.minute == 0));
}

// Pads with a blank and not with a zero: 7 becomes " 7", 12 stays as it is, and longer numbers are
// not cut.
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

// A row whose year, month and day are all 0 marks the end of the data in a block.
// PeekStationRecord and PeekRegressionRecord test for exactly these three fields; hour and minute
// play no part.
meteointerpol::Date EndOfDataRow(meteointerpol::Date row) {
    row.year = row.month = row.day = 0;
    return row;
}

// A regression record from a line of the text form or a binary record; false
// at the end of the file. Regression records have no minute.
bool ReadRegressionRecord(std::FILE* file, bool textForm, meteointerpol::Date& date, double* parameters,
                          const std::string& fileName, DiagWriter* writer) {
    date.minute = 0;
    // The order is that of the columns in the text form and of the integers in the binary form, so
    // both branches fill the date through the same four pointers.
    std::int64_t* fields[4] = {&date.year, &date.month, &date.day, &date.hour};
    if (textForm) {
        std::string line;
        if (!NextLine(file, line, fileName, writer)) return false;
        const char* p = line.data();
        const char* end = p + line.size();
        for (std::int64_t* field : fields)
            if (ReadIntegerWord(NextWord(p, end), *field) == IntegerWord::OutOfRange)
                DateOutOfRange(fileName, std::string(line, 0, std::min<std::size_t>(line.size(), 80)), writer);
        // A word that is missing or not a number leaves the parameter at the value the caller
        // passed in. Slot 0 is not touched.
        for (int k = 1; k <= kRegressionParameters; ++k) ReadRealWord(NextWord(p, end), parameters[k]);
        return true;
    }
    unsigned char record[kRegressionRecordBytes];
    // Fewer bytes than a whole record count as the end of the file, unless the stream reports an
    // error. A cut-off last record is thus dropped and none of its fields reach the caller.
    const std::size_t got = std::fread(record, 1, sizeof record, file);
    if (got != sizeof record) {
        if (std::ferror(file)) ReadFailure(fileName, writer);
        return false;
    }
    std::int64_t values[4];
    // The bytes are taken over unchanged, in the byte order of the machine. Copying avoids reading
    // integers through a pointer into a byte buffer that need not be aligned for them.
    std::memcpy(values, record, sizeof values);
    for (int k = 0; k < 4; ++k) {
        if (values[k] > kLargestDateField || values[k] < -kLargestDateField)
            DateOutOfRange(fileName, std::to_string(values[k]), writer);
        *fields[k] = values[k];
    }
    // Starts at slot 1 so that parameter k is parameters[k], as in the text form; the source
    // begins behind the 32 bytes of the four integers.
    std::memcpy(parameters + 1, record + sizeof values, kRegressionParameters * sizeof(double));
    return true;
}

}  // namespace

// Splits a line into columns under one of two rules: at tabs if the line holds a tab anywhere,
// else at runs of blanks. Only the tab rule can give empty fields. The views point into the text
// passed in, so that text must outlive them; a blank line gives an empty list.
std::vector<std::string_view> LineFields(std::string_view line) {
    std::vector<std::string_view> fields;
    const auto blank = [](char c) { return c == ' ' || c == '\r'; };
    // This looks at the whole line, leading tabs included. A single tab is enough to keep the
    // blanks inside a cell as part of that cell.
    const bool table = line.find('\t') != std::string_view::npos;
    std::size_t i = 0;
    while (i < line.size() && (blank(line[i]) || line[i] == '\t')) ++i;
    if (i == line.size()) return fields;
    if (!table) {
        while (i < line.size()) {
            const std::size_t start = i;
            while (i < line.size() && !blank(line[i])) ++i;
            fields.push_back(line.substr(start, i - start));
            while (i < line.size() && blank(line[i])) ++i;
        }
        return fields;
    }
    // A cell is one word with the blanks inside it: "-4.3 e" (a logger's
    // flag), "1 234", "5 mm" and a name like "Mid valley" each stay in their
    // own column.
    while (true) {
        // "2001", tab, "1", tab, tab, "5 mm" gives four fields: "2001", "1", an empty one and "5
        // mm". A tab at the very end adds one last empty field, which is why callers drop trailing
        // empty fields where they count columns.
        const std::size_t cellEnd = std::min(line.find('\t', i), line.size());
        std::size_t first = i, last = cellEnd;
        while (first < last && blank(line[first])) ++first;
        while (last > first && blank(line[last - 1])) --last;
        fields.push_back(line.substr(first, last - first));
        if (cellEnd >= line.size()) break;
        i = cellEnd + 1;
    }
    return fields;
}

// Finds the minute column and the station columns by stripping labels from the left. "YY MM DD HH
// mm 120 340" without additional columns loses its four date labels, then "mm" sets the minute
// column, and the words "120" and "340" remain as two stations.
StationHeaderLine ParseStationHeaderLine(const std::string& line, int additionalColumns) {
    StationHeaderLine header;
    std::string rest = line;
    for (int i = 0; i < kLeadingDateLabels; ++i) {
        // Only the capitals Y, M, D and H are dropped, so the lower-case label "mm" survives these
        // four rounds and can be recognised below.
        DropWhile(rest, IsDateLabelLetter);
        DropWhile(rest, IsBlankOrTab);
    }
    // The label must be followed by a blank or a tab. A longer word that merely begins with "mm"
    // is left in place and the file then counts as having no minute column.
    if (rest.size() > 2 && rest.compare(0, 2, "mm") == 0 && IsBlankOrTab(rest[2])) {
        header.minuteColumn = true;
        DropWhile(rest, [](char c) { return c == 'm' || IsBlankOrTab(c); });
    }
    // A table's label is its cell, blanks and all, as its records' cells are.
    const bool table = line.find('\t') != std::string::npos;
    for (int i = 0; i < additionalColumns; ++i) {
        DropWhile(rest, [table](char c) { return table ? c != '\t' : !IsBlankOrTab(c); });
        DropWhile(rest, IsBlankOrTab);
    }
    // An empty cell between two stations is a station (whose altitude the
    // file then lacks); empty cells after the last one, a table's trailing
    // tabs, are none.
    std::vector<std::string_view> words = LineFields(rest);
    while (!words.empty() && words.back().empty()) words.pop_back();
    header.stationWords.assign(words.begin(), words.end());
    return header;
}

// Returns either the names or the reason why there are none, and does not throw: a name line that
// does not fit leaves the decision to whoever needs the names. The reason is worded as the second
// half of a sentence about the line.
StationNaming NameStations(const std::string& line, std::size_t leadingWords, int count) {
    StationNaming naming;
    std::vector<std::string_view> words = LineFields(line);
    while (!words.empty() && words.back().empty()) words.pop_back();
    // The subtraction is guarded because the numbers are unsigned: a line shorter than its leading
    // columns gives 0 names. With 5 leading columns and 8 words there are 3 names, and the count
    // must match exactly.
    const std::size_t have = words.size() > leadingWords ? words.size() - leadingWords : 0;
    if (count < 1 || have != static_cast<std::size_t>(count)) {
        naming.missing = have == 0 ? "holds no word behind its date columns"
                                   : "holds " + std::to_string(have) + (have == 1 ? " word" : " words") + " for " +
                                         std::to_string(count) + " stations";
        return naming;
    }
    std::vector<std::string> names(words.begin() + static_cast<std::ptrdiff_t>(leadingWords), words.end());
    // A table's empty cell names no station.
    const auto empty = std::find_if(names.begin(), names.end(), [](const std::string& n) { return n.empty(); });
    if (empty != names.end()) {
        naming.missing = "leaves station " + std::to_string(empty - names.begin() + 1) + " without a name";
        return naming;
    }
    // Sorting brings equal names next to each other. It works on a copy, since the order of names
    // itself ties each name to its station's column.
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    if (const auto twice = std::adjacent_find(sorted.begin(), sorted.end()); twice != sorted.end()) {
        naming.missing = "names two stations " + *twice;
        return naming;
    }
    // The empty entry in front moves the first station to index 1, in step with the altitude,
    // coordinate and value arrays.
    names.insert(names.begin(), std::string());
    naming.names = std::move(names);
    return naming;
}

// Returns true for an empty line and for a last line without a line feed; false means that no
// character was left or that the read failed. One carriage return before the line end is removed,
// so files with either kind of line end read alike.
bool ReadInputLine(std::FILE* file, std::string& line) {
    line.clear();
    int c = std::getc(file);
    if (c == EOF) return false;
    while (c != EOF && c != '\n') {
        line.push_back(static_cast<char>(c));
        c = std::getc(file);
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // A read that failed inside the line is no line.
    return !std::ferror(file);
}

// Reads one record of a station file or one line of a grid list. The caller passes the previous
// date in date, because fields without a number keep their value. With values null only the date
// and the place of the next word are found; otherwise values needs count + 1 slots and is filled
// from slot 1.
RecordLine ParseRecordLine(const std::string& line, bool minuteColumn, int additionalColumns, double bound,
                           int count, double* values, meteointerpol::Date& date) {
    RecordLine result;
    const std::vector<std::string_view> words = LineFields(line);
    if (words.empty()) {
        result.status = RecordLineStatus::Blank;
        return result;
    }
    std::int64_t* fields[] = {&date.year, &date.month, &date.day, &date.hour, &date.minute};
    const std::size_t dateFields = minuteColumn ? 5 : 4;
    if (!minuteColumn) date.minute = 0;
    for (std::size_t i = 0; i < dateFields && i < words.size(); ++i) {
        // A field that is no number keeps its value.
        if (ReadIntegerWord(words[i], *fields[i]) == IntegerWord::OutOfRange) {
            result.status = RecordLineStatus::DateOutOfRange;
            result.badField = std::string(words[i].substr(0, 60));
            return result;
        }
    }
    // Index of the first column behind the date and the additional columns. With the minute column
    // and 2 additional columns it is 5 + 2 = 7.
    std::size_t w = dateFields + static_cast<std::size_t>(std::max(additionalColumns, 0));
    // Works because the words are views into line itself. The grid list cuts its grid name out of
    // the line with this offset and length; a length of 0 means that the column is absent or
    // empty.
    result.restOffset = w < words.size() ? static_cast<std::size_t>(words[w].data() - line.data()) : line.size();
    result.restLength = w < words.size() ? words[w].size() : 0;
    if (values == nullptr) return result;
    // The marker lies just below the permitted range, so no accepted value can equal it: with a
    // bound of 100 it is -101.
    const double missing = -bound - 1;
    for (int i = 1; i <= count; ++i, ++w) {
        double v = 0;
        // The slot is set to missing first, so the branches below need to act only when they find
        // a usable value or something to count.
        values[i] = missing;
        if (w >= words.size()) {
            // A column that is absent is counted, an empty cell is not: the first means that the
            // line is too short and its values can no longer be assigned, the second is a gap at a
            // known station.
            ++result.absentValues;
        } else if (words[w].empty()) {
            // An empty cell of a table: missing, as -9999 is.
        } else if (!ReadRealWord(words[w], v)) {
            ++result.unreadableValues;
        } else if (v != kMissingMarker && v >= -bound && v <= bound) {
            // -9999 is the missing marker of every grid and statistics file, and
            // the one loggers and spreadsheets write: never an amount, even when
            // the section's bound would admit it. NaN fails the range test.
            values[i] = v;
        }
    }
    // After the loop w is the index behind the last station, so only empty cells beyond the
    // stations are dropped. With 4 date columns and 2 stations w is 6; of 8 words with an empty
    // last one, 7 columns count and 1 value is extra.
    std::size_t columns = words.size();
    while (columns > w && words[columns - 1].empty()) --columns;
    result.columns = columns;
    result.extraValues = columns > w ? static_cast<int>(columns - w) : 0;
    return result;
}

void meteointerpol::ReadStationHeader(StationFile& station) {
    WriteEntry("analyzing station data for interpolator ", name, " from ", station.fileName, " ...", "[end-entry]");
    InputFile file = OpenOrFail(station.fileName, writer, "FATAL: \nerror opening ");
    // Line 5 names the stations, if it holds one word per station.
    std::string lines[5];
    for (std::string& line : lines) NextLine(file.get(), line, station.fileName, writer);
    CloseOrFail(file, station.fileName, writer);

    const StationHeaderLine header = ParseStationHeaderLine(lines[1], station.additionalColumns);
    station.minuteColumn = header.minuteColumn;
    station.stationCount = static_cast<int>(header.stationWords.size());
    WriteEntry(" (", station.stationCount, ") Stationen ", "[end-entry]");

    const std::size_t leading = kLeadingDateLabels + (station.minuteColumn ? 1 : 0) + station.additionalColumns;
    const int n = station.stationCount;
    station.altitude = HeaderNumbers(lines[1], leading, n, station.fileName, 2, "altitude", writer);
    station.x = HeaderNumbers(lines[2], leading, n, station.fileName, 3, "x coordinate", writer);
    station.y = HeaderNumbers(lines[3], leading, n, station.fileName, 4, "y coordinate", writer);
    // A grid list takes its first column alone.
    if (IsStationMethod())
        for (int k : {2, 3}) RefuseLongHeaderLine(lines[k], k + 1, ColumnsOf(station), writer);
    // Names that cannot be used are no error at this point; the reason is kept in namesMissing.
    StationNaming naming = NameStations(lines[4], leading, n);
    station.names = std::move(naming.names);
    station.namesMissing = std::move(naming.missing);
    station.xr = station.x;
    station.yr = station.y;
    station.radius.assign(n + 1, 0.0);
    station.values.assign(n + 1, Missing());
    const std::size_t rowBytes = 8 * static_cast<std::size_t>(n) + 48;
    // For 10 stations a row takes 8 x 10 + 48 = 128 bytes, which gives 2097152 / 128 = 16384 rows.
    // With more than 262138 stations the division would give 0, and a block without rows could not
    // hold even the end mark, hence the minimum of 1.
    station.blockRows = std::max<std::size_t>(1, kStationBlockBytes / rowBytes);
}

// Walks through the file line by line until a record has the start date, then parses that line a
// second time with its values. It leaves behind the file positions and line numbers from which
// FillStationBlock goes on, since the file is closed in between.
void meteointerpol::SeekStationStart(StationFile& station) {
    const Date start = StartDate();
    WriteEntry("looking for starting date ", DateText(start, " "), " for ", name, " in ", station.fileName);
    InputFile file = OpenOrFail(station.fileName, writer, "FATAL: \nerror opening file ");
    std::string line;
    // Four header lines and the fifth, which is not interpreted.
    long lineNumber = 0;
    for (int i = 0; i <= kLeadingDateLabels; ++i, ++lineNumber) NextLine(file.get(), line, station.fileName, writer);

    // These placeholders stand until a record supplies numbers. From then on a field that is no
    // number keeps what the record before it had.
    station.date = Date{Unread(), Unread(), Unread(), Unread(), Unread()};
    station.values.assign(station.stationCount + 1, Missing());
    while (true) {
        // The position is taken before the line is read, so that after the search it points at the
        // beginning of the start record and not behind it.
        station.records.startPosition = std::ftell(file.get());
        station.records.startLine = ++lineNumber;
        if (!NextLine(file.get(), line, station.fileName, writer)) {
            WriteEntry("[end-entry]", "FATAL: \nfile ", station.fileName, " dosnt contain date ", DateText(start, ", "),
                       "(feof)!", "[end-entry]");
            throw kStartDateMissing;
        }
        // The search reads the dates only.
        const RecordLine record = ParseRecordLine(line, station.minuteColumn, station.additionalColumns,
                                                  validityBound, 0, nullptr, station.date);
        if (record.status == RecordLineStatus::DateOutOfRange)
            DateOutOfRange(station.fileName, record.badField, writer);
        // Blank lines are skipped but have been counted, so the line numbers in messages match the
        // file.
        if (record.status == RecordLineStatus::Blank) continue;
        // Years up to 99 are taken as 19xx: 84 becomes 1984. This has to happen before the
        // comparison, because the start date is compared with its full year.
        if (station.date.year <= 99) station.date.year += 1900;
        if (StartsMonth(station.date)) WriteEntry(".");
        if (station.date == start) break;
    }
    // The start date comes from the control file, whose hour and minute
    // nothing else bounds.
    RefuseRecordDate(station.fileName, "line", lineNumber, station.date);
    station.line = lineNumber;
    // The second parse writes the date again as the file has it, perhaps with two digits. Giving
    // it a copy keeps the completed year in station.date.
    Date date = station.date;
    const RecordLine record = ParseRecordLine(line, station.minuteColumn, station.additionalColumns, validityBound,
                                              station.stationCount, station.values.data(), date);
    // The entry of the search is closed before the checks below, which write entries of their own.
    WriteEntry("[end-entry]");
    RefuseRecordColumns(record, ColumnsOf(station), lineNumber, writer);
    if (record.unreadableValues > 0) WarnUnreadableValues(station, record.unreadableValues);
    station.records.afterStartPosition = std::ftell(file.get());
    station.records.nextBlockPosition = station.records.afterStartPosition;
    station.records.nextBlockLine = lineNumber + 1;
    CloseOrFail(file, station.fileName, writer);
}

void meteointerpol::WarnUnreadableValues(const StationFile& station, int count) const {
    WriteEntry("WARNING: ", count, " value(s) of the record ", DateText(station.date, " "), " in station file ",
               station.fileName, " cannot be read as numbers and count as missing", "[end-entry]");
}

// Reads the next block of records into memory, starting where the search or the last fill stopped.
// Rows keep the year as the file writes it; PeekStationRecord completes it. When the data end
// inside the block, its last row is the end mark, so at least one row is present after a fill.
void meteointerpol::FillStationBlock(StationFile& station) {
    InputFile file = OpenOrFail(station.fileName, writer, "FATAL: \nerror opening file ");
    BufferedRecords& records = station.records;
    std::fseek(file.get(), records.nextBlockPosition, SEEK_SET);
    const int n = station.stationCount;
    // Each row has a free slot 0, because ParseRecordLine fills values from 1 to n. Row r starts
    // at r x (n + 1) in the flat array.
    records.valuesPerRow = static_cast<std::size_t>(n) + 1;
    // The buffers are sized at the first fill and used again by later ones; rowCount says how many
    // of their rows are valid.
    if (records.block.size() < station.blockRows) {
        records.block.resize(station.blockRows);
        records.lines.resize(station.blockRows);
        records.values.resize(station.blockRows * records.valuesPerRow);
    }
    records.rowCount = 0;
    std::string line;
    // The first row of a block starts from the station's current date, later rows from the row
    // before, so that a field without a number has a value to keep.
    Date previous = station.date;
    long lineNumber = records.nextBlockLine;
    while (records.rowCount < station.blockRows) {
        Date& row = records.block[records.rowCount];
        records.lines[records.rowCount] = lineNumber;
        double* values = records.values.data() + records.rowCount * records.valuesPerRow;
        if (!NextLine(file.get(), line, station.fileName, writer)) {
            // The end of the file ends the data.
            row = EndOfDataRow(previous);
            ++records.rowCount;
            break;
        }
        ++lineNumber;
        row = previous;
        const RecordLine record =
            ParseRecordLine(line, station.minuteColumn, station.additionalColumns, validityBound, n, values, row);
        if (record.status == RecordLineStatus::DateOutOfRange)
            DateOutOfRange(station.fileName, record.badField, writer);
        // The row is not counted, so the next line overwrites the same slot, its line number
        // included.
        if (record.status == RecordLineStatus::Blank) continue;
        // The record that ends the data needs no values, and the lines after
        // it are no records.
        if (row.year == 0 && row.month == 0 && row.day == 0) {
            ++records.rowCount;
            break;
        }
        RefuseRecordColumns(record, ColumnsOf(station), records.lines[records.rowCount], writer);
        previous = row;
        if (record.unreadableValues > 0) {
            // The warning takes its date from the station file it is given. A copy carries the
            // date of this row, so station.date, which still belongs to the current record, does
            // not move ahead.
            StationFile reported = station;
            reported.date = row;
            if (reported.date.year < 100) reported.date.year += 1900;
            WarnUnreadableValues(reported, record.unreadableValues);
        }
        ++records.rowCount;
    }
    records.nextRow = 0;
    // Taken after the last line read, so the next fill continues without losing or repeating a
    // record. Position and line number have to be stored together.
    records.nextBlockPosition = std::ftell(file.get());
    records.nextBlockLine = lineNumber;
    CloseOrFail(file, station.fileName, writer);
}

// Needs two station files whose headers have been read. The counts are compared first, because the
// loop uses the count of the first file to index the arrays of both. Numbers must be exactly
// equal, but their spelling does not matter: "120" and "120.0" agree.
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

// Recognises the form of the file, then reads records until year, month, day and hour match the
// start date. The parameters of the matching record stay in input.parameters, and the positions
// behind it are where FillRegressionBlock begins.
void meteointerpol::SeekRegressionStart() {
    RegressionFile& input = *regression;
    const Date start = StartDate();
    InputFile file = StartSearch(writer, name, start, input.fileName);
    char head[5] = {};
    // The text form is known by its header line: characters 1, 2, 4 and 5 must be "j", "r", "m"
    // and "o", and the third is not tested. Anything else, including a file shorter than five
    // bytes, is read as binary.
    input.textForm = std::fread(head, 1, sizeof head, file.get()) == sizeof head && head[0] == 'j' && head[1] == 'r' &&
                     head[3] == 'm' && head[4] == 'o';
    if (std::ferror(file.get())) ReadFailure(input.fileName, writer);
    std::string line;
    // Lines of the text form count from its header line; records of the
    // binary form from 1.
    long lineNumber = input.textForm ? 1 : 0;
    if (input.textForm)
        NextLine(file.get(), line, input.fileName, writer);
    else
        std::fseek(file.get(), 0, SEEK_SET);

    // The loop tests the date before it reads the first record, so a date left in current must not
    // be able to match.
    current = Date{};
    // The minute is left out of the comparison, because regression records have none and
    // ReadRegressionRecord sets it to 0.
    auto atStart = [&] {
        return current.day == start.day && current.hour == start.hour && current.month == start.month &&
               current.year == start.year;
    };
    while (!atStart()) {
        input.records.startPosition = std::ftell(file.get());
        input.records.startLine = ++lineNumber;
        if (!ReadRegressionRecord(file.get(), input.textForm, current, input.parameters.data(), input.fileName,
                                  writer))
            break;
        // The limit here is 999, not 99 as for station files, so years counted from 1900 can have
        // three digits: 95 becomes 1995 and 105 becomes 2005.
        if (current.year <= 999) current.year += 1900;
        if (current.day == 1 && (current.hour > 23 || current.hour == 0)) WriteEntry(".");
    }
    WriteEntry("[end-entry]");
    // The loop ends with a match or at the end of the file; testing the date once more tells which
    // of the two it was.
    if (!atStart()) {
        WriteEntry("FATAL: \nEOF reached: ", input.fileName, ", date ", start.day, ".", start.month, ".", start.year,
                   ", ", start.hour, ". h not found!", "[end-entry]");
        throw kStartDateMissing;
    }
    RefuseRecordDate(input.fileName, input.textForm ? "line" : "record", lineNumber, current);
    input.line = lineNumber;
    input.records.afterStartPosition = std::ftell(file.get());
    input.records.nextBlockPosition = input.records.afterStartPosition;
    input.records.nextBlockLine = lineNumber + 1;
    CloseOrFail(file, input.fileName, writer);
}

// The counterpart of FillStationBlock for regression records in either form. Blank lines are not
// skipped here, and years stay as the file has them until PeekRegressionRecord completes them.
void meteointerpol::FillRegressionBlock() {
    RegressionFile& input = *regression;
    InputFile file =
        input.textForm ? OpenOrFail(input.fileName, writer, "FATAL: \nerror opening file ")
                       : OpenOrFail(input.fileName, writer, "FATAL: error opening regression file ", " in binary mode");
    BufferedRecords& records = input.records;
    std::fseek(file.get(), records.nextBlockPosition, SEEK_SET);
    records.valuesPerRow = kRegressionParameters + 1;
    if (records.block.size() < kRegressionBlockRows) {
        records.block.resize(kRegressionBlockRows);
        records.lines.resize(kRegressionBlockRows);
        records.values.resize(kRegressionBlockRows * records.valuesPerRow);
    }
    records.rowCount = 0;
    long lineNumber = records.nextBlockLine;
    while (records.rowCount < kRegressionBlockRows) {
        Date& row = records.block[records.rowCount];
        records.lines[records.rowCount] = lineNumber++;
        double* parameters = records.values.data() + records.rowCount * records.valuesPerRow;
        // The row is counted before it is read, so the end mark written after a failed read
        // belongs to the block and the peek can find it.
        ++records.rowCount;
        if (!ReadRegressionRecord(file.get(), input.textForm, row, parameters, input.fileName, writer)) {
            row = EndOfDataRow(row);
            break;
        }
    }
    records.nextRow = 0;
    records.nextBlockPosition = std::ftell(file.get());
    records.nextBlockLine = lineNumber;
    CloseOrFail(file, input.fileName, writer);
}

void meteointerpol::SeekGridListStart() {
    GridList& list = *gridList;
    const Date start = StartDate();
    InputFile file = StartSearch(writer, name, start, list.fileName);
    std::string line;
    long lineNumber = 0;
    for (int i = 0; i <= kLeadingDateLabels; ++i, ++lineNumber) NextLine(file.get(), line, list.fileName, writer);

    list.date = Date{Unread(), Unread(), Unread(), Unread(), Unread()};
    RecordLine record;
    bool found = false;
    while (!found) {
        const long position = std::ftell(file.get());
        ++lineNumber;
        if (!NextLine(file.get(), line, list.fileName, writer)) {
            WriteEntry("[end-entry]", "FATAL: \nfile ", list.fileName, " dosnt contain date ", start.day, ".",
                       start.month, ".", start.year, ", hour ", start.hour, "(feof)!", "[end-entry]");
            throw kStartDateMissing;
        }
        // The line is parsed into a copy, so list.date and the start position and line change only
        // for a line that holds a record.
        Date date = list.date;
        record = ParseRecordLine(line, list.minuteColumn, list.additionalColumns, 0, 0, nullptr, date);
        if (record.status == RecordLineStatus::DateOutOfRange) DateOutOfRange(list.fileName, record.badField, writer);
        if (record.status == RecordLineStatus::Blank) continue;
        list.date = date;
        list.startPosition = position;
        list.startLine = lineNumber;
        if (list.date.year <= 99) list.date.year += 1900;
        if (StartsMonth(list.date)) WriteEntry(".");
        found = list.date == start;
        // At the end of the list the hour decides, whatever the minute.
        if (!found && list.date.day == start.day && list.date.month == start.month && list.date.year == start.year &&
            list.date.hour == start.hour) {
            // Looks ahead for another line that is not blank. With a start at 12:30, a last line
            // for 12:00 of that day is accepted, but if more lines follow the search goes on. The
            // look-ahead uses its own string, because line is still needed for the grid name, and
            // the position is put back afterwards.
            const long after = std::ftell(file.get());
            std::string next;
            bool more = false;
            while (!more && NextLine(file.get(), next, list.fileName, writer))
                more = next.find_first_not_of(" \t\r") != std::string::npos;
            std::fseek(file.get(), after, SEEK_SET);
            found = !more;
        }
    }
    WriteEntry("[end-entry]");
    RefuseRecordDate(list.fileName, "line", list.startLine, list.date);
    // Here line and record still belong to the same record, the one that ended the loop, so offset
    // and length fit the text.
    list.gridName = GridNameOfLine(line, list.startLine, record.restOffset, record.restLength);
    list.nextPosition = std::ftell(file.get());
    list.nextLine = list.startLine + 1;
    CloseOrFail(file, list.fileName, writer);
}

// Moves the list on by one line. The current line stays in place when the list has ended or the
// next line lies beyond the run; otherwise its date and grid name are replaced together after the
// checks.
void meteointerpol::ReadGridListLine() {
    GridList& list = *gridList;
    if (Key(list.date) >= EndKey()) {
        endOfData = true;
        list.file.reset();
        return;
    }
    if (endOfData) return;
    // The file is opened at the first step and kept open. After it has been closed, nextPosition
    // leads back to the line behind the current one.
    if (!list.file) {
        list.file = OpenOrFail(list.fileName, writer, "FATAL: \nerror opening file ");
        std::fseek(list.file.get(), list.nextPosition, SEEK_SET);
    }
    std::string line;
    Date next = list.date;
    RecordLine record;
    long lineNumber = 0;
    do {
        // Blank lines are counted as well, so lineNumber ends at the line that held the record and
        // nextLine at the one after it.
        lineNumber = list.nextLine++;
        if (!NextLine(list.file.get(), line, list.fileName, writer)) {
            // The list has ended: the last line stays the current one.
            endOfData = true;
            list.file.reset();
            return;
        }
        record = ParseRecordLine(line, list.minuteColumn, list.additionalColumns, 0, 0, nullptr, next);
        if (record.status == RecordLineStatus::DateOutOfRange) DateOutOfRange(list.fileName, record.badField, writer);
    } while (record.status == RecordLineStatus::Blank);
    if (next.year < 100) next.year += 1900;
    RefuseRecordDate(list.fileName, "line", lineNumber, next);
    if (EndsBeyondRun(list.fileName, "line", lineNumber, next)) {
        list.file.reset();
        return;
    }
    // Compares the new date with the current one, so it has to come before list.date is
    // overwritten.
    RefuseOutOfStep(list.fileName, "line", lineNumber, list.date, next);
    list.date = next;
    list.gridName = GridNameOfLine(line, lineNumber, record.restOffset, record.restLength);
    list.nextPosition = std::ftell(list.file.get());
}

std::string meteointerpol::GridNameOfLine(const std::string& line, long lineNumber, std::size_t offset,
                                          std::size_t length) const {
    if (length > 0) return line.substr(offset, length);
    // Without a name the list would be read as naming the current directory,
    // and the reader would wait for it to become a grid.
    const GridList& list = *gridList;
    // Columns count from 1 in the message: with the minute column and 2 additional columns the
    // name belongs in column 4 + 1 + 2 + 1 = 8.
    const int column = kLeadingDateLabels + (list.minuteColumn ? 1 : 0) + std::max(list.additionalColumns, 0) + 1;
    RefuseEmptyGridNameCell(writer, list.fileName, lineNumber, column, kLineUnreadable);
}

// Shows the date and line of the next record without taking it: nextRow does not change, so a
// repeated call gives the same answer. A result with found unset means that no further record is
// to be used.
meteointerpol::Peek meteointerpol::PeekStationRecord(StationFile& station) {
    Peek peek;
    if (endOfData || Key(station.date) >= EndKey()) return peek;
    if (station.records.NeedsRefill()) FillStationBlock(station);
    const Date& row = station.records.block[station.records.nextRow];
    if (row.year == 0 && row.month == 0 && row.day == 0) return peek;
    peek.found = true;
    peek.date = row;
    // The year is completed in the returned copy only; the row in the block stays as the file has
    // it.
    if (peek.date.year < 100) peek.date.year += 1900;
    peek.line = station.records.lines[station.records.nextRow];
    RefuseRecordDate(station.fileName, "line", peek.line, peek.date);
    return peek;
}

// Works like PeekStationRecord, with two differences: it does not compare the current date with
// the end of the run, and it completes years up to 999.
meteointerpol::Peek meteointerpol::PeekRegressionRecord() {
    RegressionFile& input = *regression;
    Peek peek;
    if (endOfData) return peek;
    if (input.records.NeedsRefill()) FillRegressionBlock();
    const Date& row = input.records.block[input.records.nextRow];
    if (row.year == 0 && row.month == 0 && row.day == 0) return peek;
    peek.found = true;
    peek.date = row;
    peek.date.minute = 0;
    if (peek.date.year <= 999) peek.date.year += 1900;
    peek.line = input.records.lines[input.records.nextRow];
    RefuseRecordDate(input.fileName, input.textForm ? "line" : "record", peek.line, peek.date);
    return peek;
}

// Reads ahead in the open file and then goes back, so that ReadGridListLine finds the same line
// next. It returns the date and the line number only; the grid name and the step between dates are
// checked when the line is taken.
meteointerpol::Peek meteointerpol::PeekGridListLine() {
    GridList& list = *gridList;
    Peek peek;
    if (endOfData || Key(list.date) >= EndKey()) return peek;
    if (!list.file) {
        list.file = OpenOrFail(list.fileName, writer, "FATAL: \nerror opening file ");
        std::fseek(list.file.get(), list.nextPosition, SEEK_SET);
    }
    // The list stays where the next take reads.
    const long position = std::ftell(list.file.get());
    std::string line;
    RecordLine record;
    // Date and line number are advanced in local copies, while list.date and list.nextLine stay
    // with the current line.
    Date next = list.date;
    long lineNumber = list.nextLine;
    bool read = false;
    while ((read = NextLine(list.file.get(), line, list.fileName, writer))) {
        record = ParseRecordLine(line, list.minuteColumn, list.additionalColumns, 0, 0, nullptr, next);
        if (record.status != RecordLineStatus::Blank) break;
        ++lineNumber;
    }
    // Going back comes before the checks that can end the call. It also clears the end-of-file
    // state that a look past the last line leaves on the stream.
    std::fseek(list.file.get(), position, SEEK_SET);
    if (!read) return peek;
    if (record.status == RecordLineStatus::DateOutOfRange) DateOutOfRange(list.fileName, record.badField, writer);
    if (next.year < 100) next.year += 1900;
    RefuseRecordDate(list.fileName, "line", lineNumber, next);
    peek.found = true;
    peek.date = next;
    peek.line = lineNumber;
    return peek;
}

}  // namespace fluvor
