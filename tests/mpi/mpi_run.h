// Starting programs under mpirun from the MPI tests: every run is bounded in
// time, so a deadlock fails its test instead of hanging the suite.
#pragma once

#include <stdlib.h>
#include <sys/types.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "support/time_limit.h"

namespace fluvor::test {

// A new, empty directory for the session files of one mpirun; all of them are
// removed when the test program ends. Open MPI keeps the session files of
// every mpirun of a user in one directory under TMPDIR and removes that
// directory when the last run in it ends: a run that starts at that moment
// cannot create its own files there and fails in orte_init ("A call to mkdir
// was unable to create the desired directory"). The tests start many runs at
// once, so each run gets a TMPDIR of its own.
inline std::string PrivateMpiTmpDir() {
    struct Made {
        std::mutex lock;
        std::vector<std::filesystem::path> dirs;
        ~Made() {
            std::error_code ignored;
            for (const auto& dir : dirs) std::filesystem::remove_all(dir, ignored);
        }
    };
    static Made made;
    std::string pattern = (std::filesystem::temp_directory_path() / "fluvor-mpi-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create a directory like " + pattern);
    std::lock_guard<std::mutex> guard(made.lock);
    made.dirs.emplace_back(pattern);
    return pattern;
}

// The start of a shell command line that runs mpirun with a session directory
// of its own.
inline std::string MpiRunProgram() {
    return "env TMPDIR=" + ShellQuote(PrivateMpiTmpDir()) + " " + std::string(FLUVOR_MPIRUN);
}

// The same as the first words of an argument vector.
inline std::vector<std::string> MpiRunArguments() {
    return {"/usr/bin/env", "TMPDIR=" + PrivateMpiTmpDir(), FLUVOR_MPIRUN};
}

// The process of the given MPI rank that mpirun started, or -1.
inline pid_t RankProcess(pid_t mpirun, int rank) {
    const std::string wanted = "OMPI_COMM_WORLD_RANK=" + std::to_string(rank);
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string pid, command, state;
        long parent = 0;
        if (!(stat >> pid >> command >> state >> parent) || parent != mpirun) continue;
        std::ifstream environ(entry.path() / "environ");
        for (std::string variable; std::getline(environ, variable, '\0');)
            if (variable == wanted) return static_cast<pid_t>(std::stol(name));
    }
    return -1;
}

// The command line that runs program with args on processes processes: more
// processes than cores allowed, root allowed (containers), shared memory
// without the single-copy mechanism that containers forbid, and the whole run
// killed after the hang guard of limitSeconds (exit code 124 or 137).
// The tests run several programs at once on few cores: waiting processes
// yield their core instead of polling for messages, threads spin only
// briefly after a parallel loop, and no process is bound to a core (mpirun
// would bind the ranks of every test to the same first cores). On two busy
// cores a two-process comparison took ten times as long without this.
inline std::string MpiRunPrefix(int limitSeconds) {
    return TimeLimit(limitSeconds) + MpiRunProgram() +
           " --oversubscribe --allow-run-as-root --mca btl_vader_single_copy_mechanism none"
           " --mca mpi_yield_when_idle 1 --bind-to none -x GOMP_SPINCOUNT=10000";
}

inline std::string MpiCommand(int processes, const std::string& program, const std::string& args,
                              int limitSeconds = 600) {
    return MpiRunPrefix(limitSeconds) + " -np " + std::to_string(processes) + " " + ShellQuote(program) + " " + args +
           " </dev/null";
}

// The same with process p started in workDirs[p] (one process per entry).
inline std::string MpiCommandInDirectories(const std::vector<std::filesystem::path>& workDirs,
                                           const std::string& program, const std::string& args,
                                           int limitSeconds = 600) {
    std::string command = MpiRunPrefix(limitSeconds);
    for (std::size_t p = 0; p < workDirs.size(); ++p)
        command += std::string(p == 0 ? " " : " : ") + "-np 1 --wdir " + ShellQuote(workDirs[p].string()) + " " +
                   ShellQuote(program) + " " + args;
    return command + " </dev/null";
}

inline std::string WorkerPath(const std::string& name) {
    return std::string(FLUVOR_BIN_DIR) + "/../tests/mpiworker_" + name;
}

}  // namespace fluvor::test
