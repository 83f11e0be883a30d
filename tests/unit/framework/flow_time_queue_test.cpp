#include "framework/flow_time_queue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <vector>

#include "unit/framework/diag_capture.h"

namespace fluvor {
namespace {

TEST(FlowTimeQueue, ZoneOfAFlowTimeValue) {
    struct Case {
        double value;
        int zone;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Zone 0 reaches the outlet with zone 1; negative and NaN are no zone.
    for (const Case& c : std::vector<Case>{{0.0, 1}, {0.7, 1}, {1.0, 1}, {2.9, 2}, {3.0, 3}, {-0.5, -1},
                                           {-9999.0, -1}, {nan, -1}}) {
        EXPECT_EQ(FlowTimeZoneOf(c.value), c.zone) << c.value;
    }
}

// Four cells in zones 1, 1, 2, 3: shares 0.5, 0.25, 0.25; primed weights 4, 2, 1.
TEST(FlowTimeQueue, SharesAndPrimingFromCellCounts) {
    FlowTimeQueue queue(3);
    for (double flowTime : {1.0, 0.0, 2.0, 3.5}) queue.CountCell(FlowTimeZoneOf(flowTime), 1.0);
    const double total = queue.CountedCells();
    EXPECT_EQ(total, 4.0);
    queue.SetShares(total);
    queue.Prime(true);
    const double rel[] = {0.5, 0.25, 0.25}, primed[] = {4.0, 2.0, 1.0};
    for (int z = 1; z <= 3; ++z) {
        EXPECT_DOUBLE_EQ(queue[z].rel, rel[z - 1]);
        EXPECT_EQ(queue[z].zonenwert, z);
        EXPECT_EQ(queue[z].RelCellSum, primed[z - 1]);
        EXPECT_EQ(queue[z].n, primed[z - 1]);
    }
    EXPECT_EQ(queue[0].RelCellSum, 0.0);

    // A process that does not own the primed weights keeps the shares only.
    FlowTimeQueue other(3);
    for (double flowTime : {1.0, 2.0, 3.0}) other.CountCell(FlowTimeZoneOf(flowTime), 1.0);
    other.SetShares(other.CountedCells());
    other.Prime(false);
    for (int z = 1; z <= 3; ++z) {
        EXPECT_EQ(other[z].RelCellSum, 0.0);
        EXPECT_EQ(other[z].n, 0.0);
        EXPECT_GT(other[z].rel, 0.0);
    }
}

// A run from empty queues: the four cells above (zones 1, 1, 2, 3) each give
// 1 mm in every sub-step of the first step and nothing after; each sub-step
// adds a cell's weight to its zone. Over the steps that carry it to the
// outlet the queue hands on exactly the 4 x N mm the cells gave, whatever the
// number N of sub-steps. Primed with one weight per cell where four
// sub-steps add four, it handed on 21.7 mm of the 16.
TEST(FlowTimeQueue, ColdStartHandsOnWhatTheCellsGaveAtAnyNumberOfSubSteps) {
    const int zones[] = {1, 1, 2, 3};
    for (int subSteps : {1, 4}) {
        FlowTimeQueue queue(3);
        for (int zone : zones) queue.CountCell(zone, 1.0);
        queue.SetShares(queue.CountedCells());
        queue.Prime(true, subSteps);
        double handedOn = 0;
        for (int step = 1; step <= 3; ++step) {
            queue.Shift();
            const double runoff = step == 1 ? 1.0 : 0.0;
            for (int k = 1; k <= subSteps; ++k)
                for (int zone : zones) queue.Add(zone, 1.0, runoff * subSteps, 1.0);
            handedOn += queue.Arrival() * 4;
        }
        EXPECT_DOUBLE_EQ(handedOn, 4.0 * subSteps) << subSteps << " sub-steps";
    }
}

TEST(FlowTimeQueue, ShiftMovesOneZoneAndKeepsZoneFields) {
    FlowTimeQueue queue(3);
    queue.SetShares(0.0);
    queue[0] = {9, 9, 9, 9, 9};
    queue.Add(2, 1.0, 6.0, 2.0);
    queue.Add(3, 1.0, 5.0, 1.0);
    queue.Shift();
    EXPECT_EQ(queue[1].sx, 6.0);
    EXPECT_EQ(queue[1].RelCellSum, 2.0);
    EXPECT_EQ(queue[2].sx, 5.0);
    EXPECT_EQ(queue[3].sx, 0.0);
    EXPECT_EQ(queue[3].n, 0.0);
    EXPECT_EQ(queue[3].RelCellSum, 0.0);
    for (int z = 1; z <= 3; ++z) EXPECT_EQ(queue[z].zonenwert, z);
    EXPECT_EQ(queue[0].sx, 9.0);
    EXPECT_DOUBLE_EQ(queue.Arrival(), 3.0);
    queue.Shift();
    queue.Shift();
    EXPECT_EQ(queue.Arrival(), 0.0);  // no weight: nothing arrives
}

TEST(FlowTimeQueue, LinearStorageMatchesTheAnalyticSolution) {
    const double dt = 60.0;
    for (double k : {30.0, 60.0, 600.0}) {
        const double h = std::exp(-dt / k);
        EXPECT_DOUBLE_EQ(LinearStorageFactor(dt, k), h);
        // Constant inflow I from Q0: Q_n = I + (Q0 - I) h^n.
        const double inflow = 2.5, q0 = 7.0;
        double q = q0;
        for (int n = 1; n <= 40; ++n) {
            q = LinearStorageOutflow(q, inflow, h);
            EXPECT_NEAR(q, inflow + (q0 - inflow) * std::pow(h, n), 1e-12) << "k " << k << " n " << n;
        }
        // A unit impulse in step 1: Q_n = (1 - h) h^(n-1); its steps sum to the impulse.
        q = 0.0;
        double out = 0.0;
        for (int n = 1; n <= 30; ++n) {
            q = LinearStorageOutflow(q, n == 1 ? 1.0 : 0.0, h);
            EXPECT_NEAR(q, (1.0 - h) * std::pow(h, n - 1), 1e-12);
            out += q;
        }
        EXPECT_NEAR(out + q * h / (1.0 - h), 1.0, 1e-12);
    }
    // k = 0 (and below) passes the inflow of the step.
    EXPECT_EQ(LinearStorageFactor(60.0, 0.0), 0.0);
    EXPECT_EQ(LinearStorageOutflow(5.0, 3.0, LinearStorageFactor(60.0, 0.0)), 3.0);
    EXPECT_EQ(LinearStorageFactor(60.0, -1.0), 0.0);
}

TEST(FlowTimeQueue, StorageConcentrationMixesInflowAndOutflow) {
    const double h = std::exp(-1.0);
    const double qPrev = 2.0, cPrev = 10.0, in = 4.0, cIn = 1.0;
    const double q = LinearStorageOutflow(qPrev, in, h);
    EXPECT_NEAR(LinearStorageConcentration(qPrev, cPrev, in, cIn, h, q),
                (in * cIn * (1 - h) + qPrev * cPrev * h) / (qPrev * h + in * (1 - h)), 1e-15);
    EXPECT_EQ(LinearStorageConcentration(0.0, 10.0, 0.0, 3.0, h, 0.0), 0.0);
}

// Runoff added to the zones of a queue leaves it, step by step, through one
// linear storage: queue + storage lose and create no water.
TEST(FlowTimeQueue, WaterIsConservedThroughQueueAndStorage) {
    const int zones = 4;
    FlowTimeQueue queue(zones);
    double added = 0.0, outflow = 0.0, q = 0.0;
    const double h = LinearStorageFactor(60.0, 90.0);
    for (int step = 0; step < 60; ++step) {
        queue.Shift();
        if (step < 10) {
            // Cells of every zone, unit weights: one runoff depth per cell.
            for (int z = 1; z <= zones; ++z) {
                const double depth = 0.5 * z + step;
                queue.Add(z, 1.0, depth, 1.0);
                added += depth;
            }
        }
        // Each step the arrival is the mean over the cells (weight 1 each) that
        // reached the outlet; as a volume it is the mean times their weight.
        const double weight = queue[1].RelCellSum;
        const double arrival = queue.Arrival() * weight;
        q = LinearStorageOutflow(q, arrival, h);
        outflow += q;
    }
    EXPECT_NEAR(outflow + q * h / (1.0 - h), added, 1e-9 * added);
}

TEST(FlowTimeQueue, ReductionSumsCountsOnly) {
    FlowTimeZone a[2] = {{1, 2, 3, 4, 5}, {6, 7, 8, 9, 10}};
    FlowTimeZone b[2] = {{1, 1, 1, 1, 1}, {1, 1, 1, 1, 1}};
    SumFlowTimeZones(a, b, 2);
    EXPECT_EQ(b[0].n, 2.0);
    EXPECT_EQ(b[0].RelCellSum, 6.0);
    EXPECT_EQ(b[1].n, 7.0);
    EXPECT_EQ(b[1].RelCellSum, 11.0);
    EXPECT_EQ(b[1].sx, 1.0);
    FlowTimeQueue queue(2);
    queue.CountCell(2, 0.5);
    AllReduceZoneCounts(queue);  // one process: unchanged
    EXPECT_EQ(queue[2].RelCellSum, 0.5);
}

}  // namespace
}  // namespace fluvor

namespace fluvor {
namespace {

TEST(FlowTimeQueueSetup, SharesLogAndPrimingPerSubbasin) {
    test::DiagCapture diag;
    std::ostringstream log;
    // Sub-basin 1 (code 7): zones of 2, 1 and 1 cells, one of them in zone 0.
    // Sub-basin 2 (code 9): one cell, zone 1.
    const std::vector<FlowTimeCell> cells{
        {1, 1.0, 1.0, 1, 1}, {1, 0.0, 1.0, 1, 2}, {1, 2.0, 1.0, 2, 1}, {1, 3.0, 1.0, 2, 2}, {2, 1.0, 1.0, 3, 1}};
    const auto queues = SetupFlowTimeQueues(diag.writer, {0, 7, 9}, &cells, "ft.asc", &log, kSurfaceFlowTimeTexts);
    EXPECT_EQ(log.str(),
              "Flow time distribution:\n"
              "TG\t   7\t(  3\tZonen):\t0.500\t0.250\t0.250\n"
              "TG\t   9\t(  1\tZonen):\t1.000\n");
    ASSERT_EQ(queues.size(), 3u);
    EXPECT_EQ(queues[1][1].RelCellSum, 4.0);
    EXPECT_EQ(queues[1][2].RelCellSum, 2.0);
    EXPECT_EQ(queues[1][3].RelCellSum, 1.0);
    EXPECT_EQ(queues[2].ZoneCount(), 1);

    // Without flow times: one zone of share 1, nothing primed.
    const auto plain = SetupFlowTimeQueues(diag.writer, {0, 7, 9}, nullptr, "", nullptr, kSurfaceFlowTimeTexts);
    EXPECT_EQ(plain[2].ZoneCount(), 1);
    EXPECT_EQ(plain[2][1].rel, 1.0);
    EXPECT_EQ(plain[2][1].RelCellSum, 0.0);
}

TEST(FlowTimeQueueSetup, BadZonesAreFatal) {
    struct Case {
        const char* what;
        std::vector<FlowTimeCell> cells;
        int code;
        const char* message;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const Case& c : std::vector<Case>{
             {"all in zone 3", {{1, 3.0, 1.0, 1, 1}, {1, 3.2, 1.0, 1, 2}}, 61,
              "in flow-travel-time grid: the first time zone of subbasin 7 has no cells!"},
             {"no cells", {}, 6, "all cells in ft.asc, subbasin 7 are NODATA!"},
             {"negative", {{1, 1.0, 1.0, 1, 1}, {1, -9999.0, 1.0, 4, 5}}, 6, "row 4, column 5"},
             {"nan", {{1, nan, 1.0, 2, 3}}, 6, "row 2, column 3"}}) {
        test::DiagCapture diag;
        EXPECT_EQ(test::ThrownCode([&] {
                      SetupFlowTimeQueues(diag.writer, {0, 7}, &c.cells, "ft.asc", nullptr, kSurfaceFlowTimeTexts);
                  }),
                  c.code)
            << c.what;
        EXPECT_NE(diag.Console().find(c.message), std::string::npos) << c.what << ": " << diag.Console();
    }
}

}  // namespace
}  // namespace fluvor
