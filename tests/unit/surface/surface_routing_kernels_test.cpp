/*
 * Checks the numerical kernels of the surface routing one at a time, without grids or a model:
 * roughness, rill formation, plan curvature, flow direction and the stable time step. Expected
 * values come from closed formulas, a second implementation of the stem-drag roughness, or inputs
 * simple enough to work out by hand. Many inputs sit on or just beside a threshold, because the
 * side on which equality falls is part of what is tested.
 */
#include "surface/surface_routing_kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace fluvor {
namespace {

const double kPi = std::acos(-1.0);
double Deg(double d) { return d * kPi / 180.0; }

TEST(SurfaceRoutingKernels, StemDragCoefficientAtItsBounds) {
    struct Case {
        double r, c;
    };
    // Differs from the fixed 1.0 and 1.2 of the middle ranges, so the last two cases show that the
    // caller's value is used from 10000 on.
    const double cWR = 1.7;
    for (const Case& k : std::vector<Case>{{100.0, 3.07 * std::pow(100.0, -0.168)},
                                           {799.999, 3.07 * std::pow(799.999, -0.168)},
                                           {800.0, 1.0},
                                           {7999.0, 1.0},
                                           {8000.0, 1.2},
                                           {9999.9, 1.2},
                                           {10000.0, cWR},
                                           {5e5, cWR}}) {
        EXPECT_DOUBLE_EQ(StemDragCoefficient(k.r, cWR), k.c) << k.r;
    }
}

TEST(SurfaceRoutingKernels, ConservingStricklerSwitchesCoefficientsAtRe20000) {
    const double low[3] = {24.0, 0.3, 1.0}, high[3] = {0.3, 0.15, 0.2};
    struct Case {
        double v, h;
    };
    for (const Case& k : std::vector<Case>{{0.1, 0.01}, {0.25, 0.02}, {0.5, 0.04}, {0.01, 0.001}}) {
        const double cover = 0.3;
        // The four cases give 4000, 20000, 80000 and 40, so the second sits on the switch and must
        // take the high set.
        const double re = 4e6 * k.v * k.h;
        const double* c = re < 20000.0 ? low : high;
        // The entries are factor, cover exponent and Reynolds exponent, with cover in percent. For
        // the first case 24 * 30^0.3 / 4000 is about 0.0166, and its reciprocal about 60.
        const double expected = 1.0 / (c[0] * std::pow(100.0 * cover, c[1]) / std::pow(re, c[2]));
        EXPECT_NEAR(StricklerConserving(k.v, k.h, cover, low, high), expected, 1e-12 * expected) << re;
    }
    EXPECT_NE(StricklerConserving(0.25, 0.0199, 0.3, low, high), StricklerConserving(0.25, 0.0201, 0.3, low, high));
}

// The stem-drag roughness written out from its physical terms, for comparison.
double ReferenceCropStrickler(const CropRoughness& p, double v, double h, double s) {
    // Stays 0 for thin stems or shallow water, which reduces the result at the end to the bare
    // surface's kSt.
    double lambda = 0.0;
    if (p.dP >= 0.001 && h >= p.minFlowDepthCrops) {
        const double r = p.dP * v * 1e6;
        const double c = r < 800 ? 3.07 / std::pow(r, 0.168) : r < 8000 ? 1.0 : r < 10000 ? 1.2 : p.cWR;
        // Caps the slope at the value where c * s / v^2 is 0.04, so the two branches meet without
        // a jump. With v = 0.2, s = 0.01 and c = 1 the ratio is 0.25, and i becomes 0.04 / 25 =
        // 0.0016.
        const double i = c * s / (v * v) > 0.04 ? v * v / (25.0 * c) : s;
        double anl = 50 * p.dP, prev = 0;
        if (anl > p.maxErrorANL)
            for (int k = 0; k < p.maxStepsANL; ++k) {
                // Fixed-point iteration: the right-hand side uses the previous anl. The newest
                // value is kept whether the loop ends by tolerance or by the step limit.
                anl = c * 128.9 * p.dP / std::pow(2 * 9.8159 * anl * i / (v * v) + 1, 2.14);
                if (std::abs(prev - anl) <= p.maxErrorANL) break;
                prev = anl;
            }
        const double wakeWidth = 0.24 * std::pow(anl, 0.59) * std::pow(c * p.dP, 0.41);
        // The floor of 5 * dP keeps the divisor positive and b at 1.25 or less. The wake term
        // below still divides by the unfloored p.ay.
        const double ay = std::max(p.ay, 5 * p.dP), b = ay / (ay - p.dP);
        double fr = v / std::sqrt(9.8159 * h);
        // Limits b^3 * fr to about 2/3 by solving for fr at that bound.
        if (std::pow(b, 3) * fr > 0.666) fr = 2 / (3 * std::pow(b, 3));
        // The fixed 800 equals 2 / 0.05^2, so t is continuous where fr reaches its floor.
        const double t = fr < 0.05 ? 800.0 : 2 / (fr * fr);
        if (fr < 0.05) fr = 0.05;
        double y = 0.6;
        for (int k = 0; k < p.maxStepsANL; ++k) {
            const double y2 = 2 * fr * (y - b) / (y * y - 1);
            const bool done = std::abs(y - y2) <= 1e-4;
            // Assigned before the break, so the converged value and not the one before it enters
            // lambda.
            y = y2;
            if (done) break;
        }
        lambda = (c * 1.31 * (1.15 * std::pow(p.ax / anl, 0.48) + 0.5 * std::pow(wakeWidth / p.ay, 1.1)) +
                  (1 - y) * t) * 4 * h * p.dP / (ay * p.ax);
    }
    const double x = std::pow(h, 1.0 / 3.0);
    // With lambda = 0 the depth cancels and k is kSt squared, so kSt = 20 gives sqrt(400) = 20.
    const double k = 78.5272 / ((78.5272 / (x * p.kSt * p.kSt) + lambda) * x);
    return k > 0 ? std::sqrt(k) : 0.001;
}

TEST(SurfaceRoutingKernels, CropStricklerMatchesTheDragFormula) {
    struct Case {
        const char* what;
        double dP, v, h, s;
    };
    // Stem Reynolds 800 and 10000 sit on the drag bounds; v 0.02 at 5 cm is
    // Froude 0.029 (floored at 0.05, T = 800); no stems: the bare surface.
    for (const Case& k : std::vector<Case>{{"R 800", 0.004, 0.2, 0.05, 0.01},
                                           {"R 10000", 0.01, 1.0, 0.08, 0.02},
                                           {"R 300", 0.003, 0.1, 0.03, 0.05},
                                           {"low Froude", 0.005, 0.02, 0.05, 0.001},
                                           {"thin stems", 0.0005, 0.2, 0.05, 0.01},
                                           {"shallow", 0.004, 0.2, 0.001, 0.01}}) {
        CropRoughness crop{20.0, 0.12, 0.25, 1.6, k.dP, 0.005, 0.0001, 30};
        const double expected = ReferenceCropStrickler(crop, k.v, k.h, k.s);
        EXPECT_NEAR(StricklerNonConserving(crop, k.v, k.h, k.s), expected, 1e-9 * expected) << k.what;
    }
    // Without stems the result is the bare surface's coefficient.
    CropRoughness bare{20.0, 0.12, 0.25, 1.6, 0.0, 0.005, 0.0001, 30};
    EXPECT_NEAR(StricklerNonConserving(bare, 0.2, 0.05, 0.01), 20.0, 1e-9);
    const double c[3] = {1, 1, 1};
    // Code 3 must return kSt exactly, hence no tolerance. The conserving formula with these unit
    // coefficients would give 40000 / 50 = 800 instead.
    EXPECT_EQ(StricklerCoefficient(3, bare, c, c, 0.5, 0.2, 0.05, 0.01), 20.0);
}

TEST(SurfaceRoutingKernels, RillsFormAtTheCriticalShearStress) {
    const double k = 12.0, kSt = 20.0, y = 0.01, s = 0.3;
    // About 4.11 here. Equality must count as forming rills, so this product has to round exactly
    // as the kernel's does; reordering its factors on one side can break the first check.
    const double tau = std::pow(k / kSt, 1.5) * y * 9815.0 * s * s;
    EXPECT_TRUE(RillsForm(k, kSt, y, s, tau));
    EXPECT_TRUE(RillsForm(k, kSt, y, s, 0.9));
    EXPECT_FALSE(RillsForm(k, kSt, y, s, tau * 1.0001));
}

TEST(SurfaceRoutingKernels, PlanCurvatureOfAQuadraticSurface) {
    // z = a x^2 + b y^2 + c x y + d x + e y on a grid of cs: the formula's
    // finite differences are exact for it.
    const double cs = 10.0;
    const double a = 0.003, b = -0.001, c = 0.002, d = 0.1, e = -0.05;
    double z[3][3];
    for (int r = 0; r < 3; ++r)
        for (int col = 0; col < 3; ++col) {
            const double x = (col - 1) * cs, y = (1 - r) * cs;  // row 0 lies north
            z[r][col] = a * x * x + b * y * y + c * x * y + d * x + e * y;
        }
    const double p = (z[0][1] - z[2][1]) / (2 * cs), q = (z[1][2] - z[1][0]) / (2 * cs);
    const double D = ((z[0][1] + z[2][1]) / 2 - z[1][1]) / (cs * cs);
    const double E = ((z[1][0] + z[1][2]) / 2 - z[1][1]) / (cs * cs);
    const double F = (z[2][0] - z[0][0] + z[0][2] - z[2][2]) / (4 * cs * cs);
    EXPECT_NEAR(PlanCurvature(z, cs), 2 * (D * q * q + E * p * p - F * p * q) / (p * p + q * q), 1e-12);
    // In terms of the surface: p = e, q = d, D = b, E = a, F = c.
    EXPECT_NEAR(PlanCurvature(z, cs), 2 * (b * d * d + a * e * e - c * e * d) / (d * d + e * e), 1e-12);
    const double flat[3][3] = {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}};
    // A flat window has no gradient, so p^2 + q^2 is 0 and the quotient undefined; the kernel must
    // return 0.
    EXPECT_EQ(PlanCurvature(flat, cs), 0.0);
}

TEST(SurfaceRoutingKernels, AspectGivesMainDirectionAndSideShares) {
    double w[9];
    // 350 degrees: main direction 1, clockwise neighbour 2 takes cos(-10) cos(35),
    // counter-clockwise 8 cos(-10) sin(35), all normalised.
    EXPECT_EQ(AspectWeights(350.0, true, true, w), 1);
    const double c0 = std::cos(Deg(-10)), r = c0 * std::cos(Deg(35)), l = c0 * std::sin(Deg(35));
    const double sum = c0 + r + l;
    EXPECT_NEAR(w[1], c0 / sum, 1e-4);
    EXPECT_NEAR(w[2], r / sum, 1e-4);
    EXPECT_NEAR(w[8], l / sum, 1e-4);
    // The ratio of the side shares does not depend on the normalisation, so it tests the 35 degree
    // split by itself.
    EXPECT_NEAR(w[2] / w[8], 1.0 / std::tan(Deg(35)), 1e-3);
    // Single-direction methods and a convex cell keep the main direction only.
    struct Case {
        double angle;
        int main;
    };
    // Sectors are 45 degrees wide and centred on their direction; a lower bound belongs to its
    // sector, and 337.5 wraps round to 1.
    for (const Case& k : std::vector<Case>{{0, 1}, {22.4, 1}, {22.5, 2}, {90, 3}, {200, 5}, {337.4, 8}, {337.5, 1}, {359.9, 1}}) {
        EXPECT_EQ(AspectWeights(k.angle, false, false, w), k.main) << k.angle;
        EXPECT_EQ(w[k.main], 1.0);
    }
    // The array is reused from the calls above, so the zeros below also require old shares to be
    // cleared. 100 degrees lies in sector 3, with 2 and 4 as its neighbours.
    AspectWeights(100.0, true, false, w);
    EXPECT_EQ(w[2], 0.0);
    EXPECT_EQ(w[4], 0.0);
    EXPECT_GT(w[3], 0.0);
}

TEST(SurfaceRoutingKernels, TiedSlopesTakeTheAspectOfCentralDifferences) {
    const double cs = 5.0;
    // Lower to the east only: east is 90 degrees; west 270; north-south ties.
    EXPECT_NEAR(AspectFromCentralDifferences(10, 9, 10, 11, cs), 90.0, 1e-9);
    EXPECT_NEAR(AspectFromCentralDifferences(10, 11, 10, 9, cs), 270.0, 1e-9);
    EXPECT_EQ(AspectFromCentralDifferences(9, 10, 11, 10, cs), 0.0);
    EXPECT_EQ(AspectFromCentralDifferences(11, 10, 9, 10, cs), 180.0);
    // Falling equally to north and east: 45 degrees.
    EXPECT_NEAR(AspectFromCentralDifferences(9, 9, 11, 11, cs), 45.0, 1e-9);
}

TEST(SurfaceRoutingKernels, StableStepFromWetDirections) {
    const double w[9] = {0, 0.5, 0.5, 0, 0, 0, 0, 0, 0.00001};
    const double v[9] = {0, 0.2, 0.5, 3.0, 0, 0, 0, 0, 9.0};
    // Direction 1 allows 10 / 0.2 = 50 s and direction 2 allows 20 s. Direction 3 has no share and
    // direction 8 only 0.00001, so their high velocities must not shorten the step.
    EXPECT_DOUBLE_EQ(CellStableStep(w, v, 10.0, 1e36), 10.0 / 0.5);
    const double still[9] = {};
    // Without movement no direction sets a limit, and the start value passed in comes back.
    EXPECT_EQ(CellStableStep(w, still, 10.0, 1e36), 1e36);
}

}  // namespace
}  // namespace fluvor
