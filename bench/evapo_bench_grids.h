// A 1000 x 1000 raster in a grid table for the benchmarks of the
// evapotranspiration models: one zone, named grids registered in place of
// the configuration and the meteorological inputs, and a control file.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "bench_support.h"
#include "framework/grid_table.h"
#include "framework/module_context.h"
#include "framework/row_column_range.h"
#include "framework/zone_sum.h"

namespace fluvor::bench {

// Builds a complete in-memory model setup without reading any input grids. The constructor writes
// the control text to a scratch file, points the context at this object's own members and
// registers the zone grid; callers then add the grids their model looks up by name. The context
// and the table hold plain pointers into this object, so it must outlive every model that uses
// them.
class EvapoRaster {
public:
    static constexpr int kSize = 1000;

    EvapoRaster(const std::string& tag, const std::string& controlText) : scratch(tag) {
        {
            std::FILE* f = std::fopen(scratch.File("run.intern").c_str(), "w");
            std::fputs(controlText.c_str(), f);
            std::fclose(f);
        }
        // Indexed by row from 1, so entry 0 is spare; each row spans all columns.
        ranges.assign(kSize + 1, RowColumnRange{1, kSize});
        zones[0] = ZoneSum{0, 0, 0, 0, 0};
        zones[1] = ZoneSum{0, 0, 1, 1, 0};
        zoneIndex.assign(2, 1);
        context.writer = scratch.Diag();
        context.controlFilePath = scratch.File("run.intern");
        context.gridTable = &table;
        context.nrows = context.ncols = kSize;
        context.firstOwnRow = 1;
        context.lastOwnRow = kSize;
        context.cellsize = 50;
        context.nodata = -9999;
        context.rowColumnRange = ranges.data();
        context.zoneRecords = zones;
        context.zoneIndex = zoneIndex.data();
        context.zoneCount = 1;
        context.maxZoneCode = 1;
        context.latitude = 47;
        context.longitude = 11;
        context.referenceMeridian = 15;
        context.DefaultOutputDirectory = scratch.File("");
        Add("zones", [](int, int) { return 1.0; });
    }

    // Calls value(r, c) row by row from (1, 1); row 0 and column 0 stay zero.
    template <typename Value>
    double** Add(const std::string& name, Value value) {
        storage.emplace_back(static_cast<std::size_t>(kSize + 1) * (kSize + 1), 0.0);
        rows.emplace_back(kSize + 1);
        for (int r = 0; r <= kSize; ++r) rows.back()[r] = storage.back().data() + static_cast<std::size_t>(r) * (kSize + 1);
        for (int r = 1; r <= kSize; ++r)
            for (int c = 1; c <= kSize; ++c) rows.back()[r][c] = value(r, c);
        // Incremented before use, so the zones take entry 1 and the caller's first grid entry 2.
        GridEntry& e = table[++registered];
        e.grid = rows.back().data();
        e.gridName = name;
        e.fileName = name;
        e.firstRow = 1;
        e.lastRow = kSize;
        return e.grid;
    }

    Scratch scratch;
    GridTable table;
    ModuleContext context;
    std::vector<RowColumnRange> ranges;
    ZoneSum zones[2];
    std::vector<int> zoneIndex;
    // Growing a deque at its end leaves existing elements in place, so grid pointers handed out
    // earlier stay valid.
    std::deque<std::vector<double>> storage;
    std::deque<std::vector<double*>> rows;
    int registered = 0;
};

}  // namespace fluvor::bench
