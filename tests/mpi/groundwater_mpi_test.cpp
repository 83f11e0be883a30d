// fluvormpi64 on 2 and 3 processes writes the groundwater model's heads,
// fluxes, balances and control-point file of fluvorvzo64 to the byte, with
// the control cell on a row that one of the processes does not hold, and
// with the line-implicit pass on rows whose cells two processes share. The
// soil model's grids are standard grids here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "mpi/ridge_basin.h"
#include "mpi/ridge_groundwater_basin.h"
#include "mpi/run_comparison.h"
#include "support/ascii_grid.h"

namespace fluvor {
namespace {

using test::ScratchDir;

constexpr int kControlRow = test::kRidgeGroundwaterControlRow;
constexpr int kControlColumn = test::kRidgeGroundwaterControlColumn;

// Reads the owner of every cell, row by row, from the decomposition the MPI
// run wrote.
std::function<void(const std::filesystem::path&, const std::filesystem::path&)> ReadOwners(
    std::vector<double>& owners) {
    return [&owners](const std::filesystem::path&, const std::filesystem::path& mpiRun) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(mpiRun))
            if (entry.path().filename().string().rfind("MPIRegions_0", 0) == 0)
                owners = test::ReadAsciiGrid(entry.path().string()).values;
    };
}

TEST(GroundwaterMpi, OutputsAreTheBytesOfTheOpenMpRun) {
    constexpr int hours = 4;
    ScratchDir basin;
    test::WriteRidgeGroundwaterBasin(basin, hours);
    for (const int processes : {2, 3}) {
        SCOPED_TRACE(std::to_string(processes) + " processes");
        double moved = 0;
        const auto heads = [&](const std::filesystem::path& serial) {
            const test::AsciiGrid start = test::ReadAsciiGrid((serial / "heads2.asc").string());
            for (const auto& entry : std::filesystem::directory_iterator(serial)) {
                const std::string name = entry.path().filename().string();
                if (name.rfind("heads2_", 0) != 0) continue;
                const test::AsciiGrid a = test::ReadAsciiGrid(entry.path().string());
                for (std::size_t i = 0; i < a.values.size(); ++i)
                    if (a.values[i] != -9999) moved = std::max(moved, std::fabs(a.values[i] - start.values[i]));
            }
        };
        // The control-point file comes from the process that owns the cell;
        // on 3 processes that is process 1, and process 2 does not even hold
        // the cell's row (a process holds the rows of its cells and one more
        // on each side).
        std::vector<double> owners;
        const test::RunComparison r =
            test::CompareWithOpenMpRun(basin.path(), "basin.ctl", "zones.asc", processes, "", heads, "", ReadOwners(owners));
        test::ExpectSameOutputs(r, 2 * hours);
        for (const std::string file : {"gwcontrol.txt", "heads1.asc", "heads2.asc"})
            EXPECT_NE(std::find(r.compared.begin(), r.compared.end(), file), r.compared.end()) << file;
        EXPECT_GT(moved, 0.01) << "the heads should move: the fixture shows nothing";
        if (processes != 3) continue;
        ASSERT_EQ(owners.size(), static_cast<std::size_t>(test::kRidgeRows * test::kRidgeColumns));
        const auto owner = [&](int row, int c) { return owners[(row - 1) * test::kRidgeColumns + (c - 1)]; };
        EXPECT_EQ(owner(kControlRow, kControlColumn), 1);
        for (int row = kControlRow - 1; row <= kControlRow + 1; ++row)
            for (int c = 1; c <= test::kRidgeColumns; ++c) EXPECT_NE(owner(row, c), 2) << row << " " << c;
    }
}

// The line pass solves each row as one tridiagonal system. Where the
// decomposition splits a row between two processes, the run of free cells
// that crosses the split must be solved whole, as one process does; the
// fixed heads of layer 2 at both ends of every row drive water along them.
// Without the eastern part of the first row the processes' equal shares end
// in the middle of rows 7 (2 processes), 5 and 9 (3 processes).
TEST(GroundwaterMpi, LinePassSolvesARowSplitBetweenProcessesWhole) {
    constexpr int hours = 4;
    ScratchDir basin;
    test::WriteRidgeGroundwaterBasin(basin, hours, 2);
    test::WriteFile(basin.file("zones.asc"), test::RidgeBasinGrid([](int r, int c) {
                        return r == 1 && c >= 5 ? -9999.0 : (c <= 5 ? 1.0 : 2.0);
                    }));
    for (const int processes : {2, 3}) {
        SCOPED_TRACE(std::to_string(processes) + " processes");
        std::vector<double> owners;
        const test::RunComparison r =
            test::CompareWithOpenMpRun(basin.path(), "basin.ctl", "zones.asc", processes, "", {}, "", ReadOwners(owners));
        test::ExpectSameOutputs(r, 2 * hours);
        for (const std::string file : {"heads1.asc", "heads2.asc"})
            EXPECT_NE(std::find(r.compared.begin(), r.compared.end(), file), r.compared.end()) << file;
        // The fixture shows the fault only where two processes own free
        // cells (columns 2 to 9 of layer 2) of one row.
        ASSERT_EQ(owners.size(), static_cast<std::size_t>(test::kRidgeRows * test::kRidgeColumns));
        int split = 0;
        for (int row = 1; row <= test::kRidgeRows; ++row) {
            std::set<double> free;
            for (int c = 2; c < test::kRidgeColumns; ++c)
                if (const double p = owners[static_cast<std::size_t>((row - 1) * test::kRidgeColumns + c - 1)]; p >= 0)
                    free.insert(p);
            if (free.size() > 1) ++split;
        }
        EXPECT_EQ(split, processes - 1) << "every border between processes should split a row";
    }
}

}  // namespace
}  // namespace fluvor
