// Runs the row exchange scenario under mpirun; the files go to the directory
// given as the first argument.
#include <cstdio>
#include <string>

#include "mpi/row_exchange_scenario.h"
#include "parallel/process.h"

int main(int argc, char** argv) {
    fluvor::parallel::init(&argc, &argv);
    int code = 0;
    if (argc < 2) {
        std::fprintf(stderr, "usage: mpiworker_row_exchange <output directory>\n");
        code = 2;
    } else {
        try {
            fluvor::test::RunRowExchangeScenario(std::string(argv[1]) + "/");
        } catch (int thrown) {
            std::fprintf(stderr, "ended with code %d\n", thrown);
            fluvor::parallel::abort(thrown);
        }
    }
    fluvor::parallel::finalize();
    return code;
}
