/*
 * Plays the routing model for routstatistic and reads back the text file it writes. A test fills
 * the gauge records, completes steps, collects pairs of simulated and observed values in
 * EfficiencySums and passes these to WriteEfficiency; the lines of the file are then compared with
 * results worked out separately. The statistic works on the zone array of the Gauges it was built
 * with, reading discharges from it and storing an efficiency back, so that array must outlive it
 * and stay where it is. Gauges are numbered from 1 throughout. The header, where wanted, is
 * written before the first step and the efficiency block after the last.
 */
#include "framework/rout_statistic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "unit/framework/diag_capture.h"
#include "unit/framework/statistics_fixture.h"

namespace fluvor {
namespace {

using test::DiagCapture;
using test::FileLines;
using test::MakeZones;
using test::Number;
using test::ScratchDir;
using test::SplitFields;

// Several tests write the unshifted index as 10 and expect labels from -10 to 10, so they hold
// only for 21 shifts with kUnshifted at 10.
constexpr int kShifts = routstatistic::kShiftCount;
// Stands in the file wherever a measure or a discharge cannot be formed.
constexpr double kNone = -9999.0;

// The efficiency sums as the routing model keeps them: per shift one array,
// per gauge k six sums from index 6 k on.
class EfficiencySums {
public:
    // One block of six more than there are gauges, because block 0 stays unused: with 3 gauges an
    // array has 24 elements and gauge 1 starts at element 6.
    explicit EfficiencySums(int gauges)
        : linearData(kShifts, std::vector<double>(6 * (gauges + 1), 0.0)),
          logData(kShifts, std::vector<double>(6 * (gauges + 1), 0.0)) {
        // The pointers are taken once the arrays have their final size; resizing an array later
        // would leave its pointer dangling.
        for (int s = 0; s < kShifts; ++s) {
            linearPointers.push_back(linearData[s].data());
            logPointers.push_back(logData[s].data());
        }
    }
    // The linear sums take each pair, the logarithmic ones just those with both values positive,
    // since log(0) is minus infinity and would spoil a sum for good. The pair counts of the two
    // can therefore differ.
    void AddPair(int shift, int gauge, double sim, double obs) {
        Add(linearData[shift].data() + 6 * gauge, sim, obs);
        if (sim > 0 && obs > 0) Add(logData[shift].data() + 6 * gauge, std::log(sim), std::log(obs));
    }
    const double* const* Linear() const { return linearPointers.data(); }
    const double* const* Log() const { return logPointers.data(); }

private:
    // Elements 0 and 3 both count pairs, one for the sums of differences and one for those of the
    // observed. The pairs (1.5, 1) and (2.5, 2) give 2, 1, 0.5, 2, 3, 5; the spread of the
    // observed about their mean follows as 5 - 3 * 3 / 2 = 0.5 without a second pass.
    static void Add(double* a, double sim, double obs) {
        a[0] += 1;
        a[1] += sim - obs;
        a[2] += (sim - obs) * (sim - obs);
        a[3] += 1;
        a[4] += obs;
        a[5] += obs * obs;
    }
    std::vector<std::vector<double>> linearData, logData;
    std::vector<const double*> linearPointers, logPointers;
};

struct Measures {
    double nashSutcliffe;
    double explainedVariance;
};

// The textbook forms, from the pairs themselves (two passes, no running sums).
Measures Textbook(const std::vector<double>& sim, const std::vector<double>& obs) {
    // For empty input the loops do not run and the result is 0 / 0, NaN, so callers handle that
    // case themselves.
    const double n = static_cast<double>(obs.size());
    double obsMean = 0, diffMean = 0;
    for (std::size_t i = 0; i < obs.size(); ++i) {
        obsMean += obs[i] / n;
        diffMean += (sim[i] - obs[i]) / n;
    }
    double obsSpread = 0, squaredError = 0, errorSpread = 0;
    for (std::size_t i = 0; i < obs.size(); ++i) {
        obsSpread += (obs[i] - obsMean) * (obs[i] - obsMean);
        squaredError += (sim[i] - obs[i]) * (sim[i] - obs[i]);
        errorSpread += (sim[i] - obs[i] - diffMean) * (sim[i] - obs[i] - diffMean);
    }
    // Simulated 3, 3, 3, 3 against observed 1, 2, 3, 6 has mean 3 and squared error and spread
    // both 4 + 1 + 0 + 9 = 14, hence 0. A constant offset of the simulation lowers the first
    // measure but not the second, which takes the errors about their own mean.
    return {1 - squaredError / obsSpread, 1 - errorSpread / obsSpread};
}

// Drops a pair as a whole, by the same condition as AddPair, so that the two series stay aligned
// and cover the pairs in the logarithmic sums.
Measures TextbookOfLogs(const std::vector<double>& sim, const std::vector<double>& obs) {
    std::vector<double> logSim, logObs;
    for (std::size_t i = 0; i < obs.size(); ++i)
        if (sim[i] > 0 && obs[i] > 0) {
            logSim.push_back(std::log(sim[i]));
            logObs.push_back(std::log(obs[i]));
        }
    return Textbook(logSim, logObs);
}

// Lines of the efficiency block: the four measures in file order.
enum Measure { kLinR2 = 0, kLogR2 = 1, kLinEv = 2, kLogEv = 3 };
const char* const kLabels[4] = {"lin. R-square", "log. R-square", "coeff.var.lin", "coeff.var.log"};
// Upper case marks the line of shift 0 in the file.
const char* const kUnshiftedLabels[4] = {"LIN. R-SQUARE", "LOG. R-SQUARE", "COEFF.VAR.LIN", "COEFF.VAR.LOG"};

// The line of measure m and shift s in a block that starts at line first
// (the first separator).
std::size_t BlockLine(std::size_t first, int m, int s) { return first + 1 + m * (kShifts + 1) + s; }

// Element 0 of both vectors is no gauge, which is why the size less one is passed on as the number
// of gauges.
struct Gauges {
    std::vector<ZoneSum> zones;
    std::vector<double> shares;
};

// The shares appear twice, in the records and in the separate array, and the two must agree.
Gauges ThreeGauges() { return {MakeZones({101, 102, 205}, {0.2, 0.3, 0.5}), {0, 0.2, 0.3, 0.5}}; }

std::unique_ptr<routstatistic> MakeDischarge(DiagCapture& diag, Gauges& g, int writeCode, const std::string& path,
                                             int precision = 5, int listedCount = 0, const int* listed = nullptr) {
    // Starts at a value other than 0, so the check below also fails if the constructor never sets
    // it.
    int error = -1;
    auto statistic = std::make_unique<routstatistic>(error, &diag.writer, nullptr, 1, 1, g.zones.data(),
                                                     g.shares.data(), static_cast<int>(g.zones.size()) - 1, writeCode,
                                                     precision, path, "", listedCount, listed, 0);
    EXPECT_EQ(error, 0) << diag.Console();
    return statistic;
}

// One step of the routing model: every gauge record gets its discharge.
void RoutingStep(routstatistic& statistic, Gauges& g, const std::vector<double>& discharge, int t) {
    // The order is reset, fill, complete: CompleteRunoffStep works on what the loop has put into
    // the records.
    statistic.ResetZones();
    for (std::size_t k = 1; k < g.zones.size(); ++k) {
        // With weight and area both 1 the value written is the discharge itself.
        g.zones[k].weightSum = 1;
        g.zones[k].areaSum = 1;
        g.zones[k].valueSum = discharge[k - 1];
    }
    // Hour 25 becomes 2 May, hour 1. The month is fixed, so t must stay below 31 * 24 = 744.
    statistic.CompleteRunoffStep(2010, 5, 1 + t / 24, t % 24, 0);
}

double Observed(int k, int t) {
    // Gauge 3 has dry hours, which the logarithmic sums leave out.
    if (k == 3 && t % 17 == 0) return 0;
    // The sine takes off 3 at most, so outside the dry hours even gauge 1 stays at 2 or more and
    // its logarithm exists.
    return 4 + k + 3 * std::sin(2 * M_PI * t / 24 + k);
}
// At least 0.6 - 0.4 = 0.2 even when the observed value is 0, so it is the observed side alone
// that removes pairs from the logarithmic sums.
double Simulated(int k, int t) { return 0.85 * Observed(k, t) + 0.6 + 0.4 * std::sin(t / 7.0 + k); }

// Most cases: a diagnostics capture, a scratch directory and three gauges.
class RoutStatistic : public ::testing::Test {
protected:
    DiagCapture diag;
    ScratchDir dir;
    Gauges g = ThreeGauges();
};

TEST_F(RoutStatistic, DailyDischargeAndEfficiencyOfASyntheticSeries) {
    constexpr int kSteps = 240;
    auto statistic = MakeDischarge(diag, g, 2024, dir.file("q.txt"), 8);
    statistic->WriteHeader("routed discharge [ m3 per sec ] ", "routing", nullptr, 0);

    EfficiencySums sums(3);
    for (int t = 0; t < kSteps; ++t) {
        RoutingStep(*statistic, g, {Simulated(1, t), Simulated(2, t), Simulated(3, t)}, t);
        for (int k = 1; k <= 3; ++k)
            for (int s = 0; s < kShifts; ++s) {
                // Shift s sets the simulated value of hour t against the observed one of hour t +
                // s - 10. At s = 0 the first pair is t = 10 with u = 0, which leaves 230 of the
                // 240 hours; at s = 10 none is lost.
                const int u = t + s - routstatistic::kUnshifted;
                if (u >= 0 && u < kSteps) sums.AddPair(s, k, Simulated(k, t), Observed(k, u));
            }
    }
    statistic->WriteEfficiency(sums.Linear(), sums.Log());

    const auto lines = FileLines(dir.file("q.txt"));
    // Three header lines, 10 daily rows, the opening separator and four groups of 21 shifts plus a
    // separator: 3 + 10 + 1 + 88 = 102.
    ASSERT_EQ(lines.size(), 3u + kSteps / 24 + 1 + 4 * (kShifts + 1));
    EXPECT_EQ(lines[0], "YY\tMM\tDD\tHH\t\"101\"\t\"102\"\t\"205\"");
    EXPECT_EQ(lines[1], "routed discharge [ m3 per sec ] _submodel:routing");
    EXPECT_EQ(lines[2], "--\t--\t--\t--\t0.2000000\t0.3000000\t0.5000000");

    // One row per day with the daily mean of every gauge, no total column.
    for (int day = 0; day < kSteps / 24; ++day) {
        const auto fields = SplitFields(lines[3 + day]);
        ASSERT_EQ(fields.size(), 7u);
        // Days below 10 are padded with a blank to a width of two.
        EXPECT_EQ(fields[2], std::to_string(day + 1).insert(0, day + 1 < 10 ? " " : ""));
        EXPECT_EQ(fields[3], "23");
        for (int k = 1; k <= 3; ++k) {
            double mean = 0;
            // The row carries the hour of the day's last step, 23, and the mean over hours 0 to
            // 23.
            for (int t = 24 * day; t < 24 * day + 24; ++t) mean += Simulated(k, t) / 24;
            EXPECT_NEAR(Number(fields[3 + k]), mean, 1e-8) << "day " << day << " gauge " << k;
        }
    }

    const std::size_t first = 3 + kSteps / 24;
    for (int m = 0; m < 4; ++m) {
        EXPECT_EQ(lines[BlockLine(first, m, 0) - 1], "----------------------");
        for (int s = 0; s < kShifts; ++s) {
            const auto fields = SplitFields(lines[BlockLine(first, m, s)]);
            ASSERT_EQ(fields.size(), 5u);
            EXPECT_EQ(fields[0], s == 10 ? kUnshiftedLabels[m] : kLabels[m]);
            EXPECT_EQ(fields[1], std::to_string(s - 10));
            for (int k = 1; k <= 3; ++k) {
                std::vector<double> sim, obs;
                for (int t = 0; t < kSteps; ++t) {
                    // Repeats the pairing used to fill the sums, but keeps the pairs themselves,
                    // so the expected values do not rest on running sums.
                    const int u = t + s - routstatistic::kUnshifted;
                    if (u < 0 || u >= kSteps) continue;
                    sim.push_back(Simulated(k, t));
                    obs.push_back(Observed(k, u));
                }
                const Measures lin = Textbook(sim, obs);
                const Measures log = TextbookOfLogs(sim, obs);
                const double expected[4] = {lin.nashSutcliffe, log.nashSutcliffe, lin.explainedVariance,
                                            log.explainedVariance};
                // Efficiencies are written with one decimal fewer than the precision passed in,
                // here 7 for 8.
                EXPECT_EQ(fields[1 + k].size() - fields[1 + k].find('.') - 1, 7u);
                EXPECT_NEAR(Number(fields[1 + k]), expected[m], 1e-6) << kLabels[m] << " shift " << s - 10;
                // The gauge records keep the unshifted linear explained variance.
                if (m == kLinEv && s == 10) {
                    // The record holds the unrounded number, which allows a closer tolerance than
                    // the text of the file.
                    EXPECT_NEAR(g.zones[k].valueSum, expected[m], 1e-9);
                    EXPECT_EQ(g.zones[k].weightSum, 1);
                }
            }
        }
    }
    EXPECT_EQ(lines.back(), "----------------------");
}

struct FitCase {
    const char* what;
    std::vector<double> sim, obs;
    // Expected unshifted values in file order; NaN: the textbook value.
    std::vector<double> expected;
};

TEST_F(RoutStatistic, MeasuresThatCannotBeFormedAreNoValue) {
    // NaN serves as the marker because no expected value can be NaN; it has to be found with
    // isnan, as it never compares equal to itself.
    const double textbook = std::numeric_limits<double>::quiet_NaN();
    const std::vector<double> constant(100, 0.1);
    std::vector<double> varying;
    for (int i = 0; i < 100; ++i) varying.push_back(0.1 + 0.01 * (i % 7));
    // The first two rows fix the smallest number of pairs: two give no value, although the
    // formulas would yield one, and three do.
    const FitCase cases[] = {
        {"two pairs", {1.5, 2.5}, {1, 2}, {kNone, kNone, kNone, kNone}},
        {"three pairs", {1.5, 2, 3}, {1, 2, 4}, {textbook, textbook, textbook, textbook}},
        {"identical series", {1, 2, 3, 5}, {1, 2, 3, 5}, {1, 1, 1, 1}},
        {"the mean of the observed", {3, 3, 3, 3}, {1, 2, 3, 6}, {0, textbook, textbook, textbook}},
        // 0.1 is not exact in binary: the running sums leave a rounding rest
        // where the variance is zero.
        {"constant observed series", varying, constant, {kNone, kNone, kNone, kNone}},
        {"no observations", {}, {}, {kNone, kNone, kNone, kNone}},
    };
    for (const auto& c : cases) {
        // One gauge, and a file of its own for each case.
        DiagCapture caseDiag;
        ScratchDir caseDir;
        // A single gauge with code 7 and the whole area, so each line of the block has three
        // fields: label, shift and value.
        Gauges one{MakeZones({7}, {1.0}), {0, 1.0}};
        auto statistic = MakeDischarge(caseDiag, one, 2001, caseDir.file("f.txt"));
        EfficiencySums sums(1);
        for (std::size_t i = 0; i < c.obs.size(); ++i) sums.AddPair(routstatistic::kUnshifted, 1, c.sim[i], c.obs[i]);
        statistic->WriteEfficiency(sums.Linear(), sums.Log());

        const auto lines = FileLines(caseDir.file("f.txt"));
        ASSERT_EQ(lines.size(), 1u + 4 * (kShifts + 1)) << c.what;
        // The zeros used for an empty series never reach a comparison, since that row names its
        // four expected values itself.
        const Measures lin = c.obs.empty() ? Measures{} : Textbook(c.sim, c.obs);
        const Measures log = c.obs.empty() ? Measures{} : TextbookOfLogs(c.sim, c.obs);
        const double computed[4] = {lin.nashSutcliffe, log.nashSutcliffe, lin.explainedVariance,
                                    log.explainedVariance};
        for (int m = 0; m < 4; ++m) {
            const auto fields = SplitFields(lines[BlockLine(0, m, routstatistic::kUnshifted)]);
            ASSERT_EQ(fields.size(), 3u);
            const double expected = std::isnan(c.expected[m]) ? computed[m] : c.expected[m];
            // Precision 5 leaves four decimals in the file, which sets the tolerance.
            EXPECT_NEAR(Number(fields[2]), expected, 1e-4) << c.what << ": " << kLabels[m];
            if (expected == kNone) {
                EXPECT_EQ(fields[2], "-9999.0000");
            }
            // Every shifted line has no pairs at all.
            EXPECT_EQ(SplitFields(lines[BlockLine(0, m, 0)])[2], "-9999.0000");
        }
        // A row marked with the textbook value is checked through the file only; the others are
        // fixed numbers that the gauge record must hold exactly.
        if (!std::isnan(c.expected[kLinEv])) {
            EXPECT_EQ(one.zones[1].valueSum, c.expected[kLinEv]) << c.what;
        }
    }
}

TEST_F(RoutStatistic, GaugeWithoutValueOrWithoutArea) {
    auto statistic = MakeDischarge(diag, g, 2001, dir.file("g.txt"), 2);
    statistic->ResetZones();
    // Gauges 2 and 3 both have area 0 and still differ in the output: one without a value is
    // written as 0.00, one with a value but no area as -9999.00.
    g.zones[1] = {1, 2.5, 101, 0.2, 1};
    g.zones[2] = {0, 0, 102, 0.3, 0};  // no value this step
    g.zones[3] = {1, 4.0, 205, 0.5, 0};  // no area: no discharge can be formed
    statistic->CompleteRunoffStep(2010, 1, 1, 0, 0);
    // The statistic is destroyed before the file is read, so that output still held in a buffer
    // has been written out.
    statistic.reset();
    EXPECT_EQ(FileLines(dir.file("g.txt")).at(0), "2010\t 1\t 1\t 0\t2.50\t0.00\t-9999.00");
}

TEST_F(RoutStatistic, ListedGaugeOnly) {
    // The list is counted from 1 as well: element 0 is a filler and the count passed along is 1.
    const int listed[] = {0, 102};
    auto statistic = MakeDischarge(diag, g, 5001, dir.file("l.txt"), 3, 1, listed);
    statistic->WriteHeader("routed discharge [mm per subbasin] ", "routing", nullptr, 0);
    EfficiencySums sums(3);
    for (int t = 0; t < 4; ++t) {
        RoutingStep(*statistic, g, {1.0 + t, 2.0 + t, 3.0 + t}, t);
        // The sums are kept for the three gauges although one is written. Simulated equals
        // observed and just shift 10 gets pairs, hence 1.00 on the unshifted line and no value at
        // shift -10.
        for (int k = 1; k <= 3; ++k) sums.AddPair(10, k, 1.0 + t, 1.0 + t);
    }
    statistic->WriteEfficiency(sums.Linear(), sums.Log());
    const auto lines = FileLines(dir.file("l.txt"));
    ASSERT_EQ(lines.size(), 3u + 4 + 1 + 4 * (kShifts + 1));
    EXPECT_EQ(lines[0], "YY\tMM\tDD\tHH\t\"102\"");
    EXPECT_EQ(lines[2], "--\t--\t--\t--\t0.3000000");
    // Rows use the full precision of 3 decimals, the efficiencies below 2, while the shares in the
    // header keep 7.
    EXPECT_EQ(lines[3], "2010\t 5\t 1\t 0\t2.000");
    EXPECT_EQ(lines[6], "2010\t 5\t 1\t 3\t5.000");
    EXPECT_EQ(lines[BlockLine(7, kLinR2, 10)], "LIN. R-SQUARE\t0\t1.00");
    EXPECT_EQ(lines[BlockLine(7, kLogEv, 0)], "coeff.var.log\t-10\t-9999.00");
}

TEST_F(RoutStatistic, DomainOnlyCodeWritesDatesAndLabels) {
    auto statistic = MakeDischarge(diag, g, 1001, dir.file("d.txt"));
    StatisticsRegistry registry;
    // The simulated series takes entry 0 and the observed one entry 1, whose index is returned.
    EXPECT_EQ(statistic->WriteHeader("routed discharge (unknown measure)", "routing", registry.entries.data(),
                                     StatisticsRegistry::kCapacity),
              1);
    // One column plus one, as every registry entry counts.
    EXPECT_EQ(registry.entries[0].valueSlots, 2);
    EXPECT_EQ(registry.entries[1].valueSlots, 2);
    RoutingStep(*statistic, g, {1, 2, 3}, 5);
    EfficiencySums sums(3);
    statistic->WriteEfficiency(sums.Linear(), sums.Log());
    const auto lines = FileLines(dir.file("d.txt"));
    // With code 1001 the rows and the block keep their lines but lose the gauge columns: 3 + 1 + 1
    // + 88 = 93 lines.
    ASSERT_EQ(lines.size(), 3u + 1 + 1 + 4 * (kShifts + 1));
    EXPECT_EQ(lines[0], "YY\tMM\tDD\tHH");
    EXPECT_EQ(lines[2], "--\t--\t--\t--");
    EXPECT_EQ(lines[3], "2010\t 5\t 1\t 5");
    EXPECT_EQ(lines[BlockLine(4, kLinR2, 0)], "lin. R-square\t-10");
    EXPECT_EQ(lines[BlockLine(4, kLogEv, 10)], "COEFF.VAR.LOG\t0");
    EXPECT_EQ(lines[BlockLine(4, kLogEv, 20)], "coeff.var.log\t10");
}

TEST_F(RoutStatistic, RegistersSimulatedAndObservedSeriesSideBySide) {
    auto statistic = MakeDischarge(diag, g, 2001, dir.file("r.txt"));
    StatisticsRegistry registry;
    // Only the address matters: an entry whose currentValues is set counts as taken.
    double taken = 0;
    // Entry 1 is free but entry 2 is not: the pair goes to 3 and 4.
    registry.entries[0].currentValues = &taken;
    registry.entries[2].currentValues = &taken;
    const int observed =
        statistic->WriteHeader("routed discharge", "routing", registry.entries.data(), StatisticsRegistry::kCapacity);
    // The index is used to address the registry further down, so a wrong one must stop the test.
    ASSERT_EQ(observed, 4);
    // References, so that the checks after the next step see the entries as they are then.
    const StatisticsRegistryEntry& sim = registry.entries[3];
    const StatisticsRegistryEntry& obs = registry.entries[4];
    EXPECT_FALSE(registry.entries[1].InUse());
    // Three gauges plus one: a reader of the columns 1 to valueSlots - 1
    // sees every gauge.
    EXPECT_EQ(sim.valueSlots, 4);
    EXPECT_EQ(obs.valueSlots, 4);
    EXPECT_STREQ(sim.nameText, "routed discharge_submodel:routing");
    EXPECT_STREQ(obs.nameText, "observed Runoff");
    // The entry points at the statistic's own values, so a completed step shows up in it without
    // registering again.
    EXPECT_EQ(sim.currentValues, statistic->GetCurrentValues());
    EXPECT_NE(obs.currentValues, sim.currentValues);
    for (int j = 1; j <= 3; ++j) {
        EXPECT_EQ(obs.zoneCodes[j], sim.zoneCodes[j]);
        EXPECT_EQ(obs.areaShares[j], g.shares[j]);
        EXPECT_EQ(sim.areaShares[j], g.shares[j]);
    }
    EXPECT_EQ(sim.zoneCodes[3], 205);

    // The owner writes the observed discharge through the returned index; the
    // simulated values follow the rows.
    registry.entries[observed].currentValues[2] = 8.5;
    RoutingStep(*statistic, g, {1, 2, 3}, 0);
    EXPECT_EQ(sim.currentValues[3], 3);
    // The step has left the observed value alone; that array belongs to whoever holds the returned
    // index.
    EXPECT_EQ(obs.currentValues[2], 8.5);

    // Without two consecutive free entries the observed series has no entry,
    // and no index is handed out that would name someone else's.
    Gauges h = ThreeGauges();
    auto second = MakeDischarge(diag, h, 2001, dir.file("s.txt"));
    // A capacity of 4 leaves entry 1 as the only free one. The simulated series still takes it,
    // and -1 tells the caller that there is nowhere to put observed values.
    EXPECT_EQ(second->WriteHeader("routed discharge", "routing", registry.entries.data(), 4), -1);
    EXPECT_EQ(registry.entries[1].currentValues, second->GetCurrentValues());

    // Code 1000 registers nothing: entries 0 to 4 are taken by now, and entry 5, the next free
    // one, stays free.
    auto inactive = MakeDischarge(diag, h, 1000, dir.file("i.txt"));
    EXPECT_EQ(inactive->WriteHeader("routed discharge", "routing", registry.entries.data(), 200), -1);
    EXPECT_FALSE(registry.entries[5].InUse());
}

}  // namespace
}  // namespace fluvor
