/*
 * Gives tests the pieces for running a program in a throwaway directory and judging what it left
 * behind. A run goes through the shell: the command line is assembled from quoted parts, and its
 * output and exit status are collected into one result. To compare two runs, a test lists the
 * files before the run, collects afterwards the contents of those that were not listed, and has
 * the two collections compared by name and bytes. The remaining functions take printed text apart.
 * Two environment variables have a say: one stretches time limits, the other selects the folder of
 * the programs.
 */
#include "support/test_support.h"

#include "support/time_limit.h"

#include <sys/wait.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include <unistd.h>

namespace fluvor::test {

ScratchDir::ScratchDir(const std::string& tag) {
    static std::atomic<int> counter{0};
    std::random_device rd;
    // The process id separates tests running in parallel, the counter the directories of one
    // process, and the random number those left by an earlier process with the same id.
    dir = std::filesystem::temp_directory_path() /
          (tag + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" + std::to_string(rd()));
    std::filesystem::create_directories(dir);
}

ScratchDir::~ScratchDir() {
    std::error_code ignored;
    // The overload with an error code reports a failed removal there instead of throwing, since an
    // exception leaving a destructor would end the test program.
    std::filesystem::remove_all(dir, ignored);
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream s;
    // An empty file sets the fail bit of s, as nothing was inserted, but the result is still the
    // empty string.
    s << in.rdbuf();
    return s.str();
}

void WriteFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + path);
    out << content;
}

std::set<std::string> FilesBelow(const std::filesystem::path& dir) {
    std::set<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
        if (entry.is_regular_file()) files.insert(std::filesystem::relative(entry.path(), dir).string());
    return files;
}

std::map<std::string, std::string> RunOutputs(const std::filesystem::path& dir, const std::set<std::string>& inputs) {
    std::map<std::string, std::string> outputs;
    for (const std::string& name : FilesBelow(dir)) {
        const std::string base = std::filesystem::path(name).filename().string();
        // rfind from position 0 tests for a prefix only. An input that the run overwrote is
        // skipped as well, because only its name is looked up.
        if (inputs.count(name) || base.rfind("Fluvor_Diag", 0) == 0 || base.rfind("modell_", 0) == 0) continue;
        outputs[name] = ReadFile((dir / name).string());
    }
    return outputs;
}

std::string OutputDifferences(const std::map<std::string, std::string>& expected,
                              const std::map<std::string, std::string>& outputs) {
    std::string differences;
    for (const auto& [name, content] : expected) {
        const auto found = outputs.find(name);
        if (found == outputs.end())
            differences += name + " not written\n";
        else if (found->second != content)
            differences += name + " differs\n";
    }
    // The first pass cannot see files that exist only in outputs, hence this second one.
    for (const auto& [name, content] : outputs)
        if (!expected.count(name)) differences += name + " written only in this run\n";
    return differences;
}

int GuardSeconds(int seconds) {
    const char* text = std::getenv("FLUVOR_TEST_TIME_SCALE");
    const int scale = text ? std::atoi(text) : 1;
    // Limits are only ever stretched: with the variable at 3, 20 seconds become 60, while 0, a
    // negative number or a word leaves 20.
    return seconds * (scale > 1 ? scale : 1);
}

std::string TimeLimit(int seconds) {
    // The trailing space lets the result be put straight in front of a command. A program that
    // ignores the first signal is killed five seconds later.
    return "timeout --kill-after=5 " + std::to_string(GuardSeconds(seconds)) + " ";
}

std::string ShellQuote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        // A quote cannot be escaped inside single quotes, so the string is closed, an escaped
        // quote added and a new string opened: it's becomes 'it'\''s'.
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

RunResult RunCommand(const std::string& commandLine, const std::filesystem::path& workDir) {
    const std::string full = "cd " + ShellQuote(workDir.string()) + " && " + commandLine + " 2>&1";
    RunResult result;
    FILE* pipe = ::popen(full.c_str(), "r");
    if (!pipe) throw std::runtime_error("cannot run " + commandLine);
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
    // Reading to the end comes first, so that a program with much output is not stuck on a full
    // pipe while being waited for.
    const int status = ::pclose(pipe);
    if (WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.exitCode = 128 + WTERMSIG(status);
    return result;
}

// FLUVOR_PROGRAM_DIR points a long run (the fuzz test) at a kept copy of the
// programs, so that the tree can be rebuilt while it runs.
std::string ProgramPath(const std::string& name) {
    const char* kept = std::getenv("FLUVOR_PROGRAM_DIR");
    // A variable that is set but empty counts as unset.
    return std::string(kept && *kept ? kept : FLUVOR_BIN_DIR) + "/" + name;
}

RunResult RunFluvor(const ScratchDir& dir, const std::string& args) {
    // A program that asks for input meets the end of file at once instead of waiting on the
    // terminal.
    return RunCommand(ShellQuote(ProgramPath("fluvorvzo64")) + " " + args + " </dev/null", dir.path());
}

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t pos; (pos = text.find('\n', start)) != std::string::npos; start = pos + 1)
        lines.push_back(text.substr(start, pos - start));
    // The rest after the last line feed is kept even when empty: "a\n" gives "a" and "", and an
    // empty text gives one empty line.
    lines.push_back(text.substr(start));
    return lines;
}

std::vector<std::vector<double>> NumberRows(const std::string& text, int skip) {
    std::vector<std::vector<double>> rows;
    std::istringstream in(text);
    std::string line;
    for (int n = 0; std::getline(in, line); ++n) {
        // Empty lines count towards skip but yield no row. A line starting with a word yields an
        // empty row, so row numbers still follow the non-empty lines.
        if (n < skip || line.empty()) continue;
        std::istringstream words(line);
        std::vector<double> v;
        for (double x; words >> x;) v.push_back(x);
        rows.push_back(v);
    }
    return rows;
}

int Occurrences(const std::string& text, const std::string& what) {
    int n = 0;
    // Moving on by one character finds overlaps: "aa" occurs 3 times in "aaaa". An empty what
    // matches at every position and at the end, 4 times in "abc".
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

}  // namespace fluvor::test
