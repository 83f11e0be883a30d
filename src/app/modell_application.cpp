#include "app/modell_application.h"

#include <fstream>

#include "framework/diag_writer.h"

namespace fluvor {

void ModellApplication::init(DiagWriter* writerIn, int argc, char** argv, int index) {
    writer = writerIn;
    controlFile = (index > 0 && index < argc) ? argv[index] : "";
    std::ifstream probe(controlFile);
    if (!probe.is_open()) {
        *writer << "FATAL: error opening " << controlFile << "[end-entry]";
        throw 28;
    }
    // No process model exists in this build yet: a control file that opens cannot
    // be run, and saying so is better than reporting a run that never happened.
    *writer << "FATAL: the model run is not available in this build yet; control file " << controlFile
            << " was not run" << "[end-entry]";
    throw 103;
}

int ModellApplication::run() { return pendingAction; }

void ModellApplication::ClearMemory() {}

}  // namespace fluvor
