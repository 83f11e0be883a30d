// The water of the demo basin, with every model the demo has on, over sixty
// days of hourly steps: what fell as precipitation, plus what the glaciers
// gave up as ice and firn melt, equals what evaporated from the canopy, the
// soil and the snow, what left the sub-basins as runoff (Qg, what the channels
// take) and what the canopy, the snow cover, the soil columns and the water
// under way to the outlets hold more at the end than at the start.
//
// The terms are the models' own values, taken in memory after every step, and
// once more the rows the run writes into its statistics files, to their
// printed digits; the run is the program's own time loop, with a routing model that looks at the
// basin once its step is done. The demo is generated coarser (2 km cells
// instead of 250 m) so that the sixty days take seconds: every model, every
// storage and the flow-time queues of every sub-basin are still there.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/model_factory.h"
#include "app/modell_application.h"
#include "config/defaultini.h"
#include "evapo/interzeptionsmodellklasse.h"
#include "framework/exact_sum.h"
#include "framework/flow_time_queue.h"
#include "framework/grid_table.h"
#include "groundwater/gwflowclass.h"
#include "routing/abflussmodellklasse.h"
#include "snow/schneemodellklasse.h"
#include "surface/surfaceroutingclass.h"
#include "support/test_support.h"
#include "tables/soil_table_entry.h"
#include "unit/framework/diag_capture.h"
#include "unsatzone/unsatzonmodellklasse.h"

namespace fluvor {
namespace {

namespace fs = std::filesystem;

// The channel routing of the run, which calls back once its step is done: by
// then every model of the step has finished.
class WatchedRouting : public abflussmodellklasse {
public:
    using abflussmodellklasse::abflussmodellklasse;
    std::function<void()> afterStep;
    void RouteStep(long minute, long hour, long day, long month, long year) override {
        abflussmodellklasse::RouteStep(minute, hour, day, month, year);
        if (afterStep) afterStep();
    }
};

class WatchingFactory : public ModelFactory {
public:
    WatchedRouting* routing = nullptr;
    std::unique_ptr<abflussmodellklasse> MakeRouting(int& e, const ModuleContext& x, StatisticsRegistryEntry* r,
                                                     int c, const std::string& s, int n, TracerSpec* t,
                                                     int f) override {
        auto model = std::make_unique<WatchedRouting>(e, x, r, c, s, n, t, f);
        routing = model.get();
        return model;
    }
};

// Water of the basin in mm times cells (every cell of the zone grid weighs 1:
// the demo has no relative cell areas).
struct Storages {
    double canopy = 0, snow = 0, soil = 0, transit = 0, surface = 0, groundwater = 0;
    double Total() const { return canopy + snow + soil + transit + surface + groundwater; }
};

struct Fluxes {
    ExactSum precipitation, glacierMelt, interceptionEvaporation, realEvapotranspiration, snowEvaporation, runoff;
};

// Storage of a linear storage whose state is its outflow q per step, with
// q_new = h q_old + (1 - h) inflow: s = q h / (1 - h), so that
// s_new - s_old = inflow - q_new.
double LinearStorageContent(double outflow, double h) { return h < 1 ? outflow * h / (1 - h) : 0.0; }

class BasinWater {
public:
    explicit BasinWater(ModellApplication& appIn) : app(appIn) {
        const unsatzonmodellklasse& soil = *app.unsatZone;
        area.assign(static_cast<std::size_t>(soil.subbasinCount) + 1, 0.0);
        zoneArea.assign(area.size(), {});
        for (int s = 1; s <= soil.subbasinCount; ++s)
            zoneArea[static_cast<std::size_t>(s)].assign(static_cast<std::size_t>(soil.maxzeit[static_cast<std::size_t>(s)]) + 1, 0.0);
        for (int r = 1; r <= soil.nrows; ++r)
            for (int c = 1; c <= soil.ncols; ++c) {
                if (soil.subbasinGrid[r][c] == soil.nodata) continue;
                cells.push_back({r, c});
                const auto s = static_cast<std::size_t>(soil.zoneIndex[static_cast<int>(soil.subbasinGrid[r][c])]);
                area[s] += 1;
                const int zones = static_cast<int>(zoneArea[s].size()) - 1;
                const int zone = soil.flowTimes ? std::clamp(static_cast<int>(soil.flowTimes[r][c]), 1, zones) : 1;
                zoneArea[s][static_cast<std::size_t>(zone)] += 1;
            }
    }

    double** Grid(const std::string& name, bool required = true) const {
        const int i = app.config->FindGrid(name, false);
        if (required) EXPECT_GT(i, 0) << name;
        return i > 0 ? (*app.gridTable)[i].grid : nullptr;
    }
    double CellSum(double** grid) const {
        ExactSum sum;
        if (grid)
            for (const auto& [r, c] : cells) sum.Add(grid[r][c]);
        return sum.Value();
    }

    Storages Held() const {
        Storages held;
        held.canopy = CellSum(Grid("interception_storage0"));
        held.snow = CellSum(Grid("snow_storage_total"));
        const unsatzonmodellklasse& soil = *app.unsatZone;
        ExactSum columns;
        for (const auto& [r, c] : cells) {
            const SoilTableEntry& type = soil.soilTable[static_cast<int>(soil.soilTypes[r][c])];
            for (int k = 1; k <= soil.layerCount; ++k)
                columns.Add(soil.theta.stack[r][c][k] * type.thickness[static_cast<std::size_t>(k)] * 1000);
            if (soil.pondingStorage.grid) columns.Add(soil.pondingStorage.grid[r][c]);
        }
        held.soil = columns.Value();
        held.transit = SoilTransit() + GlacierTransit();
        held.surface = SurfaceTransit();
        held.groundwater = DeepGroundwater();
        // The baseflow the aquifer released in its last sub-step the columns
        // take (or get) only in their next one: until then the soil still
        // holds water the aquifer has already passed on.
        if (app.groundwater->flowControl != 0) {
            const double step = app.unsatZone->timeInterval * 60.0 / std::max(1, app.unsatZone->subSteps) * 1000;
            held.groundwater -= CellSum(app.groundwater->baseflowRate) * step;
        }
        return held;
    }

    // Runoff under way in the flow-time queues of direct runoff and interflow
    // and held in their linear storages behind zone 1 (recession constants
    // kD and kI in minutes, none when h is 0), in mm times cells.
    double QueueTransit(const std::vector<std::vector<FlowTimeQueue>>* const queues[2], double* const outflows[2],
                        const double* const constants[2], bool storagesOff) const {
        const unsatzonmodellklasse& soil = *app.unsatZone;
        const double N = std::max(1, soil.subSteps);
        ExactSum transit;
        for (int s = 1; s <= soil.subbasinCount; ++s) {
            const auto i = static_cast<std::size_t>(s);
            const double A = area[i];
            for (int k = 0; k < 2; ++k) {
                const FlowTimeQueue& q = (*queues[k])[0][i];
                // Zone 1 left in this step. Zone z reaches the outlet after the
                // cells of the zones below it have added their weights in
                // every sub-step to come: its mean then divides by all that.
                double later = 0;
                for (int z = 2; z <= q.ZoneCount(); ++z) {
                    later += zoneArea[i][static_cast<std::size_t>(z - 1)];
                    if (q[z].sx != 0) transit.Add(q[z].sx * A / (q[z].RelCellSum + N * later));
                }
                const double h = storagesOff ? 0.0 : LinearStorageFactor(soil.timeInterval, constants[k][i]);
                transit.Add(LinearStorageContent(outflows[k][s], h) * A);
            }
        }
        return transit.Value();
    }

    // The soil model's queues and storages, and the baseflow the sub-basins
    // still owe the columns.
    double SoilTransit() const {
        const unsatzonmodellklasse& soil = *app.unsatZone;
        const std::vector<std::vector<FlowTimeQueue>>* const queues[2] = {&soil.zoneFZT_QD, &soil.zoneFZT_QI};
        double* const outflows[2] = {soil.QDd[0], soil.QIi[0]};
        const double* const constants[2] = {soil.kelsqd.data(), soil.kelsqi.data()};
        ExactSum transit;
        transit.Add(QueueTransit(queues, outflows, constants, soil.surfaceRoutingActive));
        for (int s = 1; s <= soil.subbasinCount; ++s)
            if (static_cast<std::size_t>(s) < soil.baseflowOwed.size())
                transit.Add(soil.baseflowOwed[static_cast<std::size_t>(s)] * area[static_cast<std::size_t>(s)]);
        return transit.Value();
    }

    // With the surface routing on: the water on the land (in mm, taken back
    // by the columns) and the routing's own queues and storages.
    double SurfaceTransit() const {
        const surfaceroutingclass& surface = *app.surfaceRouting;
        if (surface.flowControl == 0) return 0.0;
        const std::vector<std::vector<FlowTimeQueue>>* const queues[2] = {&surface.zoneFZT_QD, &surface.zoneFZT_QI};
        double* const outflows[2] = {surface.QDd[0], surface.QIi[0]};
        const double* const constants[2] = {surface.kelsqd, surface.kelsqi};
        return QueueTransit(queues, outflows, constants, false) + CellSum(Grid("SurfStorSiltingUp"));
    }

    // With the groundwater model on: the water of the aquifer layers below the
    // first (whose head, the table in the soil columns, is the soil's), from
    // their tops: above it a layer holds its water with its own coefficient,
    // below it with the specific yield, layer 1's coefficient as the run
    // started.
    double DeepGroundwater() const {
        const gwflowclass& aquifers = *app.groundwater;
        if (aquifers.flowControl == 0) return 0.0;
        ExactSum held;
        for (int l = 2; l <= aquifers.layerCount; ++l) {
            const gwflowclass::Layer& layer = aquifers.layers[static_cast<std::size_t>(l)];
            for (const auto& [r, c] : cells) {
                const double head = layer.grids[gwflowclass::kHead][r][c];
                if (head == aquifers.nodata) continue;
                const double top = layer.grids[gwflowclass::kUpperLimit][r][c];
                const double S = head < top ? aquifers.specificYield[r][c] : layer.storage[r][c];
                held.Add(S * (head - top) * 1000);
            }
        }
        return held.Value();
    }

    // The glacier melt held in the linear storages of ice, firn and snow of
    // every glacier sub-basin; their outflow is per glacierized area.
    double GlacierTransit() const {
        const schneemodellklasse& snow = *app.snow;
        ExactSum transit;
        const double hours = snow.timeInterval / 60.0;
        for (std::size_t i = 1; i < snow.Qice.size() && i < snow.glacierShares.size(); ++i) {
            const schneemodellklasse::GlacierSubbasinShare& share = snow.glacierShares[i];
            const double cells = share.glacierizedCellSum + share.unglacierizedCellSum;
            if (!share.hasGlacier || cells <= 0) continue;
            const double glacierized = share.glacierizedCellSum / cells * area[i];
            using P = schneemodellklasse::GlacierParameter;
            const auto h = [&](P k) { return std::exp(-hours / snow.glacierParameters[k][i]); };
            transit.Add(glacierized * (LinearStorageContent(snow.Qice[i], h(P::kKice)) +
                                       LinearStorageContent(snow.Qfirn[i], h(P::kKfirn)) +
                                       LinearStorageContent(snow.Qsnow[i], h(P::kKsnow))));
        }
        return transit.Value();
    }

    int CellCount() const { return static_cast<int>(cells.size()); }

    void AddStep(Fluxes& f) const {
        f.precipitation.Add(CellSum(Grid("precipitation")));
        f.interceptionEvaporation.Add(CellSum(Grid("interception_evaporation0")));
        // Layer 0 of the transpiration is the evapotranspiration model's
        // total of the cell, every evaporation included: the soil's own are
        // the land-use layers and the soil evaporation.
        for (int l = 1; l <= app.unsatZone->landuseLayers; ++l)
            f.realEvapotranspiration.Add(CellSum(Grid("real_transpiration" + std::to_string(l))));
        f.realEvapotranspiration.Add(CellSum(Grid("real_evaporation")));
        f.snowEvaporation.Add(CellSum(Grid("snow_evaporation")));
        const schneemodellklasse& snow = *app.snow;
        if (snow.glacierFraction && snow.glacierMethod > 0 && snow.glacierMethod <= 10)
            for (const auto& [r, c] : cells) {
                const double g = std::clamp(snow.glacierFraction[r][c], 0.0, 1.0);
                f.glacierMelt.Add(g * (snow.grids[schneemodellklasse::kMeltFromIce].data[r][c] +
                                       snow.grids[schneemodellklasse::kMeltFromFirn].data[r][c]));
            }
        // What the channels take: the routing holds the Qg it routes.
        double** qg = app.routing->Qg;
        for (int s = 1; s <= app.unsatZone->subbasinCount; ++s) f.runoff.Add(qg[0][s] * area[static_cast<std::size_t>(s)]);
    }

private:
    ModellApplication& app;
    std::vector<std::pair<int, int>> cells;
    std::vector<double> area;
    // Per sub-basin and flow-time zone: the cells whose runoff enters the queue there.
    std::vector<std::vector<double>> zoneArea;
};

struct BalanceRun {
    test::DiagCapture diag;
    Storages start, end;
    // After the first step: the written statistics show the storages only at
    // the end of a step.
    Storages afterFirst;
    Fluxes fluxes;
    int steps = 0;
    int cells = 0;
    int hours = 0;
    // Lines of the generated control file rewritten before the run (the text,
    // then what replaces it): statistics lines, a solver's limit.
    std::vector<std::pair<std::string, std::string>> statistics;
    fs::path output;
};

// Sixty days in both builds: a shorter January holds the first storm and the
// snow's melt but no interception evaporation, and every term must be at
// work for the balance to show a fault of any of them.
constexpr int kHours = 60 * 24;

// Generates the demo (its own choice of models, or the given list) coarse and
// kHours long, and runs it in this process.
void RunDemoBalance(BalanceRun& run, const std::string& models = "") {
    const fs::path basin = run.diag.dir.path() / "basin";
    if (run.hours == 0) run.hours = kHours;
    const auto made = test::RunCommand(
        "python3 " + test::ShellQuote((fs::path(FLUVOR_SOURCE_DIR) / "examples" / "demo" / "generate.py").string()) +
            " --ncols 13 --nrows 10 --cellsize 2000 --hours " + std::to_string(run.hours) + " --out " + test::ShellQuote(basin.string()) +
            (models.empty() ? "" : " --models " + models),
        run.diag.dir.path());
    ASSERT_EQ(made.exitCode, 0) << made.output;
    fs::create_directories(basin / "output" / "grids");
    run.output = basin / "output";
    if (!run.statistics.empty()) {
        std::string control = test::ReadFile((basin / "demo.ctl").string());
        for (const auto& [line, replacement] : run.statistics) {
            const auto at = control.find(line);
            ASSERT_NE(at, std::string::npos) << line;
            control.replace(at, line.size(), replacement);
        }
        test::WriteFile((basin / "demo.ctl").string(), control);
    }

    // One thread: a basin of eighty cells has no work to share, and idle
    // threads on a busy machine cost the run minutes.
    omp_set_num_threads(1);
    auto owned = std::make_unique<WatchingFactory>();
    WatchingFactory* factory = owned.get();
    ModellApplication app(std::move(owned));
    const auto cwd = fs::current_path();
    fs::current_path(basin);
    std::string program = "fluvorvzo64", control = "demo.ctl";
    char* argv[] = {program.data(), control.data(), nullptr};
    try {
        app.init(&run.diag.writer, 2, argv, 1);
        BasinWater water(app);
        run.start = water.Held();
        run.cells = water.CellCount();
        factory->routing->afterStep = [&] {
            water.AddStep(run.fluxes);
            if (++run.steps == 1) run.afterFirst = water.Held();
        };
        app.run();
        run.end = water.Held();
        app.ClearMemory();
    } catch (int code) {
        ADD_FAILURE() << "the run ended with " << code << "\n" << run.diag.Console();
    }
    fs::current_path(cwd);
}

void ExpectBalanceClosesInMemory(const BalanceRun& run) {
    EXPECT_EQ(run.steps, run.hours);
    const Fluxes& f = run.fluxes;
    const double in = f.precipitation.Value() + f.glacierMelt.Value();
    const double out = f.interceptionEvaporation.Value() + f.realEvapotranspiration.Value() +
                       f.snowEvaporation.Value() + f.runoff.Value();
    const auto change = [&](double Storages::*part) { return run.end.*part - run.start.*part; };
    const double stored = run.end.Total() - run.start.Total();
    EXPECT_NEAR(in, out + stored, 1e-9 * in)
        << "precipitation " << f.precipitation.Value() << " glacier melt " << f.glacierMelt.Value()
        << "\ninterception evaporation " << f.interceptionEvaporation.Value() << " real evapotranspiration "
        << f.realEvapotranspiration.Value() << " snow evaporation " << f.snowEvaporation.Value() << " runoff "
        << f.runoff.Value() << "\nchange of canopy " << change(&Storages::canopy) << " snow "
        << change(&Storages::snow) << " soil " << change(&Storages::soil) << " in transit "
        << change(&Storages::transit) << " surface " << change(&Storages::surface)
        << " deep groundwater " << change(&Storages::groundwater) << "\nmissing " << in - out - stored;
    // Every term is at work in the period, so none can hide a fault of
    // another.
    EXPECT_GT(f.interceptionEvaporation.Value(), 0);
    EXPECT_GT(f.realEvapotranspiration.Value(), 0);
    EXPECT_GT(f.runoff.Value(), 0);
    EXPECT_NE(change(&Storages::snow), 0);
    EXPECT_NE(change(&Storages::transit) + change(&Storages::surface), 0);
}

void ExpectBalanceCloses(const std::string& models) {
    BalanceRun run;
    ASSERT_NO_FATAL_FAILURE(RunDemoBalance(run, models));
    ExpectBalanceClosesInMemory(run);
}

// A statistics file of the run: per row (one a step) the basin total of the
// value, the domain mean of the last column times the cells, and what half a
// unit of its last printed digit makes of such a total.
struct WrittenSeries {
    std::vector<double> totals;
    double halfDigit = 0;
};

WrittenSeries ReadWritten(const fs::path& file, int cells) {
    WrittenSeries w;
    const std::vector<std::string> lines = test::SplitLines(test::ReadFile(file.string()));
    // Three header lines: zone codes, the title, the area shares.
    for (std::size_t k = 3; k < lines.size(); ++k) {
        if (lines[k].empty()) continue;
        const std::string last = lines[k].substr(lines[k].rfind('\t') + 1);
        const auto point = last.find('.');
        const double decimals = point == std::string::npos ? 0.0 : static_cast<double>(last.size() - point - 1);
        w.halfDigit = 0.5 * std::pow(10.0, -decimals) * cells;
        w.totals.push_back(std::stod(last) * cells);
    }
    return w;
}

// Every step's row of the written statistics: precipitation as the models
// receive it (the snow model's rain and snowfall: the interpolation's own
// statistics show it before the regional superposition and the correction
// raise it), the ice and firn melt of the glaciers, the real evapotranspiration (the evapotranspiration
// model's total: interception, snow and soil evaporation and transpiration)
// and the runoff Qg; the storages of canopy, snow cover and soil columns as
// their rows give them at the end of a step. The statistics show the storages
// only after a step, so the balance runs from the end of the first step to
// the end of the last. The water under way to the outlets (flow-time queues,
// linear storages, the baseflow owed to the columns) is in no statistics
// file: its change comes from the models' own sums.
void ExpectWrittenBalanceCloses(const BalanceRun& run) {
    const auto read = [&](const char* name) { return ReadWritten(run.output / name, run.cells); };
    double tolerance = 0;
    const auto overSteps = [&](const WrittenSeries& w, const char* name) {
        EXPECT_EQ(w.totals.size(), static_cast<std::size_t>(run.steps)) << name;
        ExactSum sum;
        for (std::size_t k = 1; k < w.totals.size(); ++k) sum.Add(w.totals[k]);
        tolerance += w.halfDigit * static_cast<double>(w.totals.size() - 1);
        return sum.Value();
    };
    const auto change = [&](const WrittenSeries& w, const char* name) {
        EXPECT_EQ(w.totals.size(), static_cast<std::size_t>(run.steps)) << name;
        tolerance += 2 * w.halfDigit;
        return w.totals.empty() ? 0.0 : w.totals.back() - w.totals.front();
    };
    const double precipitation = overSteps(read("rain.sta"), "rain.sta") + overSteps(read("snow.sta"), "snow.sta");
    const double melt = overSteps(read("qice.sta"), "qice.sta") + overSteps(read("qfirn.sta"), "qfirn.sta");
    const double evaporated = overSteps(read("etr.sta"), "etr.sta");
    // With the surface routing on, the channels take its runoff, which holds
    // the soil's interflow and baseflow; the soil's own Qg then counts water
    // the routing still moves on the land.
    const char* runoffFile = fs::exists(run.output / "qgsr.sta") ? "qgsr.sta" : "qg.sta";
    const double runoff = overSteps(read(runoffFile), runoffFile);
    const double canopy = change(read("si.sta"), "si.sta");
    const double snow = change(read("snowstor.sta"), "snowstor.sta");
    const double soil = change(read("sb2.sta"), "sb2.sta");
    const auto moving = [](const Storages& s) { return s.transit + s.surface + s.groundwater; };
    const double transit = moving(run.end) - moving(run.afterFirst);
    const double in = precipitation + melt;
    const double out = evaporated + runoff + canopy + snow + soil + transit;
    EXPECT_NEAR(in, out, tolerance) << "precipitation " << precipitation << " glacier melt " << melt
                                    << "\nreal evapotranspiration " << evaporated << " runoff " << runoff
                                    << "\nchange of canopy " << canopy << " snow " << snow << " soil " << soil
                                    << " in transit (models' sums) " << transit << "\nmissing " << in - out;
    // The printed digits (three decimals of a mm for rain and snowfall) bound
    // the comparison well below every term but the canopy's and the water
    // in transit, which the model's own sums check.
    EXPECT_LT(tolerance, 0.2 * std::min(evaporated, runoff));
}

// The generated demo writes a statistics row a step for every term.
const std::vector<std::pair<std::string, std::string>> kEveryStep = {
    {"\nrain.sta 0", "\nrain.sta 2001"},         {"\nsnow.sta 4024", "\nsnow.sta 2001"},
    {"\netr.sta 4024", "\netr.sta 2001"},
    {"\nsi.sta 2024", "\nsi.sta 2001"},         {"\nsnowstor.sta 2024", "\nsnowstor.sta 2001"},
    {"\nsb2.sta 2024", "\nsb2.sta 2001"},       {"\nqfirn.sta 4024", "\nqfirn.sta 2001"},
    {"\nqice.sta 4024", "\nqice.sta 2001"},   {"\nqgsr.sta 4024", "\nqgsr.sta 2001"}};

TEST(BasinWaterBalance, DemoOverSixtyDaysClosesFromTheModelsOwnSumsAndTheWrittenStatistics) {
    BalanceRun run;
    run.statistics = kEveryStep;
    ASSERT_NO_FATAL_FAILURE(RunDemoBalance(run));
    ExpectBalanceClosesInMemory(run);
    ExpectWrittenBalanceCloses(run);
}

// The aquifer under the soil columns, with its exchange with the rivers
// and the demo's tracer carried along.
TEST(BasinWaterBalance, DemoWithGroundwaterAndRiverExchangeCloses) {
    ExpectBalanceCloses("water_works,glacier,irrigation,heat_transfer,tracer,groundwater,river_exchange");
}

// The surface routing between the soil and the channels: the water it leaves
// on the land goes back into the columns (through the silting-up model, which
// the demo has on), what reaches a river joins the sub-basins' runoff. The
// infiltration excess of a cell is a part of its direct runoff, and both
// statistics count the water standing on the land once, not again in every
// step it fails to soak in: the written excess stays within the written
// direct runoff (which, with the surface routing on, passes no flow-time
// delay).
TEST(BasinWaterBalance, DemoWithSurfaceRoutingCloses) {
    BalanceRun run;
    ASSERT_NO_FATAL_FAILURE(RunDemoBalance(run, "water_works,glacier,irrigation,heat_transfer,tracer,surface_routing"));
    ExpectBalanceClosesInMemory(run);
    const auto total = [&](const char* name, double& digits) {
        const WrittenSeries w = ReadWritten(run.output / name, run.cells);
        double sum = 0;
        for (double value : w.totals) sum += value;
        digits += w.halfDigit * static_cast<double>(w.totals.size());
        return sum;
    };
    double digits = 0;
    const double excess = total("infex.sta", digits), direct = total("qd.sta", digits);
    EXPECT_GT(excess, 0);
    EXPECT_LE(excess, direct + digits);
}

// The snow layers on the soil take the snow model's snowfall and melt and
// hand what they release to the soil.
TEST(BasinWaterBalance, DemoWithLayeredSnowCloses) {
    ExpectBalanceCloses("water_works,irrigation,heat_transfer,tracer,layered_snow");
}

// The same through the melt season, January to the end of July, with every
// model the demo has on: the layers warm to 0 degC, melt out and hand their
// water to the soil and the surface routing.
//
// The aquifer's sweeps stop once no head changes by more than the limit of
// the run; the water its cell equations still miss then is in no storage and
// no flux. With the demo's 1e-6 m that is some 3e-8 mm-cells an hour, which
// over 212 days comes to about 1e-9 of the precipitation (1.3e-4 to 1.5e-4
// mm-cells, whatever the other models did), while at 1e-9 m it stays near
// 1e-5: the balance checks the models' bookings, so the aquifer converges
// that far here.
TEST(BasinWaterBalance, DemoWithLayeredSnowThroughTheMeltSeasonCloses) {
    BalanceRun run;
    run.hours = 212 * 24;
    run.statistics = {{"\n1e-6      # largest head change at convergence, m",
                       "\n1e-9      # largest head change at convergence, m"}};
    ASSERT_NO_FATAL_FAILURE(RunDemoBalance(run, "surface_routing,water_works,glacier,irrigation,heat_transfer,"
                                                "groundwater,river_exchange,tracer,layered_snow"));
    ExpectBalanceClosesInMemory(run);
}
}  // namespace
}  // namespace fluvor
