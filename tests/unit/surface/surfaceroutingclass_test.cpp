#include "surface/surfaceroutingclass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <tuple>
#include <vector>

#include "framework/grid_table.h"
#include "support/ascii_grid.h"
#include "tables/landuse_table_entry.h"
#include "unit/evapo/evapo_grid_fixture.h"
#include "unit/surface/surface_routing_fixture.h"

namespace fluvor {
namespace {

using test::Section;
using test::SurfaceBasin;

TEST(SurfaceRoutingModel, ConstructionRegistersItsGridsWithTheirStartValues) {
    SurfaceBasin b(Section(), 3, 2);
    b.grids.Grid("landuse1")[2][1] = 2;
    // The cell's only layer holds no code: it would have no roughness.
    b.grids.Grid("zones")[3][2] = -9999;
    ASSERT_EQ(b.Build(), -1) << b.grids.Console();
    const surfaceroutingclass& m = *b.model;
    struct Case {
        const char* name;
        double own, other;
    } cases[] = {{"SurfaceRoutingHead", 0, -9999},       {"SurfaceRoutingHeadOld", 0, -9999},
                 {"SurfaceRoutingRoughnessX", 10, 0},    {"SurfaceRoutingRoughnessY", 10, 0},
                 {"SurfaceRoutingQIn", 0, -9999},        {"SurfaceRoutingQOut", 0, -9999},
                 {"CriticalShearStress", 0.9, -9999}};
    for (const Case& c : cases) {
        double** g = b.grids.Grid(c.name);
        ASSERT_NE(g, nullptr) << c.name;
        EXPECT_EQ(g[1][1], c.own) << c.name;
        EXPECT_EQ(g[3][2], c.other) << c.name;
    }
    double** k = b.grids.Grid("SurfaceRoutingManningCoeff");
    EXPECT_EQ(k[1][1], 12);
    EXPECT_EQ(k[2][1], 10);
    EXPECT_EQ(k[3][2], 0);
    for (const char* stack : {"SurfaceRoutingVelocity", "SurfaceRoutingFluxes", "SurfaceRoutingWeights"}) {
        bool found = false;
        for (int i = 1; i < GridTable::kFull; ++i)
            if (b.grids.table[i].gridName && *b.grids.table[i].gridName == stack) {
                found = true;
                EXPECT_EQ(b.grids.table[i].stack[1][1][0], 0) << stack;
                EXPECT_EQ(b.grids.table[i].stack[3][2][0], -9999) << stack;
                EXPECT_EQ(b.grids.table[i].stack[3][2][8], std::string(stack) == "SurfaceRoutingWeights" ? 0 : -9999);
            }
        EXPECT_TRUE(found) << stack;
    }
    EXPECT_EQ(m.FlowPathMethod, 1);
    EXPECT_EQ(m.statisticsFiles[surfaceroutingclass::kStorage].code, 0);
    EXPECT_EQ(b.grids.Console().find("FATAL"), std::string::npos);
    b.model->Shutdown(false);
    EXPECT_EQ(b.grids.Grid("SurfaceRoutingHead"), nullptr);
}

// Inner cells from the terrain's second derivatives across the flow lines;
// the edge cells, visited row by row, take the mean of their valid neighbours.
TEST(SurfaceRoutingModel, PlanCurvatureOfTheTerrain) {
    SurfaceBasin b(Section(), 4, 4);
    const double cs = 100;
    auto Z = [](int r, int c) { return 300 + 0.5 * r * r - 0.3 * c * c * c + 0.1 * r * c; };
    double** z = b.grids.Grid("[elevation_model]");
    for (int r = 1; r <= 4; ++r)
        for (int c = 1; c <= 4; ++c) z[r][c] = Z(r, c);
    ASSERT_EQ(b.Build(), -1) << b.grids.Console();
    double** k = b.grids.Grid("Plancurvature");
    auto inner = [&](int r, int c) {
        const double D = ((Z(r, c - 1) + Z(r, c + 1)) / 2 - Z(r, c)) / (cs * cs);
        const double E = ((Z(r - 1, c) + Z(r + 1, c)) / 2 - Z(r, c)) / (cs * cs);
        const double F = (-Z(r - 1, c - 1) + Z(r - 1, c + 1) + Z(r + 1, c - 1) - Z(r + 1, c + 1)) / (4 * cs * cs);
        const double G = (-Z(r, c - 1) + Z(r, c + 1)) / (2 * cs);
        const double H = (Z(r - 1, c) - Z(r + 1, c)) / (2 * cs);
        return 2 * (D * H * H + E * G * G - F * G * H) / (G * G + H * H);
    };
    for (int r = 2; r <= 3; ++r)
        for (int c = 2; c <= 3; ++c) EXPECT_NEAR(k[r][c], inner(r, c), 1e-15) << r << " " << c;
    EXPECT_NEAR(k[1][1], inner(2, 2), 1e-15);
    EXPECT_NEAR(k[1][2], (inner(2, 2) * 2 + inner(2, 3)) / 3, 1e-15);
}

// The centre cell of a 3 x 3 terrain: its slope, angle and kind, and the
// weights of methods 1 (spread by the aspect) and 2 (one direction).
TEST(SurfaceRoutingModel, SlopeDirectionAndWeightsOfTheCentreCell) {
    const double cs = 100, s45 = std::sin(M_PI / 4);
    struct Case {
        const char* terrain;
        int method;
        double slope, angle;
        int main;
        std::vector<std::pair<int, double>> weights;  // the others are 0
    } cases[] = {
        {"flat", 1, 0, 0, 0, {}},
        {"east plane", 1, 1 / cs, 90, 3, {{3, 1 / (1 + 2 * s45)}, {2, s45 / (1 + 2 * s45)}, {4, s45 / (1 + 2 * s45)}}},
        {"east plane", 2, 1 / cs, 90, 3, {{3, 1}}},
        // Two equally steep sides: the angle from the central differences.
        {"roof ridge", 2, 1 / cs, 0, 1, {{1, 1}}},
    };
    for (const Case& k : cases) {
        SurfaceBasin b(Section(k.method), 3, 3);
        const std::string terrain = k.terrain;
        double** z = b.grids.Grid("[elevation_model]");
        for (int r = 1; r <= 3; ++r)
            for (int c = 1; c <= 3; ++c)
                z[r][c] = terrain == "flat" ? 300 : terrain == "east plane" ? 300 - c : 300 - std::abs(r - 2);
        ASSERT_EQ(b.Build(), -1) << b.grids.Console();
        surfaceroutingclass& m = *b.model;
        double slope = -1, angle = -1;
        int kind = -1;
        m.ComputeSlopeAndDirection(2, 2, slope, angle, kind);
        EXPECT_EQ(kind, 2) << k.terrain;
        EXPECT_NEAR(slope, k.slope, 1e-15) << k.terrain;
        EXPECT_NEAR(angle, k.angle, 1e-12) << k.terrain;
        for (int step = 0; step <= 1; ++step) m.ComputeFlowWeights(2, 2, kind, step, slope, angle);
        double* w = m.stacks[surfaceroutingclass::kWeights][2][2];
        double expected[9] = {};
        for (const auto& [d, value] : k.weights) expected[d] = value;
        for (int d = 1; d <= 8; ++d) EXPECT_NEAR(w[d], expected[d], 1e-5) << k.terrain << " direction " << d;
        EXPECT_EQ(m.stacks[surfaceroutingclass::kVelocity][2][2][0], k.main) << k.terrain;
        // Unchanged weights in the second inner step: all eight count as stable.
        EXPECT_EQ(w[0], 8) << k.terrain;
        m.ComputeSlopeAndDirection(1, 2, slope, angle, kind);
        EXPECT_EQ(kind, 3) << k.terrain;
    }
}

// Method 5 on a plane falling to the east: the fixed-roughness velocity
// v = min(L / (20 dt_min), 10 h^(2/3) sqrt(S)) on the water-surface slope,
// and the discharge v L h. A dry cell sends nothing; settled weights keep the
// fluxes of the previous inner step.
TEST(SurfaceRoutingModel, CellFluxesOfTheFixedRoughnessMethod) {
    SurfaceBasin b(Section(5), 3, 3);
    double** z = b.grids.Grid("[elevation_model]");
    for (int r = 1; r <= 3; ++r)
        for (int c = 1; c <= 3; ++c) z[r][c] = 300 - c;
    ASSERT_EQ(b.Build(), -1) << b.grids.Console();
    surfaceroutingclass& m = *b.model;
    const double h = 0.01, L = 100;
    m.grids[surfaceroutingclass::kHead][2][2] = h;
    double slope, angle;
    int kind;
    m.ComputeSlopeAndDirection(2, 2, slope, angle, kind);
    m.ComputeFlowWeights(2, 2, kind, 0, slope, angle);
    m.ComputeCellFluxes(2, 2, 0, 0, kind);
    const double v = std::min(L / (20 * 60), 10 * std::pow(h, 0.66667) * std::sqrt((1 + h) / L));
    double*** q = m.stacks[surfaceroutingclass::kFluxes];
    EXPECT_NEAR(m.stacks[surfaceroutingclass::kVelocity][2][2][3], v, 1e-15);
    EXPECT_NEAR(q[2][2][3], v * L * h, 1e-15);
    EXPECT_NEAR(q[2][2][0], v * L * h, 1e-15);
    for (int d : {1, 2, 4, 5, 6, 7, 8}) EXPECT_EQ(q[2][2][d], 0) << d;

    m.grids[surfaceroutingclass::kHead][2][2] = 0;
    m.ComputeCellFluxes(2, 2, 0, 0, kind);
    for (int d = 0; d <= 8; ++d) EXPECT_EQ(q[2][2][d], 0) << d;
}

// The residue cover of a cultivated field is that of the day the step's
// interval lies in: stamped at the ends of the steps, 00 h of 1 February is
// the last hour of 31 January, whose field, less covered, runs otherwise than
// the covered one of 1 February.
TEST(SurfaceRoutingModel, ResidueCoverOfTheStepsDay) {
    SurfaceBasin b(Section(2, 60, 720, 500, "", 1, 1e-13), 3, 3);
    double** z = b.grids.Grid("[elevation_model]");
    for (int r = 1; r <= 3; ++r)
        for (int c = 1; c <= 3; ++c) z[r][c] = 300 - c;
    b.landuse[1] = LanduseTableEntry(1);
    b.landuse[1].ReadEntry(nullptr,
                           "1 field { method = VariableDayCount; RootDist = 1; TReduWet = 0.95; HReduDry = 3.45;\n"
                           " JulDays = 31 32 250 280; Albedo = 0.25 0.25 0.25 0.25; rsc = 80 60 60 80;"
                           " LAI = 1 4 4 1; Z0 = 0.1 0.2 0.2 0.1; VCF = 0.5 0.9 0.9 0.5;"
                           " RootDepth = 0.2 0.6 0.6 0.2; AltDep = 0 0 0 0; SR_K_ST = 12;"
                           " SR_cultivation = conserving; SR_ResidCovrg = 0.2 0.9 0.9 0.2;\n}\n",
                           "VariableDayCount");
    ASSERT_EQ(b.Build(), -1) << b.grids.Console();
    surfaceroutingclass& m = *b.model;
    m.timeShiftHours = 0;
    m.grids[surfaceroutingclass::kHead][2][2] = 0.02;
    double slope, angle;
    int kind;
    m.ComputeSlopeAndDirection(2, 2, slope, angle, kind);
    m.ComputeFlowWeights(2, 2, kind, 0, slope, angle);
    std::vector<double> flows;
    for (const auto& [day, month, hour] : {std::tuple{31L, 1L, 24L}, std::tuple{1L, 2L, 0L}, std::tuple{1L, 2L, 1L}}) {
        m.stepDay = day, m.stepMonth = month, m.stepHour = hour, m.stepMinute = 0, m.stepYear = 2025;
        for (int d = 1; d <= 8; ++d) m.stacks[surfaceroutingclass::kVelocity][2][2][d] = 0;
        m.ComputeCellFluxes(2, 2, 0, 0, kind);
        flows.push_back(m.stacks[surfaceroutingclass::kFluxes][2][2][3]);
    }
    EXPECT_GT(flows[0], 0);
    EXPECT_EQ(flows[1], flows[0]);
    EXPECT_NE(flows[2], flows[0]);
}

// Method 2 with the field's fixed roughness (k = k_st = 12) on a plane that
// falls 1 m per 100 m cell to the east. The velocity iteration settles where
// v = y^0.66667 k sqrt(S) with the depth y = Qmax / (v L), Qmax the volume
// limit cs^2 h / dt_max. Where the bed shear stress y 9815 S reaches the
// critical one and the concentration factor F exceeds 1, the water runs in
// rills: the same discharge at a depth F times greater, so faster. A cell
// holding less than the mean depth runs at its own depth (times F in rills).
TEST(SurfaceRoutingModel, RillsConcentrateTheFlowWhereTheShearStressIsCritical) {
    const double cs = 100, L = 100, dtMax = 720, kSt = 12, S = 0.01, p = 0.66667;
    struct Case {
        const char* name;
        double factor, critical, h;
    } cases[] = {
        {"no rills", 1, 0.9, 0.05},
        {"rills", 3, 0.9, 0.05},
        {"shear below the critical", 3, 10, 0.05},
        {"shallow, no rills", 1, 0.9, 0.01},
        {"shallow, rills", 3, 0.9, 0.01},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::string section = Section(2, 60, dtMax, 500, "", 1, 1e-13);
        section.replace(section.find("1.0 factor"), 3, std::to_string(k.factor));
        SurfaceBasin b(section, 3, 3);
        double** z = b.grids.Grid("[elevation_model]");
        for (int r = 1; r <= 3; ++r)
            for (int c = 1; c <= 3; ++c) z[r][c] = 300 - c;
        ASSERT_EQ(b.Build(), -1) << b.grids.Console();
        surfaceroutingclass& m = *b.model;
        ASSERT_EQ(m.ConcentrationFactor, k.factor);
        m.grids[surfaceroutingclass::kHead][2][2] = k.h;
        m.grids[surfaceroutingclass::kCriticalShear][2][2] = k.critical;
        double slope, angle;
        int kind;
        m.ComputeSlopeAndDirection(2, 2, slope, angle, kind);
        m.ComputeFlowWeights(2, 2, kind, 0, slope, angle);
        m.ComputeCellFluxes(2, 2, 0, 0, kind);

        // By hand: the settled velocity for a discharge Qmax through a depth
        // F times the mean one.
        const double qMax = cs * cs * k.h / dtMax;
        const auto settled = [&](double F) { return std::pow(std::pow(F * qMax / L, p) * kSt * std::sqrt(S), 1 / (1 + p)); };
        const double v1 = settled(1), y1 = qMax / (v1 * L);
        const bool rills = k.factor > 1 && y1 * 9815 * S >= k.critical;
        const double F = rills ? k.factor : 1;
        double v = settled(F), meanDepth = qMax / (v * L), flowDepth = F * meanDepth;
        if (k.h < meanDepth) {
            flowDepth = k.h * F;
            v = std::pow(flowDepth, p) * kSt * std::sqrt(S);
        }
        const double q = v * L * flowDepth / F;
        EXPECT_EQ(rills, k.factor > 1 && k.critical < 1);
        EXPECT_EQ(k.h < meanDepth, k.h < 0.02);
        EXPECT_NEAR(m.stacks[surfaceroutingclass::kVelocity][2][2][3], v, 1e-9 * v);
        EXPECT_NEAR(m.stacks[surfaceroutingclass::kFluxes][2][2][3], std::min(q, qMax), 1e-9 * q);
    }
}

// What the neighbours send towards the cell comes in; what the cell sends in
// any direction goes out; the stable step follows the fastest wetted
// direction.
TEST(SurfaceRoutingModel, InflowOutflowAndStableStep) {
    SurfaceBasin b(Section(), 3, 3);
    ASSERT_EQ(b.Build(), -1) << b.grids.Console();
    surfaceroutingclass& m = *b.model;
    double*** q = m.stacks[surfaceroutingclass::kFluxes];
    q[1][2][5] = 0.2;   // from the row above, downwards
    q[2][3][7] = 0.3;   // from the right, to the left
    q[2][3][3] = 9.0;   // away from the cell: not its inflow
    q[2][2][3] = 0.1;
    q[2][2][5] = 0.05;
    q[2][2][1] = -0.02;
    double qIn = -1, qOut = -1;
    m.ComputeCellInOutflow(2, 2, 10, qIn, qOut);
    EXPECT_DOUBLE_EQ(qIn, (0.2 + 0.3) * 10);
    EXPECT_DOUBLE_EQ(qOut, (0.1 + 0.05) * 10);
    EXPECT_EQ(m.GetStableTimeStep(), 1e36);
    m.stacks[surfaceroutingclass::kWeights][2][2][3] = 0.5;
    m.stacks[surfaceroutingclass::kVelocity][2][2][3] = 0.4;
    m.stacks[surfaceroutingclass::kVelocity][2][2][5] = 1.0;  // no weight: no limit
    EXPECT_DOUBLE_EQ(m.GetStableTimeStep(), 100 / 0.4);
}

// A grid another model registered is bound and left to it at shutdown.
TEST(SurfaceRoutingModel, RegisteredCriticalShearStressIsBoundNotFreed) {
    SurfaceBasin b(Section());
    b.grids.Add("CriticalShearStress", 2.5);
    ASSERT_EQ(b.Build(), -1) << b.grids.Console();
    EXPECT_EQ(b.model->grids[surfaceroutingclass::kCriticalShear][1][1], 2.5);
    b.model->Shutdown(false);
    ASSERT_NE(b.grids.Grid("CriticalShearStress"), nullptr);
    EXPECT_EQ(b.grids.Grid("CriticalShearStress")[1][1], 2.5);
}

TEST(SurfaceRoutingModel, ConstructionErrors) {
    struct Case {
        const char* what;
        std::string section;
        int code;
        const char* message;
    } cases[] = {
        {"method 0", Section(0), 10, "invalid method (0) read for SurfaceRoutingModel"},
        {"method 7", Section(7), 10, "invalid method (7) read for SurfaceRoutingModel"},
        {"no velocity step", Section(1, 60, 720, 0), 17, ""},
        {"minimum 0", Section(1, 0), 17, ""},
        {"glacier", Section(), 2, "Surface routing module cannot be used when glacier model is active"},
        {"no land use", Section(), 31, "no land use code in any land use layer for the cell in row 2, column 1"},
        {"registry full", Section(), 12, "no free grid anymore, allowed number of grids is 1000!"},
        {"value missing", "[SurfaceRoutingModel]\n1\n60\n1 method\n", 17, ""},
    };
    for (const Case& c : cases) {
        SurfaceBasin b(c.section);
        const std::string what = c.what;
        if (what == "glacier") b.grids.Add("GlacierCodes", 1);
        if (what == "no land use") b.grids.Grid("landuse1")[2][1] = -9999;
        if (what == "registry full")
            for (int i = 1; i < GridTable::kFull; ++i)
                if (!b.grids.table[i].gridName) b.grids.table[i].gridName = "occupied" + std::to_string(i);
        EXPECT_EQ(b.Build(), c.code) << c.what << b.grids.Console();
        EXPECT_NE(b.grids.Console().find(c.message), std::string::npos) << c.what << b.grids.Console();
    }
}

// Entries past the first free one may be taken by other models: each entry
// is checked, none overwritten.
TEST(SurfaceRoutingModel, GridsSkipTakenEntries) {
    SurfaceBasin b(Section());
    const int taken = b.grids.registered + 3;
    b.grids.table[taken].gridName = "other_model_grid";
    ASSERT_EQ(b.Build(), -1) << b.grids.Console();
    EXPECT_EQ(*b.grids.table[taken].gridName, "other_model_grid");
    EXPECT_NE(b.grids.Grid("CriticalShearStress"), nullptr);
}

TEST(SurfaceRoutingModel, SubStepBoundsBecomeFractionsOfTheSubStep) {
    SurfaceBasin b(Section(1, 4000, 700));
    ASSERT_EQ(b.Build(), -1) << b.grids.Console();
    EXPECT_EQ(b.model->MaxSubTimeStep, 720);
    EXPECT_EQ(b.model->MinSubTimeStep, 3600);
    EXPECT_NE(b.grids.Console().find("longest allowed subtimestep changed from 700 to 720"), std::string::npos)
        << b.grids.Console();
    EXPECT_NE(b.grids.Console().find("shortest allowed subtimestep changed from 4000 to 3600"),
              std::string::npos);
}

TEST(SurfaceRoutingModel, OptionalSurfaceStorageStatistics) {
    SurfaceBasin b(Section(1, 60, 720, 10, "storage.stat 2001\n"));
    ASSERT_EQ(b.Build(), -1) << b.grids.Console();
    EXPECT_EQ(b.model->statisticsFiles[surfaceroutingclass::kStorage].name, "storage.stat");
    EXPECT_EQ(b.model->statisticsFiles[surfaceroutingclass::kStorage].code, 2001);
}

TEST(SurfaceRoutingModel, FlowTimeZonesLogAndPrime) {
    SurfaceBasin b(Section());
    auto& flowTimes = b.grids.Add("flow_times", 1);
    flowTimes.data()[2][1] = 2;
    flowTimes.data()[2][2] = 3;
    ASSERT_EQ(b.Build(), -1) << b.grids.Console();
    EXPECT_NE(b.Log().find("Flow time distribution:\nTG\t   7\t(  3\tZonen):\t0.500\t0.250\t0.250"), std::string::npos)
        << b.Log();
    const FlowTimeQueue& q = b.model->zoneFZT_QD[0][1];
    ASSERT_EQ(q.ZoneCount(), 3);
    EXPECT_EQ(q[1].RelCellSum, 4);
    EXPECT_EQ(q[2].RelCellSum, 2);
    EXPECT_EQ(q[3].RelCellSum, 1);
    EXPECT_EQ(b.model->maxzeit[1], 3);
}

TEST(SurfaceRoutingModel, FlowTimeZoneErrors) {
    struct Case {
        double value;
        int code;
        const char* message;
    } cases[] = {{3, 61, "in flow-travel-time grid: the first time zone of subbasin 7 has no cells!"},
                 {-9999, 6, "row 1, column 1"},
                 {-1, 6, "row 1, column 1"}};
    for (const Case& c : cases) {
        SurfaceBasin b(Section());
        auto& flowTimes = b.grids.Add("flow_times", c.value == 3 ? 3 : 1);
        flowTimes.data()[1][1] = c.value;
        EXPECT_EQ(b.Build(), c.code) << c.value;
        EXPECT_NE(b.grids.Console().find(c.message), std::string::npos) << b.grids.Console();
    }
}

// Without flow times the inflow of a step is the weighted mean of that step's
// contributions; the storage is Q_n = I + (Q_0 - I) h^n; k = 0 passes the
// inflow; Qg adds baseflow.
TEST(SurfaceRoutingModel, LinearStorageAndQg) {
    for (double k : {0.0, 180.0}) {
        SurfaceBasin b(Section());
        ASSERT_EQ(b.Build(), -1) << b.grids.Console();
        surfaceroutingclass& m = *b.model;
        EXPECT_NE(b.Log().find("flow time distribution will not be calculated"), std::string::npos);
        double kd[2] = {0, k}, ki[2] = {0, 2 * k};
        double base0[2] = {0, 0.25};
        double* base[1] = {base0};
        m.SetDirectRunoffStorageConstants(kd);
        m.SetInterflowStorageConstants(ki);
        m.SetBaseflowInput(base);
        unsigned char* glacierFlags = m.GlacierRunoffFlags();
        const double inflowD = 2.0, inflowI = 0.5, glacier = 1.5;
        for (int n = 1; n <= 5; ++n) {
            m.BeginRoutingStep(0, n, 1, 1, 2001, 0);
            // Two cells of weights 1 and 3.
            m.zoneFZT_QD[0][1].Add(1, 1, 1 * (inflowD - 1), 1);
            m.zoneFZT_QD[0][1].Add(1, 1, 3 * (inflowD + 1.0 / 3), 3);
            m.zoneFZT_QI[0][1].Add(1, 2, 4 * inflowI, 4);
            // In step 3 the snow model writes a glacier runoff into Qg, as it
            // does before the step's end: it joins the routed runoff once.
            if (n == 3) {
                m.GetQg()[0][1] = glacier;
                glacierFlags[1] = 1;
            }
            m.FinishRoutingStep(0, n, 1, 1, 2001, 0);
            const double hd = k > 0 ? std::exp(-60.0 / k) : 0, hi = k > 0 ? std::exp(-60.0 / (2 * k)) : 0;
            const double qd = inflowD * (1 - std::pow(hd, n)), qi = inflowI * (1 - std::pow(hi, n));
            EXPECT_NEAR(m.QDd[0][1], qd, 1e-12) << k << " " << n;
            EXPECT_NEAR(m.QIi[0][1], qi, 1e-12) << k << " " << n;
            EXPECT_NEAR(m.GetQg()[0][1], qd + qi + 0.25 + (n == 3 ? glacier : 0.0), 1e-12) << k << " " << n;
        }
        m.Shutdown(false);
    }
}


// Both stacks carry a grid: the run sums, minima and maxima their write codes
// ask for are written (ASCII, six digits), and they are those of the grid
// the steps leave.
TEST(SurfaceRoutingModel, IntervalOutputOfVelocitiesAndFluxes) {
    std::string control = Section(2);
    const std::string plain = "velo.stack\n0\nflux.stack\n0\n";
    control.replace(control.find(plain), plain.size(), "velo.stack\n310\nflux.stack\n310\n");
    // A column draining northwards (direction 1) into its river cell.
    SurfaceBasin b(control, 3, 1);
    b.grids.context.WriteAsciiGrids = true;
    for (int r = 1; r <= 3; ++r) b.grids.Grid("[elevation_model]")[r][1] = 300 + r;
    b.Rivers({{1, 1}});
    ASSERT_EQ(b.Build(), -1) << b.grids.Console();
    const int steps = 3;
    b.model->SetEndTime(2001, 6, 1, steps - 1, 0);
    const char* names[2] = {"SurfaceRoutingVelocity", "SurfaceRoutingFluxes"};
    double sum[2][4] = {}, low[2][4], high[2][4];
    for (int n = 1; n <= steps; ++n) {
        b.Step(n, 4);
        for (int s = 0; s < 2; ++s) {
            double** g = b.grids.table[b.model->FindGrid(names[s], false)].grid;
            ASSERT_NE(g, nullptr) << names[s];
            for (int r = 1; r <= 3; ++r) {
                sum[s][r] += g[r][1];
                low[s][r] = n == 1 ? g[r][1] : std::min(low[s][r], g[r][1]);
                high[s][r] = n == 1 ? g[r][1] : std::max(high[s][r], g[r][1]);
            }
        }
    }
    EXPECT_GT(sum[0][3], 0);
    EXPECT_GT(sum[1][3], 0);
    const std::filesystem::path out = b.grids.diag.dir.path();
    const char* files[2] = {"velo", "flux"};
    for (int s = 0; s < 2; ++s) {
        const test::AsciiGrid total = test::ReadAsciiGrid((out / (std::string(files[s]) + ".sum")).string());
        const test::AsciiGrid least = test::ReadAsciiGrid((out / (std::string(files[s]) + ".min")).string());
        const test::AsciiGrid most = test::ReadAsciiGrid((out / (std::string(files[s]) + ".max")).string());
        for (int r = 1; r <= 3; ++r) {
            EXPECT_NEAR(total.At(r, 1), sum[s][r], 1e-5 * std::fabs(sum[s][r]) + 1e-9) << files[s] << " row " << r;
            EXPECT_NEAR(least.At(r, 1), low[s][r], 1e-5 * std::fabs(low[s][r]) + 1e-9) << files[s] << " row " << r;
            EXPECT_NEAR(most.At(r, 1), high[s][r], 1e-5 * std::fabs(high[s][r]) + 1e-9) << files[s] << " row " << r;
        }
    }
}

}  // namespace
}  // namespace fluvor
