/*
 * Drives a reservoir or lake through set-up, operating rules and time steps, and compares storage,
 * levels, releases and messages with values worked out independently. A test fills the lake grids
 * first, then calls Make, which reads the entry and builds the lake table, then Rules, which reads
 * the release table and registers the reservoir in the map, and only then Step or ComputeOutflow.
 * Step runs the full balance and records an output row, while ComputeOutflow gives the release
 * alone from storage[0]. Lake tests share the ponding grid with the reservoir: both sides write to
 * it, and its cells must add up to storage[0]. Failure tests compare the thrown code and look for
 * a fragment of the console text.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "routing/reservoir_kernels.h"
#include "unit/routing/reservoir_fixture.h"

namespace fluvor {
namespace {

using test::ReservoirFixture;

// An entry without "C0 =" fails with code 35, so even the tests that carry no tracer append this.
const std::string kNoTracers = "C0 = 0 0 0 0 0 0 0 0 0";

TEST(Reservoir, LevelPoolFollowsTheLinearStorageAndEveryStepCloses) {
    // Release Q = V / k from a volume-keyed table, constant inflow: the
    // storage approaches k Qin exponentially with time constant k.
    const double k = 36000, Qin = 5, V0 = 2e5, A0 = 1e4, W0 = 300;
    // The numbers in the entry and in the rule text repeat the constants above; change them
    // together, or the analytic curve no longer belongs to this reservoir.
    ReservoirFixture f;
    ASSERT_EQ(f.Make("SP 7 (file = res7.txt V0 = 2e5, A0 = 1e4, W0 = 300, " + kNoTracers + ")"), 0)
        << f.diag.Console();
    // Two rows, 0 to 0 and 1e9 to 1e9/k, make the interpolated release exactly V/k. At the start
    // that is 2e5 / 36000 = 5.56 m3/s against an inflow of 5, so the storage sinks towards k Qin =
    // 180000 m3.
    ASSERT_EQ(f.Rules("[abstraction_rule_reservoir_7]\n2\n0 0\n1e9 " + std::to_string(1e9 / k) + "\n\n"), 0)
        << f.diag.Console();
    SP_class& r = *f.reservoir;
    const double T = 3600;
    for (int n = 1; n <= 48; ++n) {
        const double before = r.storage[0];
        // Hour 24 is written as hour 0 of the next day: n = 24 becomes day 2, 0 h, and n = 48
        // becomes day 3, 0 h.
        f.Step(Qin, 2025, 1, 1 + n / 24, n % 24);
        const double t = n * T;
        const double analytic = k * Qin + (V0 - k * Qin) * std::exp(-t / k);
        // The 0.5 % leaves room for the finite sub-steps against the continuous solution. After 48
        // steps t/k is 4.8 and the analytic storage is 180000 + 20000 exp(-4.8), about 180165 m3.
        ASSERT_NEAR(r.storage[0], analytic, 0.005 * analytic) << "step " << n;
        // Unlike the comparison with the curve, the balance must hold to rounding: whatever
        // release was computed, the storage changes by exactly inflow minus outflow.
        ASSERT_NEAR(r.storage[0] - before, (Qin - r.outflow) * T, 1e-9 * before) << "step " << n;
        ASSERT_EQ(r.errorTerm.m3, 0);
        // With a constant area the level is linear in the volume: at 180000 m3 it stands 20000 /
        // 1e4 = 2 m below W0, at 298 m.
        ASSERT_NEAR(r.waterLevel, W0 + (r.storage[0] - V0) / A0, 1e-9) << "step " << n;
    }
    // Withdrawals, the last larger than the water: the volume ends at 0 and
    // the terms book what was taken.
    struct Withdrawal {
        double irrigation, abstraction;
    };
    // The order matters, since each withdrawal starts from the water the one before left. The
    // first two fit into the roughly 180000 m3 there, and the third asks for 4e6 m3.
    for (const Withdrawal w : {Withdrawal{1000, 500}, Withdrawal{0, 2e4}, Withdrawal{3e6, 1e6}}) {
        const double before = r.storage[0];
        f.Step(Qin, 2025, 1, 3, 1, w.irrigation, w.abstraction);
        // Only the third withdrawal passes this condition. The two terms together then equal the
        // volume held before the step, so the inflow of the same step is not handed out with it.
        if (w.irrigation > before) EXPECT_NEAR(r.irrigationTerm.m3 + r.abstractionTerm.m3, before, 1e-9 * before);
        const double change = (r.inflowTerm.m3 - r.outflowTerm.m3) - r.abstractionTerm.m3 - r.irrigationTerm.m3;
        // The floor of 1 m3 keeps the tolerance above zero when the reservoir was almost empty
        // before the step.
        EXPECT_NEAR(r.storage[0] - before, change, 1e-9 * std::max(before, 1.0));
        EXPECT_GE(r.storage[0], 0);
        EXPECT_EQ(r.errorTerm.m3, 0);
    }
    // The terms still hold the last step, where 3e6 and 1e6 m3 were asked for. A shortage is
    // shared in proportion to the demands, so the ratio stays 3 although neither was met.
    EXPECT_NEAR(r.irrigationTerm.m3 / r.abstractionTerm.m3, 3.0, 1e-12);

    // The output file: header twice around the reservoir line, one row a step.
    r.FlushOutput(1);
    // Read only after FlushOutput, so that the rows recorded by the steps are in the file.
    std::ifstream in(f.diag.dir.file("res7.txt"));
    std::string header, name, again, row;
    std::getline(in, header);
    std::getline(in, name);
    std::getline(in, again);
    // A search with rfind from position 0 that returns 0 means "starts with"; further columns may
    // follow these.
    EXPECT_EQ(header.rfind("YY\tMM\tDD\tHH\tW[m]\tA[m2]\tV[m3]\tQin[m3]\tQin[mm]\tQin[m3s]\tQout[m3]", 0), 0u);
    EXPECT_EQ(name, "reservoir_7");
    EXPECT_EQ(again, header);
    int rows = 0;
    while (std::getline(in, row)) ++rows;
    // 48 steps of the storage curve plus the three withdrawals.
    EXPECT_EQ(rows, 51);
}

// A 5 x 5 bowl whose cells all fill to the same top level.
void Bowl(ReservoirFixture& f, double base, double cs) {
    // Must run before Make, which reads the grids while it builds the lake. It also replaces the
    // cell size given to the fixture's constructor, so volumes have to be computed with this cs.
    f.grids.cellsize = cs;
    for (int r = 1; r <= 5; ++r)
        for (int c = 1; c <= 5; ++c) {
            // The centre cell (3, 3) lies exactly at base and is the lowest; the corner (1, 1)
            // lies at base + 0.4 * 4 + 0.01 = base + 1.61. The small last term makes some cells at
            // equal distance from the centre differ in height.
            const double z = base + 0.4 * (std::abs(r - 3) + std::abs(c - 3)) + 0.01 * ((r * c) % 3);
            f.elevation.at(r, c) = z;
            // Ponding is in mm, elevation in m. Cell (1, 1) gets (3.5 - 1.61) * 1000 = 1890 mm,
            // which puts its top at base + 3.5 like the others; a lake whose cells differ in this
            // sum is refused at set-up.
            f.maxPonding.at(r, c) = (base + 3.5 - z) * 1000;
            // The code has to match the number after "SP" in the entry, or the lake finds no cell.
            f.lakeCodes.at(r, c) = 7;
        }
}

TEST(Lake, TableFileEqualsTheCellSumAndTheVolumeIsSpreadFromOneLevel) {
    // Below sea level, in the lowlands and above 9999 m.
    for (const double base : {-40.0, 412.0, 10050.0}) {
        ReservoirFixture f;
        const double cs = 25;
        Bowl(f, base, cs);
        ASSERT_EQ(f.Make("SP 7 (file = lake7.txt V0 = 3000, " + kNoTracers + ")", 1), 0) << f.diag.Console();
        const SP_class& lake = *f.reservoir;
        // 3.5 m in steps of 1 cm gives 350 levels and the bottom makes 351; rounding of the depth
        // may shift this by one.
        ASSERT_NEAR(static_cast<double>(lake.tableLevels.size()), 351, 1);
        // The tolerance grows with the elevation, because at 10050 m a double resolves less of a
        // metre than at 412 m.
        EXPECT_NEAR(lake.tableLevels.front(), base + 3.5, 1e-9 * std::fabs(base));
        EXPECT_NEAR(lake.tableLevels.back(), base, 1e-12 * std::fabs(base));
        for (std::size_t i = 0; i < lake.tableLevels.size(); ++i) {
            const double h = lake.tableLevels[i];
            // A cell adds water only where the level is above its ground. At the top level the
            // depths of all 25 cells sum to 63.26 m, which times 625 m2 is 39537.5 m3.
            double expected = 0;
            for (int r = 1; r <= 5; ++r)
                for (int c = 1; c <= 5; ++c) expected += cs * cs * std::max(0.0, h - f.elevation.at(r, c));
            ASSERT_NEAR(lake.tableVolumes[i], expected, 1e-9 * std::max(expected, 1.0)) << base << " level " << h;
        }
        // The file holds the same table in the default stream format.
        std::ostringstream table;
        // The default format prints six significant digits, so with base 10050 the level 10050.01
        // appears as 10050. The expected text is built with the same format instead of being
        // parsed back, which would lose those digits.
        table << "waterlevel-volume-table lake 7\nLevel[m a.s.l.]\tVolume[m^3]\n";
        for (std::size_t i = 0; i < lake.tableLevels.size(); ++i)
            table << lake.tableLevels[i] << "\t" << lake.tableVolumes[i] << "\n";
        // The lake code is padded to two digits in the file name.
        EXPECT_EQ(test::ReadFile(f.diag.dir.file("W_V_Table_07.dat")), table.str());

        // Levelled: every wet cell at the same level, the cells hold the volume.
        for (const double V : {3000.0, 25000.0, 80000.0}) {
            // The three volumes cover a partly filled lake, a full bottom and an overfull lake.
            // 3000 m3 is 4.8 m of summed depth, which wets 13 cells up to about base + 0.99; 25000
            // m3 wets all 25; 80000 m3 is beyond the table's 39537.5 m3, so the level must
            // continue above the top.
            const long wet = f.reservoir->SetLakeVolume(V);
            const double W = f.reservoir->waterLevel;
            double held = 0;
            long count = 0;
            for (int r = 1; r <= 5; ++r)
                for (int c = 1; c <= 5; ++c) {
                    const double p = f.ponding.at(r, c);
                    // From mm to m, then times the cell area.
                    held += p / 1000 * cs * cs;
                    if (p > 0) {
                        ++count;
                        EXPECT_NEAR(f.elevation.at(r, c) + p / 1000, W, 1e-9 * std::fabs(W) + 1e-9);
                    } else {
                        // A dry cell must have its ground at or above the water level, otherwise
                        // the spreading has left out a cell that should be wet.
                        EXPECT_GE(f.elevation.at(r, c), W);
                    }
                }
            EXPECT_EQ(wet, count);
            EXPECT_NEAR(held, V, 1e-9 * V);
            // Looser than the checks on the cells, because the table is straight between two
            // levels while the true volume bends where another cell starts to fill.
            EXPECT_NEAR(f.reservoir->GetVolumeFromLevel(W), V, 1e-3 * V);
        }
    }
}

TEST(Lake, EveryStepClosesWithRainEvaporationAndInflow) {
    ReservoirFixture f;
    Bowl(f, 200, 20);
    ASSERT_EQ(f.Make("SP 7 (file = lake7.txt V0 = 20000, " + kNoTracers + ")", 1), 0) << f.diag.Console();
    // The release is V / 1e5, so the 20000 m3 at the start give 0.2 m3/s, the same as the inflow.
    // The volume stays near its start, and the small rain and evaporation amounts show in the
    // balance.
    ASSERT_EQ(f.Rules("[abstraction_rule_reservoir_7]\n2\n0 0\n1e7 100\n"), 0) << f.diag.Console();
    SP_class& r = *f.reservoir;
    // A running account kept apart from the reservoir's own terms, so that small errors which pass
    // in single steps still show when they add up over the day.
    double total = r.storage[0];
    for (int n = 1; n <= 24; ++n) {
        // What the soil model does on wet lake cells: rain in, evaporation out.
        const double rain = n % 5 == 0 ? 4.0 : 0.0, evaporation = 0.3;
        double added = 0;
        for (int row = 1; row <= 5; ++row)
            for (int c = 1; c <= 5; ++c) {
                // The threshold of 1 mm keeps the 0.3 mm of evaporation from driving a nearly dry
                // cell negative.
                const bool wet = f.ponding.at(row, c) > 1;
                f.precipitation.at(row, c) = wet ? rain : 0.0;
                f.transpiration.at(row, c) = wet ? evaporation : 0.0;
                if (wet) {
                    // The water is changed in the grid here, and the two grids above only report
                    // it to the reservoir. Both are needed: without the report the balance of the
                    // step could not explain the change in the cells.
                    f.ponding.at(row, c) += rain - evaporation;
                    // 400 m2 is the cell of 20 m x 20 m. With rain a wet cell gains 3.7 mm, or
                    // 1.48 m3; without rain it loses 0.12 m3.
                    added += (rain - evaporation) / 1000 * 400;
                }
            }
        // storage[0] does not yet hold the rain and evaporation just put into the cells, so the
        // volume change of the step includes them.
        const double before = r.storage[0];
        f.Step(0.2, 2025, 6, 1, n, n == 7 ? 500.0 : 0.0);
        EXPECT_NEAR(r.errorTerm.m3, 0, 1e-9 * before) << "step " << n;
        EXPECT_NEAR(r.storage[0] - before, r.volumeChangeTerm.m3, 1e-9 * before);
        // Rain and evaporation are added by hand, as the inflow and withdrawal terms do not
        // contain them. Step 7 also takes 500 m3 of irrigation.
        total += added + r.inflowTerm.m3 - r.outflowTerm.m3 - r.irrigationTerm.m3;
        double held = 0;
        for (int row = 1; row <= 5; ++row)
            for (int c = 1; c <= 5; ++c) held += f.ponding.at(row, c) / 1000 * 400;
        // After the step the cells must be levelled again to the new storage; the next pass reads
        // its wet cells from them.
        EXPECT_NEAR(held, r.storage[0], 1e-9 * held);
    }
    EXPECT_NEAR(r.storage[0], total, 1e-9 * total);
    EXPECT_GT(r.area, 0);
}

// A flood fills the lake beyond its table's top: the water above the top
// level leaves with the release of the same step, once, and the cells never
// stand above their ponding capacity (where the land would spill it into
// the rivers and the lake would take it in again). A lake set up above its
// table is refused, naming it.
TEST(Lake, WaterAboveTheTopLevelLeavesOnceAndAStartAboveIsRefused) {
    ReservoirFixture f;
    Bowl(f, 200, 20);
    ASSERT_EQ(f.Make("SP 7 (file = lake7.txt V0 = 20000, " + kNoTracers + ")", 1), 0) << f.diag.Console();
    ASSERT_EQ(f.Rules("[abstraction_rule_reservoir_7]\n2\n0 0\n1e7 1\n"), 0) << f.diag.Console();
    SP_class& r = *f.reservoir;
    // With cells of 400 m2 the table ends at 63.26 * 400 = 25304 m3.
    const double top = r.tableVolumes.front();
    // Three hours at 5 m3/s bring 54000 m3, far more than the 5304 m3 of room, so the lake is
    // certainly full when the checks from step 4 on begin.
    ASSERT_LT(top, 20000 + 3 * 3600 * 5.0);
    double in = 0, out = 0;
    const double start = r.storage[0];
    for (int n = 1; n <= 24; ++n) {
        SCOPED_TRACE(n);
        const double before = r.storage[0];
        const double Qin = n <= 12 ? 5.0 : 0.0;
        f.Step(Qin, 2025, 6, 1, n);
        in += Qin * 3600;
        out += r.outflowTerm.m3;
        // No tolerance here: the storage is cut to the table's top value itself, not merely
        // brought near it.
        EXPECT_LE(r.storage[0], top);
        EXPECT_NEAR(r.errorTerm.m3, 0, 1e-9 * top);
        EXPECT_NEAR(r.storage[0] - before, r.volumeChangeTerm.m3, 1e-9 * top);
        if (n >= 4 && n <= 12) {
            // Full: everything that comes in goes out.
            EXPECT_NEAR(r.storage[0], top, 1e-9 * top);
            // With the lake full before the step, top - before is 0 and the outflow is the whole
            // 18000 m3 of inflow, though the release table alone would give only about 0.0025
            // m3/s.
            EXPECT_NEAR(r.outflowTerm.m3, Qin * 3600 - (top - before), 1e-9 * top);
        }
        // The spilled water must also be in the rate, not only in the volume term, or whatever
        // takes the rate on would lose it.
        EXPECT_NEAR(r.outflow * 3600, r.outflowTerm.m3, 1e-9 * top);
        const double W = r.GetLevelFromVolume(r.storage[0]);
        EXPECT_LE(W, r.tableLevels.front() + 1e-9);
        double held = 0;
        for (int row = 1; row <= 5; ++row)
            for (int c = 1; c <= 5; ++c) {
                // The small allowance is in mm, the unit of both grids.
                EXPECT_LE(f.ponding.at(row, c), f.maxPonding.at(row, c) + 1e-6);
                held += f.ponding.at(row, c) / 1000 * 400;
            }
        EXPECT_NEAR(held, r.storage[0], 1e-9 * top);
    }
    // Over filling, spilling and the twelve hours without inflow, no water may be counted twice or
    // lost.
    EXPECT_NEAR(r.storage[0], start + in - out, 1e-9 * top);

    ReservoirFixture above;
    Bowl(above, 200, 20);
    // 3e7 m3 against a table of 25304 m3. The message prints the volume in full digits rather than
    // as 3e+07.
    EXPECT_EQ(above.Make("SP 7 (file = lake7.txt V0 = 3e7, " + kNoTracers + ")", 1), 17);
    EXPECT_NE(above.diag.Console().find("the start volume of lake 7 30000000 m3 is more than its level-volume table "
                                        "holds ("),
              std::string::npos)
        << above.diag.Console();
}

// The lake's exchange with the ground, in m3 over the step, from a "baseflow"
// grid of either kind: the groundwater model's rate (m/s, over the 3600 s of
// the step) or the soil model's depth (mm in each of its 4 sub-steps). Only
// wet cells count.
TEST(Lake, GroundwaterTermFromARateOrFromTheSoilModelsDepthPerSubStep) {
    struct Case {
        const char* what;
        bool rate;
        double value;     // of every cell's baseflow
        double perCell;   // m3 a cell of 20 m x 20 m gives the lake
    };
    // Positive baseflow takes water from the lake, hence the minus signs. The rate gives 400 *
    // 2e-7 * 3600 = 0.288 m3 a cell, the depth 400 * 0.05 / 1000 * 4 = 0.08 m3; mixing up the two
    // kinds would be wrong by orders of magnitude.
    const Case cases[] = {{"rate", true, 2e-7, -400 * 2e-7 * 3600}, {"depth", false, 0.05, -400 * 0.05 / 1000 * 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ReservoirFixture f;
        Bowl(f, 200, 20);
        // The grid set keeps only pointers to the rows, so both tables have to live until the step
        // has run.
        test::TestGrid baseflow(5, 5, c.value), exchange(5, 5, 0);
        f.grids.baseflow = baseflow.data();
        f.grids.qDownExt = exchange.data();
        f.grids.baseflowIsRate = c.rate;
        f.grids.baseflowSubSteps = 4;
        // Some 13 of the 25 cells wet.
        ASSERT_EQ(f.Make("SP 7 (file = lake7.txt V0 = 2000, " + kNoTracers + ")", 1), 0) << f.diag.Console();
        // A release of 0 at both ends of the table keeps the rule from moving water during the
        // step.
        ASSERT_EQ(f.Rules("[abstraction_rule_reservoir_7]\n2\n0 0\n1e7 0\n"), 0) << f.diag.Console();
        // Counted before the step, since the step levels the lake again and may change which cells
        // are wet.
        int wet = 0;
        for (int row = 1; row <= 5; ++row)
            for (int col = 1; col <= 5; ++col) wet += f.ponding.at(row, col) > 0;
        // Both wet and dry cells are needed: with all 25 wet, a sum over every lake cell would
        // pass as well.
        ASSERT_GT(wet, 0);
        ASSERT_LT(wet, 25);
        f.Step(0, 2025, 6, 1, 1);
        EXPECT_NEAR(f.reservoir->groundwaterTerm.m3, wet * c.perCell, 1e-12 * wet * std::fabs(c.perCell));
        EXPECT_NEAR(f.reservoir->groundwaterTerm.m3s, wet * c.perCell / 3600, 1e-12 * wet * std::fabs(c.perCell));
    }
}

// Release of one call at the given date from the rule section text.
struct RuleCase {
    std::string name;
    std::string rules;
    int month, day, hour;
    double expected;
    // Year 0 leaves the working volume as it is.
    int year = 2025;
};

TEST(ReservoirRules, ReleaseBlendsDaysGatesWeekdaysAndHours) {
    // The header gives two rows and the days 1 and 182; a row is a volume followed by one release
    // for each of those days.
    const std::string twoColumns = "2 1 182\n0 10 20\n1e9 10 20\n";
    // The weight of the later day. Day 91 gives 90 / 181 = 0.497 and a release of 14.97; day 300
    // gives 1.652 and 26.52, so beyond the last day the line is continued, not held at 20.
    const double w91 = (91.0 - 1) / (182 - 1), w300 = (300.0 - 1) / (182 - 1);
    // With no days in the header the single release column holds all year, so the window cases
    // below depend on weekday and hour alone.
    const std::string oneColumn = "2\n0 10\n1e9 10\n";
    // 2025-01-06 is a Monday, 2025-01-07 a Tuesday.
    const std::vector<RuleCase> cases = {
        {"one column", oneColumn, 7, 15, 3, 10},
        {"day 91 between 1 and 182", twoColumns, 4, 1, 12, w91 * 20 + (1 - w91) * 10},
        {"day 300 beyond 182", twoColumns, 10, 27, 12, w300 * 20 + (1 - w300) * 10},
        // Stamped at the end of its step (no shift), 00 h of 2 April is the
        // last step of 1 April, day 91, as 24 h of 1 April is.
        {"00 h ends day 91", twoColumns, 4, 2, 0, w91 * 20 + (1 - w91) * 10},
        {"24 h ends day 91", twoColumns, 4, 1, 24, w91 * 20 + (1 - w91) * 10},
        {"Monday 8h", oneColumn + "WeekDays = 135\nstart_hour = 8\nstop_hour = 17\n", 1, 6, 8, 10},
        {"Monday 17h", oneColumn + "WeekDays = 135\nstart_hour = 8\nstop_hour = 17\n", 1, 6, 17, 10},
        {"Monday 18h", oneColumn + "WeekDays = 135\nstart_hour = 8\nstop_hour = 17\n", 1, 6, 18, 0},
        {"Tuesday 9h", oneColumn + "WeekDays = 135\nstart_hour = 8\nstop_hour = 17\n", 1, 7, 9, 0},
        {"wrap 23h", oneColumn + "WeekDays = 1234567\nstart_hour = 22\nstop_hour = 5\n", 1, 7, 23, 10},
        {"wrap 4h", oneColumn + "WeekDays = 1234567\nstart_hour = 22\nstop_hour = 5\n", 1, 7, 4, 10},
        {"wrap 12h", oneColumn + "WeekDays = 1234567\nstart_hour = 22\nstop_hour = 5\n", 1, 7, 12, 0},
        {"weekdays without hours", oneColumn + "WeekDays = 1234567\n", 1, 7, 12, 0},
        // The last step of Monday, stamped 24 h of it or 00 h of Tuesday, is
        // Monday's hour 24.
        {"24 h of Monday", oneColumn + "WeekDays = 1\nstart_hour = 22\nstop_hour = 5\n", 1, 6, 24, 10},
        {"00 h ends Monday", oneColumn + "WeekDays = 1\nstart_hour = 22\nstop_hour = 5\n", 1, 7, 0, 10},
        {"01 h of Tuesday", oneColumn + "WeekDays = 1\nstart_hour = 22\nstop_hour = 5\n", 1, 7, 1, 0},
        {"cap", oneColumn + "TargetCap = 4\n", 1, 7, 12, 4},
        {"flow-keyed", "2\n1 0\n5 1e6\nTableIndex = Flow\n", 1, 7, 12, 1 + (1e5 - 0) * 4 / 1e6, 0},
        {"at the first row key", "2\n1e5 10\n1e9 10\n", 1, 7, 12, 0},
    };
    // The last two cases pass year 0 because they depend on the exact volume. With TableIndex =
    // Flow the rows are release, then volume: 1e5 m3 between 0 and 1e6 gives 1 + 0.1 * 4 = 1.4. A
    // volume equal to the first key of a table still releases nothing.
    for (const RuleCase& c : cases) {
        ReservoirFixture f;
        ASSERT_EQ(f.Make("SP 7 (file = r.txt V0 = 1e5, " + kNoTracers + ")"), 0) << c.name;
        ASSERT_EQ(f.Rules("[abstraction_rule_reservoir_7]\n" + c.rules + "\n"), 0) << c.name << f.diag.Console();
        // The release is asked for directly, with no inflow and a step of 60 minutes, so no
        // balance has changed the volume before the rule is applied.
        const double q = f.reservoir->ComputeOutflow(nullptr, nullptr, 0, c.year, c.month, c.day, c.hour, 0, 0, 60, 0);
        EXPECT_NEAR(q, c.expected, 1e-9 * std::max(1.0, c.expected)) << c.name;
    }
}

TEST(ReservoirRules, RunningMeanSubStepsAndAboveTheTable) {
    const double k = 3600;
    {
        // 24 hours with 60-minute steps average the last 24 stored volumes.
        ReservoirFixture f;
        ASSERT_EQ(f.Make("SP 7 (file = r.txt V0 = 1e5, " + kNoTracers + ", UseRunningAvg = 24)"), 0);
        ASSERT_EQ(f.Rules("[abstraction_rule_reservoir_7]\n2\n0 0\n1e9 " + std::to_string(1e9 / k) + "\n"), 0);
        std::vector<double> volumes;
        double q = 0;
        for (int n = 0; n < 30; ++n) {
            // Growth with the square of n sets the mean well apart from the latest value: the last
            // 24 volumes average about 454167 m3, while the last one is 941000 m3.
            volumes.push_back(1e5 + 1000.0 * n * n);
            // Written straight into the storage; each call of ComputeOutflow adds the current
            // value to the history.
            f.reservoir->storage[0] = volumes.back();
            // Each call must happen even though only the last result is checked, as the calls
            // build up the mean.
            q = f.reservoir->ComputeOutflow(nullptr, nullptr, 0, 0, 3, 1, n % 24, 0, 0, 60, 0);
        }
        double mean = 0;
        for (std::size_t i = volumes.size() - 24; i < volumes.size(); ++i) mean += volumes[i] / 24;
        EXPECT_NEAR(q, mean / k, 1e-9 * q);
        // The first six of the 30 volumes have been dropped, so the history does not grow with the
        // length of a run.
        EXPECT_EQ(f.reservoir->volumeHistory.size(), 24u);
    }
    {
        // A sub-step longer than the step: no sub-step, no release.
        ReservoirFixture f;
        ASSERT_EQ(f.Make("SP 7 (file = r.txt V0 = 1e5, " + kNoTracers + ", dTmin = 7200)"), 0);
        ASSERT_EQ(f.Rules("[abstraction_rule_reservoir_7]\n2\n0 10\n1e9 10\n"), 0);
        // 7200 s do not fit into the step of 3600 s, so the result is 0 although the table says 10
        // at any volume.
        EXPECT_EQ(f.reservoir->ComputeOutflow(nullptr, nullptr, 0, 2025, 3, 1, 5, 0, 1, 60, 0), 0);
    }
    {
        // Above the table a reservoir passes its inflow; the release never
        // takes more than the water.
        ReservoirFixture f;
        ASSERT_EQ(f.Make("SP 7 (file = r.txt V0 = 2e6, " + kNoTracers + ")"), 0);
        ASSERT_EQ(f.Rules("[abstraction_rule_reservoir_7]\n2\n0 0\n1e6 1\n"), 0);
        // 2e6 m3 is above the last key of 1e6. The inflow of 7 comes out, not the 1 of the last
        // row.
        EXPECT_NEAR(f.reservoir->ComputeOutflow(nullptr, nullptr, 0, 2025, 3, 1, 5, 0, 7, 60, 0), 7, 1e-12);
        f.reservoir->storage[0] = 100;
        // Reading a new section replaces the old table. 50 m3/s would need 180000 m3 in the hour,
        // so the 100 m3 present limit the release to 100 / 3600.
        ASSERT_EQ(f.Rules("[abstraction_rule_reservoir_7]\n2\n0 50\n1e6 50\n"), 0);
        EXPECT_NEAR(f.reservoir->ComputeOutflow(nullptr, nullptr, 0, 2025, 3, 1, 5, 0, 0, 60, 0), 100.0 / 3600,
                    1e-12);
    }
}

TEST(ReservoirRules, OptionsAtTheEndsOfTheirRangesAreTaken) {
    // An empty reservoir as large as the Earth's surface, its level that of
    // the Dead Sea, and the longest running mean (its minutes just fit an
    // int): every volume so far is in the mean.
    const double k = 3600;
    ReservoirFixture f;
    ASSERT_EQ(f.Make("SP 7 (file = r.txt V0 = 0, A0 = 5.1e14, W0 = -430, " + kNoTracers +
                     ", UseRunningAvg = 35791394)"),
              0)
        << f.diag.Console();
    SP_class& r = *f.reservoir;
    EXPECT_EQ(r.storage[0], 0);
    EXPECT_EQ(r.area, 5.1e14);
    EXPECT_EQ(r.waterLevel, -430);
    // 35791394 hours times 60 is 2147483640, seven below the largest 32-bit int; one hour more
    // would overflow.
    EXPECT_EQ(r.runningAveragePeriod, 35791394);
    ASSERT_EQ(f.Rules("[abstraction_rule_reservoir_7]\n2\n0 0\n1e9 " + std::to_string(1e9 / k) + "\n"), 0);
    double sum = 0, q = 0;
    // The history is still far from full, so the divisor must be the 30 values stored so far and
    // not the length of the period.
    for (int n = 0; n < 30; ++n) {
        r.storage[0] = 1e5 + 1000.0 * n * n;
        sum += r.storage[0];
        q = r.ComputeOutflow(nullptr, nullptr, 0, 0, 3, 1, n % 24, 0, 0, 60, 0);
    }
    EXPECT_NEAR(q, sum / 30 / k, 1e-9 * q);
}

TEST(ReservoirRules, HydraulicConnectionFlowsByManningBetweenTheLevels) {
    const double zb = 100, b = 4, L = 500, kst = 30, A0 = 1e5;
    // h is the depth of the higher level above the channel bottom, s the level difference over the
    // length. For 102 and 99 the depth is 2 m, the area 8 m2 and the hydraulic radius 8 / 8 = 1 m,
    // which gives 30 * 8 * sqrt(2 / 500) = 15.18 m3/s. The target level counts only down to the
    // bottom.
    const auto manning = [&](double h, double s) {
        const double a = b * h;
        const double r = a / (2 * h + b);
        return kst * a * std::pow(r, 2.0 / 3.0) * std::sqrt(std::fabs(s));
    };
    struct Case {
        double own, target, expected;
    };
    // One sub-step of a whole hour: the levels of its start drive the flow.
    for (const Case c : {Case{102, 102, 0.0}, Case{99, 98, 0.0}, Case{102, 99, manning(2, 2 / L)},
                         Case{101, 102.5, -manning(2.5, 1.5 / L)}}) {
        ReservoirFixture f;
        ASSERT_EQ(f.Make("SP 7 (file = r.txt V0 = 1e7, A0 = 1e5, W0 = " + std::to_string(c.own) + ", " +
                         kNoTracers + ", dTmin = 3600)"),
                  0);
        // Zero table rows are accepted because a connection follows; without one the same section
        // is refused.
        ASSERT_EQ(f.Rules("[abstraction_rule_reservoir_7]\n0\nHydraulicConnection {\nTargetReservoir = 8;\n"
                          "ChannelWidth = 4; ChannelBottom = 100;\nChannelLength = 500; RoughnessCoeff = 30;\n}\n"),
                  0)
            << f.diag.Console();
        // The link holds pointers to these three locals, so they must outlive the call below.
        double targetLevel = c.target, dv = 0, area = A0;
        // Stands in for a second reservoir, which would enter itself in the map under its own
        // code.
        f.map[8] = ReservoirLink{&targetLevel, &dv, &area};
        const double q = f.reservoir->ComputeOutflow(nullptr, nullptr, 0, 2025, 3, 1, 5, 0, 0, 60, 0);
        double expected = c.expected;
        // Water the level falls below the bottom by is not released.
        const double w = c.own - 3600 * expected / A0;
        if (w < zb && c.own > zb) expected -= (zb - w) * A0 / 3600;
        EXPECT_NEAR(q, expected, 1e-9 * std::max(1.0, std::fabs(expected))) << c.own << " " << c.target;
    }
}

TEST(ReservoirSetUp, BadEntriesSectionsAndLakesFailNamingTheReservoir) {
    struct Case {
        std::string name;
        std::string entry;
        int lakeFlag;
        std::string rules;  // empty: the failure is in the set-up
        int code;
        std::string fragment;
    };
    // A valid entry, used where the fault lies in the rule section, so that set-up succeeds and
    // the failure can come only from Rules.
    const std::string entry = "SP 7 (file = r.txt V0 = 100, " + kNoTracers + ")";
    // Left open after the brace; the cases add their keys and, where wanted, the closing brace.
    const std::string connection = "[abstraction_rule_reservoir_7]\n0\nHydraulicConnection {\n";
    const std::vector<Case> cases = {
        {"no file", "SP 7 (V0 = 1, " + kNoTracers + ")", 0, "", 35, "for reservoir 7: no \"file =\" found!"},
        {"no V0", "SP 7 (file = r.txt " + kNoTracers + ")", 0, "", 35, "for reservoir 7: no \"V0 =\" found!"},
        {"no C0", "SP 7 (file = r.txt V0 = 1)", 0, "", 35, "for reservoir 7: no \"C0 =\" found!"},
        {"no section", entry, 0, "[other]\n1\n", 34, "section [abstraction_rule_reservoir_7] not found"},
        {"neither table nor connection", entry, 0, "[abstraction_rule_reservoir_7]\n0\n1 2\n", 17, "reservoir 7"},
        {"text on the first line", entry, 0, "[abstraction_rule_reservoir_7]\n2 rows\n0 1\n9 2\n", 17, "reservoir 7"},
        {"short table line", entry, 0, "[abstraction_rule_reservoir_7]\n2 1 100\n0 1\n9 2 3\n", 17, "table line 1"},
        {"missing table lines", entry, 0, "[abstraction_rule_reservoir_7]\n3\n0 1\n9 2\n", 17, "table line 3"},
        {"connection without a key", entry, 0,
         connection + "TargetReservoir = 8; ChannelWidth = 4;\nChannelBottom = 1; ChannelLength = 5;\n}\n", 17,
         "RoughnessCoeff"},
        // A key in another letter case would be taken as absent.
        {"v0 in lower case", "SP 7 (file = r.txt v0 = 100, " + kNoTracers + ")", 0, "", 17,
         "reservoir 7: the key \"v0\" is written \"V0\""},
        {"FILE in capitals", "SP 7 (FILE = r.txt V0 = 100, " + kNoTracers + ")", 0, "", 17,
         "reservoir 7: the key \"FILE\" is written \"file\""},
        {"dtmin", "SP 7 (file = r.txt V0 = 100, dtmin = 10, " + kNoTracers + ")", 0, "", 17,
         "the key \"dtmin\" is written \"dTmin\""},
        {"connection key in another case", entry, 0,
         connection +
             "TargetReservoir = 8; ChannelWidth = 4; ChannelBottom = 1;\nchannelLength = 5; RoughnessCoeff = 3;\n}\n",
         17, "the key \"channelLength\" is written \"ChannelLength\""},
        {"connection without its end", entry, 0,
         connection + "TargetReservoir = 8; ChannelWidth = 4; ChannelBottom = 1;\nChannelLength = 5; RoughnessCoeff = 3;\n",
         17, "no closing"},
    };
    for (const Case& c : cases) {
        ReservoirFixture f;
        const int made = f.Make(c.entry, c.lakeFlag);
        // The rules are read only after a successful set-up. If that fails unexpectedly, its own
        // code is reported instead of being hidden by a later one.
        const int code = c.rules.empty() ? made : (made != 0 ? made : f.Rules(c.rules));
        EXPECT_EQ(code, c.code) << c.name << "\n" << f.diag.Console();
        // Several causes share code 17, so the message is what tells them apart.
        EXPECT_NE(f.diag.Console().find(c.fragment), std::string::npos) << c.name << "\n" << f.diag.Console();
    }

    // An unknown target is found when the first outflow is computed.
    ReservoirFixture target;
    ASSERT_EQ(target.Make(entry), 0);
    // Rules succeeds although nobody has registered reservoir 9. A target may therefore be
    // registered later, but it must be in the map before the first outflow is computed.
    ASSERT_EQ(target.Rules(connection + "TargetReservoir = 9; ChannelWidth = 4; ChannelBottom = 1;\n"
                                        "ChannelLength = 5; RoughnessCoeff = 3; }\n"),
              0);
    EXPECT_EQ(test::ThrownCode([&] { target.reservoir->ComputeInitialOutflow(1, 1, 0, 0, 60, 0); }), 17);
    EXPECT_NE(target.diag.Console().find("reservoir 7: the target reservoir 9"), std::string::npos);
}

TEST(ReservoirSetUp, OptionsAreReadWhereverTheyStandInTheirOwnEntry) {
    // One reservoir written with its options in several orders, with and
    // without commas, and with a file name that holds option keys.
    struct Case {
        std::string entry, file;
    };
    // The first of the nine numbers belongs to tracer 1 and ends up in storage[1]; some entries
    // below give that number alone.
    const std::string c0 = "C0 = 2.5 0 0 0 0 0 0 0 0";
    const std::vector<Case> orders = {
        {"SP 7 (file = r.txt V0 = 1e7 A0 = 1.5e6 W0 = 6.67 " + c0 + " dTmin = 30 UseRunningAvg = 48)", "r.txt"},
        {"SP 7 (file = r.txt A0 = 1.5e6 V0 = 1e7 W0 = 6.67 " + c0 + " dTmin = 30 UseRunningAvg = 48)", "r.txt"},
        {"SP 7 (file = r.txt W0 = 6.67 A0 = 1.5e6 V0 = 1e7 " + c0 + " UseRunningAvg = 48 dTmin = 30)", "r.txt"},
        {"SP 7 (V0 = 1e7, file = r.txt " + c0 + ", A0 = 1.5e6, dTmin = 30, W0 = 6.67, UseRunningAvg = 48)", "r.txt"},
        {"SP 7 (UseRunningAvg=48 dTmin=30 C0=2.5 W0=6.67 A0=1.5e6 V0=1e7 file=r.txt)", "r.txt"},
        {"SP 7 (file = A0_V0.txt W0 = 6.67 " + c0 + " V0 = 1e7 dTmin = 30 A0 = 1.5e6 UseRunningAvg = 48)",
         "A0_V0.txt"},
        // A comma after every option; the file name ends at it.
        {"SP 7 (file = r.txt, V0 = 1e7, A0 = 1.5e6, W0 = 6.67, " + c0 + ", dTmin = 30, UseRunningAvg = 48,)",
         "r.txt"},
        {"SP 7 (file=r.txt,V0=1e7,A0=1.5e6,W0=6.67,C0=2.5,dTmin=30,UseRunningAvg=48)", "r.txt"},
        {"SP 7 (V0 = 1e7, A0 = 1.5e6, W0 = 6.67, file = r.txt, " + c0 + ", dTmin = 30, UseRunningAvg = 48)",
         "r.txt"},
        // File names that hold entry keys.
        {"SP 7 (file = SPEICHER_7.txt, V0 = 1e7, A0 = 1.5e6, W0 = 6.67, " + c0 + ", dTmin = 30, UseRunningAvg = 48)",
         "SPEICHER_7.txt"},
        {"SP 7 (file = OLD/TALSPERRE_TG_ZL_SUMTRIB.txt, V0 = 1e7, A0 = 1.5e6, W0 = 6.67, " + c0 +
             ", dTmin = 30, UseRunningAvg = 48)",
         "OLD/TALSPERRE_TG_ZL_SUMTRIB.txt"},
    };
    for (const Case& c : orders) {
        ReservoirFixture f;
        // Needed for the case whose file lies in OLD/: the set-up creates the output file but not
        // its directory.
        std::filesystem::create_directory(f.diag.dir.path() / "OLD");
        // One tracer is switched on here, as the concentration after C0 is checked too.
        ASSERT_EQ(f.Make(c.entry, 0, 1), 0) << c.entry << "\n" << f.diag.Console();
        const SP_class& r = *f.reservoir;
        EXPECT_EQ(r.outputFile, f.diag.dir.path().string() + "/" + c.file) << c.entry;
        // The file is there before any step has run, because Make writes the header.
        EXPECT_TRUE(std::filesystem::exists(r.outputFile)) << c.entry;
        EXPECT_EQ(r.storage[0], 1e7) << c.entry;
        EXPECT_EQ(r.initialArea, 1.5e6) << c.entry;
        EXPECT_EQ(r.area, 1.5e6) << c.entry;
        EXPECT_EQ(r.waterLevel, 6.67) << c.entry;
        EXPECT_EQ(r.storage[1], 2.5) << c.entry;
        EXPECT_EQ(r.dTmin, 30) << c.entry;
        EXPECT_EQ(r.runningAveragePeriod, 48) << c.entry;
    }

    // The options of the next entry are never this one's: optional ones keep
    // their defaults, a required one is missing.
    const std::string next = " SP 8 (file = s.txt V0 = 5 A0 = 99 W0 = 3 " + kNoTracers + " dTmin = 10 UseRunningAvg = 5)";
    // In the second entry A0 and W0 stand without "=" and a number. They must count as not given,
    // and the search must not run on to the values of SP 8.
    for (const std::string& entry : {"SP 7 (file = r.txt V0 = 1e7 " + kNoTracers + ")" + next,
                                     "SP 7 (file = r.txt V0 = 1e7 " + kNoTracers + " A0 W0)" + next}) {
        ReservoirFixture f;
        ASSERT_EQ(f.Make(entry), 0) << entry << "\n" << f.diag.Console();
        const SP_class& r = *f.reservoir;
        EXPECT_EQ(r.outputFile, f.diag.dir.path().string() + "/r.txt") << entry;
        EXPECT_EQ(r.storage[0], 1e7) << entry;
        EXPECT_EQ(r.initialArea, 0) << entry;
        EXPECT_EQ(r.waterLevel, 0) << entry;
        // A sub-step of 60 s is the default when dTmin is not given.
        EXPECT_EQ(r.dTmin, 60) << entry;
        EXPECT_EQ(r.runningAveragePeriod, 0) << entry;
    }
    struct Missing {
        std::string entry, key;
    };
    // The missing key stands in the following entry each time, so a search past the closing
    // bracket would wrongly succeed. "input_file =" in the AL entry must not pass for "file ="
    // either.
    for (const Missing& c : {Missing{"SP 7 (file = r.txt " + kNoTracers + ")" + next, "V0"},
                             Missing{"SP 7 (V0 = 1 " + kNoTracers + ") AL 3 (= from_file input_file = in.txt)", "file"},
                             Missing{"SP 7 (file = r.txt V0 = 1)" + next, "C0"}}) {
        ReservoirFixture f;
        EXPECT_EQ(f.Make(c.entry), 35) << c.entry;
        EXPECT_NE(f.diag.Console().find("for reservoir 7: no \"" + c.key + " =\" found!"), std::string::npos)
            << c.entry << "\n" << f.diag.Console();
    }
}

TEST(ReservoirSetUp, LakesWithoutCellsLevelsOrOutsideTheirSubBasinFail) {
    struct Case {
        std::string name;
        int code;
        std::string fragment;
        // The lambdas below capture nothing, which is what lets them convert to this plain
        // function pointer.
        void (*arrange)(ReservoirFixture&);
    };
    const std::vector<Case> cases = {
        {"no cell", 213, "lake 7 of subbasin 5: no cell", [](ReservoirFixture& f) { f.lakeCodes.at(1, 1) = 8; }},
        {"no level difference", 213, "lake 7: its cells have no level difference",
         [](ReservoirFixture& f) { f.lakeCodes.at(2, 2) = 7; }},
        // The message names the level compared, elevation plus maximum ponding,
        // and the first cell's level it differs from.
        {"unequal top levels", 213,
         "Error in initialization for lake 7.All Cells for a lake must have the same Altitude value for DEM + "
         "MAXPOND\nValue at row 4, col 4 is 103.55 (DEM 100.81 m + MAXPOND 2.74 m)\nbut first value of DEM + "
         "MAXPOND for this lake was 103.5 (row 1, col 1)",
         [](ReservoirFixture& f) {
             // Bowl comes first, since it writes all cells and would undo the change below.
             Bowl(f, 100, 10);
             // Cell (4, 4) has its ground at 100.81 m and a ponding of 2690 mm; 50 mm more give
             // 2740 mm and a top of 103.55 m against 103.5 m in cell (1, 1).
             f.maxPonding.at(4, 4) += 50;
         }},
        {"outside its sub-basin", 224, " Lake 7 must be located completely within subbasin 5",
         [](ReservoirFixture& f) {
             Bowl(f, 100, 10);
             // Zone 6 is known to the zone index, so the cell lies in another valid sub-basin and
             // not outside the model.
             f.zones.at(5, 5) = 6;
         }},
    };
    for (const Case& c : cases) {
        ReservoirFixture f;
        // Before Make, because the checks run while Make sets up the lake.
        c.arrange(f);
        EXPECT_EQ(f.Make("SP 7 (file = r.txt V0 = 100, " + kNoTracers + ")", 1), c.code) << c.name;
        EXPECT_NE(f.diag.Console().find(c.fragment), std::string::npos) << c.name << "\n" << f.diag.Console();
    }
}

TEST(ReservoirSetUp, OptionsTracersAndMinuteColumn) {
    ReservoirFixture f;
    // Fewer than nine numbers after "C0": reading stops at the first word.
    ASSERT_EQ(f.Make("SP 7 (file = /tmp/abs.txt V0 = 5e4, A0 = 200, W0 = 12.5, C0 = 3.5 dTmin = 30)", 0, 1, 15),
              0);
    SP_class& r = *f.reservoir;
    // An absolute path is taken as it is, without the output directory in front.
    EXPECT_EQ(r.outputFile, "/tmp/abs.txt");
    EXPECT_DOUBLE_EQ(r.storage[0], 5e4);
    EXPECT_DOUBLE_EQ(r.storage[1], 3.5);
    EXPECT_DOUBLE_EQ(r.initialArea, 200);
    EXPECT_DOUBLE_EQ(r.waterLevel, 12.5);
    EXPECT_DOUBLE_EQ(r.dTmin, 30);
    // With steps of 15 minutes the hour alone no longer tells the rows apart.
    EXPECT_TRUE(r.minuteColumn);
    // This file lies outside the fixture's scratch directory, so the test removes it itself.
    std::remove("/tmp/abs.txt");

    ReservoirFixture g;
    // The directory "out" does not exist in the scratch directory, so the output file cannot be
    // created, which gives code 37.
    ASSERT_EQ(g.Make("SP 12 (file = out/r.txt V0 = 1, " + kNoTracers + ")"), 37);
    EXPECT_NE(g.diag.Console().find("r.txt for reservoir 12"), std::string::npos);
}

}  // namespace
}  // namespace fluvor
