// Moving the cells of grids and stacks between the processes along the domain
// decomposition: process 0 reads and writes the shared files, every process
// computes the cells that "MPIRegions" gives it. Process models call these and
// never talk to the process layer for exchanges of their own.
//
// index is a registry entry; a grid or stack argument left out (null) means the
// entry's own. Every operation is collective: all processes make the same calls
// in the same order, outside OpenMP parallel regions. The run and cell
// operations do nothing with one process or without the decomposition grids
// (bound by name on first use), so single-process runs pay nothing.
//
// Grids are the program's matrices (rows 1..nrows, cells 1..ncols); a stack
// row holds the L + 1 levels of every cell one after another.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "framework/exact_sum.h"

namespace fluvor {

class modelobject;
struct ZoneSum;

// Runs of the run table "MPIHelper": process 0 sends every worker its cells;
// workers receive into their grid in place.
void MPIScatterGrid(modelobject& owner, int index, double** grid = nullptr);
// Workers send their cells; process 0 receives into its grid in place.
void MPIGatherGrid(modelobject& owner, int index, double** grid = nullptr);
// Process 0 returns a new whole grid (rows 1..nrows; its own cells from grid,
// the workers' cells received, nodata where no process owns a cell), freed by
// the caller with owner.free_matrix(copy, 1, nrows, 1, ncols). Workers, and
// runs with one process, get null.
double** MPIGatherGridCopy(modelobject& owner, int index, double** grid = nullptr);
// The same for a stack of the entry's level count, also with one process;
// freed with owner.free_matrix3d(copy, 1, nrows).
double*** MPIGatherStackCopy(modelobject& owner, int index, double*** stack = nullptr);
void MPIGatherStack(modelobject& owner, int index, double*** stack = nullptr);
// levelCount is taken from the entry when index > 0; with index <= 0 the stack
// and levelCount (> 0) must be given.
void MPIScatterStack(modelobject& owner, int index, double*** stack = nullptr, int levelCount = 0);

// Process 0's rows 1..nrows to every process, whose grid holds all rows too:
// for a grid every process reads at any cell.
void MPIBroadcastWholeGrid(modelobject& owner, double** grid);
// Process 0's marks of the cells of the grid (one a cell, row 1 first) to
// every process, whose vector takes their number.
void MPIBroadcastCellMarks(modelobject& owner, std::vector<char>& marks);

// Every process receives its halo strips from their owners and sends the
// strips its neighbours need. A negative index does nothing.
void MPIExchangeHalo(modelobject& owner, int index, double** grid = nullptr);
void MPIExchangeStackHalo(modelobject& owner, int index, double*** stack = nullptr);

// Spin-up with hydrologic response units: every cell of the model domain
// (the reference grid) that is no master takes the value of grid at its
// unit's master. A master may lie on another process: the masters' values
// are shared over all processes first. A cell whose unit has no master
// anywhere ends the run with errorCode. Does nothing without units.
void MPICopyUnitMasters(modelobject& owner, double** grid, int errorCode);

// Sums weightSum, valueSum and (with sumFifthField) areaSum of count + 1
// records over all processes into process 0's records; the others keep theirs.
void MPIReduceStatistics(modelobject& owner, ZoneSum* records, int count, bool sumFifthField);
// Sums count exact records over all processes, on every process: the
// totals are those one process adding every term would hold, whatever the
// decomposition.
void MPISumExactOverProcesses(modelobject& owner, ExactZoneSum* records, std::size_t count);
// The same for every record of several sets of records (vectors of records,
// or vectors of those), in one reduction.
template <typename Owner, typename... Sets>
void MPISumExactSetsOverProcesses(Owner& owner, Sets&... sets) {
    if (owner.processCount <= 1) return;
    std::vector<ExactZoneSum> flat;
    (ForEachRecord(sets, [&](ExactZoneSum& record) { flat.push_back(record); }), ...);
    MPISumExactOverProcesses(owner, flat.data(), flat.size());
    std::size_t next = 0;
    (ForEachRecord(sets, [&](ExactZoneSum& record) { record = flat[next++]; }), ...);
}
// Copies fields 1, 2 and 5 of count + 1 five-value records from process 0 to
// every process; fields 3 and 4 stay each process's own.
void MPIBroadcastRecords(modelobject& owner, ZoneSum* records, int count);

// The largest of every process's values, and the sums of count values over
// every process, on every process (a model's convergence test and counts).
double MPIMaxOverProcesses(modelobject& owner, double value);
void MPISumOverProcesses(modelobject& owner, double* values, int count);
// The largest of count values over every process, each on its own, on every
// process. A value that one process knows and the others give as -infinity
// arrives unchanged, whatever the order of the processes.
void MPIMaxOverProcesses(modelobject& owner, double* values, int count);

// Packed cells: a process's cells are those of rows 1..nrows within each row's
// valid columns whose mask value is above nodata and whose "MPIRegions" value
// is the process; counts[p] is how many process p has (the same table on every
// process). Gather: process 0 places the workers' values into target (into
// the value grid itself without target) and copies its own cells into target.
// With one process (or without the decomposition) every mask-valid cell is
// copied from the value grid into target, as the builds without MPI do.
void MPIGatherCellValues(modelobject& owner, int valueIndex, int maskIndex, const std::int64_t* counts,
                         double** target);
// Process 0 sends each worker the values of its cells; the worker places them.
void MPIScatterCellValues(modelobject& owner, int valueIndex, int maskIndex, const std::int64_t* counts);
// The same packed cells of one level of a registered stack, between every
// process's own cells and a whole grid of process 0 (target, source): the
// gather fills target, the scatter puts source's values into the stack on
// every process, process 0's own cells too. With one process (or without the
// decomposition) every mask-valid cell is copied between the two.
void MPIGatherStackLevel(modelobject& owner, int stackIndex, int level, int maskIndex, const std::int64_t* counts,
                         double** target);
void MPIScatterStackLevel(modelobject& owner, int stackIndex, int level, int maskIndex, const std::int64_t* counts,
                          double** source);

// Owns a whole copy made by MPIGatherGridCopy or MPIGatherStackCopy (null on
// the workers) and frees it at the end of its scope.
class GatheredGrid {
public:
    GatheredGrid(modelobject& owner, double** copy) : owner(owner), copy(copy) {}
    ~GatheredGrid();
    GatheredGrid(const GatheredGrid&) = delete;
    GatheredGrid& operator=(const GatheredGrid&) = delete;
    double** get() const { return copy; }

private:
    modelobject& owner;
    double** copy;
};

class GatheredStack {
public:
    GatheredStack(modelobject& owner, double*** copy) : owner(owner), copy(copy) {}
    ~GatheredStack();
    GatheredStack(const GatheredStack&) = delete;
    GatheredStack& operator=(const GatheredStack&) = delete;
    double*** get() const { return copy; }

private:
    modelobject& owner;
    double*** copy;
};

}  // namespace fluvor
