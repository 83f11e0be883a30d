// The input files of a meteorological input: station files, the regression
// file and the grid list with their records, and the station lattice of the
// mesh methods. Shared by the parts of meteointerpol that read the section,
// find the start record, step through the records and interpolate.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "meteo/meteointerpol.h"

namespace fluvor {

// The missing marker of station, grid and regression files, and the one
// loggers and spreadsheets write: missing whatever the section's bound N.
constexpr double kMissingMarker = -9999;

struct StdioFileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
// An input file that closes itself on every way out; a close that must be
// checked goes through CloseInputFile.
using InputFile = std::unique_ptr<std::FILE, StdioFileCloser>;

// The words of a line of a station file or grid list. Runs of blanks separate
// words. A line that holds a tab is a table, as spreadsheets export it: each
// tab ends a cell, and each cell is one word without the blanks around it,
// whatever blanks it holds inside; a cell of nothing but blanks is an empty
// word, so that every later word keeps its column. Blanks and tabs before the
// first word are indentation, not cells. The words point into line.
std::vector<std::string_view> LineFields(std::string_view line);

// A header line of a station file or grid list: the four date labels, the
// minute label and the additional columns, then one word per station.
struct StationHeaderLine {
    bool minuteColumn = false;
    std::vector<std::string> stationWords;
};
StationHeaderLine ParseStationHeaderLine(const std::string& line, int additionalColumns);
// The station names of header line 5: the words behind the leading words
// when the line holds one per station, all different; none otherwise (a
// line of free text), so that a name always tells one station.
struct StationNaming {
    // 1..count (index 0 unused), or empty.
    std::vector<std::string> names;
    // Why there are none, to follow "the fifth line ...": "holds 4 words for
    // 3 stations", "leaves station 2 without a name", "names two stations X".
    std::string missing;
};
StationNaming NameStations(const std::string& line, std::size_t leadingWords, int count);

// Reads a line without its line break (and a carriage return before it);
// false at the end of the file or when reading fails (std::ferror tells).
bool ReadInputLine(std::FILE* file, std::string& line);

// The fields of a record line of a station file or grid list.
enum class RecordLineStatus {
    // The date is complete (fields that cannot be read keep their values).
    Complete,
    // No date on the line: a blank line.
    Blank,
    // A date field beyond what the date key can hold.
    DateOutOfRange,
};
struct RecordLine {
    RecordLineStatus status = RecordLineStatus::Complete;
    // The date field out of range, as written.
    std::string badField;
    // Station values that are no number (counted from 1).
    int unreadableValues = 0;
    // Stations the line holds no word for: the record is short.
    int absentValues = 0;
    // Words behind the last station (empty cells after it, a table's
    // trailing tabs, are none): the record is long.
    int extraValues = 0;
    // The columns the line holds, without such empty cells.
    std::size_t columns = 0;
    // Where the first word after the date and the additional columns starts
    // in the line, and its length (a grid list's grid name; a table's cell,
    // blanks inside it too).
    std::size_t restOffset = 0;
    std::size_t restLength = 0;
};
// Reads year, month, day, hour, the minute (0 without minute column), passes
// the additional columns and then reads count values into values[1..count]:
// a value outside -bound..bound, exactly -9999, an empty cell, one that is no
// number or one the line does not hold becomes -bound - 1; words behind the
// last station are counted. A date field that is empty or no number keeps its
// value. values may be null (dates only).
RecordLine ParseRecordLine(const std::string& line, bool minuteColumn, int additionalColumns, double bound,
                           int count, double* values, meteointerpol::Date& date);

// The records of a station or regression file, read in blocks from the
// remembered position.
struct BufferedRecords {
    // Start of the start record, just after it, and where the next block
    // starts.
    long startPosition = 0;
    long afterStartPosition = 0;
    long nextBlockPosition = 0;
    // Dates of the buffered records; rows beyond rowCount are spare.
    std::vector<meteointerpol::Date> block;
    // Values of the buffered records, valuesPerRow a row.
    std::vector<double> values;
    std::size_t valuesPerRow = 0;
    std::size_t rowCount = 0;
    // Next row to take (0-based); at rowCount the block is refilled.
    std::size_t nextRow = 0;
    // Where each buffered record stands in its file, for the messages about
    // it: the line of a text file (counted from 1), the record of a binary
    // file; and the same for the start record and for the next block.
    std::vector<long> lines;
    long startLine = 0;
    long nextBlockLine = 0;

    bool NeedsRefill() const { return nextRow >= rowCount; }
    // The next take refills the block from the start record.
    void Rewind() {
        nextBlockPosition = startPosition;
        nextBlockLine = startLine;
        nextRow = rowCount;
    }
};

struct meteointerpol::StationFile {
    std::string fileName;
    int additionalColumns = 0;
    bool minuteColumn = false;
    int stationCount = 0;
    // Altitude, x and y of stations 1..n (index 0 unused).
    std::vector<double> altitude;
    std::vector<double> x;
    std::vector<double> y;
    // Names of stations 1..n (index 0 unused); empty when the file does not
    // name its stations, and then why not (StationNaming::missing).
    std::vector<std::string> names;
    std::string namesMissing;
    // Coordinates in the frame of the anisotropy or the lattice, and the
    // distance from the grid origin.
    std::vector<double> xr;
    std::vector<double> yr;
    std::vector<double> radius;
    // Values of the current record.
    std::vector<double> values;
    // All valid values of the current record are equal, or none is valid.
    bool commonValue = false;
    Date date;
    // The line of the current record.
    long line = 0;
    std::size_t blockRows = 1;
    BufferedRecords records;
};

struct meteointerpol::RegressionFile {
    std::string fileName;
    // Text form (header "jr?mo") or binary records of 15 eight-byte fields.
    bool textForm = false;
    BufferedRecords records;
    // The line (text form) or record (binary form) of the current record.
    long line = 0;
    // Parameters of the current record, in file order (index 1..11).
    std::array<double, 12> parameters{};
};

// The station lattice of the mesh methods: the mean spacing of the stations
// and, for the bilinear methods, the four stations around every cell.
struct meteointerpol::Mesh {
    double horizontal = -9999;
    double vertical = -9999;
    double tolerance = 0.25;
    // Corners per cell of this process's rows (upper right, upper left, lower
    // left, lower right), 0 for none; (row - firstRow) * (ncols + 1) + col.
    std::vector<std::array<int, 4>> corners;
    int firstRow = 0;
    int lastRow = -1;
    int columns = 0;
    // A cell of another process's rows has no corners here: only the cells
    // outside the model domain are asked for there, and those have none.
    std::array<int, 4> At(int row, int col) const {
        if (row < firstRow || row > lastRow) return {0, 0, 0, 0};
        return corners[static_cast<std::size_t>(row - firstRow) * static_cast<std::size_t>(columns + 1) +
                       static_cast<std::size_t>(col)];
    }
};

struct meteointerpol::GridList {
    std::string fileName;
    int additionalColumns = 0;
    bool minuteColumn = false;
    Date date;
    // The grid file named by the current line (the last one that named a
    // grid is kept with the input's last records).
    std::string gridName;
    long startPosition = 0;
    long nextPosition = 0;
    // Lines of the start record and of the line read next (counted from 1).
    long startLine = 0;
    long nextLine = 0;
    // Open from one step to the next.
    InputFile file;
};

}  // namespace fluvor
