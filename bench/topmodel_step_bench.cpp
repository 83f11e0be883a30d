// The TOPMODEL soil step on 10^6 cells (ten sub-basins, three flow-time
// zones, method 2, rain on part of the cells) at 1, 2 and 4 threads, alone
// (0) and behind the infiltration step (1), reported as cells per second;
// the thread efficiency is the ratio of the rates over the thread count.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "evapo_bench_grids.h"
#include "tables/soil_table_entry.h"
#include "topmodel/infiltrationsmodellklasse.h"

namespace {

using fluvor::bench::EvapoRaster;

// Both sections in one text, read at construction. The output names in it are relative, so the
// working directory decides where they land. Each parameter row carries two numbers, like the "1
// 10" line above the rows.
std::string Section() {
    std::string s = "[soil_model]\n1\n60\n2\n";
    for (const char* g : {"sd", "suz", "sif", "sbia", "nfkia", "ssp", "qd", "qi"}) s += std::string(g) + ".asc\n0\n";
    s += "peak.asc\n";
    for (int k = 0; k < 9; ++k) s += "stat" + std::to_string(k) + ".txt 0\n";
    s += "1 10\n";
    for (const char* row : {"0.03 0.05", "1e-7 1e-7", "1 1", "2 2", "5 5", "10 10", "100 100", "0.01 0.01", "0 0",
                            "1 1", "0.2 0.2", "3 3", "0.5 0.5", "0.2 0.2"})
        s += std::string(row) + "\n";
    s += "0\nstorage.txt\n";
    s += "[infiltration_model]\n1\n60\ninfex.asc\n0\ninfex.stat 0\nsatt.asc\n0\n0.2\n";
    return s;
}

// Cell (1,1) at hour 0 gives 0.02, below 0.4, so it stays dry; cell (30,10) gives 0.46 and gets
// 2.5. Each hour shifts the pattern by 0.1, so it recurs after ten hours.
double Rain(int r, int c, long hour) { return std::fmod(0.013 * r + 0.007 * c + 0.1 * hour, 1.0) < 0.4 ? 0.0 : 2.5; }

void TopmodelStep(benchmark::State& state) {
    omp_set_num_threads(static_cast<int>(state.range(0)));
    const bool infiltration = state.range(1) == 1;
    EvapoRaster raster("topmodel", Section());
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(raster.scratch.File(""));
    std::vector<fluvor::SoilTableEntry> soil;
    soil.emplace_back(1);
    soil.emplace_back(1);
    soil[1].fillableFraction = 0.12;
    soil[1].suction = 150;
    // Taken once both entries are in, since a later emplace_back could move the storage. The
    // filled entry is index 1, the value soil_types gives every cell.
    raster.context.soilTable = soil.data();
    // Integer division: rows 1 to 100 give zone 1, row 101 starts zone 2.
    raster.Add("zonegrid_soilmodel", [](int r, int) { return 1.0 + (r - 1) / 100; });
    raster.Add("hydraulic_conductivity", [](int, int) { return 2e-7; });
    // The added 1.0 keeps the logarithm finite where either remainder is 0; the index is 5 there.
    raster.Add("topographic_faktor", [](int r, int c) { return 5 + std::log(1.0 + (r % 100) * (c % 37)); });
    raster.Add("soil_storage", [](int, int) { return 0.6; });
    raster.Add("available_soil_moisture", [](int, int) { return 120.0; });
    raster.Add("root_depth1", [](int, int) { return 0.6; });
    raster.Add("soil_types", [](int, int) { return 1.0; });
    raster.Add("flow_times", [](int, int c) { return 3600.0 * (c % 3); });
    raster.Add("fillable_porosity", [](int, int) { return 0.0; });
    double** rain = raster.Add("precipitation", [](int r, int c) { return Rain(r, c, 0); });
    // Conductivity of 2e-7 m/s is 0.72 mm per hour: most rain exceeds it.
    int code = 0;
    fluvor::infiltrationsmodellklasse model(code, raster.context, nullptr, 0);
    // Cleared after construction, so both variants are built from the same section text.
    if (!infiltration) model.infiltrationSwitch = 0;
    if (code != 0) {
        std::filesystem::current_path(previous);
        state.SkipWithError("construction failed");
        return;
    }
    model.SetInterceptionFirst(0);
    long hour = 0;
    for (auto _ : state) {
        // Refilling the rain is serial work; timing it would blur the comparison between thread
        // counts.
        state.PauseTiming();
        for (int r = 1; r <= EvapoRaster::kSize; ++r)
            for (int c = 1; c <= EvapoRaster::kSize; ++c) rain[r][c] = Rain(r, c, hour);
        state.ResumeTiming();
        // Hour 50 becomes hour 2 of day 3. The day wraps after 28, so the date stays valid however
        // many iterations run.
        model.ComputeInfiltration(0, hour % 24, 1 + hour / 24 % 28, 5, 2025);
        ++hour;
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(EvapoRaster::kSize) * EvapoRaster::kSize);
    model.DeleteModule();
    std::filesystem::current_path(previous);
}
BENCHMARK(TopmodelStep)
    ->ArgsProduct({{1, 2, 4}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace
