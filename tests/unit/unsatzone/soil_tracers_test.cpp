// Tracers carried by the soil model's columns, from the water input to the
// sub-basin runoff.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "framework/tracer_settings.h"
#include "unit/unsatzone/soil_model_fixture.h"
#include "unsatzone/soil_tracers.h"

namespace fluvor {
namespace {

using test::SoilBasin;
using test::SoilBlock;
using test::SoilSection;
using test::TestGrid;

TracerSpec Tracer(const std::string& name, bool evaporating, double initial, double halfTime = -9999) {
    TracerSpec t;
    t.name = name;
    t.evaporating = evaporating ? 1 : 0;
    t.radioactive = halfTime > 0 ? 1 : 0;
    t.halfTime = halfTime;
    t.maxConc = 1e6;
    t.soilIni = t.gwIni = initial;
    t.path = "trc_";
    t.statExt = "sta";
    t.gridExt = "stk";
    return t;
}

// Two sub-basins of three cells (flow times of zero to two steps) with the
// given tracers; the input concentration grid of tracer k is "input".
struct TracerBasin {
    SoilBasin basin;
    std::vector<TracerSpec> specs;
    std::unique_ptr<unsatzonmodellklasse> model;

    TracerBasin(std::vector<TracerSpec> tracers, int minutes = 60, const std::string& control = "0 0")
        : basin(2, 3, Section(control).Text(1, minutes), {SoilBlock(1, 10, 0.1)}, {1, 1, 2, 1, 2, 2}),
          specs(1) {
        for (TracerSpec& t : tracers) specs.push_back(t);
        TestGrid& flow = basin.grids.Add("flow_times", 0.0);
        flow[1][2] = 3600, flow[2][1] = 7200, flow[2][3] = 5000;
        for (std::size_t k = 1; k < specs.size(); ++k)
            basin.grids.Add("concflux_tracer_" + std::to_string(k) + "_input", 0.0);
        int errorCode = -1;
        model = basin.Make(errorCode);
        EXPECT_EQ(errorCode, 0) << basin.Console();
        model->CreateTracerGrids(errorCode, static_cast<int>(specs.size()) - 1, specs.data(), nullptr, 0);
        EXPECT_EQ(errorCode, 0) << basin.Console();
        model->SelectWaterInputGrid(false);
    }
    static SoilSection Section(const std::string& control) {
        SoilSection s;
        s.row["codes"] = "1 2";
        s.row["control"] = control;
        s.parameters = {"2 3", "5 8", "1 1", "0.5 0.7", "0.1 0.1", "0.2 0.2"};
        return s;
    }
    double** Input(int k) { return basin.grids.Grid("concflux_tracer_" + std::to_string(k) + "_input"); }
    double* Column(int k, int r, int c) { return model->tracerGridSets[static_cast<std::size_t>(k)].stack.stack[r][c]; }
    double ColumnSolute(int k, int r, int c) {
        double s = 0;
        for (int l = 0; l <= model->layerCount; ++l) s += Column(k, r, c)[l];
        return s;
    }
    // Solute (concentration unit x mm) the cell's runoff took in the sub-step.
    double RunoffSolute(int k, int r, int c) {
        const auto& g = model->tracerGridSets[static_cast<std::size_t>(k)];
        return g.direct.grid[r][c] * model->directflow.grid[r][c] +
               g.interflowConc.grid[r][c] * model->interflow.grid[r][c] + g.baseflowSolute.grid[r][c];
    }
    void Step(int n) {
        model->BeginSoilStep(0, n % 24, 1 + n / 24, 1, 2001, 0);
        model->ComputeSoilSubStep(0, n % 24, 1 + n / 24, 1, 2001, 1);
        model->FinishSoilStep(0, n % 24, 1 + n / 24, 1, 2001, 0);
    }
};

// A non-evaporating tracer keeps its mass in every cell: what the column
// (with its surface load) gained equals what the rain brought less what left
// with direct runoff, interflow and baseflow; roots and evaporation take
// water only. The columns come out the same with one thread or four.
std::vector<double> RunBalance(int threads) {
    omp_set_num_threads(threads);
    TracerBasin b({Tracer("chl", false, 2.0)});
    std::vector<double> stacks;
    for (int n = 0; n < 36; ++n) {
        double** input = b.Input(1);
        for (int r = 1; r <= 2; ++r)
            for (int c = 1; c <= 3; ++c) {
                b.model->waterInput[r][c] = n < 12 ? 3.0 + r + 2 * c : 0;
                input[r][c] = 5.0 + r * c;
                b.model->potTranspiration[1][r][c] = 0.15;
                b.model->potEvaporation[r][c] = 0.05;
            }
        std::vector<double> before;
        for (int r = 1; r <= 2; ++r)
            for (int c = 1; c <= 3; ++c) before.push_back(b.ColumnSolute(1, r, c));
        b.Step(n);
        std::size_t i = 0;
        for (int r = 1; r <= 2; ++r)
            for (int c = 1; c <= 3; ++c, ++i) {
                const double in = b.model->waterInput[r][c] * input[r][c];
                EXPECT_NEAR(b.ColumnSolute(1, r, c) - before[i], in - b.RunoffSolute(1, r, c), 1e-9 * before[i])
                    << "cell " << r << " " << c << " step " << n;
            }
    }
    for (int r = 1; r <= 2; ++r)
        for (int c = 1; c <= 3; ++c)
            for (int l = 0; l <= b.model->layerCount; ++l) stacks.push_back(b.Column(1, r, c)[l]);
    EXPECT_GT(b.model->Qg[1][1], 0);
    return stacks;
}

TEST(SoilTracers, EveryCellKeepsItsSoluteAndThreadsAgree) {
    const std::vector<double> one = RunBalance(1);
    const std::vector<double> four = RunBalance(4);
    ASSERT_EQ(one.size(), four.size());
    EXPECT_EQ(std::memcmp(one.data(), four.data(), one.size() * sizeof(double)), 0);
}

// Water of one concentration everywhere (soil, groundwater layers and rain)
// mixes into that concentration whatever paths it takes: a conservative
// tracer leaves every sub-basin at the concentration it came with, through
// the flow-time zones and both linear storages, amounts or concentrations
// kept alike; the control cell's rows show it in every layer. Roots and soil
// evaporation are off: they would enrich a non-evaporating tracer.
TEST(SoilTracers, OneConcentrationEverywhereLeavesAtThatConcentration) {
    omp_set_num_threads(1);
    const double c0 = 3.5;
    TracerBasin b({Tracer("amt", false, c0), Tracer("cnc", true, c0)}, 60, "2 3");
    for (int n = 0; n < 30; ++n) {
        for (int r = 1; r <= 2; ++r)
            for (int c = 1; c <= 3; ++c) {
                b.model->waterInput[r][c] = n < 10 ? 2.0 + r + c : 0;
                b.Input(1)[r][c] = b.Input(2)[r][c] = c0;
            }
        b.Step(n);
        for (int k = 1; k <= 2; ++k)
            for (int s = 1; s <= 2; ++s) {
                ASSERT_GT(b.model->Qg[0][s], 0);
                EXPECT_NEAR(b.model->Qg[k][s], c0, 1e-10 * c0) << "tracer " << k << " sub-basin " << s << " step " << n;
                EXPECT_NEAR(b.model->QBb[k][s], c0, 1e-10 * c0) << k;
                if (b.model->QDd[0][s] > 0) {
                    EXPECT_NEAR(b.model->QDd[k][s], c0, 1e-10 * c0) << k;
                }
            }
    }
    for (int k = 1; k <= 2; ++k) EXPECT_NEAR(b.model->tracerGridSets[k].top.grid[1][1], c0, 1e-10 * c0);
    b.model->FlushStatistics();
    for (const char* file : {"trc_amtpoint.sta", "trc_cncpoint.sta"}) {
        const std::vector<std::string> lines = test::SplitLines(b.basin.File(file));
        ASSERT_GE(lines.size(), 31u) << file;
        EXPECT_EQ(lines[0].rfind("YY\tMM\tDD\tHH\t", 0), 0u) << lines[0];
        for (std::size_t i = 1; i <= 30; ++i) {
            std::istringstream row(lines[i]);
            double v = 0;
            int values = 0;
            for (int field = 0; row >> v; ++field) {
                if (field < 4) continue;
                EXPECT_EQ(v, c0) << file << " row " << i;
                ++values;
            }
            EXPECT_EQ(values, 10) << file << " row " << i;
        }
    }
}

// A radioactive tracer with a half-life of one day in daily steps of one
// sub-step: what stays in a column halves every step, after what left it.
TEST(SoilTracers, RadioactiveTracerHalvesEveryDay) {
    omp_set_num_threads(1);
    TracerBasin b({Tracer("tri", false, 4.0, 1.0), Tracer("chl", false, 4.0)}, 1440);
    EXPECT_DOUBLE_EQ(b.model->soilTracers[1].kernel.decayFactor, 0.5);
    for (int n = 0; n < 4; ++n) {
        const double before = b.ColumnSolute(1, 2, 2), stable = b.ColumnSolute(2, 2, 2);
        b.Step(n);
        const double after = b.ColumnSolute(1, 2, 2);
        EXPECT_NEAR(after, 0.5 * (before - b.RunoffSolute(1, 2, 2)), 1e-12 * before) << n;
        EXPECT_NEAR(b.ColumnSolute(2, 2, 2), stable - b.RunoffSolute(2, 2, 2), 1e-12 * stable) << n;
    }
}

// The surface rules of a column, by their formulas.
TEST(SoilTracers, SurfaceLoadAndDirectRunoff) {
    SoluteTracer amounts, concentrations;
    concentrations.evaporating = true;
    amounts.maxConc = 1e9;
    // The input joins the load: amounts add, a pond mixes concentrations.
    EXPECT_DOUBLE_EQ(AddSurfaceInput(amounts, 3, 2, 5, false, 0), 13);
    EXPECT_DOUBLE_EQ(AddSurfaceInput(concentrations, 3, 2, 5, false, 0), 5);
    EXPECT_DOUBLE_EQ(AddSurfaceInput(concentrations, 3, 2, 5, true, 6), (6 * 3 + 2 * 5) / 8.0);
    EXPECT_DOUBLE_EQ(AddSurfaceInput(concentrations, 3, 0, 5, true, 0), 0);
    // Runoff takes its share of what the surface holds, at most at the
    // largest concentration.
    double load = 12;
    EXPECT_DOUBLE_EQ(TakeDirectRunoffSolute(amounts, load, 1, 4), 3);
    EXPECT_DOUBLE_EQ(load, 9);
    amounts.maxConc = 2;
    EXPECT_DOUBLE_EQ(TakeDirectRunoffSolute(amounts, load, 1, 1), 2);
    EXPECT_DOUBLE_EQ(load, 7);
    EXPECT_DOUBLE_EQ(TakeDirectRunoffSolute(amounts, load, 0, 1), 0);
    load = 4;
    EXPECT_DOUBLE_EQ(TakeDirectRunoffSolute(concentrations, load, 2.5, 3), 10);
    EXPECT_DOUBLE_EQ(load, 4);
}

}  // namespace
}  // namespace fluvor
