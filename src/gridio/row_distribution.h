// Where the grid and stack readers hand what process 0 read whole to the
// processes that own the rows, and fill the halo rows of a grid. With one
// process there is nothing to move. The exchange itself, over the strips of
// the MPI decomposition, belongs to the row exchange between processes; until
// it is built, a read that would need it across several processes ends with a
// FATAL message and code 120 rather than leaving rows unfilled.
#pragma once

namespace fluvor {

class modelobject;

// Ends the run (120) when owner runs on several processes: for what needs the
// exchange and has no other way.
void RequireRowExchange(modelobject& owner);

void ScatterWholeGrid(modelobject& owner, double** grid);
void ExchangeGridHalo(modelobject& owner, double** grid);
void ScatterWholeStack(modelobject& owner, double*** stack, int lastLevel);

}  // namespace fluvor
