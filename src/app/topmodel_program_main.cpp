// main of fluvorvco64: the diagnostics options, the banner, then every other
// argument run as a control file through its own application, one after
// another in this process. No MPI, no floating-point handler; an int code
// thrown anywhere ends the program with that code.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>

#include "app/program_main.h"
#include "app/signal_handlers.h"
#include "app/topmodel_application.h"
#include "app/version.h"
#include "framework/diag_writer.h"

namespace fluvor {

namespace {

// The application of a run that failed: it stays reachable until the
// process ends, as in the other programs (leak checkers would otherwise
// report every grid of the failed run).
TopmodelApplication* volatile FailedTopmodelRun = nullptr;

[[noreturn]] void EndTopmodelProgram(DiagWriter* writer, int code) {
    if (writer != nullptr) {
        *writer << "FATAL: Execption " << code << " caught at top level!" << "[end-entry]";
        *writer << "FATAL: Program aborted with exit code " << code << "[end-entry]";
        delete writer;
    }
    std::cout.flush();
    std::exit(code);
}

[[noreturn]] void WriteTopmodelUsage(DiagWriter& writer) {
    writer << "FATAL: \nusage: fluvorvc[o]<32|64> <1st cntrl-file> [<2nd cntrl-file> ... [n-th "
              "cntrl-file]] [-diagfile:<diagnostics_file> [-diaglevel:<FATAL|ERROR|WARNING|INFO|DEBUG>]]\n"
           << "[end-entry]";
    throw 2;
}

}  // namespace

int TopmodelProgramMain(int argc, char** argv) {
    LimitOpenMPSpinning(argv);
    // "-mode:" is no option of this program; only the two diagnostics
    // options are taken from the scan.
    const CommandLineOptions options = ScanOptions(argc, argv);

    DiagWriter* writer = nullptr;
    try {
        writer = new DiagWriter(options.diagFile, options.diagLevel);
    } catch (int code) {
        EndTopmodelProgram(nullptr, code);
    }
    RunningApplication = nullptr;
    // A Ctrl-C while no application runs (during an init, between two control
    // files) finds none and is ignored, rather than killing the program with
    // the default action.
    ArmCtrlCHandler();
    ArmTerminateHandler();

    try {
        WriteBanner(*writer, VersionText(kTopmodelVersionNumber));
        CheckCommandLine(*writer, argc, argv, ProgramOptions::DiagnosticsOnly, WriteTopmodelUsage);
        bool first = true;
        for (int i = 1; i < argc; ++i) {
            if (!IsControlFileArgument(argv[i])) continue;
            if (!first && StopsBeforeNextControlFile(*writer)) break;
            first = false;
            auto application = std::make_unique<TopmodelApplication>();
            application->init(writer, argc, argv, i);
            RunningApplication = application.get();
            ProgramExitCode = 0;
            ArmCtrlCHandler();
            try {
                ProgramExitCode = application->run();
            } catch (...) {
                RunningApplication = nullptr;
                FailedTopmodelRun = application.release();
                throw;
            }
            application->ClearMemory();
            RunningApplication = nullptr;
            application.reset();
        }
        *writer << "exitcode " << ProgramExitCode << "[end-entry]";
        *writer << "o.k.\n\nthe end." << "[end-entry]";
        delete writer;
        return ProgramExitCode;
    } catch (int code) {
        EndTopmodelProgram(writer, code);
    } catch (const std::exception& e) {
        *writer << "FATAL: unexpected error: " << e.what() << "[end-entry]";
        EndTopmodelProgram(writer, 103);
    } catch (...) {
        *writer << "FATAL: unexpected error of unknown type" << "[end-entry]";
        EndTopmodelProgram(writer, 103);
    }
}

}  // namespace fluvor
