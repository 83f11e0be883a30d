#include "framework/memory_handling.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include <sys/mman.h>

namespace fluvor {

namespace {

// No block may reach 2^31 bytes; the allocator's own bookkeeping is reckoned
// at 24 bytes per block.
constexpr double kMaxBlockBytes = 2147480000.0;
constexpr double kBlockOverhead = 24.0;

double SmallestPowerOfTwoExponent(double x) {
    if (std::isinf(x)) return std::numeric_limits<double>::infinity();
    double p = 0;
    // Halving is exact in binary, so the count is exact too.
    while (x > 1) {
        x /= 2;
        ++p;
    }
    return p;
}

long RowWidth(long lastCol) { return std::max(lastCol + 1, 0L); }

bool RowTooLong(long lastCol) { return 8.0 * RowWidth(lastCol) + kBlockOverhead > kMaxBlockBytes; }

// Entries of a row-pointer array. A size below lastRow would let the rows be
// written past the array's end, so the larger of the two is taken.
std::size_t RowArrayEntries(long lastRow, long rowArraySize) {
    const long size = rowArraySize >= 1 ? std::max(rowArraySize, lastRow) : lastRow;
    return static_cast<std::size_t>(std::max(size, 0L)) + 1;
}

// Blocks from this size on come straight from the kernel in huge pages where
// it has them: a new grid is touched first by the loop that fills it, and with
// small pages every 4 KiB of it costs a page fault of its own.
constexpr std::size_t kMappedBlockBytes = std::size_t{2} << 20;

std::size_t BlockBytes(long values) { return static_cast<std::size_t>(std::max(values, 1L)) * sizeof(double); }

// A zeroed block of values doubles, or null.
double* AllocateBlock(long values) {
    const std::size_t bytes = BlockBytes(values);
    if (bytes < kMappedBlockBytes) return static_cast<double*>(std::calloc(bytes, 1));
    void* block = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) return nullptr;
    // Only advice: without huge pages the block is as good as any other.
    ::madvise(block, bytes, MADV_HUGEPAGE);
    return static_cast<double*>(block);
}

void ReleaseBlock(double* block, long values) {
    if (!block) return;
    const std::size_t bytes = BlockBytes(values);
    if (bytes < kMappedBlockBytes)
        std::free(block);
    else
        ::munmap(block, bytes);
}

long GridValues(const std::vector<long>& blocks, long width) {
    long values = 0;
    for (const long count : blocks) values += count * width;
    return values;
}

// A grid of at least one huge page and below the block limit takes all its
// blocks from one mapping: the small blocks at its end would otherwise each
// come from the C library in small pages, and a third of a grid's first touch
// faulted 4 KiB at a time.
bool InOneMapping(long values) {
    const std::size_t bytes = BlockBytes(values);
    return bytes >= kMappedBlockBytes && static_cast<double>(bytes) + kBlockOverhead <= kMaxBlockBytes;
}

// Frees the blocks of a grid through the pointers of their first rows (null for
// blocks never obtained), then the row-pointer array.
void ReleaseRowBlocks(double** rows, long firstRow, const std::vector<long>& blocks, long width) {
    const long values = GridValues(blocks, width);
    if (InOneMapping(values)) {
        ReleaseBlock(rows[firstRow], values);
        rows[firstRow] = nullptr;
    } else {
        long row = firstRow;
        for (const long count : blocks) {
            ReleaseBlock(rows[row], count * width);
            rows[row] = nullptr;
            row += count;
        }
    }
    std::free(rows);
}

}  // namespace

std::vector<long> MatrixBlockRows(long firstRow, long lastRow, long lastCol) {
    std::vector<long> blocks;
    if (lastRow < firstRow) return blocks;
    const double rowBytes = 8.0 * RowWidth(lastCol);
    if (rowBytes <= 0) {
        blocks.push_back(lastRow - firstRow + 1);
        return blocks;
    }
    // The whole matrix plus one row; the tail goes into a single block once it
    // is at most a tenth of that.
    const double total = rowBytes * static_cast<double>(lastRow - firstRow + 2);
    const double tail = std::trunc(total * 0.1);
    long row = firstRow;
    double rest = total;
    for (;;) {
        const double p = SmallestPowerOfTwoExponent(rest + kBlockOverhead);
        const double power = std::ldexp(1.0, static_cast<int>(p));
        const double half = std::ldexp(1.0, static_cast<int>(p) - 1);
        if ((rest <= tail && power < kMaxBlockBytes) || half < rowBytes + kBlockOverhead) break;
        const double blockBytes = std::min(half - kBlockOverhead, kMaxBlockBytes);
        const long rows = static_cast<long>(std::floor(blockBytes / rowBytes));
        blocks.push_back(rows);
        row += rows;
        rest = static_cast<double>(lastRow + 1 - row) * rowBytes;
        if (rest < 1) return blocks;
    }
    blocks.push_back(lastRow - row + 1);
    return blocks;
}

double memory_handling::log2_count(double x) { return SmallestPowerOfTwoExponent(x); }

double** memory_handling::matrix(long firstRow, long lastRow, long /*firstCol*/, long lastCol, long rowArraySize) {
    if (RowTooLong(lastCol)) {
        WriteEntry("FATAL: too long matrix rows", "[end-entry]");
        throw 1;
    }
    auto** rows = firstRow < 0 ? nullptr
                               : static_cast<double**>(std::calloc(RowArrayEntries(lastRow, rowArraySize),
                                                                   sizeof(double*)));
    if (!rows) {
        WriteEntry("FATAL: memory allocation error 1 in matrix()", "[end-entry]");
        throw 1;
    }
    const long width = RowWidth(lastCol);
    const std::vector<long> blocks = MatrixBlockRows(firstRow, lastRow, lastCol);
    if (const long values = GridValues(blocks, width); InOneMapping(values)) {
        double* block = AllocateBlock(values);
        if (!block) {
            std::free(rows);
            WriteEntry("FATAL: memory allocation error 2 in matrix()", "[end-entry]");
            throw 1;
        }
        for (long row = firstRow; row <= lastRow; ++row) rows[row] = block + (row - firstRow) * width;
        return rows;
    }
    long row = firstRow;
    for (const long count : blocks) {
        double* block = AllocateBlock(count * width);
        if (!block) {
            // Give back what this call obtained before the run ends.
            ReleaseRowBlocks(rows, firstRow, blocks, width);
            WriteEntry("FATAL: memory allocation error 2 in matrix()", "[end-entry]");
            throw 1;
        }
        for (long i = 0; i < count; ++i) rows[row + i] = block + i * width;
        row += count;
    }
    return rows;
}

void memory_handling::free_matrix(double** array, long firstRow, long lastRow, long /*firstCol*/, long lastCol) {
    if (!array) return;
    if (RowTooLong(lastCol)) {
        WriteEntry("FATAL: too long matrix rows", "[end-entry]");
        throw 1;
    }
    ReleaseRowBlocks(array, firstRow, MatrixBlockRows(firstRow, lastRow, lastCol), RowWidth(lastCol));
}

double*** memory_handling::matrix3d(long firstRow, long lastRow, long firstCol, long lastCol, long lastLevel,
                                    long rowArraySize) {
    auto*** rows = firstRow < 0 ? nullptr
                                : static_cast<double***>(std::calloc(RowArrayEntries(lastRow, rowArraySize),
                                                                     sizeof(double**)));
    if (!rows) {
        WriteEntry("FATAL: memory allocation error (1) in 3_d_matrix()", "[end-entry]");
        throw 1;
    }
    const long width = RowWidth(lastCol);
    const long levels = std::max(lastLevel + 1, 0L);
    firstCol = std::max(firstCol, 0L);
    for (long row = firstRow; row <= lastRow; ++row) {
        // Entry 0 always holds the block, so the array has at least one entry.
        auto** columns = static_cast<double**>(std::calloc(static_cast<std::size_t>(std::max(width, 1L)),
                                                           sizeof(double*)));
        if (!columns) {
            free_matrix3d(rows, firstRow, row - 1);
            WriteEntry("FATAL: memory allocation error (2) in 3_d_matrix()", "[end-entry]");
            throw 1;
        }
        auto* block = static_cast<double*>(
            std::calloc(static_cast<std::size_t>(std::max(width * levels, 1L)), sizeof(double)));
        if (!block) {
            std::free(columns);
            free_matrix3d(rows, firstRow, row - 1);
            WriteEntry("FATAL: memory allocation error (3) in 3_d_matrix()", "[end-entry]");
            throw 1;
        }
        columns[0] = block;
        for (long col = firstCol; col <= lastCol; ++col) columns[col] = block + col * levels;
        rows[row] = columns;
    }
    return rows;
}

void memory_handling::free_matrix3d(double*** array, long firstRow, long lastRow) {
    if (!array) return;
    for (long row = std::max(firstRow, 0L); row <= lastRow; ++row) {
        if (!array[row]) continue;
        std::free(array[row][0]);
        std::free(array[row]);
        array[row] = nullptr;
    }
    std::free(array);
}

void* memory_handling::alloc_memory(std::size_t size, int code) {
    // A zero size still yields a block of its own, so that null means failure.
    void* memory = std::calloc(std::max<std::size_t>(size, 1), 1);
    if (!memory) memory_error(code);
    return memory;
}

void memory_handling::memory_error(int code) {
    WriteEntry("FATAL: memory allocation error in ", name, " (", code, ")", "[end-entry]");
    throw 81;
}

}  // namespace fluvor
