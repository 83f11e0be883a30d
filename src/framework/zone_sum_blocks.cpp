#include "framework/zone_sum_blocks.h"

#include <algorithm>

#include "framework/thread_share.h"

namespace fluvor {

namespace {

// Enough blocks to keep every core busy with room for uneven rows; each block
// holds a share of cells a thread is worth starting for.
constexpr long kMaxBlocks = 64;

}  // namespace

ZoneSumBlocks::ZoneSumBlocks(const RowColumnRange* ranges, int firstRowIn, int lastRowIn, int ncols,
                             std::vector<zonalstatistic*> statisticsIn)
    : firstRow(firstRowIn), rowCount(std::max(0, lastRowIn - firstRowIn + 1)) {
    const long cells = CellsInRows(ranges, firstRow, firstRow + rowCount - 1, ncols);
    blocks = std::clamp(cells / kMinCellsPerThread, 1L, std::max(1L, std::min(kMaxBlocks, rowCount)));
    threads = static_cast<int>(std::min<long>(ThreadsForCells(cells), blocks));
    for (zonalstatistic* statistic : statisticsIn) {
        if (statistic == nullptr || !statistic->IsActive()) continue;
        if (std::find(statistics.begin(), statistics.end(), statistic) != statistics.end()) continue;
        statistic->blockRecords.assign(static_cast<std::size_t>(blocks) * (statistic->zoneCount + 1), ExactZoneSum{});
        statistics.push_back(statistic);
    }
}

void ZoneSumBlocks::Combine() {
    for (zonalstatistic* statistic : statistics) {
        const std::size_t records = static_cast<std::size_t>(statistic->zoneCount) + 1;
        for (long block = 0; block < blocks; ++block) {
            const ExactZoneSum* const sums = statistic->blockRecords.data() + block * records;
            for (std::size_t i = 0; i < records; ++i) statistic->exactZones[i].Add(sums[i]);
        }
    }
}

}  // namespace fluvor
