// A special output run shared by the MPI worker and the test that checks it: a
// 4 x 3 grid in bands of rows, every cell a point, values that a reduction
// could spoil (below -9999, -0, huge), a flux summed over two sub-steps and a
// grid that does not exist. Cells outside a process's band hold values no
// file may show.
#pragma once

#include <string>
#include <vector>

#include "app/special_output.h"
#include "framework/diag_writer.h"
#include "framework/grid_table.h"
#include "framework/memory_handling.h"
#include "parallel/process.h"
#include "support/test_support.h"

namespace fluvor::test {

// Builds a small grid in memory, split by rows among the processes, and drives the special output
// module over it for three steps. Each process writes its own control file, fills its rows, enters
// the grids by name in a table and hands both to the module through a context. The module is
// finished before the grids it reads through that table are freed.
inline const char* SpecialOutputScenarioFile() { return "points.txt"; }

// Writes the scenario file into directory (which ends with '/'); collective.
inline void RunSpecialOutputScenario(const std::string& directory, DiagWriter& writer) {
    constexpr int kRows = 4, kCols = 3, kSteps = 3, kSubSteps = 2;
    const int processes = parallel::size();
    const int rank = parallel::rank();
    // Integer division leaves no gap or overlap between bands: three processes get rows 1, 2 and 3
    // to 4, two get 1 to 2 and 3 to 4.
    const int firstRow = 1 + rank * kRows / processes;
    const int lastRow = (rank + 1) * kRows / processes;

    std::string xs, ys;
    for (int r = 1; r <= kRows; ++r)
        for (int c = 1; c <= kCols; ++c) {
            xs += std::to_string(c * 10 - 5) + " ";
            // Row 1 is the northernmost, so y falls as r grows: 35 for row 1, 5 for row 4, each
            // the centre of a 10 m cell.
            ys += std::to_string((kRows - r) * 10 + 5) + " ";
        }
    // The rank in the name keeps processes that share the directory from overwriting each other's
    // control file.
    const std::string control = directory + "special_" + std::to_string(rank) + ".intern";
    WriteFile(control, "[special_output]\n1\n60\nnumfiles = 1;\n{\nheader = points; filename = " +
                           std::string(SpecialOutputScenarioFile()) + ";\n" + "entity { ID = values; Symbol = v; Xcoords = " +
                           xs + "; Ycoords = " + ys + "; }\n" + "entity { ID = baseflow; Symbol = q; Xcoords = " + xs +
                           "; Ycoords = " + ys + "; }\n" +
                           "entity { ID = missing; Symbol = m; Xcoords = 5; Ycoords = 5; }\n}\n");

    memory_handling memory;
    GridTable table;
    double** regions = memory.matrix(1, kRows, 1, kCols, kRows);
    double** values = memory.matrix(1, kRows, 1, kCols, kRows);
    double** flux = memory.matrix(1, kRows, 1, kCols, kRows);
    const double special[kCols] = {-12345.5, -0.0, 1e300};
    for (int r = 1; r <= kRows; ++r)
        for (int c = 1; c <= kCols; ++c) {
            const bool own = r >= firstRow && r <= lastRow;
            regions[r][c] = own ? rank : -1;
            // The last row holds the special values; other own cells encode their place, so row 2,
            // column 3 is 203.25.
            values[r][c] = !own ? 777 : r == kRows ? special[c - 1] : r * 100 + c + 0.25;
        }
    const auto enter = [&](int index, const char* name, double** grid) {
        table[index].gridName = name;
        table[index].fileName = name;
        table[index].grid = grid;
    };
    // The names must match the IDs in the control text; "missing" is deliberately left out of the
    // table.
    enter(1, "MPIRegions", regions);
    enter(2, "values", values);
    enter(3, "baseflow", flux);

    ModuleContext context;
    context.writer = &writer;
    context.controlFilePath = control;
    context.gridTable = &table;
    context.ncols = kCols;
    context.nrows = kRows;
    context.cellsize = 10;
    context.nodata = -9999;
    context.firstOwnRow = firstRow;
    context.lastOwnRow = lastRow;
    context.DefaultOutputDirectory = directory;
    {
        int errorCode = 0;
        SpecialOutputClass module(context, errorCode, kSubSteps);
        if (errorCode != 0) throw errorCode;
        for (int step = 0; step < kSteps; ++step) {
            for (int k = 1; k <= kSubSteps; ++k) {
                for (int r = firstRow; r <= lastRow; ++r)
                    for (int c = 1; c <= kCols; ++c) flux[r][c] = 0.5 * (r * kCols + c) + k + step;
                // Cell (1,1) gives 3 and 4 in the first step's two sub-steps, 7 in sum.
                module.RecordStep(0, step, 1, 1, 2025, true, k);
            }
            // The last row is skipped so that its special values reach the file unchanged in every
            // step.
            for (int r = firstRow; r <= lastRow && r < kRows; ++r) values[r][1] += 1;
            module.RecordStep(0, step, 1, 1, 2025, false, 0);
        }
        module.DeleteModule();
    }
    memory.free_matrix(regions, 1, kRows, 1, kCols);
    memory.free_matrix(values, 1, kRows, 1, kCols);
    memory.free_matrix(flux, 1, kRows, 1, kCols);
}

}  // namespace fluvor::test
