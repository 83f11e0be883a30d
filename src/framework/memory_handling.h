// The root of every model object: the module's name, its diagnostics writer and
// the allocation of the two array shapes the whole program computes on.
//
// A 2-D array (grid) is a row-pointer array indexed by row; each present row is
// a run of doubles indexed by column (column 0 exists but grids use 1..ncols).
// Rows are not allocated one by one: consecutive rows share a few large blocks,
// so that rows stay contiguous and no single allocation reaches 2^31 bytes; a
// grid of at least 2 MiB below that limit takes its blocks from one mapping.
// A 3-D array (stack) has per row a column-pointer array and one block holding
// the levels of every cell of the row.
//
// Every allocation is zero-filled; every failure is fatal and reported through
// the writer in the program's convention before an int exit code is thrown.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "framework/diag_writer.h"

namespace fluvor {

// Number of rows in each contiguous block of a 2-D array with these bounds, in
// row order. matrix() and free_matrix() both walk this partition, so a matrix
// is released exactly as it was allocated. Empty when lastRow < firstRow.
std::vector<long> MatrixBlockRows(long firstRow, long lastRow, long lastCol);

class memory_handling {
public:
    memory_handling() = default;
    virtual ~memory_handling() = default;

    memory_handling(const memory_handling&) = delete;
    memory_handling& operator=(const memory_handling&) = delete;

    // Stack m[row][col][level] with levels 0..lastLevel. Rows firstRow..lastRow
    // are present; the row-pointer array has rowArraySize + 1 entries (lastRow
    // + 1 when rowArraySize is below 1). Entry 0 of every column-pointer array
    // holds the row's block; columns firstCol..lastCol point into it.
    virtual double*** matrix3d(long firstRow, long lastRow, long firstCol, long lastCol, long lastLevel,
                               long rowArraySize);
    // Releases a stack made by matrix3d; a null array is ignored.
    virtual void free_matrix3d(double*** array, long firstRow, long lastRow);
    // Grid m[row][col] with columns 0..lastCol (firstCol is accepted and
    // ignored: rows always start at column 0), rows firstRow..lastRow present.
    virtual double** matrix(long firstRow, long lastRow, long firstCol, long lastCol, long rowArraySize);
    // Releases a grid made by matrix; needs the firstRow, lastRow and lastCol of
    // the allocation. A null array is ignored.
    virtual void free_matrix(double** array, long firstRow, long lastRow, long firstCol, long lastCol);
    // size zeroed bytes, released with std::free; failure calls memory_error.
    virtual void* alloc_memory(std::size_t size, int code);
    // Reports an allocation failure of this module and throws 81.
    [[noreturn]] virtual void memory_error(int code);
    // Smallest p with 2^p >= x (0 for x not above 1).
    virtual double log2_count(double x);

    int initialised = 0;
    DiagWriter* writer = nullptr;
    // The module name used in messages.
    std::string name;

protected:
    // Writes the parts of one diagnostics entry (the caller ends it with
    // "[end-entry]"); objects made without a writer stay silent.
    template <typename... Parts>
    void WriteEntry(const Parts&... parts) const {
        if (writer) (*writer << ... << parts);
    }
};

}  // namespace fluvor
