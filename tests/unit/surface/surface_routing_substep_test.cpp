// The sub-step loop of the surface routing: inner-step lengths, the water
// balance of the explicit methods, overland flow on a tilted plane against
// the kinematic wave, and the bookkeeping of the water-level method.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <filesystem>
#include <vector>

#include "surface/surfaceroutingclass.h"
#include "unit/surface/surface_routing_fixture.h"

namespace fluvor {
namespace {

using test::Section;
using test::SurfaceBasin;

// Counts the flux computations of cell (1, 1) (one per inner step) and may
// replace the Courant step.
class CountingModel : public surfaceroutingclass {
public:
    using surfaceroutingclass::surfaceroutingclass;
    void ComputeCellFluxes(int r, int c, int i, int full, int kind) override {
        if (r == 1 && c == 1) ++innerSteps;
        surfaceroutingclass::ComputeCellFluxes(r, c, i, full, kind);
    }
    double GetStableTimeStep() override { return courant > 0 ? courant : surfaceroutingclass::GetStableTimeStep(); }
    double IterateWaterLevels(int sweep, double dt) override {
        ++sweeps;
        return surfaceroutingclass::IterateWaterLevels(sweep, dt);
    }
    int innerSteps = 0;
    int sweeps = 0;
    double courant = 0;
};

double Sum(double** g, int rows, int cols) {
    double s = 0;
    for (int r = 1; r <= rows; ++r)
        for (int c = 1; c <= cols; ++c) s += g[r][c];
    return s;
}

// T = 3600 s. The inner step is T split into whole steps no longer than the
// Courant step, within the bounds; a sub-step no longer than half the minimum
// runs no inner step.
TEST(SurfaceRoutingSubStep, InnerStepLengthFollowsTheCourantStep) {
    const double T = 3600;
    struct Case {
        double courant, minStep, maxStep;
        double dt;
        int steps;
    } cases[] = {
        {0.3 * T, 60, T, T / 4, 4},
        {0.9 * T, 60, T, T / 2, 2},
        {2 * T, 60, T, T, 1},
        {0, 60, 720, 720, 5},  // no moving water: the maximum
        {10, 60, T, 60, 60},   // below the minimum: the minimum
        {0, 2 * T, T, 2 * T, 0},
    };
    for (const Case& k : cases) {
        SurfaceBasin b(Section(2, 60, k.maxStep));
        ASSERT_EQ(b.Build<CountingModel>(), -1) << b.grids.Console();
        auto& m = static_cast<CountingModel&>(*b.model);
        m.courant = k.courant;
        m.MinSubTimeStep = k.minStep;
        b.grids.Grid("directflow")[1][2] = 4;
        b.model->RouteSubStep(0, 1, 1, 6, 2001, 1);
        EXPECT_DOUBLE_EQ(m.innerStep, k.dt) << k.courant << " " << k.maxStep;
        EXPECT_EQ(m.innerSteps, k.steps) << k.courant << " " << k.maxStep;
        // Without inner steps the water stays where it was.
        if (k.steps == 0) EXPECT_EQ(b.grids.Grid("SurfStorSiltingUp")[1][2], 4);
    }
}

// A 5 x 5 terrain falling towards a river cell, uneven water on every cell:
// in one sub-step the water at the start is the surface storage plus the
// direct runoff of the river cell at its end, for every explicit method.
TEST(SurfaceRoutingSubStep, ExplicitMethodsKeepTheWaterOfEverySubStep) {
    for (int method = 1; method <= 5; ++method) {
        SurfaceBasin b(Section(method), 5, 5);
        double** z = b.grids.Grid("[elevation_model]");
        double** direct = b.grids.Grid("directflow");
        double start = 0;
        for (int r = 1; r <= 5; ++r)
            for (int c = 1; c <= 5; ++c) {
                z[r][c] = 300 + 0.8 * std::hypot(r - 5, c - 3) + 0.1 * ((r * 7 + c * 3) % 5);
                direct[r][c] = 20.0 + 13.0 * ((r * 5 + c * 11) % 7);
                start += direct[r][c];
            }
        b.Rivers({{5, 3}});
        ASSERT_EQ(b.Build(), -1) << b.grids.Console();
        b.model->RouteSubStep(0, 1, 1, 6, 2001, 1);
        const double stored = Sum(b.grids.Grid("SurfStorSiltingUp"), 5, 5);
        const double runoff = b.grids.Grid("directflow")[5][3];
        EXPECT_NEAR(stored + runoff, start, 1e-9 * start) << "method " << method;
        EXPECT_GT(runoff, b.grids.Grid("SurfStorSiltingUp")[5][3]) << "method " << method;
        EXPECT_EQ(Sum(direct, 5, 5), runoff) << "method " << method;
    }
}

// However much a cell's discharges would send, it sends at most what it
// holds, and its neighbours receive only that: no water is created.
TEST(SurfaceRoutingSubStep, AnOutflowBeyondTheStorageIsCutBeforeItIsReceived) {
    class Greedy : public surfaceroutingclass {
    public:
        using surfaceroutingclass::surfaceroutingclass;
        void ComputeCellFluxes(int r, int c, int, int, int) override {
            double* q = stacks[kFluxes][r][c];
            for (int d = 0; d <= 8; ++d) q[d] = 0;
            // Five times the cell's water within the longest inner step.
            if (c < 3) q[3] = 5 * grids[kHead][r][c] * cellsize * cellsize / MaxSubTimeStep;
        }
    };
    SurfaceBasin b(Section(2), 1, 3);
    b.Rivers({{1, 3}});
    ASSERT_EQ(b.Build<Greedy>(), -1) << b.grids.Console();
    double** direct = b.grids.Grid("directflow");
    direct[1][1] = 10;
    direct[1][2] = 1;
    b.model->RouteSubStep(0, 1, 1, 6, 2001, 1);
    double** store = b.grids.Grid("SurfStorSiltingUp");
    for (int c = 1; c <= 3; ++c) EXPECT_GE(store[1][c], 0) << c;
    EXPECT_NEAR(store[1][1] + store[1][2] + direct[1][3], 11, 1e-12);
    EXPECT_NEAR(direct[1][3], 11, 1e-12);
}

// A strip of five meadow cells (Strickler 10, slope 0.01) ending in a river
// cell, 5 mm of rain an hour as surface water on every cell. At steady state
// the sub-basin runoff is the rain. The rising limb of the explicit methods
// reaches 95 % of it within a factor 2 of the kinematic-wave time
// (L / (alpha i^(m - 1)))^(1 / m), alpha = k sqrt(S), m = 5/3.
TEST(SurfaceRoutingSubStep, TiltedPlaneReachesTheRainAsRunoff) {
    const double rain = 5, cs = 100, S = 0.01, k = 10, L = 5 * cs, m = 5.0 / 3;
    const double i = rain / 1000 / 3600;
    const double te = std::pow(L / (k * std::sqrt(S) * std::pow(i, m - 1)), 1 / m);
    // The water-level method drains a plane far more slowly.
    struct Case {
        int method;
        double tolerance;
        int steps;
    } cases[] = {{2, 1e-6, 30}, {5, 1e-6, 30}, {6, 1e-3, 150}};
    for (const Case& cse : cases) {
        SurfaceBasin b(Section(cse.method, 60, 720, 10, "", 1, 1e-9), 1, 6);
        double** z = b.grids.Grid("[elevation_model]");
        for (int c = 1; c <= 6; ++c) {
            z[1][c] = 300 - S * cs * c;
            b.grids.Grid("landuse1")[1][c] = 2;
        }
        b.Rivers({{1, 6}});
        ASSERT_EQ(b.Build(), -1) << b.grids.Console();
        double reached = -1;
        double qg = 0;
        for (int h = 1; h <= cse.steps; ++h) {
            b.Step(h, rain);
            qg = b.model->GetQg()[0][1];
            if (reached < 0 && qg >= 0.95 * rain) reached = h * 3600.0;
        }
        EXPECT_NEAR(qg, rain, cse.tolerance * rain) << "method " << cse.method;
        if (cse.method != 6) {
            EXPECT_GE(reached, te / 2) << "method " << cse.method << " kinematic-wave time " << te;
            EXPECT_LE(reached, 2 * te) << "method " << cse.method << " kinematic-wave time " << te;
        }
    }
}

// With two sub-steps the runoff of both reaches the step's Qg (the mean over
// the cells of what their surface handed to the river in the step), and so
// does the interflow of both (0.5 mm per cell and sub-step: 1 mm in the step).
TEST(SurfaceRoutingSubStep, EverySubStepCountsToTheStepsRunoff) {
    SurfaceBasin b(Section(2), 1, 3);
    for (int c = 1; c <= 3; ++c) b.grids.Grid("[elevation_model]")[1][c] = 300 - c;
    b.Rivers({{1, 3}});
    ASSERT_EQ(b.Build(0, 2), -1) << b.grids.Console();
    const double interflowPerSubStep = 0.5;
    for (int c = 1; c <= 3; ++c) b.grids.Grid("interflow")[1][c] = interflowPerSubStep;
    double** direct = b.grids.Grid("directflow");
    double runoff = 0;
    b.model->BeginRoutingStep(0, 1, 1, 6, 2001, 0);
    for (int k = 1; k <= 2; ++k) {
        for (int c = 1; c <= 3; ++c) direct[1][c] = b.grids.Grid("SurfStorSiltingUp")[1][c] + 3;
        b.model->RouteSubStep(0, 1, 1, 6, 2001, k);
        runoff += direct[1][3];
    }
    b.model->FinishRoutingStep(0, 1, 1, 6, 2001, 0);
    EXPECT_GT(runoff, 6);
    EXPECT_NEAR(b.model->GetQg()[0][1], runoff / 3 + 2 * interflowPerSubStep, 1e-12);
}

// A tracer moves with its water: what the surface water brought stays with
// the water on the land or leaves with the river cell's direct runoff.
TEST(SurfaceRoutingSubStep, TracerMassMovesWithTheWater) {
    SurfaceBasin b(Section(2), 1, 3);
    double** z = b.grids.Grid("[elevation_model]");
    double** qd = b.grids.Add("_CONC_QD_1_", 0).data();
    b.grids.Add("_CONC_QI_1_", 0);
    double** direct = b.grids.Grid("directflow");
    const double water[4] = {0, 10, 20, 5}, concentration[4] = {0, 2, 3, 4};
    double in = 0;
    for (int c = 1; c <= 3; ++c) {
        z[1][c] = 300 - 0.5 * c;
        direct[1][c] = water[c];
        qd[1][c] = concentration[c];
        in += water[c] * concentration[c];
    }
    b.Rivers({{1, 3}});
    TracerSpec tracer;
    tracer.name = "cl_";
    tracer.path = b.grids.diag.dir.file("");
    tracer.statExt = "sta";
    tracer.gridExt = "asc";
    std::vector<TracerSpec> specs = {TracerSpec{}, tracer};
    ASSERT_EQ(b.Build(1, 1, specs.data()), -1) << b.grids.Console();
    b.model->RouteSubStep(0, 1, 1, 6, 2001, 1);
    double** store = b.grids.Grid("SurfStorSiltingUp");
    double** stored = b.grids.Grid("concstor_tracer_1_SiltingUpModel");
    ASSERT_NE(stored, nullptr);
    ASSERT_GT(direct[1][3], 5);
    // The land keeps the amount of a tracer that does not evaporate.
    ASSERT_GT(store[1][1], 0);
    EXPECT_NEAR(stored[1][1], 2.0 * store[1][1], 1e-12 * in);
    const double out = stored[1][1] + stored[1][2] + qd[1][3] * direct[1][3];
    EXPECT_NEAR(out, in, 1e-9 * in);
    b.model->DeleteTracerGrids();
}

// Water-level method on a square basin of meadow (k = 10), 5 x 5 cells unless
// given.
struct LevelBasin : SurfaceBasin {
    explicit LevelBasin(int flowControl = 1, int maxSteps = 500, double maxError = 1e-13, int size = 5)
        : SurfaceBasin(Section(6, 60, 720, maxSteps, "", flowControl, maxError), size, size) {
        for (int r = 1; r <= size; ++r)
            for (int c = 1; c <= size; ++c) grids.Grid("landuse1")[r][c] = 2;
        Rivers({});
    }
    double** Head() { return model->grids[surfaceroutingclass::kHead]; }
    double*** Fluxes() { return model->stacks[surfaceroutingclass::kFluxes]; }
};

// A dry cell conducts with the depth floor 0.02 m; a wet one with its depth;
// the interface takes the harmonic mean; with flow control 3 no interface
// joins two sub-basins.
TEST(SurfaceRoutingLevels, Conductances) {
    for (int flowControl : {1, 3}) {
        LevelBasin b(flowControl);
        b.SplitZones(3);
        ASSERT_EQ(b.Build(), -1) << b.grids.Console();
        surfaceroutingclass& m = *b.model;
        double** head = b.Head();
        for (int r = 1; r <= 5; ++r)
            for (int c = 1; c <= 5; ++c) head[r][c] = 300;
        head[3][1] = 300.3;
        m.ComputeConductances();
        double** rx = m.grids[surfaceroutingclass::kRoughnessX];
        double** ry = m.grids[surfaceroutingclass::kRoughnessY];
        const double kd = 10 * 0.02, kw = 10 * 0.3;
        EXPECT_DOUBLE_EQ(rx[1][1], kd) << flowControl;
        EXPECT_NEAR(rx[3][1], 2 * kw * kd / (kw + kd), 1e-12) << flowControl;
        EXPECT_NEAR(ry[2][1], 2 * kw * kd / (kw + kd), 1e-12) << flowControl;
        EXPECT_DOUBLE_EQ(rx[1][5], 0) << flowControl;  // no east neighbour
        EXPECT_DOUBLE_EQ(ry[5][1], 0) << flowControl;
        EXPECT_DOUBLE_EQ(rx[1][2], flowControl == 3 ? 0 : kd) << flowControl;
    }
}

// A flat pond keeps its level and has no fluxes; a mound in the middle
// spreads to its four neighbours alike; a river cell drains its neighbour
// towards that neighbour's ground and takes the interface's discharge.
TEST(SurfaceRoutingLevels, PondMoundAndRiver) {
    {
        LevelBasin b;
        double** direct = b.grids.Grid("directflow");
        for (int r = 1; r <= 5; ++r)
            for (int c = 1; c <= 5; ++c) direct[r][c] = 50;
        ASSERT_EQ(b.Build(), -1) << b.grids.Console();
        b.model->RouteSubStep(0, 1, 1, 6, 2001, 1);
        for (int r = 1; r <= 5; ++r)
            for (int c = 1; c <= 5; ++c) {
                EXPECT_NEAR(b.grids.Grid("SurfStorSiltingUp")[r][c], 50, 1e-9) << r << " " << c;
                for (int l = 0; l <= 8; ++l) EXPECT_EQ(b.Fluxes()[r][c][l], 0) << r << " " << c;
            }
    }
    {
        // Inside a ring of cells outside the basin, so that no grid border
        // (whose first row and column count differently) breaks the symmetry.
        LevelBasin b(1, 500, 1e-13, 7);
        for (int i = 1; i <= 7; ++i)
            for (auto [r, c] : {std::pair{1, i}, std::pair{7, i}, std::pair{i, 1}, std::pair{i, 7}})
                b.grids.Grid("zones")[r][c] = -9999;
        b.grids.Grid("directflow")[4][4] = 100;
        ASSERT_EQ(b.Build(), -1) << b.grids.Console();
        b.model->RouteSubStep(0, 1, 1, 6, 2001, 1);
        double** s = b.grids.Grid("SurfStorSiltingUp");
        EXPECT_LT(s[4][4], 100);
        EXPECT_GT(s[3][4], 0);
        for (auto [r, c] : {std::pair{4, 3}, std::pair{4, 5}, std::pair{5, 4}})
            EXPECT_NEAR(s[r][c], s[3][4], 1e-7 * s[3][4]) << r << " " << c;
        for (auto [r, c] : {std::pair{3, 5}, std::pair{5, 3}, std::pair{5, 5}})
            EXPECT_NEAR(s[r][c], s[3][3], 1e-7 * s[3][3]) << r << " " << c;
        double*** q = b.Fluxes();
        // North and west discharges point into the cell, south and east out.
        EXPECT_NEAR(-q[4][4][1], q[4][4][5], 1e-7 * q[4][4][5]);
        EXPECT_NEAR(-q[4][4][7], q[4][4][3], 1e-7 * q[4][4][3]);
        EXPECT_NEAR(q[4][4][3], q[4][4][5], 1e-7 * q[4][4][5]);
        EXPECT_GT(q[4][4][5], 0);
    }
    {
        LevelBasin b;
        b.Rivers({{3, 4}});
        b.grids.Grid("directflow")[3][3] = 100;
        ASSERT_EQ(b.Build(), -1) << b.grids.Console();
        b.model->RouteSubStep(0, 1, 1, 6, 2001, 1);
        double** s = b.grids.Grid("SurfStorSiltingUp");
        EXPECT_LT(s[3][3], 100);
        EXPECT_EQ(s[3][4], 0);
        EXPECT_EQ(b.Head()[3][4], 300);
        double*** q = b.Fluxes();
        EXPECT_GT(q[3][3][3], 0);
        EXPECT_EQ(q[3][4][7], q[3][3][3]);
        // What the surface lost went to the river cell.
        EXPECT_NEAR(b.grids.Grid("directflow")[3][4] + Sum(s, 5, 5), 100, 1e-9);
    }
}

// Three sweeps always run; after them the step limit and the tolerance end
// the iteration.
TEST(SurfaceRoutingLevels, SweepsPerInnerStep) {
    struct Case {
        int maxSteps;
        double water;
        int sweeps;
    } cases[] = {{10, 0, 3}, {1, 0, 3}, {1, 100, 3}, {5, 100, 5}};
    for (const Case& k : cases) {
        LevelBasin b(1, k.maxSteps, 1e-300);
        b.grids.Grid("directflow")[3][3] = k.water;
        ASSERT_EQ(b.Build<CountingModel>(), -1) << b.grids.Console();
        auto& m = static_cast<CountingModel&>(*b.model);
        m.courant = 7200;  // one inner step
        m.MaxSubTimeStep = 3600;
        m.RouteSubStep(0, 1, 1, 6, 2001, 1);
        EXPECT_EQ(m.sweeps, k.sweeps) << k.maxSteps << " " << k.water;
    }
}

// A sub-basin without river cells: what its surface lost counts to its own
// runoff; the one with the river gets its own loss in the river cell.
TEST(SurfaceRoutingLevels, LossOfASubbasinWithoutRiverStaysInTheBalance) {
    SurfaceBasin b(Section(6), 1, 4);
    double** z = b.grids.Grid("[elevation_model]");
    for (int c = 1; c <= 4; ++c) z[1][c] = 300 - 0.5 * c;
    b.SplitZones(3);
    b.Rivers({{1, 4}});
    double** direct = b.grids.Grid("directflow");
    for (int c = 1; c <= 4; ++c) direct[1][c] = 40;
    ASSERT_EQ(b.Build(), -1) << b.grids.Console();
    b.model->BeginRoutingStep(0, 1, 1, 6, 2001, 0);
    b.model->RouteSubStep(0, 1, 1, 6, 2001, 1);
    const double riverRunoff = direct[1][4];
    b.model->FinishRoutingStep(0, 1, 1, 6, 2001, 0);
    double** s = b.grids.Grid("SurfStorSiltingUp");
    const double lossUpper = 80 - s[1][1] - s[1][2], lossLower = 80 - s[1][3] - s[1][4];
    ASSERT_GT(lossUpper, 0);
    EXPECT_NEAR(b.model->GetQg()[0][1], lossUpper / 2, 1e-9);
    EXPECT_NEAR(riverRunoff, lossLower, 1e-9);
    EXPECT_NEAR(b.model->GetQg()[0][2], lossLower / 2, 1e-9);
}

// An injected NaN in dump mode with at most two dump files writes exactly
// two; with "-closeAfterDump" the first ends the run (199).
TEST(SurfaceRoutingLevels, DumpFilesOfLevelsThatAreNoNumbers) {
    for (int threads : {1, 4}) {
        for (bool close : {false, true}) {
            LevelBasin b;
            b.grids.Grid("directflow")[2][3] = std::nan("");
            ASSERT_EQ(b.Build(), -1) << b.grids.Console();
            b.model->SetDumpMode(true, close, false, 2);
            const int previous = omp_get_max_threads();
            omp_set_num_threads(threads);
            const int code = test::ThrownCode([&] { b.model->RouteSubStep(0, 7, 3, 6, 2001, 1); });
            omp_set_num_threads(previous);
            int files = 0;
            bool firstFound = false;
            for (const auto& e : std::filesystem::directory_iterator(b.grids.diag.dir.path())) {
                const std::string name = e.path().filename().string();
                if (name.rfind("surfrout_dump_row_", 0) != 0) continue;
                ++files;
                EXPECT_EQ(name.substr(name.size() - 15), "_2001060307.dmp") << name;
                if (name == "surfrout_dump_row_2_col_3_iteration_1_2001060307.dmp") {
                    firstFound = true;
                    EXPECT_EQ(std::filesystem::file_size(e.path()), 38 * sizeof(double));
                }
            }
            EXPECT_TRUE(firstFound) << threads << close << b.grids.Console();
            if (close) {
                EXPECT_EQ(code, 199);
                EXPECT_EQ(files, 1);
                EXPECT_NE(b.grids.Console().find("command line option -closeAfterDump active!"), std::string::npos);
            } else {
                EXPECT_EQ(code, -1);
                EXPECT_EQ(files, 2);
                EXPECT_GT(b.model->dumpCount, 2);
            }
        }
    }
}

// A plane large enough for several threads: the grids of one sub-step are
// the same bytes on 1 and 4 threads, for both kinds of methods.
TEST(SurfaceRoutingSubStep, ThreadCountDoesNotChangeTheGrids) {
    // Just over two threads' worth of cells; few iterations keep it quick.
    const int rows = 184, cols = 184;
    for (int method : {2, 6}) {
        std::vector<std::vector<double>> results;
        for (int threads : {1, 4}) {
            SurfaceBasin b(Section(method, 60, 3600, 3), rows, cols);
            double** z = b.grids.Grid("[elevation_model]");
            double** direct = b.grids.Grid("directflow");
            for (int r = 1; r <= rows; ++r)
                for (int c = 1; c <= cols; ++c) {
                    z[r][c] = 300 - 0.02 * c - 0.01 * r + 0.3 * std::sin(r * 0.7) * std::cos(c * 0.3);
                    direct[r][c] = 5 + (r * 31 + c * 17) % 11;
                    b.grids.Grid("landuse1")[r][c] = 2;
                }
            std::vector<std::pair<int, int>> river;
            for (int r = 1; r <= rows; ++r) river.push_back({r, cols});
            b.Rivers(river);
            ASSERT_EQ(b.Build(), -1) << b.grids.Console();
            const int previous = omp_get_max_threads();
            omp_set_num_threads(threads);
            b.model->RouteSubStep(0, 1, 1, 6, 2001, 1);
            omp_set_num_threads(previous);
            std::vector<double> out;
            for (double** g : {b.grids.Grid("SurfStorSiltingUp"), b.grids.Grid("directflow"), b.model->grids[surfaceroutingclass::kHead]})
                for (int r = 1; r <= rows; ++r) out.insert(out.end(), g[r] + 1, g[r] + cols + 1);
            results.push_back(std::move(out));
        }
        EXPECT_TRUE(results[0] == results[1]) << "method " << method;
    }
}

}  // namespace
}  // namespace fluvor
