// The silting-up step on 10^6 cells: method 2 (built-in formulas) against
// method 3 with the same formulas as expressions, compiled once; and the
// expressions of 10^6 cells evaluated through the compiled form against the
// parser reading their texts for every cell. All at one thread, in one run,
// so that the ratios compare like with like. Reported as cells per second.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "evapo_bench_grids.h"
#include "surface/silting_up_expressions.h"
#include "surface/siltingupclass.h"
#include "tables/landuse_table_entry.h"
#include "tables/soil_table_entry.h"

namespace {

using fluvor::bench::EvapoRaster;

// The formulas rely on comparisons counting as 1 or 0, so that a factor can switch a term off. The
// comparisons added inside the power and the logarithm keep the switched-off term finite: with O =
// 0 the last power in Z has the base 0 + 1, and with P = 0 the logarithm in W is LOG10(1) = 0, so
// W becomes 0 * 11.89 = 0. V stands last because it uses X, Y and Z.
const std::vector<std::string> kFormulas = {
    "X=A", "Y=B*K^C*(100*L)^D", "Z=(O>0)*E*(100*L)^F*K^G*(O+(O<=0))^H",
    "W=(P>0.05)*(P<76.2)*(11.89+8.73*LOG10(P+(P<=0.05)))+(P>=76.2)*28.33", "V=(Y+(X-Y)*EXP(-Z*Q))*R/60"};

std::string Section(int method) {
    std::string s = "[SiltingUpModel]\n1\n60\n" + std::to_string(method) +
                    "\nsdisp.stat 0\nqdsu.stat 0\nd\n0\np\n0\ne\n0\nt\n0\nq\n0\n1\n0.2\n0\n";
    // The same eight values stand in SU_PAR and in su below. Change all three together, or the
    // cases no longer compute with the same parameters.
    if (method == 2) s += "65\n12.2\n0.52\n-0.64\n0.013\n-1.03\n0.7\n-0.19\n";
    if (method == 3) {
        s += "SiltingUpExpressions {";
        for (const std::string& f : kFormulas) s += f + ";";
        s += "}\n";
    }
    return s;
}

// Entry 0 of both vectors is filler: the landuse and soil grids hold 1 in every cell, which
// matches entry 1. The context receives bare data() pointers, so the vectors must not grow
// afterwards and must outlive the model.
struct Tables {
    Tables() {
        landuse.emplace_back(1);
        landuse.emplace_back(1);
        landuse[1].ReadEntry(nullptr,
                             "1 field { method = VariableDayCount;\n RootDist = 1; TReduWet = 0.95; HReduDry = 3.45;\n"
                             " JulDays = 110 170 250 280;\n Albedo = 0.25 0.25 0.25 0.25; rsc = 80 60 60 80;\n"
                             " LAI = 1 4 4 1; Z0 = 0.1 0.2 0.2 0.1; VCF = 0.5 0.9 0.9 0.5;\n"
                             " RootDepth = 0.2 0.6 0.6 0.2; AltDep = 0 0 0 0; SoilTillage = 100 200;\n}\n",
                             "VariableDayCount");
        soil.emplace_back(1);
        soil.emplace_back(1);
        soil[1].GrainSizeDist = {0.4, 0.4, 0.2, 0, 0, 0, 0};
        // The leading 0 shifts the eight values to positions 1 to 8.
        soil[1].SU_PAR = {0, 65, 12.2, 0.52, -0.64, 0.013, -1.03, 0.7, -0.19, 0, 0};
    }
    std::vector<fluvor::LanduseTableEntry> landuse;
    std::vector<fluvor::SoilTableEntry> soil;
};

// About three cells in ten stay dry, the others get 8 to 28. Cell (1, 1) gives 0.18, below 0.3,
// hence 0; cell (2, 3) gives 0.43, hence 8 + 3.6 = 11.6.
double Rain(int r, int c) { return std::fmod(0.11 * r + 0.07 * c, 1.0) < 0.3 ? 0.0 : 8.0 + std::fmod(0.3 * r + c, 20.0); }

void SiltingUpStep(benchmark::State& state) {
    const int method = static_cast<int>(state.range(0));
    omp_set_num_threads(1);
    Tables tables;
    EvapoRaster raster("silting", Section(method));
    raster.context.landuseTable = tables.landuse.data();
    raster.context.soilTable = tables.soil.data();
    raster.Add("[elevation_model]", [](int, int) { return 300.0; });
    raster.Add("landuse1", [](int, int) { return 1.0; });
    raster.Add("vegetation_coverage_degree1", [](int r, int) { return 0.1 + 0.5 * (r % 2); });
    raster.Add("soil_types", [](int, int) { return 1.0; });
    raster.Add("SurfStorSiltingUp", [](int, int) { return 0.0; });
    double** input = raster.Add("precipitation", Rain);
    int code = 0;
    fluvor::siltingupclass model(code, raster.context, nullptr, 200, "SiltingUpModel");
    if (code != 0) {
        state.SkipWithError("construction failed");
        return;
    }
    model.SelectWaterInputGrid(false);
    long hour = 0;
    for (auto _ : state) {
        // Refilling the rain touches all 10^6 cells, so it is kept out of the measured time.
        // Adding the hour to the row moves the pattern by one row per step, so successive steps do
        // not see identical input.
        state.PauseTiming();
        for (int r = 1; r <= EvapoRaster::kSize; ++r)
            for (int c = 1; c <= EvapoRaster::kSize; ++c) input[r][c] = Rain(r + static_cast<int>(hour), c);
        state.ResumeTiming();
        // The clock runs through five days and then starts again at the first: hour 50 gives 2 and
        // 20 + 2 = 22, hour 120 gives 0 and 20 again.
        model.ComputeSiltingUp(0, hour % 24, 20 + hour / 24 % 5, 4, 2025);
        ++hour;
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(EvapoRaster::kSize) * EvapoRaster::kSize);
    model.DeleteModule();
}
BENCHMARK(SiltingUpStep)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// The expressions alone for 10^6 cells: compiled (0) or read by the parser (1).
void SiltingUpExpressionCells(benchmark::State& state) {
    const bool parser = state.range(0) == 1;
    const fluvor::SiltingUpExpressions expressions(kFormulas);
    std::vector<double> slots(static_cast<std::size_t>(expressions.SlotCount()));
    fluvor::VariableList list;
    // The reader holds a pointer to the list that SetInputs fills, so the list has to be declared
    // first and outlive it.
    fluvor::ExpressionParser reader(&list);
    std::string message;
    fluvor::SiltingUpExpressionInputs in;
    const double su[8] = {65, 12.2, 0.52, -0.64, 0.013, -1.03, 0.7, -0.19};
    for (int k = 0; k < 8; ++k) in.parameters[k] = su[k];
    in.sand = 0.4;
    in.clay = 0.2;
    in.silt = 0.4;
    in.K = 50;
    in.interval = 60;
    double sum = 0;
    for (auto _ : state) {
        for (int cell = 0; cell < 1000000; ++cell) {
            // The periods 40, 97 and 13 share no factor, so a combination of inputs comes back
            // only after 50440 cells.
            in.daysSinceTillage = cell % 40;
            in.intensity = (cell % 97) * 0.9;
            in.kineticEnergy = (cell % 13) * 10.0;
            if (parser) {
                fluvor::SiltingUpExpressions::SetInputs(in, list);
                expressions.FirstPass(reader, message);
                expressions.SecondPass(in.kineticEnergy, list, reader, message);
                // The result overwrites the input field in both branches, which is harmless
                // because the field is set anew for the next cell. Sharing it lets one sum collect
                // either result.
                list.GetValue("V", in.kineticEnergy);
            } else {
                expressions.SetInputs(in, slots.data());
                expressions.FirstPass(slots.data());
                expressions.SecondPass(in.kineticEnergy, slots.data());
                in.kineticEnergy = expressions.Capacity(slots.data());
            }
            sum += in.kineticEnergy;
        }
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * 1000000);
}
BENCHMARK(SiltingUpExpressionCells)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
