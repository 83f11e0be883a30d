// Shared by the benchmarks: a scratch directory and a silent diagnostics writer
// for one benchmark run.
#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>

#include <unistd.h>

#include <benchmark/benchmark.h>

#include "framework/diag_writer.h"

namespace fluvor::bench {

// The demo's generator, which scales the demo basin up for the benchmarks.
inline std::string DemoGenerator() { return std::string(FLUVOR_SOURCE_DIR) + "/examples/demo/generate.py"; }

// Makes the demo basin scaled to columns x rows cells of cellSize metres and
// hours hourly steps in dir, its output folders in place; returns the cells
// inside the basin (0 when the generator failed).
inline long MakeScaledDemoBasin(const std::string& dir, int columns, int rows, int cellSize, int hours) {
    const std::string command = "python3 '" + DemoGenerator() + "' --out '" + dir + "' --ncols " +
                                std::to_string(columns) + " --nrows " + std::to_string(rows) + " --cellsize " +
                                std::to_string(cellSize) + " --hours " + std::to_string(hours) + " >/dev/null";
    if (std::system(command.c_str()) != 0) return 0;
    std::filesystem::create_directories(dir + "/output/grids");
    std::ifstream zones(dir + "/grids/zones.asc");
    std::string line;
    for (int header = 0; header < 6 && std::getline(zones, line); ++header) {
    }
    long cells = 0;
    for (std::string word; zones >> word;)
        if (word != "-9999") ++cells;
    return cells;
}

// Seconds of one whole run of the MPI program on demo.ctl in dir under mpirun
// with the given number of processes (one thread each); below 0 when the run
// failed.
inline double MpiDemoRunSeconds(const std::string& mpirun, const std::string& program, const std::string& dir,
                                int processes) {
    const std::string command = "cd '" + dir + "' && OMP_NUM_THREADS=1 " + mpirun +
                                " --oversubscribe --allow-run-as-root --mca btl_vader_single_copy_mechanism none -np " +
                                std::to_string(processes) + " '" + program + "' demo.ctl >/dev/null 2>&1 </dev/null";
    const auto start = std::chrono::steady_clock::now();
    const int status = std::system(command.c_str());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return status == 0 ? seconds : -1;
}

// Times whole runs of the MPI program on the basin in dir, one per iteration,
// with state.range(0) processes, and reports the parallel efficiency against
// the one-process case, which must run first and is kept in oneProcessSeconds.
// The mean seconds of a run; below 0 when a run failed (the state says so).
inline double TimeMpiDemoRuns(benchmark::State& state, const std::string& mpirun, const std::string& program,
                              const std::string& dir, double& oneProcessSeconds) {
    const int processes = static_cast<int>(state.range(0));
    double seconds = 0;
    for (auto _ : state) {
        const double run = MpiDemoRunSeconds(mpirun, program, dir, processes);
        if (run < 0) {
            state.SkipWithError("the MPI run failed");
            return -1;
        }
        seconds += run;
    }
    seconds /= static_cast<double>(state.iterations());
    if (processes == 1) oneProcessSeconds = seconds;
    state.counters["processes"] = processes;
    if (oneProcessSeconds > 0) state.counters["efficiency"] = oneProcessSeconds / (processes * seconds);
    return seconds;
}

class Scratch {
public:
    explicit Scratch(const std::string& tag)
        : dir(std::filesystem::temp_directory_path() / ("fluvor-" + tag + "-" + std::to_string(::getpid()))),
          diag(MakeDir(dir) + "/diag.xml", 0, &silent) {}
    ~Scratch() {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    std::string File(const std::string& name) const { return (dir / name).string(); }
    fluvor::DiagWriter* Diag() { return &diag; }

private:
    static std::string MakeDir(const std::filesystem::path& p) {
        std::filesystem::create_directories(p);
        return p.string();
    }
    std::filesystem::path dir;
    std::ostream silent{nullptr};
    fluvor::DiagWriter diag;
};

}  // namespace fluvor::bench
