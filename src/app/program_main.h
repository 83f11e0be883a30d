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
// True for an argument that names a control file (not an option, no dump word).
bool IsControlFileArgument(const std::string& argument);
// The version text: number, date of the last change and the build time, with
// every '$' removed.
std::string VersionText();
// The same for another version number.
std::string VersionText(const std::string& number);

class DiagWriter;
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
