// The full model of the demo (every model the demo has on) on the demo basin
// generated at 440 x 352 cells of 250 m, the demo's (102 182 cells inside the basin), over a
// day of hourly steps:
// - in this process at 1, 2, 4 and 8 threads, in rounds (each round runs every
//   thread count once, so that a round's ratios compare runs made close
//   together on a machine whose speed drifts): the wall time of the time loop
//   (configuration excluded) and of each model, the thread efficiency of each
//   round against its one-thread run, and their medians; the cell-steps per
//   second of the whole model, per thread, and of the soil model's columns
//   alone at one thread; the channel routing's share of the time loop;
// - fluvormpi64 under mpirun at 1, 2 and 4 processes of one thread each, in
//   rounds the same way: the time loop's seconds (a whole run less a run of
//   its first step, which carries the configuration) and the speed-up over
//   one process.
// Every run's output files are compared with the one-thread run's, byte for
// byte (the MPI runs without the files each process writes of its own share):
// bytes_identical is 1 when every run wrote the same bytes. The machine's
// load averages are printed beside the figures: on a shared machine they say
// how far the wall times can be trusted.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/modell_application.h"
#include "bench_support.h"
#include "whole_run.h"

namespace {

constexpr int kColumns = 440;
constexpr int kRows = 352;
constexpr int kHours = 24;
// FLUVOR_BENCH_ROUNDS may ask for another number of rounds (1 for a quick look).
int Rounds() {
    const char* text = std::getenv("FLUVOR_BENCH_ROUNDS");
    const int rounds = text ? std::atoi(text) : 0;
    return rounds > 0 ? rounds : 3;
}
// FLUVOR_BENCH_THREADS may name other thread counts, e.g. "1,2,4" on a
// machine with four cores to spare; the efficiencies and the one-thread
// figures need 1 among them.
std::vector<int> ThreadCounts() {
    std::vector<int> counts;
    if (const char* text = std::getenv("FLUVOR_BENCH_THREADS")) {
        std::stringstream list(text);
        for (std::string word; std::getline(list, word, ',');)
            if (const int n = std::atoi(word.c_str()); n > 0) counts.push_back(n);
    }
    std::sort(counts.begin(), counts.end());
    counts.erase(std::unique(counts.begin(), counts.end()), counts.end());
    return counts.empty() ? std::vector<int>{1, 2, 4, 8} : counts;
}
const std::vector<int> kThreads = ThreadCounts();
constexpr int kProcesses[] = {1, 2, 4};

std::string LoadAverages() {
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) != 3) return "load unknown";
    char text[80];
    std::snprintf(text, sizeof text, "load %.2f %.2f %.2f (1/5/15 min)", load[0], load[1], load[2]);
    return text;
}

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Files every process writes of its own share, named by its rank: the map of
// the regions, the lower boundary temperatures of its cells and its runoff
// state. They differ with the number of processes by design.
bool PerProcessFile(const std::filesystem::path& file) {
    static const std::regex kPerProcess("(MPIRegions|T_Lower_Boundary_Condition|storage_content)_[0-9]+(\\..*)?");
    return std::regex_match(file.filename().string(), kPerProcess);
}

// 64-bit FNV-1a over the names and bytes of every file below dir, in name
// order; without the per-process files when the runs compared differ in
// their number of processes.
std::uint64_t OutputHash(const std::string& dir, bool withPerProcessFiles = true) {
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
        if (e.is_regular_file() && (withPerProcessFiles || !PerProcessFile(e.path()))) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    std::uint64_t h = 1469598103934665603ull;
    const auto mix = [&h](unsigned char c) { h = (h ^ c) * 1099511628211ull; };
    for (const auto& f : files) {
        for (char c : f.lexically_relative(dir).string()) mix(static_cast<unsigned char>(c));
        std::ifstream in(f, std::ios::binary);
        for (std::istreambuf_iterator<char> it(in), end; it != end; ++it) mix(static_cast<unsigned char>(*it));
    }
    return h;
}

struct Basin {
    fluvor::bench::Scratch scratch{"full-model"};
    std::string dir = scratch.File("basin");
    long cells = 0;

    Basin() {
        const std::string command = "python3 '" + fluvor::bench::DemoGenerator() + "' --out '" + dir +
                                    "' --ncols " + std::to_string(kColumns) + " --nrows " + std::to_string(kRows) +
                                    " --hours " + std::to_string(kHours) + " >/dev/null";
        if (std::system(command.c_str()) != 0) return;
        std::filesystem::create_directories(dir + "/output/grids");
        std::ofstream(dir + "/MpiSpeedFactor.dat") << "1\n";
        WriteFirstStepControl();
        std::ifstream zones(dir + "/grids/zones.asc");
        std::string line;
        for (int header = 0; header < 6 && std::getline(zones, line); ++header) {
        }
        for (std::string word; zones >> word;)
            if (word != "-9999") ++cells;
    }

    // first.ctl: demo.ctl ending with its first step (at 0 h of the first day).
    void WriteFirstStepControl() const {
        std::ifstream in(dir + "/demo.ctl");
        std::stringstream text;
        text << in.rdbuf();
        const std::string ended = std::regex_replace(
            text.str(), std::regex("\\n\\d+(\\s+# end hour)\\n\\d+(\\s+# end day)\\n\\d+(\\s+# end month)"),
            "\n0$1\n1$2\n1$3");
        std::ofstream(dir + "/first.ctl") << ended;
    }
};

Basin& TheBasin() {
    static Basin basin;
    return basin;
}

bool Made(const Basin& basin, benchmark::State& state) {
    if (basin.cells == 0) state.SkipWithError("the demo generator did not make the basin");
    return basin.cells > 0;
}

struct ThreadRun {
    double loop = 0;
    fluvor::RunTimings timings;
};

void FullModelThreads(benchmark::State& state) {
    Basin& basin = TheBasin();
    if (!Made(basin, state)) return;
    const std::string loadBefore = LoadAverages();
    std::map<int, std::vector<ThreadRun>> runs;
    std::uint64_t reference = 0;
    bool identical = true;
    for (auto _ : state) {
        for (int round = 0; round < Rounds(); ++round)
            for (const int threads : kThreads) {
                omp_set_num_threads(threads);
                ThreadRun run;
                if (const int code = fluvor::bench::RunBasin(basin.dir, basin.scratch.Diag(), run.timings)) {
                    state.SkipWithError(("the run ended with code " + std::to_string(code)).c_str());
                    return;
                }
                const fluvor::RunTimings& t = run.timings;
                run.loop = t.inputOutput + t.models + t.output + t.statistics;
                runs[threads].push_back(run);
                const std::uint64_t hash = OutputHash(basin.dir + "/output");
                if (reference == 0) reference = hash;
                identical = identical && hash == reference;
            }
    }
    const double cellSteps = static_cast<double>(basin.cells) * kHours;
    std::printf("\nFull model, %ld cells, %d hourly steps, %d rounds; before: %s, after: %s\n", basin.cells, kHours,
                Rounds(), loadBefore.c_str(), LoadAverages().c_str());
    std::printf("%-20s", "median seconds");
    for (const int threads : kThreads) std::printf("  %6d thr", threads);
    std::printf("\n");
    const auto row = [&](const char* name, auto seconds) {
        std::printf("%-20s", name);
        for (const int threads : kThreads) {
            std::vector<double> v;
            for (const ThreadRun& r : runs[threads]) v.push_back(seconds(r));
            std::printf("  %10.3f", Median(v));
        }
        std::printf("\n");
    };
    row("time loop", [](const ThreadRun& r) { return r.loop; });
    row("  input", [](const ThreadRun& r) { return r.timings.inputOutput; });
    row("  output", [](const ThreadRun& r) { return r.timings.output; });
    row("  statistics", [](const ThreadRun& r) { return r.timings.statistics; });
    row("  models", [](const ThreadRun& r) { return r.timings.models; });
    for (std::size_t p = 0; p < fluvor::kModelPhaseNames.size(); ++p)
        row((std::string("    ") + fluvor::kModelPhaseNames[p]).c_str(),
            [p](const ThreadRun& r) { return r.timings.modelPhases[p]; });
    row("configuration", [](const ThreadRun& r) { return r.timings.configuration; });
    std::printf("%-20s", "efficiency (rounds)");
    for (const int threads : kThreads) {
        std::vector<double> e;
        for (std::size_t k = 0; k < runs[threads].size() && k < runs[1].size(); ++k)
            e.push_back(runs[1][k].loop / (threads * runs[threads][k].loop));
        const double median = Median(e);
        std::printf("  %10.3f", median);
        state.counters["efficiency_" + std::to_string(threads)] = median;
    }
    std::printf("\n");
    std::vector<double> one, soil, routingShare;
    for (const ThreadRun& r : runs[1]) {
        one.push_back(r.loop);
        soil.push_back(r.timings.modelPhases[7]);
    }
    for (const auto& [threads, list] : runs)
        for (const ThreadRun& r : list) routingShare.push_back(r.timings.modelPhases[10] / r.loop);
    state.counters["cells"] = static_cast<double>(basin.cells);
    if (!one.empty()) {
        state.counters["cell_steps_per_s_1"] = cellSteps / Median(one);
        state.counters["soil_cell_steps_per_s_1"] = cellSteps / Median(soil);
    }
    state.counters["routing_share"] = Median(routingShare);
    for (const int threads : kThreads) {
        std::vector<double> v;
        for (const ThreadRun& r : runs[threads]) v.push_back(r.loop);
        state.counters["cell_steps_per_s_per_thread_" + std::to_string(threads)] = cellSteps / (threads * Median(v));
    }
    state.counters["bytes_identical"] = identical ? 1 : 0;
}

BENCHMARK(FullModelThreads)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

#if defined(FLUVOR_MPIRUN) && defined(FLUVOR_MPI_PROGRAM)

double MpiSeconds(const std::string& dir, const char* control, int processes) {
    const std::string command = "cd '" + dir + "' && OMP_NUM_THREADS=1 " + FLUVOR_MPIRUN +
                                " --oversubscribe --allow-run-as-root --mca btl_vader_single_copy_mechanism none -np " +
                                std::to_string(processes) + " '" + FLUVOR_MPI_PROGRAM + "' " + control +
                                " >/dev/null 2>&1 </dev/null";
    const auto start = std::chrono::steady_clock::now();
    const int status = std::system(command.c_str());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return status == 0 ? seconds : -1;
}

void FullModelMpi(benchmark::State& state) {
    Basin& basin = TheBasin();
    if (!Made(basin, state)) return;
    const std::string loadBefore = LoadAverages();
    // The reference bytes: one thread of the OpenMP program in this process.
    omp_set_num_threads(1);
    fluvor::RunTimings ignored;
    if (fluvor::bench::RunBasin(basin.dir, basin.scratch.Diag(), ignored) != 0) {
        state.SkipWithError("the one-thread run failed");
        return;
    }
    const std::uint64_t reference = OutputHash(basin.dir + "/output", false);
    bool identical = true;
    std::map<int, std::vector<double>> loops;
    for (auto _ : state) {
        for (int round = 0; round < Rounds(); ++round)
            for (const int processes : kProcesses) {
                const double first = MpiSeconds(basin.dir, "first.ctl", processes);
                const double whole = MpiSeconds(basin.dir, "demo.ctl", processes);
                if (first < 0 || whole < 0) {
                    state.SkipWithError("an MPI run failed");
                    return;
                }
                identical = identical && OutputHash(basin.dir + "/output", false) == reference;
                loops[processes].push_back(whole - first);
            }
    }
    std::printf("\nfluvormpi64, %ld cells, %d hourly steps, %d rounds; before: %s, after: %s\n", basin.cells, kHours,
                Rounds(), loadBefore.c_str(), LoadAverages().c_str());
    for (const int processes : kProcesses) {
        std::vector<double> speedUp;
        for (std::size_t k = 0; k < loops[processes].size(); ++k)
            speedUp.push_back(loops[1][k] / loops[processes][k]);
        std::printf("  -np %d: time loop (less its first step) median %.3f s, speed-up over -np 1 median %.3f\n",
                    processes, Median(loops[processes]), Median(speedUp));
        state.counters["speed_up_" + std::to_string(processes)] = Median(speedUp);
    }
    state.counters["bytes_identical"] = identical ? 1 : 0;
}

BENCHMARK(FullModelMpi)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

#endif

}  // namespace
