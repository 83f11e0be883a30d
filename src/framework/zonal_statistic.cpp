/*
 * Turns the cell values of model steps into rows of area-weighted zone means and appends them to a
 * text file. Cells enter exact sums per zone record, ReduceZones combines these over the
 * processes, MoveExactSums adds them to the owner's zone records, and CompleteStep forms the
 * columns from those. Each step needs ResetZones before its cells and CompleteStep after them,
 * because ResetZones also advances the step count that decides when a row is due. Between the
 * steps of a longer interval the interval arrays carry the sums. Finished rows wait in memory
 * until Flush writes them.
 */
#include "framework/zonal_statistic.h"

#include <algorithm>
#include <cinttypes>
#include <new>

#include "framework/ctrl_c_shield.h"
#include "framework/thread_share.h"
#include "parallel/process.h"

namespace fluvor {

namespace {

// For these types a row divides the interval's summed values by its summed areas; for the others
// it adds up the means of the steps.
bool IsIntervalMeanType(int type) { return type == 1 || type == 2 || type == 5; }

// An array of n values, zeroed.
template <typename T>
std::unique_ptr<T[]> Zeroed(std::int64_t n) {
    return std::make_unique<T[]>(static_cast<std::size_t>(n));
}

// AddGrid splits the rows into at most this many blocks: enough to keep every
// core busy, and with its minimum of cells per zone record and block the
// combination of the block sums stays small beside the cells.
constexpr long kMaxBlocks = 64;
constexpr long kMinBlockCellsPerRecord = 32;
// Records of padding after each block of AddGrid: a record spans more than a
// cache line.
constexpr std::size_t kBlockPadding = 1;
// Per record in the reduction: the three plain sums, then the three exact sums.
constexpr int kReduceFields = 3 + 3 * ExactSum::kPackedSize;
// The program's code of a memory request that cannot be met.
constexpr int kNoMemory = 81;

}  // namespace

zonalstatistic::zonalstatistic(int& errorCode, DiagWriter* writerIn, const double* const* relCellAreaIn,
                               int gridRowsIn, int gridColsIn, ZoneSum* zonesIn, int zoneCountIn, int writeCode,
                               int precisionIn, const std::string& fileName, const std::string& outputDir,
                               int listedCountIn, const int* listedCodesIn, int withMinuteIn)
    : writer(writerIn) {
    errorCode = 0;
    // An inactive object still counts as constructed and leaves errorCode at 0; only a failed one
    // has constructed 0.
    if (writeCode <= 1000) {
        type = -1;
        constructed = 1;
        return;
    }
    // Until construction has succeeded the object stays inactive, so that an
    // owner that goes on using a failed object touches nothing.
    const int codeType = writeCode / 1000;
    withMinute = withMinuteIn != 0 ? 1 : 0;
    relCellArea = relCellAreaIn;
    gridRows = gridRowsIn;
    gridCols = gridColsIn;
    zones = zonesIn;
    zoneCount = std::max(zoneCountIn, 0);
    precision = precisionIn;
    // A write code of 2024 gives type 2 with 24 steps per row. A remainder of 0, as in 2000, means
    // that CompleteStep completes no row.
    stepsPerRow = writeCode % 1000;
    listedCodes = listedCodesIn;
    listedCount = listedCodes != nullptr ? std::clamp(listedCountIn, 0, zoneCount) : 0;
    path = fileName;
    if (!outputDir.empty() && !fileName.starts_with('/') && !fileName.starts_with('~')) path = outputDir + fileName;

    auto fail = [&] {
        errorCode = 1;
        constructed = 0;
        type = -1;
    };
    if (codeType > 6) {
        if (writer)
            *writer << "FATAL: statistics write code " << writeCode << " for " << path
                    << " names no type from 1 to 6" << "[end-entry]";
        fail();
        return;
    }

    try {
        // Runs for every type that comes with a list, so a code without a zone fails the
        // construction even where the rows would not show it.
        if (listedCount >= 1) {
            // The search for the i-th code starts at record i: the list has to
            // follow the ascending zone order.
            listedZone = Zeroed<int>(listedCount + 1);
            for (int i = 1; i <= listedCount; ++i) {
                int found = 0;
                // With zones 10, 20, 30 the list 20, 30 finds records 2 and 3. The list 30, 10
                // fails: the search for 10 starts at record 2 and its zone stands at record 1.
                for (int r = i; r <= zoneCount && found == 0; ++r)
                    if (static_cast<std::int64_t>(zones[r].code) == listedCodes[i]) found = r;
                if (found == 0) {
                    if (writer)
                        *writer << "\n\n ------ error ------\n\n there is a code in the output list which no zone "
                                   "exists for ("
                                << listedCodes[i] << ")" << "[end-entry]";
                    fail();
                    return;
                }
                listedZone[i] = found;
            }
        }

        const bool domainOnly = codeType == 1 || codeType == 3;
        const bool listed = codeType == 5 || codeType == 6;
        zoneColumns = domainOnly ? 0 : (listed ? listedCount : zoneCount);
        const std::int64_t k = domainOnly ? 1 : zoneColumns;
        // Ten zones of type 2 make 120 bytes per row and a capacity of 17476 rows. The lower limit
        // of 1 keeps the capacity usable when a single row exceeds the buffer size.
        rowCapacity = std::max<std::int64_t>(kBufferBytes / (8 * k + 40), 1);
        // Columns are counted from 1: k zone columns and the total at k + 1, with element 0 left
        // unused, need k + 2 values.
        const std::int64_t valuesPerRow = k + 2;

        // The buffer grows with the rows it holds (StartRow): the owners have
        // it written at the end of every model day, so it rarely holds more
        // than a day's rows, and reserving the whole capacity up front would
        // keep about 2 MiB per statistic for nothing.
        rowValueCount = valuesPerRow;
        currentValues = Zeroed<double>(valuesPerRow);
        accumulator = Zeroed<double>(valuesPerRow);
        areaShares = Zeroed<double>(valuesPerRow);
        zoneCodes = Zeroed<std::int64_t>(valuesPerRow);
        nameText = Zeroed<char>(kNameTextSize);
        valueSlots = k + 1;

        // With one step per row nothing is carried from step to step, so the interval arrays stay
        // null and the code that uses them is guarded by the same condition.
        if (stepsPerRow > 1) {
            intervalWeights = Zeroed<double>(zoneCount + 1);
            intervalValues = Zeroed<double>(zoneCount + 1);
            intervalAreas = Zeroed<double>(zoneCount + 1);
            if (!IsIntervalMeanType(codeType)) {
                // CompleteStep and ClearIntervalSums take the presence of this array as the sign
                // that step means are summed. The element at zoneCount + 1 holds the sum of the
                // domain totals.
                intervalMeans = Zeroed<double>(zoneCount + 2);
                undefinedMeans = Zeroed<unsigned char>(zoneCount + 1);
            }
        }
        exactZones.assign(static_cast<std::size_t>(zoneCount) + 1, ExactZoneSum{});
        if (parallel::size() > 1) reduceBuffer = Zeroed<double>(kReduceFields * (zoneCount + 1));
    } catch (const std::bad_alloc&) {
        if (writer) *writer << "FATAL: no free memory in zonalstatistik::zonalstatistik " << "[end-entry]";
        fail();
        return;
    }

    // The owner's records are written only after every allocation has succeeded, so a failed
    // construction leaves them as they were.
    for (int i = 0; i <= zoneCount; ++i) {
        zones[i].weightSum = 0;
        zones[i].valueSum = 0;
        zones[i].areaSum = 0;
    }
    // Set last, because the other methods take a type of -1 as the sign to do nothing.
    type = codeType;
    constructed = 1;
}

zonalstatistic::~zonalstatistic() {
    if (type > 0 && rowCount > 0 && constructed == 1) {
        // A destructor must not throw: a failed write has been reported by
        // OpenFile or CloseFile, and the release goes on.
        try {
            // In a destructor a virtual call reaches this class's own version, so an override of
            // Flush in a derived class does not run here.
            Flush();
        } catch (...) {
        }
    }
    if (file != nullptr) std::fclose(file);
}

void zonalstatistic::Report(const char* text) {
    if (writer) *writer << text << path << "[end-entry]";
}

void zonalstatistic::OpenFile(const char* mode) {
    file = std::fopen(path.c_str(), mode);
    if (file == nullptr) {
        Report("FATAL: error opening \n");
        throw 15;
    }
}

void zonalstatistic::CloseFile() {
    if (file == nullptr) return;
    // A row that could not be written (a full disk) shows in the stream's
    // error state or at the final flush of fclose; either is a failed close.
    const bool writeFailed = std::ferror(file) != 0;
    // The error state has to be read before this call, after which the stream no longer exists.
    // The stream is closed even when a write has failed.
    const bool closeFailed = std::fclose(file) != 0;
    // Cleared before the throw: fclose gives up the stream even when it fails, and the destructor
    // would otherwise close it a second time.
    file = nullptr;
    if (writeFailed || closeFailed) {
        Report("FATAL: cannot close ");
        throw 16;
    }
}

void zonalstatistic::Flush() {
    if (type < 0 || rowCount <= 0) return;
    CtrlCShield shield;
    if (writer) *writer << "write " << path;
    RowText text;
    for (std::int64_t r = 1; r <= rowCount; ++r) {
        const BufferedRow& row = rows[r];
        text.Printf("%2" PRId64 "\t%2" PRId64 "\t%2" PRId64 "\t%2" PRId64, row.year, row.month, row.day, row.hour);
        if (withMinute) text.Printf("\t%2" PRId64, row.minute);
        // columnCount was left by the row filled last but serves for all buffered rows, since
        // CompleteStep gives every row of an object the same number of columns.
        for (std::int64_t c = 1; c <= columnCount; ++c) {
            if (precision > 98)
                text.Printf("\t%.6g", row.values[c]);
            else
                text.Printf("\t%.*f", precision, row.values[c]);
        }
        text.Put('\n');
    }
    AppendRows(text);
    // For k zone columns and the total this comes to 8 * k + 40 bytes per row, the figure behind
    // rowCapacity: 24 rows of 11 columns are reported as 2880.
    if (writer)
        *writer << "(" << (columnCount + 4) * rowCount * 8 << " of " << kBufferBytes << " buffer-bytes)"
                << "[end-entry]";
    // Reached only when AppendRows has not thrown, so rows that failed to reach the file are
    // offered again by the next Flush.
    rowCount = 0;
    columnCount = 0;
}

void zonalstatistic::AppendRows(const RowText& text) {
    AppendWholeRows(writer, path, text.Text(), {"FATAL: error opening \n", 15, "FATAL: cannot close ", 16});
}

void zonalstatistic::AddGrid(const ZoneGridCells& cells) {
    if (type < 0) return;
    // The grid rows of this call. The name hides the member rowCount, which counts buffered rows.
    const long rowCount = static_cast<long>(cells.lastRow) - cells.firstRow + 1;
    if (rowCount <= 0) return;
    const long records = static_cast<long>(zoneCount) + 1;
    const long gridCells = rowCount * std::max(gridCols, 1);
    // A grid of 400 x 500 cells with 99 zones has 100 records, so 200000 / 3200 gives 62 blocks.
    // Fewer than 3200 cells would give 0, which is raised to 1. The limit by rowCount gives every
    // block at least one row. The number of threads must stay out of this formula.
    const long blocks = std::clamp(gridCells / (kMinBlockCellsPerRecord * records), 1L, std::min(kMaxBlocks, rowCount));
    const std::size_t stride = static_cast<std::size_t>(records) + kBlockPadding;
    if (blockSums.size() < static_cast<std::size_t>(blocks) * stride)
        blockSums.resize(static_cast<std::size_t>(blocks) * stride);
    ExactZoneSum* const sums = blockSums.data();

#pragma omp parallel for schedule(runtime) num_threads(ThreadsForCells(gridCells))
    for (long b = 0; b < blocks; ++b) {
        ExactZoneSum* const block = sums + static_cast<std::size_t>(b) * stride;
        // blockSums keeps its size and contents between calls, so each block has to drop the sums
        // of the call before.
        for (long i = 0; i < records; ++i) block[i].Clear();
        // Neighbouring blocks meet without a gap or an overlap, because one ends just before the
        // quotient at which the next begins: 10 rows from row 1 in 3 blocks become 1-3, 4-6 and
        // 7-10.
        const int from = static_cast<int>(cells.firstRow + b * rowCount / blocks);
        const int to = static_cast<int>(cells.firstRow + (b + 1) * rowCount / blocks - 1);
        for (int row = from; row <= to; ++row) {
            const RowColumnRange range = cells.columns ? cells.columns[row] : RowColumnRange{1, gridCols};
            const double* const zoneRow = cells.zones[row];
            const double* const valueRow = cells.values[row];
            const double* const ownerRow = cells.owners != nullptr ? cells.owners[row] : nullptr;
            const double* const areaRow =
                relCellArea != nullptr && row > 0 && row <= gridRows ? relCellArea[row] : nullptr;
            // A limit of 0 makes the column test below fail for every cell of a row without areas,
            // so areaRow is not read when it is null.
            const int lastAreaColumn = areaRow != nullptr ? std::min(range.lastColumn, gridCols) : 0;
            // Neighbouring cells mostly share their zone: a run of them is
            // summed apart and added to its record when the zone changes.
            int current = -1;
            ExactZoneSum run;
            // Before the first counted cell of a row current is -1 and there is nothing to add.
            // The call after the column loop brings in the last run.
            const auto flush = [&] {
                if (current >= 0) block[current].Add(run);
            };
            for (int col = range.firstColumn; col <= range.lastColumn; ++col) {
                const double zone = zoneRow[col];
                const double cellValue = valueRow[col];
                // The zone test must come before the lookup below, which would otherwise use the
                // nodata code as an index.
                if (zone == cells.nodata || (cellValue == cells.nodata && !cells.withNodataValues)) continue;
                if (ownerRow != nullptr && ownerRow[col] != cells.ownerValue) continue;
                // The result indexes the block's records without a check, so zoneIndex has to give
                // 0..zoneCount for every zone code that is counted.
                const int record = cells.zoneIndex[static_cast<int>(zone)];
                if (record != current) {
                    flush();
                    current = record;
                    run.Clear();
                }
                // The terms of AddValue with weight 1: a cell without a
                // relative area counts with area 1.
                const double a = col > 0 && col <= lastAreaColumn ? areaRow[col] : nodata;
                // A value of 8 with relative area 0.25 adds 2 to the value sum and 0.25 to the
                // area sum; with area -9999 it adds 8 and 1. An area of 0 is kept as 0, so the
                // cell then adds to the weight alone.
                const double cellArea = a > nodata ? a : 1.0;
                run.weight.Add(1.0);
                run.value.Add(cellValue * cellArea);
                run.area.Add(cellArea);
            }
            flush();
        }
    }

    // Runs on the calling thread after all blocks are done. It adds to exactZones without
    // replacing it, so several AddGrid and AddValue calls can share one step.
    for (long b = 0; b < blocks; ++b)
        for (long i = 0; i < records; ++i)
            exactZones[static_cast<std::size_t>(i)].Add(sums[static_cast<std::size_t>(b) * stride + i]);
}

void zonalstatistic::ResetZones() {
    if (type < 0) return;
    for (int i = 0; i <= zoneCount; ++i) {
        zones[i].weightSum = 0;
        zones[i].valueSum = 0;
        zones[i].areaSum = 0;
        exactZones[static_cast<std::size_t>(i)].Clear();
    }
    // Counted at the start of a step, so CompleteStep finds stepCount equal to stepsPerRow in the
    // last step of the interval: with 24 steps per row, in the 24th. FinishRow sets it back to 0.
    ++stepCount;
}

double zonalstatistic::ZoneMean(int i) const {
    const ZoneSum& zone = zones[i];
    // Written as a negation so that a weight sum that is not a number also gives 0.
    if (!(zone.weightSum > 0)) return 0;
    // Cells that all have a relative area of 0 carry no area to average over.
    if (zone.areaSum == 0) return nodata;
    return zone.valueSum / zone.areaSum;
}

// An undefined step sets a mark and leaves the sum alone, since adding -9999 would spoil it. After
// step means of 2, undefined and 3 the sum holds 5, but IntervalMean returns -9999 until
// ClearIntervalSums removes the mark.
double zonalstatistic::AddStepMean(int i) {
    const ZoneSum& zone = zones[i];
    if (zone.weightSum > 0 && zone.areaSum == 0)
        undefinedMeans[i] = 1;
    else
        intervalMeans[i] += ZoneMean(i);
    return IntervalMean(i);
}

zonalstatistic::BufferedRow& zonalstatistic::StartRow(std::int64_t year, std::int64_t month, std::int64_t day,
                                                      std::int64_t hour, std::int64_t minute) {
    const auto count = static_cast<std::size_t>(rowCount) + 1;
    try {
        // Row numbers start at 1 and element 0 is unused, so row count needs count + 1 elements.
        if (rows.size() <= count) rows.resize(count + 1);
        const std::size_t values = count * static_cast<std::size_t>(rowValueCount);
        if (rowValues.size() < values) {
            const double* const before = rowValues.data();
            rowValues.resize(values);
            // The rows buffered so far point into the values that moved.
            if (rowValues.data() != before)
                for (std::size_t r = 1; r < count; ++r) rows[r].values = RowValues(r);
        }
    } catch (const std::bad_alloc&) {
        Report("FATAL: no free memory for the rows of ");
        throw kNoMemory;
    }
    // Raised only after both vectors have grown, so the rows buffered earlier can still be flushed
    // when memory runs out.
    rowCount = static_cast<std::int64_t>(count);
    BufferedRow& row = rows[count];
    row.values = RowValues(count);
    row.year = year;
    row.month = month;
    row.day = day;
    row.hour = hour;
    row.minute = minute;
    columnCount = 0;
    lastDate[0] = year;
    lastDate[1] = month;
    lastDate[2] = day;
    lastDate[3] = hour;
    lastMinute = minute;
    return row;
}

// The value also goes to currentValues because Flush gives the row's storage free for new rows,
// while the last values must stay readable.
void zonalstatistic::PutColumn(BufferedRow& row, double value) {
    ++columnCount;
    row.values[columnCount] = value;
    currentValues[columnCount] = value;
}

// Makes the zone records hold the interval up to this step, so that ZoneMean returns the
// interval's mean. With value 6 over area 2 saved from the first step, a second step of 2 over 2
// becomes 8 over 4, a mean of 2.
void zonalstatistic::AddIntervalSums(int from) {
    const bool allSums = IsIntervalMeanType(type);
    for (int i = from; i <= zoneCount; ++i) {
        ZoneSum& zone = zones[i];
        if (allSums) {
            zone.weightSum += intervalWeights[i];
            zone.areaSum += intervalAreas[i];
        }
        zone.valueSum += intervalValues[i];
    }
}

// Replaces the stored sums without adding to them: AddIntervalSums has already put the earlier
// steps into the zone records, and adding would count them twice.
void zonalstatistic::SaveIntervalSums() {
    for (int i = 0; i <= zoneCount; ++i) {
        intervalWeights[i] = zones[i].weightSum;
        intervalValues[i] = zones[i].valueSum;
        intervalAreas[i] = zones[i].areaSum;
    }
}

void zonalstatistic::ClearIntervalSums() {
    const auto n = static_cast<std::size_t>(zoneCount + 1);
    std::fill_n(intervalWeights.get(), n, 0.0);
    std::fill_n(intervalValues.get(), n, 0.0);
    std::fill_n(intervalAreas.get(), n, 0.0);
    if (intervalMeans) {
        // One element more than the other arrays, for the sum of the domain totals.
        std::fill_n(intervalMeans.get(), n + 1, 0.0);
        std::fill_n(undefinedMeans.get(), n, static_cast<unsigned char>(0));
    }
}

void zonalstatistic::FinishRow() {
    if (stepsPerRow > 1) ClearIntervalSums();
    stepCount = 0;
    // Comes last because it may throw: the interval and the step count are then already reset.
    // After a failed write rowCount stays at the capacity or above, so each further row tries
    // again.
    if (rowCount >= rowCapacity) Flush();
}

void zonalstatistic::ReduceZones(bool everyProcess) {
    if (parallel::size() <= 1) return;
    double* buffer = reduceBuffer.get();
    for (int i = 0; i <= zoneCount; ++i) {
        // Record i takes kReduceFields values from here, and the unpacking loop below must read
        // them in the same order: weight, value, area, first plain and then packed.
        double* const fields = buffer + static_cast<std::ptrdiff_t>(kReduceFields) * i;
        fields[0] = zones[i].weightSum;
        fields[1] = zones[i].valueSum;
        fields[2] = zones[i].areaSum;
        const ExactZoneSum& exact = exactZones[static_cast<std::size_t>(i)];
        exact.weight.Pack(fields + 3);
        exact.value.Pack(fields + 3 + ExactSum::kPackedSize);
        exact.area.Pack(fields + 3 + 2 * ExactSum::kPackedSize);
    }
    // Every process has to reach this call with the same zoneCount, which sets the length of the
    // buffer.
    parallel::allReduceSum(buffer, static_cast<std::size_t>(kReduceFields) * (zoneCount + 1));
    // The processes that leave here keep their own partial sums, which the next ResetZones clears.
    if (parallel::rank() != 0 && !everyProcess) return;
    for (int i = 0; i <= zoneCount; ++i) {
        const double* const fields = buffer + static_cast<std::ptrdiff_t>(kReduceFields) * i;
        zones[i].weightSum = fields[0];
        zones[i].valueSum = fields[1];
        zones[i].areaSum = fields[2];
        ExactZoneSum& exact = exactZones[static_cast<std::size_t>(i)];
        exact.weight.Unpack(fields + 3);
        exact.value.Unpack(fields + 3 + ExactSum::kPackedSize);
        exact.area.Unpack(fields + 3 + 2 * ExactSum::kPackedSize);
    }
}

void zonalstatistic::SettleZones() {
    if (type < 0) return;
    // Afterwards each process holds the full totals. Another reduction in the same step would add
    // them up once per process: with 4 processes a sum of 10 would become 40, hence the reduce
    // value of 0 for CompleteStep.
    ReduceZones(true);
    MoveExactSums();
}

void zonalstatistic::MoveExactSums() {
    for (int i = 0; i <= zoneCount; ++i) {
        ExactZoneSum& exact = exactZones[static_cast<std::size_t>(i)];
        zones[i].weightSum += exact.weight.Value();
        zones[i].valueSum += exact.value.Value();
        zones[i].areaSum += exact.area.Value();
        // Clearing lets CompleteStep follow SettleZones in one step without counting a cell twice.
        exact.Clear();
    }
}

void zonalstatistic::CompleteStep(std::int64_t year, std::int64_t month, std::int64_t day, std::int64_t hour,
                                  std::int64_t minute, int reduce) {
    if (type < 0) return;
    // Must stand before the return of the other processes, because the reduction needs all of
    // them.
    if (reduce > 0) ReduceZones();
    if (parallel::rank() != 0) return;
    // The exact sums become plain doubles only after the reduction, so the way the cells were
    // shared among processes leaves no trace in the rounding.
    MoveExactSums();

    // The sums of step means add each step's mean as it is formed; the
    // interval means add the step's sums to those of the interval.
    const bool sumOfMeans = intervalMeans != nullptr;
    if (stepsPerRow > 1 && !sumOfMeans) AddIntervalSums(0);
    const bool complete = stepsPerRow > 0 && stepCount == stepsPerRow;
    // Null in the steps before the interval's last one; the code below then updates the sums
    // without putting out columns.
    BufferedRow* row = complete ? &StartRow(year, month, day, hour, minute) : nullptr;

    const bool everyZone = type == 2 || type == 4;
    double valueTotal = 0;
    double areaTotal = 0;
    for (int i = 1; i <= zoneCount; ++i) {
        // AddStepMean has to run for each zone in every step, whether or not a row is due or the
        // zone has a column, as it is what builds the interval sum.
        lastValue = sumOfMeans ? AddStepMean(i) : ZoneMean(i);
        if (row != nullptr && everyZone) PutColumn(*row, lastValue);
        valueTotal += zones[i].valueSum;
        areaTotal += zones[i].areaSum;
    }
    // The listed zones need a loop of their own: their columns follow the list, while the domain
    // total above runs over all zones. The step means were added above, so here the sums are only
    // read.
    if (row != nullptr && (type == 5 || type == 6))
        for (int j = 1; j <= zoneColumns; ++j)
            PutColumn(*row, sumOfMeans ? IntervalMean(listedZone[j]) : ZoneMean(listedZone[j]));
    // The zones count by their area: 10 over area 1 and 10 over area 4 give 20 / 5 = 4, not the
    // 6.25 that averaging the two zone means would give.
    double total = areaTotal > 0 ? valueTotal / areaTotal : 0;
    // Adds this step's domain mean to the running sum and takes the new sum as the value of the
    // total column.
    if (sumOfMeans) total = intervalMeans[zoneCount + 1] += total;

    if (row == nullptr) {
        // Only an unfinished interval is saved; after a completed row FinishRow clears the
        // interval arrays.
        if (stepsPerRow > 1 && !sumOfMeans) SaveIntervalSums();
        return;
    }
    PutColumn(*row, total);
    FinishRow();
}

void zonalstatistic::WriteDateCaption(bool dashes) {
    std::fputs(dashes ? "--\t--\t--\t--" : "YY\tMM\tDD\tHH", file);
    if (withMinute) std::fputs(dashes ? "\t--" : "\tmm", file);
}

void zonalstatistic::SetNameText(const std::string& description, const std::string& modelName) {
    // Text beyond 2399 characters is cut here and stays terminated; the header line in the file is
    // printed in full.
    std::snprintf(nameText.get(), kNameTextSize, "%s_submodel:%s", description.c_str(), modelName.c_str());
}

// The entry points at arrays allocated in the constructor. StartRow may move the buffered row
// values, but it leaves these arrays in place, so the pointers stay valid while rows are added.
StatisticsRegistryEntry zonalstatistic::OwnEntry() const {
    return StatisticsRegistryEntry{{lastDate[0], lastDate[1], lastDate[2], lastDate[3]},
                                   lastMinute,
                                   valueSlots,
                                   currentValues.get(),
                                   accumulator.get(),
                                   areaShares.get(),
                                   nameText.get(),
                                   zoneCodes.get()};
}

int zonalstatistic::WriteHeader(const std::string& description, const std::string& modelName,
                                StatisticsRegistryEntry* registry, int entryCount) {
    if (type < 0 || parallel::rank() != 0) return -1;
    CtrlCShield shield;
    // This mode empties an existing file, so the header has to be written before the first Flush,
    // which appends.
    OpenFile("wt");

    // Looked up after the file has opened, so a failed opening registers nothing. Without a free
    // entry the header is still written and -1 is returned.
    const int index = FirstFreeRegistryEntry(registry, entryCount);
    if (index >= 0) registry[index] = OwnEntry();

    WriteDateCaption(false);
    for (int j = 1; j <= zoneColumns; ++j) {
        const ZoneSum& zone = zones[ColumnZone(j)];
        std::fprintf(file, "\t\"%.0lf\"", zone.code);
        currentValues[j] = 0;
        accumulator[j] = 0;
        zoneCodes[j] = static_cast<std::int64_t>(zone.code);
    }
    std::fputs("\ttot_average\n", file);

    std::fprintf(file, "%s_submodel:%s\n", description.c_str(), modelName.c_str());
    SetNameText(description, modelName);

    WriteDateCaption(true);
    for (int j = 1; j <= zoneColumns; ++j) {
        const double share = zones[ColumnZone(j)].areaShare;
        std::fprintf(file, "\t%.7lf", share);
        areaShares[j] = share;
    }
    std::fputs("\t1.0000\n", file);
    // The total stands right after the zone columns, where CompleteStep puts it: column 1 for the
    // domain-only types. It has no zone, so its code is 0, and its share is the whole area.
    const int total = zoneColumns + 1;
    currentValues[total] = 0;
    accumulator[total] = 0;
    zoneCodes[total] = 0;
    areaShares[total] = 1.0;

    CloseFile();
    return index;
}

}  // namespace fluvor
