#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "groundwater/gwflowclass.h"
#include "framework/grid_table.h"
#include "framework/tracer_settings.h"
#include "support/ascii_grid.h"
#include "tables/soil_table_entry.h"
#include "unit/evapo/evapo_grid_fixture.h"
#include "unit/process_model_fixture.h"

namespace fluvor {
namespace {

using test::EvapoGrids;
using test::ProcessModelFixture;
using test::ThrownCode;

struct Settings {
    int method = 1;
    int maxiter = 500;
    std::string maxError = "1e-10";
    std::string sor = "1.0";
    int layers = 2;
    std::string control = "0 0";
    std::string controlFile = "cp.txt";
    std::string pondLine = "1 Use-Pond-Flag\n";
    int flowControl = 1;
    std::string tail;
};

std::string Section(const Settings& s) {
    std::string text = "[groundwater_flow]\n" + std::to_string(s.flowControl) + " switch\n60 interval\n" +
                       std::to_string(s.method) + " method\n" + std::to_string(s.maxiter) + " maxiter\n" +
                       s.maxError + " maxerror\n1.0 alpha\n" + s.sor + " sor\n0 grid read\n" +
                       std::to_string(s.layers) + " layers\n" + s.control + " control cell\n" + s.controlFile +
                       " control file\n" + s.pondLine;
    for (int l = 1; l <= s.layers; ++l)
        text += "heads" + std::to_string(l) + ".asc h\n0 c\nfx.asc x\n0 c\nfy.asc y\n0 c\nbal.asc b\n0 c\n";
    return text + s.tail;
}

// A basin of 3 x 4 cells with the grids the model binds, in place of the
// soil model and the configuration.
struct GroundwaterBasin {
    explicit GroundwaterBasin(const Settings& s, int nrows = 3, int ncols = 4)
        : grids(nrows, ncols, Section(s)) {
        soil.emplace_back(1);
        soil.emplace_back(1).totalDepth = 2.0;
        grids.context.soilTable = soil.data();
        grids.context.sectionName = "groundwater_flow";
        grids.Add("[elevation_model]", 500);
        grids.Add("groundwater_recharge", 0);
        grids.Add("groundwater_distance", -1.5);
        grids.Add("soil_types", 1);
        grids.Add("baseflow", 0);
        for (int l = 1; l <= s.layers; ++l) {
            const std::string n = std::to_string(l);
            grids.Add("aquifer_thickness_" + n, 20);
            grids.Add("gw_k_x_" + n, 1e-4);
            grids.Add("gw_k_y_" + n, 1e-4);
            grids.Add("gw_storage_coeff_" + n, 0.1);
            grids.Add("gw_boundary_fix_h_" + n, -9999);
            grids.Add("gw_boundary_fix_q_" + n, -9999);
            if (l < s.layers) grids.Add("gw_kolmation_" + n, 0);
        }
    }
    std::unique_ptr<gwflowclass> Make(int& errorCode, int subSteps = 1) {
        return std::make_unique<gwflowclass>(errorCode, grids.context, nullptr, 200, "groundwater_flow", subSteps);
    }
    int Thrown() {
        int errorCode = -1;
        const int code = ThrownCode([&] { Make(errorCode); });
        EXPECT_EQ(errorCode, code == -1 ? 0 : code);
        return code;
    }

    std::vector<SoilTableEntry> soil;
    EvapoGrids grids;
};

TEST(GroundwaterModel, SwitchedOffIsInertAndTheSectionIsRequired) {
    {
        ProcessModelFixture off("[groundwater_flow]\n0 switch\n60 minutes\n");
        const auto namesBefore = off.GridNames();
        int errorCode = -1;
        gwflowclass model(errorCode, off.context, nullptr, 200, "groundwater_flow", 1);
        EXPECT_EQ(errorCode, 0);
        EXPECT_EQ(model.GetFlowControl(), 0);
        EXPECT_EQ(off.GridNames(), namesBefore);
        model.ComputeGroundwaterSubStep(0, 0, 1, 1, 2000, 1);
        model.FinishGroundwaterStep(0, 0, 1, 1, 2000, 0);
    }
    ProcessModelFixture missing("[other_section]\n1\n60\n");
    int errorCode = -1;
    EXPECT_EQ(ThrownCode([&] { gwflowclass(errorCode, missing.context, nullptr, 200, "groundwater_flow", 1); }), 17);
    EXPECT_EQ(errorCode, 17);
}

TEST(GroundwaterModel, RoutingOnlyAndSpinUpRunsKeepItOff) {
    for (const bool routingOnly : {true, false}) {
        ProcessModelFixture f("[groundwater_flow]\n1\n60\n");
        f.context.routingOnly = routingOnly;
        f.context.spinUpSwitch = routingOnly ? 0 : 2;
        int errorCode = -1;
        gwflowclass groundwater(errorCode, f.context, nullptr, 200, "groundwater_flow", 2);
        EXPECT_EQ(errorCode, 0);
        EXPECT_EQ(groundwater.GetFlowControl(), 0);
        EXPECT_EQ(groundwater.GetSubSteps(), 2);
    }
}

TEST(GroundwaterModel, PondFlagLineAndPreviousHeadsFileNames) {
    struct Case {
        std::string pondLine;
        bool pondGrid;
        int pondFlag, usePond;
        std::string firstHeadsFile;
    };
    // A '0' line is a flag with its description like a '1' line; a line
    // that starts with anything else is the first value of the layers.
    const Case cases[] = {{"1 use ponds\n", true, 1, 1, "heads1.asc"},
                          {"1 use ponds\n", false, 1, 0, "heads1.asc"},
                          {"0 no ponds here\n", true, 0, 0, "heads1.asc"},
                          {"", true, 0, 0, "heads1.asc"}};
    for (const Case& k : cases) {
        Settings s;
        s.pondLine = k.pondLine;
        GroundwaterBasin basin(s);
        if (k.pondGrid) basin.grids.Add("ponding_storage", 0);
        int errorCode = -1;
        const auto model = basin.Make(errorCode);
        ASSERT_EQ(errorCode, 0) << k.pondLine << basin.grids.Console();
        EXPECT_EQ(model->pondFlag, k.pondFlag) << k.pondLine;
        EXPECT_EQ(model->usePond, k.pondFlag == 1 && k.pondGrid ? 1 : 0) << k.pondLine;
        EXPECT_EQ(model->layers[1].headFile, k.firstHeadsFile) << k.pondLine;
        EXPECT_EQ(model->layers[2].headOldFile, "heads2_old.asc");
    }
    EXPECT_EQ(OldHeadsFileName("heads.asc"), "heads_old.asc");
    EXPECT_EQ(OldHeadsFileName("heads"), "heads_old");
    EXPECT_EQ(OldHeadsFileName("out.v2/heads.asc"), "out.v2/heads_old.asc");
}

TEST(GroundwaterModel, TuningSectionWithEitherLineEnd) {
    struct Case {
        std::string tuning;
        double expected;
    };
    const Case cases[] = {{"[groundwater_tuning]\n  frozenDepthScaling = 0.5\n", 0.5},
                          {"[groundwater_tuning]\r\n\tfrozenDepthScaling = 0.5\r\n", 0.5},
                          {"[groundwater_tuning]\n\nother = 3\nfrozenDepthScaling=0.25\n[next]\n", 0.25},
                          {"[groundwater_tuning]\n[next]\nfrozenDepthScaling = 0.5\n", 1.0},
                          {"", 1.0}};
    for (const Case& k : cases) {
        Settings s;
        s.tail = k.tuning;
        GroundwaterBasin basin(s);
        int errorCode = -1;
        const auto model = basin.Make(errorCode);
        EXPECT_EQ(model->frozenDepthScaling, k.expected) << k.tuning;
    }
    Settings bad;
    bad.tail = "[groundwater_tuning]\nfrozenDepthScaling = much\n";
    EXPECT_EQ(GroundwaterBasin(bad).Thrown(), 17);
}

TEST(GroundwaterModel, ControlCellAndFileAndLakeSettings) {
    struct Case {
        std::string control;
        int code;
    };
    // 3 rows and 4 columns.
    const Case cells[] = {{"0 0", -1}, {"3 1", -1}, {"1 4", -1}, {"4 1", 8},
                          {"0 2", 8},  {"2 0", 9},  {"1 5", 9},  {"-1 1", 8}};
    for (const Case& k : cells) {
        Settings s;
        s.control = k.control;
        GroundwaterBasin basin(s);
        EXPECT_EQ(basin.Thrown(), k.code) << k.control << basin.grids.Console();
    }
    {
        Settings s;
        s.control = "1 1";
        s.controlFile = "no/such/dir/cp.txt";
        EXPECT_EQ(GroundwaterBasin(s).Thrown(), 62);
    }
    struct Lake {
        std::string pondLine;
        bool pondGrid;
        std::string lakeSection;
        int code;
    };
    const Lake lakes[] = {{"1 ponds\n", false, "[lake_model]\n1 on\n1 method\n", 28},
                          {"0 ponds\n", true, "[lake_model]\n1 on\n1 method\n", 214},
                          {"1 ponds\n", true, "[lake_model]\n1 on\n3 method\n", 214},
                          {"0 ponds\n", true, "[lake_model]\n0 off\n", -1},
                          {"1 ponds\n", true, "[lake_model]\n1 on\n2 method\n", -1}};
    for (const Lake& k : lakes) {
        Settings s;
        s.pondLine = k.pondLine;
        s.tail = k.lakeSection;
        GroundwaterBasin basin(s);
        basin.grids.Add("lake_codes", 1);
        if (k.pondGrid) basin.grids.Add("ponding_storage", 0);
        EXPECT_EQ(basin.Thrown(), k.code) << k.lakeSection << basin.grids.Console();
    }
}

TEST(GroundwaterModel, GridsStartFromTheSoilAndAreRegisteredPerLayer) {
    Settings s;
    GroundwaterBasin basin(s);
    basin.grids.Add("ponding_storage", 0)[2][3] = 120;
    basin.grids.Grid("groundwater_distance")[2][3] = 0.0005;
    basin.grids.Grid("soil_types")[1][2] = -9999;
    basin.grids.Grid("zones")[3][4] = -9999;
    int errorCode = -1;
    const auto model = basin.Make(errorCode);
    ASSERT_EQ(errorCode, 0) << basin.grids.Console();
    double** h1 = basin.grids.Grid("gw_head_1");
    ASSERT_NE(h1, nullptr);
    EXPECT_DOUBLE_EQ(h1[1][1], 500 - 1.5);
    // The ponded water of a soil saturated to the surface stands on the aquifer.
    EXPECT_NEAR(h1[2][3], 500 + 0.0005 + 0.12, 1e-12);
    EXPECT_EQ(h1[3][4], -9999);
    // Layer 1 is the soil column.
    EXPECT_EQ(basin.grids.Grid("aquifer_thickness_1")[1][1], 2.0);
    EXPECT_EQ(basin.grids.Grid("aquifer_thickness_1")[1][2], -9999);
    EXPECT_EQ(basin.grids.Grid("aquifer_upper_limit2")[1][1], 498.0);
    for (const char* name : {"gw_head_old_2", "gw_head_old_old_1", "gw_transmissivity_x_2", "gw_flow_y_1",
                             "gw_balance2", "gw_leakage_1", "aquifer_upper_limit1"})
        EXPECT_NE(basin.grids.Grid(name), nullptr) << name;
}

// Layer 1 takes its head from the soil model, layer 2 with zero kolmation
// stands alone between two fixed-head columns: its heads become the straight
// line between them, every free cell balances, and layer 1 hands the fall of
// its head back as baseflow.
TEST(GroundwaterModel, SubStepSolvesLayersAndHandsBackBaseflow) {
    // Without obstacles, by both methods; then with a glaciated cell and a
    // cell outside the model.
    for (const auto& [method, obstacles] : {std::pair{1, false}, std::pair{2, false}, std::pair{1, true}}) {
        Settings s;
        s.method = method;
        s.sor = method == 1 ? "0" : "1";
        s.control = "1 1";
        GroundwaterBasin basin(s, 3, 6);
        double** fixed2 = basin.grids.Grid("gw_boundary_fix_h_2");
        double** storage2 = basin.grids.Grid("gw_storage_coeff_2");
        for (int r = 1; r <= 3; ++r) {
            fixed2[r][1] = 490;
            fixed2[r][6] = 480;
            for (int c = 1; c <= 6; ++c) storage2[r][c] = 1e-12;
        }
        // Layer 2 lies below 30 m of soil: its heads stand above its top.
        basin.soil[1].totalDepth = 30;
        // Layer 1 does not conduct; cell (2, 2) loses water through a fixed
        // outflow.
        for (const char* k : {"gw_k_x_1", "gw_k_y_1"})
            for (int r = 1; r <= 3; ++r)
                for (int c = 1; c <= 6; ++c) basin.grids.Grid(k)[r][c] = 0;
        basin.grids.Grid("gw_boundary_fix_q_1")[2][2] = -1e-6;
        if (obstacles) {
            basin.grids.Add("GlacierizedCells", 0)[2][4] = 1;
            basin.grids.Grid("zones")[3][3] = -9999;
        }
        int errorCode = -1;
        auto model = basin.Make(errorCode);
        ASSERT_EQ(errorCode, 0) << basin.grids.Console();
        model->initialised = 1;
        model->BeginGroundwaterStep(0, 6, 2, 1, 2000, 0);
        model->ComputeGroundwaterSubStep(0, 6, 2, 1, 2000, 1);
        double** h2 = basin.grids.Grid("gw_head_2");
        // The soil model's next sub-step takes the rate.
        model->HandBaseflowRateToSoil();
        double** baseflow = basin.grids.Grid("baseflow");
        const double dt = 3600;
        // Without lateral flow layer 1 drops by dt q / S in the cell with
        // the outflow, and hands that back.
        EXPECT_NEAR(baseflow[2][2], 1e-6, 1e-15);
        EXPECT_NEAR(baseflow[1][1], 0.0, 1e-15);
        EXPECT_NEAR(basin.grids.Grid("gw_head_1")[2][2], 498.5 - dt * 1e-6 / 0.1, 1e-9);
        double** balance1 = basin.grids.Grid("gw_balance1");
        double** balance2 = basin.grids.Grid("gw_balance2");
        if (obstacles) {
            EXPECT_EQ(baseflow[2][4], 0.0);
            EXPECT_EQ(h2[3][3], -9999);
            EXPECT_EQ(basin.grids.Grid("gw_head_1")[3][3], -9999);
            EXPECT_EQ(balance1[2][4], 0.0);
        } else {
            for (int r = 1; r <= 3; ++r)
                for (int c = 1; c <= 6; ++c)
                    EXPECT_NEAR(h2[r][c], 490 - 2.0 * (c - 1), 1e-6) << "method " << method;
        }
        for (int r = 1; r <= 3; ++r)
            for (int c = 2; c <= 5; ++c) {
                if (obstacles && ((r == 3 && c == 3) || (r == 2 && c == 4))) continue;
                EXPECT_NEAR(balance1[r][c], 0.0, 1e-6) << r << "," << c;
                // The line pass takes the rows above and below explicitly.
                if (method == 1) EXPECT_NEAR(balance2[r][c], 0.0, 1e-6) << r << "," << c;
            }
        if (method == 1)
            EXPECT_GE(model->iterations, 2);
        else
            EXPECT_EQ(model->iterations, 1);
    }
}

// "baseflow" is the soil model's grid, its depth in mm, which its outputs,
// statistics and the special output write. The groundwater model hands its
// rate (m/s) to each of the soil model's sub-steps through it just before the
// sub-step, which then writes its depth there; the groundwater model's
// sub-steps leave the grid alone, and so do its interval sums, so that a step
// counts once.
TEST(GroundwaterModel, BaseflowGridHoldsTheSoilModelsDepthOutsideItsSubSteps) {
    Settings s;
    GroundwaterBasin basin(s);
    basin.grids.Grid("gw_boundary_fix_q_1")[2][2] = -1e-6;
    int errorCode = -1;
    auto model = basin.Make(errorCode, 2);
    ASSERT_EQ(errorCode, 0) << basin.grids.Console();
    model->initialised = 1;
    GridEntry& entry = basin.grids.table[model->FindGrid("baseflow", false)];
    entry.writeTens = 1;
    entry.AllocateExtraGrids(*model, 4, 3);
    const double counted = entry.stepCount;
    double** baseflow = basin.grids.Grid("baseflow");
    // Layer 1 gives about what the fixed outflow takes (a little comes from
    // its neighbours), per second.
    const double rate = 1e-6;
    model->BeginGroundwaterStep(0, 6, 2, 1, 2000, 0);
    model->HandBaseflowRateToSoil();
    EXPECT_EQ(baseflow[2][2], 0);  // a cold start's
    baseflow[2][2] = 0.25;         // the soil model's first sub-step, mm
    model->ComputeGroundwaterSubStep(0, 6, 2, 1, 2000, 1);
    EXPECT_EQ(baseflow[2][2], 0.25);
    model->HandBaseflowRateToSoil();
    EXPECT_NEAR(baseflow[2][2], rate, 1e-3 * rate);
    baseflow[2][2] = 0.3;  // its second
    model->ComputeGroundwaterSubStep(0, 6, 2, 1, 2000, 2);
    model->FinishGroundwaterStep(0, 6, 2, 1, 2000, 0);
    EXPECT_EQ(baseflow[2][2], 0.3);
    EXPECT_EQ(entry.stepCount, counted);
    model->HandBaseflowRateToSoil();
    EXPECT_NEAR(baseflow[2][2], rate, 1e-3 * rate);
    EXPECT_EQ(baseflow[2][2], model->baseflowRate[2][2]);
    entry.ReleaseExtraGrids(*model);
    model->DeleteModule();
}

TEST(GroundwaterModel, MaxiterOneRunsOneSweepAndFixedHeadsStay) {
    Settings s;
    s.maxiter = 1;
    s.layers = 1;
    GroundwaterBasin basin(s);
    basin.grids.Grid("gw_boundary_fix_h_1")[2][2] = 470;
    int errorCode = -1;
    auto model = basin.Make(errorCode);
    ASSERT_EQ(errorCode, 0) << basin.grids.Console();
    for (int k = 0; k < 2; ++k) {
        model->ComputeGroundwaterSubStep(0, 6, 2, 1, 2000, 1);
        EXPECT_EQ(model->iterations, 1);
        EXPECT_EQ(basin.grids.Grid("gw_head_1")[2][2], 470);
    }
}

// A head that is no number would spread through the layer and reach the
// baseflow, balances and tracers as if it were one: the sub-step that gives
// one ends the run, naming layer, sub-step, date and the first such cell in
// the order of the rows. A layer whose every cell has a fixed head changes
// nothing (its largest change stays minus infinity) and goes on.
TEST(GroundwaterModel, HeadsThatAreNoNumbersEndTheRunNamingTheCell) {
    struct Case {
        const char* what;
        double flux22;   // fixed inflow of cell (2, 2), m/s
        bool allFixed;   // every cell of layer 2 holds a fixed head
        int code;
        const char* message;
    };
    const Case cases[] = {
        // One sweep: cell (2, 2) overflows, then the neighbours it feeds,
        // of which (1, 2) is the first in the order of the rows.
        {"an inflow beyond a double", 1e308, false, 216,
         "in modul groundwater_flow: the solve of layer 1 in sub-step 2 of the step of 2000-01-02 06:00 "
         "gives heads that are no finite numbers (largest change inf); the first such cell is row 1, col 2"},
        {"a layer of fixed heads only", -1e-6, true, -1, ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Settings s;
        s.maxiter = 1;
        GroundwaterBasin basin(s);
        basin.grids.Grid("gw_boundary_fix_q_1")[2][2] = k.flux22;
        if (k.allFixed)
            for (int r = 1; r <= 3; ++r)
                for (int c = 1; c <= 4; ++c) basin.grids.Grid("gw_boundary_fix_h_2")[r][c] = 480;
        int errorCode = -1;
        auto model = basin.Make(errorCode);
        ASSERT_EQ(errorCode, 0) << basin.grids.Console();
        model->BeginGroundwaterStep(0, 6, 2, 1, 2000, 0);
        const int code = ThrownCode([&] { model->ComputeGroundwaterSubStep(0, 6, 2, 1, 2000, 2); });
        EXPECT_EQ(code, k.code) << basin.grids.Console();
        if (k.code == -1) {
            EXPECT_EQ(model->lastError, -std::numeric_limits<double>::infinity());
            EXPECT_EQ(basin.grids.Grid("gw_head_2")[3][4], 480);
        } else {
            EXPECT_NE(basin.grids.Console().find(k.message), std::string::npos) << basin.grids.Console();
        }
    }
}

TEST(GroundwaterModel, ControlPointFileHasOneRowPerSubStep) {
    Settings s;
    s.control = "1 1";
    s.layers = 2;
    GroundwaterBasin basin(s);
    basin.grids.Grid("gw_kolmation_1")[1][1] = 1e-7;
    basin.grids.Grid("gw_boundary_fix_q_2")[1][1] = -1e-6;
    int errorCode = -1;
    auto model = basin.Make(errorCode);
    ASSERT_EQ(errorCode, 0) << basin.grids.Console();
    model->initialised = 1;
    const std::string path = basin.grids.diag.dir.file("cp.txt");
    EXPECT_EQ(test::ReadFile(path),
              "YY\tMM\tDD\tHH\tcontrol_point_fluxes[1][1][lr: 1, 1]\t[lr: 1, 2]\t[lr: 1, 3]\t[lr: 1, 4]\t[lr: 1, "
              "up]\t[lr: 1, down]\t[lr: 2, 1]\t[lr: 2, 2]\t[lr: 2, 3]\t[lr: 2, 4]\t[lr: 2, up]\t[lr: 2, down]\t\n");
    for (int hour = 1; hour <= 3; ++hour) {
        model->BeginGroundwaterStep(0, hour, 2, 1, 2000, 0);
        model->ComputeGroundwaterSubStep(0, hour, 2, 1, 2000, 1);
        model->FinishGroundwaterStep(0, hour, 2, 1, 2000, 0);
    }
    // The leakage of the last sub-step, in the cell itself.
    const double leak = basin.grids.Grid("gw_leakage_1")[1][1];
    // The rate of the last sub-step, which the soil's next one takes.
    model->HandBaseflowRateToSoil();
    const double baseflow = basin.grids.Grid("baseflow")[1][1];
    model->FlushStatistics();
    const std::string text = test::ReadFile(path);
    std::vector<std::string> lines;
    for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    ASSERT_EQ(lines.size(), 4u) << text;
    std::vector<std::string> fields;
    for (std::size_t start = 0, end;; start = end + 1) {
        end = lines[3].find('\t', start);
        fields.push_back(lines[3].substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
    }
    ASSERT_EQ(fields.size(), 16u) << lines[3];
    EXPECT_EQ(fields[0], "2000");
    EXPECT_EQ(fields[3], "3");
    EXPECT_EQ(fields[5], "-8888");
    EXPECT_EQ(fields[8], "-8888");
    EXPECT_EQ(fields[11], "-8888");
    EXPECT_EQ(fields[14], "-8888");
    EXPECT_NEAR(std::stod(fields[9]), leak, std::fabs(leak) * 1e-5);
    EXPECT_NE(leak, 0.0);
    EXPECT_NEAR(std::stod(fields[15]), baseflow, std::fabs(baseflow) * 1e-5 + 1e-300);
    model->DeleteModule();
}

TEST(GroundwaterModel, ProgressLineOfEveryLayer) {
    Settings s;
    s.layers = 2;
    GroundwaterBasin basin(s);
    basin.grids.context.logInterval = 1;
    int errorCode = -1;
    auto model = basin.Make(errorCode);
    ASSERT_EQ(errorCode, 0) << basin.grids.Console();
    model->BeginGroundwaterStep(0, 6, 2, 1, 2000, 0);
    model->ComputeGroundwaterSubStep(0, 6, 2, 1, 2000, 1);
    const std::string console = basin.grids.Console();
    for (const char* layer : {"GWlevel 1, MPI-rank 0, Steps ", "GWlevel 2, MPI-rank 0, Steps "})
        EXPECT_NE(console.find(layer), std::string::npos) << console;
    EXPECT_NE(console.find(", osc. at 0 points (av: 0, max 0)"), std::string::npos) << console;
}


// Each layer stores with its own coefficient, also where it is unconfined;
// a decaying tracer loses what its half-life says.
// A layer below the first holds its water with layer 1's coefficient (the
// pores it drains and fills, 0.1) below its top and with its own elastic
// coefficient above it: a confined layer drawn down past its top slows from
// metres to millimetres a step. Layer 2 (top at 499 m under 1 m of soil)
// conducts and leaks nothing, so a step stores dt q: a step that crosses the
// top fills (drains) the pores up (down) to it and stores the rest with the
// other coefficient. Before the third step the soil model halves layer 1's
// own coefficient, which does not change the water the deep layer holds. A
// tracer of half-life one step decays from 2 while the fixed flux takes or
// brings water of the cell's own concentration.
TEST(GroundwaterModel, DeepLayerBelowItsTopStoresWithLayerOnesCoefficient) {
    const double dt = 3600;
    struct Case {
        const char* what;
        double start, q, S2;
        double heads[3];
    };
    const double down = dt * 1e-7;  // 0.36 mm a step
    const double up = dt * 1e-5;    // 36 mm a step
    const Case cases[] = {
        // 0.05 mm fill the elastic storage down to the top, 0.31 mm drain
        // the pores.
        {"confined, then drained", 499.5, -1e-7, 1e-4,
         {499 - (down - 0.5 * 1e-4) / 0.1, 499 - (down - 0.5 * 1e-4) / 0.1 - down / 0.1,
          499 - (down - 0.5 * 1e-4) / 0.1 - 2 * down / 0.1}},
        // 10 mm fill the pores up to the top, 26 mm the elastic storage.
        {"drained, then confined", 498.9, 1e-5, 0.05,
         {499 + (up - 0.1 * 0.1) / 0.05, 499 + (up - 0.1 * 0.1) / 0.05 + up / 0.05,
          499 + (up - 0.1 * 0.1) / 0.05 + 2 * up / 0.05}},
        {"drained throughout", 497.0, -1e-7, 1e-4, {497 - down / 0.1, 497 - 2 * down / 0.1, 497 - 3 * down / 0.1}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Settings s;
        GroundwaterBasin basin(s);
        basin.soil[1].totalDepth = 1;
        for (int r = 1; r <= 3; ++r)
            for (int c = 1; c <= 4; ++c) {
                for (const char* g : {"gw_k_x_1", "gw_k_y_1", "gw_k_x_2", "gw_k_y_2"}) basin.grids.Grid(g)[r][c] = 0;
                basin.grids.Grid("groundwater_distance")[r][c] = k.start - 500;
                basin.grids.Grid("gw_storage_coeff_2")[r][c] = k.S2;
                basin.grids.Grid("gw_boundary_fix_q_2")[r][c] = k.q;
            }
        int errorCode = -1;
        auto model = basin.Make(errorCode);
        ASSERT_EQ(errorCode, 0) << basin.grids.Console();
        std::vector<TracerSpec> tracers(2);
        tracers[1].name = "tri";
        tracers[1].radioactive = 1;
        tracers[1].halfTime = 1.0 / 24;  // one step
        tracers[1].gwIni = 2;
        tracers[1].statExt = "txt";
        tracers[1].gridExt = "asc";
        model->CreateTracerGrids(errorCode, 1, tracers.data(), nullptr, 0);
        ASSERT_EQ(errorCode, 0) << basin.grids.Console();
        double** concentration = basin.grids.Grid("concstor_tracer_1_layer_2_groundwater_flow");
        ASSERT_NE(concentration, nullptr);
        EXPECT_EQ(concentration[2][2], 2.0);
        for (int step = 0; step < 3; ++step) {
            if (step == 2)
                for (int r = 1; r <= 3; ++r)
                    for (int c = 1; c <= 4; ++c) basin.grids.Grid("gw_storage_coeff_1")[r][c] = 0.05;
            model->BeginGroundwaterStep(0, 6 + step, 2, 1, 2000, 0);
            model->ComputeGroundwaterSubStep(0, 6 + step, 2, 1, 2000, 1);
            for (const auto& [r, c] : {std::pair{1, 1}, std::pair{2, 3}}) {
                EXPECT_NEAR(basin.grids.Grid("gw_head_2")[r][c], k.heads[step], 1e-9) << "step " << step + 1;
                // The cell's balance is the residual of the equation it solved.
                EXPECT_NEAR(basin.grids.Grid("gw_balance2")[r][c], 0.0, 1e-6) << "step " << step + 1;
            }
            EXPECT_NEAR(concentration[2][2], 2.0 / (2 << step), 1e-9) << "step " << step + 1;
        }
        model->DeleteTracerGrids();
        EXPECT_EQ(basin.grids.Grid("concstor_tracer_1_layer_2_groundwater_flow"), nullptr);
        model->DeleteModule();
    }
}

// Layer 1's leakage into layer 2 is baseflow its soil column gives: a column
// holding 0.05 mm above field capacity leaks no more than that in a sub-step,
// while one holding plenty leaks what the heads give. Layer 1 stands at
// 498.5 m, 0.5 m above layer 2's top (2 m of soil), over a layer 2 held at
// 490 m: by hand 0.5 m x 1e-7 1/s, 0.18 mm in the hour. No lateral flow.
TEST(GroundwaterModel, LeakageTakesNoMoreThanTheColumnHolds) {
    const double dt = 3600;
    Settings s;
    GroundwaterBasin basin(s);
    for (int r = 1; r <= 3; ++r)
        for (int c = 1; c <= 4; ++c) {
            for (const char* g : {"gw_k_x_1", "gw_k_y_1", "gw_k_x_2", "gw_k_y_2"}) basin.grids.Grid(g)[r][c] = 0;
            basin.grids.Grid("gw_kolmation_1")[r][c] = 1e-7;
            basin.grids.Grid("gw_boundary_fix_h_2")[r][c] = 490;
        }
    int errorCode = -1;
    auto model = basin.Make(errorCode);
    ASSERT_EQ(errorCode, 0) << basin.grids.Console();
    test::TestGrid water(3, 4, 1.0);
    water[2][2] = 5e-5;
    model->SetColumnWater(water.data());
    model->initialised = 1;
    // The first step leaks nothing: layer 2 starts at the soil's table and
    // takes its fixed head in it.
    for (int step = 0; step < 2; ++step) {
        model->BeginGroundwaterStep(0, 6 + step, 2, 1, 2000, 0);
        model->ComputeGroundwaterSubStep(0, 6 + step, 2, 1, 2000, 1);
    }
    model->HandBaseflowRateToSoil();
    double** baseflow = basin.grids.Grid("baseflow");
    double** leakage = basin.grids.Grid("gw_leakage_1");
    double** h1 = basin.grids.Grid("gw_head_1");
    EXPECT_NEAR(leakage[1][3], -0.5e-7, 1e-20);
    EXPECT_NEAR(baseflow[1][3], 0.5e-7, 1e-14);
    EXPECT_NEAR(leakage[2][2], -5e-5 / dt, 1e-20);
    EXPECT_NEAR(baseflow[2][2], 5e-5 / dt, 1e-14);
    EXPECT_NEAR(h1[2][2], 498.5 - 5e-5 / 0.1, 1e-9);
    model->DeleteModule();
}

// A row of ten cells falling 1 m each towards a fixed head at its end, in an
// aquifer of 0.1 m/s, whose columns hold 0.1 mm each above field capacity:
// the heads' flows would take far more. Every cell releases what its column
// holds and no more, however long the chain of cells that keep a share, and
// the fixed head receives what they send on: their columns' water, 0.9 mm
// (it booked the flow of the unlimited heads).
TEST(GroundwaterModel, AChainOfLimitedCellsSendsTheFixedHeadTheColumnsWater) {
    const double dt = 3600, water = 1e-4;
    Settings s;
    s.layers = 1;
    GroundwaterBasin basin(s, 1, 10);
    for (int c = 1; c <= 10; ++c) {
        basin.grids.Grid("[elevation_model]")[1][c] = 500 - c;
        for (const char* k : {"gw_k_x_1", "gw_k_y_1"}) basin.grids.Grid(k)[1][c] = 0.1;
    }
    basin.grids.Grid("gw_boundary_fix_h_1")[1][10] = 480;
    int errorCode = -1;
    auto model = basin.Make(errorCode);
    ASSERT_EQ(errorCode, 0) << basin.grids.Console();
    test::TestGrid columns(1, 10, water);
    model->SetColumnWater(columns.data());
    model->initialised = 1;
    model->BeginGroundwaterStep(0, 6, 2, 1, 2000, 0);
    model->ComputeGroundwaterSubStep(0, 6, 2, 1, 2000, 1);
    model->HandBaseflowRateToSoil();
    double** baseflow = basin.grids.Grid("baseflow");
    for (int c = 1; c <= 9; ++c) EXPECT_NEAR(baseflow[1][c] * dt, water, 1e-12) << c;
    EXPECT_NEAR(-basin.grids.Grid("gw_balance1")[1][10], 9 * water * 1000, 1e-6);
    model->DeleteModule();
}

// A tracer whose statistics are written every step.
std::vector<TracerSpec> StatisticsTracer() {
    std::vector<TracerSpec> tracers(2);
    tracers[1].name = "tri";
    tracers[1].statExt = "txt";
    tracers[1].statCode = 2001;
    tracers[1].gridExt = "asc";
    return tracers;
}

// The last row of layer 2's tracer statistics.
std::string LastStatisticsRow(GroundwaterBasin& basin) {
    std::istringstream file(test::ReadFile(basin.grids.diag.dir.file("trigrou2.txt")));
    std::string line, last;
    while (std::getline(file, line))
        if (!line.empty()) last = line;
    return last;
}

// The tracer statistics of a layer hold the whole step: the concentration
// of each sub-step, weighted by the water it is in, and one row per step
// (with sub-steps there was none). A tracer of half-life one sub-step in
// still water starts at 2: 1 after the first, 0.5 after the second
// sub-step, 0.75 for the step.
TEST(GroundwaterModel, TracerStatisticsHoldEverySubStepOfTheStep) {
    Settings s;
    GroundwaterBasin basin(s);
    basin.grids.context.DefaultOutputDirectory = basin.grids.diag.dir.path().string() + "/";
    int errorCode = -1;
    auto model = basin.Make(errorCode, 2);
    ASSERT_EQ(errorCode, 0) << basin.grids.Console();
    model->initialised = 1;
    std::vector<TracerSpec> tracers = StatisticsTracer();
    tracers[1].radioactive = 1;
    tracers[1].halfTime = 1.0 / 48;
    tracers[1].gwIni = 2;
    model->CreateTracerGrids(errorCode, 1, tracers.data(), nullptr, 0);
    ASSERT_EQ(errorCode, 0) << basin.grids.Console();
    model->BeginGroundwaterStep(0, 6, 2, 1, 2000, 0);
    for (int k = 1; k <= 2; ++k) model->ComputeGroundwaterSubStep(0, 6, 2, 1, 2000, k);
    model->FinishGroundwaterStep(0, 6, 2, 1, 2000, 0);
    model->FlushStatistics();
    const std::string last = LastStatisticsRow(basin);
    ASSERT_EQ(last.rfind("2000\t 1\t 2\t 6\t", 0), 0u) << last;
    const double total = std::stod(last.substr(last.rfind('\t') + 1));
    EXPECT_NEAR(total, 0.75, 1e-6) << last;
    model->DeleteTracerGrids();
    model->DeleteModule();
}

// A layer's tracer statistic weighs each cell's concentration with the water
// that holds its solute: layer 2 (top 2 m below the land, 20 m thick,
// elastic coefficient 0.05, specific yield 0.1) holds 0.1 x 20 + 0.05 x 1.5
// m3/m2 in the first row (confined, 1.5 m above its top, at 2) and
// 0.1 x (20 - 1) in the others (1 m below its top, at 6); nothing moves. By
// hand: (4 x 2 x 2.075 + 8 x 6 x 1.9) / (4 x 2.075 + 8 x 1.9).
TEST(GroundwaterModel, TracerStatisticsWeighWithTheWaterThatHoldsTheSolute) {
    Settings s;
    GroundwaterBasin basin(s);
    basin.grids.context.DefaultOutputDirectory = basin.grids.diag.dir.path().string() + "/";
    for (int r = 1; r <= 3; ++r)
        for (int c = 1; c <= 4; ++c) {
            for (const char* g : {"gw_k_x_1", "gw_k_y_1", "gw_k_x_2", "gw_k_y_2"}) basin.grids.Grid(g)[r][c] = 0;
            basin.grids.Grid("groundwater_distance")[r][c] = r == 1 ? -0.5 : -3;
            basin.grids.Grid("gw_storage_coeff_2")[r][c] = 0.05;
        }
    int errorCode = -1;
    auto model = basin.Make(errorCode);
    ASSERT_EQ(errorCode, 0) << basin.grids.Console();
    model->initialised = 1;
    std::vector<TracerSpec> tracers = StatisticsTracer();
    model->CreateTracerGrids(errorCode, 1, tracers.data(), nullptr, 0);
    ASSERT_EQ(errorCode, 0) << basin.grids.Console();
    double** concentration = basin.grids.Grid("concstor_tracer_1_layer_2_groundwater_flow");
    for (int r = 1; r <= 3; ++r)
        for (int c = 1; c <= 4; ++c) concentration[r][c] = r == 1 ? 2 : 6;
    model->BeginGroundwaterStep(0, 6, 2, 1, 2000, 0);
    model->ComputeGroundwaterSubStep(0, 6, 2, 1, 2000, 1);
    model->FinishGroundwaterStep(0, 6, 2, 1, 2000, 0);
    model->FlushStatistics();
    EXPECT_NEAR(concentration[1][2], 2.0, 1e-12);
    EXPECT_NEAR(concentration[3][3], 6.0, 1e-12);
    const std::string last = LastStatisticsRow(basin);
    const double total = std::stod(last.substr(last.rfind('\t') + 1));
    EXPECT_NEAR(total, (4 * 2 * 2.075 + 8 * 6 * 1.9) / (4 * 2.075 + 8 * 1.9), 1e-5) << last;
    model->DeleteTracerGrids();
    model->DeleteModule();
}

// A restart on a grid whose edge rows hold no cell of the basin, so that one
// process's rows (and their halo) are not the grid's: the heads of both
// layers, those of the step before and the tracer's concentrations are read
// from the start directory into the model's rows, and releasing the model
// frees them (it aborted with an invalid pointer when the reader had
// allocated every row of the file).
TEST(GroundwaterModel, RestartReadsTheStateIntoTheOwnRowsOfAGridWithEmptyEdgeRows) {
    Settings s;
    const std::string section = Section(s);
    const std::size_t at = section.find("0 grid read");
    ASSERT_NE(at, std::string::npos);
    GroundwaterBasin basin(s, 5, 4);
    test::WriteFile(basin.grids.diag.dir.file("run.intern"), section.substr(0, at) + "1" + section.substr(at + 1));
    basin.grids.context.firstOwnRow = basin.grids.context.lastOwnRow = 3;
    basin.grids.context.xll = 1000;
    basin.grids.context.yll = 2000;
    basin.grids.context.InitialStateDirectory = basin.grids.diag.dir.path().string() + "/";
    for (int r = 1; r <= 5; ++r)
        if (r != 3)
            for (int c = 1; c <= 4; ++c) basin.grids.Grid("zones")[r][c] = -9999;
    // Each file's own value in row 3, none elsewhere.
    const auto grid = [](double value) {
        std::vector<double> cells(20, -9999);
        for (int c = 0; c < 4; ++c) cells[static_cast<std::size_t>(2 * 4 + c)] = value + c;
        return test::AsciiGridText(4, 5, cells);
    };
    const std::vector<std::pair<std::string, double>> files = {{"heads1.asc", 498},     {"heads1_old.asc", 497},
                                                               {"heads2.asc", 490},     {"heads2_old.asc", 489},
                                                               {"tri1grou.asc", 3},     {"tri2grou.asc", 5}};
    for (const auto& [file, value] : files) test::WriteFile(basin.grids.diag.dir.file(file), grid(value));
    int errorCode = -1;
    auto model = basin.Make(errorCode);
    ASSERT_EQ(errorCode, 0) << basin.grids.Console();
    std::vector<TracerSpec> tracers(2);
    tracers[1].name = "tri";
    tracers[1].statExt = "txt";
    tracers[1].statCode = 2001;
    tracers[1].gridExt = "asc";
    model->CreateTracerGrids(errorCode, 1, tracers.data(), nullptr, 0);
    ASSERT_EQ(errorCode, 0) << basin.grids.Console();
    for (const auto& [name, value] : std::vector<std::pair<std::string, double>>{
             {"gw_head_1", 498}, {"gw_head_old_1", 497}, {"gw_head_2", 490}, {"gw_head_old_2", 489},
             {"concstor_tracer_1_layer_1_" + model->name, 3}, {"concstor_tracer_1_layer_2_" + model->name, 5}}) {
        double** g = basin.grids.Grid(name);
        ASSERT_NE(g, nullptr) << name;
        for (int c = 1; c <= 4; ++c) EXPECT_EQ(g[3][c], value + c - 1) << name << " column " << c;
    }
    model->DeleteTracerGrids();
    model->DeleteModule();
}

}  // namespace
}  // namespace fluvor

namespace fluvor {
namespace {

// The frozen ground under the aquifer's first layer, registered by the soil
// and snow models behind a stack of theirs. With the heat transfer, the
// frozen soil below the table (frozenSoilInGroundwater, 0.2 m) thins layer 1
// (2.0 m of soil, head 1.5 m below its top): 0.5 - 0.2 m conduct. The thaw
// depth of the snow model's permafrost is bound as the frozen depth too, but
// takes nothing from the layer.
TEST(GroundwaterModel, FrozenSoilBehindAStackThinsLayerOne) {
    struct Case {
        const char* what;
        std::vector<const char*> grids;
        double conducting;  // m of layer 1
    };
    const Case cases[] = {{"heat transfer", {"ThawDepthTMod", "frozenSoilInGroundwater"}, 0.3},
                          {"permafrost", {"PermafrostThawDepth", "SnowFreeDaysGrid", "ThawCoeffPermaFrost"}, 0.5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Settings s;
        GroundwaterBasin basin(s);
        basin.grids.AddStack("a stack");
        for (const char* name : c.grids) basin.grids.Add(name, 0.2);
        int errorCode = -1;
        const auto model = basin.Make(errorCode);
        ASSERT_EQ(errorCode, 0) << basin.grids.Console();
        EXPECT_EQ(model->frozenDepth, basin.grids.Grid(c.grids[0]));
        model->ComputeTransmissivities();
        // Two equal cells: the harmonic mean is the cells' own value.
        EXPECT_NEAR(basin.grids.Grid("gw_transmissivity_x_1")[2][2], c.conducting * 1e-4, 1e-15);
    }
}

}  // namespace
}  // namespace fluvor
