// The row exchange on a ragged basin, shared by the MPI worker and the test
// that starts it: the decomposition of a 9 x 11 grid with holes and ragged
// edges, then halo exchange, scatter, gathers (grid, stack, packed cells) and
// the statistics reduction, each checked against values that encode the cell
// (100 x row + column), so a cell from the wrong place or process shows; and
// the copy of response-unit masters to the other cells of their units, and
// the rows several processes share brought to one of them and back. Every
// process writes what went wrong, or "ok", into its own file.
#pragma once

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

#include "config/defaultini.h"
#include "framework/grid_table.h"
#include "framework/zone_sum.h"
#include "gridio/row_exchange.h"
#include "gridio/shared_rows.h"
#include "parallel/process.h"

namespace fluvor::test {

inline std::string ExchangeFileName(int rank) { return "exchange_" + std::to_string(rank) + ".txt"; }

inline double CellCode(int r, int c) { return 100.0 * r + c; }

// Valid cells: '#'; the rest is outside the basin.
inline const char* const kRaggedBasin[9] = {
    "...####....",  //
    "..#######..",  //
    ".###.#####.",  //
    "##.#######.",  //
    ".####..####",  //
    "..#########",  //
    "...###.##..",  //
    "....#####..",  //
    ".....##....",
};

inline void RunRowExchangeScenario(const std::string& directory) {
    constexpr int kRows = 9, kCols = 11;
    constexpr double kNodata = -9999;
    const int rank = parallel::rank();
    std::ostringstream errors;
    const auto expect = [&](bool ok, const std::string& what, int r, int c, double got, double want) {
        if (!ok) errors << what << " at " << r << "," << c << ": " << got << " instead of " << want << "\n";
    };

    GridTable table;
    int code = 0;
    defaultini ini(code, nullptr, "none.ctl", nullptr, 0, 1, &table);
    ini.nrows = kRows;
    ini.ncols = kCols;
    ini.nodata = kNodata;
    memory_handling memory;
    if (rank == 0) {
        double** zone = memory.matrix(1, kRows, 1, kCols, kRows);
        double** dem = memory.matrix(1, kRows, 1, kCols, kRows);
        for (int r = 1; r <= kRows; ++r)
            for (int c = 1; c <= kCols; ++c) {
                zone[r][c] = kRaggedBasin[r - 1][c - 1] == '#' ? 1 : kNodata;
                dem[r][c] = 1000 - r;
            }
        ini.RegisterGrid(1, "zones", zone, nullptr, 0, "zones", 0, 1, kRows);
        ini.RegisterGrid(2, "dem", dem, nullptr, 0, "dem", 0, 1, kRows);
        ini.zoneGrid = zone;
        ini.elevationModel = dem;
    } else {
        ini.RegisterGrid(1, "zones", nullptr, nullptr, 0, "zones", 0, 1, kRows);
        ini.RegisterGrid(2, "dem", nullptr, nullptr, 0, "dem", 0, 1, kRows);
    }
    ini.CreateMPIRegions();
    const int from = std::max(1, ini.firstOwnRow - 1), to = std::min(kRows, ini.lastOwnRow + 1);
    double** regions = ini.mpiRegions;
    // The zone grid reaches the workers' rows as the configuration hands it on.
    double** zones = rank == 0 ? ini.zoneGrid : memory.matrix(from, to, 1, kCols, kRows);
    if (rank != 0) {
        for (int r = from; r <= to; ++r) std::fill(zones[r], zones[r] + kCols + 1, kNodata);
        ini.RegisterGrid(1, "zones", zones, nullptr, 0, "zones", 0, from, to);
    }
    MPIScatterGrid(ini, 1);
    MPIExchangeHalo(ini, 1);
    const auto own = [&](int r, int c) { return regions[r] && regions[r][c] == rank; };

    // Halo: own cells carry their code, every other cell -1 until exchanged.
    double** grid = memory.matrix(from, to, 1, kCols, kRows);
    for (int r = from; r <= to; ++r)
        for (int c = 1; c <= kCols; ++c) grid[r][c] = own(r, c) ? CellCode(r, c) : -1;
    MPIExchangeHalo(ini, 0, grid);
    for (int r = from; r <= to; ++r)
        for (int c = 1; c <= kCols; ++c)
            if (ini.mpiHaloGrid[r][c] >= 0) expect(grid[r][c] == CellCode(r, c), "halo", r, c, grid[r][c], CellCode(r, c));

    // Scatter from a whole grid on process 0.
    const int gFrom = rank == 0 ? 1 : from, gTo = rank == 0 ? kRows : to;
    double** whole = memory.matrix(gFrom, gTo, 1, kCols, kRows);
    for (int r = gFrom; r <= gTo; ++r)
        for (int c = 1; c <= kCols; ++c) whole[r][c] = rank == 0 ? CellCode(r, c) : -1;
    MPIScatterGrid(ini, 0, whole);
    for (int r = from; r <= to; ++r)
        for (int c = 1; c <= kCols; ++c)
            if (own(r, c)) expect(whole[r][c] == CellCode(r, c), "scatter", r, c, whole[r][c], CellCode(r, c));

    // Gathered copy: every valid cell from its owner, no-data elsewhere.
    for (int r = from; r <= to; ++r)
        for (int c = 1; c <= kCols; ++c) grid[r][c] = own(r, c) ? 2 * CellCode(r, c) : -5;
    const GatheredGrid copy(ini, MPIGatherGridCopy(ini, 0, grid));
    if (rank == 0 && ini.processCount > 1) {
        for (int r = 1; r <= kRows; ++r)
            for (int c = 1; c <= kCols; ++c) {
                const double want = kRaggedBasin[r - 1][c - 1] == '#' ? 2 * CellCode(r, c) : kNodata;
                expect(copy.get()[r][c] == want, "gathered copy", r, c, copy.get()[r][c], want);
            }
    }

    // Stack of three levels: gathered copy and scatter in place.
    double*** stack = memory.matrix3d(gFrom, gTo, 0, kCols, 2, kRows);
    for (int r = gFrom; r <= gTo; ++r)
        for (int c = 1; c <= kCols; ++c)
            for (int k = 0; k <= 2; ++k) stack[r][c][k] = own(r, c) ? CellCode(r, c) + 0.25 * k : -1;
    ini.RegisterGrid(900, "", nullptr, stack, 2, "layers", 0, gFrom, gTo);
    const GatheredStack stackCopy(ini, MPIGatherStackCopy(ini, 900));
    if (rank == 0)
        for (int r = 1; r <= kRows; ++r)
            for (int c = 1; c <= kCols; ++c)
                for (int k = 0; k <= 2; ++k) {
                    const double want = kRaggedBasin[r - 1][c - 1] == '#' ? CellCode(r, c) + 0.25 * k : kNodata;
                    expect(stackCopy.get()[r][c][k] == want, "gathered stack", r, c, stackCopy.get()[r][c][k], want);
                }
    if (rank == 0)
        for (int r = 1; r <= kRows; ++r)
            for (int c = 1; c <= kCols; ++c) {
                stack[r][c][0] = CellCode(r, c);
                stack[r][c][1] = CellCode(r, c) + 0.25;
                stack[r][c][2] = -CellCode(r, c);
            }
    MPIScatterStack(ini, 900);
    for (int r = from; r <= to; ++r)
        for (int c = 1; c <= kCols; ++c)
            if (own(r, c)) {
                expect(stack[r][c][0] == CellCode(r, c), "scattered stack", r, c, stack[r][c][0], CellCode(r, c));
                expect(stack[r][c][2] == -CellCode(r, c), "scattered stack", r, c, stack[r][c][2], -CellCode(r, c));
            }

    // The stack written by every process for its own cells: the file of one
    // process whatever the split (cells outside the basin no-data).
    for (int r = gFrom; r <= gTo; ++r)
        for (int c = 1; c <= kCols; ++c)
            if (!own(r, c)) std::fill_n(stack[r][c], 3, kNodata);
    ini.DefaultOutputDirectory = directory;
    ini.WriteStackFile("layers.bin", stack, 2, false, true, false);

    // Packed cells over the zone mask: the workers' cells reach process 0.
    double** values = memory.matrix(gFrom, gTo, 1, kCols, kRows);
    double** target = memory.matrix(gFrom, gTo, 1, kCols, kRows);
    for (int r = gFrom; r <= gTo; ++r)
        for (int c = 1; c <= kCols; ++c) {
            values[r][c] = own(r, c) ? 3 * CellCode(r, c) : -1;
            target[r][c] = -7;
        }
    ini.RegisterGrid(901, "", values, nullptr, 0, "values", 0, gFrom, gTo);
    MPIGatherCellValues(ini, 901, 1, ini.cellsPerProcess, target);
    if (rank == 0)
        for (int r = 1; r <= kRows; ++r)
            for (int c = 1; c <= kCols; ++c) {
                const double want = kRaggedBasin[r - 1][c - 1] == '#' ? 3 * CellCode(r, c) : -7;
                expect(target[r][c] == want, "gathered cells", r, c, target[r][c], want);
            }
    if (rank == 0)
        for (int r = 1; r <= kRows; ++r)
            for (int c = 1; c <= kCols; ++c) values[r][c] = 5 * CellCode(r, c);
    MPIScatterCellValues(ini, 901, 1, ini.cellsPerProcess);
    for (int r = from; r <= to; ++r)
        for (int c = 1; c <= kCols; ++c)
            if (own(r, c)) expect(values[r][c] == 5 * CellCode(r, c), "scattered cells", r, c, values[r][c], 5 * CellCode(r, c));
    // One level of the stack over the same cells, to a whole grid of process
    // 0 and back from one: every process's own cells, the other levels kept.
    for (int r = from; r <= to; ++r)
        for (int c = 1; c <= kCols; ++c) {
            if (own(r, c)) stack[r][c][0] = -3, stack[r][c][1] = 7 * CellCode(r, c);
            target[r][c] = -7;
        }
    MPIGatherStackLevel(ini, 900, 1, 1, ini.cellsPerProcess, rank == 0 ? target : nullptr);
    if (rank == 0)
        for (int r = 1; r <= kRows; ++r)
            for (int c = 1; c <= kCols; ++c) {
                const double want = kRaggedBasin[r - 1][c - 1] == '#' ? 7 * CellCode(r, c) : -7;
                expect(target[r][c] == want, "gathered level", r, c, target[r][c], want);
                target[r][c] = 11 * CellCode(r, c);
            }
    MPIScatterStackLevel(ini, 900, 1, 1, ini.cellsPerProcess, rank == 0 ? target : nullptr);
    for (int r = from; r <= to; ++r)
        for (int c = 1; c <= kCols; ++c)
            if (own(r, c))
                expect(stack[r][c][1] == 11 * CellCode(r, c) && stack[r][c][0] == -3, "scattered level", r, c,
                       stack[r][c][1], 11 * CellCode(r, c));

    // Statistics: process p adds p + 1 to every field of two records.
    ZoneSum records[2];
    for (ZoneSum& z : records) z = {rank + 1.0, rank + 1.0, 7.0, 0.5, rank + 1.0};
    MPIReduceStatistics(ini, records, 1, false);
    const int n = ini.processCount;
    if (rank == 0)
        for (const ZoneSum& z : records) {
            const double sum = n * (n + 1) / 2.0;
            expect(z.weightSum == sum && z.valueSum == sum && z.code == 7 && z.areaShare == 0.5 && z.areaSum == 1,
                   "reduced statistics", 0, 0, z.weightSum, sum);
        }
    // Response units: the left and right of the basin above its last two
    // rows, and those rows; each master is the first cell of its unit in row
    // order, so masters lie on the first and the last process and every
    // other cell takes its unit's master value from wherever that is.
    {
        const auto unitOf = [](int r, int c) { return r >= 8 ? 3.0 : c <= 5 ? 1.0 : 2.0; };
        HRUList list(4, nullptr);
        double** units = memory.matrix(gFrom, gTo, 1, kCols, kRows);
        double** masters = memory.matrix(gFrom, gTo, 1, kCols, kRows);
        double** state = memory.matrix(gFrom, gTo, 1, kCols, kRows);
        bool seen[4] = {};
        for (int r = 1; r <= kRows; ++r)
            for (int c = 1; c <= kCols; ++c) {
                const bool valid = kRaggedBasin[r - 1][c - 1] == '#';
                const double unit = unitOf(r, c);
                const bool master = valid && !seen[static_cast<int>(unit)];
                if (master) seen[static_cast<int>(unit)] = true;
                if (r < gFrom || r > gTo) continue;
                units[r][c] = valid ? unit : kNodata;
                masters[r][c] = master ? unit : kNodata;
                state[r][c] = master && own(r, c) ? 10 * unit + 0.5 : -1;
            }
        ini.hruList = &list;
        ini.hruGrid = units;
        ini.masterHruGrid = masters;
        MPICopyUnitMasters(ini, state, 1051);
        for (int r = from; r <= to; ++r)
            for (int c = 1; c <= kCols; ++c)
                if (own(r, c)) {
                    const double want = 10 * unitOf(r, c) + 0.5;
                    expect(state[r][c] == want, "unit master value", r, c, state[r][c], want);
                }
        ini.hruList = nullptr;
        ini.hruGrid = ini.masterHruGrid = nullptr;
        for (double** g : {units, masters, state}) memory.free_matrix(g, gFrom, gTo, 1, kCols);
    }

    // Shared rows: every owner puts (code, owner) into the records of its
    // cells; the row's solver, the owner of its first cell, must see every
    // cell of the row from its owner, and the owners must get back what the
    // solver made of their cells.
    {
        MPISharedRows shared(ini, 2);
        for (int i = 0; i < shared.Count(); ++i)
            for (int c = 1; c <= kCols; ++c)
                if (shared.Owns(i, c)) {
                    shared.Cells(i)[2 * c] = CellCode(shared.Row(i), c);
                    shared.Cells(i)[2 * c + 1] = rank;
                }
        shared.Gather();
        for (int i = 0; i < shared.Count(); ++i) {
            const int r = shared.Row(i);
            const int first = static_cast<int>(std::find(kRaggedBasin[r - 1], kRaggedBasin[r - 1] + kCols, '#') -
                                               kRaggedBasin[r - 1]) + 1;
            expect(shared.Solves(i) == own(r, first), "row solver", r, first, shared.Solves(i), own(r, first));
            if (!shared.Solves(i)) continue;
            for (int c = 1; c <= kCols; ++c) {
                double* cell = shared.Cells(i) + 2 * c;
                if (kRaggedBasin[r - 1][c - 1] != '#') continue;
                expect(cell[0] == CellCode(r, c) && cell[1] == regions[r][c], "shared row record", r, c, cell[0],
                       CellCode(r, c));
                cell[0] = -cell[0];
            }
        }
        shared.GiveBack();
        for (int i = 0; i < shared.Count(); ++i)
            for (int c = 1; c <= kCols; ++c)
                if (shared.Owns(i, c))
                    expect(shared.Cells(i)[2 * c] == -CellCode(shared.Row(i), c), "shared row result", shared.Row(i),
                           c, shared.Cells(i)[2 * c], -CellCode(shared.Row(i), c));
        // Several processes share some of the ragged rows, so the checks
        // above cannot pass on nothing.
        int most = shared.Count();
        parallel::allReduceMax(&most, 1);
        if (n == 1) expect(shared.Count() == 0, "shared rows of one process", 0, 0, shared.Count(), 0);
        else expect(most > 0, "shared rows of several processes", 0, 0, most, 1);
    }

    std::int64_t total = 0;
    for (int p = 0; p < n; ++p) total += ini.cellsPerProcess[p];
    expect(total == 57, "cell count", 0, 0, static_cast<double>(total), 57);

    memory.free_matrix(grid, from, to, 1, kCols);
    memory.free_matrix(whole, gFrom, gTo, 1, kCols);
    memory.free_matrix(values, gFrom, gTo, 1, kCols);
    memory.free_matrix(target, gFrom, gTo, 1, kCols);
    ini.FreeGrid(900);
    ini.FreeGrid(901);
    memory.free_matrix3d(stack, gFrom, gTo);
    if (rank != 0) memory.free_matrix(zones, from, to, 1, kCols);
    if (rank == 0) {
        memory.free_matrix(ini.zoneGrid, 1, kRows, 1, kCols);
        memory.free_matrix(ini.elevationModel, 1, kRows, 1, kCols);
    }
    ini.DeleteModule();
    std::ofstream(directory + ExchangeFileName(rank)) << (errors.str().empty() ? "ok\n" : errors.str());
}

}  // namespace fluvor::test
