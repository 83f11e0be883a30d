// Thin entry point of the TOPMODEL variant.
#include "app/topmodel_application.h"

int main(int argc, char** argv) { return fluvor::TopmodelProgramMain(argc, argv); }
