// The thaw depth per zone: the mean of the cells' thaw depths, each cell
// counting whole, glacierized or not, since the ground under a glacier thaws
// or freezes like any other.
#include "framework/statistics_registry.h"
#include "framework/zone_sum_blocks.h"
#include "unsatzone/unsatzonmodellklasse.h"

namespace fluvor {

void unsatzonmodellklasse::MakeThawDepthStatistic(StatisticsRegistryEntry* registry, int capacity) {
    if (!HeatOn() || heat.method <= 0) return;
    thawDepthStatistic.Open(*this, timeInterval, heat.temperStatistics.fileName, heat.temperStatistics.writeCode,
                            "soil thaw depth [m] ", name, 5, registry, capacity);
}

void unsatzonmodellklasse::AddThawDepthValues() {
    // The thaw depth is a state: with sub-steps its row holds the depth the
    // step ends with, as the rows of the columns' water do, not the mean over
    // the sub-steps.
    if (!thawDepthStatistic.writer || !thawDepthTMod.grid || !lastSubStepOfStep) return;
    ZoneSumBlocks blocks(rowColumnRange, firstOwnRow, lastOwnRow, ncols, {thawDepthStatistic.writer.get()});
    blocks.ForEachRow([&](int r) {
        for (int c = 1; c <= ncols; ++c) {
            if (!OwnCell(r, c)) continue;
            const int s = zoneIndex[static_cast<int>(subbasinGrid[r][c])];
            if (s < 1 || s > subbasinCount) continue;
            thawDepthStatistic.writer->AddValue(r, c, s, thawDepthTMod.grid[r][c], 1.0);
        }
    });
}

}  // namespace fluvor
