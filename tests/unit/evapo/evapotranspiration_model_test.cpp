/*
 * Runs the evapotranspiration model on a grid of two by two cells and compares its output grids
 * with formulas written out again in the tests. EtSection produces the control text, EtRun
 * registers the input grids and then constructs the model, and a test calls the compute methods
 * and reads the results by grid name. The model finds its inputs while it is constructed, so grids
 * and control text have to be complete by then; cell values may still change before a compute
 * call. PenmanByHand and its helpers repeat the inputs of PenmanInputs as constants, so the two
 * have to be changed together.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "evapo/verdunstungsmodellklasse.h"
#include "tables/landuse_table_entry.h"
#include "tables/multilayer_landuse_entry.h"
#include "unit/evapo/evapo_grid_fixture.h"

namespace fluvor {
namespace {

using test::EvapoGrids;
using test::ReadFile;
using test::ThrownCode;

// The control section of the model, split into the parts that tests vary. Text() joins them in the
// order in which the model reads them, so a new line has to go in at its place in that order.
struct EtSection {
    // 1 is Penman-Monteith, 2 Hamon, 3 Wendling and 4 Haude.
    int method = 1;
    int interval = 1440;
    std::string hamon = "1.1 1.1 1.1 1.1 1.1 1.1 1.1 1.1 1.1 1.1 1.1 1.1";
    // One factor per month, January first: the July tests expect the seventh, 0.35.
    std::string haude = "0.26 0.26 0.33 0.39 0.39 0.37 0.35 0.33 0.31 0.26 0.26 0.26";
    // The coefficients have to add up to 1, here 0.25 + 0.5 + 0.25 + 0.
    std::string radiation = "0.25 0.5 0.25 0.0";
    std::string sunshine = "0.072 -0.808 1.749 -0.239";
    std::string fractions = "0.6 0.1";
    // Two lines, the cloudiness statistics and the open-water factor. A test that replaces them
    // has to supply both, if need be as empty lines.
    std::string tail = "cloud.txt 0\nHamonCorrectionOpenWater = 0.9\n";
    // Comes last in the text, so it can open further sections such as [lake_model] without cutting
    // this one short.
    std::string extra;

    std::string Text() const {
        return "[evapotranspiration]\n1 switch\n" + std::to_string(interval) + " minutes\n" + std::to_string(method) +
               " method\n" + hamon + "\n" + haude + "\n0.5 fk\n" +
               "etp.asc\n0\netp.txt 0\netr.asc\n0\netr.txt 0\nevap.asc\n0\nevap.txt 0\nevar.asc\n0\nevar.txt 0\n"
               "snev.asc\n0\nsnev.txt 0\neip.asc\n0\neip.txt 0\nrgex.txt 0\n" +
               radiation + " a0..a3\n" + sunshine + " CS\n0.7 0.05 transmissivity\n3000 height scale\n" +
               "4 5 6 7 8 9 9 8 7 6 5 4 amplitudes\n" + fractions + "\n" + tail + extra;
    }
};

// Registers the vegetation grids for layers 1 to the given count. The layer number is part of the
// name even with a single layer, which is why one-layer tests also read "landuse1" or
// "pot_transpiration1".
void AddLanduse(EvapoGrids& g, int layers) {
    // The code 1 leads to entry 1 of MultiLayerTable, which holds the number of layers.
    if (layers > 1) g.Add("landuse", 1);
    for (int l = 1; l <= layers; ++l) {
        const std::string n = std::to_string(l);
        g.Add("landuse" + n, 1);
        g.Add("leaf_area_index" + n, 2);
        g.Add("root_depth" + n, 0.5);
        g.Add("vegetation_coverage_degree" + n, 0.8);
        g.Add("SurfaceCanopyResistance" + n, 60);
        g.Add("SurfaceIntercepResistance" + n, 10);
        g.Add("RoughnessLength" + n, 0.1);
    }
}

// One model with everything it points to. The model is declared last and so destroyed first, while
// the grids and the multilayer table still exist.
struct EtRun {
    EtRun(const EtSection& section, const std::function<void(EvapoGrids&)>& grids, int layers = 1, int rows = 2,
          int cols = 2)
        : g(rows, cols, section.Text()) {
        g.context.latitude = 50;
        g.context.longitude = 10;
        g.context.referenceMeridian = 15;
        // Station hours stamp the start of a step.
        g.context.minToIntEnd = section.interval;
        // An elevation of 200 m, which PenmanByHand uses again for the air pressure.
        g.Add("[elevation_model]", 200);
        AddLanduse(g, layers);
        // Runs after the standard grids exist and before the model is built, so a test can add
        // grids, overwrite land use cells or even replace the control file.
        grids(g);
        if (layers > 1) g.context.multiLayerLanduseTable = MultiLayerTable(layers);
        // The constructor gets the same variable for its error code, but the assignment comes
        // afterwards and has the last word: the thrown code, or -1 if nothing was thrown.
        code = ThrownCode([&] {
            model = std::make_unique<verdunstungsmodellklasse>(code, g.context, nullptr, 200, "evapotranspiration");
        });
    }
    ~EtRun() {
        // After a failed construction the pointer is still null and there is no module to delete.
        if (model && code == -1) model->DeleteModule();
    }
    EvapoGrids g;
    std::vector<MultiLayerLanduseEntry> multiLayer;
    // Fills entry 1 with code 1 and the layer count. The returned pointer goes into the context,
    // so the vector must not be resized later; changing an entry in place is fine, and TwoLayerRun
    // does that.
    MultiLayerLanduseEntry* MultiLayerTable(int layers) {
        multiLayer.assign(2, MultiLayerLanduseEntry{});
        multiLayer[0].code = 1;
        multiLayer[1].code = 1;
        multiLayer[1].layerCount = layers;
        return multiLayer.data();
    }
    int code = -1;
    std::unique_ptr<verdunstungsmodellklasse> model;
};

// PenmanByHand relies on 18 degC, humidity 0.6, wind 2 and soil resistance 100 from here. It takes
// 18 degC for the night hour too, not the 12 of temperature_night.
void PenmanInputs(EvapoGrids& g) {
    g.Add("temperature", 18);
    g.Add("temperature_night", 12);
    g.Add("wind_speed", 2);
    g.Add("SurfaceEvaporationResistance", 100);
    g.Add("albedo", 0.2);
    g.Add("air_humidity", 0.6);
    g.Add("sunshine_duration", 0.5);
}

TEST(EvapotranspirationModel, ConfigurationErrorsGiveTheirCodes) {
    struct Case {
        const char* what;
        EtSection section;
        std::function<void(EvapoGrids&)> grids;
        int layers;
        int code;
        const char* message;
    };
    EtSection hamon;
    hamon.method = 2;
    // These still add up to 1 (0.04 + 0.5 + 0.46), so the small first coefficient alone is the
    // cause of the error.
    EtSection smallA0;
    smallA0.radiation = "0.04 0.5 0.46 0";
    // Adds up to 1.02 with an acceptable first coefficient.
    EtSection badSum;
    badSum.radiation = "0.25 0.5 0.27 0";
    EtSection fraction;
    fraction.fractions = "1.2 0.1";
    EtSection wendling;
    wendling.method = 3;
    // Words after the twelve Hamon numbers are not skipped: the error names the Haude values that
    // follow.
    EtSection described;
    described.hamon += " Hamon factors";
    EtSection noRoot;
    noRoot.sunshine = "0.2 1 0 0";
    // The section switches ArcVeg on, but no ArcVeg_Fraction grid is registered.
    EtSection arcVeg;
    arcVeg.extra = "[ArcVegIntegration]\n1\n";
    auto penman = [](EvapoGrids& g) { PenmanInputs(g); };
    // Too little for Wendling, which also wants global radiation, but enough for Hamon with one
    // layer, as the end of this test shows.
    auto bare = [](EvapoGrids& g) {
        g.Add("temperature", 10);
        g.Add("albedo", 0.2);
    };
    const Case cases[] = {
        {"Hamon with two layers", hamon, bare, 2, 44, "only possible\nfor unlayered Vegetation"},
        {"diffuse fraction", smallA0, penman, 1, 10, "fraction of diffuse radiation is too small: 0.04"},
        {"coefficient sum", badSum, penman, 1, 10, "muessen in ihrer Summe 1 ergeben"},
        {"day fraction", fraction, penman, 1, 10, "amplitude_fraction_day: 1.2"},
        {"no radiation", wendling, bare, 1, 46, "global radiation"},
        {"text after Hamon values", described, penman, 1, 45, "HAUDE-evaporation"},
        {"sunshine relation", noRoot, penman, 1, 10, "No null point"},
        {"ArcVeg fractions", arcVeg, penman, 1, 1400, "ArcVeg_Fraction_1..n"},
    };
    // Each case gets its own control file, grid table and console, so a message cannot come from
    // an earlier case.
    for (const Case& c : cases) {
        EtRun run(c.section, c.grids, c.layers);
        EXPECT_EQ(run.code, c.code) << c.what << "\n" << run.g.Console();
        EXPECT_NE(run.g.Console().find(c.message), std::string::npos) << c.what << "\n" << run.g.Console();
    }
    // Without humidity Penman-Monteith fails, Hamon needs neither radiation nor humidity.
    EtRun dry(EtSection{}, [](EvapoGrids& g) {
        g.Add("temperature", 10), g.Add("wind_speed", 1), g.Add("SurfaceEvaporationResistance", 100);
        g.Add("albedo", 0.2), g.Add("sunshine_duration", 0.5);
    });
    // The same code as for the missing global radiation above, so the number alone does not tell
    // which input is lacking.
    EXPECT_EQ(dry.code, 46);
    EtRun hamonOk(hamon, bare);
    EXPECT_EQ(hamonOk.code, -1) << hamonOk.g.Console();
}

TEST(EvapotranspirationModel, RegistersLayerGridsWithLayerFileNamesAndCaptions) {
    EtSection s;
    // Two empty lines in place of the cloudiness and the open-water line; both settings then have
    // to show their defaults.
    s.tail = "\n\n";
    EtRun run(s, PenmanInputs, 2);
    ASSERT_EQ(run.code, -1) << run.g.Console();
    EXPECT_EQ(run.model->layers, 2);
    const char* names[] = {"pot_transpiration0",
                           "real_transpiration0",
                           "potential_InterceptionEvap0",
                           "pot_transpiration1",
                           "real_transpiration1",
                           "potential_InterceptionEvap1",
                           "pot_transpiration2",
                           "real_transpiration2",
                           "potential_InterceptionEvap2",
                           "potential_evaporation",
                           "real_evaporation",
                           "snow_evaporation",
                           "AspectCorrectedGlobalRadiation",
                           "cloudiness",
                           "SSDTemp"};
    // The fixture's counter does not move when the model registers grids, so the next entry is the
    // model's first. Three grids for each of the layers 0, 1 and 2 make nine, and the six single
    // grids bring them to 15.
    const int first = run.g.registered + 1;
    for (int i = 0; i < 15; ++i) EXPECT_EQ(run.g.table[first + i].gridName.value_or(""), names[i]);
    // Entry first + 3 is layer 1 and first + 8 the last grid of layer 2. The sum over the layers,
    // layer 0, keeps the plain file name.
    EXPECT_EQ(run.g.table[first + 3].fileName.value_or(""), "etp_Layer_1.asc");
    EXPECT_EQ(run.g.table[first + 8].fileName.value_or(""), "eip_Layer_2.asc");
    EXPECT_EQ(run.g.table[first].fileName.value_or(""), "etp.asc");
    EXPECT_EQ(LayerFileName("etp", 3), "etp_Layer_3");
    EXPECT_EQ(run.g.Grid("SSDTemp")[1][1], 0.5);
    // An empty line keeps the cloudiness statistics at their default.
    EXPECT_EQ(run.model->cloudinessStat.statFileName, "cloudiness");
    EXPECT_EQ(run.model->hamonCorrectionOpenWater, 1.0);
}

TEST(EvapotranspirationModel, StatisticsCaptionsNameLayerAndMethod) {
    EtSection s;
    s.tail = "cloud.txt 1001\n";
    // The statistics lines for etp and etr are fixed inside Text(), so they are changed in the
    // finished string. Each search text has nine characters, the length that is replaced.
    std::string text = s.Text();
    text.replace(text.find("etp.txt 0"), 9, "etp.txt 1001");
    text.replace(text.find("etr.txt 0"), 9, "etr.txt 1001");
    EvapoGrids* grids = nullptr;
    EtSection custom = s;
    EtRun run(custom, [&](EvapoGrids& g) {
        PenmanInputs(g);
        // Overwrites the control file that the fixture has just written; this works because the
        // model has not read it yet.
        test::WriteFile(g.context.controlFilePath, text);
        grids = &g;
    });
    ASSERT_EQ(run.code, -1) << run.g.Console();
    // The model is still alive here, so its statistics have to be flushed before the files are
    // read.
    run.model->FlushStatistics();
    const std::string dir = run.g.context.DefaultOutputDirectory;
    EXPECT_NE(ReadFile(dir + "etp.txt").find("pot_transpiration0(Penman/Monteith)_"), std::string::npos);
    EXPECT_NE(ReadFile(dir + "etp_Layer_1.txt").find("pot_transpiration1(Penman/Monteith)_"), std::string::npos);
    EXPECT_NE(ReadFile(dir + "etr.txt").find("total_Evapotranspiration_as_sum_of_ETR1..n_EI1..n_EVAR_and_EVRS_"),
              std::string::npos);
    EXPECT_NE(ReadFile(dir + "cloud.txt").find("cloudiness"), std::string::npos);
}

TEST(EvapotranspirationModel, NoFreeEntryForTheSingleGridsIsAnError) {
    EtRun run(EtSection{}, [](EvapoGrids& g) {
        PenmanInputs(g);
        // Leave room for the six layer grids but not for the six single ones.
        const int last = GridTable::kFull - 1;
        // With one layer the model needs six layer grids and six single ones. The first taken
        // entry is registered + 9, which leaves eight free: six for the layers and two for the
        // single grids, so the third single grid finds no place.
        for (int i = g.registered + 1 + 6 + 2; i <= last; ++i) {
            g.table[i].gridName = "taken" + std::to_string(i);
            g.table[i].fileName = "taken";
        }
    });
    EXPECT_EQ(run.code, 12) << run.g.Console();
    EXPECT_NE(run.g.Console().find("no free grid left"), std::string::npos);
}

TEST(EvapotranspirationModel, SimpleMethodsOnDailyStepsEqualTheirFormulas) {
    const int day = 20, month = 7;
    // The same fk as in the "0.5 fk" line of the control text.
    const double T = 17, fk = 0.5;
    {
        EtSection s;
        s.method = 2;
        EtRun run(s, [](EvapoGrids& g) { g.Add("temperature", 17); });
        ASSERT_EQ(run.code, -1) << run.g.Console();
        run.model->ComputeEvapotranspiration(0, 0, day, month, 2025);
        // Day share of the daily step as the model's solar helpers give it.
        const double d = run.model->dayWeight;
        // With a day share of 0 the expected value and its tolerance would both be 0 and the
        // comparison would say nothing.
        ASSERT_GT(d, 0.5);
        const double es = 6.1078 * std::exp(17.269 * T / (T + 237.3));
        const double factor = 1.1;
        // At 17 degC es is about 19.38 hPa, which gives about 5.25 * d mm.
        const double E = factor * 0.1651 * 2 * d * 216.7 * es / (T + 273.3);
        EXPECT_NEAR(run.g.Grid("pot_transpiration0")[1][1], E, 1e-9 * E);
        EXPECT_NEAR(run.g.Grid("potential_InterceptionEvap1")[1][1], E, 1e-9 * E);
        EXPECT_NEAR(run.g.Grid("potential_evaporation")[1][1], 0.2 * E, 1e-9 * E);
        // Hamon has no radiation input here, so the radiation grid stays at 0 and the cloudiness
        // at 0.5.
        EXPECT_EQ(run.g.Grid("AspectCorrectedGlobalRadiation")[1][1], 0.0);
        EXPECT_EQ(run.g.Grid("cloudiness")[1][1], 0.5);
    }
    {
        EtSection s;
        s.method = 3;
        EtRun run(s, [](EvapoGrids& g) {
            g.Add("temperature", 17);
            g.Add("albedo", 0.25);
            g.Add("global_radiation", 5000);
        });
        ASSERT_EQ(run.code, -1) << run.g.Console();
        run.model->ComputeEvapotranspiration(0, 0, day, month, 2025);
        const double G = 5000;
        // (0.36 * 5000 * 0.85 + 93 * 0.5) * 39 / (140 * 150) = 1576.5 * 39 / 21000, about 2.93 mm.
        const double E = (0.36 * G * (1.1 - 0.25) + 93 * fk) * (22 + T) / ((123 + T) * 150);
        EXPECT_NEAR(run.g.Grid("AspectCorrectedGlobalRadiation")[1][1], G, 1e-9);
        EXPECT_NEAR(run.g.Grid("pot_transpiration0")[1][1], E, 1e-9 * E);
    }
    {
        EtSection s;
        s.method = 4;
        EtRun run(s, [](EvapoGrids& g) {
            g.Add("temperature_14", 24);
            g.Add("air_humidity_14", 0.45);
        });
        ASSERT_EQ(run.code, -1) << run.g.Console();
        run.model->ComputeEvapotranspiration(0, 0, day, month, 2025);
        const double es = 6.11 * std::exp(17.62 * 24 / (24 + 243.12));
        // The dryness is 1 - 0.45 = 0.55. With es about 29.76 hPa the result is about 5.73 mm,
        // below the limit of 7.
        const double E = std::min(7.0, es * 0.35 * 0.55);
        EXPECT_NEAR(run.g.Grid("pot_transpiration0")[1][1], E, 1e-9 * E);
    }
}

// Hamon on a lake: the open-water factor scales the cells whose ponding
// storage is above 5 mm and whose lake code is given, unless the land use
// brings its own Hamon factor.
TEST(EvapotranspirationModel, HamonOpenWaterFactorOnLakeCells) {
    // The land use code is the index into this table, and entry 0 carries the last index, 2. The
    // table is declared before the run because the context keeps a pointer to it.
    std::vector<LanduseTableEntry> landuse(3);
    landuse[0].code = 2;
    landuse[2].etpHamonFactor = 0.8;
    EtSection s;
    s.method = 2;
    s.tail = "cloud.txt 0\nHamonCorrectionOpenWater = 0.7\n";
    s.extra = "[lake_model]\n1 switch\n1 method\n0.08 albedo\n0.001 z0\n";
    EtRun run(s, [&](EvapoGrids& g) {
        g.context.landuseTable = landuse.data();
        g.Add("temperature", 17);
        // (1,1) lake; (1,2) land; (2,1) lake with 5 mm; (2,2) lake, own factor.
        test::TestGrid& lake = g.Add("lake_codes", 1);
        lake[1][2] = -9999;
        test::TestGrid& pond = g.Add("ponding_storage", 10);
        // Exactly at the limit: the storage has to be above 5 mm, so this cell keeps the factor 1.
        pond[2][1] = 5;
        // Code 2 selects the entry with its own factor 0.8, which replaces the lake's 0.7 and is
        // not multiplied by it (0.56).
        g.Grid("landuse1")[2][2] = 2;
    });
    ASSERT_EQ(run.code, -1) << run.g.Console();
    // The lake settings are read in a step of their own after construction, and it has to come
    // before the compute call for the open-water factor to count.
    run.model->InitLakeModel("[lake_model]");
    ASSERT_EQ(run.model->lakeSwitch, 1);
    EXPECT_EQ(run.model->hamonCorrectionOpenWater, 0.7);
    run.model->ComputeEvapotranspiration(0, 0, 20, 7, 2025);
    const double T = 17, d = run.model->dayWeight;
    const double es = 6.1078 * std::exp(17.269 * T / (T + 237.3));
    const double E = 1.1 * 0.1651 * 2 * d * 216.7 * es / (T + 273.3);
    double** etp = run.g.Grid("pot_transpiration0");
    double** evaporation = run.g.Grid("potential_evaporation");
    const struct {
        int r, c;
        double factor;
    } cells[] = {{1, 1, 0.7}, {1, 2, 1.0}, {2, 1, 1.0}, {2, 2, 0.8}};
    for (const auto& k : cells) {
        EXPECT_NEAR(etp[k.r][k.c], k.factor * E, 1e-12) << k.r << "," << k.c;
        EXPECT_NEAR(evaporation[k.r][k.c], 0.2 * k.factor * E, 1e-12) << k.r << "," << k.c;
    }
}

// Haude without humidity: the dryness comes from the vapour pressure at 14 h,
// 1 - e/es limited to [0, 1], with es over ice below 0 degC.
TEST(EvapotranspirationModel, HaudeDrynessFromVapourPressure) {
    EtSection s;
    s.method = 4;
    EtRun run(s, [](EvapoGrids& g) {
        test::TestGrid& t = g.Add("temperature_14", 24);
        test::TestGrid& e = g.Add("vapor_pressure_14", 15);
        // At 24 degC es is about 29.76 hPa, so 1 - 40 / es would be negative; it is limited to 0
        // and nothing evaporates.
        e[1][2] = 40;  // above saturation
        // Tells the two formulas apart: es is about 4.02 hPa over ice but would be about 4.22 over
        // water.
        t[2][1] = -5;
        e[2][1] = 2;
        // es is about 42.3 hPa, so 0.35 * (42.3 - 5) gives about 13 mm and the limit cuts it to 7.
        t[2][2] = 30;  // so dry that the 7 mm limit holds
        e[2][2] = 5;
    });
    ASSERT_EQ(run.code, -1) << run.g.Console();
    run.model->ComputeEvapotranspiration(0, 0, 20, 7, 2025);
    const double fh = 0.35;  // July
    const struct {
        int r, c;
        double T, e;
    } cells[] = {{1, 1, 24, 15}, {1, 2, 24, 40}, {2, 1, -5, 2}, {2, 2, 30, 5}};
    double** etp = run.g.Grid("pot_transpiration0");
    for (const auto& k : cells) {
        const double es = k.T < 0 ? 6.11 * std::exp(22.46 * k.T / (k.T + 272.46))
                                  : 6.11 * std::exp(17.62 * k.T / (k.T + 243.12));
        const double dryness = std::max(0.0, 1 - k.e / es);
        const double E = std::min(7.0, es * fh * dryness);
        EXPECT_NEAR(etp[k.r][k.c], E, 1e-12) << k.r << "," << k.c;
        EXPECT_NEAR(run.g.Grid("potential_evaporation")[k.r][k.c], 0.2 * E, 1e-12);
    }
    EXPECT_EQ(etp[1][2], 0.0);
    EXPECT_EQ(etp[2][2], 7.0);
}

// Penman-Monteith of one layer in one part of a step, from net radiation Rn
// (mm) that reaches the layer and aerodynamic resistance ra (s/m); the air of
// PenmanInputs at 200 m: 18 degC, relative humidity 0.6, soil resistance 100.
struct HandLayer {
    // In mm for the step, not limited at 0 except for "below", the radiation left under the layer.
    // The soil value counts only if no further layer stands below.
    double below, transpiration, interception, soil;
};
// The absorbed part drives transpiration and interception, the remainder the soil. The three
// evaporation results share the radiation and air terms and differ in the surface resistance. Leaf
// area and coverage have to be above 0, since their product ends up in a divisor.
HandLayer PenmanByHand(double Rn, double ra, double lai, double V, double rsc, double rsi, double k, bool day,
                       double share, double minutes) {
    const double T = 18;
    const double es = 6.1078 * std::exp(17.269 * T / (T + 237.3));
    const double e = 0.6 * es;
    // About 989 hPa at 200 m and 18 degC.
    const double p = 1013 * std::exp(-200 / (7991 + 29.33 * T));
    // With k = 0.3, leaf area 2 and coverage 0.8 this is 0.8 * (1 - exp(-0.6)), about 36 % of Rn.
    const double absorbed = Rn * V * (1 - std::exp(-k * lai));
    // At night Rn can be negative, and the remainder with it. The limit then leaves the soil with
    // the air term alone.
    const double below = std::max(0.0, Rn - absorbed);
    const double slope = 25029 * std::exp(17.26 * T / (T + 237.3)) / std::pow(T + 237.3, 2);
    // Slope of the saturation vapour pressure over the psychrometric constant, about 1.30 / 0.65 =
    // 2.0 for this air.
    const double r = slope / (1.6158 * p / (2500.8 - 2.372 * T));
    // By day denser leaves lower the resistance: 60 s/m with leaf area 2 and coverage 0.8 becomes
    // 60 / (1 - 0.6^1.6), about 107. By night rsc plays no part and the same leaves give 1 /
    // (0.0004 * 1.6) = 1562.5.
    const double rs = day ? rsc / (1 - std::pow(0.6, lai * V)) : 1 / (0.0004 * lai * V);
    // The time enters in seconds, so an hour with share 1 counts 3600.
    const double aero = share * minutes * 60 * 0.216876 * (es - e) / (T + 273.15) / ra;
    return {below, (r * absorbed + aero) / (r + 1 + rs / ra), (r * absorbed + aero) / (r + 1 + rsi / ra),
            (r * below + aero) / (r + 1 + 100 / ra)};
}
double AerodynamicResistanceByHand(double z0) {
    return 4.72 * std::pow(std::log(20 / z0), 2) / (1 + 0.54 * 2);
}
// About 682.8 Wh per mm of water at 18 degC, so 400 Wh/m^2 correspond to about 0.586 mm.
double LatentHeatByHand() {
    return 694.67 - 0.6589 * 18;
}

// A net radiation grid takes the place of the radiation balance: in a step
// wholly by day or wholly by night the layer receives it divided by the
// latent heat.
TEST(EvapotranspirationModel, NetRadiationDrivesPenmanMonteith) {
    EtSection s;
    s.interval = 60;
    EtRun run(s, [](EvapoGrids& g) {
        PenmanInputs(g);
        // Registered before construction so that the model finds it; the values are filled in
        // before each step.
        g.Add("net_radiation", 0);
    });
    ASSERT_EQ(run.code, -1) << run.g.Console();
    EXPECT_TRUE(run.model->netRadiationInput);
    double** net = run.g.Grid("net_radiation");
    const struct {
        int hour;
        double net[2];
    } steps[] = {{13, {400, 150}}, {1, {-40, 0}}};
    for (const auto& step : steps) {
        // Two values per step in neighbouring columns show that the radiation is taken cell by
        // cell. Row 2 stays at 0 and is not compared.
        for (int c = 1; c <= 2; ++c) net[1][c] = step.net[c - 1];
        run.model->ComputeEvapotranspiration(0, step.hour, 21, 6, 2025);
        const bool day = step.hour == 13;
        // PenmanByHand is called with share 1, which fits only if no part of the hour falls into
        // the other half of the day.
        ASSERT_EQ(day ? run.model->dayWeight : run.model->nightShare, 1.0);
        for (int c = 1; c <= 2; ++c) {
            SCOPED_TRACE("hour " + std::to_string(step.hour) + " column " + std::to_string(c));
            const HandLayer h = PenmanByHand(step.net[c - 1] / LatentHeatByHand(), AerodynamicResistanceByHand(0.1),
                                             2, 0.8, 60, 10, 0.3, day, 1, 60);
            const double transpiration = std::max(0.0, h.transpiration);
            EXPECT_NEAR(run.g.Grid("pot_transpiration1")[1][c], transpiration, 1e-12);
            EXPECT_NEAR(run.g.Grid("potential_InterceptionEvap1")[1][c], std::max(0.0, h.interception), 1e-12);
            // Needs no limit at 0, unlike the leaves: neither the radiation below nor the air term
            // is negative here.
            EXPECT_NEAR(run.g.Grid("potential_evaporation")[1][c], h.soil, 1e-12);
            // The grid of layer 0 holds the whole demand, leaves and soil together.
            EXPECT_NEAR(run.g.Grid("pot_transpiration0")[1][c], transpiration + h.soil, 1e-12);
        }
    }
    // The net radiation is what drives the day: 400 Wh/m^2 evaporate more.
    EXPECT_GT(run.g.Grid("potential_evaporation")[1][1], 0.0);
}

// Two stacked layers with different leaves: (1,1) has both, (1,2) only the
// upper one. Net radiation of 400 Wh/m^2 in a daylight hour.
struct TwoLayerRun : EtRun {
    // A first fraction above 0 registers the ArcVeg grids. The second is not tested, so that a
    // no-data value can be passed through.
    explicit TwoLayerRun(const std::string& extra, double fraction1 = 0, double fraction2 = 0)
        : EtRun(Section(extra),
                [&](EvapoGrids& g) {
                    PenmanInputs(g);
                    g.Add("net_radiation", 400);
                    if (fraction1 > 0) {
                        g.Add("ArcVeg_Fraction_1", fraction1);
                        g.Add("ArcVeg_Fraction_2", fraction2);
                    }
                },
                2) {
        // Set after construction. The context points to this same vector, and the stacked layers
        // are expected to show both values.
        multiLayer[1].kExtinct = 0.5;
        multiLayer[1].laiScale = 5;
        Layer(1, 4, 0.9, 80, 15, 1.0);
        Layer(2, 1.5, 0.6, 50, 10, 0.05);
        // Has to follow the calls of Layer, which fill both columns and would bring the leaf area
        // back.
        g.Grid("landuse2")[1][2] = -9999;
        g.Grid("leaf_area_index2")[1][2] = -9999;
    }
    // Static because it is called for the base class, before this object has been constructed.
    static EtSection Section(const std::string& extra) {
        EtSection s;
        s.interval = 60;
        s.extra = extra;
        return s;
    }
    // Changes row 1 only, the row At() reads; row 2 keeps the values of AddLanduse.
    void Layer(int l, double lai, double V, double rsc, double rsi, double z0) {
        const std::string n = std::to_string(l);
        for (int c = 1; c <= 2; ++c) {
            g.Grid("leaf_area_index" + n)[1][c] = lai;
            g.Grid("vegetation_coverage_degree" + n)[1][c] = V;
            g.Grid("SurfaceCanopyResistance" + n)[1][c] = rsc;
            g.Grid("SurfaceIntercepResistance" + n)[1][c] = rsi;
            g.Grid("RoughnessLength" + n)[1][c] = z0;
        }
    }
    double At(const std::string& grid, int c) { return g.Grid(grid)[1][c]; }
};

// Stacked layers: the upper one absorbs by the extinction coefficient of the
// multilayer land use and hands the rest of the net radiation down; the lower
// one sees the upper's aerodynamic resistance plus the leaf-area scale times
// the leaf area above it, and only the lowest layer evaporates from the soil.
TEST(EvapotranspirationModel, StackedLayersShareLightByTheMultilayerExtinction) {
    TwoLayerRun run("");
    ASSERT_EQ(run.code, -1) << run.g.Console();
    run.model->ComputeEvapotranspiration(0, 13, 21, 6, 2025);
    ASSERT_EQ(run.model->dayWeight, 1.0);
    const double Rn = 400 / LatentHeatByHand(), ra = AerodynamicResistanceByHand(1.0);
    // The upper layer absorbs 0.9 * (1 - exp(-0.5 * 4)), about 78 %, and so leaves about 0.13 of
    // 0.586 mm to the lower one.
    const HandLayer upper = PenmanByHand(Rn, ra, 4, 0.9, 80, 15, 0.5, true, 1, 60);
    // The resistance grows by scale times leaf area above, 5 * 4 = 20, from about 20.4 to 40.4
    // s/m.
    const HandLayer lower = PenmanByHand(upper.below, ra + 5 * 4, 1.5, 0.6, 50, 10, 0.5, true, 1, 60);
    EXPECT_NEAR(run.At("pot_transpiration1", 1), upper.transpiration, 1e-12);
    EXPECT_NEAR(run.At("potential_InterceptionEvap1", 1), upper.interception, 1e-12);
    EXPECT_NEAR(run.At("pot_transpiration2", 1), lower.transpiration, 1e-12);
    EXPECT_NEAR(run.At("potential_InterceptionEvap2", 1), lower.interception, 1e-12);
    EXPECT_NEAR(run.At("potential_evaporation", 1), lower.soil, 1e-12);
    EXPECT_NEAR(run.At("pot_transpiration0", 1), upper.transpiration + lower.transpiration + lower.soil, 1e-12);
    // Unlike the transpiration total, the interception total has no soil part.
    EXPECT_NEAR(run.At("potential_InterceptionEvap0", 1), upper.interception + lower.interception, 1e-12);
    // Without a lower layer the upper one is the lowest and has the soil below.
    EXPECT_NEAR(run.At("pot_transpiration1", 2), upper.transpiration, 1e-12);
    EXPECT_EQ(run.At("pot_transpiration2", 2), 0.0);
    EXPECT_NEAR(run.At("potential_evaporation", 2), upper.soil, 1e-12);
}

// With ArcVeg the layers stand side by side: each takes the whole net
// radiation with the extinction 0.3, its own aerodynamic resistance and its
// own soil below, and counts by its area fraction. A fraction left at no-data
// (no table gave the layer a share) covers no part of the cell: its leaves
// and its soil add nothing.
TEST(EvapotranspirationModel, ArcVegLayersAreAreaFractions) {
    const double Rn = 400 / LatentHeatByHand();
    // Both layers start from the full Rn, and the second gets no resistance from the first. The
    // 0.5 and the scale 5 in the multilayer entry must have no effect here.
    const HandLayer one = PenmanByHand(Rn, AerodynamicResistanceByHand(1.0), 4, 0.9, 80, 15, 0.3, true, 1, 60);
    const HandLayer two = PenmanByHand(Rn, AerodynamicResistanceByHand(0.05), 1.5, 0.6, 50, 10, 0.3, true, 1, 60);
    struct Case {
        double fraction2, share2;
    };
    // In the second case the no-data fraction has to count as 0; used as a number it would turn
    // the totals hugely negative. The first layer keeps its 0.3 and is not scaled up to fill the
    // cell.
    for (const Case k : {Case{0.7, 0.7}, Case{-9999, 0}}) {
        SCOPED_TRACE(k.fraction2);
        TwoLayerRun run("[ArcVegIntegration]\n1\n", 0.3, k.fraction2);
        ASSERT_EQ(run.code, -1) << run.g.Console();
        ASSERT_EQ(run.model->arcVegSwitch, 1);
        run.model->ComputeEvapotranspiration(0, 13, 21, 6, 2025);
        EXPECT_NEAR(run.At("pot_transpiration1", 1), 0.3 * one.transpiration, 1e-12);
        EXPECT_NEAR(run.At("potential_InterceptionEvap1", 1), 0.3 * one.interception, 1e-12);
        EXPECT_NEAR(run.At("pot_transpiration2", 1), k.share2 * two.transpiration, 1e-12);
        EXPECT_NEAR(run.At("potential_InterceptionEvap2", 1), k.share2 * two.interception, 1e-12);
        const double soil = 0.3 * one.soil + k.share2 * two.soil;
        EXPECT_NEAR(run.At("potential_evaporation", 1), soil, 1e-12);
        EXPECT_NEAR(run.At("pot_transpiration0", 1), 0.3 * one.transpiration + k.share2 * two.transpiration + soil,
                    1e-12);
    }
}

TEST(EvapotranspirationModel, DaylightAndNightStepsGiveRadiationAndCloudiness) {
    EtSection s;
    s.interval = 60;
    s.radiation = "0.25 0.5 0.25 0";
    EtRun run(s, [](EvapoGrids& g) {
        PenmanInputs(g);
        g.Add("global_radiation", 2000);
        // Raises the sunshine from the 0.5 of PenmanInputs to 1 before the model is built.
        double** sunshine = g.Grid("sunshine_duration");
        for (int r = 1; r <= g.nrows; ++r)
            for (int c = 1; c <= g.ncols; ++c) sunshine[r][c] = 1.0;
    });
    ASSERT_EQ(run.code, -1) << run.g.Console();
    double** G = run.g.Grid("AspectCorrectedGlobalRadiation");
    double** cloud = run.g.Grid("cloudiness");
    run.model->ComputeEvapotranspiration(0, 13, 21, 6, 2025);
    ASSERT_EQ(run.model->dayWeight, 1.0);
    // Sunshine 1 makes the radiation ratio 1; 2000 Wh/m^2 is capped at 1260.
    EXPECT_NEAR(cloud[1][1], 0.997 + 0.4473 - 1.4059, 1e-12);
    EXPECT_NEAR(G[1][1], 1260, 1e-9);
    EXPECT_GT(run.g.Grid("pot_transpiration1")[1][1], 0.0);
    // The second step runs on the same model, so the radiation and cloudiness of the day have to
    // be replaced and must not linger.
    run.model->ComputeEvapotranspiration(0, 1, 21, 6, 2025);
    EXPECT_EQ(G[1][1], 0.0);
    EXPECT_EQ(cloud[1][1], 0.5);
}

TEST(EvapotranspirationModel, SnowEvaporationTakesFromLayersThenSoil) {
    EtSection s;
    EtRun run(s, PenmanInputs);
    ASSERT_EQ(run.code, -1) << run.g.Console();
    test::TestGrid snow(2, 2, 3.0);
    run.model->SetSnowStorageInput(snow.data());
    run.model->SetSnowModelMethod(1);
    double** pot1 = run.g.Grid("pot_transpiration1");
    double** evap = run.g.Grid("potential_evaporation");
    // The potentials are set by hand in place of a ComputeEvapotranspiration call. Of the 3 mm of
    // snow the layer's demand takes 2 and the soil's 1, which leaves 1 mm of soil demand and no
    // snow.
    pot1[1][1] = 2;
    evap[1][1] = 2;
    run.model->ComputeSnowEvaporation(0, 0, 1, 2, 2025);
    EXPECT_DOUBLE_EQ(run.g.Grid("snow_evaporation")[1][1], 3);
    EXPECT_DOUBLE_EQ(pot1[1][1], 0);
    EXPECT_DOUBLE_EQ(evap[1][1], 1);
    EXPECT_DOUBLE_EQ(snow[1][1], 0);

    // The snow model's energy balance sublimates itself: potentials go to 0.
    snow[1][2] = 1;
    pot1[1][2] = 2;
    evap[1][2] = 2;
    run.model->SetSnowModelMethod(6);
    run.model->ComputeSnowEvaporation(0, 0, 2, 2, 2025);
    EXPECT_EQ(pot1[1][2], 0);
    EXPECT_EQ(evap[1][2], 0);
    EXPECT_EQ(run.g.Grid("snow_evaporation")[1][2], 0);

    // Without interception the total is the soil model's value plus snow.
    double** total = run.g.Grid("real_transpiration0");
    run.model->BeginRealEvapotranspiration(0, 0, 2, 2, 2025, 0);
    // Written between the two calls, where a soil model would put its result; the second call then
    // adds the 0.5 of snow evaporation.
    total[2][2] = 1.25;
    run.g.Grid("snow_evaporation")[2][2] = 0.5;
    run.model->FinishRealEvapotranspiration(0, 0, 2, 2, 2025, 0);
    EXPECT_DOUBLE_EQ(total[2][2], 1.75);
}

// The real evapotranspiration the model computes itself from a relative soil
// storage: below 0.6 of it the demand of each layer shrinks in proportion,
// the soil evaporates once per cell however many layers stand on it, and the
// storage gives no more than it holds.
TEST(EvapotranspirationModel, RealEvapotranspirationFromSoilStorageDrawsSoilEvaporationOncePerCell) {
    EtSection s;
    EtRun run(
        s,
        [](EvapoGrids& g) {
            PenmanInputs(g);
            g.Add("soil_storage", 0.5);
            g.Add("available_soil_moisture", 100);
        },
        2);
    ASSERT_EQ(run.code, -1) << run.g.Console();
    EvapoGrids& g = run.g;
    // Has to come before the compute call, which draws on the grids bound here.
    run.model->BindSoilStorageGrids();
    double** relative = g.Grid("soil_storage");
    double** potEvaporation = g.Grid("potential_evaporation");
    // Index 0 stays null: this test sets no total demand, just that of the layers.
    double** pot[3] = {nullptr, g.Grid("pot_transpiration1"), g.Grid("pot_transpiration2")};
    double** real[3] = {g.Grid("real_transpiration0"), g.Grid("real_transpiration1"), g.Grid("real_transpiration2")};
    for (int c = 1; c <= 2; ++c) {
        g.Grid("real_evaporation")[1][c] = 0;
        g.Grid("snow_evaporation")[1][c] = 0;
        for (int l = 0; l <= 2; ++l) real[l][1][c] = 0;
    }
    // Cell (1, 1): half full; (1, 2): 1 mm left of 100 mm.
    pot[1][1][1] = pot[2][1][1] = 1;
    potEvaporation[1][1] = 2;
    // 0.01 of the 100 mm available, against a demand of 3 + 3 + 2 mm.
    relative[1][2] = 0.01;
    pot[1][1][2] = pot[2][1][2] = 3;
    potEvaporation[1][2] = 2;
    run.model->ComputeRealEvapotranspiration(0, 0, 1, 7, 2025);

    const double layer = 1 * 0.5 / 0.6;
    EXPECT_DOUBLE_EQ(real[1][1][1], layer);
    EXPECT_DOUBLE_EQ(real[2][1][1], layer);
    EXPECT_DOUBLE_EQ(g.Grid("real_evaporation")[1][1], 2);
    EXPECT_DOUBLE_EQ(real[0][1][1], 2 * layer + 2);
    // The storage is relative, so the 3.67 mm taken are divided by the 100 mm it can hold: 0.5
    // becomes about 0.463.
    EXPECT_NEAR(relative[1][1], 0.5 - (2 * layer + 2) / 100, 1e-15);

    EXPECT_NEAR(real[0][1][2], 1.0, 1e-12);
    EXPECT_EQ(relative[1][2], 0);
    // Layer 1 gets 0.05 mm. The total of 1 mm then leaves 0.95 for the soil, whose turn comes
    // before layer 2, and layer 2 gets nothing.
    EXPECT_NEAR(real[1][1][2], 3 * 0.01 / 0.6, 1e-15);
    EXPECT_EQ(real[2][1][2], 0);
}

TEST(EvapotranspirationModel, LakeSettings) {
    EtSection s;
    s.extra = "[lake_model]\n1 switch\n3 method\n0.08 albedo\n0.001 z0\n";
    EtRun run(s, [](EvapoGrids& g) {
        PenmanInputs(g);
        g.Add("lake_codes", 1);
        g.Add("ponding_storage_top", 10);
    });
    ASSERT_EQ(run.code, -1) << run.g.Console();
    // Lake method 3 is refused with this input, although the lake codes and a ponding grid are
    // there.
    EXPECT_EQ(ThrownCode([&] { run.model->InitLakeModel("[lake_model]"); }), 211);
    // The grid was bound before the error was thrown. With no "ponding_storage" registered, the
    // model takes the grid with the suffix _top.
    EXPECT_EQ(run.model->pondingStorage, run.g.Grid("ponding_storage_top"));

    EtRun noLake(EtSection{}, PenmanInputs);
    // Without a lake grid the call does not throw; it leaves a message and the lake switched off.
    noLake.model->InitLakeModel("[lake_model]");
    EXPECT_NE(noLake.g.Console().find("no LAKE-grid was found"), std::string::npos);
    EXPECT_EQ(noLake.model->lakeSwitch, 0);
}

}  // namespace
}  // namespace fluvor
