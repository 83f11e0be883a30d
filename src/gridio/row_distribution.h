// Where the grid and stack readers hand what process 0 read whole to the
// processes that own the rows, and fill the halo rows of a grid. With one
// process, or before the domain decomposition exists, there is nothing to move.
#pragma once

#include <string>

namespace fluvor {

class modelobject;

void ScatterWholeGrid(modelobject& owner, double** grid);
void ExchangeGridHalo(modelobject& owner, double** grid);
// lastLevel: levels 0..lastLevel of every cell (0 is a stack of one level).
void ScatterWholeStack(modelobject& owner, double*** stack, int lastLevel);

// True when cells move at all: several processes and the decomposition grids
// (bound by name on first use).
bool RowsAreDistributed(modelobject& owner);

// Writes a binary stack with every process writing its own cells into the
// one file (process 0 the header and the cells nobody owns); false, having
// done nothing, when the rows are not distributed. Collective.
bool WriteBinaryStackShared(modelobject& owner, const std::string& path, double*** stack, int lastLevel,
                            bool asDouble);

// Whether a grid or stack file written whole holds no-data where no process
// owns a cell (outside the model area): in the MPI program on any number of
// processes, once the decomposition exists. fluvorvzo64 writes the values it
// holds there.
bool WritesNoDataOutsideTheModelArea(modelobject& owner);

// A whole copy of a stack of levels 0..lastLevel for process 0 to write, with
// no-data where no process owns a cell (null on the workers), or null when
// the stack is written as it is: where no-data goes outside the model area
// without cells to move (one process), the writer masks the cells itself
// (OwnersToMask). Freed by the caller. Collective with several processes.
double*** GatherWholeStack(modelobject& owner, double*** stack, int lastLevel);

// The same for a grid.
double** GatherWholeGrid(modelobject& owner, double** grid);

// The owners a write of process 0's own grid or stack masks with (see
// grid_file_writer.h): the decomposition where no-data goes outside the model
// area and nothing is gathered (one process), else null.
double** OwnersToMask(modelobject& owner);

// As modelobject::WriteGridFile (WriteGridFileMasked with masked) and
// WriteStackFile in the object's output format, writing no-data where owners
// (when given) mark a cell that process 0 does not own.
void WriteOwnCellsOfGrid(modelobject& object, const std::string& fileName, double** grid, bool masked,
                         double** owners);
void WriteOwnCellsOfStack(modelobject& object, const std::string& fileName, double*** stack, int lastLevel,
                          double** owners);

// Writes a stack of levels 0..lastLevel in the configured output format with
// every process's cells: binary stacks every process for its own cells, ASCII
// and netCDF stacks process 0 from a whole copy (on one process from the stack
// itself, masked as it is written). Collective with several processes.
void WriteWholeStack(modelobject& owner, const std::string& name, double*** stack, int lastLevel);

// Writes a grid with every process's cells, in the configured output format:
// process 0 from a whole copy (no-data where no process owns a cell; on one
// process from the grid itself, masked as it is written), the workers only
// send. Collective with several processes.
void WriteWholeGrid(modelobject& owner, const std::string& name, double** grid);

}  // namespace fluvor
