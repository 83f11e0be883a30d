// Abstractions in the routing network: an external one lowers its outlet and
// writes what it took, an internal one moves the water to the inflow it is
// linked to, and the links are checked before the first routing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "routing/abstractions.h"
#include "support/test_support.h"
#include "unit/routing/routing_fixture.h"

namespace fluvor {
namespace {

using test::ChannelValues;
using test::RoutingFixture;
using test::ThrownCode;

const std::string kHead = "1 routing\n60 minutes\n1 1000 20 2 qmin qmax intervals subintervals\n";
// An inflow channel of 5 km2.
const std::string kChannel = ChannelValues(1, 10, 50, 2, 30, 20, 0.001, 3000, 5);

double Runoff(int n) { return 2.5 + 2.0 * std::sin(0.7 * n); }

TEST(RoutingAbstraction, ExternalAbstractionLowersTheOutletAndWritesItsRates) {
    // Threshold 1 mm, all above it, at most 3 mm per step.
    const std::string tg = "TG 5 (AE=10, AD=1)\n";
    RoutingFixture plain({5}, {10}), taken({5}, {10});
    ASSERT_EQ(plain.Build(kHead, tg), 0) << plain.diag.Console();
    ASSERT_EQ(taken.Build(kHead, tg + "AL 3 (modus= extern taken.txt 1 1 3 mm)\n"), 0) << taken.diag.Console();
    plain.Start();
    taken.Start();
    std::string rows;
    for (int n = 0; n < 24; ++n) {
        plain.qgRows[0][1] = taken.qgRows[0][1] = Runoff(n);
        plain.Step(n);
        taken.Step(n);
        const double amount = std::min(3.0, std::max(0.0, Runoff(n) - 1));
        EXPECT_NEAR(plain.Outflow(5) - taken.Outflow(5), amount, 1e-12) << "step " << n;
        EXPECT_DOUBLE_EQ(taken.Element(1).GetAbstractionSum(), amount);
        char row[128];
        std::snprintf(row, sizeof row, "2025\t 1\t%2d\t%2d\t%lg\n", 1 + n / 24, n % 24, amount * 10 * 16.6666667 / 60);
        rows += row;
    }
    taken.model->FlushStatistics();
    const std::string head = "YY\tMM\tDD\tHH\tm^3/s\n";
    EXPECT_EQ(taken.File("taken.txt"), head + "abstraction_3\n" + head + rows);
}

// Sub-basin 5 gives half its runoff to inflow 1 of sub-basin 7, which has no
// runoff of its own, through a mode-3 or a rule abstraction.
struct Transfer {
    RoutingFixture f{{5, 7}, {10, 20}};
    int code = 0;
    explicit Transfer(const std::string& entry, const std::string& extra = "") {
        code = f.Build(kHead,
                       "TG 5 (AE=10, AD=1)\nAL 1 " + entry + "\nTG 7 (AE=20, AD=1)\nZL 1 (mode= intern " + kChannel +
                           "\n",
                       0, "none.txt", "0\n", extra);
    }
};

TEST(RoutingAbstraction, InternalAbstractionMovesItsWaterToTheLinkedInflow) {
    // The rule: 0.5 m3/s per m3/s of discharge, on every day.
    const std::string rule = "[abstraction_rule_abstraction_1]\n2\n0 0\n1000 500\n\n";
    for (const auto& [entry, extra] : std::vector<std::pair<std::string, std::string>>{
             {"(modus= intern 0 0.5 100 mm)", ""}, {"(modus= intern_with_rule)", rule}}) {
        Transfer t(entry, extra);
        ASSERT_EQ(t.code, 0) << entry << t.f.diag.Console();
        t.f.Start();
        const int inflow = 2 + 1;  // the step arrays' entry of inflow 1
        for (int n = 0; n < 80; ++n) {
            const double q = n < 40 ? Runoff(n) : 4.0;
            t.f.qgRows[0][1] = q;
            t.f.Step(n);
            // m3 of the step: what left sub-basin 5 over its 10 km2, what
            // entered the inflow channel over its 5 km2.
            const double lost = (q - t.f.Outflow(5)) * 10 * 1000;
            const double gained = t.f.model->SubIntervalInputs[0][1][inflow] * 5 * 1000;
            // The conversion constant of m3/s has nine digits: a round trip
            // through m3/s is 2e-9 apart.
            EXPECT_NEAR(lost, 0.5 * q * 10 * 1000, 1e-8 * lost) << entry << " step " << n;
            EXPECT_NEAR(gained, lost, 1e-8 * lost) << entry << " step " << n;
        }
        // After a steady stretch the channel passes on all it gets: sub-basin
        // 7 (20 km2) gains what sub-basin 5 lost.
        EXPECT_NEAR(t.f.Outflow(7) * 20, (4.0 - t.f.Outflow(5)) * 10, 1e-8 * 20) << entry;
    }
}

TEST(RoutingAbstraction, RuleAbstractionIsBoundedByTheFirstTributaryOfTheReceiver) {
    // Sub-basin 5 (10 km2) abstracts its whole discharge by rule, up to a
    // capacity of 20 m3/s in the channel of sub-basin 7 (25 km2 with its
    // tributary 6), which already carries what tributary 6 brings: 1 mm per
    // hour over the 5 km2 of the tributary's channel.
    RoutingFixture f({5, 6, 7}, {10, 5, 20});
    const std::string rule = "[abstraction_rule_abstraction_1]\n2\n0 0\n1000 1000\nTargetCap = 20\n\n";
    ASSERT_EQ(f.Build(kHead,
                      "TG 5 (AE=10, AD=1)\nAL 1 (modus= intern_with_rule)\nTG 7 (AE=25, AD=1)\nOL 6 " + kChannel +
                          "\nZL 1 (mode= intern " + kChannel + "\n",
                      0, "none.txt", "0\n", rule),
              0)
        << f.diag.Console();
    f.Start();
    f.qgRows[0][1] = 10;
    f.qgRows[0][2] = 1;
    f.Step(0);
    const double u = 1e-3 * 5e6 / 3600;  // m3/s
    EXPECT_NEAR(f.Element(1).GetAbstractionSum(), (20 - u) * 0.06 * 60 / 10, 1e-9);
}

TEST(RoutingAbstraction, ElementSetUpOfItsAbstractions) {
    RoutingFixture f({5}, {10});
    test::WriteFile(f.diag.dir.file("release.txt"), "release\nYY MM DD HH Q\n2025 1 1 0 3\n");
    // The description says 20 km2, the zone grid 10: the mm values that stand
    // for discharges double.
    ASSERT_EQ(f.Build(kHead, "TG 5 (AE=20, AD=1)\nAL 3 (modus= extern a.txt 1 0.5 2 mm)\n"
                             "AL 5 (modus= extern b.txt 1 0.5 2 mm)\nAL 9 (modus= intern_from_file_from_reservoir "
                             "externalAbstractionFile= " + f.diag.dir.file("release.txt") +
                             " 1 replaced_Abstractions = {5 0 3 8})\n"),
              0)
        << f.diag.Console();
    const routingclass& el = f.Element(1);
    ASSERT_EQ(el.abstractions.size(), 4u);
    EXPECT_EQ(el.abstractionNumber, (std::vector<int>{0, 3, 5, 9}));
    EXPECT_DOUBLE_EQ(el.abstractions[1]->threshold, 2);
    EXPECT_DOUBLE_EQ(el.abstractions[1]->maximum, 4);
    // Replaced numbers become positions; 0 stays, an unknown number is dropped.
    EXPECT_EQ(el.abstractions[3]->replacedPositions, (std::vector<int>{2, 0, 1}));

    // A key looked for by name, written in another letter case, would leave
    // the file or the list unread: refused naming the known spelling.
    const std::string release = f.diag.dir.file("release.txt");
    for (const auto& [entry, known] : std::vector<std::pair<std::string, std::string>>{
             {"AL 9 (modus= intern_from_file_from_reservoir externalAbstractionFile= " + release +
                  " 1 Replaced_Abstractions = {0})",
              "replaced_Abstractions"},
             {"AL 9 (modus= intern_from_file_from_reservoir ExternalAbstractionFile= " + release +
                  " 1 replaced_Abstractions = {0})",
              "externalAbstractionFile"},
             {"AL 4 (modus= from_file INPUT_FILE = " + release + " column= 5 output= o.txt)", "input_file"}}) {
        RoutingFixture other({5}, {10});
        EXPECT_EQ(other.Build(kHead, "TG 5 (AE=20, AD=1)\n" + entry + "\n"), 17) << entry;
        EXPECT_NE(other.diag.Console().find("routing description 1 (subbasin 5)"), std::string::npos);
        EXPECT_NE(other.diag.Console().find("is written \"" + known + "\""), std::string::npos)
            << other.diag.Console();
    }
}

TEST(RoutingAbstraction, LinkErrorsBetweenInternalAbstractionsAndInflows) {
    const std::string intern = "(modus= intern 0 0.5 100 mm)";
    const std::string zlIntern = "ZL 1 (mode= intern " + kChannel + "\n";
    struct Case {
        std::vector<int> codes;
        std::string descriptions;
        int code;
        std::string fragment;
    };
    const std::vector<Case> cases = {
        {{5, 6, 7},
         "TG 5 (AE=10, AD=1)\nAL 1 " + intern + "\nTG 6 (AE=10, AD=1)\nAL 1 " + intern + "\nTG 7 (AE=10, AD=1)\n" +
             zlIntern,
         300, "in routing description 2 for TG 6:\nInflow 1 is already connected to an internal abstraction."},
        {{5}, "TG 5 (AE=10, AD=1)\n" + zlIntern + "AL 1 " + intern + "\n", 301,
         "Abstraction AL 1 from routing description 1 and inflow ZL 1 are both defined for the same "
         "routing-subbasin TG 5."},
        {{7}, "TG 7 (AE=10, AD=1)\n" + zlIntern, 302,
         "in routing description 1 for TG 7:\nInternal Inflow ZL 1 has no conenction to an internal abstraction."},
        {{5, 7}, "TG 5 (AE=10, AD=1)\nAL 1 " + intern + "\nTG 7 (AE=10, AD=1)\nZL 1 (mode= constant 2) " + kChannel + "\n",
         303, "in routing description 1 for TG 5:\nInternal abstraction AL 1 is not connected to any internal inflow."},
    };
    for (const Case& c : cases) {
        RoutingFixture f(c.codes, std::vector<double>(c.codes.size(), 10.0));
        ASSERT_EQ(f.Build(kHead, c.descriptions), 0) << c.descriptions << f.diag.Console();
        EXPECT_EQ(ThrownCode([&] { f.Start(); }), c.code) << c.descriptions;
        EXPECT_NE(f.diag.Console().find(c.fragment), std::string::npos) << f.diag.Console();
    }
    // A rule abstraction whose section is missing ends the set-up.
    Transfer missing("(modus= intern_with_rule)");
    EXPECT_EQ(missing.code, 34);
    EXPECT_NE(missing.f.diag.Console().find("section [abstraction_rule_abstraction_1] not found in control file"),
              std::string::npos);
}

}  // namespace
}  // namespace fluvor
