// Runs the statistics scenario under mpirun; the files go to the directory
// given as the first argument.
#include <cstdio>
#include <string>

#include "mpi/zonal_statistic_scenario.h"
#include "parallel/process.h"

int main(int argc, char** argv) {
    fluvor::parallel::init(&argc, &argv);
    int code = 0;
    if (argc < 2) {
        std::fprintf(stderr, "usage: mpiworker_zonal_statistic <output directory>\n");
        code = 2;
    } else {
        try {
            fluvor::DiagWriter writer(std::string(argv[1]) + "/diag.xml", 4);
            fluvor::test::RunStatisticsScenario(std::string(argv[1]) + "/", writer);
        } catch (int thrown) {
            code = thrown;
        }
    }
    fluvor::parallel::finalize();
    return code;
}
