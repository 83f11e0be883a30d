// Started by mpirun from the irrigation benchmark: every process builds the
// benchmark's raster with its own band of rows and runs `steps` irrigation
// steps after two unmeasured ones; process 0 prints the seconds per step of
// the slowest process. Arguments: steps, shortage (0 or 1).
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "irrigation_bench_setup.h"
#include "parallel/process.h"

int main(int argc, char** argv) {
    namespace parallel = fluvor::parallel;
    parallel::init(&argc, &argv);
    const int steps = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    const bool shortage = argc > 2 && std::atoi(argv[2]) == 1;
    int failed = 0;
    {
        const int rows = fluvor::bench::EvapoRaster::kSize, rank = parallel::rank(), size = parallel::size();
        fluvor::bench::IrrigationBench bench(1 + rank * rows / size, (rank + 1) * rows / size);
        failed = bench.code != 0 ? 1 : 0;
        parallel::allReduceMax(&failed, 1);
        if (failed == 0) {
            double seconds = 0;
            for (int s = -2; s < steps; ++s) {
                bench.Prepare(shortage);
                parallel::barrier();
                const double start = parallel::wallTime();
                bench.Step(s + 2);
                double spent = parallel::wallTime() - start;
                parallel::allReduceMax(&spent, 1);
                if (s >= 0) seconds += spent;
            }
            if (rank == 0) std::printf("%.9f\n", seconds / steps);
        }
    }
    parallel::finalize();
    return failed;
}
