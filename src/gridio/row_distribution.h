// Where the grid and stack readers hand what process 0 read whole to the
// processes that own the rows, and fill the halo rows of a grid. With one
// process, or before the domain decomposition exists, there is nothing to move.
#pragma once

namespace fluvor {

class modelobject;

void ScatterWholeGrid(modelobject& owner, double** grid);
void ExchangeGridHalo(modelobject& owner, double** grid);
// lastLevel: levels 0..lastLevel of every cell (0 is a stack of one level).
void ScatterWholeStack(modelobject& owner, double*** stack, int lastLevel);

// A whole copy of a stack of levels 0..lastLevel for process 0 to write (null
// on the workers), or null when nothing is distributed; freed by the caller.
double*** GatherWholeStack(modelobject& owner, double*** stack, int lastLevel);

}  // namespace fluvor
