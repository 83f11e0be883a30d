#include "meteo/tsplines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "unit/framework/diag_capture.h"

namespace fluvor {
namespace {

// The natural cubic spline through (x, y), points 0..n-1, from its moments:
// the tridiagonal system h[i-1] M[i-1] + 2 (h[i-1] + h[i]) M[i] + h[i] M[i+1]
// = 6 (slope[i] - slope[i-1]) with M at both ends 0, solved by elimination.
double TextbookSpline(const std::vector<double>& x, const std::vector<double>& y, double a) {
    const std::size_t n = x.size();
    std::vector<double> h(n - 1), M(n, 0.0), diag(n, 0.0), rhs(n, 0.0);
    for (std::size_t i = 0; i + 1 < n; ++i) h[i] = x[i + 1] - x[i];
    for (std::size_t i = 1; i + 1 < n; ++i) {
        diag[i] = 2 * (h[i - 1] + h[i]);
        rhs[i] = 6 * ((y[i + 1] - y[i]) / h[i] - (y[i] - y[i - 1]) / h[i - 1]);
    }
    for (std::size_t i = 2; i + 1 < n; ++i) {
        const double factor = h[i - 1] / diag[i - 1];
        diag[i] -= factor * h[i - 1];
        rhs[i] -= factor * rhs[i - 1];
    }
    for (std::size_t i = n - 2; i >= 1; --i) M[i] = (rhs[i] - (i + 2 < n ? h[i] * M[i + 1] : 0)) / diag[i];
    std::size_t k = 0;
    while (k + 2 < n && a > x[k + 1]) ++k;
    const double t = a - x[k], u = x[k + 1] - a;
    return M[k] * u * u * u / (6 * h[k]) + M[k + 1] * t * t * t / (6 * h[k]) + (y[k] / h[k] - M[k] * h[k] / 6) * u +
           (y[k + 1] / h[k] - M[k + 1] * h[k] / 6) * t;
}

// A spline object without cells, for its one-dimensional operations.
TSplines Lone(DiagWriter* writer = nullptr) {
    const std::vector<std::vector<double>> mesh = {{0, 0}, {0, 0}};
    return TSplines(mesh, mesh, 1, 1, 1.0, -9999, nullptr, nullptr, nullptr, 1, 0, 0, writer);
}

TEST(TSplines, NaturalSplineEqualsTheTextbookSolution) {
    const std::vector<double> x = {0, 0.7, 1.5, 3.1, 4.0, 6.2};
    const std::vector<double> y = {1.0, -0.4, 2.2, 0.3, 0.9, -1.7};
    const int n = static_cast<int>(x.size());
    std::vector<double> xs(n + 1), ys(n + 1), y2(n + 1);
    for (int i = 1; i <= n; ++i) xs[i] = x[i - 1], ys[i] = y[i - 1];
    TSplines::NaturalSecondDerivatives(xs.data(), ys.data(), 1, n, y2.data());
    const TSplines splines = Lone();
    for (double a = 0; a <= 6.2; a += 0.05)
        EXPECT_NEAR(splines.EvaluateSpline1D(xs.data(), ys.data(), y2.data(), a, -9999, -1e9, n),
                    TextbookSpline(x, y, a), 1e-10)
            << a;
    // Outside the abscissae and next to an invalid value: the fallback.
    EXPECT_EQ(splines.EvaluateSpline1D(xs.data(), ys.data(), y2.data(), 6.3, -9999, -77, n), -77);
    ys[3] = -9999;
    EXPECT_EQ(splines.EvaluateSpline1D(xs.data(), ys.data(), y2.data(), 1.0, -9999, -77, n), -77);
}

TEST(TSplines, EqualAbscissaeEndTheRunWith82) {
    // Two mesh columns at the same x: the interval that ends at 2.0 is empty.
    const std::vector<double> xs = {0, 1, 2, 2}, ys = {0, 1, 2, 3}, y2 = {0, 0, 0, 0};
    test::DiagCapture diag;
    const TSplines splines = Lone(&diag.writer);
    testing::internal::CaptureStdout();
    const int code =
        test::ThrownCode([&] { splines.EvaluateSpline1D(xs.data(), ys.data(), y2.data(), 2.0, -9999, -77, 3); });
    std::fflush(stdout);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(code, 82);
    const std::string text = "and 2 (index 3) for the 1-D-Splineevaluation are the same!";
    EXPECT_NE(out.find("The two input coordinates 2 (index 2) \n" + text), std::string::npos) << out;
    // Also a fatal entry of the diagnostics, where a run's failures are looked for.
    const std::string xml = test::ReadFile(diag.dir.file("diag.xml"));
    EXPECT_NE(xml.find("level=\"0\""), std::string::npos) << xml;
    EXPECT_NE(xml.find(text), std::string::npos) << xml;
}

// A grid g[row][col], rows and columns from 0.
struct Grid {
    Grid(int rows, int cols, double value) : cells((rows + 1) * (cols + 1), value), index(rows + 1) {
        for (int r = 0; r <= rows; ++r) index[r] = cells.data() + r * (cols + 1);
    }
    std::vector<double> cells;
    std::vector<double*> index;
    double** get() { return index.data(); }
};

TEST(TSplines, LatticeOfAPlaneWithAMissingStationAndCellsOutside) {
    // Three columns of four stations, 200 m apart; splines of the model's
    // 100 m cells, whose coordinates are the spline nodes: x = 0..500,
    // y = 700..0, one column and one row beyond the lattice.
    constexpr int R = 4, K = 3, rows = 8, cols = 6;
    constexpr double nodata = -9999;
    const auto plane = [](double x, double y) { return 2 + 0.001 * x - 0.002 * y; };
    std::vector<std::vector<double>> meshX(R + 1, std::vector<double>(K + 1)), meshY = meshX, values = meshX;
    for (int r = 1; r <= R; ++r)
        for (int c = 1; c <= K; ++c) {
            meshX[r][c] = (c - 1) * 200.0;
            meshY[r][c] = (R - r) * 200.0;
            values[r][c] = plane(meshX[r][c], meshY[r][c]);
        }
    Grid X(rows, cols, 0), Y(rows, cols, 0), zones(rows, cols, 1), out(rows, cols, 0);
    for (int r = 1; r <= rows; ++r)
        for (int c = 1; c <= cols; ++c) X.get()[r][c] = (c - 1) * 100.0, Y.get()[r][c] = (rows - r) * 100.0;
    TSplines splines(meshX, meshY, R, K, 100, nodata, X.get(), Y.get(), zones.get(), 1, rows, cols, nullptr);

    struct Case {
        const char* what;
        bool missing;
    };
    for (const Case c : {Case{"every station", false}, Case{"the station at x 200, y 400 missing", true}}) {
        std::vector<std::vector<double>> v = values;
        if (c.missing) v[2][2] = -99999;
        splines.InterpolateToGrid(v, out.get());
        for (int r = 1; r <= rows; ++r)
            for (int col = 1; col <= cols; ++col) {
                const double x = X.get()[r][col], y = Y.get()[r][col];
                // Outside the lattice there are no splines; a missing station
                // splits its column, and no spline row from the station below
                // it upwards has a value in that column, so none across.
                const bool spline = x <= 400 && y <= 600 && !(c.missing && y >= 200);
                const double expected = spline ? plane(x, y) : nodata;
                EXPECT_NEAR(out.get()[r][col], expected, 1e-9) << c.what << ": x " << x << ", y " << y;
            }
    }
}

// A point within rounding of the first or last abscissa lies on it: a turned
// lattice reproduces its end columns only to the last bits of coordinates
// that may be hundreds of kilometres from the origin.
TEST(TSplines, EndsWithinRoundingOfTheirAbscissaeAreOnThem) {
    const double x0 = -615000;
    const std::vector<double> xs = {0, x0, x0 + 300, x0 + 600}, ys = {0, 2.0, -1.0, 4.0};
    std::vector<double> y2(4);
    TSplines::NaturalSecondDerivatives(xs.data(), ys.data(), 1, 3, y2.data());
    const TSplines splines = Lone();
    const double ulp = std::nextafter(x0, 0.0) - x0;
    const struct {
        const char* what;
        double a, expected;
    } cases[] = {
        {"on the first", x0, 2.0},
        {"a few bits before the first", x0 - 4 * ulp, 2.0},
        {"a few bits beyond the last", x0 + 600 + 4 * ulp, 4.0},
        {"a millimetre before the first", x0 - 1e-3, -77},
        {"a millimetre beyond the last", x0 + 600 + 1e-3, -77},
    };
    for (const auto& c : cases)
        EXPECT_EQ(splines.EvaluateSpline1D(xs.data(), ys.data(), y2.data(), c.a, -9999, -77, 3), c.expected)
            << c.what;
}

// Cells whose coordinates lie at magnitudes no int can count (a grid header
// with an xllcorner of 1e23, say) or are no numbers are outside the mesh; a
// mesh of stations that far apart is refused before its nodes are counted.
TEST(TSplines, CoordinatesAtExtremeMagnitudes) {
    constexpr int R = 2, K = 2, rows = 2, cols = 3;
    constexpr double nodata = -9999;
    std::vector<std::vector<double>> meshX(R + 1, std::vector<double>(K + 1)), meshY = meshX, values = meshX;
    for (int r = 1; r <= R; ++r)
        for (int c = 1; c <= K; ++c) {
            meshX[r][c] = (c - 1) * 200.0;
            meshY[r][c] = (R - r) * 200.0;
            values[r][c] = 5;
        }
    const double far[] = {1e23, -1e23, 1e300, std::nan(""), 3e9};
    Grid X(rows, cols, 0), Y(rows, cols, 0), zones(rows, cols, 1), out(rows, cols, 0);
    for (int r = 1; r <= rows; ++r)
        for (int c = 1; c <= cols; ++c) {
            const double v = far[((r - 1) * cols + c - 1) % std::size(far)];
            X.get()[r][c] = (r + c) % 2 ? v : 100.0;
            Y.get()[r][c] = (r + c) % 2 ? 100.0 : v;
        }
    TSplines splines(meshX, meshY, R, K, 100, nodata, X.get(), Y.get(), zones.get(), 1, rows, cols, nullptr);
    splines.InterpolateToGrid(values, out.get());
    for (int r = 1; r <= rows; ++r)
        for (int c = 1; c <= cols; ++c) EXPECT_EQ(out.get()[r][c], nodata) << r << " " << c;

    for (const double spread : {1e23, 1e12}) {
        test::DiagCapture diag;
        std::vector<std::vector<double>> wideX = meshX;
        wideX[1][2] = wideX[2][2] = spread;
        EXPECT_EQ(test::ThrownCode([&] {
                      TSplines(wideX, meshY, R, K, 100, nodata, X.get(), Y.get(), zones.get(), 1, rows, cols,
                               &diag.writer);
                  }),
                  70);
        EXPECT_NE(diag.Console().find("spline nodes"), std::string::npos) << diag.Console();
    }
}

}  // namespace
}  // namespace fluvor
