// Runs the special output scenario under mpirun; the file goes to the
// directory given as the first argument.
#include <cstdio>
#include <string>

#include "mpi/special_output_scenario.h"
#include "parallel/process.h"

int main(int argc, char** argv) {
    fluvor::parallel::init(&argc, &argv);
    int code = 0;
    if (argc < 2) {
        std::fprintf(stderr, "usage: mpiworker_special_output <output directory>\n");
        code = 2;
    } else {
        try {
            fluvor::DiagWriter writer(std::string(argv[1]) + "/diag.xml", 4);
            fluvor::test::RunSpecialOutputScenario(std::string(argv[1]) + "/", writer);
        } catch (int thrown) {
            code = thrown;
        }
    }
    fluvor::parallel::finalize();
    return code;
}
