#include "app/program_main.h"

#include <omp.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <memory>
#include <thread>

#include <unistd.h>

#include "app/modell_application.h"
#include "app/run_options.h"
#include "app/signal_handlers.h"
#include "app/version.h"
#include "framework/diag_writer.h"
#include "framework/output_folder_lock.h"
#include "parallel/process.h"

namespace fluvor {

namespace {

constexpr int kUnexpectedErrorCode = 103;

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

void ReportOpenMPThreads(int processNumber) {
#pragma omp parallel
    {
        std::printf("This is OpenMP thread %d\n", omp_get_thread_num());
#pragma omp barrier
        if (omp_get_thread_num() == 0)
            std::printf("*** There are %d OpenMP threads total for MPI process %d\n", omp_get_num_threads(),
                        processNumber);
    }
}

[[noreturn]] void WriteUsageAndThrow(DiagWriter& writer) {
    writer << "FATAL: \nusage: fluvorvz[o]<32|64>|fluvormpi64 <1-st cntrl-file> [<2-nd cntrl-file> ... "
              "[n-th cntrl-file]] [-diagfile:<diagnostics_file> [-diaglevel:<FATAL|ERROR|WARNING|INFO|DEBUG>]] "
              "[-dumpmode [-closeAfterDump|-repairAfterDump]]\n"
           << "[end-entry]";
    writer << "INFO: \n-dumpmode: if soil moisture or soil temperatures or hydraulic head (all in Richards "
              "approach only) leave the expected range, a dumpfile is written containing the actual internal "
              "registers (can be used for debugging) "
           << "\n-closeAfterDump: Fluvor stops the program execution immediately (usefull to prevent the hard "
              "disk from being filled up with dumpfiles)"
           << "\n-repairAfterDump: let Fluvor try to repair the unexpected results, e.g. a soil temperature "
              "that is higher or lower than that of both neighboring soil layers will be set to the "
              "maxumum/minimum of the neighboring layers etc. Although the error is repaired it may well "
              "happen that the hard disk is flooded with other dump files."
           << "[end-entry]";
    throw 2;
}

// The application of a run that failed during its steps: it stays reachable
// until the process ends (leak checkers would otherwise report every grid of
// the failed run).
ModellApplication* volatile FailedRun = nullptr;

[[noreturn]] void EndAfterFatal(DiagWriter* writer, int code) {
    std::string unshown;
    if (writer != nullptr) {
        *writer << "FATAL: Exception " << code << " caught at top level!" << "[end-entry]";
        *writer << "FATAL: Program aborted with exit code " << code << "[end-entry]";
        unshown = writer->UnshownFatalEntries();
        delete writer;
    }
    std::cout.flush();
    if (parallel::isMpiBuild()) {
        // MPI_Abort on any process kills process 0 at once. When the same fault
        // reached every process, process 0 must first get to write its FATAL
        // lines and close the diagnostics file, so the others wait a moment.
        // A process still alive after that found a fault process 0 did not
        // report (a check on rows only it holds): it prints its own FATAL
        // lines to standard error and flushes them before the abort.
        if (parallel::rank() != 0) {
            std::this_thread::sleep_for(std::chrono::seconds(2));
            std::fputs(unshown.c_str(), stderr);
            std::fflush(stderr);
        }
        // An abort ends the processes without taking anything down: the
        // output folder is let go here (an exit lets it go by itself).
        LetGoOfOutputFolder();
        parallel::abort(code);
    }
    std::exit(code);
}

}  // namespace

bool StopsBeforeNextControlFile(DiagWriter& writer) {
    // Every process asks, so that all leave together; a stop that came in a
    // run's last step or while it wrote its end is seen here.
    const int signalNumber = StopRequestedOnAnyProcess();
    if (signalNumber == 0) return false;
    writer << "WARNING: " << StopSignalName(signalNumber) << " received: no further control file is started"
           << "[end-entry]";
    ProgramExitCode = 99;
    return true;
}

CommandLineOptions ScanOptions(int argc, char** argv) {
    CommandLineOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (StartsWith(arg, "-diaglevel:")) {
            options.diagLevel = DiagWriter::LevelFromName(UpperCase(arg.substr(11)));
            options.diagLevelIndex = i;
        } else if (StartsWith(arg, "-diagfile:")) {
            options.diagFile = arg.substr(10);
            options.diagFileIndex = i;
        } else if (StartsWith(arg, "-mode:")) {
            options.mode = arg.substr(6);
            options.modeIndex = i;
        }
    }
    return options;
}

bool IsControlFileArgument(const std::string& arg) { return !StartsWith(arg, "-"); }

void CheckCommandLine(DiagWriter& writer, int argc, char** argv, ProgramOptions options,
                      void (*usage)(DiagWriter&)) {
    const auto known = [options](const std::string& arg) {
        if (StartsWith(arg, "-diaglevel:") || StartsWith(arg, "-diagfile:")) return true;
        return options == ProgramOptions::DiagnosticsModeAndDump &&
               (StartsWith(arg, "-mode:") || IsDumpModeOption(arg) || arg == "-closeAfterDump" ||
                arg == "-repairAfterDump");
    };
    bool controlFile = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (IsControlFileArgument(arg)) {
            controlFile = true;
        } else if (!known(arg)) {
            writer << "FATAL: Error in argument list: unknown option " << arg << "[end-entry]";
            usage(writer);
        }
    }
    if (!controlFile) usage(writer);
}

std::string VersionText() { return VersionText(kVersionNumber); }

std::string VersionText(const std::string& number) {
    std::string text = number + ", last change: " + kLastChange + " compiled at " +
                       __DATE__ + " " + __TIME__;
    std::erase(text, '$');
    return text;
}

void WriteBanner(DiagWriter& writer, const std::string& version) {
    writer << std::string(76, '-').c_str() << "[end-entry]";
    writer << (parallel::isMpiBuild() ? "Fluvor (MPI) " : "Fluvor (OpenMP) ") << "[end-entry]";
    writer << "64-bit Version on Linux " << "[end-entry]";
    writer << ("Version: " + version).c_str() << "[end-entry]";
    writer << "Fluvor comes with no warranty. It simulates the water balance of a river basin "
              "from the inputs named in its control files; check its results against observations "
              "before you rely on them."
           << "[end-entry]";
    writer.FlushConsole();
}

// The threads of an OpenMP team spin on their cores for a while after each
// parallel loop before they sleep. Between the loops of a step the program
// works on one thread, and spinning threads then take the cores from it and
// from every other program: on a busy machine a run at 4 threads took three
// times as long as at one. Unless the user has chosen how threads wait, they
// spin only briefly. The runtime reads that setting when it is loaded, before
// main, so the program starts itself once more with it set. MPI processes are
// started by mpirun and left as they are.
void LimitOpenMPSpinning(char** argv) {
    if (parallel::isMpiBuild() || std::getenv("OMP_WAIT_POLICY") || std::getenv("GOMP_SPINCOUNT")) return;
    if (::setenv("GOMP_SPINCOUNT", "10000", 1) != 0) return;
    ::execv("/proc/self/exe", argv);
    // Without /proc the run goes on with the runtime's own setting.
}

int ProgramMain(int argc, char** argv) {
    LimitOpenMPSpinning(argv);
    parallel::init(&argc, &argv);
    parallel::barrier();

    const CommandLineOptions options = ScanOptions(argc, argv);

    DiagWriter* writer = nullptr;
    try {
        writer = new DiagWriter(options.diagFile, options.diagLevel);
    } catch (int code) {
        // The writer has already said on the console which file it could not open.
        EndAfterFatal(nullptr, code);
    }
    RunningApplication = nullptr;
    ArmTerminateHandler();

    try {
        WriteBanner(*writer, VersionText());

        if (parallel::isMpiBuild()) {
            const int processNumber = parallel::rank();
            if (processNumber == 0)
                *writer << "\n this is the MPI-Version of Fluvor, here is instance " << processNumber + 1 << " of "
                        << parallel::size() << "[end-entry]";
            else
                std::printf("\n this is the MPI-Version of Fluvor, here is instance %d of %d\n", processNumber + 1,
                            parallel::size());
            ReportOpenMPThreads(processNumber);
            std::fflush(stdout);
            writer->FlushConsole();
        }

        CheckCommandLine(*writer, argc, argv, ProgramOptions::DiagnosticsModeAndDump, WriteUsageAndThrow);

        bool first = true;
        for (int i = 1; i < argc; ++i) {
            if (!IsControlFileArgument(argv[i])) continue;
            if (!first && StopsBeforeNextControlFile(*writer)) break;
            first = false;
            // A failed construction releases what it made on the way out.
            auto application = std::make_unique<ModellApplication>();
            application->init(writer, argc, argv, i);
            ProgramExitCode = 0;
            RunningApplication = application.get();
            ArmCtrlCHandler();
            ArmFloatingPointHandler();
            try {
                ProgramExitCode = application->run();
            } catch (...) {
                // The run has written its statistics rows. Its models are not
                // taken down: that would write final files of a failed run, and
                // with several processes it could wait for ever on processes
                // that are still inside a collective operation. The process
                // ends at once.
                RunningApplication = nullptr;
                FailedRun = application.release();
                throw;
            }
            application->ClearMemory();
            // The handlers must never reach an application that is being deleted.
            RunningApplication = nullptr;
            application.reset();
        }

        *writer << "exitcode " << ProgramExitCode << "[end-entry]";
        *writer << "o.k.\n\nthe end." << "[end-entry]";
        parallel::finalize();
        delete writer;
        return ProgramExitCode;
    } catch (int code) {
        EndAfterFatal(writer, code);
    } catch (const std::exception& e) {
        *writer << "FATAL: unexpected error: " << e.what() << "[end-entry]";
        EndAfterFatal(writer, kUnexpectedErrorCode);
    } catch (...) {
        *writer << "FATAL: unexpected error of unknown type" << "[end-entry]";
        EndAfterFatal(writer, kUnexpectedErrorCode);
    }
}

}  // namespace fluvor
