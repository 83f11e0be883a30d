// Glaciers and permafrost of the snow model: the [ice_firn] and [permafrost]
// settings, the ice and firn melt of static glacier cells, the glacier runoff
// into Qg, and the thaw depth.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "tables/soil_table_entry.h"
#include "unit/snow/snow_test_fixture.h"

namespace fluvor {
namespace {

using test::SnowControlText;
using test::SnowGrids;
using test::SnowSectionValues;
using test::ThrownCode;

// The 14 values of the single form: DDFice 6, DDFfirn 4, DDFsnow 3, MF 1.2,
// Aice 0.002..0.004, Asnow 0.001..0.003, kice 10 h, kfirn 100 h, ksnow 20 h,
// no initial outflow.
std::string SingleValues() {
    return "6\n4\n3\n1.2\n0.002\n0.004\n0.001\n0.003\n10\n100\n20\n0\n0\n0\n";
}

std::string Names(const std::string& qglac = "qglac.sta") {
    return "firn.asc\n0\nqfirn.sta 0\nice.asc\n0\nqice.sta 0\n" + qglac + " 0\n";
}

// The dynamic glaciers' values behind the names.
std::string DynamicValues(const std::string& evalDate = "30 9") {
    return "qsgl.sta 0\n0\n3 2800 1.5\n" + evalDate +
           "\n1 1.36 5 2\nfirn.stk\n0\nfirnstat.sta 0\nmb.asc\n0\nmbold.asc\n0\nmb1.sta 0\nmb2.sta 0\n1.0\n"
           "snowglac.sta 0\nsol.asc\n0\nliq.asc\n0\ntot.asc\n0\nmelt.asc\n0\nstemp.asc\n0\nsurf.asc\n0\nevap.asc\n0\n"
           "500\n";
}

std::string Control(const std::string& iceFirn, const std::string& permafrost = "", int interval = 60) {
    std::string text = SnowControlText(SnowSectionValues(1), interval) + "[ice_firn]\n" + iceFirn;
    if (!permafrost.empty()) text += "[permafrost]\n" + permafrost;
    return text;
}

// A raster of nrows x ncols cells; sub-basin codes given per cell (row-major).
struct GlacierBasin {
    GlacierBasin(int nrows, int ncols, const std::string& control, const std::vector<double>& subbasins,
                 const std::vector<double>& iceFirn, const char* fractionGrid = "ice_firn")
        : g(nrows, ncols, control) {
        omp_set_num_threads(2);
        double** z = g.Grid("zonegrid_soilmodel");
        double** f = g.Add(fractionGrid, 0.0).data();
        for (int r = 1; r <= nrows; ++r)
            for (int c = 1; c <= ncols; ++c) {
                const auto k = static_cast<std::size_t>((r - 1) * ncols + c - 1);
                z[r][c] = subbasins[k];
                if (k < iceFirn.size()) f[r][c] = iceFirn[k];
            }
        qgRow.assign(subbasins.size() + 1, 0.0);
        qg[0] = qgRow.data();
        flags.assign(subbasins.size() + 1, 0);
    }
    int Make() {
        int errorCode = -1;
        const int thrown = ThrownCode([&] { snow = g.Make(errorCode); });
        if (snow) {
            snow->BindPrecipitationInput(false);
            snow->InitLakeModel("[lake_model]");
            snow->SetQg(qg);
            snow->SetGlacierRunoffFlags(flags.data());
        }
        return thrown == -1 ? 0 : thrown;
    }
    void Step(long day, long month, long hour) {
        snow->ComputeSnow(0, hour, day, month, 2025);
        snow->FinishSnowStep(0, hour, day, month, 2025);
    }
    double** Grid(const std::string& name) { return g.Grid(name); }

    SnowGrids g;
    std::unique_ptr<schneemodellklasse> snow;
    std::vector<double> qgRow;
    double* qg[1] = {nullptr};
    std::vector<unsigned char> flags;
};

TEST(GlacierSettings, TableColumnsServeGroupsOfSubbasins) {
    struct Case {
        const char* codes;
        // DDFice of sub-basins 1..8 when the lines hold 10, 20 (and 30).
        std::vector<double> expected;
    };
    const Case cases[] = {
        {"1 8", {10, 10, 10, 10, 10, 10, 10, 20}},
        {"3 8", {10, 10, 10, 10, 10, 10, 10, 20}},
        {"1 4 8", {10, 10, 10, 20, 20, 20, 20, 30}},
        // The largest code ends the list: the next line's first number is
        // one more code.
        {"1 5", {10, 10, 10, 10, 20, 20, 20, 30}},
    };
    for (const Case& k : cases) {
        const int columns = static_cast<int>(k.expected.back() / 10);
        // The codes are read as numbers over line ends: no comment behind them.
        std::string table = std::string(k.codes) + "\n";
        if (std::string(k.codes) == "1 5") table += "8\n";
        for (int line = 0; line < 16; ++line) {
            for (int col = 1; col <= columns; ++col) table += std::to_string(col * 10 + line * 100) + " ";
            table += "\n";
        }
        GlacierBasin b(2, 4, Control("101\n" + table + Names()), {1, 2, 3, 4, 5, 6, 7, 8}, {1, 0, 0, 0, 0, 0, 0, 2});
        ASSERT_EQ(b.Make(), 0) << k.codes << b.g.Console();
        for (int i = 1; i <= 8; ++i) {
            EXPECT_EQ(b.snow->glacierParameters[schneemodellklasse::kDDFice][static_cast<std::size_t>(i)],
                      k.expected[static_cast<std::size_t>(i - 1)])
                << k.codes << " sub-basin " << i;
            // The last line (deltafirnper100m) follows the same grouping.
            EXPECT_EQ(b.snow->glacierParameters[schneemodellklasse::kDeltaFirn][static_cast<std::size_t>(i)],
                      k.expected[static_cast<std::size_t>(i - 1)] + 1500)
                << k.codes;
        }
    }
}

TEST(GlacierSettings, RefusedSettingsEndWithTheirCodes) {
    struct Case {
        std::string iceFirn;
        const char* fractionGrid;
        int code;
        const char* message;
    };
    // The table of codes 1 and 8 with 1 for every parameter but the
    // recession constant of the ice storage of code 8.
    std::string negativeRecession = "101\n1 8\n";
    for (int line = 0; line < 16; ++line) negativeRecession += line == 8 ? "16 -16\n" : "1 1\n";
    negativeRecession += Names();
    const Case cases[] = {
        {"3\n" + SingleValues() + Names(), "ice_firn", 80, "Method for glacier melt must be 1"},
        {"103\n" + SingleValues() + Names(), "ice_firn", 80, "Method for glacier melt must be 1"},
        {"114\n" + SingleValues() + Names(), "ice_firn", 80, "Method for glacier melt must be 1"},
        {"1\n" + SingleValues() + Names(), "GlacierizedCells", 33, "ice_firn not found in memory"},
        {"101\n1 x\n", "ice_firn", 10, "error reading code[1] for snow_model"},
        {"101\n1 9\n", "ice_firn", 10, "error! there is no code 9"},
        // The list does not end with the largest code: the first number of
        // the next line is read as a code.
        {"101\n1 5\n10 20\n", "ice_firn", 10, "error! there is no code 10"},
        {"101\n1 8\n1.0 zz\n", "ice_firn", 10, "error reading kelsqd[8] for snow_model"},
        {negativeRecession, "ice_firn", 80, "[ice_firn] kice_els[8] -16 is out of range, it must not be below 0"},
        {"1\n6\n", "ice_firn", 17, "DDFfirn for "},
        // A qglac name without an extension gives no name for the snow melt
        // statistics on glaciers.
        {"1\n" + SingleValues() + Names("qglac"), "ice_firn", 103, "qglac-statistic-file qglac of snow_model"},
    };
    for (const Case& k : cases) {
        GlacierBasin b(2, 4, Control(k.iceFirn), {1, 2, 3, 4, 5, 6, 7, 8}, {1, 0, 0, 0, 0, 0, 0, 2}, k.fractionGrid);
        if (std::string(k.fractionGrid) == "GlacierizedCells") b.g.Add("GlacierCodes", 5.0);
        EXPECT_EQ(b.Make(), k.code) << k.iceFirn;
        EXPECT_NE(b.g.Console().find(k.message), std::string::npos) << k.iceFirn << b.g.Console();
        if (k.code == 10) EXPECT_NE(b.g.Console().find("at least the first AND the last subbasin code"), std::string::npos);
        EXPECT_EQ(b.Grid("snowstorage_solid"), nullptr) << "released again";
    }
}

TEST(GlacierSettings, DynamicGlacierValuesAndTheirWarnings) {
    auto read = [](const std::string& evalDate, double fraction, const std::string& codes,
                   const std::string& firn = "3 2800 1.5") {
        std::string values = DynamicValues(evalDate);
        values.replace(values.find("3 2800 1.5"), 10, firn);
        auto b = std::make_unique<GlacierBasin>(1, 2, Control("11\n" + SingleValues() + Names() + values),
                                                std::vector<double>{1, 2}, std::vector<double>{fraction, 0},
                                                "GlacierizedCells");
        test::TestGrid& c = b->g.Add("GlacierCodes", -9999);
        if (codes == "first") c[1][1] = 4;
        return b;
    };
    {
        // The optional pair holding one number keeps the default of the
        // other, with the warning.
        auto b = read("30 9", 0.5, "first");
        EXPECT_EQ(b->Make(), 0);
        EXPECT_NE(b->g.Console().find("Setting default values of 1000 and 0.25"), std::string::npos);
        EXPECT_EQ(b->g.Console().find("Fatal Error"), std::string::npos);
    }
    // An evaluation date that does not come every year would leave the
    // glaciers without their annual update for years: refused, naming the
    // section and the date.
    const struct {
        const char* date;
        bool refused;
    } dates[] = {{"40 9", true}, {"31 4", true}, {"31 6", true}, {"29 2", true}, {"0 5", true},
                 {"1 13", true}, {"1 0", true},  {"28 2", false}, {"31 12", false}, {"1 1", false}};
    for (const auto& d : dates) {
        auto b = read(d.date, 0.5, "first");
        EXPECT_EQ(b->Make(), d.refused ? 80 : 0) << d.date << b->g.Console();
        if (!d.refused) continue;
        std::string day = d.date, month = day.substr(day.find(' ') + 1);
        day = day.substr(0, day.find(' '));
        EXPECT_NE(b->g.Console().find("glacier evaluation date " + day + "." + month + ". (GMBEvalDay " + day +
                                      ", GMBEvalMonth " + month + ") in section [ice_firn] of snow_model"),
                  std::string::npos)
            << b->g.Console();
    }
    EXPECT_EQ(read("30 9", 0.0, "first")->Make(), 80);
    // Without a firn level the snow left on the evaluation day has no layer.
    auto noFirn = read("30 9", 0.5, "first", "0 2800 1.5");
    EXPECT_EQ(noFirn->Make(), 80);
    EXPECT_NE(noFirn->g.Console().find("firn_levels is 0"), std::string::npos) << noFirn->g.Console();
    auto noCode = read("30 9", 0.5, "none");
    EXPECT_EQ(noCode->Make(), 80);
    EXPECT_NE(noCode->g.Console().find("having no valid value in \nGlacierCodes"), std::string::npos);
}

TEST(GlacierSettings, SubbasinSharesCountClampedFractions) {
    // Sub-basin 1: fractions 1.3 (counts 1) and 0; sub-basin 2: -0.5 and 0.
    GlacierBasin b(2, 2, Control("1\n" + SingleValues() + Names()), {1, 1, 2, 2}, {1.3, 0, -0.5, 0});
    ASSERT_EQ(b.Make(), 0) << b.g.Console();
    const auto& s = b.snow->glacierShares;
    ASSERT_EQ(s.size(), 3U);
    EXPECT_TRUE(s[1].hasGlacier);
    EXPECT_EQ(s[1].glacierizedCellSum, 1.0);
    EXPECT_EQ(s[1].unglacierizedCellSum, 1.0);
    EXPECT_FALSE(s[2].hasGlacier);
    EXPECT_EQ(s[2].glacierizedCellSum, 0.0);
    EXPECT_EQ(s[2].unglacierizedCellSum, 2.0);
}

// One step of a single glacier cell (code 1 ice or 2 firn) of method 1 or 2.
TEST(GlacierStep, IceAndFirnMeltOfSnowFreeGlacierCells) {
    struct Case {
        int method;
        double code;
        double snow;
        double T;
    };
    const Case cases[] = {{1, 1, 0, 4}, {1, 2, 0, 4}, {2, 1, 0, 4}, {2, 2, 0, 6}, {1, 1, 0, -1},
                          // Snow left after the step's melt: no ice melt.
                          {1, 1, 50, 4}, {2, 2, 50, 4},
                          // Snow that melts away leaves the rest of the energy to the ice.
                          {1, 1, 0.1, 4}};
    for (const Case& k : cases) {
        GlacierBasin b(1, 2, Control(std::to_string(k.method) + "\n" + SingleValues() + Names()), {1, 1},
                       {k.code, 0});
        b.g.Add("global_radiation", 150.0);
        ASSERT_EQ(b.Make(), 0) << b.g.Console();
        b.Grid("snowstorage_solid")[1][1] = k.snow;
        b.Grid("snow_storage_total")[1][1] = k.snow;
        b.Grid("temperature")[1][1] = k.T;
        b.Step(15, 6, 12);
        // 15 June: d = 15 + 5 * 30 (June has 30 days); the seasonal sine.
        const double sine = std::sin((15 + 5 * 30 - 80) * 0.017214206);
        const double aSnow = 0.002 + 0.001 * sine, aIce = 0.003 + 0.001 * sine;
        const double excess = k.T - 0.0;
        auto index = [&](double ddf, double a) {
            return k.method == 1 ? ddf * excess / 24 : (150 * a + 1.2 / 24) * excess;
        };
        const double snowMelt = k.snow > 0 && excess > 0 ? std::min(k.snow, index(3, aSnow)) : 0.0;
        const bool snowFree = k.snow - snowMelt <= 0 && excess > 0;
        const double ice = snowFree && k.code == 1 ? std::max(0.0, index(6, aIce) - snowMelt) : 0.0;
        const double firn = snowFree && k.code == 2 ? std::max(0.0, index(4, aSnow) - snowMelt) : 0.0;
        EXPECT_NEAR(b.Grid("melt_from_ice")[1][1], ice, 1e-12) << k.method << " " << k.code << " " << k.snow;
        EXPECT_NEAR(b.Grid("melt_from_firn")[1][1], firn, 1e-12) << k.method << " " << k.code << " " << k.snow;
        EXPECT_NEAR(b.Grid("snowstorage_solid")[1][1], k.snow - snowMelt, 1e-12);
        EXPECT_EQ(b.Grid("melt_from_ice")[1][2], 0.0);
    }
}

// With layered snow on the soil, the snow of a glacier cell and of the cell
// beside it is booked into the stacks as it falls and melts: after every cell
// step the stacks hold the solid storage, the melt is handed over in level 0
// of the liquid stack, and the pack changes by snowfall less that melt.
TEST(GlacierStep, LayeredSnowOfAGlacierCellTakesItsSnowfallAndMelt) {
    GlacierBasin b(1, 2, Control("1\n" + SingleValues() + Names()), {1, 1}, {1, 0});
    std::vector<SoilTableEntry> table(2);
    table[0].code = 1;
    table[0].layerCount = table[1].layerCount = 3;
    table[1].thickness.assign(4, 0.1);
    table[1].DryDensity.assign(4, 500);
    test::TestStack solid(b.g, "SnowWaterEquivalentSolid", 0.0), liquid(b.g, "SnowWaterEquivalentLiquid", 0.0),
        thickness(b.g, "SnowLayerThickness", -9999.0), density(b.g, "SnowDensity", -9999.0),
        temperature(b.g, "Temperature_Stack_Snow", -9999.0);
    b.g.Add("upperIndexSnow", 4.0);
    ASSERT_EQ(b.Make(), 0) << b.g.Console();
    b.snow->SetHeatTransferActive(true);
    b.snow->BindLayeredSnowGrids(true, table.data(), -1);
    double melted[3] = {0, 0, 0};
    for (int step = 0; step < 300; ++step) {
        double before[3];
        for (int c = 1; c <= 2; ++c) {
            b.Grid("temperature")[1][c] = 6 * std::sin(step * 0.05) + 0.5 * c;
            b.Grid("precipitation")[1][c] = step % 7 < 3 ? 0.8 : 0.0;
            before[c] = solid(1, c)[0];
        }
        const long day = 1 + step / 24, hour = step % 24;
        b.snow->ComputeSnow(0, hour, day, 5, 2025);
        for (int c = 1; c <= 2; ++c) {
            const double melt = liquid(1, c)[0];
            melted[c] += melt;
            EXPECT_NEAR(solid(1, c)[0], b.Grid("snowstorage_solid")[1][c], 1e-9) << "step " << step << " cell " << c;
            EXPECT_NEAR(solid(1, c)[0] - before[c], b.Grid("snow_fraction")[1][c] - melt, 1e-9) << step << " " << c;
        }
        b.snow->FinishSnowStep(0, hour, day, 5, 2025);
        // Nothing was left for the end of the step to put right.
        for (int c = 1; c <= 2; ++c) EXPECT_NEAR(solid(1, c)[0], b.Grid("snowstorage_solid")[1][c], 1e-9);
    }
    // The weather melts snow on both cells.
    EXPECT_GT(melted[1], 1.0);
    EXPECT_GT(melted[2], 1.0);
}

TEST(GlacierRunoff, LinearIceStorageOfAHalfGlacierizedSubbasin) {
    // Two cells, one of them glacier: a = 0.5. 1 mm of ice melt as the mean
    // over the sub-basin enters once, then the storage drains.
    GlacierBasin b(1, 2, Control("1\n" + SingleValues() + Names()), {1, 1}, {1, 0});
    ASSERT_EQ(b.Make(), 0) << b.g.Console();
    b.Grid("temperature")[1][1] = b.Grid("temperature")[1][2] = -5;
    const double e = std::exp(-0.1);
    double q = 0;
    for (int step = 0; step < 48; ++step) {
        b.snow->ComputeSnow(0, step % 24, 10 + step / 24, 1, 2025);
        if (step == 0) b.Grid("melt_from_ice")[1][1] = 2.0;
        b.flags[1] = 0;
        b.snow->FinishSnowStep(0, step % 24, 10 + step / 24, 1, 2025);
        q = (1 - e) * (step == 0 ? 1.0 : 0.0) / 0.5 + q * e;
        EXPECT_NEAR(b.qg[0][1], q * 0.5, 1e-9) << step;
        EXPECT_EQ(b.flags[1], 1);
    }
    EXPECT_NEAR((1 - e) * 0.5 * 1.0 / 0.5, 0.0952, 1e-4);
}

TEST(GlacierRunoff, MeltOfAGlacierCellReachesQgWithoutLoss) {
    // A glacier (ice) cell and a cell beside it, over a season of varying
    // weather: the snow cover of each cell keeps its balance, and all the ice
    // melt and what left the glacier cell's snow cover (whose soil column
    // rests) leave as glacier runoff or are still in the storages.
    GlacierBasin b(1, 2, Control("1\n" + SingleValues() + Names()), {1, 1}, {1, 0});
    ASSERT_EQ(b.Make(), 0) << b.g.Console();
    double precipitation = 0, outflow[3] = {0, 0, 0}, iceMelt = 0, runoff = 0;
    for (int step = 0; step < 300; ++step) {
        for (int c = 1; c <= 2; ++c) {
            b.Grid("temperature")[1][c] = 6 * std::sin(step * 0.05) + 0.5 * c;
            b.Grid("precipitation")[1][c] = step % 7 < 3 ? 0.8 : 0.0;
        }
        precipitation += b.Grid("precipitation")[1][1];
        b.Step(1 + step / 24, 5, step % 24);
        for (int c = 1; c <= 2; ++c) outflow[c] += b.Grid("snowcover_outflow")[1][c];
        iceMelt += b.Grid("melt_from_ice")[1][1] / 2;  // mean over the sub-basin
        runoff += b.qg[0][1];
    }
    for (int c = 1; c <= 2; ++c)
        EXPECT_NEAR(precipitation,
                    b.Grid("snowstorage_solid")[1][c] + b.Grid("snowstorage_liquid")[1][c] + outflow[c], 1e-9);
    ASSERT_GT(iceMelt, 10.0);
    ASSERT_GT(outflow[1], 10.0);
    // The storage of a discrete linear reservoir holds Q a e / (1 - e):
    // kice 10 h, ksnow 20 h.
    const auto stored = [](double q, double e) { return q * 0.5 * e / (1 - e); };
    EXPECT_NEAR(iceMelt + outflow[1] / 2,
                runoff + stored(b.snow->Qice[1], std::exp(-0.1)) + stored(b.snow->Qsnow[1], std::exp(-0.05)), 1e-9);
}

TEST(GlacierRunoff, SplitRunWithRestartGivesTheRunoffOfTheWholeRun) {
    // 20 days of 6-hour steps with ice melting on warm days, in one run and
    // as 10 days, the storage file, and 10 days more.
    auto basin = [] {
        auto b = std::make_unique<GlacierBasin>(1, 2, Control("1\n" + SingleValues() + Names(), "", 360),
                                                std::vector<double>{1, 1}, std::vector<double>{1, 0});
        b->g.interval = 360;
        return b;
    };
    auto run = [](GlacierBasin& b, int from, int to, std::vector<double>& qg) {
        for (int step = from; step < to; ++step) {
            b.Grid("temperature")[1][1] = b.Grid("temperature")[1][2] = 4 * std::sin(step * 0.3) + 1;
            b.Step(1 + step / 4, 7, (step % 4) * 6);
            qg.push_back(b.qg[0][1]);
        }
    };
    std::vector<double> whole, split;
    auto a = basin();
    ASSERT_EQ(a->Make(), 0) << a->g.Console();
    run(*a, 0, 80, whole);

    auto first = basin();
    ASSERT_EQ(first->Make(), 0);
    first->snow->ReadStorageContent(std::string("storage.txt"), 0);
    run(*first, 0, 40, split);
    first->snow->DeleteModule();

    auto second = basin();
    second->g.context.InitialStateDirectory = first->g.diag.dir.path().string() + "/";
    ASSERT_EQ(second->Make(), 0);
    second->snow->ReadStorageContent(std::string("storage.txt"), 1);
    run(*second, 40, 80, split);
    ASSERT_GT(whole.back(), 0.0);
    EXPECT_EQ(split, whole);
}

TEST(Permafrost, ThawDepthGrowsWithTheSnowFreeDaysAndRootsNeverDeepen) {
    const std::string permafrost = "1\n2.0  # refrozen after 2 snow days\n5   # SWE snow free\nthaw.sta 0\n1e-7\n";
    SnowGrids g(1, 1, SnowControlText(SnowSectionValues(1), 360) + "[permafrost]\n" + permafrost);
    g.interval = 360;
    g.Add("ThawCoeffPermaFrost", 0.1);
    g.Add("PermafrostThawDepth", 0.0);
    g.Add("root_depth1", 0.5);
    int errorCode = -1;
    auto snow = g.Make(errorCode);
    ASSERT_EQ(errorCode, 0) << g.Console();
    snow->BindPrecipitationInput(false);
    double freeDays = 0, coverDays = 0, depth = 0, root = 0.5;
    for (int step = 0; step < 40; ++step) {
        // Snow falls in steps 12..19, then melts.
        g.Grid("temperature")[1][1] = step >= 12 && step < 20 ? -5.0 : 8.0;
        g.Grid("precipitation")[1][1] = step >= 12 && step < 20 ? 4.0 : 0.0;
        snow->ComputeSnow(0, (step % 4) * 6, 1 + step / 4, 7, 2025);
        snow->FinishSnowStep(0, (step % 4) * 6, 1 + step / 4, 7, 2025);
        const double swe = g.Grid("snowstorage_solid")[1][1] + g.Grid("snowstorage_liquid")[1][1];
        if (swe <= 5) {
            coverDays = 0;
            freeDays += 0.25;
            depth = 0.1 * std::sqrt(freeDays);
        } else {
            coverDays += 0.25;
            if (coverDays >= 2.0) freeDays = depth = 0;
        }
        root = std::min(root, depth);
        EXPECT_NEAR(g.Grid("PermafrostThawDepth")[1][1], depth, 1e-12) << step;
        EXPECT_NEAR(g.Grid("root_depth1")[1][1], root, 1e-12) << step;
    }
    EXPECT_EQ(g.Grid("PermafrostThawDepth")[1][1] > 0, true);

    SnowGrids bad(1, 1, SnowControlText(SnowSectionValues(1)) + "[permafrost]\n2\n");
    bad.Add("ThawCoeffPermaFrost", 0.1);
    bad.Add("PermafrostThawDepth", 0.0);
    bad.Add("root_depth1", 0.5);
    EXPECT_EQ(ThrownCode([&] { bad.Make(errorCode); }), 80);
    EXPECT_NE(bad.Console().find("method for permafrost melt must be 1"), std::string::npos);
}

}  // namespace
}  // namespace fluvor
