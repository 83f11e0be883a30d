// Reads a configuration under mpirun and checks the halo cells of the named
// grids: every cell of another process that touches a cell of this process
// (the cells "MPIHalo" marks) must hold the value its owner holds. Prints one
// line per process and grid; exits with 1 when a grid is missing or a halo
// cell differs, with the thrown code when the configuration fails.
//
//   mpiworker_landuse_halo <control file> <grid name>...
#include <cstdio>
#include <vector>

#include "config/defaultini.h"
#include "framework/diag_writer.h"
#include "framework/grid_table.h"
#include "framework/statistics_registry.h"
#include "gridio/row_exchange.h"
#include "parallel/process.h"

int main(int argc, char** argv) {
    fluvor::parallel::init(&argc, &argv);
    int code = 0;
    {
        fluvor::DiagWriter writer("landuse_halo_diag.xml", 5);
        fluvor::GridTable table;
        fluvor::StatisticsRegistry registry;
        fluvor::defaultini config(code, &writer, argv[1], registry.entries.data(),
                                  fluvor::StatisticsRegistry::kCapacity, 2, &table);
        try {
            if (code != 0) throw code;
            char done = 0;
            while (!done) config.ReadConfiguration(done);
        } catch (int thrown) {
            std::printf("configuration failed with %d\n", thrown);
            code = thrown;
        }
        if (code == 0) {
            const int rank = fluvor::parallel::rank();
            const int nrows = config.nrows, ncols = config.ncols;
            double** halo = table[config.FindGrid("MPIHalo", true)].grid;
            std::vector<double> whole(static_cast<std::size_t>(nrows) * ncols);
            int differing = 0;
            for (int a = 2; a < argc; ++a) {
                const int index = config.FindGrid(argv[a], true);
                if (index <= 0) {
                    std::printf("rank %d: no grid %s\n", rank, argv[a]);
                    differing = 1;
                    continue;
                }
                double** grid = table[index].grid;
                double** gathered = fluvor::MPIGatherGridCopy(config, index);
                if (rank == 0)
                    for (int r = 1; r <= nrows; ++r)
                        for (int c = 1; c <= ncols; ++c)
                            whole[static_cast<std::size_t>((r - 1) * ncols + c - 1)] = gathered[r][c];
                if (gathered) config.free_matrix(gathered, 1, nrows, 1, ncols);
                fluvor::parallel::broadcast(whole.data(), whole.size());
                int checked = 0, bad = 0;
                for (int r = std::max(1, config.firstOwnRow - 1); r <= std::min(nrows, config.lastOwnRow + 1); ++r)
                    for (int c = 1; c <= ncols; ++c) {
                        if (!(halo[r][c] >= 0)) continue;
                        ++checked;
                        if (grid[r][c] != whole[static_cast<std::size_t>((r - 1) * ncols + c - 1)]) ++bad;
                    }
                std::printf("rank %d: %s: %d halo cells, %d differ\n", rank, argv[a], checked, bad);
                if (bad > 0 || checked == 0) differing = 1;
            }
            fluvor::parallel::allReduceMax(&differing, 1);
            code = differing;
        }
        config.DeleteModule();
    }
    fluvor::parallel::finalize();
    return code;
}
