// Abstractions that a reservoir drives: a rule abstraction takes its rate
// from the reservoir's volume, never more than the reservoir holds, and its
// water reaches the inflow it is linked to; a file abstraction fixes the
// reservoir's release or replaces a rule abstraction's take.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "routing/abstractions.h"
#include "routing/sp_class.h"
#include "support/test_support.h"
#include "unit/routing/routing_fixture.h"

namespace fluvor {
namespace {

using test::ChannelValues;
using test::RoutingFixture;

const std::string kHead = "1 routing\n60 minutes\n1 1000 20 2 qmin qmax intervals subintervals\n";
const std::string kChannel = ChannelValues(1, 10, 50, 2, 30, 20, 0.001, 3000, 5);
const std::string kTracers = "C0 = 0 0 0 0 0 0 0 0 0";
constexpr double kStep = 3600;  // seconds
constexpr int kInflow = 2 + 1;  // the step arrays' entry of inflow 1 (two sub-basins)

std::string Reservoir(int code, double v0) {
    return "SP " + std::to_string(code) + " (file = sp" + std::to_string(code) + ".txt V0 = " + std::to_string(v0) +
           " " + kTracers + ")\n";
}
// A reservoir that releases rate m3/s at every volume.
std::string ConstantRelease(int code, double rate) {
    return "[abstraction_rule_reservoir_" + std::to_string(code) + "]\n2\n0 " + std::to_string(rate) + "\n1e12 " +
           std::to_string(rate) + "\n\n";
}
// Sub-basin 7 receives abstraction 1 of sub-basin 5 through its inflow 1.
const std::string kReceiver = "TG 7 (AE=20, AD=1)\nZL 1 (mode= intern " + kChannel + "\n";
const std::string kRuleAbstraction = "AL 1 (modus= intern_with_rule_from_reservoir)\n";

// The reservoir at the outlet of sub-basin 5 and what one step moved.
struct StepBalance {
    double before, after, inflow, outflow, taken;
};
StepBalance Step(RoutingFixture& f, int n, double runoff) {
    SP_class& r = *f.Element(1).reservoirs[static_cast<std::size_t>(f.Element(1).nSP)];
    StepBalance b{r.storage[0], 0, 0, 0, 0};
    f.qgRows[0][1] = runoff;
    f.Step(n);
    b.after = r.storage[0];
    b.inflow = r.inflowTerm.m3;
    b.outflow = r.outflowTerm.m3;
    b.taken = r.abstractionTerm.m3;
    return b;
}

// What the receiving inflow got in the step, m3: after the step its inputs
// are mm per step over the 5 km2 of the inflow channel, every sub-interval
// the same.
double Delivered(RoutingFixture& f) {
    const double mm = f.model->SubIntervalInputs[0][1][kInflow];
    for (int s = 2; s <= f.Element(2).a; ++s) EXPECT_EQ(f.model->SubIntervalInputs[0][s][kInflow], mm) << s;
    return mm * 5 * 1000;
}

TEST(RoutingReservoirAbstraction, RuleAbstractionTakesFromTheReservoirAndFeedsItsInflow) {
    // The rule, keyed by the reservoir's volume: 3 m3/s above 4e5 m3, none
    // below. The reservoir releases 0.5 m3/s.
    const std::string rules = ConstantRelease(3, 0.5) +
                              "[abstraction_rule_abstraction_1]\n3\n0 0\n4e5 0\n4.00001e5 3\n\n";
    for (const double v0 : {1e6, 3e5}) {
        const double rate = v0 > 4e5 ? 3.0 : 0.0;
        RoutingFixture f({5, 7}, {10, 20});
        ASSERT_EQ(f.Build(kHead, "TG 5 (AE=10, AD=1)\n" + kRuleAbstraction + Reservoir(3, v0) + kReceiver, 0,
                          "none.txt", "0\n", rules),
                  0)
            << f.diag.Console();
        f.Start();
        for (int n = 0; n < 12; ++n) {
            const StepBalance b = Step(f, n, 1.0);
            EXPECT_NEAR(b.taken, rate * kStep, 1e-9 * kStep) << v0 << " step " << n;
            EXPECT_NEAR(b.outflow, 0.5 * kStep, 1e-9 * kStep) << v0 << " step " << n;
            // The reservoir's balance closes; the inflow gets what it lost.
            EXPECT_NEAR(b.after - b.before, b.inflow - b.outflow - b.taken, 1e-12 * v0) << v0 << " step " << n;
            EXPECT_NEAR(Delivered(f), b.taken, 1e-8 * kStep) << v0 << " step " << n;
            // The outlet passes the release alone: the abstraction does not
            // lower it a second time.
            EXPECT_NEAR(f.Outflow(5), 0.5 * 0.06 * 60 / 10, 1e-12) << v0 << " step " << n;
        }
    }
}

TEST(RoutingReservoirAbstraction, RuleTakeNeverExceedsWhatTheReservoirHolds) {
    // 5 m3/s asked of a reservoir holding 1000 m3 that releases nothing; its
    // inflow of 10 mm over 10 km2 (1e5 m3 per step) arrives only in the step.
    const std::string rules = ConstantRelease(3, 0) + "[abstraction_rule_abstraction_1]\n2\n0 5\n1e12 5\n\n";
    RoutingFixture f({5, 7}, {10, 20});
    ASSERT_EQ(f.Build(kHead, "TG 5 (AE=10, AD=1)\n" + kRuleAbstraction + Reservoir(3, 1000) + kReceiver, 0,
                      "none.txt", "0\n", rules),
              0)
        << f.diag.Console();
    f.Start();
    for (int n = 0; n < 4; ++n) {
        const StepBalance b = Step(f, n, 10.0);
        EXPECT_NEAR(b.inflow, 10.0 / 1000 * 10e6, 1e-8 * b.inflow) << n;
        EXPECT_NEAR(b.taken, std::min(5 * kStep, b.before), 1e-9 * kStep) << n;
        EXPECT_GE(b.after, 0) << n;
        EXPECT_NEAR(b.after - b.before, b.inflow - b.outflow - b.taken, 1e-12 * b.inflow) << n;
        EXPECT_NEAR(Delivered(f), b.taken, 1e-8 * kStep) << n;
    }
}

TEST(RoutingReservoirAbstraction, FileFixesTheReleaseAndReplacesTheRuleTake) {
    // Two reservoirs in series; the last one releases column Q of the file
    // (abstraction 8 replaces 0) and its rule abstraction 1 takes column A
    // (abstraction 9 replaces 1) unless A is no-data, then the rule's 3 m3/s.
    RoutingFixture f({5, 7}, {10, 20});
    f.context.nodata = -9999;  // the grids' no-data value of the run
    const std::vector<double> release = {0.4, 1.1, 0.0, 2.5, 0.7};
    const std::vector<double> abstraction = {1.5, -9999, 0.25, 2.0, -9999};
    std::string table = "file driven\nYY MM DD HH Q A\n";
    for (std::size_t n = 0; n < release.size(); ++n)
        table += "2025 1 1 " + std::to_string(n) + " " + std::to_string(release[n]) + " " +
                 std::to_string(abstraction[n]) + "\n";
    const std::string file = f.diag.dir.file("operation.txt");
    test::WriteFile(file, table);
    const std::string rules = ConstantRelease(2, 0.5) + ConstantRelease(3, 0.5) +
                              "[abstraction_rule_abstraction_1]\n2\n0 3\n1e12 3\n\n";
    ASSERT_EQ(f.Build(kHead,
                      "TG 5 (AE=10, AD=1)\n" + kRuleAbstraction +
                          "AL 8 (modus= intern_from_file_from_reservoir externalAbstractionFile= " + file +
                          " 1 replaced_Abstractions = {0})\nAL 9 (modus= intern_from_file_from_reservoir "
                          "externalAbstractionFile= " + file + " 2 replaced_Abstractions = {1})\n" +
                          Reservoir(2, 1e6) + Reservoir(3, 1e6) + kReceiver,
                      0, "none.txt", "0\n", rules),
              0)
        << f.diag.Console();
    f.Start();
    SP_class& upper = *f.Element(1).reservoirs[1];
    for (int n = 0; n < static_cast<int>(release.size()); ++n) {
        const double upperBefore = upper.storage[0];
        const StepBalance b = Step(f, n, 1.0);
        const auto N = static_cast<std::size_t>(n);
        const double take = abstraction[N] == -9999 ? 3 * kStep : abstraction[N] * kStep;
        // The file moves one row per step, though two reservoirs pass.
        EXPECT_NEAR(b.outflow, release[N] * kStep, 1e-9) << n;
        EXPECT_NEAR(b.taken, take, 1e-9) << n;
        EXPECT_NEAR(b.after - b.before, b.inflow - b.outflow - b.taken, 1e-9) << n;
        EXPECT_NEAR(Delivered(f), take, 1e-8 * kStep) << n;
        // The upper reservoir takes nothing for the abstractions.
        EXPECT_EQ(upper.abstractionTerm.m3, 0) << n;
        EXPECT_NEAR(upper.storage[0] - upperBefore, upper.inflowTerm.m3 - upper.outflowTerm.m3, 1e-9) << n;
    }
    // A step past the file's last row ends the run with the file's error: no
    // missing value becomes a release.
    EXPECT_EQ(test::ThrownCode([&] { f.Step(static_cast<long>(release.size())); }), 39);
    EXPECT_NE(f.diag.Console().find("error reading from " + file + " for abstraction 8\nreached end of file!"),
              std::string::npos)
        << f.diag.Console();
}

}  // namespace
}  // namespace fluvor
