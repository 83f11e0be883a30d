// Runs the cell coordinate scenario under mpirun; the files go to the
// directory given as the first argument.
#include <cstdio>
#include <string>

#include "mpi/cell_coordinates_scenario.h"
#include "parallel/process.h"

int main(int argc, char** argv) {
    fluvor::parallel::init(&argc, &argv);
    int code = 0;
    if (argc < 2) {
        std::fprintf(stderr, "usage: mpiworker_cell_coordinates <output directory>\n");
        code = 2;
    } else {
        fluvor::test::RunCoordinateScenario(std::string(argv[1]) + "/");
    }
    fluvor::parallel::finalize();
    return code;
}
