// The valid columns of one grid row: loops over a row's cells run from
// firstColumn to lastColumn. A row without valid cells holds (0, -1), so such a
// loop does nothing. Grids keep one pair per row index 0 to nrows.
#pragma once

namespace fluvor {

struct RowColumnRange {
    int firstColumn = 0;
    int lastColumn = -1;
};

// The MPI distribution ships each row's range as two contiguous ints.
static_assert(sizeof(RowColumnRange) == 2 * sizeof(int));

}  // namespace fluvor
