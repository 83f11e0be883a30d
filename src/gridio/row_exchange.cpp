/*
 * Moves grid and stack cells between process 0 and the processes that own them, swaps halo strips
 * between peers, and sums or broadcasts results. Ownership is read from "MPIRegions", which
 * RowsAreDistributed binds before the run and packed-cell moves use it. Both sides walk that grid
 * in the same row and column order, so messages carry values without positions. The processes must
 * therefore make the same calls in the same order, with matching level and cell counts, or a
 * message finds no partner.
 */
#include "gridio/row_exchange.h"

#include <algorithm>
#include <string>
#include <vector>

#include "framework/exact_sum.h"
#include "framework/model_object.h"
#include "framework/row_column_range.h"
#include "framework/zone_sum.h"
#include "gridio/grid_io_report.h"
#include "gridio/mpi_halo_strip.h"
#include "gridio/row_distribution.h"
#include "parallel/process.h"

namespace fluvor {

namespace {

// Reported when an entry has no data to exchange and when cell counts disagree with the mask.
constexpr int kLayoutCode = 120;
// Reported for a missing level count and for a level outside a stack.
constexpr int kNoLevelsCode = 1010;

void BindDecomposition(modelobject& owner) {
    if (!owner.gridTable) return;
    const auto bind = [&](double**& member, const char* gridName) {
        if (member) return;
        // Entry numbers start at 1, so 0 means the name was not found. The member then stays null
        // and is looked up again on the next call; once set, it is not looked up again.
        if (const int index = owner.FindGrid(gridName, true)) member = (*owner.gridTable)[index].grid;
    };
    bind(owner.mpiRegions, "MPIRegions");
    bind(owner.mpiStripTable, "MPIHelper");
}

bool Distributed(modelobject& owner) { return RowsAreDistributed(owner); }

// Entries run from 1 to GridTable::kFull. Other indices give null, which lets callers pass index 0
// together with a grid or stack that belongs to no entry.
GridEntry* EntryOf(modelobject& owner, int index) {
    if (!owner.gridTable || index < 1 || index > GridTable::kFull) return nullptr;
    return &(*owner.gridTable)[index];
}

// A grid passed by the caller wins over the one in the entry; the entry is consulted only when the
// argument is null. The result is null when neither has data, which RequireData then reports.
double** GridOf(modelobject& owner, int index, double** grid) {
    if (grid) return grid;
    GridEntry* e = EntryOf(owner, index);
    return e ? e->grid : nullptr;
}

double*** StackOf(modelobject& owner, int index, double*** stack) {
    if (stack) return stack;
    GridEntry* e = EntryOf(owner, index);
    return e ? e->stack : nullptr;
}

// The number of the last level, not a count of values: a cell holds this many plus one, because
// levels start at 0. An index without an entry gives 0, the same answer as for a stack of one
// level.
int LevelsOf(modelobject& owner, int index) {
    GridEntry* e = EntryOf(owner, index);
    return e ? static_cast<int>(e->levels) : 0;
}

// Serves the messages only; an index without an entry or an entry without a name gives an empty
// string.
std::string NameOf(modelobject& owner, int index) {
    GridEntry* e = EntryOf(owner, index);
    return e ? e->gridName.value_or("") : std::string();
}

// The owning process of a cell of "MPIRegions", -1 for a cell nobody owns.
inline int Owner(double value) { return value >= 0 ? static_cast<int>(value) : -1; }

// Visits, in the order both sides meet them, the runs this process moves:
// on process 0 every maximal run of one worker's cells in rows 1..nrows, with
// that worker as peer; on a worker every maximal run of its own cells in its
// own rows, with process 0 as peer. The runs are those of the run table,
// taken from "MPIRegions" itself, so a row may hold any number of them.
template <typename Visit>
void ForEachRun(const modelobject& owner, Visit&& visit) {
    // Process 0 scans all rows because it has to meet the runs of every worker, while a worker
    // scans only its own rows.
    const bool root = owner.processNumber == 0;
    const int from = root ? 1 : owner.firstOwnRow;
    const int to = root ? owner.nrows : owner.lastOwnRow;
    for (int r = std::max(1, from); r <= to; ++r) {
        const double* owners = owner.mpiRegions[r];
        if (!owners) continue;
        int c = 1;
        while (c <= owner.ncols) {
            // One scan step finds a maximal run of equal owners. For the owners 0 0 1 1 -1 2,
            // process 0 visits columns 3 to 4 with peer 1 and column 6 with peer 2, and worker 1
            // visits columns 3 to 4 with peer 0. Process 0's own run and the unowned cell move
            // nowhere.
            const int p = Owner(owners[c]);
            const int start = c;
            while (c <= owner.ncols && Owner(owners[c]) == p) ++c;
            if (root ? p > 0 : p == owner.processNumber) visit(r, start, c - start, root ? p : 0);
        }
    }
}

// Gathers (toRoot) or scatters the runs of a grid.
void MoveGridRuns(modelobject& owner, double** grid, bool toRoot) {
    // The row number is the message tag. Several runs of one worker in the same row share it and
    // are matched by their order from left to right, so both sides must see the same owners in
    // that row.
    const bool root = owner.processNumber == 0;
    ForEachRun(owner, [&](int r, int c, int n, int peer) {
        double* at = grid[r] + c;
        // Equal flags mean this side receives. Gathering (toRoot true) makes process 0 receive and
        // the workers send; scattering (toRoot false) turns both round.
        if (root == toRoot)
            parallel::receive(at, static_cast<std::size_t>(n), peer, r);
        else
            parallel::send(at, static_cast<std::size_t>(n), peer, r);
    });
}

void MoveStackRuns(modelobject& owner, double*** stack, int lastLevel, bool toRoot) {
    const bool root = owner.processNumber == 0;
    // All processes must pass the same lastLevel, since it sets the message length on both sides.
    // With lastLevel 3, a run of 5 cells is 4 * 5 = 20 values.
    const auto perCell = static_cast<std::size_t>(lastLevel + 1);
    ForEachRun(owner, [&](int r, int c, int n, int peer) {
        // The run is moved as one block from its first cell, which requires the levels of
        // neighbouring cells in a row to lie one after another in memory.
        double* at = stack[r][c];
        if (root == toRoot)
            parallel::receive(at, perCell * static_cast<std::size_t>(n), peer, r);
        else
            parallel::send(at, perCell * static_cast<std::size_t>(n), peer, r);
    });
}

// Callers use the data straight after this check, so it relies on ReportFatal not returning. Index
// 0 appears in the message with an empty name.
void RequireData(modelobject& owner, const void* data, int index, const char* operation) {
    if (data) return;
    ReportFatal(owner.writer, kLayoutCode, "FATAL: ", operation, ": entry ", index, " (", NameOf(owner, index),
                ") holds no data to exchange");
}

}  // namespace

// Process 0's grid stays as it is, and a worker receives only the cells it owns. Halo cells are
// not filled here; that takes a following MPIExchangeHalo.
void MPIScatterGrid(modelobject& owner, int index, double** grid) {
    if (!Distributed(owner)) return;
    grid = GridOf(owner, index, grid);
    RequireData(owner, grid, index, "MPIScatterGrid");
    MoveGridRuns(owner, grid, false);
}

// Gathers into process 0's grid itself: the workers' cells there are overwritten and cells without
// an owner keep their value. Use MPIGatherGridCopy where that grid must stay unchanged.
void MPIGatherGrid(modelobject& owner, int index, double** grid) {
    if (!Distributed(owner)) return;
    grid = GridOf(owner, index, grid);
    RequireData(owner, grid, index, "MPIGatherGrid");
    MoveGridRuns(owner, grid, true);
}

namespace {

// Process 0's whole copy of a grid, no-data where no process owns a cell
// (null on the workers, which send their cells when distributed).
double** GridCopy(modelobject& owner, double** grid, bool distributed) {
    // Workers have no copy to return, but must still send, because process 0 waits for their runs.
    if (owner.processNumber != 0) {
        if (distributed) MoveGridRuns(owner, grid, true);
        return nullptr;
    }
    const int nrows = owner.nrows, ncols = owner.ncols;
    double** copy = owner.matrix(1, nrows, 1, ncols, nrows);
    // Only cells owned by process 0 are taken from its grid. Workers' cells start as no-data here,
    // as do unowned cells and rows that are null in the grid or in the decomposition.
    for (int r = 1; r <= nrows; ++r) {
        const double* owners = owner.mpiRegions[r];
        for (int c = 1; c <= ncols; ++c)
            copy[r][c] = owners && owners[c] == 0 && grid[r] ? grid[r][c] : owner.nodata;
    }
    // Must follow the fill above, which would otherwise overwrite the received cells with no-data.
    if (distributed) MoveGridRuns(owner, copy, true);
    return copy;
}

}  // namespace

// Null on the workers, and on process 0 too when the rows are not distributed, so the caller must
// then use the grid itself. A copy that is returned belongs to the caller.
double** MPIGatherGridCopy(modelobject& owner, int index, double** grid) {
    if (!Distributed(owner)) return nullptr;
    grid = GridOf(owner, index, grid);
    RequireData(owner, grid, index, "MPIGatherGridCopy");
    return GridCopy(owner, grid, true);
}

namespace {

// Works as GridCopy does, with all levels of a cell copied or set to no-data together. It may also
// run without a decomposition, in which case process 0 copies the rows it has and nothing is
// received.
double*** StackCopy(modelobject& owner, double*** stack, int lastLevel, bool distributed) {
    if (owner.processNumber != 0) {
        if (distributed) MoveStackRuns(owner, stack, lastLevel, true);
        return nullptr;
    }
    const int nrows = owner.nrows, ncols = owner.ncols;
    double*** copy = owner.matrix3d(1, nrows, 0, ncols, lastLevel, nrows);
    for (int r = 1; r <= nrows; ++r) {
        const double* owners = owner.mpiRegions ? owner.mpiRegions[r] : nullptr;
        for (int c = 1; c <= ncols; ++c) {
            // Without a decomposition process 0 owns every cell it holds.
            const bool own = stack[r] && (owner.mpiRegions ? owners && owners[c] == 0 : true);
            if (own)
                std::copy_n(stack[r][c], lastLevel + 1, copy[r][c]);
            else
                std::fill_n(copy[r][c], lastLevel + 1, owner.nodata);
        }
    }
    if (distributed) MoveStackRuns(owner, copy, lastLevel, true);
    return copy;
}

}  // namespace

// Unlike MPIGatherGridCopy, this makes a copy on process 0 even with one process, so the result
// there does not depend on whether rows are distributed. The workers get null.
double*** MPIGatherStackCopy(modelobject& owner, int index, double*** stack) {
    // The test for distributed rows below reads mpiRegions directly, so the member has to be bound
    // first.
    BindDecomposition(owner);
    stack = StackOf(owner, index, stack);
    ReportEntry(owner.writer, "synchronising stack ", NameOf(owner, index), " for mpi-rank ", owner.processNumber);
    RequireData(owner, stack, index, "MPIGatherStackCopy");
    return StackCopy(owner, stack, LevelsOf(owner, index), owner.processCount > 1 && owner.mpiRegions);
}

// The level number comes from the caller, so the stack needs no entry in the grid table.
double*** GatherWholeStack(modelobject& owner, double*** stack, int lastLevel) {
    if (!WritesNoDataOutsideTheModelArea(owner) || !Distributed(owner)) return nullptr;
    return StackCopy(owner, stack, lastLevel, true);
}

double** GatherWholeGrid(modelobject& owner, double** grid) {
    if (!WritesNoDataOutsideTheModelArea(owner) || !Distributed(owner)) return nullptr;
    RequireData(owner, grid, 0, "GatherWholeGrid");
    return GridCopy(owner, grid, true);
}

double** OwnersToMask(modelobject& owner) {
    // A whole copy would only mask: the writer masks row by row instead.
    return WritesNoDataOutsideTheModelArea(owner) && !Distributed(owner) ? owner.mpiRegions : nullptr;
}

// Other routines call this before they read mpiRegions, because it is also what binds the member.
// The process count is tested first, so a single process does no lookup. The answer can change
// from false to true during a run, once the "MPIRegions" grid exists.
bool RowsAreDistributed(modelobject& owner) {
    if (owner.processCount <= 1) return false;
    BindDecomposition(owner);
    return owner.mpiRegions != nullptr;
}

bool WritesNoDataOutsideTheModelArea(modelobject& owner) {
    // The MPI program writes the same bytes on one process as on several:
    // there too only the cells process 0 owns are its own.
    if (!parallel::isMpiBuild() && owner.processCount <= 1) return false;
    BindDecomposition(owner);
    return owner.mpiRegions != nullptr;
}

// Gives the cells of a unit the value of the unit's master cell in two passes. A master cell, one
// where masters holds a unit number, files its value under that number; after the sum over the
// processes, the other cells fetch the value filed under their own unit. With count 3, a master of
// unit 2 holding 4.5 sets shared[2] to 4.5 and shared[5] to 1, and the unit's other cells then
// read 4.5.
void MPICopyUnitMasters(modelobject& owner, double** grid, int errorCode) {
    double** const units = owner.hruGrid;
    double** const masters = owner.masterHruGrid;
    // Unit numbers start at 1 and slot 0 stays unused, so a list of fewer than two entries names
    // no unit. With distributed rows the processes must agree on this return, because the sum
    // below needs all of them.
    if (!grid || !units || !masters || !owner.hruList || owner.hruList->size() < 2 || !owner.gridTable) return;
    const bool distributed = Distributed(owner);
    double** const domain = (*owner.gridTable)[1].grid;
    const double nodata = owner.nodata;
    const auto count = owner.hruList->size();
    // A cell counts when it lies in the model area, given by the first grid of the table, and
    // belongs to this process. Without the owner test, halo cells would be filed by two processes
    // and added twice.
    const auto owned = [&](int r, int c) {
        return grid[r] && domain && domain[r] && domain[r][c] != nodata &&
               (!distributed || owner.mpiRegions[r][c] == owner.processNumber);
    };
    const auto firstColumn = [&](int r) { return owner.rowColumnRange ? owner.rowColumnRange[r].firstColumn : 1; };
    const auto lastColumn = [&](int r) { return owner.rowColumnRange ? owner.rowColumnRange[r].lastColumn : owner.ncols; };
    // The masters' values, then a 1 for each master found. Other processes
    // add -0.0 and 0, which leave the owner's value exactly as it is.
    std::vector<double> shared(2 * count, -0.0);
    double* const values = shared.data();
    double* const found = shared.data() + count;
    std::fill_n(found, count, 0.0);
    for (int r = owner.firstOwnRow; r <= owner.lastOwnRow; ++r)
        for (int c = firstColumn(r); c <= lastColumn(r); ++c) {
            if (!owned(r, c) || masters[r][c] == nodata) continue;
            const double unit = masters[r][c];
            // The range is tested on the double before it becomes an index; a value that is not a
            // number fails the comparison and is skipped.
            if (unit >= 1 && unit < static_cast<double>(count)) {
                values[static_cast<std::size_t>(unit)] = grid[r][c];
                found[static_cast<std::size_t>(unit)] = 1;
            }
        }
    // Has to come between the passes, because a unit's master may lie on another process than its
    // other cells. The sum returns a master's value only if no two processes file one for the same
    // unit.
    if (distributed) parallel::allReduceSum(shared.data(), shared.size());
    // A plain copy: one pass on one thread costs less than starting the
    // threads of a parallel loop, which the models call for several grids a
    // step.
    for (int r = owner.firstOwnRow; r <= owner.lastOwnRow; ++r)
        for (int c = firstColumn(r); c <= lastColumn(r); ++c) {
            if (!owned(r, c) || masters[r][c] != nodata) continue;
            const double unit = units[r][c];
            // Written as a negated condition so that a unit that is not a number ends here as
            // well, before it is used as an index.
            if (!(unit >= 1 && unit < static_cast<double>(count) && found[static_cast<std::size_t>(unit)] > 0))
                ReportFatal(owner.writer, errorCode, "FATAL: the hydrologic response unit ", unit,
                            " of the cell in row ", r, ", column ", c, " names no master cell of ", owner.name);
            grid[r][c] = values[static_cast<std::size_t>(unit)];
        }
}

// The bounds are those GridCopy allocated with, so the owner must outlive this object and keep its
// row and column counts. There is no copy to free on the workers or when nothing was gathered.
GatheredGrid::~GatheredGrid() {
    if (copy) owner.free_matrix(copy, 1, owner.nrows, 1, owner.ncols);
}

GatheredStack::~GatheredStack() {
    if (copy) owner.free_matrix3d(copy, 1, owner.nrows);
}

// Receives into process 0's own stack, which must therefore have storage for the workers' cells as
// well. MPIGatherStackCopy avoids that by allocating a whole stack.
void MPIGatherStack(modelobject& owner, int index, double*** stack) {
    if (!Distributed(owner)) return;
    stack = StackOf(owner, index, stack);
    ReportEntry(owner.writer, "synchronising stack ", NameOf(owner, index), " for mpi-rank ", owner.processNumber);
    RequireData(owner, stack, index, "MPIGatherStack");
    MoveStackRuns(owner, stack, LevelsOf(owner, index), true);
}

void MPIScatterStack(modelobject& owner, int index, double*** stack, int levelCount) {
    if (!Distributed(owner)) return;
    // An entry supplies its own level number and overrides the argument. Without an entry the
    // caller must pass both the stack and a level number other than 0. The number is that of the
    // last level: 3 moves 4 values a cell.
    if (index > 0) {
        levelCount = LevelsOf(owner, index);
        stack = StackOf(owner, index, stack);
        ReportEntry(owner.writer, "re-distributing stack ", NameOf(owner, index), " for mpi-rank ",
                    owner.processNumber);
    } else if (levelCount == 0) {
        ReportFatal(owner.writer, kNoLevelsCode,
                    "FATAL: no level-count given as (optional) parameter to MPIScatterStack. Please report to the "
                    "author.");
    }
    RequireData(owner, stack, index, "MPIScatterStack");
    MoveStackRuns(owner, stack, levelCount, false);
}

// Takes 0 as a valid last level, a stack of one level, which MPIScatterStack refuses when it is
// called without an entry.
void ScatterWholeStack(modelobject& owner, double*** stack, int lastLevel) {
    if (!Distributed(owner)) return;
    MoveStackRuns(owner, stack, lastLevel, false);
}

// Copies the edge cells this process owns into the halo cells of its peers and fetches theirs.
// Call it after the own cells are up to date, as the peers get the values held at this moment.
// Each strip sent needs a strip of the same row and length in the peer's receive list. A negative
// index turns the exchange off.
void MPIExchangeHalo(modelobject& owner, int index, double** grid) {
    if (owner.processCount <= 1 || index < 0 || !owner.receiveStrips || !owner.sendStrips) return;
    if (owner.receiveStrips->empty() && owner.sendStrips->empty()) return;
    grid = GridOf(owner, index, grid);
    RequireData(owner, grid, index, "MPIExchangeHalo");
    parallel::Exchange exchange;
    for (const MPIHaloStrip& s : *owner.receiveStrips)
        exchange.receive(grid[s.row] + s.firstColumn, static_cast<std::size_t>(s.cellCount), s.peer, s.row);
    for (const MPIHaloStrip& s : *owner.sendStrips)
        exchange.send(grid[s.row] + s.firstColumn, static_cast<std::size_t>(s.cellCount), s.peer, s.row);
    // The halo cells may be read, and the sent cells changed, only after this returns.
    exchange.wait();
}

void MPIExchangeStackHalo(modelobject& owner, int index, double*** stack) {
    if (owner.processCount <= 1 || !owner.receiveStrips || !owner.sendStrips) return;
    if (owner.receiveStrips->empty() && owner.sendStrips->empty()) return;
    stack = StackOf(owner, index, stack);
    RequireData(owner, stack, index, "MPIExchangeStackHalo");
    // The level number is read from the entry even when the caller passes the stack, so index must
    // name the entry that describes it; index 0 would move only one value a cell.
    const auto perCell = static_cast<std::size_t>(LevelsOf(owner, index) + 1);
    parallel::Exchange exchange;
    // All strips carry tag 0, unlike the grid exchange with its row tags. Strips between two
    // processes are thus matched by order, and one side's send list must follow the same order as
    // the other side's receive list.
    for (const MPIHaloStrip& s : *owner.sendStrips)
        exchange.send(stack[s.row][s.firstColumn], perCell * static_cast<std::size_t>(s.cellCount), s.peer, 0);
    for (const MPIHaloStrip& s : *owner.receiveStrips)
        exchange.receive(stack[s.row][s.firstColumn], perCell * static_cast<std::size_t>(s.cellCount), s.peer, 0);
    exchange.wait();
}

namespace {

// Fields 1, 2 and 5 of count + 1 records, three doubles a record.
std::vector<double> SummedFields(const ZoneSum* records, int count) {
    // Records 0 to count are packed, one more than count says. With count 4 that makes 15 values,
    // and record 2 takes places 6 to 8.
    std::vector<double> fields(3 * (static_cast<std::size_t>(count) + 1));
    for (std::size_t i = 0; i < fields.size() / 3; ++i) {
        fields[3 * i] = records[i].weightSum;
        fields[3 * i + 1] = records[i].valueSum;
        fields[3 * i + 2] = records[i].areaSum;
    }
    return fields;
}

// With fifth false, areaSum keeps the value it had, although the message carried it.
void PutSummedFields(const std::vector<double>& fields, ZoneSum* records, bool fifth) {
    for (std::size_t i = 0; i < fields.size() / 3; ++i) {
        records[i].weightSum = fields[3 * i];
        records[i].valueSum = fields[3 * i + 1];
        if (fifth) records[i].areaSum = fields[3 * i + 2];
    }
}

}  // namespace

// Only process 0 receives the totals; the workers keep their partial sums until something such as
// MPIBroadcastRecords replaces them. All processes must pass the same count, as it sets the length
// of the sum.
void MPIReduceStatistics(modelobject& owner, ZoneSum* records, int count, bool sumFifthField) {
    if (owner.processCount <= 1 || !records || count < 0) return;
    std::vector<double> sums = SummedFields(records, count);
    parallel::allReduceSum(sums.data(), sums.size());
    if (owner.processNumber == 0) PutSummedFields(sums, records, sumFifthField);
}

// Here count is the number of records, not the highest index, and every process ends with the
// totals. Each sum is packed into kPackedSize doubles that are added place by place, which relies
// on the packed form staying valid under such addition.
void MPISumExactOverProcesses(modelobject& owner, ExactZoneSum* records, std::size_t count) {
    if (owner.processCount <= 1 || !records || count == 0) return;
    constexpr std::size_t kPacked = 3 * ExactSum::kPackedSize;
    std::vector<double> packed(count * kPacked);
    for (std::size_t k = 0; k < count; ++k) {
        records[k].weight.Pack(&packed[k * kPacked]);
        records[k].value.Pack(&packed[k * kPacked + ExactSum::kPackedSize]);
        records[k].area.Pack(&packed[k * kPacked + 2 * ExactSum::kPackedSize]);
    }
    parallel::allReduceSum(packed.data(), packed.size());
    for (std::size_t k = 0; k < count; ++k) {
        records[k].weight.Unpack(&packed[k * kPacked]);
        records[k].value.Unpack(&packed[k * kPacked + ExactSum::kPackedSize]);
        records[k].area.Unpack(&packed[k * kPacked + 2 * ExactSum::kPackedSize]);
    }
}

double MPIMaxOverProcesses(modelobject& owner, double value) {
    if (owner.processCount > 1) parallel::allReduceMax(&value, 1);
    return value;
}

// The totals replace the values on all processes, so a second call would add up the totals again.
void MPISumOverProcesses(modelobject& owner, double* values, int count) {
    if (owner.processCount > 1 && count > 0) parallel::allReduceSum(values, static_cast<std::size_t>(count));
}

void MPIMaxOverProcesses(modelobject& owner, double* values, int count) {
    if (owner.processCount > 1 && count > 0) parallel::allReduceMax(values, static_cast<std::size_t>(count));
}

// Needs rows 1 to nrows in full on every process, workers included, because columns 1 to ncols of
// each are both read and overwritten.
void MPIBroadcastWholeGrid(modelobject& owner, double** grid) {
    if (owner.processCount <= 1 || !grid) return;
    const std::size_t ncols = static_cast<std::size_t>(owner.ncols);
    std::vector<double> cells(static_cast<std::size_t>(owner.nrows) * ncols);
    // Rows are laid end to end from row 1: with 10 columns, row 3 starts at place 20. The start of
    // row r + 1 also serves as the end of row r, which holds for the last row too.
    const auto row = [&](int r) { return cells.begin() + static_cast<std::ptrdiff_t>((r - 1) * ncols); };
    for (int r = 1; r <= owner.nrows; ++r) std::copy(grid[r] + 1, grid[r] + 1 + ncols, row(r));
    parallel::broadcast(cells.data(), cells.size());
    for (int r = 1; r <= owner.nrows; ++r) std::copy(row(r), row(r + 1), grid[r] + 1);
}

void MPIBroadcastCellMarks(modelobject& owner, std::vector<char>& marks) {
    if (owner.processCount <= 1) return;
    // The processes that receive may hold a vector of another size, so all are brought to one mark
    // a cell before the transfer.
    marks.resize(static_cast<std::size_t>(owner.nrows) * static_cast<std::size_t>(owner.ncols));
    parallel::broadcast(marks.data(), marks.size());
}

// Replaces all three summed fields of records 0 to count, areaSum included; other fields of a
// record are not touched.
void MPIBroadcastRecords(modelobject& owner, ZoneSum* records, int count) {
    if (owner.processCount <= 1 || !records || count < 0) return;
    std::vector<double> fields = SummedFields(records, count);
    parallel::broadcast(fields.data(), fields.size());
    PutSummedFields(fields, records, true);
}

namespace {

// Visits the mask-valid cells in packing order with the process owning each
// (0 for every cell without a decomposition).
template <typename Visit>
void ForEachPackedCell(const modelobject& owner, double** mask, bool distributed, Visit&& visit) {
    // This order is the packing rule: sender and receiver both derive a value's place in the
    // buffer from it. A change to the loops, the column ranges or the skips has to hold for both
    // sides at once.
    for (int r = 1; r <= owner.nrows; ++r) {
        const double* maskRow = mask[r];
        const double* owners = distributed ? owner.mpiRegions[r] : nullptr;
        if (!maskRow || (distributed && !owners)) continue;
        const RowColumnRange range =
            owner.rowColumnRange ? owner.rowColumnRange[r] : RowColumnRange{1, owner.ncols};
        for (int c = std::max(1, range.firstColumn); c <= range.lastColumn; ++c) {
            // Only values above no-data count as valid; a mask value that is not a number fails
            // the comparison and is skipped too.
            if (!(maskRow[c] > owner.nodata)) continue;
            const int p = distributed ? Owner(owners[c]) : 0;
            if (p >= 0) visit(r, c, p);
        }
    }
}

[[noreturn]] void CountMismatch(modelobject& owner, const char* operation, int process, std::int64_t found,
                                std::int64_t expected) {
    ReportFatal(owner.writer, kLayoutCode, "FATAL: ", operation, ": process ", process, " has ", found,
                " cells in the mask, the cell counts give ", expected);
}

// Fails unless every process's count matches the cells found for it.
void CheckCounts(modelobject& owner, const char* operation, const std::vector<std::int64_t>& found,
                 const std::int64_t* counts, int only) {
    // A negative only checks all processes, as process 0 needs before it exchanges with them; a
    // worker passes its own number, since it moves no other cells.
    for (int p = 0; p < owner.processCount; ++p)
        if ((only < 0 || p == only) && found[static_cast<std::size_t>(p)] != counts[p])
            CountMismatch(owner, operation, p, found[static_cast<std::size_t>(p)], counts[p]);
}

std::vector<std::int64_t> CellsFound(const modelobject& owner, double** mask) {
    // Cells whose owner number is not below the process count are left out of the tally.
    std::vector<std::int64_t> found(static_cast<std::size_t>(owner.processCount), 0);
    ForEachPackedCell(owner, mask, true, [&](int, int, int p) {
        if (p < owner.processCount) ++found[static_cast<std::size_t>(p)];
    });
    return found;
}

}  // namespace

namespace {

// The packed-cell exchange on any cells: own(r, c) is the value of a cell of
// this process (a grid's, or a stack level's), whole the grid process 0
// gathers into or scatters from (null: gather into own's cells, scatter from
// them). Without the decomposition every mask-valid cell moves between own
// and whole when both differ.
template <typename Own>
void GatherPackedCells(modelobject& owner, double** mask, const std::int64_t* counts, const char* operation,
                       Own&& own, double** whole) {
    if (!Distributed(owner)) {
        if (!whole || !mask) return;
        ForEachPackedCell(owner, mask, false, [&](int r, int c, int) { whole[r][c] = own(r, c); });
        return;
    }
    const std::vector<std::int64_t> found = CellsFound(owner, mask);
    const int me = owner.processNumber;
    if (me != 0) {
        // Checked before anything is sent, because the counts size the buffers on both sides: a
        // different number of cells would shift values to wrong cells or run past a buffer.
        CheckCounts(owner, operation, found, counts, me);
        std::vector<double> buffer;
        buffer.reserve(static_cast<std::size_t>(counts[me]));
        ForEachPackedCell(owner, mask, true, [&](int r, int c, int p) {
            if (p == me) buffer.push_back(own(r, c));
        });
        parallel::send(buffer.data(), buffer.size(), 0, me);
        return;
    }
    CheckCounts(owner, operation, found, counts, -1);
    std::vector<std::vector<double>> buffers(static_cast<std::size_t>(owner.processCount));
    // Each worker sends one message, tagged with its own number, and its length is known from
    // counts.
    for (int w = 1; w < owner.processCount; ++w) {
        buffers[static_cast<std::size_t>(w)].resize(static_cast<std::size_t>(counts[w]));
        parallel::receive(buffers[static_cast<std::size_t>(w)].data(), buffers[static_cast<std::size_t>(w)].size(),
                          w, w);
    }
    // One read position for each worker. If the packed cells belong to 1, 2, 1, they take value 0
    // of worker 1, value 0 of worker 2 and value 1 of worker 1.
    std::vector<std::size_t> next(static_cast<std::size_t>(owner.processCount), 0);
    ForEachPackedCell(owner, mask, true, [&](int r, int c, int p) {
        // Without a whole grid, process 0's own cells are already in place.
        if (p == 0) {
            if (whole) whole[r][c] = own(r, c);
            return;
        }
        const double v = buffers[static_cast<std::size_t>(p)][next[static_cast<std::size_t>(p)]++];
        (whole ? whole[r][c] : own(r, c)) = v;
    });
}

template <typename Own>
void ScatterPackedCells(modelobject& owner, double** mask, const std::int64_t* counts, const char* operation,
                        Own&& own, double** whole) {
    // On process 0 the values come from the whole grid if there is one, otherwise from the cells
    // that own refers to.
    const auto from = [&](int r, int c) { return whole ? whole[r][c] : own(r, c); };
    if (!Distributed(owner)) {
        if (!whole || !mask) return;
        ForEachPackedCell(owner, mask, false, [&](int r, int c, int) { own(r, c) = whole[r][c]; });
        return;
    }
    const std::vector<std::int64_t> found = CellsFound(owner, mask);
    const int me = owner.processNumber;
    if (me != 0) {
        CheckCounts(owner, operation, found, counts, me);
        std::vector<double> buffer(static_cast<std::size_t>(counts[me]));
        parallel::receive(buffer.data(), buffer.size(), 0, me);
        std::size_t next = 0;
        // The buffer holds this worker's cells only, so the position advances only on cells it
        // owns.
        ForEachPackedCell(owner, mask, true, [&](int r, int c, int p) {
            if (p == me) own(r, c) = buffer[next++];
        });
        return;
    }
    CheckCounts(owner, operation, found, counts, -1);
    std::vector<std::vector<double>> buffers(static_cast<std::size_t>(owner.processCount));
    for (int w = 1; w < owner.processCount; ++w) buffers[static_cast<std::size_t>(w)].reserve(
        static_cast<std::size_t>(counts[w]));
    // One pass fills the buffers of all workers in packing order, and sending starts after it.
    // Process 0's own cells are copied directly, and only when they come from a separate whole
    // grid.
    ForEachPackedCell(owner, mask, true, [&](int r, int c, int p) {
        if (p > 0 && p < owner.processCount)
            buffers[static_cast<std::size_t>(p)].push_back(from(r, c));
        else if (p == 0 && whole)
            own(r, c) = whole[r][c];
    });
    for (int w = 1; w < owner.processCount; ++w)
        parallel::send(buffers[static_cast<std::size_t>(w)].data(), buffers[static_cast<std::size_t>(w)].size(), w, w);
}

// The level of a stack entry's cells, checked to exist when the rows are
// distributed (with one process a missing stack moves nothing).
double*** StackLevelOf(modelobject& owner, int stackIndex, int level, const char* operation) {
    // Valid levels run from 0 to the entry's level number inclusive. The result can be null only
    // when the rows are not distributed, and the callers then return without moving anything.
    double*** stack = StackOf(owner, stackIndex, nullptr);
    if (Distributed(owner)) RequireData(owner, stack, stackIndex, operation);
    if (stack && (level < 0 || level > LevelsOf(owner, stackIndex)))
        ReportFatal(owner.writer, kNoLevelsCode, "FATAL: ", operation, ": entry ", stackIndex, " (",
                    NameOf(owner, stackIndex), ") has no level ", level);
    return stack;
}

}  // namespace

void MPIGatherCellValues(modelobject& owner, int valueIndex, int maskIndex, const std::int64_t* counts,
                         double** target) {
    double** values = GridOf(owner, valueIndex, nullptr);
    double** mask = GridOf(owner, maskIndex, nullptr);
    // Without distributed rows there is work only if a target is given, since the values are
    // already in their own grid. With distributed rows a null target makes process 0 gather into
    // the value grid itself.
    if (!Distributed(owner) && (!target || !values || !mask)) return;
    if (Distributed(owner)) {
        RequireData(owner, values, valueIndex, "MPIGatherCellValues");
        RequireData(owner, mask, maskIndex, "MPIGatherCellValues");
    }
    GatherPackedCells(owner, mask, counts, "MPIGatherCellValues",
                      [&](int r, int c) -> double& { return values[r][c]; }, target);
}

// Reads from and writes to the same entry: process 0 sends the workers' cells out of its value
// grid, and each worker stores them in its own.
void MPIScatterCellValues(modelobject& owner, int valueIndex, int maskIndex, const std::int64_t* counts) {
    if (!Distributed(owner)) return;
    double** values = GridOf(owner, valueIndex, nullptr);
    double** mask = GridOf(owner, maskIndex, nullptr);
    RequireData(owner, values, valueIndex, "MPIScatterCellValues");
    RequireData(owner, mask, maskIndex, "MPIScatterCellValues");
    ScatterPackedCells(owner, mask, counts, "MPIScatterCellValues",
                       [&](int r, int c) -> double& { return values[r][c]; }, nullptr);
}

void MPIGatherStackLevel(modelobject& owner, int stackIndex, int level, int maskIndex, const std::int64_t* counts,
                         double** target) {
    double*** stack = StackLevelOf(owner, stackIndex, level, "MPIGatherStackLevel");
    double** mask = GridOf(owner, maskIndex, nullptr);
    if (!Distributed(owner) && (!stack || !mask)) return;
    if (Distributed(owner)) {
        RequireData(owner, mask, maskIndex, "MPIGatherStackLevel");
        // Process 0's stack holds its own rows only.
        if (owner.processNumber == 0) RequireData(owner, target, stackIndex, "MPIGatherStackLevel");
    }
    // The accessor fixes the level, so the grid routine handles one level of the stack as if it
    // were a grid.
    GatherPackedCells(owner, mask, counts, "MPIGatherStackLevel",
                      [&](int r, int c) -> double& { return stack[r][c][level]; }, target);
}

// The reverse of MPIGatherStackLevel: process 0 reads the level from source and also fills its own
// stack cells from it. The workers do not use source and may pass null.
void MPIScatterStackLevel(modelobject& owner, int stackIndex, int level, int maskIndex, const std::int64_t* counts,
                          double** source) {
    double*** stack = StackLevelOf(owner, stackIndex, level, "MPIScatterStackLevel");
    double** mask = GridOf(owner, maskIndex, nullptr);
    if (!Distributed(owner) && (!stack || !mask)) return;
    if (Distributed(owner)) {
        RequireData(owner, mask, maskIndex, "MPIScatterStackLevel");
        if (owner.processNumber == 0) RequireData(owner, source, stackIndex, "MPIScatterStackLevel");
    }
    ScatterPackedCells(owner, mask, counts, "MPIScatterStackLevel",
                       [&](int r, int c) -> double& { return stack[r][c][level]; }, source);
}

}  // namespace fluvor
