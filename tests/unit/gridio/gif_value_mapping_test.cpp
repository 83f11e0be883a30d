#include "gridio/gif_value_mapping.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace fluvor {
namespace {

constexpr double kFactor = 8.916787e-05;
constexpr double kExponent = 0.0767528404;

// One row of cells 1..n in the framework's grid shape (element 0 unused).
struct Row {
    explicit Row(const std::vector<double>& values) : cells(values.size() + 1, 0.0) {
        for (std::size_t i = 0; i < values.size(); ++i) cells[i + 1] = values[i];
        rows[1] = cells.data();
    }
    std::vector<double> cells;
    double* rows[2] = {nullptr, nullptr};
};

TEST(MapGifValues, DefaultLawsMapTheIndicesAsDocumented) {
    struct Case {
        double index;
        double expected;
    };
    // Values of f*exp(x*v) worked out apart from this code (Python's math.exp).
    const std::vector<Case> cases = {
        {0, 0.0},
        {127, 1.5259557662921017},  // last index of the first law
        {128, 1.647689141789118},   // second law, equal to the first by default
        {250, 19210.654287934587},
        {251, -9999.0},
        {254, -9999.0},
        {-9999, -9999.0},  // index 255 as the decoder stores it
        {-12000, -12000},  // anything at or below no data is left alone
        {127.5, 1.5856546745650468},  // resampled values lie between indices
        {250.5, -9999.0},
    };
    std::vector<double> values;
    for (const auto& c : cases) values.push_back(c.index);
    Row row(values);
    MapGifValues(row.rows, 1, static_cast<int>(values.size()), 1, 1, kFactor, kExponent, kFactor, kExponent, 127);
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_DOUBLE_EQ(row.cells[i + 1], cases[i].expected) << "index " << cases[i].index;
}

TEST(MapGifValues, ThresholdChoosesTheLawAndOnlyTheRangeIsMapped) {
    // Two distinct laws; threshold 100. A 3 x 4 grid of which rows 2-3, columns
    // 2-3 are mapped.
    const double f1 = 2.0, x1 = 0.01, f2 = 3.0, x2 = 0.02;
    std::vector<double> storage(3 * 5, 100.0);
    double* rows[4] = {nullptr, &storage[0], &storage[5], &storage[10]};
    rows[2][2] = 100;
    rows[2][3] = 101;
    rows[3][2] = 0;
    rows[3][3] = 251;
    MapGifValues(rows, 2, 3, 2, 3, f1, x1, f2, x2, 100);
    EXPECT_DOUBLE_EQ(rows[2][2], f1 * std::exp(x1 * 100));
    EXPECT_DOUBLE_EQ(rows[2][3], f2 * std::exp(x2 * 101));
    EXPECT_EQ(rows[3][2], 0.0);
    EXPECT_EQ(rows[3][3], -9999.0);
    for (int r = 1; r <= 3; ++r)
        for (int c = 0; c <= 4; ++c) {
            const bool mapped = r >= 2 && c >= 2 && c <= 3;
            if (!mapped) {
                EXPECT_EQ(rows[r][c], 100.0) << r << "," << c;
            }
        }
}

}  // namespace
}  // namespace fluvor
