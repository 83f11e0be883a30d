// Sums that come out the same whatever the order and split of their terms.
#include "framework/exact_sum.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace fluvor {
namespace {

std::vector<double> Terms() {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> uniform(-1, 1);
    std::vector<double> terms;
    for (int i = 0; i < 20000; ++i) {
        const double u = uniform(random);
        // Magnitudes from 1e-3 to 1e4, the range of cell values of the models.
        terms.push_back(u * std::pow(10.0, static_cast<int>(i % 8) - 3));
    }
    return terms;
}

TEST(ExactSum, AnyOrderAndAnySplitGiveTheSameBits) {
    const std::vector<double> terms = Terms();
    ExactSum forward;
    for (double t : terms) forward.Add(t);
    // In reverse and shuffled, and split into parts summed apart and then
    // joined (threads), or packed, summed as doubles and unpacked (processes).
    ExactSum backward;
    for (auto it = terms.rbegin(); it != terms.rend(); ++it) backward.Add(*it);
    std::vector<double> shuffled = terms;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(3));
    ExactSum mixed;
    for (double t : shuffled) mixed.Add(t);
    for (const std::size_t parts : {2u, 3u, 7u}) {
        SCOPED_TRACE(parts);
        std::vector<ExactSum> part(parts);
        for (std::size_t i = 0; i < shuffled.size(); ++i) part[i * parts / shuffled.size()].Add(shuffled[i]);
        ExactSum joined;
        for (auto it = part.rbegin(); it != part.rend(); ++it) joined.Add(*it);
        EXPECT_EQ(joined.Value(), forward.Value());
        double packed[ExactSum::kPackedSize] = {};
        for (const ExactSum& p : part) {
            double one[ExactSum::kPackedSize];
            p.Pack(one);
            for (int k = 0; k < ExactSum::kPackedSize; ++k) packed[k] += one[k];
        }
        ExactSum reduced;
        reduced.Unpack(packed);
        EXPECT_EQ(reduced.Value(), forward.Value());
    }
    EXPECT_EQ(backward.Value(), forward.Value());
    EXPECT_EQ(mixed.Value(), forward.Value());
    // The sum is the exact one rounded once: a long double sum of the terms
    // (64-bit mantissa) lies within its rounding of the result.
    long double reference = 0;
    for (double t : terms) reference += t;
    EXPECT_NEAR(forward.Value(), static_cast<double>(reference), 1e-12);
}

TEST(ExactSum, TermsThatCancelLeaveTheSmallOnesExactly) {
    // In doubles 1e6 + 0.1 - 1e6 is 0.1 plus the rounding of 1e6 + 0.1; the
    // exact sum is 0.1 itself.
    ExactSum s;
    s.Add(1e6);
    s.Add(0.1);
    s.Add(-1e6);
    EXPECT_EQ(s.Value(), 0.1);
    // Negative values and their packing.
    ExactSum n;
    n.Add(-2.75);
    n.Add(-1e-3);
    double packed[ExactSum::kPackedSize];
    n.Pack(packed);
    ExactSum back;
    back.Unpack(packed);
    EXPECT_EQ(back.Value(), -2.75 + -1e-3);
}

TEST(ExactSum, HugeAndNonFiniteTermsStillShow) {
    ExactSum huge;
    huge.Add(1e300);
    huge.Add(1.0);
    EXPECT_EQ(huge.Value(), 1e300);
    ExactSum nan;
    nan.Add(2.0);
    nan.Add(std::numeric_limits<double>::quiet_NaN());
    EXPECT_TRUE(std::isnan(nan.Value()));
    ExactSum inf;
    inf.Add(-std::numeric_limits<double>::infinity());
    EXPECT_EQ(inf.Value(), -std::numeric_limits<double>::infinity());
}

}  // namespace
}  // namespace fluvor
