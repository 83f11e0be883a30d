// The options of one model run that ModellApplication::init reads from the
// command line: routing-only mode and the dump switches of the soil, snow and
// surface models. Arguments are read as they stand, whatever their length.
#pragma once

#include <string>

namespace fluvor {

class DiagWriter;

struct DumpOptions {
    bool dumpMode = false;
    bool closeAfterDump = false;
    bool repairAfterDump = false;
    // 0 when the argument gives no maximum.
    int maxDumpFiles = 0;
};

// True when an argument begins with "-mode:" (the text after it is not
// examined: any text selects routing-only mode).
bool SelectsRoutingOnly(int argc, char** argv);

// True for the dump-mode option: "-dumpmode" alone or followed by ':' and the
// maximum number of dump files. An option is a whole argument, so a control
// file such as run-dumpmode.ctl is none.
bool IsDumpModeOption(const std::string& argument);

// Scans arguments 1..argc-1 for the dump-mode option, "-closeAfterDump" and
// "-repairAfterDump", each a whole argument. The dump-mode option with ':'
// gives the maximum number of dump files after the ':' (leading blanks
// allowed, trailing text ignored) and writes an INFO entry; no number, or one
// outside 0..INT_MAX, writes a FATAL entry and throws 1061.
DumpOptions ReadDumpOptions(DiagWriter* writer, int argc, char** argv);

}  // namespace fluvor
