// The region grids of the regional superposition: the regions of the standard
// grid "regression_regions" (or one region over the whole domain), and per
// cell the weights of its own region and of up to two neighbouring ones.
#include <cmath>

#include "config/defaultini.h"
#include "config/derived_grid_name.h"
#include "gridio/row_distribution.h"
#include "parallel/process.h"

namespace fluvor {

// Finds or creates the region grid, ranks its regions, and fills and writes the grids that blend
// each cell's region with its neighbours. RankRegions has to run before the weight grids are
// registered, because regions.count decides how many there are: one below two regions, three for
// two, five from three on. GenerateRegionWeights then fills them on process 0 alone, using
// regionGrid, transitionDistance and regionWeights. The closing loop distributes each grid before
// writing it.
void defaultini::MakeRegionWeightGrids() {
    regionGrid = nullptr;
    regionWeights = RegionWeightGrids{};
    regions = RegionRanking{};
    int firstRow = 0, lastRow = 0;
    LoadingRows(firstRow, lastRow);

    regionGridIndex = FindGrid("regression_regions", false);
    if (regionGridIndex == 0) {
        regionGridIndex = RegisterNewGrid("FATAL: no free grid found in memory (at position ", ")\n",
                                          DerivedGridName((*gridTable)[1].fileName.value_or(""), "r1"),
                                          "regression_regions", firstRow, lastRow, 0.0);
        // With the value 1.0 in every zone cell, the ranking finds at most one region, so only the
        // w1 grid is made and each valid cell gets weight 1.
        double** grid = (*gridTable)[regionGridIndex].grid;
#pragma omp parallel for schedule(runtime)
        for (int row = firstRow; row <= lastRow; ++row)
            for (int col = 1; col <= ncols; ++col) grid[row][col] = zoneGrid[row][col] != nodata ? 1.0 : nodata;
    }
    regionGrid = (*gridTable)[regionGridIndex].grid;

    OpenControlFile();
    {
        // The block ends the closer's lifetime before the ranking starts, and also when an
        // exception leaves it early.
        const ControlFileCloser closer{controlFile};
        const std::string description = "transition distance (if or if not using a region grid) ";
        FindSection("[region_transition_distance]", true);
        ReadValue(controlFile, "%lf", &transitionDistance, description, scratch2);
        // A NaN would slip through the test for non-positive distances in GenerateRegionWeights,
        // since every ordered comparison with it is false.
        if (!std::isfinite(transitionDistance)) ControlFileError(description, name);
    }

    RankRegions(regionGridIndex);

    const std::string regionFile = (*gridTable)[regionGridIndex].fileName.value_or("");
    const auto add = [&](const char* suffix, const char* gridName, double**& grid) {
        const int index = RegisterNewGrid("FATAL: no free grid found in memory (at position ", ")",
                                          DerivedGridName(regionFile, suffix), gridName, firstRow, lastRow, nodata);
        grid = (*gridTable)[index].grid;
        return index;
    };
    std::vector<int> created{add("w1", "regression_weights1", regionWeights.weights1)};
    if (regions.count >= 2) {
        created.push_back(add("r2", "regression_regions2", regionWeights.regions2));
        created.push_back(add("w2", "regression_weights2", regionWeights.weights2));
    }
    if (regions.count >= 3) {
        created.push_back(add("r3", "regression_regions3", regionWeights.regions3));
        created.push_back(add("w3", "regression_weights3", regionWeights.weights3));
    }

    GenerateRegionWeights();

    // On processes other than 0 the new grids still hold their no-data fill here, so the scatter
    // must come first.
    for (const int index : created) {
        ScatterWholeGrid(*this, (*gridTable)[index].grid);
        ExchangeGridHalo(*this, (*gridTable)[index].grid);
        WriteGridOnce(index);
    }
}

// Only process 0 scans the grid. The result is built in a local and moved into regions at the end,
// so a throw leaves the member unchanged.
void defaultini::RankRegions(int index) {
    const std::string fileName = (*gridTable)[index].fileName.value_or("");
    RegionRanking ranking;
    if (processNumber == 0) {
        WriteEntry("ranking regions from ", fileName, " for ", name, "[end-entry]");
        switch (RankRegionGrid((*gridTable)[index].grid, zoneGrid, nrows, ncols, nodata, ranking)) {
        case RegionRankingResult::Ranked:
            break;
        case RegionRankingResult::CodeOutOfRange:
            WriteEntry("FATAL: invalid region code in ", fileName, "!\n (codes has to be between 1 and ",
                       kMaxRegionCode, ")!\n", "[end-entry]");
            throw 3;
        case RegionRankingResult::TooManyRegions:
            WriteEntry("FATAL: too much zones in ", fileName, ", (max. ", kMaxRegions, ")!\n", "[end-entry]");
            throw 4;
        case RegionRankingResult::NodataRegion:
            WriteEntry("FATAL: invalid region code in ", fileName, ": region ", static_cast<int>(nodata),
                       " would have no cell, its value ", nodata, " is the no-data value of the grids!\n",
                       "[end-entry]");
            throw 3;
        }
    }
    // The two counts go first because the receivers must size their vectors before the data
    // arrives. For codes 2 and 5, count is 2 and maxCode 5: index has 6 entries (0 to 5) and list
    // has 3, with record 0 empty.
    if (processCount > 1) {
        int counts[2] = {ranking.count, ranking.maxCode};
        parallel::broadcast(counts, 2);
        ranking.count = counts[0];
        ranking.maxCode = counts[1];
        ranking.index.resize(static_cast<std::size_t>(ranking.maxCode) + 1);
        ranking.list.resize(static_cast<std::size_t>(ranking.count) + 1);
        parallel::broadcast(ranking.index.data(), ranking.index.size());
        // Records travel as raw bytes, so all processes must share one memory layout.
        parallel::broadcast(reinterpret_cast<char*>(ranking.list.data()), ranking.list.size() * sizeof(RegionRecord));
    }
    regions = std::move(ranking);
}

void defaultini::GenerateRegionWeights() {
    if (processNumber != 0) return;
    WriteEntry("generating region weight grids", "[end-entry]");
    // Finish divides by h, which must therefore be positive. The replacement happens on process 0
    // only; the others have already returned.
    if (transitionDistance <= 0) transitionDistance = 0.01;
    // The search counts in cells: a distance of 500 with cellsize 100 gives h = 5.
    const double h = transitionDistance / cellsize;
    const RegionGeometry geometry{regionGrid, zoneGrid, nrows, ncols, nodata, rowColumnRange};
    // Progress arrives in row order, so the call for nrows is the last one and can close the log
    // entry.
    ComputeRegionWeights(geometry, regions.count, h, regionWeights, [this](int row) {
        WriteEntry(".");
        if (row == nrows) WriteEntry("[end-entry]");
    });
}

}  // namespace fluvor
