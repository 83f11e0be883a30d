// A national station network over a small basin: the demo basin at its
// generated size (about 5 300 cells) with only the soil model and the channel
// routing, 96 hourly steps, its temperature and precipitation interpolated by
// inverse distances from 2 000 stations each (the other inputs keep the
// demo's three stations). Run at 1, 2 and 4 threads: the seconds of the
// meteorological inputs (the interpolation) and of the whole time loop, each
// the median of the iterations, and their ratio to one thread measured in the
// same process. Every output file of each run must equal the one-thread run's
// byte for byte; a run that differs is reported as an error. The machine's
// load average at the end of each case is printed with it.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "support/station_file.h"
#include "whole_run.h"

namespace {

constexpr int kHours = 96;
constexpr int kStations = 2000;

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A value in [0, 1) from a station and a record, the same on every run.
double Noise(int k, int i, std::uint32_t salt) {
    std::uint32_t h = static_cast<std::uint32_t>(k) * 2654435761u ^ static_cast<std::uint32_t>(i) * 40503u ^ salt;
    h ^= h >> 15;
    h *= 2246822519u;
    h ^= h >> 13;
    return (h & 0xFFFFFF) / static_cast<double>(0x1000000);
}

struct NetworkBasin {
    fluvor::bench::Scratch scratch{"station-network"};
    std::string dir = scratch.File("basin");
    bool made = false;
    long cells = 0;

    NetworkBasin() {
        const std::string command = "python3 '" + fluvor::bench::DemoGenerator() + "' --out '" + dir +
                                    "' --hours " + std::to_string(kHours) + " --models '' >/dev/null";
        if (std::system(command.c_str()) != 0) return;
        std::filesystem::create_directories(dir + "/output/grids");
        // The extent of the grid, from the header of the elevation model.
        std::ifstream dem(dir + "/grids/dem.asc");
        std::map<std::string, double> header;
        for (int k = 0; k < 6; ++k) {
            std::string key;
            double value = 0;
            dem >> key >> value;
            std::transform(key.begin(), key.end(), key.begin(), ::tolower);
            header[key] = value;
        }
        for (std::string word; dem >> word;) cells += word != "-9999";
        const double cell = header["cellsize"];
        const double width = header["ncols"] * cell, height = header["nrows"] * cell;
        std::vector<fluvor::test::Station> stations;
        for (int i = 0; i < kStations; ++i)
            stations.push_back({400 + 2500 * Noise(0, i, 3), header["xllcorner"] + width * Noise(0, i, 1),
                                header["yllcorner"] + height * Noise(0, i, 2)});
        std::ofstream(dir + "/stations/temperature.dat") << fluvor::test::StationFile(
            stations, kHours, [&](int k, int i) {
                return std::round(10 * (12 - 0.0065 * stations[static_cast<std::size_t>(i)].altitude +
                                        4 * Noise(k, i, 4))) / 10;
            });
        std::ofstream(dir + "/stations/precipitation.dat") << fluvor::test::StationFile(
            stations, kHours, [&](int k, int i) { return std::round(300 * Noise(k, i, 5)) / 100; });
        made = UseInverseDistances({"[temperature]", "[precipitation]"});
    }

    // The sections' method becomes 1 (inverse distances) and the line of
    // the lapse rates, which that method does not read, "none".
    bool UseInverseDistances(const std::vector<std::string>& sections) const {
        std::istringstream in(ReadAll(dir + "/demo.ctl"));
        std::ostringstream out;
        int changed = 0;
        int lineInSection = -1;
        for (std::string line; std::getline(in, line);) {
            const std::string trimmed = line.substr(0, line.find_last_not_of(" \t\r") + 1);
            if (std::find(sections.begin(), sections.end(), trimmed) != sections.end()) {
                lineInSection = 0;
            } else if (lineInSection >= 0) {
                ++lineInSection;
                if (lineInSection == 1 && line.rfind("12 ", 0) == 0) {
                    line = "1         # inverse distances";
                    ++changed;
                } else if (lineInSection == 3) {
                    line = "none";
                    lineInSection = -1;
                }
            }
            out << line << '\n';
        }
        std::ofstream(dir + "/demo.ctl") << out.str();
        return changed == static_cast<int>(sections.size());
    }

    // Every file the run wrote into output/, by name.
    std::map<std::string, std::string> Outputs() const {
        std::map<std::string, std::string> files;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir + "/output"))
            if (entry.is_regular_file()) files[entry.path().string()] = ReadAll(entry.path().string());
        return files;
    }
};

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n == 0 ? 0 : (n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2);
}

struct OneThread {
    double meteorology = 0, loop = 0;
    std::map<std::string, std::string> outputs;
};

void StationNetworkRun(benchmark::State& state) {
    static NetworkBasin basin;
    static OneThread one;
    if (!basin.made) {
        state.SkipWithError("the demo generator did not make the basin");
        return;
    }
    const int threads = static_cast<int>(state.range(0));
    omp_set_num_threads(threads);
    std::vector<double> meteorology, loop;
    int failed = 0;
    bool differs = false;
    for (auto _ : state) {
        fluvor::RunTimings run;
        if (const int code = fluvor::bench::RunBasin(basin.dir, basin.scratch.Diag(), run)) failed = code;
        meteorology.push_back(run.modelPhases[0]);
        loop.push_back(run.inputOutput + run.models + run.output + run.statistics);
        state.PauseTiming();
        auto outputs = basin.Outputs();
        if (threads == 1 && one.outputs.empty()) one.outputs = std::move(outputs);
        else if (outputs != one.outputs) differs = true;
        state.ResumeTiming();
    }
    if (failed != 0) {
        state.SkipWithError(("the run ended with code " + std::to_string(failed)).c_str());
        return;
    }
    if (differs) {
        state.SkipWithError("the outputs differ from those of one thread");
        return;
    }
    if (threads == 1) {
        one.meteorology = Median(meteorology);
        one.loop = Median(loop);
    }
    double load[1] = {0};
    getloadavg(load, 1);
    state.counters["threads"] = threads;
    state.counters["cells"] = static_cast<double>(basin.cells);
    state.counters["stations"] = kStations;
    state.counters["meteo_s"] = Median(meteorology);
    state.counters["loop_s"] = Median(loop);
    state.counters["load1"] = load[0];
    if (one.loop > 0) {
        state.counters["meteo_x_one_thread"] = Median(meteorology) / one.meteorology;
        state.counters["loop_x_one_thread"] = Median(loop) / one.loop;
    }
}

BENCHMARK(StationNetworkRun)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->ArgName("threads")
    ->Iterations(5)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace
