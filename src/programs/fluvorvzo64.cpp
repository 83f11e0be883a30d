// Thin entry point: the program is the shared entry; which process layer it uses
// is decided when it is linked.
#include "app/program_main.h"

int main(int argc, char** argv) { return fluvor::ProgramMain(argc, argv); }
