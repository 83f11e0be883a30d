// One iteration pass of the soil column solver on a 10-layer moist loam
// column: heads, fluxes with the limiter, the balance and the update of the
// water contents; and the balance alone, in place and on its local buffers.
// Reported as passes per second (items); one thread.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "unit/unsatzone/column_fixture.h"
#include "unsatzone/column_balance.h"
#include "unsatzone/column_fluxes.h"

namespace {

using fluvor::test::Column;

std::unique_ptr<Column> MoistLoam() {
    auto c = std::make_unique<Column>(std::vector<double>{0.05, 0.1, 0.1, 0.15, 0.2, 0.2, 0.3, 0.3, 0.4, 0.5},
                                      std::vector<double>(10, 2.9e-6));
    for (int k = 1; k <= 10; ++k) c->SetTheta(k, 0.30 + 0.005 * k);
    return c;
}

fluvor::BalanceArrays Arrays(Column& c) {
    fluvor::BalanceArrays a;
    a.inf = c.inf, a.exf = c.exf, a.thetaOld = c.thetaOld, a.theta = c.theta, a.thetaSat = c.thetaSat,
    a.thetaRes = c.thetaRes, a.q = c.q, a.qi = c.qi, a.dz = c.dz;
    return a;
}

void IterationPass(benchmark::State& state) {
    const bool buffered = state.range(0) != 0;
    auto column = MoistLoam();
    Column& c = *column;
    const double step = 600;
    int iteration = 0;
    double sum = 0;
    for (auto _ : state) {
        ++iteration;
        double mean = 0, drainage = 0, rin = 0, rex = 0, clipped = 0;
        int count = 0;
        fluvor::ComputeHydraulicHeads(c.view, 0, iteration == 1 ? 0 : 1, 1, mean, c.inf, c.exf, c.suctionOld,
                                      c.thetaOld, c.thetaMean, c.h, c.z, c.thetaRes, c.thetaSat);
        fluvor::ComputeLayerFluxes(c.view, 0, 1, 10, 2e-6, step, -1, c.Fluxes(), drainage, rin, rex);
        if (buffered)
            fluvor::BalanceLayerFluxesBuffered(c.view, 0, 10, 1, step, Arrays(c), rin, rex);
        else
            fluvor::BalanceLayerFluxes(c.view, 0, 10, 1, step, Arrays(c), rin, rex);
        sum += fluvor::UpdateWaterContents(c.view, 0, iteration, 1, step, c.inf, c.exf, c.theta, c.thetaMean,
                                           c.thetaOld, c.q, c.qi, c.dz, count, clipped);
        // Start the iteration over now and then, as the solver does per
        // inner step.
        if (iteration == 20) {
            iteration = 0;
            for (int k = 1; k <= 10; ++k) c.thetaMean[k] = c.theta[k] = c.thetaOld[k];
        }
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}

// The balance alone on fluxes that over-fill and over-drain layers.
void Balance(benchmark::State& state) {
    const bool buffered = state.range(0) != 0;
    auto column = MoistLoam();
    Column& c = *column;
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> unit(0, 1);
    constexpr int kSets = 64;
    std::vector<std::vector<double>> fluxes(kSets, std::vector<double>(12));
    for (auto& f : fluxes)
        for (double& v : f) v = (unit(random) - 0.6) * 4e-5;
    int set = 0;
    double sum = 0;
    for (auto _ : state) {
        const std::vector<double>& f = fluxes[static_cast<std::size_t>(set)];
        set = (set + 1) % kSets;
        for (int k = 0; k <= 10; ++k) c.q[k] = f[static_cast<std::size_t>(k)];
        double rin = 0, rex = 0;
        if (buffered)
            fluvor::BalanceLayerFluxesBuffered(c.view, 0, 10, 1, 600, Arrays(c), rin, rex);
        else
            fluvor::BalanceLayerFluxes(c.view, 0, 10, 1, 600, Arrays(c), rin, rex);
        sum += c.q[5];
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(IterationPass)->Arg(0)->Arg(1)->ArgName("buffered");
BENCHMARK(Balance)->Arg(0)->Arg(1)->ArgName("buffered");
