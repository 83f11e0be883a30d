// Runs fluvorvzo64 or fluvorvco64 with the allocation of the grid table
// failing, so that the programs' reaction to a machine without memory for
// their first grids can be checked from outside. Nothing in the programs
// changes: this executable replaces the global operator new, and the entries
// of the grid table are the one allocation of their size a run makes before
// the configuration is read.
//
//   grid_table_allocation_failure <vzo|vco> <the program's arguments>
#include <cstdlib>
#include <cstring>
#include <new>

#include "app/program_main.h"
#include "app/topmodel_application.h"
#include "framework/grid_table.h"

namespace {

constexpr std::size_t kTableBytes = fluvor::GridTable::kEntries * sizeof(fluvor::GridEntry);
bool tableRefused = false;

}  // namespace

void* operator new(std::size_t size) {
    if (size == kTableBytes && !tableRefused) {
        tableRefused = true;
        throw std::bad_alloc();
    }
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

int main(int argc, char** argv) {
    if (argc < 2 || (std::strcmp(argv[1], "vzo") != 0 && std::strcmp(argv[1], "vco") != 0)) return 125;
    const bool topmodel = std::strcmp(argv[1], "vco") == 0;
    // The programs start themselves again with this setting when it is
    // missing, which would lose the first argument here; it is theirs.
    if (!std::getenv("OMP_WAIT_POLICY")) ::setenv("GOMP_SPINCOUNT", "10000", 0);
    // The program sees its own name and its arguments.
    argv[1] = argv[0];
    return topmodel ? fluvor::TopmodelProgramMain(argc - 1, argv + 1) : fluvor::ProgramMain(argc - 1, argv + 1);
}
