/*
 * Reads the run switches in two independent passes over argv, both from index 1 so that the
 * program name is not examined. SelectsRoutingOnly stops at its first match, while ReadDumpOptions
 * goes through to the end and skips arguments it does not know without a message. A bad maximum
 * leaves ReadDumpOptions as a thrown int, so its caller gets no options at all.
 */
#include "app/run_options.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "framework/diag_writer.h"

namespace fluvor {

namespace {

constexpr int kBadDumpFileCount = 1061;

// The maximum after the first ':', or -1 when none can be read or it does not
// fit.
long ParseMaxDumpFiles(const std::string& text) {
    const char* start = text.c_str();
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it, so an ERANGE left by an earlier call
    // would reject a good number.
    errno = 0;
    const long value = std::strtol(start, &end, 10);
    // The INT_MAX bound keeps the later cast to int in ReadDumpOptions lossless where long is
    // wider.
    if (end == start || errno == ERANGE || value < 0 || value > INT_MAX) return -1;
    return value;
}

}  // namespace

bool SelectsRoutingOnly(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]).rfind("-mode:", 0) == 0) return true;
    return false;
}

bool IsDumpModeOption(const std::string& argument) {
    return argument == "-dumpmode" || argument.rfind("-dumpmode:", 0) == 0;
}

DumpOptions ReadDumpOptions(DiagWriter* writer, int argc, char** argv) {
    DumpOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (IsDumpModeOption(argument)) {
            options.dumpMode = true;
            const auto colon = argument.find(':');
            // Plain "-dumpmode" leaves maxDumpFiles alone: after "-dumpmode:5" it stays 5.
            if (colon == std::string::npos) continue;
            const long count = ParseMaxDumpFiles(argument.substr(colon + 1));
            if (count < 0) {
                if (writer)
                    *writer << "FATAL: Error in argument list: invalid number of max dumpfiles given in argument "
                            << argument << "[end-entry]";
                throw kBadDumpFileCount;
            }
            options.maxDumpFiles = static_cast<int>(count);
            if (writer)
                *writer << "INFO: max dumpfiles given in argument " << argument << " read as " << count
                        << " (dump files are written by the soil, snow and surface models of this build "
                           "when they run in dump mode)"
                        << "[end-entry]";
        } else if (argument == "-closeAfterDump") {
            options.closeAfterDump = true;
        } else if (argument == "-repairAfterDump") {
            options.repairAfterDump = true;
        }
    }
    return options;
}

}  // namespace fluvor
