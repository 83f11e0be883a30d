#include "framework/zone_sum_blocks.h"

#include <algorithm>

#include "framework/thread_share.h"

namespace fluvor {

namespace {

// Blocks of a grid large enough for more than one thread: a team of 2, 3, 4,
// 6 or 8 threads gets runs of equally many blocks of about equal cells, any
// other team runs that differ by one block.
constexpr long kMaxBlocks = 24;

long BlockCount(long cells, long rows) {
    if (cells / kMinCellsPerThread <= 1) return 1;
    return std::clamp(rows, 1L, kMaxBlocks);
}

}  // namespace

ZoneSumBlocks::ZoneSumBlocks(const RowColumnRange* ranges, int firstRowIn, int lastRowIn, int ncols,
                             std::vector<zonalstatistic*> statisticsIn)
    : share(RowShares::Parts(ranges, firstRowIn, lastRowIn, ncols,
                             static_cast<int>(BlockCount(CellsInRows(ranges, firstRowIn, lastRowIn, ncols),
                                                         std::max(0, lastRowIn - firstRowIn + 1))))) {
    const long cells = CellsInRows(ranges, firstRowIn, lastRowIn, ncols);
    blocks = share.Count();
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
