// The cost of one tracer in the soil column: an inner step of a 10-layer moist
// loam column (five iteration passes of heads, fluxes, balance and update)
// with and without the solute transport of one tracer after it (with the
// floating-point-error report of its flux terms). Reported as
// inner steps per second (items); one thread. The ratio of the two is the
// measure (goal: one tracer at most 1.3 times the time of none).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "unit/unsatzone/column_fixture.h"
#include "unsatzone/column_balance.h"
#include "unsatzone/column_fluxes.h"
#include "unsatzone/solute_transport.h"

namespace {

using fluvor::test::Column;

// The soil model hands the kernel a report of every layer's flux terms that
// looks at its floating-point-error flag first, as this one does.
volatile int fpeFlag = 0;
void Report(void*, double, double, double, int, int) {
    if (fpeFlag != 0) fpeFlag = 0;
}

void InnerStep(benchmark::State& state) {
    const int tracers = static_cast<int>(state.range(0));
    auto column = std::make_unique<Column>(
        std::vector<double>{0.05, 0.1, 0.1, 0.15, 0.2, 0.2, 0.3, 0.3, 0.4, 0.5}, std::vector<double>(10, 2.9e-6));
    Column& c = *column;
    for (int k = 1; k <= 10; ++k) c.SetTheta(k, 0.30 + 0.005 * k);
    const double step = 600;
    fluvor::BalanceArrays a;
    a.inf = c.inf, a.exf = c.exf, a.thetaOld = c.thetaOld, a.theta = c.theta, a.thetaSat = c.thetaSat,
    a.thetaRes = c.thetaRes, a.q = c.q, a.qi = c.qi, a.dz = c.dz;

    std::vector<double> qd(12), qb(12), V(12), frac(12), qiS(12), qdS(12), exfS(12), qS(12), passing(12),
        mix(12), riverConc(12);
    std::vector<double> amounts(11, 1.0), start(11);
    double* s = amounts.data();
    double* s0 = start.data();
    fluvor::SoluteTracer tracer;
    tracer.maxConc = 1e6;
    double interflow = 0, toGw = 0, exfiltrated = 0;
    fluvor::SoluteColumn sc;
    sc.N = 10, sc.groundwaterLayer = 9, sc.step = step, sc.q = c.q, sc.theta = c.theta, sc.thetaOld = c.thetaOld,
    sc.thetaSat = c.thetaSat, sc.dz = c.dz, sc.z = c.z, sc.qi = c.qi, sc.qd = qd.data(), sc.qb = qb.data(),
    sc.inf = c.inf, sc.exf = c.exf, sc.riverConc = riverConc.data(), sc.surfaceInflow = 1e-6;

    double sum = 0;
    for (auto _ : state) {
        for (int k = 1; k <= 10; ++k) c.thetaMean[k] = c.theta[k] = c.thetaOld[k];
        for (int pass = 1; pass <= 5; ++pass) {
            double mean = 0, drainage = 0, rin = 0, rex = 0, clipped = 0;
            int count = 0;
            fluvor::ComputeHydraulicHeads(c.view, 0, pass == 1 ? 0 : 1, 1, mean, c.inf, c.exf, c.suctionOld,
                                          c.thetaOld, c.thetaMean, c.h, c.z, c.thetaRes, c.thetaSat);
            fluvor::ComputeLayerFluxes(c.view, 0, 1, 10, 2e-6, step, -1, c.Fluxes(), drainage, rin, rex);
            fluvor::BalanceLayerFluxes(c.view, 0, 10, 1, step, a, rin, rex);
            sum += fluvor::UpdateWaterContents(c.view, 0, pass, 1, step, c.inf, c.exf, c.theta, c.thetaMean,
                                               c.thetaOld, c.q, c.qi, c.dz, count, clipped);
        }
        if (tracers > 0) {
            fluvor::TransportSolutes(sc, &tracer, 1, &s, &s0,
                                     {V.data(), frac.data(), qiS.data(), qdS.data(), exfS.data(), qS.data(),
                                      passing.data(), mix.data()},
                                     {&interflow, &toGw, &exfiltrated, nullptr}, Report, nullptr);
            sum += amounts[5];
        }
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(InnerStep)->Arg(0)->Arg(1)->ArgName("tracers");
