#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "framework/river_storage_record.h"
#include "unit/routing/routing_fixture.h"

namespace fluvor {
namespace {

using test::ChannelValues;
using test::RoutingFixture;

// Sub-basin 1 drains through one channel into sub-basin 2 (10 and 30 km2).
const std::string kHead = "1 routing\n60 minutes\n1 1000 20 1 qmin qmax intervals subintervals\n";

RoutingFixture TwoBasins() { return RoutingFixture({1, 2}, {10, 30}); }

// Water in sub-channel 1 of channel 1 of element 1: flow array and balance
// storage, in mm per step per sub-interval of the tributary.
double ChannelContent(RoutingFixture& f, int tributaryIndex) {
    routingclass& el = f.Element(1);
    const wqtab& w = el.tables[1];
    const double* F0 = f.model->FlowArrayTable[0][tributaryIndex];
    double sum = w.stor[0][1];
    for (int q = el.a + 1; q <= w.ptr[1]; ++q) sum += F0[q];
    return sum;
}

TEST(RoutingKernel, TranslationDelaysAPulseByTheTravelTimeAndKeepsItsVolume) {
    RoutingFixture f = TwoBasins();
    f.tracers = 1;
    TracerSpec tracer;
    tracer.name = "tri";
    tracer.radioactive = 1;
    tracer.halfTime = 0.5;  // days
    f.tracerSpecs.assign(2, tracer);
    // qmin and qmax almost equal: every row has the same travel time.
    ASSERT_EQ(f.Build("1\n60\n10 10.0001 1 2\n",
                      "TG 2 (AE=40, AD=1)\nOL 1 " + ChannelValues(0, 5, 5, 5, 30, 30, 0.001, 12000, 10)),
              0)
        << f.diag.Console();
    const wqtab& w = f.Element(1).tables[1];
    ASSERT_EQ(w.delta[1], w.delta[2]);
    const int delta = w.delta[1];
    const int nsub = static_cast<int>(w.nsub);
    ASSERT_GT(delta, 0);
    f.qgRows[1][1] = 1.0;  // concentration of the tributary's water
    f.Start();
    const double share = 10.0 / 40.0;
    // Steady flow: the tracer loses 0.5^(t/h) over the travel time t.
    f.qgRows[0][1] = 1.0;
    for (int h = 1; h <= 20; ++h) f.Step(h);
    const double travelDays = nsub * delta * 60.0 / 2 / 1440;
    EXPECT_NEAR(f.model->StepFlows[1][2], std::pow(0.5, travelDays / 0.5), 1e-9);
    EXPECT_NEAR(f.Outflow(2), share, 1e-12);

    // A pulse on a dry channel leaves nsub x delta sub-intervals later.
    RoutingFixture g = TwoBasins();
    ASSERT_EQ(g.Build("1\n60\n10 10.0001 1 2\n",
                      "TG 2 (AE=40, AD=1)\nOL 1 " + ChannelValues(0, 5, 5, 5, 30, 30, 0.001, 12000, 10)),
              0);
    g.Start();
    std::vector<double> out;
    for (int h = 1; h <= 30; ++h) {
        g.qgRows[0][1] = h == 3 ? 7.0 : 0.0;
        g.Step(h);
        // Both sub-intervals of a step carry the same value here.
        out.push_back(g.Outflow(2) / share);
    }
    // Sub-interval u (1-based over the run) of the input leaves in sub-interval
    // u + nsub x delta; a step's value is the mean of its two sub-intervals.
    double volume = 0;
    for (std::size_t k = 0; k < out.size(); ++k) {
        volume += out[k];
        int arriving = 0;
        for (int u = 2 * 2 + 1; u <= 2 * 2 + 2; ++u) {
            const int leaves = u + nsub * delta;
            if ((leaves - 1) / 2 == static_cast<int>(k)) ++arriving;
        }
        EXPECT_NEAR(out[k], 7.0 * arriving / 2, 1e-12) << "step " << k + 1;
    }
    EXPECT_NEAR(volume, 7.0, 7e-12);
}

// A gauged tributary whose observations are missing (-9999) routes its
// simulated runoff, also in the channel's start: a steady runoff leaves the
// channel as it entered from the first step on. When the gauge reports, its
// value, in mm per step, is the channel's input; past the end of its record
// the simulated runoff is again.
TEST(RoutingKernel, AGaugeWithoutAValueLeavesTheSimulatedInput) {
    RoutingFixture f = TwoBasins();
    f.context.nodata = -9999;
    std::string observed = "observed\nYY MM DD HH gauge\n";
    for (int h = 0; h < 100; ++h)
        observed += "2025 1 " + std::to_string(1 + h / 24) + " " + std::to_string(h % 24) + " " +
                    (h < 20 ? "-9999" : "0.5") + "\n";
    test::WriteFile(f.diag.dir.file("observed.txt"), observed);
    // Every row the same travel time, storage constants of 2 h.
    ASSERT_EQ(f.Build("2\n60\n10 10.0001 1 2\n",
                      "TG 2 (AE=40, AD=1)\nOL 1 " + ChannelValues(2, 5, 5, 5, 30, 30, 0.001, 12000, 10), 0,
                      "observed.txt", "1\n1 1\n"),
              0)
        << f.diag.Console();
    ASSERT_GT(f.Element(1).tables[1].delta[1], 0);
    f.qgRows[0][1] = 1.0;
    f.Start();
    const double share = 10.0 / 40.0;
    for (int h = 0; h < 20; ++h) {
        f.Step(h);
        EXPECT_NEAR(f.Outflow(2), share * 1.0, 1e-12) << "hour " << h;
    }
    // Long after the gauge began to report, its value has replaced the
    // simulated runoff.
    for (int h = 20; h < 80; ++h) f.Step(h);
    EXPECT_NEAR(f.Outflow(2), share * 0.5, 1e-9);

    // A record that ends hands the channel back to the simulated runoff for
    // the rest of the run.
    RoutingFixture g = TwoBasins();
    g.context.nodata = -9999;
    test::WriteFile(g.diag.dir.file("observed.txt"), "observed\nYY MM DD HH gauge\n2025 1 1 0 0.5\n2025 1 1 1 0.5\n");
    ASSERT_EQ(g.Build("2\n60\n10 10.0001 1 2\n",
                      "TG 2 (AE=40, AD=1)\nOL 1 " + ChannelValues(2, 5, 5, 5, 30, 30, 0.001, 12000, 10), 0,
                      "observed.txt", "1\n1 1\n"),
              0)
        << g.diag.Console();
    g.qgRows[0][1] = 1.0;
    g.Start();
    for (int h = 0; h < 100; ++h) g.Step(h);
    EXPECT_NEAR(g.Outflow(2), share * 1.0, 1e-9);
}

TEST(RoutingKernel, RetentionGivesTheLinearStorageImpulseResponse) {
    RoutingFixture f = TwoBasins();
    // Default channel of 1 m: no delay; storage constants 1 h, one sub-interval.
    ASSERT_EQ(f.Build("1\n60\n1 1000 20 1\n", "TG 2 (AE=40, AD=1)\nOL 1 " + ChannelValues(1, 5, 5, 5, 30, 30, 0.01, 1, 100)),
              0)
        << f.diag.Console();
    ASSERT_EQ(f.Element(1).tables[1].delta[1], 0);
    f.Start();
    const double r = std::exp(-1.0);
    const double share = 10.0 / 40.0;
    for (int n = 0; n < 12; ++n) {
        f.qgRows[0][1] = n == 0 ? 1.0 : 0.0;
        f.Step(n + 1);
        EXPECT_NEAR(f.Outflow(2) / share, (1 - r) * std::pow(r, n), 1e-12) << "step " << n;
    }
}

TEST(RoutingKernel, EventKeepsTheWaterBalanceWhileTheDelayChanges) {
    // An event that falls back to the base flow, and a rise that stays: the
    // water a shorter delay overtakes and the gap a longer one leaves must go
    // on with the flow, not stay booked aside.
    for (const bool staysHigh : {false, true}) {
        SCOPED_TRACE(staysHigh ? "rise that stays" : "event");
        RoutingFixture f = TwoBasins();
        const int a = 4;
        ASSERT_EQ(f.Build("1\n60\n1 1000 20 4\n",
                          "TG 2 (AE=40, AD=1)\nOL 1 " + ChannelValues(0, 5, 5, 5, 40, 40, 0.01, 600, 10)),
                  0)
            << f.diag.Console();
        const wqtab& w = f.Element(1).tables[1];
        ASSERT_EQ(w.nsub, 1);
        ASSERT_GT(w.delta[1], w.delta[21]);
        const double base = 0.05;
        f.qgRows[0][1] = base;
        f.Start();
        const double start = ChannelContent(f, 1);
        const double share = 10.0 / 40.0;
        double in = 0, out = 0;
        std::vector<int> delays;
        for (int h = 1; h <= 48; ++h) {
            // Rise over 6 steps to a peak, fall over 12, then base flow again.
            double q = base;
            if (h > 4 && (h <= 10 || staysHigh)) q = base + (std::min(h, 10) - 4) * 0.8;
            else if (h > 10 && h <= 22) q = base + 4.8 * (22 - h) / 12.0;
            f.qgRows[0][1] = q;
            f.Step(h);
            in += a * q;
            out += a * f.Outflow(2) / share;
            delays.push_back(f.Element(1).tables[1].ptr[1]);
        }
        const double end = ChannelContent(f, 1);
        EXPECT_NEAR(in, out + end - start, 1e-9 * in);
        // At the end every drop is in the flow array, the part a storage file
        // keeps, and none lies behind the newest value.
        EXPECT_EQ(w.stor[0][1], 0.0);
        const double* F0 = f.model->FlowArrayTable[0][1];
        for (int q = w.ptr[1] + 1; q <= a + w.nstore; ++q) EXPECT_EQ(F0[q], 0.0) << "position " << q;
        // The delay did shrink (and grew again after the event).
        EXPECT_LT(*std::min_element(delays.begin(), delays.end()), delays.front());
        if (!staysHigh) EXPECT_EQ(delays.back(), delays.front());
    }
}

// A flood of 3 mm/h over a day in step h, rising and falling over 6 h each.
double Flood(int h) {
    if (h <= 6) return 0.5 * h;
    if (h <= 18) return 3;
    return h <= 24 ? 0.5 * (24 - h) : 0.0;
}

// Channels whose flood plains slow the water: rows above the first take
// longer than it, and every sub-channel's segment of the flow array must
// hold them. A flood routed through each returns, once the reach has run
// dry again, what it received, with no value that is not a number or below 0.
TEST(RoutingKernel, AFloodPassesEveryChannelGeometryWhole) {
    struct Geometry {
        double mainWidth, floodWidth, depth, floodStrickler, length;
    };
    const Geometry geometries[] = {
        {0, 80, 1.5, 15, 9000},    {0.1, 80, 1.5, 15, 9000}, {0.15, 80, 1.5, 15, 9000},
        {0.2, 80, 1.5, 15, 9000},  {2, 2000, 0.2, 1, 3000},  {0.1, 2000, 0.2, 1, 3000},
        {12, 80, 1.5, 15, 9000},   {12, 2000, 0.2, 1, 3000}, {5, 500, 0.5, 5, 20000},
    };
    int slowerThanTheFirstRow = 0;
    for (const Geometry& g : geometries) {
        SCOPED_TRACE("Bm=" + std::to_string(g.mainWidth) + " Bv=" + std::to_string(g.floodWidth) +
                     " Tm=" + std::to_string(g.depth) + " Kv=" + std::to_string(g.floodStrickler));
        RoutingFixture f = TwoBasins();
        const std::string channel = "(kh=2, kv=6, Bm=" + std::to_string(g.mainWidth) +
                                    ", Bv=" + std::to_string(g.floodWidth) + ", Tm=" + std::to_string(g.depth) +
                                    ", Km=30, Kv=" + std::to_string(g.floodStrickler) +
                                    ", I=0.004, L=" + std::to_string(g.length) + ", A=10)";
        ASSERT_EQ(f.Build("1\n60\n1 5000 40 2\n", "TG 2 (AE=40, AD=1)\nOL 1 " + channel), 0) << f.diag.Console();
        const wqtab& w = f.Element(1).tables[1];
        if (*std::max_element(w.delta.begin() + 1, w.delta.end()) > w.delta[1]) ++slowerThanTheFirstRow;
        f.Start();
        const double share = 10.0 / 40.0;
        double in = 0, out = 0;
        bool sound = true;
        for (int h = 1; h <= 2000; ++h) {
            const double q = 10 * Flood(h);
            f.qgRows[0][1] = q;
            f.Step(h);
            in += q;
            out += f.Outflow(2) / share;
            sound = sound && std::isfinite(f.Outflow(2)) && f.Outflow(2) >= 0;
        }
        EXPECT_TRUE(sound);
        EXPECT_NEAR(out, in, 1e-9 * in);
    }
    // The table holds the channels the routing once wrote past their arrays
    // for.
    EXPECT_GE(slowerThanTheFirstRow, 4);

    // A river of 1500 km cut into a million sub-intervals a step: its flow
    // arrays would need more positions than an int counts. Refused at start,
    // naming the description and the channel.
    RoutingFixture f = TwoBasins();
    EXPECT_EQ(f.Build("1\n60\n1 5000 40 1000000\n",
                      "TG 2 (AE=40, AD=1)\nOL 1 (kh=2, kv=6, Bm=12, Bv=80, Tm=1.5, Km=30, Kv=15, I=0.004, "
                      "L=1500000, A=10)"),
              17);
    EXPECT_NE(f.diag.Console().find("routing description of subbasin 2, channel 1 (width 12 m"),
              std::string::npos)
        << f.diag.Console();
    EXPECT_NE(f.diag.Console().find("need more storage elements than the routing can hold (2147483647)"),
              std::string::npos)
        << f.diag.Console();
}

// Main channel and flood plain drain with their own storage constants (2 and
// 8 h here). While the event fills the flood plain and drains it again the
// share of each changes from step to step, and the water the two storages
// hold must still go on to the outlet: over an event that ends dry the reach
// returns what it received. Once the shares stay, the retention is the one
// linear storage of the shares' weighted recession factor.
TEST(RoutingKernel, RetentionWithAFillingFloodPlainReturnsItsInput) {
    RoutingFixture f = TwoBasins();
    // A shallow main channel (0.2 m) on a reach too short to delay the water.
    ASSERT_EQ(f.Build("1\n60\n1 1000 40 1\n",
                      "TG 2 (AE=40, AD=1)\nOL 1 (kh=2, kv=8, Bm=5, Bv=50, Tm=0.2, Km=30, Kv=15, I=0.01, L=1, A=10)"),
              0)
        << f.diag.Console();
    f.Start();
    const double share = 10.0 / 40.0;
    double in = 0, out = 0, largestShare = 0;
    for (int h = 1; h <= 600; ++h) {
        const double q = Flood(h);
        f.qgRows[0][1] = q;
        f.Step(h);
        in += q;
        out += f.Outflow(2) / share;
        largestShare = std::max(largestShare, f.Element(1).tables[1].qvzuq[1]);
    }
    ASSERT_GT(largestShare, 0.2);
    EXPECT_NEAR(out, in, 1e-9 * in);

    // Steady flow on the flood plain: the outflow approaches the inflow as a
    // linear storage with r = (1 - f) rm + f rf from one step to the next.
    RoutingFixture g = TwoBasins();
    ASSERT_EQ(g.Build("1\n60\n1 1000 40 1\n",
                      "TG 2 (AE=40, AD=1)\nOL 1 (kh=2, kv=8, Bm=5, Bv=50, Tm=0.2, Km=30, Kv=15, I=0.01, L=1, A=10)"),
              0);
    g.Start();
    g.qgRows[0][1] = 3;
    for (int h = 1; h <= 3; ++h) g.Step(h);
    const double fs = g.Element(1).tables[1].qvzuq[1];
    ASSERT_GT(fs, 0.2);
    const double r = (1 - fs) * std::exp(-1.0 / 2) + fs * std::exp(-1.0 / 8);
    double y = g.Outflow(2) / share;
    for (int h = 4; h <= 10; ++h) {
        g.Step(h);
        ASSERT_EQ(g.Element(1).tables[1].qvzuq[1], fs);
        y = (1 - r) * 3 + r * y;
        EXPECT_NEAR(g.Outflow(2) / share, y, 1e-12) << "step " << h;
    }
}

// The main channel and flood plain hold water between steps, and the solute
// in it: what enters mixes with what they hold and leaves at their
// concentration. A concentration step in the middle of a flood that fills
// the flood plain: the reach returns the solute it received, and once the
// shares stay, the outflow's concentration follows the mixing of one linear
// storage of r = (1 - f) rm + f rf, which holds r / (1 - r) times its outflow.
TEST(RoutingKernel, RetentionKeepsTheSoluteOfTheWaterItHolds) {
    const std::string reach =
        "TG 2 (AE=40, AD=1)\nOL 1 (kh=2, kv=8, Bm=5, Bv=50, Tm=0.2, Km=30, Kv=15, I=0.01, L=1, A=10)";
    const auto start = [&](RoutingFixture& f) {
        f.tracers = 1;
        f.tracerSpecs.assign(2, TracerSpec{});
        ASSERT_EQ(f.Build("1\n60\n1 1000 40 1\n", reach), 0) << f.diag.Console();
        f.Start();
    };
    const double share = 10.0 / 40.0;
    RoutingFixture f = TwoBasins();
    start(f);
    double in = 0, out = 0, largestShare = 0;
    for (int h = 1; h <= 600; ++h) {
        const double q = Flood(h);
        f.qgRows[0][1] = q;
        f.qgRows[1][1] = h <= 12 ? 2 : 5;
        f.Step(h);
        in += q * f.qgRows[1][1];
        out += f.Outflow(2) / share * f.model->StepFlows[1][2];
        largestShare = std::max(largestShare, f.Element(1).tables[1].qvzuq[1]);
    }
    ASSERT_GT(largestShare, 0.2);
    EXPECT_NEAR(out, in, 1e-9 * in);

    RoutingFixture g = TwoBasins();
    start(g);
    g.qgRows[0][1] = 3;
    g.qgRows[1][1] = 2;
    for (int h = 1; h <= 3; ++h) g.Step(h);
    ASSERT_EQ(g.model->StepFlows[1][2], 2);
    const double fs = g.Element(1).tables[1].qvzuq[1];
    const double r = (1 - fs) * std::exp(-1.0 / 2) + fs * std::exp(-1.0 / 8);
    double y = g.Outflow(2) / share, c = 2;
    g.qgRows[1][1] = 5;
    for (int h = 4; h <= 10; ++h) {
        g.Step(h);
        ASSERT_EQ(g.Element(1).tables[1].qvzuq[1], fs);
        const double held = r / (1 - r) * y;
        c = (c * held + 5 * 3) / (held + 3);
        y = (1 - r) * 3 + r * y;
        EXPECT_NEAR(g.model->StepFlows[1][2], c, 1e-12) << "step " << h;
        // The water held from before the step dilutes the new inflow.
        if (h == 4) EXPECT_LT(c, 4);
    }
}

TEST(RoutingKernel, SummedTributariesMergeByAreaAndDryOnesCarryNoSolute) {
    RoutingFixture f({1, 2, 3}, {10, 30, 60});
    f.tracers = 1;
    f.tracerSpecs.assign(2, TracerSpec{});
    ASSERT_EQ(f.Build("1\n60\n1 1000 20 1\n", "TG 3 (AE=100, AD=1)\nSUMTRIB 1&2 " + ChannelValues(0, 5, 5, 5, 30, 30, 0.01, 1, 40)),
              0)
        << f.diag.Console();
    f.Start();
    f.qgRows[1][1] = 5;
    f.qgRows[1][2] = 3;
    f.Step(1);
    EXPECT_EQ(f.model->StepFlows[1][3], 0);
    // Wet: 2 mm over 10 km2 and 4 mm over 30 km2 reach the outlet of 100 km2.
    f.qgRows[0][1] = 2;
    f.qgRows[0][2] = 4;
    f.Step(2);
    EXPECT_NEAR(f.Outflow(3), (2 * 10 + 4 * 30) / 100.0, 1e-12);
    EXPECT_NEAR(f.model->StepFlows[1][3], (2 * 10 * 5 + 4 * 30 * 3) / (2 * 10 + 4 * 30.0), 1e-12);
}

// The river water the soil columns took back into the ground (word 13 of
// the record, m3/s) leaves the tributary's inflow at the concentration the
// record showed them (word 1), not at the inflow's own: the inflow loses that
// solute with that water. Two copies of one network side by side, one with a
// withdrawal; what their inflows carry differently is what was taken.
TEST(RoutingKernel, ReinfiltrationTakesTheRiversSoluteWithItsWater) {
    struct Case {
        const char* what;
        double withdrawn;  // mm over the sub-basin
        double riverConcentration;
        double expected;  // solute the inflow loses, mm x concentration
    };
    // The inflow carries 2 mm at concentration 3, that is 6.
    const Case cases[] = {{"some water", 0.5, 5, 0.5 * 5},
                          {"more solute than the inflow holds", 1, 9, 6},
                          // The conversions of the record leave a trace of
                          // water, which keeps the solute the cells left.
                          {"all the water", 2, 1, 2 * 1},
                          // The inflow is left at -1 mm: a debt owing the
                          // 12 - 6 the cells took beyond its solute.
                          {"more water than the inflow holds", 3, 4, 3 * 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RoutingFixture with = TwoBasins(), without = TwoBasins();
        std::vector<RiverStorageRecord> rivers(3, RiverStorageRecord{});
        for (RoutingFixture* f : {&with, &without}) {
            f->tracers = 1;
            f->tracerSpecs.assign(2, TracerSpec{});
            ASSERT_EQ(f->Build(kHead, "TG 2 (AE=40, AD=1)\nOL 1 " + ChannelValues(0, 5, 5, 5, 30, 30, 0.001, 12000, 10)),
                      0)
                << f->diag.Console();
            f->Start();
        }
        with.model->SetRiverStorageRecords(rivers.data());
        for (RoutingFixture* f : {&with, &without}) {
            f->qgRows[0][1] = 2;
            f->qgRows[1][1] = 3;
            f->Step(1);
        }
        routingclass& el = with.Element(1);
        rivers[1].withdrawal = el.MmToDischarge(c.withdrawn, rivers[1].area, 60);
        rivers[1].routedFlow[1] = c.riverConcentration;
        with.Step(2);
        without.Step(2);
        for (int s = 1; s <= el.a; ++s) {
            const auto solute = [&](RoutingFixture& f) {
                return f.model->SubIntervalInputs[0][s][1] * f.model->SubIntervalInputs[1][s][1];
            };
            // The discharge of the record carries the water to 1e-9.
            EXPECT_NEAR(without.model->SubIntervalInputs[0][s][1] - with.model->SubIntervalInputs[0][s][1],
                        c.withdrawn, 1e-8);
            EXPECT_NEAR(solute(without) - solute(with), c.expected, 1e-8 * c.expected) << "sub-interval " << s;
            if (c.withdrawn < 2) EXPECT_GE(with.model->SubIntervalInputs[1][s][1], 0.0);
        }
    }
}

// A receding river whose cells take back more than its inflow for some steps
// (the soil drew on last step's discharge): the inflow turns negative, a debt
// the reach pays back from the water after it. Over the event the reach
// returns the solute it received less what the cells took, as it does the
// water: the debt takes its solute from the water paying it back.
TEST(RoutingKernel, ReinfiltrationBeyondTheInflowKeepsTheReachsSolute) {
    RoutingFixture f = TwoBasins();
    f.tracers = 1;
    f.tracerSpecs.assign(2, TracerSpec{});
    ASSERT_EQ(f.Build("1\n60\n1 1000 40 1\n", "TG 2 (AE=40, AD=1)\nOL 1 (kh=2, kv=8, Bm=5, Bv=50, Tm=0.2, "
                                                "Km=30, Kv=15, I=0.01, L=1, A=10)"),
              0)
        << f.diag.Console();
    f.Start();
    std::vector<RiverStorageRecord> rivers(3, RiverStorageRecord{});
    f.model->SetRiverStorageRecords(rivers.data());
    const double share = 10.0 / 40.0;
    double water = 0, solute = 0, waterOut = 0, soluteOut = 0, smallestOut = 1e9;
    for (int h = 1; h <= 600; ++h) {
        const double q = Flood(h);
        f.qgRows[0][1] = q;
        f.qgRows[1][1] = h <= 12 ? 2 : 5;
        water += q;
        solute += q * f.qgRows[1][1];
        // The cells take 0.3 mm more than the inflow on the falling limb, at
        // a concentration above the river's.
        if (h >= 21 && h <= 24) {
            const double taken = q + 0.3, concentration = 7;
            rivers[1].withdrawal = f.Element(1).MmToDischarge(taken, rivers[1].area, 60);
            rivers[1].routedFlow[1] = concentration;
            water -= taken;
            solute -= taken * concentration;
        }
        f.Step(h);
        waterOut += f.Outflow(2) / share;
        soluteOut += f.Outflow(2) / share * f.model->StepFlows[1][2];
        if (h <= 40) smallestOut = std::min(smallestOut, f.Outflow(2));
    }
    // The debt stays within the reach: its outflow keeps positive.
    ASSERT_GT(smallestOut, 0);
    ASSERT_NEAR(waterOut, water, 1e-9 * std::fabs(water));
    EXPECT_NEAR(soluteOut, solute, 1e-9 * solute);
}

}  // namespace
}  // namespace fluvor
