/*
 * Fills the gaps of one grid inside the model domain, working on two arrays. The caller's grid
 * stays the source of the search, while a second buffer takes the cleared and filled cells and is
 * copied back after the last row. No-data markers are unified first, because the domain test and
 * the search compare with the model's marker alone. The hole count decides at the end whether the
 * buffer is used at all.
 */
#include "gridio/hole_filling.h"

#include <cstdio>
#include <memory>

#include "gridio/grid_buffer.h"
#include "gridio/grid_io_report.h"

namespace fluvor {

namespace {

constexpr int kLogFileCode = 5;
constexpr int kHoleCode = 25;
// Limits the reach to 10 rows up or down; the last row of ring k spans col - 2k .. col + 2k, so
// ring 10 looks up to 20 columns sideways.
constexpr int kMaxRings = 10;

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// The first valid cell of the rings around (row, col): ring k covers the rows
// row - k .. row + k, row row - k + i over the columns col - i .. col + i (a
// triangle widening downwards from row - k), so each ring contains the one
// before. Only grid, the values as read, is searched.
bool FindNearestValue(double** grid, int nrows, int ncols, int row, int col, double nodata, double& found) {
    for (int k = 1; k <= kMaxRings; ++k) {
        // For a hole at (5, 5) ring 1 tries (4, 5), then (5, 4) to (5, 6), then (6, 3) to (6, 7);
        // the first valid cell in this order wins.
        for (int i = 0; i <= 2 * k; ++i) {
            const int r = row - k + i;
            if (r < 1 || r > nrows) continue;
            for (int c = col - i; c <= col + i; ++c) {
                if (c < 1 || c > ncols) continue;
                if (grid[r][c] != nodata) {
                    found = grid[r][c];
                    return true;
                }
            }
        }
    }
    return false;
}

}  // namespace

void FillNodataHoles(double** grid, int nrows, int ncols, double fileNodata, double modelNodata, double** reference,
                     const std::string& name, const HoleFillSettings& settings, DiagWriter* writer) {
    if (settings.verbose) ReportEntry(writer, "... ", name, " checking nodata values and replace");
    if (!reference)
        ReportFatal(writer, kHoleCode, "FATAL: cannot fill the no-data holes of ", name,
                    ": the model domain is not known (there is no zone grid in the first entry of the grid table)");
    const std::unique_ptr<std::FILE, FileCloser> log(std::fopen(settings.logFileName.c_str(), "a"));
    if (!log) ReportFatal(writer, kLogFileCode, "FATAL: error opening log file ", settings.logFileName);

    GridBuffer copy(writer, nrows, ncols, modelNodata);
    double** filled = copy.Rows();
    for (int r = 1; r <= nrows; ++r) {
        for (int c = 1; c <= ncols; ++c) {
            if (grid[r][c] == fileNodata) grid[r][c] = modelNodata;
            filled[r][c] = grid[r][c];
        }
    }

    long holes = 0;
    for (int r = 1; r <= nrows; ++r) {
        const double* domain = reference[r];
        // The buffer row already equals the grid row, so copying it back changes nothing; its
        // no-data cells are not counted.
        if (!domain) continue;
        for (int c = 1; c <= ncols; ++c) {
            if (domain[c] == modelNodata) {
                filled[r][c] = modelNodata;
                continue;
            }
            if (filled[r][c] != modelNodata) continue;
            ++holes;
            if (settings.fillMode != 1 || !settings.nearestValue) {
                filled[r][c] = settings.defaultValue;
                continue;
            }
            double value = 0;
            if (!FindNearestValue(grid, nrows, ncols, r, c, modelNodata, value)) {
                std::fprintf(log.get(), "In %s is a too big hole at x/y = %d/%d\n!\n", name.c_str(), c, r);
                ReportFatal(writer, kHoleCode, "FATAL: In ", name, " is a too big hole at x/y = ", c, "/", r, "!");
            }
            filled[r][c] = value;
            // The fill went to the buffer alone, so grid still holds the marker and the entry
            // shows the old value.
            ReportEntry(writer, "DEBUG: ", "y: ", r, " x: ", c, "in ", name, ": ", grid[r][c], " replaced by ", value);
            std::fprintf(log.get(), "y: %d x: %d  in %s %lf replaced by %lf!\n", r, c, name.c_str(), grid[r][c],
                         value);
        }
    }
    // Without a hole the buffer is dropped: the replaced markers stay in grid, but values outside
    // the domain are not cleared.
    if (holes == 0) return;
    ReportEntry(writer, "DEBUG: In ", name, ": ", holes, " nodata values replaced!");
    std::fprintf(log.get(), "in %s: %ld nodata values replaced!\n\n", name.c_str(), holes);
    for (int r = 1; r <= nrows; ++r)
        for (int c = 1; c <= ncols; ++c) grid[r][c] = filled[r][c];
}

}  // namespace fluvor
