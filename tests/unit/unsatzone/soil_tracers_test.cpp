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

// What a basin adds to the plain loam columns: keys of the soil block and
// grids of neighbouring models (registered before the model is made), and
// the groundwater model's flag.
struct BasinExtras {
    std::string soilKeys;
    // A grid another model keeps for itself (no file name), registered right
    // after the first of grids when named.
    std::string ownGrid;
    std::vector<std::pair<std::string, double>> grids;
    bool groundwaterModel = false;
};

// Two sub-basins of three cells (flow times of zero to two steps) with the
// given tracers; the input concentration grid of tracer k is "input".
struct TracerBasin {
    SoilBasin basin;
    std::vector<TracerSpec> specs;
    std::unique_ptr<unsatzonmodellklasse> model;

    TracerBasin(std::vector<TracerSpec> tracers, int minutes = 60, const std::string& control = "0 0",
                const BasinExtras& extras = {})
        : basin(2, 3, Section(control).Text(1, minutes), {SoilBlock(1, 10, 0.1, {}, extras.soilKeys)},
                {1, 1, 2, 1, 2, 2}),
          specs(1) {
        for (TracerSpec& t : tracers) specs.push_back(t);
        TestGrid& flow = basin.grids.Add("flow_times", 0.0);
        flow[1][2] = 3600, flow[2][1] = 7200, flow[2][3] = 5000;
        for (std::size_t k = 1; k < specs.size(); ++k)
            basin.grids.Add("concflux_tracer_" + std::to_string(k) + "_input", 0.0);
        for (const auto& [name, value] : extras.grids) {
            basin.grids.Add(name, value);
            if (!extras.ownGrid.empty() && name == extras.grids.front().first)
                basin.grids.AddWithoutFile(extras.ownGrid, 0.0);
        }
        int errorCode = -1;
        model = basin.Make(errorCode);
        EXPECT_EQ(errorCode, 0) << basin.Console();
        model->groundwaterModelOn = extras.groundwaterModel ? 1 : 0;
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
// (with its surface load) gained equals what the rain (and the silting-up
// water that runs off) brought less what left with direct runoff, interflow
// and baseflow; roots and evaporation take water only. Macropores take part
// of the rain past the upper layers with its share of the load. The columns
// come out the same with one thread or four.
enum class Extra { kNone, kSiltingUp, kMacropores };

std::vector<double> RunBalance(int threads, Extra extra) {
    omp_set_num_threads(threads);
    BasinExtras extras;
    if (extra == Extra::kSiltingUp)
        extras.grids = {{"DirectRunoffSiltingUp", 0.0}, {"concflux_tracer_1_SiltingUpModel", 0.0}};
    if (extra == Extra::kMacropores)
        extras.soilKeys = " PMacroThresh = 0.5; MacroCapacity = 20; MacroDepth = 0.6; CapacityRedu = 0.8;";
    TracerBasin b({Tracer("chl", false, 2.0)}, 60, "0 0", extras);
    double** silt = extra == Extra::kSiltingUp ? b.basin.grids.Grid("DirectRunoffSiltingUp") : nullptr;
    double** siltConc = extra == Extra::kSiltingUp ? b.basin.grids.Grid("concflux_tracer_1_SiltingUpModel") : nullptr;
    std::vector<double> stacks;
    double macropores = 0;
    for (int n = 0; n < 36; ++n) {
        double** input = b.Input(1);
        for (int r = 1; r <= 2; ++r)
            for (int c = 1; c <= 3; ++c) {
                b.model->waterInput[r][c] = n < 12 ? 3.0 + r + 2 * c : 0;
                input[r][c] = 5.0 + r * c;
                b.model->potTranspiration[1][r][c] = 0.15;
                b.model->potEvaporation[r][c] = 0.05;
                if (silt) silt[r][c] = n < 20 ? 1.0 + r : 0, siltConc[r][c] = 9.0 + c;
            }
        std::vector<double> before;
        for (int r = 1; r <= 2; ++r)
            for (int c = 1; c <= 3; ++c) before.push_back(b.ColumnSolute(1, r, c));
        b.Step(n);
        std::size_t i = 0;
        for (int r = 1; r <= 2; ++r)
            for (int c = 1; c <= 3; ++c, ++i) {
                const double in = b.model->waterInput[r][c] * input[r][c] + (silt ? silt[r][c] * siltConc[r][c] : 0);
                EXPECT_NEAR(b.ColumnSolute(1, r, c) - before[i], in - b.RunoffSolute(1, r, c), 1e-9 * before[i])
                    << "cell " << r << " " << c << " step " << n;
                macropores += b.model->macroporeInfiltration.grid[r][c];
            }
    }
    for (int r = 1; r <= 2; ++r)
        for (int c = 1; c <= 3; ++c)
            for (int l = 0; l <= b.model->layerCount; ++l) stacks.push_back(b.Column(1, r, c)[l]);
    EXPECT_GT(b.model->Qg[1][1], 0);
    EXPECT_EQ(macropores > 0, extra == Extra::kMacropores);
    return stacks;
}

TEST(SoilTracers, EveryCellKeepsItsSoluteAndThreadsAgree) {
    for (Extra extra : {Extra::kNone, Extra::kSiltingUp, Extra::kMacropores}) {
        SCOPED_TRACE(static_cast<int>(extra));
        const std::vector<double> one = RunBalance(1, extra);
        const std::vector<double> four = RunBalance(4, extra);
        ASSERT_EQ(one.size(), four.size());
        EXPECT_EQ(std::memcmp(one.data(), four.data(), one.size() * sizeof(double)), 0);
    }
}

// Without rain the direct runoff is the silting-up model's water alone, and
// it leaves at that water's concentration, amounts and concentrations kept
// alike: 4 mm at 7.5 carry 30 units out of every cell. The same where the
// silting-up model's concentration grids come after a grid another model
// keeps for itself (no file name), as in a whole model: a scan that stopped
// there let that runoff leave without its solute.
TEST(SoilTracers, SiltingUpWaterRunsOffAtItsOwnConcentration) {
    omp_set_num_threads(1);
    for (bool behindOwnGrids : {false, true}) {
        SCOPED_TRACE(behindOwnGrids);
        BasinExtras extras;
        if (behindOwnGrids) extras.ownGrid = "work_grid_of_another_model";
        extras.grids = {{"DirectRunoffSiltingUp", 4.0},
                        {"concflux_tracer_1_SiltingUpModel", 7.5},
                        {"concflux_tracer_2_SiltingUpModel", 7.5}};
        TracerBasin b({Tracer("amt", false, 2.0), Tracer("cnc", true, 2.0)}, 60, "0 0", extras);
        for (int r = 1; r <= 2; ++r)
            for (int c = 1; c <= 3; ++c) b.model->waterInput[r][c] = 0, b.Input(1)[r][c] = b.Input(2)[r][c] = 3;
        b.Step(0);
        for (int k = 1; k <= 2; ++k)
            for (int r = 1; r <= 2; ++r)
                for (int c = 1; c <= 3; ++c) {
                    EXPECT_DOUBLE_EQ(b.model->directflow.grid[r][c], 4.0);
                    EXPECT_DOUBLE_EQ(b.model->tracerGridSets[static_cast<std::size_t>(k)].direct.grid[r][c], 7.5)
                        << k << " " << r << " " << c;
                }
    }
}

// A floating-point error flagged by the signal handler is reported once,
// with the cell, layer and tracer of the first flux terms the columns pass,
// and the flag is cleared after; nothing is written without one.
TEST(SoilTracers, FlaggedFloatingPointErrorIsReportedOnceWithTheColumnsFluxes) {
    omp_set_num_threads(1);
    for (int flagged : {0, 1}) {
        TracerBasin b({Tracer("chl", false, 2.0)});
        for (int r = 1; r <= 2; ++r)
            for (int c = 1; c <= 3; ++c) b.model->waterInput[r][c] = 2, b.Input(1)[r][c] = 3;
        b.model->fpeState = flagged;
        b.Step(0);
        const std::string console = b.basin.Console();
        const std::size_t at = console.find("fpe in i1: ");
        EXPECT_EQ(at != std::string::npos, flagged == 1) << console;
        if (at == std::string::npos) continue;
        EXPECT_EQ(console.find("fpe in i1: ", at + 1), std::string::npos);
        // Cell 1 1, layer 1, tracer 1: what enters at the top is the load the
        // rain brought (2 mm at 3), all of it infiltrating.
        const std::string expected = "fpe in i1: 1, i2: 1, i3: 1, i4: 1\na1: 6 ";
        EXPECT_EQ(console.compare(at, expected.size(), expected), 0) << console.substr(at, 80);
        EXPECT_EQ(b.model->fpeState, 0);
    }
}

// The groundwater model on, with a first layer of `thickness` m (storage
// coefficient 0.1) under the columns at concentration `concentration`.
BasinExtras WithAquifer(double thickness, double concentration) {
    BasinExtras extras;
    extras.groundwaterModel = true;
    extras.grids = {{"aquifer_thickness_1", thickness},
                    {"gw_storage_coeff_1", 0.1},
                    {"concstor_tracer_1_layer_1_groundwater_flow", concentration},
                    {"soluteexchange_tracer_1_layer_1_groundwater_flow", 0.0}};
    return extras;
}

// With the groundwater model the saturated layers mix with the first
// groundwater layer below the column (2 m of it here), whose concentration
// the two models share. Solute drained into it stays there, and water coming
// up from it brings its concentration: column and that layer together keep
// what they hold, less what left with the runoff, more what the rain brought.
TEST(SoilTracers, SoluteExchangedWithTheGroundwaterModelIsKept) {
    omp_set_num_threads(1);
    const double aquifer = 3;
    TracerBasin b({Tracer("chl", false, 2.0)}, 60, "0 0", WithAquifer(aquifer, 6.0));
    double** cgw = b.basin.grids.Grid("concstor_tracer_1_layer_1_groundwater_flow");
    const double thetaSat = b.basin.soil[1].theta_sat[1];
    const double below = aquifer - 1.0;  // ten layers of 0.1 m
    const auto held = [&](int r, int c) { return b.ColumnSolute(1, r, c) + thetaSat * cgw[r][c] * 1000 * below; };
    bool rose = false, fell = false;
    for (int n = 0; n < 24; ++n) {
        std::vector<double> before;
        for (int r = 1; r <= 2; ++r)
            for (int c = 1; c <= 3; ++c) {
                b.model->waterInput[r][c] = n < 6 ? 2.0 + r + c : 0;
                b.Input(1)[r][c] = 4;
                // m/s out of the column (positive) or into it from below.
                b.model->baseflow.grid[r][c] = (n < 12 ? 1 : -1) * 2e-8 * c;
                before.push_back(held(r, c));
            }
        b.Step(n);
        std::size_t i = 0;
        for (int r = 1; r <= 2; ++r)
            for (int c = 1; c <= 3; ++c, ++i) {
                const double in = b.model->waterInput[r][c] * 4;
                EXPECT_NEAR(held(r, c) - before[i], in - b.RunoffSolute(1, r, c), 1e-9 * before[i])
                    << "cell " << r << " " << c << " step " << n;
                rose = rose || b.model->baseflow.grid[r][c] < 0;
                fell = fell || b.model->baseflow.grid[r][c] > 0;
            }
    }
    EXPECT_TRUE(rose && fell);
}

// The groundwater model's flow brings solute into its first layer under a
// cell, or takes it out (its exchange grid, set here by hand as lateral
// inflow of a loaded aquifer or outflow would), and hands the water with the
// baseflow rate. The columns hold that layer's solute: they add exactly the
// exchange to their saturated layers and the aquifer below, spread over the
// inner steps, and none of it is booked as runoff. The solute of the column
// and of the aquifer below it (its concentration times its pore water)
// changes by what the rain brought and the aquifer's flow moved, less what
// ran off; the runoff solute is never negative. Before the columns held the
// layer's solute, the layers below the table took over the groundwater
// model's concentration, moved with a tenth of their water.
TEST(SoilTracers, SoluteTheAquifersFlowBringsJoinsTheColumnOnce) {
    omp_set_num_threads(1);
    const double aquifer = 3;
    TracerBasin b({Tracer("chl", false, 2.0)}, 60, "0 0", WithAquifer(aquifer, 1.0));
    double** cgw = b.basin.grids.Grid("concstor_tracer_1_layer_1_groundwater_flow");
    double** exchange = b.basin.grids.Grid("soluteexchange_tracer_1_layer_1_groundwater_flow");
    const double thetaSat = b.basin.soil[1].theta_sat[1];
    const double below = aquifer - 1.0;  // ten layers of 0.1 m
    const auto held = [&](int r, int c) { return b.ColumnSolute(1, r, c) + thetaSat * cgw[r][c] * 1000 * below; };
    for (int n = 0; n < 24; ++n) {
        std::vector<double> before;
        for (int r = 1; r <= 2; ++r)
            for (int c = 1; c <= 3; ++c) {
                b.model->waterInput[r][c] = n < 6 ? 2.0 + r + c : 0;
                b.Input(1)[r][c] = 4;
                b.model->baseflow.grid[r][c] = (n < 12 ? 1 : -1) * 2e-8 * c;
                // 0.6 mm of water at 9 brought in, or 0.5 mm at the
                // layer's own concentration taken out (m3 per m2 x mg/l).
                exchange[r][c] = n % 2 == 0 ? 0.6e-3 * 9 : -0.5e-3 * cgw[r][c];
                before.push_back(held(r, c));
            }
        b.Step(n);
        std::size_t i = 0;
        for (int r = 1; r <= 2; ++r)
            for (int c = 1; c <= 3; ++c, ++i) {
                const double in = b.model->waterInput[r][c] * 4 + exchange[r][c] * 1000;
                EXPECT_GE(b.model->tracerGridSets[1].baseflowSolute.grid[r][c], 0) << r << " " << c << " " << n;
                EXPECT_GE(b.RunoffSolute(1, r, c), 0) << r << " " << c << " step " << n;
                EXPECT_NEAR(held(r, c) - before[i], in - b.RunoffSolute(1, r, c), 1e-12 * before[i])
                    << "cell " << r << " " << c << " step " << n;
            }
    }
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

// With the groundwater model as well: its first layer under the columns at
// the same concentration, water leaving the columns into it and then rising
// from it, a tracer kept as concentrations stays at c0 in every layer, in the
// groundwater and in the runoff of every cell. (An amount drained into that
// layer stays in its fixed water until the groundwater model's flow takes it
// away through the exchange: the test of the solute kept covers amounts.)
TEST(SoilTracers, OneConcentrationWithTheGroundwaterModelStaysThatConcentration) {
    omp_set_num_threads(1);
    const double c0 = 3.5;
    BasinExtras extras = WithAquifer(3.0, c0);
    TracerBasin b({Tracer("cnc", true, c0)}, 60, "0 0", extras);
    double** cgw = b.basin.grids.Grid("concstor_tracer_1_layer_1_groundwater_flow");
    const auto& g = b.model->tracerGridSets[1];
    bool rose = false, drained = false;
    for (int n = 0; n < 24; ++n) {
        for (int r = 1; r <= 2; ++r)
            for (int c = 1; c <= 3; ++c) {
                b.model->waterInput[r][c] = n < 6 ? 2.0 + r + c : 0;
                b.Input(1)[r][c] = c0;
                b.model->baseflow.grid[r][c] = (n < 12 ? 1 : -1) * 2e-8 * c;
            }
        b.Step(n);
        for (int r = 1; r <= 2; ++r)
            for (int c = 1; c <= 3; ++c) {
                EXPECT_NEAR(cgw[r][c], c0, 1e-12 * c0) << r << " " << c << " step " << n;
                for (int l = 1; l <= 10; ++l)
                    EXPECT_NEAR(b.Column(1, r, c)[l], c0, 1e-12 * c0) << r << " " << c << " layer " << l;
                if (b.model->directflow.grid[r][c] > 0) EXPECT_NEAR(g.direct.grid[r][c], c0, 1e-12 * c0);
                if (b.model->interflow.grid[r][c] > 0) EXPECT_NEAR(g.interflowConc.grid[r][c], c0, 1e-12 * c0);
                rose = rose || b.model->baseflow.grid[r][c] < 0;
                drained = drained || b.model->baseflow.grid[r][c] > 0;
            }
    }
    EXPECT_TRUE(rose && drained);

    // The groundwater below at 0.5 instead (as the groundwater model's own
    // transport may leave it): after a dry step without baseflow the
    // saturated layers from the table down and the 2 m of aquifer below the
    // 1 m column (pores 0.43) share their water's mean concentration; the
    // layers above the table keep c0.
    const double c1 = 0.5;
    TracerBasin d({Tracer("cnc", true, c0)}, 60, "0 0", WithAquifer(3.0, c0));
    double** below = d.basin.grids.Grid("concstor_tracer_1_layer_1_groundwater_flow");
    for (int r = 1; r <= 2; ++r)
        for (int c = 1; c <= 3; ++c)
            d.model->waterInput[r][c] = 0, d.model->baseflow.grid[r][c] = 0, below[r][c] = c1;
    d.Step(0);
    for (int r = 1; r <= 2; ++r)
        for (int c = 1; c <= 3; ++c) {
            const int table = static_cast<int>(d.model->groundwaterLevel.grid[r][c]);
            double column = 0;
            for (int l = table; l <= 10; ++l) column += d.model->theta.stack[r][c][l] * 0.1;
            const double aquifer = 0.43 * 2;
            const double mean = (c0 * column + c1 * aquifer) / (column + aquifer);
            EXPECT_NEAR(below[r][c], mean, 1e-12) << r << " " << c;
            for (int l = 1; l <= 10; ++l)
                EXPECT_NEAR(d.Column(1, r, c)[l], l < table ? c0 : mean, 1e-12) << r << " " << c << " layer " << l;
        }
}

// The snow model's glacier runoff G joins the soil's runoff R (at
// concentration c) in Qg's water but carries no solute, neither amount nor
// concentration: the channels take R c of solute in R + G, the concentration
// R c / (R + G). A sub-basin without glacier runoff keeps c.
TEST(SoilTracers, GlacierRunoffDilutesTheRunoffTheChannelsTake) {
    omp_set_num_threads(1);
    const double c0 = 3.5;
    TracerBasin b({Tracer("amt", false, c0), Tracer("cnc", true, c0)});
    b.model->glacierShares.assign(3, {});
    b.model->glacierShares[1].glacier = 1;
    for (int n = 0; n < 12; ++n) {
        for (int r = 1; r <= 2; ++r)
            for (int c = 1; c <= 3; ++c) {
                b.model->waterInput[r][c] = n < 6 ? 2.0 + r + c : 0;
                b.Input(1)[r][c] = b.Input(2)[r][c] = c0;
            }
        // Written by the snow model before the soil's end of step; none in
        // the last steps.
        const double glacier = n < 9 ? 0.5 + 0.25 * n : 0;
        b.model->Qg[0][1] = glacier;
        b.model->glacierRunoffWritten[1] = glacier > 0;
        b.Step(n);
        const double soil = b.model->QDd[0][1] + b.model->QIi[0][1] + b.model->QBb[0][1];
        ASSERT_GT(soil, 0);
        ASSERT_EQ(b.model->Qg[0][1], soil + glacier);
        for (int k = 1; k <= 2; ++k) {
            EXPECT_NEAR(b.model->Qg[k][1], c0 * soil / (soil + glacier), 1e-10 * c0) << k << " step " << n;
            EXPECT_NEAR(b.model->Qg[0][1] * b.model->Qg[k][1], c0 * soil, 1e-10 * c0 * soil) << k << " step " << n;
            EXPECT_NEAR(b.model->Qg[k][2], c0, 1e-10 * c0) << k << " step " << n;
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

// A tracer stack that cannot be read ends the set-up with the reader's
// code and a message naming the file, and the model is released cleanly
// after it.
TEST(SoilTracers, UnreadableTracerStackEndsTheSetUpCleanly) {
    SoilBasin basin(2, 3, TracerBasin::Section("0 0").Text(1, 60), {SoilBlock(1, 10, 0.1)}, {1, 1, 2, 1, 2, 2});
    basin.grids.Add("concflux_tracer_1_input", 0.0);
    int errorCode = -1;
    auto model = basin.Make(errorCode);
    ASSERT_EQ(errorCode, 0) << basin.Console();
    model->readgrid = 1;
    std::vector<TracerSpec> specs{TracerSpec{}, Tracer("chl", false, 2.0)};
    model->CreateTracerGrids(errorCode, 1, specs.data(), nullptr, 0);
    EXPECT_NE(errorCode, 0);
    EXPECT_NE(basin.Console().find("trc_chlunsat.stk"), std::string::npos) << basin.Console();
    model.reset();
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
