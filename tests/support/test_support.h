// Helpers shared by the tests: scratch directories, whole-file reads and running
// the programs as a user would.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace fluvor::test {

// A fresh directory under the system's temporary directory, removed at the end
// of its scope.
class ScratchDir {
public:
    explicit ScratchDir(const std::string& tag = "fluvor");
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::filesystem::path& path() const { return dir; }
    std::string file(const std::string& name) const { return (dir / name).string(); }

private:
    std::filesystem::path dir;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& content);

struct RunResult {
    int exitCode = -1;
    std::string output;  // standard output and standard error together
};

// Runs a command line in a working directory with /bin/sh; returns its exit code
// (128 + signal number when a signal ended it) and what it printed.
RunResult RunCommand(const std::string& commandLine, const std::filesystem::path& workDir);

// Path of a program built by this tree (fluvorvzo64, fluvormpi64), or in the
// folder FLUVOR_PROGRAM_DIR names.
std::string ProgramPath(const std::string& name);

// Runs fluvorvzo64 with the arguments (already quoted for /bin/sh) in dir,
// with no standard input.
RunResult RunFluvor(const ScratchDir& dir, const std::string& args);

// Quotes a text for /bin/sh.
std::string ShellQuote(const std::string& text);

// Lines of a text, split at line feeds (the last line may be empty).
std::vector<std::string> SplitLines(const std::string& text);

// The numbers of each non-empty line of a text after its first skip lines,
// one row per line (read up to the first word that is no number).
std::vector<std::vector<double>> NumberRows(const std::string& text, int skip);

// How often what occurs in text (overlapping occurrences counted).
int Occurrences(const std::string& text, const std::string& what);

}  // namespace fluvor::test
