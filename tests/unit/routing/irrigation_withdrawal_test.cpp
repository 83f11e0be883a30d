// The round trip of irrigation water through the routing: the water a step of
// the irrigation model gives the cells from the rivers is the water booked on
// the river records and the water the next routing step takes from the
// channels. Two copies of one network are routed side by side, one with the
// irrigation model's records and one without; what they route differently is
// what the routing withdrew.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "evapo/irrigationclass.h"
#include "framework/river_storage_record.h"
#include "framework/tracer_settings.h"
#include "framework/zone_sum.h"
#include "unit/evapo/irrigation_basin.h"
#include "unit/routing/routing_fixture.h"

namespace fluvor {
namespace {

using test::ChannelValues;
using test::IrrigationBasin;
using test::RoutingFixture;

const std::string kHead = "1 routing\n60 minutes\n1 1000 20 1 qmin qmax intervals subintervals\n";
const std::string kFourSubIntervals = "1 routing\n60 minutes\n1 1000 20 4 qmin qmax intervals subintervals\n";
// Headwaters 1 and 2 meet at 3, which flows into 4 (km2).
const std::vector<double> kAreas = {10, 20, 20, 50};
constexpr double kTotal = 100;

std::string Network() {
    auto channel = [](double area) { return ChannelValues(2, 10, 50, 2, 30, 20, 0.001, 20000, area); };
    return "TG 3 (AE=50, AD=1)\nOL 1 " + channel(10) + "\nOL 2 " + channel(20) + "\nTG 4 (AE=100, AD=1)\nOL 3 " +
           channel(50);
}


// The basin's cells carry one tracer; the rain brings none of it.
void CarryOneTracer(IrrigationBasin& b) {
    b.tracerSpecs.assign(2, TracerSpec{});
    b.tracerSpecs[1].name = "chl";
    b.tracerSpecs[1].statExt = "sta";
    b.tracerSpecs[1].gridExt = "asc";
}

// m3 of depth mm over area km2.
double Volume(double mm, double km2) { return mm * km2 * 1000.0; }

// One cell per sub-basin, the irrigated one under the river rule (24 mm a
// day, 1 mm in the hour); the irrigation model linked to the routing of f.
irrigationclass& LinkIrrigation(IrrigationBasin& b, RoutingFixture& f, int irrigated, RiverStorageRecord* rivers) {
    b.zones[0].areaShare = kTotal;
    for (int k = 1; k <= 4; ++k) {
        b.zones[static_cast<std::size_t>(k)].areaShare = kAreas[static_cast<std::size_t>(k - 1)] / kTotal;
        (*b.zoneGrid)[1][k] = k;
        (*b.codes)[1][k] = k == irrigated ? 1 : 0;
    }
    irrigationclass& model = b.Make();
    model.SetMaxIrrigationArrays(f.model->GetMaxIrrigation(), f.model->GetMaxIrrigationFromReservoirs());
    model.SetRoutingTarget(f.model->GetRoutingTarget());
    model.SetRiverStorageRecords(rivers);
    f.model->SetIrrigationRecords(model.GetIrrigationRecords());
    return model;
}

// The solute comes along: the cell takes the river water at the concentration
// the routing offered with it the step before, and the next routing step takes
// that solute out of the channel with the water, whatever the concentration
// the channel carries by then (the runoff's goes from 1 at the start to 3 in
// the step before and 7 in the step of the withdrawal; four sub-intervals,
// each of which gives up its share).
TEST(IrrigationWithdrawal, RiverWaterGivenToTheCellsIsBookedOnTheRecordsAndTakenByTheNextRoutingStep) {
    struct Case {
        const char* what;
        int irrigated;      // the one sub-basin whose cell takes river water
        double headwater;   // runoff of sub-basin 1, mm per step
        bool shortage;
        double later;       // the runoff's concentration in the step of the withdrawal
    };
    // A short headwater: its river gives less than the 1 mm its cell asks
    // for, and the confluence downstream loses that much, not the demand. It
    // gives all its water, and so all its solute: the cell's is the channel's
    // only while the concentration stays. The confluence itself draws its
    // 1 mm at the outlet of its element.
    const Case cases[] = {{"short headwater", 1, 0.3, true, 3},
                          {"headwater", 1, 2.0, false, 7},
                          {"confluence", 3, 2.0, false, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RoutingFixture with({1, 2, 3, 4}, kAreas), without({1, 2, 3, 4}, kAreas);
        for (RoutingFixture* f : {&with, &without}) {
            f->tracers = 1;
            f->tracerSpecs.assign(2, TracerSpec{});
            ASSERT_EQ(f->Build(kFourSubIntervals, Network()), 0) << f->diag.Console();
            for (int k = 1; k <= 4; ++k) {
                f->qgRows[0][static_cast<std::size_t>(k)] = k == 1 ? c.headwater : 2.0;
                f->qgRows[1][static_cast<std::size_t>(k)] = 1;
            }
            f->Start();
        }
        std::vector<RiverStorageRecord> rivers(5);
        std::memset(rivers.data(), 0, rivers.size() * sizeof(RiverStorageRecord));
        with.model->SetRiverStorageRecords(rivers.data());

        IrrigationBasin b(1, 4, 4, 2, 1);
        CarryOneTracer(b);
        irrigationclass& model = LinkIrrigation(b, with, c.irrigated, rivers.data());

        // The routing step before: it leaves the river water of each
        // sub-basin and the routed discharges on the records.
        for (RoutingFixture* f : {&with, &without}) {
            for (int k = 1; k <= 4; ++k) f->qgRows[1][static_cast<std::size_t>(k)] = 3;
            f->Step(1);
        }
        double discharge[5];
        for (int k = 1; k <= 4; ++k) discharge[k] = rivers[static_cast<std::size_t>(k)].discharge;
        ASSERT_EQ(rivers[1].routingElement, 1);
        ASSERT_EQ(rivers[3].routingElement, 2);

        const int k = c.irrigated;
        const double P = (*b.precipitation)[1][k];
        b.Step();
        const double area = kAreas[static_cast<std::size_t>(k - 1)];
        const double A = model.amounts[1][k];
        const double cellWater = Volume(A, area);
        // A short river gives all it holds: the cell gets that depth.
        EXPECT_NEAR(A, c.shortage ? c.headwater : 1.0, 1e-15);
        // The rain brings no solute: all the cell's comes with the river water.
        const double cellSolute = Volume(model.tracerGrids[1].fluxGrid[1][k] * (A + P), area);
        ASSERT_GT(cellSolute, 0);

        // Booked as a discharge of the step (m3/s over 3600 s) on its own
        // record and on every routed record downstream (3 below 1), once.
        for (int g = k; g >= 1 && g <= 3; g = g == 1 ? 3 : 0) {
            const double booked = (discharge[g] - rivers[static_cast<std::size_t>(g)].discharge) * 3600;
            EXPECT_NEAR(booked, cellWater, 1e-9 * cellWater) << "record " << g;
        }
        EXPECT_EQ(rivers[2].discharge, discharge[2]);

        // The next routing step takes the water and its solute: from the
        // headwater's channel input, or at the confluence's outlet (mm over
        // what element 1 drains, 50 km2), from every sub-interval the next
        // element routes and from the step's value the statistics show.
        for (RoutingFixture* f : {&with, &without}) {
            for (int k2 = 1; k2 <= 4; ++k2) f->qgRows[1][static_cast<std::size_t>(k2)] = c.later;
            f->Step(2);
        }
        const int i = k == 1 ? 1 : 3;
        const double drained = k == 1 ? area : 50;
        const auto mean = [&](RoutingFixture& f, int t) {
            double sum = 0;
            const int a = with.Element(1).a;
            for (int s = 1; s <= a; ++s)
                sum += f.model->SubIntervalInputs[0][s][i] * (t == 0 ? 1 : f.model->SubIntervalInputs[t][s][i]);
            return sum / a;
        };
        ASSERT_EQ(with.Element(1).a, 4);
        EXPECT_NEAR(Volume(mean(without, 0) - mean(with, 0), drained), cellWater, 1e-9 * cellWater);
        EXPECT_NEAR(Volume(mean(without, 1) - mean(with, 1), drained), cellSolute, 1e-9 * cellSolute);
        if (k == 3) {
            const double* S0w = with.model->StepFlows[0];
            const double* S1w = with.model->StepFlows[1];
            const double* S0 = without.model->StepFlows[0];
            const double* S1 = without.model->StepFlows[1];
            EXPECT_NEAR(Volume(S0[3] - S0w[3], drained), cellWater, 1e-9 * cellWater);
            EXPECT_NEAR(Volume(S0[3] * S1[3] - S0w[3] * S1w[3], drained), cellSolute, 1e-9 * cellSolute);
        }
        model.DeleteModule();
    }
}

// A reservoir at the confluence's outlet (its element drains 50 km2, its own
// sub-basin is 20 km2) covers the demand of the confluence's cell: the water
// it gives up in the next routing step is the water the cell received, the
// depth over the sub-basin's own area, not over what the element drains. Its
// solute likewise: the cell takes the water at the concentration the
// reservoir held at the end of the step before (it starts empty and fills
// with runoff at 3, then at 30: it holds a mix of both, the river only the
// newer), not the river's; what the reservoir holds and lets out in the next
// step (runoff at 11) is short of a copy without irrigation by that solute.
TEST(IrrigationWithdrawal, ReservoirGivesUpTheWaterItsSubBasinsCellsReceived) {
    const std::string network = "TG 3 (AE=50, AD=1)\nOL 1 " + ChannelValues(2, 10, 50, 2, 30, 20, 0.001, 20000, 10) +
                                "\nOL 2 " + ChannelValues(2, 10, 50, 2, 30, 20, 0.001, 20000, 20) +
                                "\nSP 7 (file = sp7.txt V0 = 1e7 C0 = 0 0 0 0 0 0 0 0 0)\nTG 4 (AE=100, AD=1)\nOL 3 " +
                                ChannelValues(2, 10, 50, 2, 30, 20, 0.001, 20000, 50);
    const std::string rules = "[abstraction_rule_reservoir_7]\n2\n0 0\n1e9 0\n\n";
    RoutingFixture f({1, 2, 3, 4}, kAreas), without({1, 2, 3, 4}, kAreas);
    for (RoutingFixture* g : {&f, &without}) {
        g->tracers = 1;
        g->tracerSpecs.assign(2, TracerSpec{});
        ASSERT_EQ(g->Build(kHead, network, 0, "none.txt", "0\n", rules), 0) << g->diag.Console();
        for (int k = 1; k <= 4; ++k) {
            g->qgRows[0][static_cast<std::size_t>(k)] = 2.0;
            g->qgRows[1][static_cast<std::size_t>(k)] = 1;
        }
        g->Start();
    }
    std::vector<RiverStorageRecord> rivers(5);
    std::memset(rivers.data(), 0, rivers.size() * sizeof(RiverStorageRecord));
    f.model->SetRiverStorageRecords(rivers.data());

    for (int h = 1; h <= 2; ++h)
        for (RoutingFixture* g : {&f, &without}) {
            for (int k = 1; k <= 4; ++k) g->qgRows[1][static_cast<std::size_t>(k)] = h == 1 ? 3 : 30;
            g->Step(h);
        }
    // The irrigation model joins now: a routing step it does not follow would
    // take what the reservoir offered as given.
    IrrigationBasin b(1, 4, 4, 2, 1);
    CarryOneTracer(b);
    irrigationclass& model = LinkIrrigation(b, f, 3, rivers.data());
    const SP_class& reservoir = *f.Element(1).reservoirs[1];
    const SP_class& unirrigated = *without.Element(1).reservoirs[1];
    // What the reservoir offers, as a depth over the sub-basin's 20 km2.
    EXPECT_NEAR(f.model->GetMaxIrrigationFromReservoirs()[0][3], reservoir.storage[0] / Volume(1, 20), 1e-9);
    const double held = reservoir.storage[1];
    ASSERT_GT(std::abs(f.model->GetMaxIrrigation()[1][3] - held), 0.1);
    const double P = (*b.precipitation)[1][3];
    b.Step();
    // The reservoir holds far more than the 1 mm the cell asks for: the cell
    // gets all of it, and none of it from the river.
    const double A = model.amounts[1][3];
    EXPECT_DOUBLE_EQ(A, 1.0);
    EXPECT_NEAR(model.tracerGrids[1].fluxGrid[1][3] * (A + P), A * held, 1e-12);
    const double cellWater = Volume(A, 20);
    const double cellSolute = Volume(A * held, 20);
    for (RoutingFixture* g : {&f, &without}) {
        for (int k = 1; k <= 4; ++k) g->qgRows[1][static_cast<std::size_t>(k)] = 11;
        g->Step(3);
    }
    // The routing's factor from mm to m3/s is 16.6666667, 2e-9 above 50/3.
    EXPECT_NEAR(reservoir.irrigationTerm.m3, cellWater, 1e-8 * cellWater);
    const auto kept = [](const SP_class& r) { return (r.storage[0] + r.outflowTerm.m3) * r.storage[1]; };
    EXPECT_NEAR(kept(unirrigated) - kept(reservoir), cellSolute, 1e-8 * cellSolute);
    model.DeleteModule();
}

// The land took more at an outlet than it holds: the outlet gives all its
// water and owes the rest, which the next step pays before any water leaves.
// A lone sub-basin with a steady runoff of 1 mm per step, no channels: the
// outlet holds the step's runoff. The land takes 1.5 mm in one step; the
// outflow over that step and the next is the 2 mm of runoff less the 1.5 mm.
TEST(IrrigationWithdrawal, WaterTheOutletDoesNotHoldIsOwedAndPaidFromTheNextStep) {
    RoutingFixture f({1}, {10});
    ASSERT_EQ(f.Build(kHead, "TG 1 (AE=10, AD=1)\n"), 0) << f.diag.Console();
    std::vector<ZoneSum> records(2, ZoneSum{0, 0, 0, 0, 0});
    f.model->SetIrrigationRecords(records.data());
    f.qgRows[0][1] = 1.0;
    f.Start();
    const double taken[] = {0, 1.5, 0, 0};
    std::vector<double> outflow, owed, offered;
    for (int n = 0; n < 4; ++n) {
        // The land's take (mm over the sub-basin), all of it from the river.
        records[1] = ZoneSum{0, taken[n], 0, 1, 1};
        f.Step(n + 1);
        outflow.push_back(f.Outflow(1));
        owed.push_back(f.Element(1).IrrigationDebt()[0]);
        offered.push_back(f.model->GetMaxIrrigation()[0][1]);
    }
    // The 1 mm of the step goes to the land and 0.5 mm stays owed; the next
    // step's 1 mm pays it and lets 0.5 mm leave. The offer for the next step
    // is the outlet's water less what it still owes.
    const std::vector<double> expectedOutflow = {1, 0, 0.5, 1}, expectedOwed = {0, 0.5, 0, 0},
                              expectedOffer = {1, 0.5, 1, 1};
    for (int n = 0; n < 4; ++n) {
        EXPECT_NEAR(outflow[n], expectedOutflow[n], 1e-14) << "step " << n;
        EXPECT_NEAR(owed[n], expectedOwed[n], 1e-14) << "step " << n;
        EXPECT_NEAR(offered[n], expectedOffer[n], 1e-14) << "step " << n;
    }
    EXPECT_NEAR(outflow[1] + outflow[2], 2 - 1.5, 1e-14);
}

// An outlet that owes water offers none for the next step, yet it has given
// the step's water: the element below must not take it a second time from
// that outlet's outflow. Sub-basin 1 (10 km2, an element of its own) drains
// into the channel of element 2 (sub-basin 2, 10 km2); each has a runoff of
// 1 mm a step. The land of sub-basin 1 takes 2 mm in one step: its outlet
// gives its 1 mm, owes 1 mm and pays it from the next step. Over the run the
// basin's outlet lets go 1 mm (over its 20 km2) less than without the land's
// take; taken again below, 2 mm less.
TEST(IrrigationWithdrawal, AnOutletThatOwesIsNotTakenFromAgainBelow) {
    const std::string network =
        "TG 1 (AE=10, AD=1)\nTG 2 (AE=20, AD=1)\nOL 1 " + ChannelValues(2, 10, 50, 2, 30, 20, 0.001, 2000, 10);
    RoutingFixture with({1, 2}, {10, 10}), without({1, 2}, {10, 10});
    std::vector<ZoneSum> records(3, ZoneSum{0, 0, 0, 0, 0});
    for (RoutingFixture* f : {&with, &without}) {
        ASSERT_EQ(f->Build(kHead, network), 0) << f->diag.Console();
        f->qgRows[0][1] = f->qgRows[0][2] = 1.0;
        f->Start();
    }
    with.model->SetIrrigationRecords(records.data());
    double less = 0;
    for (int n = 1; n <= 240; ++n) {
        // The land's take over sub-basin 1, half the run's area.
        records[1] = ZoneSum{0, n == 2 ? 2.0 : 0.0, 0, 0.5, 1};
        records[2] = ZoneSum{0, 0, 0, 0.5, 1};
        for (RoutingFixture* f : {&with, &without}) f->Step(n);
        less += without.Outflow(2) - with.Outflow(2);
        if (n == 2) {
            ASSERT_NEAR(with.Element(1).IrrigationDebt()[0], 1.0, 1e-12);
            ASSERT_EQ(with.model->GetMaxIrrigation()[0][1], 0.0);
        }
    }
    EXPECT_NEAR(less, 1.0, 1e-9);
}

}  // namespace
}  // namespace fluvor
