#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "evapo/grid_stack.h"
#include "evapo/interception_kernels.h"
#include "evapo/interzeptionsmodellklasse.h"
#include "framework/tracer_settings.h"
#include "support/tracer_fixtures.h"
#include "tables/multilayer_landuse_entry.h"
#include "unit/evapo/evapo_grid_fixture.h"

namespace fluvor {
namespace {

using test::EvapoGrids;
using test::TestGrid;
using test::ThrownCode;

TEST(InterceptionKernels, BucketFillsOverflowsAndEvaporates) {
    // Capacity 2 (1 mm per unit of leaf area, LAI 2), full cover, 5 mm input,
    // 0.5 mm demand: the store fills, 3 mm fall through, 0.5 evaporate.
    double S = 0, PT = 0.5;
    BucketStep b = InterceptionBucket(5, 1, 2, 1, true, 0, S, PT);
    EXPECT_DOUBLE_EQ(b.throughfall, 3);
    EXPECT_DOUBLE_EQ(b.evaporation, 0.5);
    EXPECT_DOUBLE_EQ(S, 1.5);
    EXPECT_DOUBLE_EQ(PT, 0);
    // No leaves, no store: everything falls through.
    S = 0, PT = 1;
    b = InterceptionBucket(5, 0.7, 0, 1, true, 0, S, PT);
    EXPECT_DOUBLE_EQ(b.throughfall, 5);
    EXPECT_DOUBLE_EQ(S, 0);
    // Demand by interception evaporation: transpiration loses at most itself.
    S = 2, PT = 0.3;
    b = InterceptionBucket(0, 1, 3, 1, false, 1, S, PT);
    EXPECT_DOUBLE_EQ(b.evaporation, 1);
    EXPECT_DOUBLE_EQ(S, 1);
    EXPECT_DOUBLE_EQ(PT, 0);
    EXPECT_DOUBLE_EQ(b.transpirationReduction, 0.3);
}

TEST(InterceptionKernels, TracerMixesIntoStoreAndThroughfall) {
    // Store 1.5 mm at concentration 10, 1 mm of input at 4 onto cover 0.8 and
    // capacity 2: 0.2 mm fall past, 0.8 enter, 0.3 overflow.
    const double direct = 0.2, entering = 0.8, excess = 0.3;
    const double store = (1.5 * 10 + entering * 4) / (1.5 + entering);
    struct Case {
        const char* what;
        bool evaporating;
        double decay, maxConc, content, expectedContent, expectedThroughfall;
    };
    const Case cases[] = {
        {"concentration mixes", true, 1, 1e9, 10, store, (direct * 4 + excess * store) / (direct + excess)},
        {"concentration decays first", true, 0.5, 1e9, 20, store, (direct * 4 + excess * store) / (direct + excess)},
        // A mass: 15 held plus 3.2 entering; the overflow takes its share of it.
        {"mass moves with the overflow", false, 1, 1e9, 15, 18.2 - excess / 2.3 * 18.2,
         (direct * 4 + excess / 2.3 * 18.2) / (direct + excess)},
        {"mass moves at most at max_conc", false, 1, 2, 15, 18.2 - excess * 2, (direct * 4 + excess * 2) / 0.5},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        double content = k.content;
        const double q = InterceptionTracer(k.evaporating, k.decay, k.maxConc, 4, 1, 0.8, 2, 1.5, content);
        EXPECT_NEAR(content, k.expectedContent, 1e-12);
        EXPECT_NEAR(q, k.expectedThroughfall, 1e-12);
    }
    // No throughfall: no concentration to speak of.
    double content = 0;
    EXPECT_EQ(InterceptionTracer(false, 1, 1e9, 4, 1, 1, 5, 0, content), 0);
    EXPECT_DOUBLE_EQ(content, 4);
}

TEST(InterceptionKernels, CanopySnowSplitLoadMeltAndEnergyBalance) {
    double snow = 0, rain = 0;
    SplitPrecipitation(1, 1, 1, 4, snow, rain);
    EXPECT_DOUBLE_EQ(snow, 2);
    SplitPrecipitation(0, 1, 1, 4, snow, rain);
    EXPECT_DOUBLE_EQ(snow, 4);
    SplitPrecipitation(2, 1, 1, 4, snow, rain);
    EXPECT_DOUBLE_EQ(rain, 4);
    SplitPrecipitation(1, 1, 0, 4, snow, rain);
    EXPECT_DOUBLE_EQ(snow, 4);

    // LAI 2: at most 8.8 mm; 10 mm of snow onto an empty canopy.
    CanopyInput in;
    in.lai = 2;
    in.snow = 10;
    in.input = 10;
    in.airTemperature = in.meanTemperature = 265;
    in.humidity = 90;
    in.seconds = 3600;
    CanopyOutput out = CanopySnowModel(in);
    EXPECT_NEAR(out.intercepted, 0.7 * 8.8 * (1 - std::exp(-10 / 8.8)), 1e-9);
    EXPECT_EQ(out.albedo, 0.8);
    EXPECT_NEAR(out.age, 1.0 / 24, 1e-15);
    // Snow that is not held falls; nothing is lost but what sublimates.
    EXPECT_NEAR(out.solid + out.load + out.sublimation, 10, 1e-9);

    // A thawing canopy: 1 mm held, melt far above it, all of it leaves.
    CanopyInput warm;
    warm.lai = 2;
    warm.airTemperature = warm.meanTemperature = 285;
    warm.humidity = 100;
    warm.radiation = 0;
    warm.load = 1;
    warm.albedo = 0.5;
    warm.age = 1;
    warm.seconds = 86400;
    out = CanopySnowModel(warm);
    EXPECT_EQ(out.load, 0);
    EXPECT_EQ(out.age, 0);
    EXPECT_EQ(out.albedo, 0.1);
    EXPECT_NEAR(out.liquid + out.solid + out.sublimation, 1, 1e-12);

    // No sign change of the balance between 240 and 350 K: the residual 666.
    CanopyEnergyInput e;
    e.radiation = 1e7;
    e.lai = 2;
    const CanopyTemperature none = SolveCanopyTemperature(e, 270);
    EXPECT_EQ(none.residual, 666);
    EXPECT_EQ(none.temperature, 270);
    // With ordinary weather the bisection finds a root within 1 W/m^2.
    e.radiation = 300;
    e.airTemperature = 268;
    e.previousTemperature = 268;
    e.surfaceTemperature = 265;
    const CanopyTemperature found = SolveCanopyTemperature(e, 268);
    EXPECT_LT(std::fabs(found.residual), 1.0);
    EXPECT_NEAR(CanopyEnergyBalance(found.temperature, e), found.residual, 1e-9);
}

TEST(GridStackStore, KeepsNewestAndEmptyMeanIsNoData) {
    memory_handling memory;
    auto grid = [&](double v) {
        double** g = memory.matrix(1, 1, 1, 1, 1);
        g[1][1] = v;
        return g;
    };
    GridStack day(24, 1, 1, 1, 1);
    EXPECT_EQ(day.CellMean(1, 1), -9999);
    for (int k = 1; k <= 25; ++k) day.Push(grid(k));
    EXPECT_EQ(day.count, 24);
    EXPECT_DOUBLE_EQ(day.CellMean(1, 1), (2 + 25) / 2.0);
    GridStack none(0, 1, 1, 1, 1);
    none.Push(grid(3));
    EXPECT_EQ(none.count, 0);
    EXPECT_EQ(none.CellMean(1, 1), -9999);
}

std::string Section(int method, int readgrid = 0) {
    std::string text = "[interception_model]\n1 switch\n1440 minutes\n" + std::to_string(method) +
                       " method\ntf.asc\n0\ntf.txt 0\nei.asc\n0\nei.txt 0\nsi.asc\n0\nsi.txt 0\n1.0 mm per LAI\n" +
                       std::to_string(readgrid) + " readgrid\n";
    if (method >= 21) {
        for (const char* n : {"sct", "scrh", "scrad", "scwind", "load", "age", "alb", "sub", "uns", "unl"})
            text += std::string(n) + ".asc\n0\n" + n + ".txt 0\n";
        text += "0.1 min LAI\n0.1 min z0\n1.0 LAI scale\n";
    }
    if (method >= 31)
        for (const char* n : {"ceb", "cebt", "cebto", "dummy"}) text += std::string(n) + ".asc\n0\n" + n + ".txt 0\n";
    return text;
}

void LayerGrids(EvapoGrids& g, int layers, double lai = 2, double cover = 1) {
    for (int l = 1; l <= layers; ++l) {
        const std::string n = std::to_string(l);
        g.Add("landuse" + n, 1);
        g.Add("leaf_area_index" + n, lai);
        g.Add("vegetation_coverage_degree" + n, cover);
        g.Add("RoughnessLength" + n, 1);
        g.Add("SurfaceCanopyResistance" + n, 50);
        g.Add("SurfaceIntercepResistance" + n, 10);
    }
    for (int l = 0; l <= layers; ++l) {
        const std::string n = std::to_string(l);
        g.Add("pot_transpiration" + n, 0.5);
        g.Add("potential_InterceptionEvap" + n, 0.5);
        g.Add("real_transpiration" + n, 0);
    }
    g.Add("precipitation", 5);
    g.Add("[elevation_model]", 300);
}

struct Interception {
    Interception(const std::string& text, int layers, const std::function<void(EvapoGrids&)>& more) : g(1, 2, text) {
        LayerGrids(g, layers);
        more(g);
        if (layers > 1) g.context.multiLayerLanduseTable = MultiLayerTable(layers);
        code = ThrownCode([&] {
            model = std::make_unique<interzeptionsmodellklasse>(code, g.context, nullptr, 200, "interception_model");
        });
    }
    ~Interception() {
        if (model) model->DeleteModule();
    }
    EvapoGrids g;
    std::vector<MultiLayerLanduseEntry> multiLayer;
    MultiLayerLanduseEntry* MultiLayerTable(int layers) {
        multiLayer.assign(2, MultiLayerLanduseEntry{});
        multiLayer[0].code = 1;
        multiLayer[1].code = 1;
        multiLayer[1].layerCount = layers;
        return multiLayer.data();
    }
    int code = -1;
    std::unique_ptr<interzeptionsmodellklasse> model;
};

TEST(InterceptionModel, OneLayerStepLeaflessCellAndGlacierShare) {
    Interception m(Section(1), 1, [](EvapoGrids& g) { g.Add("GlacierizedCells", 0); });
    ASSERT_EQ(m.code, -1) << m.g.Console();
    EvapoGrids& g = m.g;
    g.Grid("leaf_area_index1")[1][2] = 0;
    g.Grid("GlacierizedCells")[1][2] = 0.4;
    g.Grid("precipitation")[1][2] = 10;
    m.model->ComputeInterception(0, 0, 1, 6, 2025);
    EXPECT_DOUBLE_EQ(g.Grid("interception_storage1")[1][1], 1.5);
    EXPECT_DOUBLE_EQ(g.Grid("throughfall0")[1][1], 3);
    EXPECT_DOUBLE_EQ(g.Grid("interception_evaporation0")[1][1], 0.5);
    EXPECT_DOUBLE_EQ(g.Grid("pot_transpiration1")[1][1], 0);
    // No leaves: the vegetation lets all 10 mm through, the glacier too.
    EXPECT_DOUBLE_EQ(g.Grid("throughfall0")[1][2], 0.4 * 10 + 0.6 * 10);
}

// Behind the snow model (methods 1, 2) the canopy takes the water leaving the
// snow of the land beside the glacier, and the soil of that land takes its
// throughfall, per area of the land: the glacier's share of the cell adds
// nothing to it (its melt runs off through the glacier's storages). Ahead of
// the snow model (methods above 10) the throughfall is the snow model's input
// on both parts of the cell: the glacier's rain passes the canopy whole, and
// the cell's mean keeps it.
TEST(InterceptionModel, ThroughfallOfAPartlyGlacierizedCell) {
    struct Case {
        int method;
        // Without leaves, then with the store taking 4 of the 10 mm.
        double leafless, held;
    };
    for (const Case& k : {Case{1, 10, 6}, Case{2, 10, 6}, Case{11, 10, 0.4 * 10 + 0.6 * 6},
                          Case{12, 10, 0.4 * 10 + 0.6 * 6}}) {
        SCOPED_TRACE(k.method);
        Interception m(Section(k.method), 1, [](EvapoGrids& g) { g.Add("ice_firn", 0.4); });
        ASSERT_EQ(m.code, -1) << m.g.Console();
        EvapoGrids& g = m.g;
        g.Grid("vegetation_coverage_degree1")[1][1] = 0.4;
        g.Grid("leaf_area_index1")[1][1] = 0;
        g.Grid("precipitation")[1][1] = 10;
        m.model->ComputeInterception(0, 0, 1, 6, 2025);
        EXPECT_DOUBLE_EQ(g.Grid("throughfall0")[1][1], k.leafless);
        // Vegetation throughfall 6 (cover 0.4 of 10 held by a store of 4):
        // the 4 mm held stay on the canopy of the land.
        g.Grid("leaf_area_index1")[1][1] = 4;
        g.Grid("interception_storage1")[1][1] = 0;
        g.Grid("pot_transpiration1")[1][1] = 0;
        g.Grid("potential_InterceptionEvap1")[1][1] = 0;
        m.model->ComputeInterception(0, 0, 2, 6, 2025);
        EXPECT_DOUBLE_EQ(g.Grid("throughfall0")[1][1], k.held);
        EXPECT_DOUBLE_EQ(g.Grid("interception_storage1")[1][1], 4);
    }
}

TEST(InterceptionModel, EmptyMiddleLayerPassesWaterOn) {
    Interception m(Section(1), 3, [](EvapoGrids&) {});
    ASSERT_EQ(m.code, -1) << m.g.Console();
    EvapoGrids& g = m.g;
    EXPECT_EQ(m.model->layers, 3);
    g.Grid("landuse2")[1][1] = -9999;
    for (int l = 1; l <= 3; ++l) g.Grid("pot_transpiration" + std::to_string(l))[1][1] = 0;
    m.model->ComputeInterception(0, 0, 1, 6, 2025);
    // Layer 1 holds 2 of 5 mm, the empty layer 2 passes 3, layer 3 holds 2.
    EXPECT_DOUBLE_EQ(g.Grid("throughfall2")[1][1], 3);
    EXPECT_DOUBLE_EQ(g.Grid("throughfall3")[1][1], 1);
    EXPECT_DOUBLE_EQ(g.Grid("throughfall0")[1][1], 1);
    EXPECT_DOUBLE_EQ(g.Grid("interception_storage0")[1][1], 4);
}

// With ArcVeg each layer is a share of the cell beside the others: every
// layer takes the whole input on its share, and the cell's throughfall, store
// and evaporation are the layers' amounts weighted by their shares.
TEST(InterceptionModel, ArcVegLayersShareTheCell) {
    Interception m(Section(1) + "[ArcVegIntegration]\n1\n", 2, [](EvapoGrids& g) {
        g.Add("ArcVeg_Fraction_1", 0.4);
        g.Add("ArcVeg_Fraction_2", 0.6);
    });
    ASSERT_EQ(m.code, -1) << m.g.Console();
    EvapoGrids& g = m.g;
    EXPECT_EQ(m.model->arcVegSwitch, 1);
    for (int l = 1; l <= 2; ++l) g.Grid("vegetation_coverage_degree" + std::to_string(l))[1][1] = 0.5;
    g.Grid("pot_transpiration0")[1][1] = 1.5;
    m.model->ComputeInterception(0, 0, 1, 6, 2025);
    // Per layer: 2.5 of the 5 mm fall past the leaves, 2.5 reach a store of
    // 2 x 1 mm, 0.5 overflow. The demand of 0.5 mm (a cell amount) takes
    // 0.5 / w mm from the store of the share w.
    const double w[3] = {0, 0.4, 0.6};
    double cellStore = 0;
    for (int l = 1; l <= 2; ++l) {
        const std::string n = std::to_string(l);
        EXPECT_DOUBLE_EQ(g.Grid("throughfall" + n)[1][1], 3.0) << l;
        EXPECT_DOUBLE_EQ(g.Grid("interception_evaporation" + n)[1][1], 0.5) << l;
        EXPECT_NEAR(g.Grid("interception_storage" + n)[1][1], 2 - 0.5 / w[l], 1e-12) << l;
        cellStore += w[l] * (2 - 0.5 / w[l]);
    }
    EXPECT_NEAR(g.Grid("throughfall0")[1][1], 0.4 * 3 + 0.6 * 3, 1e-12);
    EXPECT_NEAR(g.Grid("interception_storage0")[1][1], cellStore, 1e-12);
    EXPECT_NEAR(g.Grid("interception_evaporation0")[1][1], 1.0, 1e-12);
    EXPECT_NEAR(g.Grid("pot_transpiration0")[1][1], 0.5, 1e-12);
    // Nothing made or lost: 5 mm = throughfall + evaporation + store.
    EXPECT_NEAR(g.Grid("throughfall0")[1][1] + g.Grid("interception_evaporation0")[1][1] +
                    g.Grid("interception_storage0")[1][1],
                5.0, 1e-12);
}

// Layer 1 (share 0.4) beside a second share that is bare or vegetated and
// whose fraction the grid gives or leaves at no-data or negative (where no
// table filled it). A bare share with a fraction passes its part of the input,
// and what its store still held, to the ground; a share without a usable
// fraction covers no part of the cell, whatever grows there, and nothing of it
// enters the cell's amounts.
TEST(InterceptionModel, ArcVegSharesWithAndWithoutVegetationOrFraction) {
    // Layer 1 in every case: 5 mm onto cover 0.5 and a store of 2 x 1 mm;
    // 2.5 fall past, 0.5 overflow, so 3 pass; the demand of 0.5 mm (a cell
    // amount) takes 0.5 / 0.4 from the store, leaving 0.75.
    const double tf1 = 3.0, e1 = 0.5, s1 = 2.0 - 0.5 / 0.4;
    // A vegetated second share holding 0.5 mm: 2.5 fall past, 0.5 + 2.5 fill
    // the store of 2 with 1 to spare; the demand takes 0.5 / 0.6 from it.
    const double tf2 = 2.5 + 1.0, e2 = 0.5, s2 = 2.0 - 0.5 / 0.6;
    struct Case {
        const char* what;
        bool vegetated;
        double fraction2;
        // The second share's own amounts: a bare one keeps nothing back.
        double throughfall2, storage2;
        double throughfall0, evaporation0, storage0;
        // The input and the store held before on the shares that cover the
        // cell: 5 mm on each, 0.5 mm held on the second.
        double cellInput;
    };
    const Case cases[] = {
        {"bare share passes input and store", false, 0.6, 5.5, 0, 0.4 * tf1 + 0.6 * (5.0 + 0.5), e1, 0.4 * s1,
         5.0 + 0.6 * 0.5},
        {"bare share without a fraction", false, -9999, 5.5, 0, 0.4 * tf1, e1, 0.4 * s1, 0.4 * 5.0},
        {"bare share with a negative fraction", false, -1, 5.5, 0, 0.4 * tf1, e1, 0.4 * s1, 0.4 * 5.0},
        {"vegetated share", true, 0.6, tf2, s2, 0.4 * tf1 + 0.6 * tf2, e1 + e2, 0.4 * s1 + 0.6 * s2, 5.0 + 0.6 * 0.5},
        {"vegetated share without a fraction", true, -9999, tf2, 0, 0.4 * tf1, e1, 0.4 * s1, 0.4 * 5.0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Interception m(Section(1) + "[ArcVegIntegration]\n1\n", 2, [&](EvapoGrids& g) {
            g.Add("ArcVeg_Fraction_1", 0.4);
            g.Add("ArcVeg_Fraction_2", k.fraction2);
        });
        ASSERT_EQ(m.code, -1) << m.g.Console();
        EvapoGrids& g = m.g;
        if (!k.vegetated) g.Grid("landuse2")[1][1] = -9999;
        for (int l = 1; l <= 2; ++l) g.Grid("vegetation_coverage_degree" + std::to_string(l))[1][1] = 0.5;
        g.Grid("interception_storage2")[1][1] = 0.5;
        g.Grid("pot_transpiration0")[1][1] = 1.0;
        m.model->ComputeInterception(0, 0, 1, 6, 2025);
        const double tf0 = g.Grid("throughfall0")[1][1], e0 = g.Grid("interception_evaporation0")[1][1],
                     s0 = g.Grid("interception_storage0")[1][1];
        EXPECT_NEAR(g.Grid("throughfall1")[1][1], tf1, 1e-12);
        EXPECT_NEAR(g.Grid("throughfall2")[1][1], k.throughfall2, 1e-12);
        EXPECT_NEAR(g.Grid("interception_storage2")[1][1], k.storage2, 1e-12);
        EXPECT_NEAR(tf0, k.throughfall0, 1e-12);
        EXPECT_NEAR(e0, k.evaporation0, 1e-12);
        EXPECT_NEAR(s0, k.storage0, 1e-12);
        EXPECT_NEAR(g.Grid("pot_transpiration0")[1][1], 1.0 - k.evaporation0, 1e-12);
        // The cell's balance: what reached it = evaporation + throughfall +
        // store now.
        EXPECT_NEAR(k.cellInput, e0 + tf0 + s0, 1e-12);
    }
}

TEST(InterceptionModel, WaterBalanceOverThirtyDays) {
    Interception m(Section(2), 1, [](EvapoGrids&) {});
    ASSERT_EQ(m.code, -1) << m.g.Console();
    EvapoGrids& g = m.g;
    g.Grid("vegetation_coverage_degree1")[1][1] = 0.7;
    double sumP = 0, sumOut = 0;
    for (int day = 1; day <= 30; ++day) {
        const double P = 6.0 * (1 + std::sin(day * 1.7)) * (day % 4 == 0 ? 0 : 1);
        g.Grid("precipitation")[1][1] = P;
        g.Grid("potential_InterceptionEvap1")[1][1] = 0.2 + 0.05 * (day % 7);
        g.Grid("pot_transpiration1")[1][1] = 1.5;
        m.model->ComputeInterception(0, 0, day, 6, 2025);
        sumP += P;
        sumOut += g.Grid("throughfall0")[1][1] + g.Grid("interception_evaporation0")[1][1];
    }
    const double stored = g.Grid("interception_storage0")[1][1];
    EXPECT_GT(stored, 0);
    EXPECT_NEAR(sumP, sumOut + stored, 1e-9 * sumP);
}

// Over a month of daily steps, what the input brings of a tracer leaves with
// the throughfall, with the evaporating water (a tracer that evaporates) or
// stays in the store: none is made or lost by the mixing.
TEST(InterceptionModel, TracerMassIsConservedThroughTheStore) {
    Interception m(Section(2), 1, [](EvapoGrids& g) {
        g.Add("concflux_tracer_1_input", 0);
        g.Add("concflux_tracer_2_input", 0);
    });
    ASSERT_EQ(m.code, -1) << m.g.Console();
    EvapoGrids& g = m.g;
    std::vector<TracerSpec> specs = test::EvaporatingAndRemainingTracers(g.diag.dir.file(""));
    TracerSpec third = specs[2];
    third.name = "so_";
    specs.push_back(third);
    int code = -1;
    // The inflow concentration must exist for every tracer.
    m.model->CreateTracerGrids(code, 3, specs.data(), nullptr, 0);
    EXPECT_EQ(code, 33) << g.Console();
    m.model->DeleteTracerGrids();
    m.model->CreateTracerGrids(code, 2, specs.data(), nullptr, 0);
    ASSERT_EQ(code, 0) << g.Console();

    g.Grid("vegetation_coverage_degree1")[1][1] = 0.8;
    double** store[3] = {nullptr, g.Grid("concstor_tracer_1_interception_model"),
                         g.Grid("concstor_tracer_2_interception_model")};
    double** outflow[3] = {nullptr, g.Grid("concflux_tracer_1_interception_model"),
                           g.Grid("concflux_tracer_2_interception_model")};
    double in[3] = {}, out[3] = {};
    for (int day = 1; day <= 30; ++day) {
        const double P = 4.0 * (1 + std::sin(day * 1.3)) * (day % 5 == 0 ? 0 : 1);
        g.Grid("precipitation")[1][1] = P;
        g.Grid("potential_InterceptionEvap1")[1][1] = 0.1 + 0.1 * (day % 6);
        for (int t = 1; t <= 2; ++t) {
            const double c = 5 + 3 * std::cos(day * 0.7 * t);
            g.Grid("concflux_tracer_" + std::to_string(t) + "_input")[1][1] = c;
            in[t] += c * P;
        }
        m.model->ComputeInterception(0, 0, day, 6, 2025);
        const double tf = g.Grid("throughfall0")[1][1];
        for (int t = 1; t <= 2; ++t) out[t] += outflow[t][1][1] * tf;
        out[1] += store[1][1][1] * g.Grid("interception_evaporation0")[1][1];
    }
    const double S = g.Grid("interception_storage0")[1][1];
    ASSERT_GT(S, 0);
    ASSERT_GT(out[1], 0);
    EXPECT_NEAR(in[1], out[1] + store[1][1][1] * S, 1e-9 * in[1]);
    EXPECT_NEAR(in[2], out[2] + store[2][1][1], 1e-9 * in[2]);
    // The tracer that stays behind gathers in the store as its water
    // evaporates, above the one that leaves with the vapour.
    EXPECT_GT(store[2][1][1] / S, store[1][1][1]);
    m.model->DeleteTracerGrids();
}

TEST(InterceptionModel, CanopySnowReleasesLoadWhereItStopsAndChecksItsSection) {
    Interception m(Section(22), 1, [](EvapoGrids& g) {
        g.Add("temperature", -5);
        g.Add("AspectCorrectedGlobalRadiation", 50);
        g.Add("wind_speed", 2);
        g.Add("air_humidity", 0.9);
        g.Add("cloudiness", 0.5);
    });
    ASSERT_EQ(m.code, -1) << m.g.Console();
    EvapoGrids& g = m.g;
    m.model->transzone = 1;
    m.model->T0R = 0.5;
    m.model->ComputeInterception(0, 0, 10, 1, 2025);
    double** load = g.Grid("Snow_canopy_load");
    const double held = load[1][1];
    EXPECT_GT(held, 0);
    // The leaves go: the load held falls as snow in that step.
    g.Grid("leaf_area_index1")[1][1] = 0;
    g.Grid("precipitation")[1][1] = 0;
    m.model->ComputeInterception(0, 0, 11, 1, 2025);
    EXPECT_EQ(load[1][1], 0);
    EXPECT_DOUBLE_EQ(g.Grid("Snow_canopy_unload_solid")[1][1], held);
    EXPECT_EQ(g.Grid("Snow_canopy_albedo")[1][1], 0.2);

    Interception bad(Section(13), 1, [](EvapoGrids&) {});
    EXPECT_EQ(bad.code, 1161);
    EXPECT_NE(bad.g.Console().find("method 13 is not supported in interception model (use one of 1, 2, 11, 12, 21, "
                                   "22, 31, 32)"),
              std::string::npos);
    Interception noSnow(Section(31), 1, [](EvapoGrids& g) {
        g.Add("temperature", -5);
        g.Add("AspectCorrectedGlobalRadiation", 50);
        g.Add("wind_speed", 2);
        g.Add("air_humidity", 0.9);
        g.Add("cloudiness", 0.5);
    });
    EXPECT_EQ(noSnow.code, 1160);
    EXPECT_NE(noSnow.g.Console().find("Albedo not available"), std::string::npos);
}

TEST(InterceptionModel, CanopyBlockMustFitTheTable) {
    Interception m(Section(21), 1, [](EvapoGrids& g) {
        g.Add("temperature", -5);
        g.Add("AspectCorrectedGlobalRadiation", 50);
        g.Add("wind_speed", 2);
        g.Add("air_humidity", 0.9);
        g.Add("cloudiness", 0.5);
        for (int i = g.registered + 1; i < 990; ++i) {
            g.table[i].gridName = "taken";
            g.table[i].fileName = "taken";
        }
    });
    EXPECT_EQ(m.code, 12) << m.g.Console();
    EXPECT_NE(m.g.Console().find("no free grid left1000"), std::string::npos) << m.g.Console();
}

}  // namespace
}  // namespace fluvor
