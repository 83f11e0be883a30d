#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>

#include "evapo/irrigation_kernels.h"
#include "tables/irrigation_table_entry.h"

namespace fluvor {
namespace {

IrrigationTableEntry Rule(int method, int origin, double minRatio = 0) {
    IrrigationTableEntry e;
    e.method = method;
    e.origin = origin;
    e.minRatioETRtoETP = minRatio;
    return e;
}

TEST(IrrigationAmount, ScheduledEventSpreadsOverTheStepsOfItsDay) {
    IrrigationTableEntry rule = Rule(1, 2);
    rule.AddEvent(5, 5, 24.0);
    rule.AddEvent(5, 5, 99.0);  // a second event on the day: the first wins
    IrrigationCell cell;
    cell.amount = 7;  // a scheduled rule keeps nothing from the previous step
    EXPECT_DOUBLE_EQ(IrrigationAmount(rule, 5, 5, 60, cell), 24.0 / 24.0);
    EXPECT_DOUBLE_EQ(IrrigationAmount(rule, 5, 5, 1440, cell), 24.0);
    EXPECT_EQ(IrrigationAmount(rule, 5, 6, 60, cell), 0.0);
    EXPECT_EQ(IrrigationAmount(rule, 6, 5, 60, cell), 0.0);
}

TEST(IrrigationAmount, SoilMoistureRuleStartsKeepsAndStops) {
    // Hourly steps: low 0.2, high 0.3, root depth 0.5 m.
    const double low = 0.2, high = 0.3, D = 0.5;
    struct Step {
        double sb;
        double expected;  // < 0: the started amount
    };
    const double started = (high - 0.15) * D * 1000.0 / 24.0;
    const Step steps[] = {{0.25, 0.0},   // not dry enough: nothing
                          {0.15, -1},    // start
                          {0.18, -1},    // keeps its first amount, not a new one
                          {0.25, -1},    // above low, below high: keeps on
                          {0.30, 0.0},   // high reached: stops
                          {0.25, 0.0}};  // stays off
    for (const int method : {3, 4}) {
        const IrrigationTableEntry rule = Rule(method, 2, 0.5);
        IrrigationCell cell;
        cell.low = low;
        cell.high = high;
        cell.rootDepth = D;
        for (const Step& s : steps) {
            cell.soilMoisture = s.sb;
            // Method 4 starts on the ratio, with the same soil-moisture stop.
            cell.etRatio = s.sb < low ? 0.4 : 0.9;
            cell.amount = IrrigationAmount(rule, 5, 5, 60, cell);
            EXPECT_NEAR(cell.amount, s.expected < 0 ? started : s.expected, 1e-12)
                << "method " << method << " sb " << s.sb;
        }
    }
}

// A rule started on a root zone that holds more than its upper content (the
// ratio of evapotranspiration starts method 4 whatever the soil holds; a
// suction to start below the one to stop puts the lower content above the
// upper) has nothing to refill: no amount, rather than a negative one.
TEST(IrrigationAmount, ARootZoneAboveItsUpperContentGetsNothing) {
    IrrigationCell cell;
    cell.high = 0.3;
    cell.rootDepth = 0.5;
    cell.soilMoisture = 0.35;
    cell.maxPumping = 1e9;
    cell.etRatio = 0.2;
    for (const int origin : {1, 2}) {
        cell.low = 0.2;
        EXPECT_EQ(IrrigationAmount(Rule(4, origin, 0.5), 5, 5, 60, cell), 0.0) << "origin " << origin;
        cell.low = 0.4;
        EXPECT_EQ(IrrigationAmount(Rule(3, origin), 5, 5, 60, cell), 0.0) << "origin " << origin;
    }
}

TEST(IrrigationAmount, DailyStepsIrrigateOnlyOnDryDaysAndPumpingCapsGroundwater) {
    IrrigationCell cell;
    cell.low = 0.2;
    cell.high = 0.3;
    cell.rootDepth = 0.4;
    cell.soilMoisture = 0.1;
    cell.maxPumping = 1e9;
    const IrrigationTableEntry surface = Rule(3, 2);
    const double dry = (0.3 - 0.1) * 0.4 * 1000.0;
    cell.amount = IrrigationAmount(surface, 5, 5, 1440, cell);
    EXPECT_NEAR(cell.amount, dry, 1e-9);
    cell.soilMoisture = 0.25;  // above low, below high: a daily step stops
    EXPECT_EQ(IrrigationAmount(surface, 5, 6, 1440, cell), 0.0);

    const IrrigationTableEntry groundwater = Rule(3, 1);
    cell.amount = 0;
    cell.soilMoisture = 0.1;
    cell.maxPumping = 12.5;
    EXPECT_EQ(IrrigationAmount(groundwater, 5, 5, 1440, cell), 12.5);
    cell.maxPumping = 0;
    EXPECT_EQ(IrrigationAmount(groundwater, 5, 5, 1440, cell), 0.0);
}

TEST(IrrigationMixConcentration, NoWaterIsZeroElseVolumeWeighted) {
    EXPECT_EQ(IrrigationMixConcentration(5, 7, 0, 0), 0.0);
    EXPECT_DOUBLE_EQ(IrrigationMixConcentration(5, 7, 2, 0), 5.0);
    EXPECT_DOUBLE_EQ(IrrigationMixConcentration(5, 7, 2, 3), (2 * 5.0 + 3 * 7.0) / 5.0);
    EXPECT_DOUBLE_EQ(IrrigationMixConcentration(5, 7, 0, 3), 7.0);
}

// Headwaters 1 and 2 drain into the confluence 3, which drains into 4; 5 is
// a basin of its own. Shares of the total area 100 km2.
SurfaceSupply Network() {
    SurfaceSupply s;
    s.n = 5;
    s.dt = 60;
    s.share = {100, 0.1, 0.2, 0.4, 1.0, 0.3};
    s.receiver = {0, 3, 3, 4, 0, 0};
    s.demand = {0, 4, 2, 1, 0, 6};
    s.reservoir = {0, 0, 0, 0, 0, 10};
    s.river = {0, 10, 1, 50, 50, 0};
    return s;
}

// River records of the network: 50 m3/s in every channel, flow0 mm per step.
struct RiverRecords {
    RiverRecords(std::initializer_list<bool> routedIn, double flow0) {
        std::copy(routedIn.begin(), routedIn.end(), routed);
        for (int k = 1; k < 6; ++k) {
            flow[k] = flow0;
            discharge[k] = 50;
        }
    }
    void Attach(SurfaceSupply& s) {
        s.routed = routed;
        s.flow = flow;
        s.discharge = discharge;
        s.area = area;
    }
    bool routed[6] = {};
    double flow[6] = {};
    double discharge[6] = {};
    const double area[6] = {0, 10, 20, 40, 100, 30};
};

TEST(SurfaceSupply, EachWithdrawalIsBookedOnceOnItsOwnAndEveryDownstreamRecord) {
    SurfaceSupply s = Network();
    const std::vector<double> river = s.river;
    RiverRecords records({false, true, true, true, true, true}, 0);
    double* const flow = records.flow;
    double* const discharge = records.discharge;
    records.Attach(s);
    SupplySurfaceWater(s);

    // Own draws: the headwaters take what their rivers hold up to demand.
    EXPECT_DOUBLE_EQ(s.withdrawal[1], 4.0);
    EXPECT_DOUBLE_EQ(s.withdrawal[2], 1.0);
    EXPECT_DOUBLE_EQ(s.withdrawal[3], 1.0);
    EXPECT_DOUBLE_EQ(s.withdrawal[5], 0.0);  // its reservoir covers it
    EXPECT_DOUBLE_EQ(s.fromReservoir[5], 6.0);
    // River water left downstream: lowered by w_k f_k / f_G per withdrawal.
    EXPECT_NEAR(s.river[3], river[3] - 4 * 0.1 / 0.4 - 1 * 0.2 / 0.4 - 1, 1e-12);
    EXPECT_NEAR(s.river[4], river[4] - (4 * 0.1 + 1 * 0.2 + 1 * 0.4) / 1.0, 1e-12);
    // Discharge booked: m3/s = mm x km2 / (dt x 60 s) x 1000 m3.
    auto q = [&](double mm, double share) { return mm * 100 * share * 1000 / (60 * 60.0); };
    EXPECT_NEAR(discharge[1], 50 - q(4, 0.1), 1e-12);
    EXPECT_NEAR(discharge[2], 50 - q(1, 0.2), 1e-12);
    EXPECT_NEAR(discharge[3], 50 - q(4, 0.1) - q(1, 0.2) - q(1, 0.4), 1e-12);
    EXPECT_NEAR(discharge[4], 50 - q(4, 0.1) - q(1, 0.2) - q(1, 0.4), 1e-12);
    EXPECT_EQ(discharge[5], 50.0);
    EXPECT_NEAR(flow[4], discharge[4] / 100 * 60 * 0.06, 1e-12);
    // The headwater with the small river is short; the others are not.
    EXPECT_TRUE(s.shortage);
    EXPECT_DOUBLE_EQ(s.fraction[2], 1.0 / 2.0);
    for (const int k : {1, 3, 4, 5}) EXPECT_EQ(s.fraction[k], 1.0) << k;
}

// A sub-basin whose channel no routing element fills has no river record of
// its own to book on: its draw still leaves the records downstream, once.
TEST(SurfaceSupply, SubBasinsWithoutRoutedWaterKeepTheirRecordsAndStillLowerTheRiverDownstream) {
    SurfaceSupply s = Network();
    RiverRecords records({false, false, true, false, true, true}, 7);
    double* const flow = records.flow;
    double* const discharge = records.discharge;
    records.Attach(s);
    SupplySurfaceWater(s);
    auto q = [&](double mm, double share) { return mm * 100 * share * 1000 / (60 * 60.0); };
    // 1 and 3 keep their records as they were.
    for (const int k : {1, 3}) {
        EXPECT_EQ(discharge[k], 50.0) << k;
        EXPECT_EQ(flow[k], 7.0) << k;
    }
    // 2 books its own draw; 4 every draw upstream of it, 1's and 3's too.
    EXPECT_NEAR(discharge[2], 50 - q(1, 0.2), 1e-12);
    EXPECT_NEAR(discharge[4], 50 - q(4, 0.1) - q(1, 0.2) - q(1, 0.4), 1e-12);
    EXPECT_NEAR(flow[4], discharge[4] / 100 * 60 * 0.06, 1e-12);
    EXPECT_EQ(discharge[5], 50.0);
    EXPECT_DOUBLE_EQ(s.withdrawal[1], 4.0);
}

TEST(SurfaceSupply, ShortZonesGetTheirSuppliedFractionAndDryRiversGoToZero) {
    struct Case {
        const char* what;
        double demand, reservoir, river, fraction;
    };
    const Case cases[] = {{"covered by river", 2, 0, 5, 1.0},
                          {"covered by reservoir", 2, 3, 0, 1.0},
                          {"reservoir and river share", 4, 1, 1, 2.0 / 4.0},
                          {"no water at all", 3, 0, 0, 0.0},
                          {"no demand", 0, 0, 0, 1.0}};
    for (const Case& c : cases) {
        SurfaceSupply s;
        s.n = 1;
        s.share = {10, 1};
        s.receiver = {0, 0};
        s.demand = {0, c.demand};
        s.reservoir = {0, c.reservoir};
        s.river = {0, c.river};
        SupplySurfaceWater(s);
        EXPECT_NEAR(s.fraction[1], c.fraction, 1e-15) << c.what;
        EXPECT_NEAR(s.fromReservoir[1] + s.withdrawal[1], c.fraction * c.demand, 1e-12) << c.what;
        EXPECT_EQ(s.shortage, c.fraction < 1.0) << c.what;
    }
    // A discharge booked below zero ends the river's flow, it never runs dry
    // below nothing.
    SurfaceSupply s;
    s.n = 1;
    s.dt = 60;
    s.share = {10, 1};
    s.receiver = {0, 0};
    s.demand = {0, 5};
    s.reservoir = {0, 0};
    s.river = {0, 5};
    bool routed[2] = {false, true};
    double flow[2] = {0, 1}, discharge[2] = {0, 0.001};
    const double area[2] = {0, 10};
    s.routed = routed;
    s.flow = flow;
    s.discharge = discharge;
    s.area = area;
    SupplySurfaceWater(s);
    EXPECT_EQ(discharge[1], 0.0);
    EXPECT_EQ(flow[1], 0.0);
}

}  // namespace
}  // namespace fluvor
