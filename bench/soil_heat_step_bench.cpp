// The soil step of 10-layer loam columns with and without heat transfer: one
// hourly water inner step per column, and with heat the two implicit heat
// sub-steps the longest heat step (1800 s) asks for, in frost so the freezing
// curve is evaluated. Columns are spread over the threads as the soil model
// spreads its rows. Reported as columns per second (items) at 1 and 4
// threads; goals: heat costs at most twice the water step, and 4 threads run
// at least 0.8 x 4 times as many columns as one. heat:2 puts a pack of five
// snow layers on top of each column, in its water flow and heat conduction,
// with the layers' retention (melt-out, densification, merging) before and
// after the water step; goal: at most 1.5 x the heated column without snow.
//
// All columns share one soil type and one snow-property table, as the cells of
// one soil type share their table entry in the soil model; the tables are
// built once per process and the columns once per benchmark case, so the
// timed loop holds nothing but the column steps.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <omp.h>

#include <algorithm>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "unit/unsatzone/column_fixture.h"
#include "unsatzone/column_inner_step.h"
#include "unsatzone/heat_transfer.h"
#include "unsatzone/layered_snow.h"

namespace {

using fluvor::test::Column;

constexpr int kColumns = 4096;
constexpr int kSnow = 5;

const std::vector<double>& Thickness() {
    static const std::vector<double> t{0.05, 0.1, 0.1, 0.15, 0.2, 0.2, 0.3, 0.3, 0.4, 0.5};
    return t;
}

// The loam of every column with its heat values and freezing tables, and the
// snow-property table of the five snow levels.
struct SharedTables {
    fluvor::SoilTableEntry soil, snow;
    fluvor::SaturatedConductivityFactors factors, snowFactors;
    SharedTables()
        : soil(fluvor::test::MakeSoil(Thickness(), std::vector<double>(Thickness().size(), 2.9e-6))),
          snow(fluvor::test::MakeSoil(std::vector<double>(kSnow, 0.1), std::vector<double>(kSnow, 1e-4),
                                      {0.9, 0.01, 2, 2})) {
        for (int k = 1; k <= soil.layerCount; ++k) {
            const auto i = static_cast<std::size_t>(k);
            soil.DryThermalConduct[i] = 2.5, soil.DryDensity[i] = 1500, soil.DryHeatCapacity[i] = 800;
            soil.BuildFreezingTables(k, 1.22);
        }
        factors = fluvor::MakeSaturatedConductivityFactors(soil, 0.5562);
        for (int m = 1; m <= kSnow; ++m) {
            const auto i = static_cast<std::size_t>(m);
            snow.DryDensity[i] = 250, snow.DryHeatCapacity[i] = 0, snow.DryThermalConduct[i] = 2.33;
            snow.BuildFreezingTables(m, 1.22);
        }
        snowFactors = fluvor::MakeSaturatedConductivityFactors(snow, 0.5562);
    }
};

const SharedTables& Tables() {
    static const SharedTables tables;
    return tables;
}

struct HeatedColumn : Column {
    explicit HeatedColumn(bool withSnow)
        : Column(Thickness(), std::vector<double>(Thickness().size(), 2.9e-6), {}, "", withSnow ? kSnow : 0),
          extraS(16 * dzS.size(), 0.0) {
        // The column's own copy of the soil type gives way to the shared one.
        soil = fluvor::SoilTableEntry();
        const SharedTables& tables = Tables();
        view.soil = &tables.soil;
        const auto at = [&](int k) {
            return extraS.data() + static_cast<std::size_t>(k) * dzS.size() + kPad + static_cast<std::size_t>(S);
        };
        a.dz = dz, a.z = z, a.thetaSat = thetaSat, a.thetaRes = thetaRes, a.theta = theta, a.thetaOld = thetaOld,
        a.thetaMean = thetaMean, a.h = h, a.suctionOld = suctionOld, a.q = q, a.qi = qi, a.inf = inf, a.exf = exf,
        a.ksat = ksat, a.qb = qb, a.qd = at(0), a.qt = tr, a.qe = es, a.w = w, a.capacity = cap,
        a.rootFraction = root, a.withdrawals = withdraw, a.weights = weight, a.thetaFc = at(1), a.riverConc = conc;
        heat = {at(2), fu, at(3), at(4), at(5), at(6), at(7), at(8), at(9), at(10), at(11), at(12), at(13)};
        lambdaS.assign(dzS.size(), 0.0), Ps = Pw = lambdaS;
        const auto by = [&](std::vector<double>& v) { return v.data() + kPad + S; };
        for (int k = 1; k <= N; ++k) {
            const auto i = static_cast<std::size_t>(k);
            SetTheta(k, 0.30 + 0.005 * k);
            heat.T[k] = 1.0 - 0.1 * k;
            by(lambdaS)[k] = 2.5, by(Ps)[k] = tables.factors.Ps[i], by(Pw)[k] = tables.factors.Pw[i];
        }
        in.soil = &tables.soil;
        in.dz = dz, in.theta = theta, in.thetaRes = thetaRes, in.thetaSat = thetaSat;
        in.lambdaS = by(lambdaS), in.Ps = by(Ps), in.Pw = by(Pw);
        in.w = w, in.q = q;
        in.tAir = in.tSurface = -8;
        in.tLower = 3;
        state.groundwaterLevel = N;
        state.groundwaterDistance = -(z[0] - z[N]);
        view.groundwaterLevel = N;
        view.groundwaterDistance = state.groundwaterDistance;
        if (withSnow) MakeSnow();
    }
    // Five snow layers of 20 mm at -4 degC, 0.08 m each, in the column at
    // the indices -4..0.
    void MakeSnow() {
        const SharedTables& tables = Tables();
        const auto by = [&](std::vector<double>& v) { return v.data() + kPad + S; };
        for (int m = 1; m <= kSnow; ++m) {
            const auto i = static_cast<std::size_t>(m);
            const int k = m - kSnow;
            by(lambdaS)[k] = 2.33, by(Ps)[k] = tables.snowFactors.Ps[i], by(Pw)[k] = tables.snowFactors.Pw[i];
            thetaSat[k] = 0.9, thetaRes[k] = 0.01;
        }
        view.snow = &tables.snow;
        in.snow = &tables.snow;
        in.S = kSnow;
        ResetSnow();
    }
    void ResetSnow() {
        for (int m = 1; m <= kSnow; ++m) {
            const auto i = static_cast<std::size_t>(m);
            const int k = m - kSnow;
            solid[i] = 20, liquid[i] = 0, density[i] = 0.25;
            dz[k] = 0.08, heat.T[k] = -4;
            SetTheta(k, 20 / (0.08 * 1000));
            z[k - 1] = z[k] + dz[k];
        }
        first = -kSnow;
    }
    // One hour of the column: a water inner step with the snow retention
    // before and after it, then the two heat sub-steps.
    void Step(bool withHeat, bool withSnow) {
        fluvor::InnerStepInput water;
        water.step = 3600;
        water.waterInput = 0.2;
        water.first = withSnow ? first : 0;
        in.first = water.first;
        if (withSnow) Retain();
        fluvor::RunInnerStep(view, water, state, a);
        if (withSnow) Retain();
        if (withHeat) {
            fluvor::HeatConstants constants;
            for (int n = 0; n < 2; ++n) fluvor::RunHeatSubStep(N, in, heat, 1800, constants);
        }
        // The pack stays as it was for the next step.
        if (withSnow) ResetSnow();
    }
    // The heat sub-steps the model's rule would give this column for an
    // hour (an explicit trial of the whole hour against the air-surface
    // difference, heat steps between 60 and 1800 s). The timed step runs a
    // fixed two: a larger count here would mean the timing understates what
    // the pack costs in a run.
    int ModelHeatSubSteps(bool withSnow) {
        in.first = withSnow ? first : 0;
        const fluvor::HeatConstants constants;
        std::vector<double> saved(heat.T - S, heat.T + N + 1);
        fluvor::ComputeHeatProperties(N, in, heat, constants);
        fluvor::ComputeHeatFluxes(in.first, N, heat.qh, heat.lambda, dz, heat.T, in.tLower, in.tAir, in.nFactor,
                                  in.tAir);
        fluvor::ComputeTemperatureChanges(in.first, N, heat.dT, heat.qh, heat.C, dz, 3600);
        const int H = fluvor::HeatSubStepCount(heat.dT[in.first + 1], in.tAir, heat.T[in.first + 1], 3600, 60, 1800);
        std::copy(saved.begin(), saved.end(), heat.T - S);
        return H;
    }
    void Retain() {
        fluvor::SnowRetentionParameters r;
        r.snow = &Tables().snow;
        fluvor::ComputeSnowLayerRetention(r, kSnow, solid.data(), liquid.data(), density.data(), theta, thetaSat, dz,
                                          fu, heat.T);
    }
    int first = 0;
    std::vector<double> solid = std::vector<double>(kSnow + 1), liquid = solid, density = solid;
    std::vector<double> extraS, lambdaS, Ps, Pw;
    fluvor::InnerStepArrays a{};
    fluvor::InnerStepState state;
    fluvor::HeatColumnArrays heat{};
    fluvor::HeatColumnInput in;
};

using Columns = std::vector<std::unique_ptr<HeatedColumn>>;

// The columns of one case, built on its first call and kept for the next:
// the library calls a case more than once to settle its iteration count, and
// building the columns costs more than many steps of them.
Columns& ColumnsOf(int heat, int threads, bool withSnow) {
    // Each column's fixture reads a soil type of its own, with its freezing
    // tables, which the column drops for the shared one. glibc would hand the
    // freed top of the heap back to the system after every column and fault
    // it in again for the next: minutes of set-up on a virtual machine.
    static const int keepHeap = mallopt(M_TRIM_THRESHOLD, 1 << 30);
    static_cast<void>(keepHeap);
    static std::map<std::pair<int, int>, Columns> cases;
    Columns& columns = cases[{heat, threads}];
    if (columns.empty())
        for (int i = 0; i < kColumns; ++i) columns.push_back(std::make_unique<HeatedColumn>(withSnow));
    return columns;
}

void SoilStep(benchmark::State& st) {
    const bool withHeat = st.range(0) != 0;
    const bool withSnow = st.range(0) == 2;
    const int threads = static_cast<int>(st.range(1));
    omp_set_num_threads(threads);
    Columns& columns = ColumnsOf(static_cast<int>(st.range(0)), threads, withSnow);
    for (auto _ : st) {
#pragma omp parallel for schedule(runtime)
        for (int i = 0; i < kColumns; ++i) columns[static_cast<std::size_t>(i)]->Step(withHeat, withSnow);
    }
    benchmark::DoNotOptimize(columns[0]->heat.T[1]);
    if (withHeat) st.counters["modelHeatSteps"] = columns[0]->ModelHeatSubSteps(withSnow);
    st.SetItemsProcessed(st.iterations() * kColumns);
}

}  // namespace

// The CPU column counts the whole process, all threads: on a shared machine
// the wall time of 4 threads says more about the other jobs than about the
// step, while the CPU time of 4 threads against that of one (with
// OMP_WAIT_POLICY=passive, so that waiting threads do not spin) shows the
// work the threads add.
BENCHMARK(SoilStep)
    ->ArgsProduct({{0, 1, 2}, {1, 4}})
    ->ArgNames({"heat", "threads"})
    ->UseRealTime()
    ->MeasureProcessCPUTime();
