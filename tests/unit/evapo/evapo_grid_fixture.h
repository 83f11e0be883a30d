// A small raster for the evapotranspiration models: a control file, a grid
// table whose entry 1 is the zone grid, and grids registered by name in place
// of the models and the configuration that produce them in a run.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "framework/grid_table.h"
#include "framework/module_context.h"
#include "framework/row_column_range.h"
#include "framework/zone_sum.h"
#include "support/test_support.h"
#include "unit/framework/diag_capture.h"

namespace fluvor::test {

// A grid m[row][col], rows 0..nrows, columns 0..ncols, owned by the test.
class TestGrid {
public:
    TestGrid(int nrows, int ncols, double value) : cells((nrows + 1) * (ncols + 1), value), rows(nrows + 1) {
        for (int r = 0; r <= nrows; ++r) rows[r] = cells.data() + r * (ncols + 1);
    }
    double** data() { return rows.data(); }
    double* operator[](int r) { return rows[r]; }

private:
    std::vector<double> cells;
    std::vector<double*> rows;
};

struct EvapoGrids {
    EvapoGrids(int nrowsIn, int ncolsIn, const std::string& controlText) : nrows(nrowsIn), ncols(ncolsIn) {
        WriteFile(diag.dir.file("run.intern"), controlText);
        ranges.resize(nrows + 1);
        for (int r = 1; r <= nrows; ++r) ranges[r] = RowColumnRange{1, ncols};
        zones[0] = ZoneSum{0, 0, 0, 0, 0};
        zones[1] = ZoneSum{0, 0, 1, 1, 0};
        zoneIndex.assign(2, 1);
        context.writer = &diag.writer;
        context.controlFilePath = diag.dir.file("run.intern");
        context.gridTable = &table;
        context.nrows = nrows;
        context.ncols = ncols;
        context.firstOwnRow = 1;
        context.lastOwnRow = nrows;
        context.cellsize = 100;
        context.nodata = -9999;
        context.rowColumnRange = ranges.data();
        context.zoneRecords = zones;
        context.zoneIndex = zoneIndex.data();
        context.zoneCount = 1;
        context.maxZoneCode = 1;
        context.latitude = 50;
        context.longitude = 10;
        context.referenceMeridian = 15;
        context.DefaultOutputDirectory = diag.dir.path().string() + "/";
        Add("zones", 1.0);
    }

    // Registers a grid of the given value at the next entry and returns it.
    TestGrid& Add(const std::string& name, double value) {
        grids.emplace_back(nrows, ncols, value);
        const int index = ++registered;
        GridEntry& e = table[index];
        e.grid = grids.back().data();
        e.gridName = name;
        e.fileName = name;
        e.firstRow = 1;
        e.lastRow = nrows;
        return grids.back();
    }
    // A grid a model keeps for itself: registered without a file name.
    TestGrid& AddWithoutFile(const std::string& name, double value) {
        TestGrid& g = Add(name, value);
        table[registered].fileName.reset();
        return g;
    }
    // A stack as a model registers it among its grids: an entry with a file
    // name and levels per cell (one level, 0 everywhere) but no grid.
    void AddStack(const std::string& name) {
        std::vector<double*>& cells = stackCells.emplace_back(static_cast<std::size_t>(ncols) + 1, &stackLevel);
        std::vector<double**>& rows = stackRows.emplace_back(static_cast<std::size_t>(nrows) + 1, cells.data());
        Add(name, 0);
        table[registered].grid = nullptr;
        table[registered].stack = rows.data();
    }
    double** Grid(const std::string& name) {
        for (int i = 1; i < GridTable::kFull; ++i)
            if (table[i].gridName && *table[i].gridName == name) return table[i].grid;
        return nullptr;
    }
    std::string Console() const { return diag.Console(); }

    int nrows;
    int ncols;
    DiagCapture diag;
    GridTable table;
    ModuleContext context;
    std::vector<RowColumnRange> ranges;
    ZoneSum zones[2];
    std::vector<int> zoneIndex;
    std::deque<TestGrid> grids;
    double stackLevel = 0;
    std::deque<std::vector<double*>> stackCells;
    std::deque<std::vector<double**>> stackRows;
    int registered = 0;
};

}  // namespace fluvor::test
