// The soil step of 10-layer loam columns with and without heat transfer: one
// hourly water inner step per column, and with heat the two implicit heat
// sub-steps the longest heat step (1800 s) asks for, in frost so the freezing
// curve is evaluated. Columns are spread over the threads as the soil model
// spreads its rows. Reported as columns per second (items) at 1 and 4
// threads; goals: heat costs at most twice the water step, and 4 threads run
// at least 0.8 x 4 times as many columns as one. heat:2 adds a pack of five
// snow layers on each column (its water through the layers, then melt-out,
// densification and merging) ahead of the water step; goal: at most 1.5 x
// the heated column without snow.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <memory>
#include <vector>

#include "unit/unsatzone/column_fixture.h"
#include "unsatzone/column_inner_step.h"
#include "unsatzone/heat_transfer.h"
#include "unsatzone/layered_snow.h"
#include "unsatzone/layered_snow_column.h"

namespace {

using fluvor::test::Column;

constexpr int kColumns = 4096;

struct HeatedColumn : Column {
    HeatedColumn()
        : Column(std::vector<double>{0.05, 0.1, 0.1, 0.15, 0.2, 0.2, 0.3, 0.3, 0.4, 0.5},
                 std::vector<double>(10, 2.9e-6)),
          extraS(16 * dzS.size(), 0.0) {
        const auto at = [&](int k) { return extraS.data() + static_cast<std::size_t>(k) * dzS.size() + kPad; };
        a.dz = dz, a.z = z, a.thetaSat = thetaSat, a.thetaRes = thetaRes, a.theta = theta, a.thetaOld = thetaOld,
        a.thetaMean = thetaMean, a.h = h, a.suctionOld = suctionOld, a.q = q, a.qi = qi, a.inf = inf, a.exf = exf,
        a.ksat = ksat, a.qb = qb, a.qd = at(0), a.qt = tr, a.qe = es, a.w = w, a.capacity = cap,
        a.rootFraction = root, a.withdrawals = withdraw, a.weights = weight, a.thetaFc = at(1), a.riverConc = conc;
        heat = {at(2), fu, at(3), at(4), at(5), at(6), at(7), at(8), at(9), at(10), at(11), at(12), at(13)};
        for (int k = 1; k <= N; ++k) {
            SetTheta(k, 0.30 + 0.005 * k);
            soil.DryThermalConduct[static_cast<std::size_t>(k)] = 2.5;
            soil.DryDensity[static_cast<std::size_t>(k)] = 1500;
            soil.DryHeatCapacity[static_cast<std::size_t>(k)] = 800;
            soil.BuildFreezingTables(k, 1.22);
            heat.T[k] = 1.0 - 0.1 * k;
        }
        factors = fluvor::MakeSaturatedConductivityFactors(soil, 0.5562);
        lambdaS = soil.DryThermalConduct;
        in.soil = &soil;
        in.dz = dz, in.theta = theta, in.thetaRes = thetaRes, in.thetaSat = thetaSat;
        in.lambdaS = lambdaS.data(), in.Ps = factors.Ps.data(), in.Pw = factors.Pw.data();
        in.w = w, in.q = q;
        in.tAir = in.tSurface = -8;
        in.tLower = 3;
        state.groundwaterLevel = N;
        state.groundwaterDistance = -(z[0] - z[N]);
        view.groundwaterLevel = N;
        view.groundwaterDistance = state.groundwaterDistance;
    }
    // Five snow layers of 20 mm at -4 degC, 0.08 m each.
    void MakeSnow() {
        snow.layerCount = kSnow;
        for (auto* v : {&snow.thickness, &snow.DryDensity, &snow.alpha, &snow.Par_n, &snow.Par_m, &snow.theta_sat})
            v->assign(kSnow + 1, 0.0);
        for (int k = 1; k <= kSnow; ++k) {
            const auto i = static_cast<std::size_t>(k);
            snow.thickness[i] = 0.1, snow.DryDensity[i] = 250, snow.alpha[i] = 2, snow.Par_n[i] = 2;
            snow.Par_m[i] = 0.5, snow.theta_sat[i] = 0.9;
            solid[i] = 20, liquid[i] = 0, density[i] = 0.25, temperature[i] = -4, thick[i] = 0.08;
        }
    }
    double SnowPass(double input) {
        fluvor::SnowWaterConstants k;
        fluvor::SnowPackLevels p{kSnow, solid.data(), liquid.data(), temperature.data(), drained.data()};
        double release = fluvor::PercolateThroughSnow(k, p, input);
        for (int m = 1; m <= kSnow; ++m) {
            const auto i = static_cast<std::size_t>(m);
            thetaSnow[i] = (solid[i] + liquid[i]) / (thick[i] * 1000);
            fuSnow[i] = liquid[i] / (solid[i] + liquid[i]);
        }
        fluvor::SnowRetentionParameters r;
        r.snow = &snow;
        release += fluvor::ComputeSnowLayerRetention(r, kSnow, solid.data(), liquid.data(), density.data(),
                                                     thetaSnow.data() + kSnow, snow.theta_sat.data() + kSnow,
                                                     thick.data() + kSnow, fuSnow.data() + kSnow,
                                                     temperature.data() + kSnow);
        // The pack stays as it was for the next step.
        for (int m = 1; m <= kSnow; ++m) {
            const auto i = static_cast<std::size_t>(m);
            solid[i] = 20, liquid[i] = 0, density[i] = 0.25, temperature[i] = -4, thick[i] = 0.08;
        }
        return release;
    }
    void Step(bool withHeat, bool withSnow = false) {
        fluvor::InnerStepInput water;
        water.step = 3600;
        water.waterInput = withSnow ? SnowPass(0.2) : 0.2;
        fluvor::RunInnerStep(view, water, state, a);
        if (!withHeat) return;
        fluvor::HeatConstants constants;
        for (int n = 0; n < 2; ++n) fluvor::RunHeatSubStep(N, in, heat, 1800, constants);
    }
    static constexpr int kSnow = 5;
    fluvor::SoilTableEntry snow;
    std::vector<double> solid = std::vector<double>(kSnow + 1), liquid = solid, density = solid, temperature = solid,
                        thick = solid, thetaSnow = solid, fuSnow = solid, drained = solid;
    std::vector<double> extraS, lambdaS;
    fluvor::InnerStepArrays a{};
    fluvor::InnerStepState state;
    fluvor::HeatColumnArrays heat{};
    fluvor::HeatColumnInput in;
    fluvor::SaturatedConductivityFactors factors;
};

void SoilStep(benchmark::State& st) {
    const bool withHeat = st.range(0) != 0;
    const bool withSnow = st.range(0) == 2;
    const int threads = static_cast<int>(st.range(1));
    omp_set_num_threads(threads);
    std::vector<std::unique_ptr<HeatedColumn>> columns;
    for (int i = 0; i < kColumns; ++i) {
        columns.push_back(std::make_unique<HeatedColumn>());
        if (withSnow) columns.back()->MakeSnow();
    }
    for (auto _ : st) {
#pragma omp parallel for schedule(runtime)
        for (int i = 0; i < kColumns; ++i) columns[static_cast<std::size_t>(i)]->Step(withHeat, withSnow);
    }
    benchmark::DoNotOptimize(columns[0]->heat.T[1]);
    st.SetItemsProcessed(st.iterations() * kColumns);
}

}  // namespace

BENCHMARK(SoilStep)->ArgsProduct({{0, 1, 2}, {1, 4}})->ArgNames({"heat", "threads"})->UseRealTime();
