// Statistics files of the standard grids: per step the mean of every zone of
// the zone grid over the grid's values, written by a zonal statistic of the
// grid's statistics code.
#include "config/defaultini.h"
#include "framework/minute_column.h"

namespace fluvor {

// Gives a grid that names a statistics file its own zone records and writer. A grid that already
// has a writer is skipped, so a second call adds no duplicates.
void defaultini::CreateStandardGridStatistics(int stepMinutes) {
    const int relCellAreaEntry = FindGrid("RelCellArea", false);
    double** relativeAreas = relCellAreaEntry > 0 ? (*gridTable)[relCellAreaEntry].grid : nullptr;
    const int withMinute = StepsNeedMinuteColumn(stepMinutes) ? 1 : 0;
    for (int index = 2; index <= standardGridCount + 2; ++index) {
        GridEntry& entry = (*gridTable)[index];
        if (!entry.statisticsFileName || entry.statisticsWriter) continue;
        // The zone records of the run with cleared sums.
        std::vector<ZoneSum> records(zones.records.size(), ZoneSum{0, 0, 0, 0, 0});
        // Code and areas come from the run's zones; the remaining fields keep the zeros set above,
        // so each grid sums on its own.
        for (std::size_t z = 0; z < records.size(); ++z) {
            records[z].code = zones.records[z].code;
            records[z].areaShare = zones.records[z].areaShare;
            records[z].areaSum = zones.records[z].areaSum;
        }
        statisticsZones.push_back(std::move(records));
        // The address is taken after the move into statisticsZones, which keeps the records alive
        // for the writer. Resizing these records later would leave the pointer dangling.
        entry.statisticsZoneRecords = statisticsZones.back().data();
        entry.statisticsZoneGrid = zoneGrid;
        entry.statisticsZoneIndex = zoneIndex;

        int error = 0;
        auto writerObject = std::make_unique<zonalstatistic>(
            error, writer, relativeAreas, nrows, ncols, entry.statisticsZoneRecords, zoneCount, entry.statisticsCode,
            5, *entry.statisticsFileName, DefaultOutputDirectory, 0, nullptr, withMinute);
        // Thrown before the entry gets its pointer, so a writer that reported an error is not
        // registered.
        if (error != 0) throw error;
        // The entry only borrows the writer; statisticsWriters owns it. The pointer has to be read
        // before the move, which empties writerObject.
        entry.statisticsWriter = writerObject.get();
        statisticsWriters.push_back(std::move(writerObject));
        entry.statisticsWriter->WriteHeader(entry.gridName.value_or(""), "(default)", statisticsRegistry,
                                            statisticsCapacity);
    }
}

void defaultini::ResetStandardGridStatistics() {
    for (auto& statistic : statisticsWriters) statistic->ResetZones();
}

void defaultini::AccumulateStandardGridStatistics() {
    for (int index = 2; index <= standardGridCount + 2; ++index) {
        const GridEntry& entry = (*gridTable)[index];
        zonalstatistic* statistic = entry.statisticsWriter;
        if (!statistic || !entry.grid) continue;
        // A no-data cell of the grid has no value to average.
        statistic->AddGrid(ZoneGridCells{entry.grid, entry.statisticsZoneGrid, entry.statisticsZoneIndex,
                                         rowColumnRange, firstOwnRow, lastOwnRow, nodata,
                                         processCount > 1 ? mpiRegions : nullptr,
                                         static_cast<double>(processNumber)});
    }
}

// The date parts arrive with the minute first and are passed on with the year first. They are all
// long, so the compiler would not notice a swap.
void defaultini::StoreStandardGridStatistics(long minute, long hour, long day, long month, long year) {
    for (auto& statistic : statisticsWriters) statistic->CompleteStep(year, month, day, hour, minute, 1);
}

void defaultini::WriteStandardGridStatistics() {
    for (auto& statistic : statisticsWriters) statistic->Flush();
}

}  // namespace fluvor
