// A tracer through the surface routing: the soil model hands over the
// concentrations of the cells' direct runoff and interflow; the routing moves
// the solute with the surface water, and the flow-time queues carry solute
// and water so that their quotient is the runoff's concentration.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "framework/tracer_settings.h"
#include "surface/surfaceroutingclass.h"
#include "unit/surface/surface_routing_fixture.h"

namespace fluvor {
namespace {

using test::Section;
using test::SurfaceBasin;

constexpr int kRows = 2, kCols = 4;

// A 2 x 4 slope falling towards column 4 and row 1, the river in cell (1, 4)
// only: the water of the other seven cells crosses several cells to reach it.
struct TracerBasin : SurfaceBasin {
    TracerBasin(bool evaporating, bool siltingUpGrid, bool cellAreas) : SurfaceBasin(Section(2), kRows, kCols) {
        double** z = grids.Grid("[elevation_model]");
        for (int r = 1; r <= kRows; ++r)
            for (int c = 1; c <= kCols; ++c) z[r][c] = 300 - 0.6 * c - 0.3 * (kRows - r);
        Rivers({{1, 4}});
        concQD = grids.Add("_CONC_QD_1_", 0).data();
        concQI = grids.Add("_CONC_QI_1_", 0).data();
        if (cellAreas) {
            area = grids.Add("RelCellArea", 1).data();
            // Cells of unequal area come with their side lengths.
            for (const char* side : {"CellSizeX", "CellSizeY"}) grids.Add(side, 100);
            for (int r = 1; r <= kRows; ++r)
                for (int c = 1; c <= kCols; ++c) area[r][c] = 0.5 + 0.1 * ((r * 3 + c) % 5);
        }
        // Where the silting-up model runs (its runoff grid is there), the
        // routing writes into its grid.
        if (siltingUpGrid) {
            grids.Add("DirectRunoffSiltingUp", 0);
            grids.Add("concstor_tracer_1_SiltingUpModel", 0);
        }
        TracerSpec tracer;
        tracer.name = "cl_";
        tracer.path = grids.diag.dir.file("");
        tracer.statExt = "sta";
        tracer.gridExt = "asc";
        tracer.evaporating = evaporating ? 1 : 0;
        specs = {TracerSpec{}, tracer};
    }
    ~TracerBasin() {
        if (model) model->DeleteTracerGrids();
    }
    // Solute sent towards the outlets so far: the sums of the direct-runoff
    // queue (solute x relative cell area).
    double QueuedSolute() const {
        double s = 0;
        const FlowTimeQueue& q = model->zoneFZT_QD[1][1];
        for (int z = 0; z <= q.ZoneCount(); ++z) s += q[z].sx;
        return s;
    }
    double** concQD = nullptr;
    double** concQI = nullptr;
    double** area = nullptr;
    std::vector<TracerSpec> specs;
};

struct Case {
    bool evaporating;
    int subSteps;
};
const Case kCases[] = {{false, 1}, {false, 2}, {true, 1}, {true, 2}};

std::string Name(const Case& k) {
    return std::string(k.evaporating ? "evaporating" : "non-evaporating") + ", " + std::to_string(k.subSteps) +
           " sub-step(s)";
}

// Every cell's runoff at one concentration c, whatever its water: the
// direct runoff and the interflow reach the outlet at c. The snow model's
// glacier runoff G joins that runoff R in Qg without solute: the channels take
// R c in R + G.
TEST(SurfaceRoutingTracer, UniformConcentrationArrivesUnchanged) {
    const double c0 = 3.7;
    for (const Case& k : kCases) {
        TracerBasin b(k.evaporating, false, true);
        ASSERT_EQ(b.Build(1, k.subSteps, b.specs.data()), -1) << b.grids.Console();
        double** direct = b.grids.Grid("directflow");
        double** inter = b.grids.Grid("interflow");
        double** store = b.grids.Grid("SurfStorSiltingUp");
        b.model->BeginRoutingStep(0, 1, 1, 6, 2001, 0);
        for (int s = 1; s <= k.subSteps; ++s) {
            for (int r = 1; r <= kRows; ++r)
                for (int c = 1; c <= kCols; ++c) {
                    direct[r][c] = store[r][c] + 2.0 + 3.0 * ((r * 5 + c * 3 + s) % 4);
                    inter[r][c] = 0.2 + 0.3 * ((r + c * 2 + s) % 3);
                    b.concQD[r][c] = b.concQI[r][c] = c0;
                }
            b.model->RouteSubStep(0, 1, 1, 6, 2001, s);
        }
        const double glacier = 1.5;
        b.model->GlacierRunoffFlags()[1] = 1;
        b.model->GetQg()[0][1] = glacier;
        b.model->FinishRoutingStep(0, 1, 1, 6, 2001, 0);
        ASSERT_GT(b.model->QDInflow[0][1], 0) << Name(k);
        EXPECT_NEAR(b.model->QDInflow[1][1], c0, 1e-12 * c0) << Name(k);
        EXPECT_NEAR(b.model->QIInflow[1][1], c0, 1e-12 * c0) << Name(k);
        double** qg = b.model->GetQg();
        const double runoff = qg[0][1] - glacier;
        ASSERT_GT(runoff, 0) << Name(k);
        EXPECT_NEAR(qg[1][1], c0 * runoff / (runoff + glacier), 1e-12 * c0) << Name(k);
    }
}

// Over every sub-step the solute handed over with the surface water is the
// solute sent to the outlet plus the solute left on the land (the routing
// moves its water in mm of cells of one size), whichever grid
// keeps the land's share, the routing's own or the silting-up model's: an
// amount for a non-evaporating tracer, as the silting-up model keeps its
// storage and the soil model takes it back, a concentration for one that
// evaporates.
TEST(SurfaceRoutingTracer, SoluteOfEverySubStepIsSentOrLeftOnTheLand) {
    for (const Case& k : kCases)
        for (bool siltingUp : {false, true}) {
            const std::string name = Name(k) + (siltingUp ? ", silting-up model's grid" : ", own grid");
            TracerBasin b(k.evaporating, siltingUp, false);
            ASSERT_EQ(b.Build(1, k.subSteps, b.specs.data()), -1) << b.grids.Console();
            double** direct = b.grids.Grid("directflow");
            double** store = b.grids.Grid("SurfStorSiltingUp");
            double** land = b.grids.Grid("concstor_tracer_1_SiltingUpModel");
            ASSERT_NE(land, nullptr);
            if (!siltingUp) {
                // The routing's own grid of the solute on the land is written
                // under the tracer's file name, not as the bare extension.
                for (int i = 1; i < GridTable::kFull; ++i)
                    if (b.grids.table[i].grid == land)
                        EXPECT_EQ(b.grids.table[i].fileName, b.grids.diag.dir.file("cl_Silti.asc")) << name;
            }
            b.model->BeginRoutingStep(0, 1, 1, 6, 2001, 0);
            for (int s = 1; s <= k.subSteps; ++s) {
                double in = 0;
                for (int r = 1; r <= kRows; ++r)
                    for (int c = 1; c <= kCols; ++c) {
                        direct[r][c] = store[r][c] + 1.0 + 4.0 * ((r * 7 + c * 3 + s) % 5);
                        b.concQD[r][c] = 0.5 + 1.5 * ((r * 2 + c + s) % 4);
                        in += b.concQD[r][c] * direct[r][c];
                    }
                const double queuedBefore = b.QueuedSolute();
                b.model->RouteSubStep(0, 1, 1, 6, 2001, s);
                double left = 0;
                for (int r = 1; r <= kRows; ++r)
                    for (int c = 1; c <= kCols; ++c) {
                        left += k.evaporating ? land[r][c] * store[r][c] : land[r][c];
                    }
                const double sent = b.QueuedSolute() - queuedBefore;
                ASSERT_GT(sent, 0) << name << " sub-step " << s;
                EXPECT_NEAR(sent + left, in, 1e-12 * in) << name << " sub-step " << s;
            }
            b.model->FinishRoutingStep(0, 1, 1, 6, 2001, 0);
        }
}

// With sub-steps the tracer's statistic of the water left on the land holds
// its concentration as the step ends, as the statistic of that water does:
// the zone's row is the concentration of the solute the last sub-step left
// on the land over the water there (each cell weighing with its water and
// area), not a mean over the sub-steps, whose inputs differ here.
TEST(SurfaceRoutingTracer, StatisticOfTheLandHoldsTheConcentrationTheStepEndsWith) {
    constexpr int kSubSteps = 3;
    for (const bool evaporating : {false, true}) {
        SCOPED_TRACE(evaporating ? "evaporating" : "non-evaporating");
        TracerBasin b(evaporating, false, true);
        b.specs[1].statCode = 2001;
        ASSERT_EQ(b.Build(1, kSubSteps, b.specs.data()), -1) << b.grids.Console();
        double** direct = b.grids.Grid("directflow");
        double** store = b.grids.Grid("SurfStorSiltingUp");
        double** land = b.grids.Grid("concstor_tracer_1_SiltingUpModel");
        b.model->BeginRoutingStep(0, 1, 1, 6, 2001, 0);
        std::vector<double> solutes, waters;
        for (int s = 1; s <= kSubSteps; ++s) {
            for (int r = 1; r <= kRows; ++r)
                for (int c = 1; c <= kCols; ++c) {
                    direct[r][c] = store[r][c] + 1.0 + 4.0 * ((r * 7 + c * 3 + s) % 5);
                    b.concQD[r][c] = 0.5 + 1.5 * s * ((r * 2 + c + s) % 4);
                }
            b.model->RouteSubStep(0, 1, 1, 6, 2001, s);
            double solute = 0, water = 0;
            for (int r = 1; r <= kRows; ++r)
                for (int c = 1; c <= kCols; ++c) {
                    const double a = b.area[r][c];
                    solute += a * (evaporating ? land[r][c] * store[r][c] : land[r][c]);
                    water += a * store[r][c];
                }
            ASSERT_GT(water, 0);
            solutes.push_back(solute);
            waters.push_back(water);
        }
        // The fixture shows the rule: the concentration on the land differs
        // from sub-step to sub-step.
        EXPECT_GT(std::fabs(solutes[2] / waters[2] - solutes[1] / waters[1]), 0.01 * solutes[2] / waters[2]);
        b.model->FinishRoutingStep(0, 1, 1, 6, 2001, 0);
        const zonalstatistic* statistic = b.model->tracerGrids[1].statistics.get();
        ASSERT_NE(statistic, nullptr);
        // The row counts, besides, the concentration of the step's runoff into
        // the channels with a weight of 1.
        const double expected = (solutes.back() + b.model->GetQg()[1][1]) / (waters.back() + 1);
        EXPECT_NEAR(statistic->GetCurrentValues()[1], expected, 1e-12 * expected);
    }
}

}  // namespace
}  // namespace fluvor
