// The soil model's share of a whole run, phase by phase, on the demo basin
// generated at 125 x 100 cells of 500 m (its models as the demo has them) over
// a day of hourly steps, at 1, 2 and 4 threads: the sub-steps of the columns
// (cell-steps per second, and per second and thread), the step start with its
// queue shift, the zone sums of the sub-steps and the step end with the runoff
// concentration. Reported: cell-steps per second of the sub-steps, the thread
// efficiency against one thread measured in the same process, and the time of
// step start + zone sums + step end as a share of the sub-steps' time.
//
// The zone sums run inside the sub-step; their time is taken from one more
// pass of them after each step end, which adds that step's runoff to the
// queues once more: the run's runoff is then not the model's, only the times
// count here.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/model_factory.h"
#include "app/modell_application.h"
#include "bench_support.h"
#include "unsatzone/unsatzonmodellklasse.h"

namespace {

using fluvor::unsatzonmodellklasse;

struct PhaseTimes {
    double begin = 0, subSteps = 0, zoneSums = 0, finish = 0;
    long cellSteps = 0;
};

class TimedSoil : public unsatzonmodellklasse {
public:
    using unsatzonmodellklasse::unsatzonmodellklasse;
    PhaseTimes* times = nullptr;
    long cells = -1;

    void BeginSoilStep(long minute, long hour, long day, long month, long year, int flag) override {
        const double t = omp_get_wtime();
        unsatzonmodellklasse::BeginSoilStep(minute, hour, day, month, year, flag);
        times->begin += omp_get_wtime() - t;
    }
    void ComputeSoilSubStep(long minute, long hour, long day, long month, long year, int subStep) override {
        if (cells < 0) {
            cells = 0;
            for (int r = firstOwnRow; r <= lastOwnRow; ++r)
                for (int c = 1; c <= ncols; ++c) cells += subbasinGrid[r][c] != nodata ? 1 : 0;
        }
        const double t = omp_get_wtime();
        unsatzonmodellklasse::ComputeSoilSubStep(minute, hour, day, month, year, subStep);
        times->subSteps += omp_get_wtime() - t;
        times->cellSteps += cells;
    }
    void FinishSoilStep(long minute, long hour, long day, long month, long year, int flag) override {
        double t = omp_get_wtime();
        unsatzonmodellklasse::FinishSoilStep(minute, hour, day, month, year, flag);
        times->finish += omp_get_wtime() - t;
        t = omp_get_wtime();
        AddZoneSums();
        times->zoneSums += omp_get_wtime() - t;
    }
};

class TimingFactory : public fluvor::ModelFactory {
public:
    explicit TimingFactory(PhaseTimes* timesIn) : times(timesIn) {}
    std::unique_ptr<unsatzonmodellklasse> MakeUnsatZone(int& e, const fluvor::ModuleContext& x,
                                                        fluvor::StatisticsRegistryEntry* r, int c,
                                                        const std::string& s, const std::vector<fluvor::RiverLink*>* l,
                                                        const unsatzonmodellklasse::LinkCellLists* a,
                                                        const unsatzonmodellklasse::LinkCellLists* b,
                                                        int n) override {
        auto model = std::make_unique<TimedSoil>(e, x, r, c, s, l, a, b, n);
        model->times = times;
        return model;
    }

private:
    PhaseTimes* times;
};

const std::string& Basin() {
    static fluvor::bench::Scratch scratch("soil-phases");
    static const std::string dir = [] {
        const std::string out = scratch.File("basin");
        const std::string command = "python3 " + fluvor::bench::DemoGenerator() +
                                    " --ncols 125 --nrows 100 --cellsize 500 --hours 24 --out " + out +
                                    " > /dev/null 2>&1";
        if (std::system(command.c_str()) != 0) return std::string();
        std::filesystem::create_directories(out + "/output/grids");
        return out;
    }();
    return dir;
}

std::map<int, double> cellStepsPerSecond;

void SoilStepPhases(benchmark::State& state) {
    const int threads = static_cast<int>(state.range(0));
    if (Basin().empty()) {
        state.SkipWithError("the demo generator failed");
        return;
    }
    omp_set_num_threads(threads);
    PhaseTimes times;
    fluvor::bench::Scratch scratch("soil-phases-run");
    for (auto _ : state) {
        times = PhaseTimes{};
        const auto home = std::filesystem::current_path();
        std::filesystem::current_path(Basin());
        fluvor::ModellApplication app(std::make_unique<TimingFactory>(&times));
        std::string program = "fluvorvzo64", control = "demo.ctl";
        char* argv[] = {program.data(), control.data(), nullptr};
        try {
            app.init(scratch.Diag(), 2, argv, 1);
            app.run();
            app.ClearMemory();
        } catch (int code) {
            state.SkipWithError(("the run ended with " + std::to_string(code)).c_str());
        }
        std::filesystem::current_path(home);
    }
    const double rate = times.subSteps > 0 ? times.cellSteps / times.subSteps : 0;
    cellStepsPerSecond[threads] = rate;
    state.counters["cell_steps_per_s"] = rate;
    state.counters["per_s_and_thread"] = rate / threads;
    if (cellStepsPerSecond.count(1) && cellStepsPerSecond[1] > 0)
        state.counters["thread_efficiency"] = rate / (threads * cellStepsPerSecond[1]);
    state.counters["begin_s"] = times.begin;
    state.counters["zone_sums_s"] = times.zoneSums;
    state.counters["finish_s"] = times.finish;
    state.counters["sub_steps_s"] = times.subSteps;
    state.counters["begin_sums_finish_share"] =
        times.subSteps > 0 ? (times.begin + times.zoneSums + times.finish) / times.subSteps : 0;
}

BENCHMARK(SoilStepPhases)->Arg(1)->Arg(2)->Arg(4)->ArgName("threads")->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
