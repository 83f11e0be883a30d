// Heat conduction and freezing in a soil column, against analytic solutions
// computed here: the damped daily temperature wave, the erfc step response,
// Stefan's freezing front, energy conservation of the advective scheme, and
// the tridiagonal solver against Gaussian elimination.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "tables/soil_table_entry.h"
#include "unit/unsatzone/column_fixture.h"
#include "unsatzone/heat_transfer.h"

namespace fluvor {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDay = 86400;

// A uniform column of N layers with its heat arrays; every array is
// addressable from -2 to N + 2 through a pointer at index 0.
struct HeatColumn {
    static constexpr int kPad = 2;
    HeatColumn(int layers, double thickness, test::SoilParameters p, double water)
        : N(layers), soil(test::MakeSoil(std::vector<double>(static_cast<std::size_t>(layers), thickness),
                                         std::vector<double>(static_cast<std::size_t>(layers), 1e-5), p)) {
        for (int k = 1; k <= N; ++k) {
            soil.DryThermalConduct[static_cast<std::size_t>(k)] = lambdaDry;
            soil.DryDensity[static_cast<std::size_t>(k)] = rhoDry;
            soil.DryHeatCapacity[static_cast<std::size_t>(k)] = cDry;
            soil.BuildFreezingTables(k, 1.22);
        }
        factors = MakeSaturatedConductivityFactors(soil, constants.lambdaWater);
        for (auto* v : {&dzV, &thetaV, &resV, &satV, &lsV, &TV, &fuV, &dfuV, &lambdaV, &CV, &qhV, &dTV, &tNewV,
                        &aV, &bV, &cV, &dV, &xV, &wV, &qV})
            v->assign(static_cast<std::size_t>(N + 2 * kPad + 2), 0.0);
        for (int k = 1; k <= N; ++k) {
            At(dzV)[k] = thickness;
            At(thetaV)[k] = water;
            At(resV)[k] = p.thetaRes;
            At(satV)[k] = p.thetaSat;
            At(lsV)[k] = lambdaDry;
        }
        in.soil = &soil;
        in.dz = At(dzV), in.theta = At(thetaV), in.thetaRes = At(resV), in.thetaSat = At(satV);
        in.lambdaS = At(lsV), in.Ps = factors.Ps.data(), in.Pw = factors.Pw.data();
        in.w = At(wV), in.q = At(qV);
        arrays = {At(TV), At(fuV), At(dfuV), At(lambdaV), At(CV), At(qhV), At(dTV), At(tNewV),
                  At(aV), At(bV),  At(cV),   At(dV),      At(xV)};
    }
    double* At(std::vector<double>& v) { return v.data() + kPad; }
    double* T() { return arrays.T; }
    // Depth of the centre of layer k below the surface.
    double Centre(int k) const { return (k - 0.5) * in.dz[1]; }
    void Step(double seconds) { RunHeatSubStep(N, in, arrays, seconds, constants); }

    // Conductivity and heat capacity of an unfrozen layer (fu = 1) at water
    // content theta, from the mixing formula of the soil physics.
    double ThawedConductivity(double theta, double n) const {
        const double f = 1 - n + theta, air = n - theta;
        return f * std::pow(lambdaDry, (1 - n) / f) * std::pow(constants.lambdaWater, theta / f) + 0.0262 * air;
    }
    double ThawedCapacity(double theta) const { return rhoDry * cDry + 1000 * 4187 * theta; }

    int N;
    double lambdaDry = 2.5, rhoDry = 1500, cDry = 800;
    HeatConstants constants;
    SoilTableEntry soil;
    SaturatedConductivityFactors factors;
    std::vector<double> dzV, thetaV, resV, satV, lsV, TV, fuV, dfuV, lambdaV, CV, qhV, dTV, tNewV, aV, bV, cV, dV, xV,
        wV, qV;
    HeatColumnInput in;
    HeatColumnArrays arrays{};
};

// A daily sine at the surface of a deep uniform column: amplitude
// A0 exp(-z/d) and lag z/(d omega) with the damping depth d = sqrt(2 kappa /
// omega), kappa = lambda / C of the column.
TEST(HeatTransfer, DailySurfaceWaveIsDampedAndDelayedWithDepth) {
    const double theta = 0.25, mean = 10, A0 = 5, dt = 900;
    HeatColumn col(40, 0.05, {}, theta);
    col.constants.method = 11;
    const double omega = 2 * kPi / kDay;
    const double kappa = col.ThawedConductivity(theta, 0.43) / col.ThawedCapacity(theta);
    const double d = std::sqrt(2 * kappa / omega);
    for (int k = 1; k <= col.N; ++k) col.T()[k] = mean;
    col.in.tLower = mean;
    const int perDay = static_cast<int>(kDay / dt), days = 8;
    // Fourier sums over the last day of the layers with centres in 0.1..0.3 m.
    std::vector<double> sinSum(static_cast<std::size_t>(col.N) + 1), cosSum(sinSum.size());
    for (int n = 1; n <= days * perDay; ++n) {
        const double t = n * dt;
        col.in.tSurface = col.in.tAir = mean + A0 * std::sin(omega * t);
        col.Step(dt);
        if (n > (days - 1) * perDay)
            for (int k = 1; k <= col.N; ++k) {
                sinSum[static_cast<std::size_t>(k)] += (col.T()[k] - mean) * std::sin(omega * t) * 2 / perDay;
                cosSum[static_cast<std::size_t>(k)] += (col.T()[k] - mean) * std::cos(omega * t) * 2 / perDay;
            }
    }
    for (int k = 3; k <= 6; ++k) {
        const double z = col.Centre(k);
        const double s = sinSum[static_cast<std::size_t>(k)], c = cosSum[static_cast<std::size_t>(k)];
        const double amplitude = std::hypot(s, c);
        const double lagSeconds = -std::atan2(c, s) / omega;
        EXPECT_NEAR(amplitude, A0 * std::exp(-z / d), 0.1 * A0 * std::exp(-z / d)) << "depth " << z;
        EXPECT_NEAR(lagSeconds, z / (d * omega), 3600) << "depth " << z;
    }
}

// A surface step from T0 to T1 at t = 0: T = T0 + (T1 - T0) erfc(z / (2
// sqrt(kappa t))); the explicit (limited) and the implicit scheme agree.
TEST(HeatTransfer, SurfaceStepFollowsErfcInBothSchemes) {
    const double theta = 0.2, T0 = 2, T1 = 12, dt = 300, duration = 2 * kDay;
    std::vector<double> result[2];
    for (int pass = 0; pass < 2; ++pass) {
        HeatColumn col(40, 0.05, {}, theta);
        col.constants.method = pass == 0 ? 1 : 11;
        const double kappa = col.ThawedConductivity(theta, 0.43) / col.ThawedCapacity(theta);
        for (int k = 1; k <= col.N; ++k) col.T()[k] = T0;
        col.in.tLower = T0;
        col.in.tSurface = col.in.tAir = T1;
        for (int n = 0; n < static_cast<int>(duration / dt); ++n) col.Step(dt);
        for (int k : {3, 6}) {
            const double z = col.Centre(k);
            const double expected = T0 + (T1 - T0) * std::erfc(z / (2 * std::sqrt(kappa * duration)));
            EXPECT_NEAR(col.T()[k], expected, 0.2) << "method " << col.constants.method << " depth " << z;
            result[pass].push_back(col.T()[k]);
        }
    }
    for (std::size_t i = 0; i < result[0].size(); ++i) EXPECT_NEAR(result[0][i], result[1][i], 0.1);
}

// The explicit scheme given a step far beyond what it holds (six hours on 5
// cm layers, whose bound is about half an hour) takes it in pieces within
// its bound: the surface step still follows erfc, and no layer leaves the
// range of the surface and the initial temperatures (taken whole, the step
// drove the layers thousands of degrees out of it).
TEST(HeatTransfer, ExplicitSchemeTakesAStepBeyondItsBoundInPiecesItHolds) {
    const double theta = 0.2, T0 = 2, T1 = 12, dt = 6 * 3600, duration = 2 * kDay;
    HeatColumn col(40, 0.05, {}, theta);
    col.constants.method = 1;
    const double kappa = col.ThawedConductivity(theta, 0.43) / col.ThawedCapacity(theta);
    ASSERT_GT(dt, 5 * 0.05 * 0.05 / (2 * kappa));
    for (int k = 1; k <= col.N; ++k) col.T()[k] = T0;
    col.in.tLower = T0;
    col.in.tSurface = col.in.tAir = T1;
    for (int n = 0; n < static_cast<int>(duration / dt); ++n) col.Step(dt);
    for (int k = 1; k <= col.N; ++k) {
        EXPECT_GE(col.T()[k], T0) << k;
        EXPECT_LE(col.T()[k], T1) << k;
    }
    for (int k : {3, 6}) {
        const double z = col.Centre(k);
        EXPECT_NEAR(col.T()[k], T0 + (T1 - T0) * std::erfc(z / (2 * std::sqrt(kappa * duration))), 0.2) << z;
    }
}

// The bound of the explicit scheme by hand: layer k holds C dz / (g_upper +
// g_lower), g = 2 lambda / dz at the surface and the bottom and lambda[k] /
// ((dz[k] + dz[k+1]) / 2) between layers k and k + 1.
TEST(HeatTransfer, ExplicitStableStepByHand) {
    const double lambda[4] = {0, 1, 2, 4}, dz[4] = {0, 0.1, 0.2, 0.1}, C[4] = {0, 2e6, 1e6, 3e6};
    // g: surface 20, 1|2 1/0.15, 2|3 2/0.15, bottom 80. Layers: 2e5 / (20 +
    // 6.67) = 7500 s, 2e5 / 20 = 10000 s, 3e5 / (13.33 + 80) = 3214.29 s.
    EXPECT_NEAR(ExplicitStableStep(0, 3, lambda, C, dz), 9e5 / 280, 1e-9);
    // Without the bottom layer's tight bound the first layer limits.
    EXPECT_NEAR(ExplicitStableStep(0, 2, lambda, C, dz), 2e5 / (20 + 1 / 0.15), 1e-9);
    // A uniform column inside: dz^2 C / (2 lambda).
    const double u[6] = {0, 1, 1, 1, 1, 1}, d[6] = {0, 0.05, 0.05, 0.05, 0.05, 0.05},
                 c[6] = {0, 2e6, 2e6, 1e6, 2e6, 2e6};
    EXPECT_NEAR(ExplicitStableStep(0, 5, u, c, d), 0.05 * 0.05 * 1e6 / 2, 1e-9);
}

// Snow layers at the indices -S+1..0 on top of the soil conduct as part of
// the column: with snow of the soil's own dry material the surface step
// reaches through the pack into the soil as erfc(z / (2 sqrt(kappa t))) of
// the depth below the snow surface, in both schemes. Dry layers: lambda =
// (1 - n) lambda_s + n lambda_air, C = rho_s c_s.
TEST(HeatTransfer, SurfaceStepReachesThroughSnowLayersIntoTheSoil) {
    constexpr int S = 5, N = 30;
    const double dz = 0.02, n = 0.5, lambdaS = 0.5, rho = 300, c = 2000, T0 = -2, T1 = -12, dt = 120;
    const double duration = 0.5 * kDay;
    const std::string dry = "DryDensity = 300; DryHeatCapacity = 2000; DryThermalConduct = 0.5;";
    const test::SoilParameters p{n, 0, 2, 2};
    SoilTableEntry soil = test::MakeSoil(std::vector<double>(N, dz), std::vector<double>(N, 1e-5), p, dry);
    SoilTableEntry snow = test::MakeSoil(std::vector<double>(S, dz), std::vector<double>(S, 1e-4), p, dry);
    for (int k = 1; k <= N; ++k) soil.BuildFreezingTables(k, 1.22);
    for (int k = 1; k <= S; ++k) snow.BuildFreezingTables(k, 1.22);
    const double kappa = ((1 - n) * lambdaS + n * kAirConductivity) / (rho * c);
    for (const int method : {1, 11}) {
        std::vector<std::vector<double>> v(22, std::vector<double>(N + 2 * S + 6, 0.0));
        const auto at = [&](int i) { return v[static_cast<std::size_t>(i)].data() + S + 2; };
        HeatColumnInput in;
        in.soil = &soil, in.snow = &snow, in.S = S, in.first = -S;
        in.dz = at(0), in.theta = at(1), in.thetaRes = at(2), in.thetaSat = at(3), in.lambdaS = at(4);
        in.Ps = at(5), in.Pw = at(6), in.w = at(7), in.q = at(8);
        HeatColumnArrays w{at(9), at(10), at(11), at(12), at(13), at(14), at(15), at(16), at(17), at(18), at(19),
                           at(20), at(21)};
        for (int k = -S + 1; k <= N; ++k) {
            at(0)[k] = dz, at(3)[k] = n, at(4)[k] = lambdaS;
            w.T[k] = T0;
        }
        HeatConstants h;
        h.method = method;
        in.tLower = T0;
        in.tSurface = in.tAir = T1;
        for (int step = 0; step < static_cast<int>(duration / dt); ++step) RunHeatSubStep(N, in, w, dt, h);
        // Layer centres below the snow surface: snow layer -S+1 at dz/2.
        for (int k : {-3, 0, 2, 5}) {
            const double z = (k + S - 0.5) * dz;
            const double expected = T0 + (T1 - T0) * std::erfc(z / (2 * std::sqrt(kappa * duration)));
            EXPECT_NEAR(w.T[k], expected, 0.15) << "method " << method << " layer " << k;
        }
    }
}

// Freezing from a surface held below 0 into wet soil at the freezing point:
// the front (half the water frozen) follows Stefan's sqrt(2 lambda_f |Ts| t /
// (L rho_w theta)), lambda_f the conductivity of the frozen soil.
TEST(HeatTransfer, FreezingFrontFollowsStefan) {
    const double theta = 0.3, Ts = -5, dt = 900, duration = 30 * kDay;
    test::SoilParameters sand{0.43, 0.005, 14.5, 2.68};
    HeatColumn col(40, 0.05, sand, theta);
    col.constants.method = 11;
    for (int k = 1; k <= col.N; ++k) col.T()[k] = 0;
    col.in.tLower = 0;
    col.in.tSurface = col.in.tAir = Ts;
    for (int n = 0; n < static_cast<int>(duration / dt); ++n) col.Step(dt);
    // The unfrozen fractions of the final temperatures.
    col.soil.GetUnfrozenFractions(0, col.arrays.fu, nullptr, col.T(), col.in.theta, col.in.thetaRes,
                                  col.in.thetaSat);
    double front = -1;
    for (int k = 1; k < col.N; ++k) {
        const double f1 = col.arrays.fu[k], f2 = col.arrays.fu[k + 1];
        if (f1 <= 0.5 && f2 > 0.5) front = col.Centre(k) + (0.5 - f1) / (f2 - f1) * 0.05;
    }
    const double n = 0.43, f = 1 - n + theta, air = n - theta;
    const double lambdaFrozen = f * std::pow(col.lambdaDry, (1 - n) / f) *
                                    std::pow(col.constants.lambdaIce, theta / f) + 0.0262 * air;
    const double stefan = std::sqrt(2 * lambdaFrozen * std::fabs(Ts) * duration / (334000 * 1000 * theta));
    EXPECT_NEAR(front, stefan, 0.15 * stefan);
}

// Water moving down through a column of poor conductivity carries the surface
// temperature in: the heat the column gains equals what the water brings in
// at the top minus what leaves at the bottom, plus the macropore water's
// heat and what is conducted across the two boundaries.
TEST(HeatTransfer, AdvectionConservesEnergy) {
    const double theta = 0.3, T0 = 4, Ts = 14, Tw = 20, dt = 600, v = 2e-6, macro = 1e-8, dz = 0.05;
    HeatColumn col(20, dz, {}, theta);
    col.constants.method = 12;
    for (int k = 1; k <= col.N; ++k) col.At(col.lsV)[k] = 1e-6;
    col.constants.lambdaWater = col.constants.lambdaIce = 1e-6;
    for (int k = 0; k <= col.N; ++k) col.At(col.qV)[k] = -v;
    col.At(col.wV)[5] = macro;
    for (int k = 1; k <= col.N; ++k) col.T()[k] = T0;
    col.in.tLower = T0;
    col.in.tSurface = col.in.tAir = Ts;
    col.in.tWater = Tw;
    double brought = 0;
    const int N = col.N;
    for (int n = 0; n < 200; ++n) {
        col.Step(dt);
        const double* T = col.T();
        const double* lambda = col.arrays.lambda;
        brought += dt * (kWaterVolumetricCapacity * (v * (Ts - T[N]) + macro * (Tw - T[5])) +
                         2 * lambda[1] / dz * (Ts - T[1]) + 2 * lambda[N] / dz * (T0 - T[N]));
    }
    double gained = 0;
    for (int k = 1; k <= N; ++k) gained += col.arrays.C[k] * dz * (col.T()[k] - T0);
    EXPECT_NEAR(gained, brought, 1e-9 * std::fabs(brought));
    // The front travels v cw / C: about 0.42 m in the 200 steps. Above it
    // the column is near Ts, well below it still near T0.
    const double front = v * kWaterVolumetricCapacity / col.arrays.C[10] * 200 * dt;
    EXPECT_NEAR(front, 0.42, 0.05);
    EXPECT_GT(col.T()[2], T0 + 0.9 * (Ts - T0));
    EXPECT_LT(col.T()[N], T0 + 0.1 * (Ts - T0));
}

TEST(HeatTransfer, AdvectiveMethodWithoutWaterEqualsConduction) {
    std::vector<double> result[2];
    for (int pass = 0; pass < 2; ++pass) {
        HeatColumn col(10, 0.1, {}, 0.3);
        col.constants.method = pass == 0 ? 11 : 12;
        for (int k = 1; k <= col.N; ++k) col.T()[k] = 1 + 0.3 * k;
        col.in.tLower = 6;
        col.in.tSurface = col.in.tAir = -3;
        col.in.tWater = 25;
        for (int n = 0; n < 50; ++n) col.Step(1800);
        result[pass].assign(col.T() + 1, col.T() + col.N + 1);
    }
    EXPECT_EQ(result[0], result[1]);
}

// A zero heat flux at the bottom makes the boundary temperature that of layer
// N; a column between equal temperatures stays at them.
TEST(HeatTransfer, ZeroBottomHeatFluxInsulates) {
    HeatColumn col(8, 0.1, {}, 0.25);
    for (int k = 1; k <= col.N; ++k) col.T()[k] = 7;
    col.in.heatFluxBoundary = true;
    col.in.lowerHeatFlux = 0;
    col.in.tLower = -50;  // not used with the flux boundary
    col.in.tSurface = col.in.tAir = 7;
    for (int n = 0; n < 20; ++n) col.Step(3600);
    for (int k = 1; k <= col.N; ++k) EXPECT_NEAR(col.T()[k], 7, 1e-12);
    EXPECT_DOUBLE_EQ(LowerBoundaryFromHeatFlux(0, 0.1, 1.3, 4.5), 4.5);
    EXPECT_DOUBLE_EQ(LowerBoundaryFromHeatFlux(0.06, 0.2, 1.5, 4.5), 4.5 + 0.2 * 0.06 / 3);
}

// Dense Gaussian elimination with partial pivoting, for the reference.
std::vector<double> DenseSolve(std::vector<std::vector<double>> A, std::vector<double> y) {
    const std::size_t n = y.size();
    for (std::size_t col = 0; col < n; ++col) {
        std::size_t pivot = col;
        for (std::size_t r = col + 1; r < n; ++r)
            if (std::fabs(A[r][col]) > std::fabs(A[pivot][col])) pivot = r;
        std::swap(A[col], A[pivot]);
        std::swap(y[col], y[pivot]);
        for (std::size_t r = col + 1; r < n; ++r) {
            const double m = A[r][col] / A[col][col];
            for (std::size_t c = col; c < n; ++c) A[r][c] -= m * A[col][c];
            y[r] -= m * y[col];
        }
    }
    std::vector<double> x(n);
    for (std::size_t i = n; i-- > 0;) {
        double s = y[i];
        for (std::size_t c = i + 1; c < n; ++c) s -= A[i][c] * x[c];
        x[i] = s / A[i][i];
    }
    return x;
}

TEST(HeatTransfer, ThomasSolverEqualsDenseSolveOnDiagonallyDominantSystems) {
    std::mt19937 gen(7);
    std::uniform_real_distribution<double> u(-1, 1);
    for (int size : {1, 2, 3, 7, 25}) {
        for (int trial = 0; trial < 5; ++trial) {
            const int from = -2, to = from + size - 1;
            std::vector<double> a(40), b(40), c(40), d(40), x(40);
            const int o = 5;  // array index of row `from` is o
            std::vector<std::vector<double>> A(static_cast<std::size_t>(size),
                                               std::vector<double>(static_cast<std::size_t>(size), 0));
            std::vector<double> y(static_cast<std::size_t>(size));
            for (int i = 0; i < size; ++i) {
                const auto s = static_cast<std::size_t>(i);
                a[s + o] = i > 0 ? u(gen) : 0;
                c[s + o] = i < size - 1 ? u(gen) : 0;
                b[s + o] = (std::fabs(a[s + o]) + std::fabs(c[s + o]) + 0.1 + std::fabs(u(gen))) * (u(gen) < 0 ? -1 : 1);
                d[s + o] = 10 * u(gen);
                if (i > 0) A[s][s - 1] = a[s + o];
                A[s][s] = b[s + o];
                if (i < size - 1) A[s][s + 1] = c[s + o];
                y[s] = d[s + o];
            }
            SolveTridiagonal(from, to, a.data() + o - from, b.data() + o - from, c.data() + o - from,
                             d.data() + o - from, x.data() + o - from);
            const std::vector<double> expected = DenseSolve(A, y);
            for (int i = 0; i < size; ++i)
                EXPECT_NEAR(x[static_cast<std::size_t>(i + o)], expected[static_cast<std::size_t>(i)],
                            1e-12 * (1 + std::fabs(expected[static_cast<std::size_t>(i)])))
                    << "size " << size << " row " << i;
        }
    }
}

TEST(HeatTransfer, ConductivityCasesOfTheMixingFormula) {
    HeatConstants h;
    const double n = 0.4, ls = 2.0;
    struct Case {
        double theta, fu, expected;
    };
    const double Ps = std::pow(ls, 1 - n), Pw = std::pow(h.lambdaWater, n);
    const double f = 1 - n + 0.2;
    const Case cases[] = {
        // unsaturated, thawed: no ice factor
        {0.2, 1.0, f * std::pow(ls, (1 - n) / f) * std::pow(h.lambdaWater, 0.2 / f) + 0.0262 * 0.2},
        // unsaturated, partly frozen
        {0.2, 0.5,
         f * std::pow(ls, (1 - n) / f) * std::pow(h.lambdaWater, 0.5 * 0.2 / f) *
                 std::pow(h.lambdaIce, 0.5 * 0.2 / f) + 0.0262 * 0.2},
        // nearly saturated and thawed: the two saturated factors
        {0.395, 1.0, Ps * Pw},
        // nearly saturated and frozen
        {0.395, 0.2, Ps * std::pow(h.lambdaWater, 0.2 * 0.395) * std::pow(h.lambdaIce, 0.8 * 0.395)},
    };
    for (const Case& c : cases) {
        double lambda[6], fu[6], theta[6], sat[6], lsA[6], PsA[6], PwA[6];
        for (int k = 0; k < 6; ++k) fu[k] = c.fu, theta[k] = c.theta, sat[k] = n, lsA[k] = ls, PsA[k] = Ps, PwA[k] = Pw;
        // Two absent snow layers above (S = 3, first = -1): marked missing.
        ComputeThermalConductivity(-1, 3, 3, lambda + 2, fu + 2, theta + 2, sat + 2, lsA + 2, PsA + 2, PwA + 2, h);
        EXPECT_EQ(lambda[0], kHeatNodata);
        EXPECT_EQ(lambda[1], kHeatNodata);
        for (int k = 2; k < 6; ++k) EXPECT_NEAR(lambda[k], c.expected, 1e-12) << c.theta << " " << c.fu;
    }
}

// Two horizons of different dry conductivity near saturation: each layer
// uses its own saturated factors.
TEST(HeatTransfer, SaturatedFactorsBelongToEachLayer) {
    SoilTableEntry soil = test::MakeSoil({0.1, 0.1}, {1e-5, 1e-5});
    soil.DryThermalConduct = {0.8, 0.8, 3.0};
    const SaturatedConductivityFactors f = MakeSaturatedConductivityFactors(soil, 0.5562);
    const double n = soil.theta_sat[1];
    EXPECT_DOUBLE_EQ(f.Ps[1], std::pow(0.8, 1 - n));
    EXPECT_DOUBLE_EQ(f.Ps[2], std::pow(3.0, 1 - n));
    HeatConstants h;
    double lambda[3], fu[3] = {1, 1, 1}, theta[3] = {n, n, n}, sat[3] = {n, n, n}, ls[3] = {0.8, 0.8, 3.0};
    ComputeThermalConductivity(0, 0, 2, lambda, fu, theta, sat, ls, f.Ps.data(), f.Pw.data(), h);
    EXPECT_NEAR(lambda[1], std::pow(0.8, 1 - n) * std::pow(0.5562, n), 1e-12);
    EXPECT_NEAR(lambda[2], std::pow(3.0, 1 - n) * std::pow(0.5562, n), 1e-12);
}

TEST(HeatTransfer, LatentTermOnlyForWaterAboveResidual) {
    HeatConstants h;
    double theta[4] = {0, 0.3, 0.05, 0.04}, res[4] = {0, 0.05, 0.05, 0.05}, dfu[4] = {0, 0.2, 0.2, 0.2};
    ComputeLatentHeatCapacity(0, 3, theta, res, dfu, h);
    EXPECT_DOUBLE_EQ(dfu[1], 334000 * 1000 * 0.25 * 0.2);
    EXPECT_EQ(dfu[2], 0);
    EXPECT_EQ(dfu[3], 0);
}

TEST(HeatTransfer, ExplicitSurfaceFluxAndLimiter) {
    // Without a surface temperature the flux uses nf * T_air.
    double qh[4], lambda[4] = {0, 1, 1, 1}, dz[4] = {0, 0.1, 0.1, 0.1}, T[4] = {0, 2, 2, 2};
    ComputeHeatFluxes(0, 3, qh, lambda, dz, T, 2, 10, 0.5, kHeatNodata);
    EXPECT_DOUBLE_EQ(qh[0], -2 * 1 / 0.1 * (0.5 * 10 - 2));
    EXPECT_DOUBLE_EQ(qh[1], 0);
    EXPECT_DOUBLE_EQ(qh[3], 0);
    // A far too long step would warm layer 1 above the air: the limiter
    // stops it at the air temperature (without n-factor).
    double C[4] = {0, 1e4, 1e4, 1e4}, dT[4], tNew[4] = {0, 2, 2, 2};
    ComputeTemperatureChanges(0, 3, dT, qh, C, dz, 3600);
    EXPECT_GT(2 + dT[1], 10);
    UpdateTemperatures(0, 3, tNew, T, dT, qh, 2, 10, kHeatNodata, true);
    EXPECT_DOUBLE_EQ(tNew[1], 10);
    EXPECT_DOUBLE_EQ(tNew[2], 2);
    // Without the limit the overshoot stays.
    double free[4] = {0, 2, 2, 2};
    UpdateTemperatures(0, 3, free, T, dT, qh, 2, 10, kHeatNodata, false);
    EXPECT_DOUBLE_EQ(free[1], 2 + dT[1]);
}

TEST(HeatTransfer, HeatAndWaterStepCounts) {
    // A quiet day: only the longest step limits.
    EXPECT_EQ(HeatSubStepCount(0, 5, 5, 86400, 60, 1800), 48);
    // A large trial change against a small difference: down to the shortest.
    EXPECT_EQ(HeatSubStepCount(100, 1, 0, 3600, 60, 1800), 60);
    struct Case {
        int H, N, L, H2, N2;
    };
    const Case cases[] = {{2, 1, 2, 2, 2}, {3, 1, 2, 4, 1}, {5, 2, 4, 6, 2}, {1, 3, 6, 3, 3}};
    for (const Case& c : cases) {
        int H = c.H, Nw = c.N;
        CoupleHeatAndWaterSteps(H, Nw, c.L);
        EXPECT_EQ(H, c.H2) << c.H << " " << c.N;
        EXPECT_EQ(Nw, c.N2) << c.H << " " << c.N;
        EXPECT_EQ(H % Nw, 0);
    }
}

TEST(HeatTransfer, ThawDepthAndFrozenThicknessBelowTheTable) {
    // Four 0.5 m layers, surface at 10 m; freezing at 0 in every layer.
    const double hgeo[5] = {10, 9.5, 9, 8.5, 8}, Tf[5] = {0, 0, 0, 0, 0};
    // Thawed top two layers over frozen ones: the crossing lies between the
    // centres 9.25 (T 2) and 8.75 (T -2), at 9.0.
    const double T[5] = {0, 4, 2, -2, -3};
    EXPECT_DOUBLE_EQ(ThawDepth(4, T, Tf, hgeo, -3), -1.0);
    // The bottom layer thawed and the boundary not: the column bottom.
    const double warm[5] = {0, 3, 2, 1, 0.5};
    EXPECT_DOUBLE_EQ(ThawDepth(4, warm, Tf, hgeo, -1), -2.0);
    EXPECT_DOUBLE_EQ(ThawDepth(4, warm, Tf, hgeo, 1), 0.0);
    // Frozen below 9.0 down to the bottom 8.0; a table at 8.5 leaves 0.5 m.
    EXPECT_DOUBLE_EQ(FrozenThicknessBelow(4, T, Tf, hgeo, -3, 5, 8.5), 0.5);
    EXPECT_DOUBLE_EQ(FrozenThicknessBelow(4, T, Tf, hgeo, -3, 5, 12), 1.0);
    // Frozen from the surface (nf Ts -4) down: the whole column below 9.9.
    const double cold[5] = {0, -1, -1, -1, -1};
    EXPECT_NEAR(FrozenThicknessBelow(4, cold, Tf, hgeo, -1, -4, 9.9), 1.9, 1e-12);
}

TEST(HeatTransfer, FreezingTemperatureFromTheUnfrozenTable) {
    // r = 10 steps of 1 degC: the fraction falls to 0.5 at step 3.
    const std::vector<double> fraction = {1, 0.9, 0.7, 0.5, 0.3, 0.2, 0.1, 0.05, 0.02, 0.01, 0};
    EXPECT_DOUBLE_EQ(FreezingTemperature(fraction, 10, 0.5), -3);
    EXPECT_DOUBLE_EQ(FreezingTemperature(fraction, 10, 0.95), -1);
    EXPECT_DOUBLE_EQ(FreezingTemperature(fraction, 10, -1), -10);
}

TEST(HeatTransfer, FreezingTemperatureIsTheFirstStepAtOrBelowTheSaturation) {
    // The unfrozen fractions of sand, loam and clay, searched for saturations
    // across the whole range and beyond it: the temperature of the first step
    // whose fraction is not above the saturation, or the lowest when none is.
    const test::SoilParameters soils[] = {{0.43, 0.045, 14.5, 2.68}, {0.43, 0.078, 3.6, 1.56}, {0.38, 0.068, 0.8, 1.09}};
    for (const test::SoilParameters& p : soils) {
        SoilTableEntry soil = test::MakeSoil({0.5}, {1e-5}, p);
        soil.BuildFreezingTables(1, 1.22);
        const std::vector<double>& f = soil.unfrozenFraction[1];
        const int steps = soil.freezingSteps;
        std::vector<double> saturations = {f[1], f[417], f[static_cast<std::size_t>(steps)]};
        for (double se = -0.05; se <= 1.05; se += 0.0123) saturations.push_back(se);
        for (const double se : saturations) {
            int first = steps;
            for (int j = 1; j <= steps; ++j)
                if (f[static_cast<std::size_t>(j)] <= se) {
                    first = j;
                    break;
                }
            EXPECT_EQ(FreezingTemperature(f, steps, se), -first / (steps / 10.0)) << "alpha " << p.alpha << " se " << se;
        }
    }
}

TEST(HeatTransfer, InitialProfileAndLowerBoundary) {
    const double hgeo[3] = {1000, 999, 997};
    double T[3];
    const double tLower = LowerBoundaryTemperature(12, -0.007, 1000);
    EXPECT_DOUBLE_EQ(tLower, 5);
    InitialTemperatureProfile(2, hgeo, -1, tLower, T);
    EXPECT_DOUBLE_EQ(T[0], 5);
    EXPECT_NEAR(T[1], -1 + (0.5 / 3) * 6, 1e-12);
    EXPECT_NEAR(T[2], -1 + (2.0 / 3) * 6, 1e-12);
}

}  // namespace
}  // namespace fluvor
