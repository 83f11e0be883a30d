// Helpers shared by the tests: scratch directories, whole-file reads and running
// the programs as a user would.
#pragma once

#include <filesystem>
#include <map>
#include <set>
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

// The relative names of the files below dir.
std::set<std::string> FilesBelow(const std::filesystem::path& dir);

// What a run wrote below dir: the content of every file not among inputs, by
// relative name. The diagnostics and the model log are left out: they carry
// the time of the run.
std::map<std::string, std::string> RunOutputs(const std::filesystem::path& dir, const std::set<std::string>& inputs);

// One line per file that differs between the outputs of two runs ("<name>
// differs", "<name> not written", "<name> written only in this run"); empty
// when every file holds the same bytes.
std::string OutputDifferences(const std::map<std::string, std::string>& expected,
                              const std::map<std::string, std::string>& outputs);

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
