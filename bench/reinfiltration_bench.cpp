// Re-infiltration along river links.
// ExchangeShare: one process (the fluvorvzo64 path), a basin of 40 x 100
// cells of 10 soil layers with one river link through every row of a column:
// the time of the two cell exchanges of a sub-step (pack, copy, unpack into
// and out of the pseudo-row) against the whole sub-step's cell loop.
// WholeRun: the demo basin made by its generator with the groundwater model
// and the exchange with the rivers on, its tracer in the rain carried along
// (140 x 112 cells, 24 hourly steps), run whole by fluvormpi64 under mpirun
// on 1, 2 and 3 processes (equal speeds, one thread each): seconds per run
// and the parallel efficiency against one process.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "config/river_link.h"
#include "framework/river_storage_record.h"
#include "unit/unsatzone/soil_model_fixture.h"

namespace {

constexpr int kRows = 40;
constexpr int kColumns = 100;
constexpr int kLinkColumn = 50;

struct LinkBasin {
    LinkBasin() : basin(kRows, kColumns, Section(), {fluvor::test::SoilBlock(1, 10, 0.1)}) {
        fluvor::test::TestGrid& elevation = *basin.elevation;
        for (int r = 1; r <= kRows; ++r)
            for (int c = 1; c <= kColumns; ++c) elevation[r][c] = 500 + r + 0.01 * c;
        basin.grids.Add("river_depth", 0.3);
        basin.grids.Add("river_width", 5.0);
        basin.grids.Add("kolmation", 1e-5);
        fluvor::test::TestGrid& links = basin.grids.Add("river_links", -9999.0);
        auto link = std::make_unique<fluvor::RiverLink>(1, 0);
        // Downstream is the first row: the link walks from the highest cell.
        for (int r = kRows; r >= 1; --r) {
            links[r][kLinkColumn] = 1;
            link->AddCell({r, kLinkColumn, 1, 0, 0, 500.0 + r, kRows - r});
        }
        lists.assign(1, *link->cells);
        linkList.push_back(link.get());
        ownedLink = std::move(link);
    }
    static std::string Section() {
        fluvor::test::SoilSection s;
        s.row["swi"] = "2";
        return s.Text();
    }
    std::unique_ptr<fluvor::unsatzonmodellklasse> Make() {
        int errorCode = -1;
        auto m = std::make_unique<fluvor::unsatzonmodellklasse>(errorCode, basin.grids.context, nullptr, 0,
                                                                "unsatzon_model", &linkList, &lists, &lists, 1);
        m->groundwaterModelOn = 1;
        m->CreateTracerGrids(errorCode, 0, nullptr, nullptr, 0);
        m->SelectWaterInputGrid(false);
        m->prepareMPIReinfiltration();
        fluvor::RiverStorageRecord& river = m->GetRiverStorageRecords()[1];
        river.discharge = 0.05;
        river.velocity = 0.5;
        return m;
    }

    fluvor::test::SoilBasin basin;
    std::unique_ptr<fluvor::RiverLink> ownedLink;
    std::vector<fluvor::RiverLink*> linkList;
    fluvor::unsatzonmodellklasse::LinkCellLists lists;
};

void ExchangeShare(benchmark::State& state) {
    LinkBasin b;
    auto m = b.Make();
    double exchange = 0, loop = 0;
    long subSteps = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        m->ExchangeCellsBeforeStep();
        m->ExchangeCellsAfterStep();
        exchange += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        start = std::chrono::steady_clock::now();
        m->ComputeSoilSubStep(0, 0, 1, 1, 2001, 1);
        loop += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++subSteps;
    }
    state.counters["link_cells"] = kRows;
    state.counters["cells"] = kRows * kColumns;
    state.counters["exchange_us_per_substep"] = exchange / static_cast<double>(subSteps) * 1e6;
    state.counters["cell_loop_us_per_substep"] = loop / static_cast<double>(subSteps) * 1e6;
    state.counters["exchange_share"] = exchange / loop;
}

BENCHMARK(ExchangeShare)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef FLUVOR_MPIRUN
struct ReinfiltrationBasin {
    fluvor::bench::Scratch scratch{"reinfiltration"};
    std::string dir;
    bool made = false;

    ReinfiltrationBasin() {
        dir = scratch.File("basin");
        const std::string command = "python3 '" + fluvor::bench::DemoGenerator() + "' --out '" + dir +
                                    "' --ncols 140 --nrows 112 --hours 24 --models groundwater,river_exchange,tracer "
                                    ">/dev/null";
        if (std::system(command.c_str()) != 0) return;
        std::filesystem::create_directories(dir + "/output/grids");
        std::ofstream(dir + "/MpiSpeedFactor.dat") << "1\n";
        made = true;
    }
};

double oneProcessSeconds = 0;

void WholeRun(benchmark::State& state) {
    static ReinfiltrationBasin basin;
    if (!basin.made) {
        state.SkipWithError("the demo generator did not make the basin");
        return;
    }
    fluvor::bench::TimeMpiDemoRuns(state, FLUVOR_MPIRUN, FLUVOR_MPI_PROGRAM, basin.dir, oneProcessSeconds);
}

BENCHMARK(WholeRun)->Arg(1)->Arg(2)->Arg(3)->Iterations(3)->Unit(benchmark::kSecond)->UseRealTime();
#endif

}  // namespace
