// Buffered reader of time-series tables: header lines, then one row per time
// step with year, month, day, hour (and, when the header says so, minute)
// followed by one value per station or target. Files may be long, so only a
// block of rows within a byte budget is kept; the file is reopened at the
// remembered position for the next block and closed in between. The table is
// itself the file stream it reads through.
#pragma once

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace fluvor {

struct TimeSeriesRow {
    std::int64_t year = 0;
    std::int64_t month = 0;
    std::int64_t day = 0;
    std::int64_t hour = 0;
    std::int64_t minute = 0;  // 0 when the table has no minute column
    std::int64_t line = 0;    // of the file, from 1
    double* values = nullptr;
};

class TimeSeriesTable : public std::fstream {
public:
    // States of a table.
    static constexpr int notOpened = 0;
    static constexpr int rowsPending = 1;   // rows buffered, more may follow in the file
    static constexpr int fileRead = 2;      // rows buffered, the file is read to its end
    static constexpr int openFailed = 3;
    static constexpr int pastEnd = 4;       // NextRow found no further row
    static constexpr int readError = 5;       // a row that is no row, or whose date is no calendar date

    static constexpr double missingValue = -9999.0;

    // Leaves the table unopened for a later Open.
    TimeSeriesTable() = default;
    TimeSeriesTable(const std::string& fileName, int tag, std::uint64_t bufferBytes);

    TimeSeriesTable(const TimeSeriesTable&) = delete;
    TimeSeriesTable& operator=(const TimeSeriesTable&) = delete;

    // Reads the header and the first block. Returns the number of lines before
    // the first data row, 3 when the file cannot be opened, 5 when no data row
    // can be reached, and 0 without effect when the table was opened before.
    // Throws 202 when the position of the first data row cannot be taken and
    // 201 when that row cannot be read for counting its values.
    int Open(const std::string& fileName, int tag, std::uint64_t bufferBytes);

    // Row moves within -1 (before the first row) and the row count; others are ignored.
    void SetRow(std::int64_t row);
    void MoveRow(std::int64_t delta);
    // Advances one row, reading the next block at the end of the buffered ones.
    void NextRow();
    // Reads the next block when more rows are pending.
    void Reload();

    // The date of the current row; zeros when no row is current.
    void GetDate(int& year, int& month, int& day, int& hour, int& minute) const;
    // The file's line of the current row (from 1); 0 when no row is current.
    std::int64_t GetLine() const { return CurrentRowValid() ? rowBuffer[currentRow].line : 0; }
    // Value column 0..columnCount-1 of the current row; -9999 for any other
    // column or when no row is current.
    double GetValue(std::int64_t column) const;

    void FreeRows();

    int GetState() const { return state; }
    int GetTag() const { return tag; }
    const std::string& GetFileName() const { return fileName; }
    std::int64_t GetRowCount() const { return rowCount; }
    std::int64_t GetColumnCount() const { return columnCount; }
    std::int64_t GetCurrentRow() const { return currentRow; }
    bool HasMinute() const { return withMinute; }
    // After a read error: "file F, line N: ..." saying what is wrong with
    // that row, for the owner's FATAL entry; empty otherwise. A row's date is
    // checked as the calendar allows (years below 1000 taken as 1900 + year,
    // as the owners complete them): month, day, hour 0-24 and minute 0-59.
    const std::string& GetReadError() const { return readErrorText; }

private:
    void ExamineHeaderLine(const char* line);
    std::int64_t ReadBlock();
    bool CurrentRowValid() const { return currentRow >= 0 && currentRow < rowCount; }

    std::string fileName;
    std::unique_ptr<TimeSeriesRow[]> rowBuffer;
    std::uint64_t bufferBytes = 0;
    std::int64_t currentRow = -1;
    std::int64_t rowCount = 0;
    std::int64_t columnCount = 0;
    bool withMinute = false;
    std::uint64_t fileSize = 0;
    std::streamoff position = 0;  // where the next block starts
    std::int64_t nextLine = 0;     // line number (from 1) at position
    std::string readErrorText;
    int tag = 0;
    int state = notOpened;

    std::int64_t capacity = 0;          // rows a block can hold
    std::vector<double> valueStore;     // the values of all buffered rows, row after row
    TimeSeriesRow scratchRow;           // a row being parsed; kept only when it is whole
    std::vector<double> scratchValues;
    std::string rowText;
};

}  // namespace fluvor
