// A statistics file of one model field: per output interval one tab-separated
// row with the area-weighted mean (or the interval sum of the step means) of
// every zone, of selected zones or of the domain only, and the domain mean last.
//
// The owner drives it once per model step: ResetZones, AddValue for every valid
// cell, CompleteStep with the date. Rows are kept in a buffer of at most about
// 2 MiB and appended to the file when the buffer is full, when the owner
// flushes (the run does at the end of every model day) and when the object
// goes, so that a file is not opened once per step. In the MPI build every process adds its own cells; CompleteStep sums
// the zone records of all processes on process 0, which alone keeps rows and
// writes. The cells are summed exactly, so a row is the same to the last digit
// for every number of threads and processes.
//
// Write code: 1000 or less leaves the object inactive (every operation returns
// at once). Otherwise type = code / 1000 and steps per row = code mod 1000:
//   1, 3  the domain only;   2, 4  every zone;   5, 6  the listed zones;
//   1, 2, 5 write the mean over the interval, 3, 4, 6 the sum of the step means.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "framework/diag_writer.h"
#include "framework/exact_sum.h"
#include "framework/row_column_range.h"
#include "framework/statistics_registry.h"
#include "framework/whole_rows.h"
#include "framework/zone_sum.h"

namespace fluvor {

// The cells of a grid that a statistic adds in one call: rows firstRow..lastRow,
// each over its valid columns; a cell counts when neither its zone nor its
// value is nodata, and goes to the zone record zoneIndex[zone code].
struct ZoneGridCells {
    double** values = nullptr;
    double** zones = nullptr;
    const int* zoneIndex = nullptr;
    // Null: every column of the statistic's grid.
    const RowColumnRange* columns = nullptr;
    int firstRow = 1;
    int lastRow = 0;
    double nodata = -9999.0;
    // With several processes a row may be shared: only the cells whose owner
    // grid value is ownerValue count (no owner grid: every cell).
    double** owners = nullptr;
    double ownerValue = 0;
    // Cells whose value is no-data count with that value, as AddValue counts
    // them (otherwise they are left out).
    bool withNodataValues = false;
};

class zonalstatistic {
public:
    // A full row buffer takes about this many bytes.
    static constexpr std::int64_t kBufferBytes = 2097152;
    static constexpr int kNameTextSize = 2400;

    // errorCode: 0 on success, 1 on failure (reported through the writer; the
    // owner ends the run). relCellArea may be null; a cell outside gridRows x
    // gridCols or with a relative area of -9999 or less counts with area 1.
    // zones: the owner's zoneCount + 1 records, which must outlive the object.
    // fileName is prefixed with outputDir unless it begins with '/' or '~'.
    // listedCodes: entries 1..listedCount, used by types 5 and 6; each code's
    // zone must stand at or after its position in the list. precision above 98
    // writes values with "%.6g". withMinute adds a minute column.
    zonalstatistic(int& errorCode, DiagWriter* writer, const double* const* relCellArea, int gridRows, int gridCols,
                   ZoneSum* zones, int zoneCount, int writeCode, int precision, const std::string& fileName,
                   const std::string& outputDir, int listedCount, const int* listedCodes, int withMinute);
    virtual ~zonalstatistic();

    // The registry keeps pointers into the object: it must stay where it is.
    zonalstatistic(const zonalstatistic&) = delete;
    zonalstatistic& operator=(const zonalstatistic&) = delete;

    // Opens the file with a stdio mode; failure: "FATAL: error opening \n" +
    // path, throws 15.
    virtual void OpenFile(const char* mode);
    // Closes it; a failed write or close: "FATAL: cannot close " + path, throws 16.
    virtual void CloseFile();
    // Appends the buffered rows in one piece and logs how much of the buffer
    // they used. A failed write leaves the file at its last whole row and the
    // rows in the buffer; it throws as OpenFile and CloseFile do.
    virtual void Flush();

    // Adds one cell to zone record zoneIndex (0..zoneCount, not checked).
    // Called for every cell of every step: kept inline and free of virtual
    // dispatch.
    // Inside a ZoneSumBlocks loop the cell goes to the records of the thread's
    // block. The sums are exact (ExactSum): the order in which threads and
    // processes add cells does not change a printed digit.
    void AddValue(int row, int col, int zoneIndex, double value, double weight) {
        if (type < 0) return;
        ExactZoneSum& zone = activeBlock < 0
                                 ? exactZones[static_cast<std::size_t>(zoneIndex)]
                                 : blockRecords[static_cast<std::size_t>(activeBlock * (zoneCount + 1) + zoneIndex)];
        zone.weight.Add(weight);
        if (row > 0 && row <= gridRows && col > 0 && col <= gridCols && relCellArea != nullptr) {
            const double a = relCellArea[row][col];
            if (a > nodata) {
                zone.area.Add(weight * a);
                zone.value.Add(value * a * weight);
                return;
            }
        }
        zone.area.Add(weight);
        zone.value.Add(weight * value);
    }

    // Adds amount to what the cells of zone record zoneIndex hold without
    // counting a cell more: a change of a cell AddValue counted already (by
    // its relative area, as AddValue weighs it).
    void AddToValueSum(int row, int col, int zoneIndex, double amount) {
        if (type < 0) return;
        ExactZoneSum& zone = activeBlock < 0
                                 ? exactZones[static_cast<std::size_t>(zoneIndex)]
                                 : blockRecords[static_cast<std::size_t>(activeBlock * (zoneCount + 1) + zoneIndex)];
        double a = 1;
        if (row > 0 && row <= gridRows && col > 0 && col <= gridCols && relCellArea != nullptr &&
            relCellArea[row][col] > nodata)
            a = relCellArea[row][col];
        zone.value.Add(amount * a);
    }

    // Adds every counted cell with weight 1, as AddValue would, using all
    // threads. Rows are summed in blocks whose bounds depend on the grid and
    // the zone count alone, and the block sums are combined in block order:
    // the sums are the same for every number of threads.
    void AddGrid(const ZoneGridCells& cells);

    // Clears the sums of the step and counts the step.
    virtual void ResetZones();
    // Ends the step. With reduce > 0 the records of all processes are summed on
    // process 0 (a collective: every process calls it with the same reduce);
    // only process 0 goes on to build rows.
    virtual void CompleteStep(std::int64_t year, std::int64_t month, std::int64_t day, std::int64_t hour,
                              std::int64_t minute, int reduce);
    // For a model that reads its own zone sums inside the step: sums the
    // records of all processes and leaves the totals in the zone records of
    // EVERY process (a collective). Complete such a step with reduce 0.
    void SettleZones();
    // Creates the file with its three header lines and enters the object in the
    // first free registry entry. Returns that entry's index, or -1 when nothing
    // was registered (inactive, not process 0, or no free entry).
    virtual int WriteHeader(const std::string& description, const std::string& modelName,
                            StatisticsRegistryEntry* registry, int entryCount);

    bool IsConstructed() const { return constructed == 1; }
    bool IsActive() const { return type > 0; }
    int GetType() const { return type; }
    int GetStepsPerRow() const { return stepsPerRow; }
    std::int64_t GetRowCapacity() const { return rowCapacity; }
    std::int64_t GetRowCount() const { return rowCount; }
    std::int64_t GetValueSlots() const { return valueSlots; }
    const std::string& GetPath() const { return path; }
    // Values of the last completed row, index 1..valueSlots.
    const double* GetCurrentValues() const { return currentValues.get(); }

protected:
    struct BufferedRow {
        std::int64_t year;
        std::int64_t month;
        std::int64_t day;
        std::int64_t hour;
        std::int64_t minute;
        // Index 1..columns used.
        double* values;
    };

    // The mean of zone record i over what it holds now; 0 without cells, -9999
    // when its cells have no area (all relative areas 0).
    double ZoneMean(int i) const;
    // Types 3, 4 and 6 over several steps: adds the step mean of zone record i
    // to its interval sum and returns that sum so far (-9999 once a step of
    // the interval had no mean, as such a step's own row shows -9999).
    double AddStepMean(int i);
    double IntervalMean(int i) const { return undefinedMeans[i] != 0 ? nodata : intervalMeans[i]; }
    // The zone record that column j (1..zoneColumns) of a row shows.
    int ColumnZone(int j) const { return type == 5 || type == 6 ? listedZone[j] : j; }
    // Starts row rowCount + 1 with the date and remembers the date as the last.
    BufferedRow& StartRow(std::int64_t year, std::int64_t month, std::int64_t day, std::int64_t hour,
                          std::int64_t minute);
    // Puts a value into the next column of the current row and of currentValues.
    void PutColumn(BufferedRow& row, double value);
    // Adds the interval sums into records from..n: all three sums for the
    // interval means, the value sums only for the sums of step means (right
    // only while the weights of every step are the same, as the routing's).
    void AddIntervalSums(int from);
    void SaveIntervalSums();
    void ClearIntervalSums();
    // Ends a completed row: clears the interval, flushes a full buffer.
    void FinishRow();
    // Writes the date fields of header line 1 ("YY\tMM\tDD\tHH", "\tmm") or,
    // with dashes, of line 3 ("--\t--\t--\t--", "\t--").
    void WriteDateCaption(bool dashes);
    void SetNameText(const std::string& description, const std::string& modelName);
    // The registry entry of the values this object writes.
    StatisticsRegistryEntry OwnEntry() const;
    void Report(const char* text);
    // Appends whole rows to the file; the failures of OpenFile and CloseFile.
    void AppendRows(const RowText& text);

    int constructed = 0;
    char withMinute = 0;
    DiagWriter* writer = nullptr;
    ZoneSum* zones = nullptr;
    // Rows 1..rowCount are buffered; the vectors keep their size between
    // flushes.
    std::vector<BufferedRow> rows;
    std::int64_t lastDate[4] = {0, 0, 0, 0};
    std::int64_t lastMinute = 0;
    std::int64_t valueSlots = 0;
    std::unique_ptr<double[]> currentValues;
    std::unique_ptr<double[]> accumulator;
    std::unique_ptr<double[]> areaShares;
    std::unique_ptr<char[]> nameText;
    std::unique_ptr<std::int64_t[]> zoneCodes;
    std::int64_t rowCapacity = 0;
    std::int64_t rowCount = 0;
    std::int64_t columnCount = 0;
    const double* const* relCellArea = nullptr;
    int gridRows = 0;
    int gridCols = 0;
    double nodata = -9999.0;
    int zoneCount = 0;
    int precision = 0;
    int type = -1;
    int stepsPerRow = 0;
    int listedCount = 0;
    const int* listedCodes = nullptr;
    std::string path;
    std::FILE* file = nullptr;
    double lastValue = 0;
    int stepCount = 0;
    std::unique_ptr<double[]> intervalWeights;
    std::unique_ptr<double[]> intervalValues;
    std::unique_ptr<double[]> intervalAreas;
    std::unique_ptr<int[]> listedZone;
    // Types 3, 4 and 6 with several steps per row: the sum of the step means
    // since the last row per zone record 1..n, and of the step totals at
    // n + 1. A step's weights and areas may differ from the last one's (flows,
    // storages, cells without a value), so the value sums of the interval
    // over the areas of one step would not be the sum of the step means.
    std::unique_ptr<double[]> intervalMeans;
    // 1 for a zone record whose mean was undefined in a step of the interval.
    std::unique_ptr<unsigned char[]> undefinedMeans;

    // Zone columns of a row before the total: 0 for the domain-only types,
    // the listed codes for types 5 and 6, every zone for types 2 and 4.
    int zoneColumns = 0;

private:
    friend class ZoneSumBlocks;
    // The block a ZoneSumBlocks loop runs on this thread; -1 outside one.
    static inline thread_local long activeBlock = -1;
    // The zone records of every block of that loop, zoneCount + 1 per block.
    std::vector<ExactZoneSum> blockRecords;
    // What AddValue and AddGrid added in this step, per zone record; moved into
    // the zone records when the step completes.
    std::vector<ExactZoneSum> exactZones;

    // Sums the records (the exact sums and what an owner put into the zone
    // records itself) over all processes; process 0 keeps the result, or
    // every process with everyProcess.
    void ReduceZones(bool everyProcess = false);
    // Adds the exact sums of the step to the zone records and clears them.
    void MoveExactSums();

    // The values of row r (1..) start at (r - 1) * rowValueCount.
    double* RowValues(std::size_t r) { return rowValues.data() + (r - 1) * static_cast<std::size_t>(rowValueCount); }
    std::vector<double> rowValues;
    std::int64_t rowValueCount = 0;
    std::unique_ptr<double[]> reduceBuffer;
    // The zone records per block of AddGrid, each block's share padded so that
    // threads do not share cache lines.
    std::vector<ExactZoneSum> blockSums;
};

}  // namespace fluvor
