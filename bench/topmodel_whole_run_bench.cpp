// A whole run of the TOPMODEL-variant application on 10^6 cells (1000 x 1000
// cells of 100 m in ten sub-basins, one rain gauge, infiltration excess and
// the routing of the sub-basins) over a week of hourly steps, at 1, 2 and 4
// threads: cell-steps per second of the time loop, the seconds of the
// initialisation and of the loop, and the loop's parallel efficiency against
// one thread. The basin is written once per benchmark process.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/topmodel_application.h"
#include "bench_support.h"

namespace {

constexpr int kSize = 1000;
// A week of January 2025: a month takes minutes a run on one thread.
constexpr int kHours = 168;

// The value callback is a plain function pointer, so a lambda passed here cannot capture; kSize
// can still be used inside one because it is constexpr. Row 1 follows the header directly, which
// makes it the top row of the grid.
void WriteGrid(const std::string& path, double (*value)(int, int)) {
    std::FILE* f = std::fopen(path.c_str(), "w");
    std::fprintf(f, "ncols %d\nnrows %d\nxllcorner 0\nyllcorner 0\ncellsize 100\nNODATA_value -9999\n", kSize, kSize);
    for (int r = 1; r <= kSize; ++r) {
        for (int c = 1; c <= kSize; ++c) std::fprintf(f, "%.6g ", value(r, c));
        std::fputc('\n', f);
    }
    std::fclose(f);
}

// Rain in mm per hour: dry spells, showers above the infiltration capacity
// and drizzle.
double Rain(int k) {
    // One cycle of 12 hours brings 8.5 mm, so a day brings 17 mm. Hour 27 maps to entry 3, which
    // is 2 mm.
    static const double cycle[] = {0, 0, 0, 2, 5, 0.5, 0, 0, 1, 0, 0, 0};
    return cycle[k % 12];
}

// The file names in this text are relative, so the run has to start with the basin directory as
// its working directory.
std::string ControlFile() {
    std::string t;
    auto section = [&t](const std::string& name, const std::string& body) { t += name + "\n" + body + "\n"; };
    section("[output_interval]", "0\n0\n1\n60\nDefaultOutputDirectory = out/\n");
    section("[output_list]", "0\n");
    section("[coordinates]", "47.0\n8.5\n15\n0\n");
    section("[meteo_data_count]", "1\n");
    section("[meteo_names]", "precipitation\n");
    section("[zone_grid]", "zones.asc\n");
    section("[elevation_model]", "dem.asc\n");
    // The leading 7 has to match the number of grid lines after it. The two with readcode = 1 are
    // files the Basin constructor writes; the others carry a defaultValue and need no file.
    section("[standard_grids]",
            "7\nzones.asc zonegrid_soilmodel fillcode = 0 readcode = 1 writecode = 0\n"
            "index.asc topographic_faktor fillcode = 0 readcode = 1 writecode = 0\n"
            "soil_types soil_types fillcode = 0 readcode = 0 defaultValue = 1 writecode = 0\n"
            "soil_storage soil_storage fillcode = 0 readcode = 0 defaultValue = 0.5 writecode = 0\n"
            "available_soil_moisture available_soil_moisture fillcode = 0 readcode = 0 defaultValue = 100 "
            "writecode = 0\n"
            "hydraulic_conductivity hydraulic_conductivity fillcode = 0 readcode = 0 defaultValue = 2e-7 "
            "writecode = 0\n"
            "root_depth1 root_depth1 fillcode = 0 readcode = 0 defaultValue = 1 writecode = 0\n");
    section("[variable_grids]", "0\n");
    section("[region_transition_distance]", "500\n");
    // The run goes from hour 0 on 1 January to hour 23 on day 168 / 24 = 7. kHours therefore has
    // to be a multiple of 24, because the division drops a remainder, and at most 744, because the
    // month is fixed.
    section("[model_time]", "0\n1\n1\n2025\n23\n" + std::to_string(kHours / 24) + "\n1\n2025\n");
    section("[landuse_table]", "0\n");
    section("[soil_table]",
            "1\n1 loam { method = MultipleHorizons; layers = 2 1; ksat = 1e-5; theta_sat = 0.45;\n"
            " theta_res = 0.05; alpha = 2; Par_n = 1.5; thickness = 0.1 0.3; FCap = 25; mSB = 35;"
            " ksat_topmodel = 1e-5; }\n");
    section("[irrigation]", "0\n60\n");
    section("[radiation_correction]", "0\n60\n");
    section("[substance_transport]", "0\n");
    section("[precipitation_correction]", "0\n0.5\n1\n0\n1\n0\n");
    // These sections start with 0, where the soil, infiltration and routing sections below start
    // with 1.
    for (const char* off : {"RegionalSuperposition", "evapotranspiration", "snow_model", "interception_model",
                            "SiltingUpModel", "unsatzon_model", "SurfaceRoutingModel", "groundwater_flow"})
        section(std::string("[") + off + "]", "0\n60\n");
    section("[precipitation]",
            "1\nrain.txt\nnone\nout_precipitation\n0\n1.0\nout_precipitation.sta 0\n9999\n2.0\n0.5\n500000\n0\n1.0\n"
            "-100\n-100\n100\n100\n0\n");
    std::string soil = "1\n60\n1\n";
    for (const char* g : {"sd", "suz", "sif", "sbia", "nfkia", "ssp", "qd", "qi"}) soil += std::string(g) + ".asc\n0\n";
    soil += "peak.asc\n";
    for (const char* s : {"qd", "qi", "qb", "qbb", "qg", "sb", "suz", "sif", "sd"}) soil += std::string(s) + ".stat 2001\n";
    soil += "1 10\n";
    for (const char* row : {"0.05 0.05", "1e-8 1e-8", "1 1", "2 2", "0 0", "10 10", "100 100", "0 0", "0.01 0.01",
                            "0 0", "0 0", "100 100", "1 1", "0 0"})
        soil += std::string(row) + "\n";
    soil += "0\nstorage.txt\n";
    section("[soil_model]", soil);
    section("[infiltration_model]", "1\n60\ninfex.asc\n0\ninfex.stat 2001\nsatt.asc\n0\n0.5\n");
    section("[routing_model]", "1\n60\n1 1000 20 1\nQstat.tab 2001\nobserved.txt\n0\n0\nend of descriptions\n");
    return t;
}

struct Basin {
    // Has to stay declared before dir, whose initialiser calls it; members are initialised in
    // order of declaration.
    fluvor::bench::Scratch scratch{"topmodel-run"};
    std::string dir = scratch.File("basin");

    Basin() {
        std::filesystem::create_directories(dir + "/out");
        // With kSize / 10 = 100 rows to a sub-basin, row 100 is still zone 1, row 101 is zone 2
        // and row 1000 is zone 10.
        WriteGrid(dir + "/zones.asc", [](int r, int) { return 1.0 + (r - 1) / (kSize / 10); });
        WriteGrid(dir + "/dem.asc", [](int r, int c) { return 400.0 + 0.5 * r + 0.2 * c; });
        // ln(a / tan b) growing towards the valley lines of each sub-basin.
        WriteGrid(dir + "/index.asc", [](int r, int c) {
            // The lowest index, 5, lies in the first row of a sub-basin at column 500. The highest
            // is in its last row at column 1000: 1 + 29.7 + 5 = 35.7, and 5 + ln 35.7 is about
            // 8.58.
            return 5.0 + std::log(1.0 + ((r - 1) % (kSize / 10)) * 0.3 + std::abs(c - kSize / 2) * 0.01);
        });
        std::FILE* f = std::fopen((dir + "/rain.txt").c_str(), "w");
        std::fprintf(f, "rain gauge\nYY MM DD HH 450\nYY MM DD HH 50000\nYY MM DD HH 50000\nYY MM DD HH A\n");
        // Writes all 744 hours of January, more than the run needs, so kHours can grow up to the
        // full month without touching this line. Record 51 is day 3, hour 3, with 2 mm.
        for (int k = 0; k < 31 * 24; ++k) std::fprintf(f, "2025 01 %02d %02d %g\n", 1 + k / 24, k % 24, Rain(k));
        std::fclose(f);
        // The temporary stream closes at the end of this statement, so the control file is
        // complete before a run opens it.
        std::ofstream(dir + "/basin.ctl") << ControlFile();
    }
};

// Built on the first call and shared by every thread count. The benchmark calls it ahead of its
// timing loop, so writing the grids is not measured.
Basin& TheBasin() {
    static Basin basin;
    return basin;
}

// Stays 0 when the one-thread case has not run, for instance under a benchmark filter; the
// efficiency counter is then left out.
double& OneThreadLoopSeconds() {
    static double seconds = 0;
    return seconds;
}

void TopmodelWholeRun(benchmark::State& state) {
    Basin& basin = TheBasin();
    const int threads = static_cast<int>(state.range(0));
    omp_set_num_threads(threads);
    double init = 0, loop = 0;
    int failed = 0;
    for (auto _ : state) {
        const auto home = std::filesystem::current_path();
        std::filesystem::current_path(basin.dir);
        fluvor::TopmodelApplication app;
        // Held as strings because argv needs writable characters, which a literal does not give.
        std::string program = "fluvorvco64";
        std::string control = "basin.ctl";
        char* argv[] = {program.data(), control.data(), nullptr};
        try {
            const double start = omp_get_wtime();
            app.init(basin.scratch.Diag(), 2, argv, 1);
            const double started = omp_get_wtime();
            if (const int code = app.run()) failed = code;
            loop += omp_get_wtime() - started;
            // Both times are added only after run returns, so a thrown code adds to neither.
            // ClearMemory comes later and is counted in neither.
            init += started - start;
            app.ClearMemory();
        } catch (int code) {
            failed = code;
        }
        // Reached after a normal end and after a caught code alike, so the next iteration starts
        // from the original directory.
        std::filesystem::current_path(home);
    }
    if (failed != 0) {
        state.SkipWithError(("the run ended with code " + std::to_string(failed)).c_str());
        return;
    }
    const double runs = static_cast<double>(state.iterations());
    // Stored before the efficiency is worked out below, so the one-thread case reports exactly 1.
    if (threads == 1) OneThreadLoopSeconds() = loop / runs;
    const double cells = static_cast<double>(kSize) * kSize;
    state.counters["threads"] = threads;
    state.counters["steps"] = kHours;
    state.counters["init_s"] = init / runs;
    state.counters["loop_s"] = loop / runs;
    // The loop time is summed over all runs, hence the factor runs. One run of 42 s gives 168
    // million cell-steps / 42 = 4 million per second.
    state.counters["cell_steps_per_s"] = loop > 0 ? cells * kHours * runs / loop : 0;
    // With 40 s at one thread and 12.5 s at four, the efficiency is 40 / 12.5 / 4 = 0.8.
    if (OneThreadLoopSeconds() > 0 && loop > 0)
        state.counters["loop_efficiency"] = OneThreadLoopSeconds() / (loop / runs) / threads;
}

// A single iteration is already a whole run. The thread counts rise from 1 so that the reference
// time exists before the other cases need it.
BENCHMARK(TopmodelWholeRun)
    ->ArgsProduct({{1, 2, 4}})
    ->ArgNames({"threads"})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace
