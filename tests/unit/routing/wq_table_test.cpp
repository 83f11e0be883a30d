#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>
#include <string>

#include "unit/routing/routing_fixture.h"

namespace fluvor {
namespace {

using test::ChannelValues;
using test::RoutingFixture;

// Depth of a rectangular channel carrying Q after Manning-Strickler,
// Q = k b h (b h / (b + 2 h))^(2/3) sqrt(S), by bisection.
double ManningDepth(double Q, double b, double k, double slope) {
    const auto discharge = [&](double h) { return k * b * h * std::pow(b * h / (b + 2 * h), 2.0 / 3.0) * std::sqrt(slope); };
    double lo = 0, hi = 1;
    while (discharge(hi) < Q) hi *= 2;
    for (int i = 0; i < 200; ++i) {
        const double mid = (lo + hi) / 2;
        (discharge(mid) < Q ? lo : hi) = mid;
    }
    return (lo + hi) / 2;
}

TEST(WqTable, RowsFollowManningStricklerBelowAndAboveBankfull) {
    RoutingFixture f({1, 2}, {100, 50});
    const double b = 10, bf = 50, d = 2, kst = 30, kstf = 20, slope = 0.001, length = 20000, area = 1000;
    ASSERT_EQ(f.Build("1\n60\n1 1000 20 4\n",
                      "TG 2 (AE=150, AD=1)\nOL 1 " + ChannelValues(2, b, bf, d, kst, kstf, slope, length, area)),
              0)
        << f.diag.Console();
    const wqtab& w = f.Element(1).tables[1];
    int below = 0, above = 0;
    for (int i = 1; i <= 21; ++i) {
        const double q = std::exp(std::log(1000.0) - (21 - i) * std::log(1000.0) / 20);
        EXPECT_NEAR(w.q[i], q, 1e-9 * q);
        const double Q = q / 1000 * area;
        EXPECT_NEAR(w.Q[i], Q, 1e-9 * Q);
        EXPECT_NEAR(w.qmm[i], q * 0.0036, 1e-12 * q);
        if (w.dm[i] <= d) {
            ++below;
            const double h = ManningDepth(Q, b, kst, slope);
            const double v = Q / (b * h);
            // The iteration stops once the velocity changes by 0.005 m/s or less.
            EXPECT_NEAR(w.vm[i], v, 0.01) << "row " << i;
            EXPECT_NEAR(w.dm[i], h, h * 0.01 / v + 1e-3) << "row " << i;
            EXPECT_EQ(w.vf[i], 0);
            EXPECT_EQ(w.df[i], 0);
            EXPECT_EQ(w.qf[i], 0);
            EXPECT_DOUBLE_EQ(w.v[i], w.vm[i]);
        } else {
            ++above;
            const double Qm = w.vm[i] * b * w.dm[i];
            const double Qf = w.vf[i] * bf * w.df[i];
            EXPECT_NEAR(Qm + Qf, Q, 0.02 * Q) << "row " << i;
            EXPECT_NEAR(w.qf[i], Qf / (Qm + Qf), 0.02) << "row " << i;
            EXPECT_LE(std::fabs(w.dm[i] - w.df[i] - d), 0.01) << "row " << i;
        }
        EXPECT_NEAR(w.t[i], length / w.v[i] / 3600, 1e-12);
        EXPECT_EQ(w.delta[i], static_cast<int>(w.t[i] / w.nsub / 60 * 60 * 4)) << "row " << i;
    }
    EXPECT_GT(below, 0);
    EXPECT_GT(above, 0);
    // Each sub-channel spreads the travel times over at most one step.
    const double spread = w.t[1] - w.t[21];
    EXPECT_LE(spread / w.nsub, 1.0);
    EXPECT_GT(spread / (w.nsub - 1), 1.0);
    EXPECT_EQ(w.nstore, static_cast<int>((4 + w.delta[1]) * w.nsub));
    EXPECT_DOUBLE_EQ(f.Element(1).rm[1], std::exp(-1 / 2.0));

    // Table rows: below qmin row 1, above qmax row n + 1, inside the ladder
    // the row whose discharge is the first not below the value.
    routingclass& el = f.Element(1);
    EXPECT_EQ(el.GetTableRow(1, 0.0), 1);
    EXPECT_EQ(el.GetTableRow(1, -3.0), 1);
    EXPECT_EQ(el.GetTableRow(1, 0.5 * 0.0036), 1);
    EXPECT_EQ(el.GetTableRow(1, 5000 * 0.0036), 21);
    // Row r stands for the values above row r's discharge up to row r + 1's.
    EXPECT_EQ(el.GetTableRow(1, w.qmm[7] * 0.999), 6);
    EXPECT_EQ(el.GetTableRow(1, w.qmm[7] * 1.001), 7);
}

// The step looks rows up by thresholds from the last row found; it must give
// the row of the logarithmic formula for every value, also the doubles right
// at and beside each threshold, whatever row the search starts from.
TEST(WqTable, ThresholdSearchGivesTheRowOfTheFormula) {
    RoutingFixture f({1, 2}, {100, 50});
    ASSERT_EQ(f.Build("1\n60\n0.01 2000 40 4\n",
                      "TG 2 (AE=150, AD=1)\nOL 1 " + ChannelValues(2, 8, 40, 1.5, 30, 15, 0.003, 6000, 30)),
              0)
        << f.diag.Console();
    routingclass& el = f.Element(1);
    std::vector<double> values = {-1e300, -3.0, 0.0, 1e-300, 1e-12, 1e300, std::numeric_limits<double>::infinity(),
                                  std::numeric_limits<double>::quiet_NaN()};
    for (const double t : el.tables[1].rowFloor)
        if (std::isfinite(t))
            for (const double v : {std::nextafter(t, -1e308), t, std::nextafter(t, 1e308)}) values.push_back(v);
    for (int i = 0; i < 2000; ++i) values.push_back(std::exp(-20 + i * 0.015));
    for (const double x : values)
        for (const int start : {1, 20, 41}) {
            int hint = start;
            EXPECT_EQ(el.TableRowNear(1, x, hint), el.GetTableRow(1, x)) << "x " << x << " from row " << start;
            EXPECT_EQ(hint, el.GetTableRow(1, x));
        }
}

TEST(WqTable, ShortChannelHasOneSubChannelAndDefaultsForNonPositiveValues) {
    RoutingFixture f({1, 2}, {100, 50});
    ASSERT_EQ(f.Build("1\n60\n1 1000 4 1\n", "TG 2 (AE=150, AD=2)\nOL 1 " + ChannelValues(0, 0, -1, 0, 0, 0, 0, 0, 0)),
              0)
        << f.diag.Console();
    const routingclass& el = f.Element(1);
    const wqtab& w = el.tables[1];
    for (int i = 1; i <= 5; ++i) EXPECT_TRUE(std::isfinite(w.t[i]) && w.t[i] > 0) << "row " << i;
    EXPECT_DOUBLE_EQ(el.rm[1], std::exp(-100.0));
    EXPECT_DOUBLE_EQ(el.mainWidth[1], 0.1);
    EXPECT_DOUBLE_EQ(el.floodWidth[1], 0.1);
    EXPECT_DOUBLE_EQ(el.bankfullDepth[1], 0.1);
    EXPECT_DOUBLE_EQ(el.mainStrickler[1], 1);
    EXPECT_DOUBLE_EQ(el.sqrtSlope[1], 0.0316);
    EXPECT_DOUBLE_EQ(el.length[1], 1);
    EXPECT_DOUBLE_EQ(el.catchmentArea[1], 0.000001);
    // A tributary channel's discharge is per area divisor.
    EXPECT_NEAR(w.Q[5], 1000.0 / 1000 * 0.000001 / 2, 1e-18);

    // Travel times of the first and last rows within one step: one sub-channel.
    RoutingFixture g({1, 2}, {100, 50});
    ASSERT_EQ(g.Build("1\n60\n1 1000 4 1\n", "TG 2 (AE=150, AD=1)\nOL 1 " +
                                                 ChannelValues(1, 5, 5, 2, 30, 30, 0.01, 100, 100)),
              0);
    const wqtab& short_ = g.Element(1).tables[1];
    ASSERT_LE(short_.t[1] - short_.t[5], 1.0);
    EXPECT_EQ(short_.nsub, 1);
}

TEST(WqTable, TableFileIsWrittenInItsFixedLayout) {
    RoutingFixture f({3, 4, 5, 7}, {10, 20, 30, 40});
    ASSERT_EQ(f.Build("1\n60\n2 2000 5 2\n", "TG 7 (AE=100, AD=1)\nOL 3 " +
                                                ChannelValues(1.5, 5, 20, 0.5, 25, 15, 0.002, 3000, 10) +
                                                "\nSUMTRIB 4&5 " + ChannelValues(0, 5, 20, 1, 25, 15, 0.002, 8000, 50)),
              0)
        << f.diag.Console();
    EXPECT_EQ(f.File("wq_table.001"), test::ReadFile(std::string(FLUVOR_TEST_DATA_DIR) + "/routing/wq_table.001"));
    const std::string sum = f.File("wq_table.002");
    EXPECT_EQ(sum.substr(0, sum.find('\n')),
              "waterlevel-discharge-table for the channel of subbasins 4 and 5 to the outlet of subbasin 7");
    EXPECT_NE(sum.find("storage constant mean channel [h] :    0.01\n"), std::string::npos) << sum;
}

}  // namespace
}  // namespace fluvor
