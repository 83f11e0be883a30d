// The entry of fluvormpi64 and fluvorvzo64: both programs are this function; they
// differ only in the process layer they link.
#pragma once

#include <string>

namespace fluvor {

struct CommandLineOptions {
    std::string diagFile;
    int diagFileIndex = 0;
    int diagLevel = 4;
    int diagLevelIndex = 0;
    std::string mode;
    int modeIndex = 0;
};

// Reads the diagnostics and mode options; a later occurrence overrides an earlier.
CommandLineOptions ScanOptions(int argc, char** argv);
// An option is a whole argument that begins with '-'; every other argument
// names a control file (one whose name begins with '-' is given as ./-name).
bool IsControlFileArgument(const std::string& argument);

// The options a program has: the TOPMODEL program has the diagnostics
// options only, the other two also routing-only mode and the dump options.
enum class ProgramOptions { DiagnosticsOnly, DiagnosticsModeAndDump };

class DiagWriter;
// Refuses a command line before anything runs: an option the program does
// not have (a FATAL entry naming it), or no control file at all (a batch
// script's unset variable). Either ends the program with usage's message and
// the code it throws.
void CheckCommandLine(DiagWriter& writer, int argc, char** argv, ProgramOptions options,
                      void (*usage)(DiagWriter&));
// The version text: number, date of the last change and the build time, with
// every '$' removed.
std::string VersionText();
// The same for another version number.
std::string VersionText(const std::string& number);

// The banner every program writes first: the rule, the build, the version
// line and the notice.
void WriteBanner(DiagWriter& writer, const std::string& version);
// Lets the OpenMP threads of a program without MPI spin only briefly between
// parallel loops; may start the program again (see its definition).
void LimitOpenMPSpinning(char** argv);

// Before a control file that follows another: true, with a WARNING and the
// exit code 99, when any process received a stop signal, which then holds
// for the rest of the command line. Every process together.
bool StopsBeforeNextControlFile(DiagWriter& writer);

int ProgramMain(int argc, char** argv);

}  // namespace fluvor
