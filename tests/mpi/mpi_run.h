// Starting programs under mpirun from the MPI tests: every run is bounded in
// time, so a deadlock fails its test instead of hanging the suite.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "support/time_limit.h"

namespace fluvor::test {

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
    return TimeLimit(limitSeconds) + std::string(FLUVOR_MPIRUN) +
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
