// The land-use layer grids and parameter grids of a small basin, made by the
// configuration and renewed day by day.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "support/ascii_grid.h"
#include "unit/config/config_fixture.h"

namespace fluvor {
namespace {

using test::AsciiGridText;
using test::BasinControl;
using test::BasinFiles;
using test::ConfigSequence;
using test::ThrownCode;

const std::string kNd = "-9999";
const std::string kKeys = " RootDist = 1; TReduWet = 1; HReduDry = 3; Albedo = 0.2 0.3; rsc = 50 70;"
                          " Z0 = 0.005 0.005; VCF = 0.5 1; RootDepth = 0.2 0.5; AltDep = 0.025 0.025;";

std::string Table(const std::string& entries, int count) {
    return "[landuse_table]\n" + std::to_string(count) + "\n" + entries;
}

struct Basin : ConfigSequence {
    Basin(const std::string& tables, const std::vector<double>& landuse, const std::string& extraGrids = "",
          int extraCount = 0, std::map<std::string, std::string> files = {})
        : ConfigSequence(Control(tables, extraGrids, extraCount), Files(landuse, std::move(files))) {}
    static std::string Control(const std::string& tables, const std::string& extraGrids, int extraCount) {
        std::string control = BasinControl(std::to_string(2 + extraCount) +
                                           "\nlanduse.asc landuse 0\nalbedo.asc albedo 0\n" + extraGrids);
        control.replace(control.find("[landuse_table]\n0\n"), 18, tables);
        return control;
    }
    static std::map<std::string, std::string> Files(const std::vector<double>& landuse,
                                                    std::map<std::string, std::string> files) {
        files.emplace("landuse.asc", AsciiGridText(4, 3, landuse));
        files.emplace("albedo.asc", test::BasinConstant(0.5));
        // Cell (1, 2) lies 1000 m above the others.
        files.emplace("dem.asc", AsciiGridText(4, 3, {400, 1400, 400, 400, 400, 400, 400, 400, 400, 400, 400, 400}));
        return BasinFiles(files);
    }
};

const std::vector<double> kCodes = {10, 10, 20, -9999, 10, 10, 10, 10, -9999, 10, 10, 10};

TEST(LanduseParameterGrids, CodesBecomePositionsAndGridsFollowTheDay) {
    Basin b(Table("10 grass { method = VariableDayCount; JulDays = 100 200; LAI = 1 5;" + kKeys + " }\n"
                  "20 forest { method = VariableDayCount; JulDays = 100 200; LAI = 1 5; useInternalParameters = 1;" +
                      kKeys + " }\n",
                  2),
            kCodes);
    ASSERT_EQ(b.ReadAll(), defaultini::kFinalStep + 1) << b.diag.Console();
    const std::string log = b.diag.Console();
    EXPECT_NE(log.find("1.: checking codes in land use grid"), std::string::npos);
    EXPECT_NE(log.find("10 replaced by 1 ..."), std::string::npos);
    EXPECT_NE(log.find("20 replaced by 2 ..."), std::string::npos);
    EXPECT_EQ(b.Grid("landuse"), nullptr);
    double** layer = b.Grid("landuse1");
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer[1][1], 1);
    EXPECT_EQ(layer[1][3], 2);

    double** lai = b.Grid("leaf_area_index1");
    double** z0 = b.Grid("RoughnessLength1");
    double** duration = b.Grid("VegetationDuration1");
    ASSERT_TRUE(lai && z0 && duration && b.Grid("root_depth1") && b.Grid("SurfaceEvaporationResistance"));
    // 1 January 2020: between the last sample day of 2019 (200 - 366) and the first.
    EXPECT_NEAR(lai[1][1], 5 + (1 + 166.0) / 266 * (1 - 5), 1e-12);
    EXPECT_EQ(z0[1][1], 0.01);  // raised at creation
    EXPECT_EQ(lai[1][3], 0);    // the forest takes only its roughness from the table
    EXPECT_EQ(z0[1][3], 0.01);

    // The step ending at 23:00 keeps the grids, the one ending at 24:00 renews them.
    b.config->UpdateLanduseParameterGrids(0, 22, 29, 5, 2020, 60);
    EXPECT_NEAR(lai[1][1], 5 + (1 + 166.0) / 266 * (1 - 5), 1e-12);
    b.config->UpdateLanduseParameterGrids(0, 23, 29, 5, 2020, 60);  // Julian day 150 of a leap year
    // The output control of 6 hours divides the day: the renewal is logged
    // once, at the day's end.
    const std::string renewed = "   actual parameters 29.5.2020 23. h (time of meteo data)";
    const std::string afterDay = b.diag.Console();
    ASSERT_NE(afterDay.find(renewed), std::string::npos) << afterDay;
    EXPECT_EQ(afterDay.find(renewed, afterDay.find(renewed) + 1), std::string::npos);
    EXPECT_DOUBLE_EQ(lai[1][1], 1 + 0.5 * 4);
    EXPECT_DOUBLE_EQ(lai[1][2], 1 + 0.25 * 4);  // 1400 m: sample days 25 days later
    EXPECT_EQ(z0[1][1], 0.005);                 // kept by the daily limits
    EXPECT_EQ(duration[1][1], 2);               // no balance period: every step counts
    EXPECT_EQ(duration[1][4], -9999);
}

// The parameters of the first step are those of the day its interval lies in:
// a run of records stamped at the end of their steps that starts at 00 h of
// 1 January starts with 31 December, as one stamped at the start of its steps
// that starts with the last hour of 31 December.
TEST(LanduseParameterGrids, TheFirstStepTakesTheDayOfItsInterval) {
    const std::string grass =
        Table("10 grass { method = VariableDayCount; JulDays = 100 200; LAI = 1 5;" + kKeys + " }\n", 1);
    const std::vector<double> codes = {10, 10, 10, -9999, 10, 10, 10, 10, -9999, 10, 10, 10};
    double lai[2] = {};
    const struct {
        const char* start;  // hour, day, month, year
        int minToIntEnd;
    } starts[] = {{"0\n1\n1\n2020\n", 0}, {"23\n31\n12\n2019\n", 60}};
    for (int k = 0; k < 2; ++k) {
        Basin b(grass, codes);
        std::string control = test::ReadFile(b.diag.dir.file("run.ctl"));
        const std::string output = "[output_interval]\n6\n0\n0\n60\n", time = "[model_time]\n0\n1\n1\n2020\n";
        control.replace(control.find(output), output.size(),
                        "[output_interval]\n6\n0\n0\n" + std::to_string(starts[k].minToIntEnd) + "\n");
        control.replace(control.find(time), time.size(), std::string("[model_time]\n") + starts[k].start);
        test::WriteFile(b.diag.dir.file("run.ctl"), control);
        ASSERT_EQ(b.ReadAll(), defaultini::kFinalStep + 1) << b.diag.Console();
        lai[k] = b.Grid("leaf_area_index1")[1][1];
    }
    // 31 December 2019, day 365, 165 days after the last sample day.
    EXPECT_NEAR(lai[0], 5 + 165.0 / 266 * (1 - 5), 1e-12);
    EXPECT_EQ(lai[0], lai[1]);
}

// A land-use grid read again each day holds codes like the file it was loaded
// from: they become table positions again (also in the grid a temporary
// re-read restores), and a code the table lacks ends the run.
TEST(LanduseParameterGrids, CodesOfAPeriodicReReadAreCheckedAndReplaced) {
    const std::string tables =
        Table("10 grass { method = VariableDayCount; JulDays = 100 200; LAI = 1 5;" + kKeys + " }\n"
              "20 forest { method = VariableDayCount; JulDays = 100 200; LAI = 1 5;" + kKeys + " }\n",
              2);
    std::string control = Basin::Control(tables, "", 0);
    control.replace(control.find("landuse.asc landuse 0\n"), 22,
                    "landuse.asc landuse 0 periodicity = 1 D 1 persistent = 0 3\n");
    std::vector<double> swapped = kCodes;
    std::swap(swapped[0], swapped[2]);  // 20 at (1, 1), 10 at (1, 3)
    std::vector<double> unknown = kCodes;
    unknown[0] = 30;
    ConfigSequence b(control, Basin::Files(kCodes, {{"landuse.asc_2020010100", AsciiGridText(4, 3, swapped)},
                                                    {"landuse.asc_2020010200", AsciiGridText(4, 3, unknown)}}));
    ASSERT_EQ(b.ReadAll(), defaultini::kFinalStep + 1) << b.diag.Console();
    double** layer = b.Grid("landuse1");
    ASSERT_NE(layer, nullptr);
    std::vector<std::pair<double, double>> cells;  // (1, 1) and (1, 3) after each step
    for (long step = 0; step < 24; ++step) {
        b.config->ReadPeriodicGrids(0, step, 1, 1, 2020, 60);
        cells.emplace_back(layer[1][1], layer[1][3]);
    }
    EXPECT_EQ(cells[0], std::make_pair(2.0, 1.0));
    EXPECT_EQ(cells[2], std::make_pair(2.0, 1.0));
    EXPECT_EQ(cells[3], std::make_pair(1.0, 2.0));  // restored after three steps
    EXPECT_EQ(cells[23], std::make_pair(1.0, 2.0));
    EXPECT_EQ(ThrownCode([&] { b.config->ReadPeriodicGrids(0, 0, 2, 1, 2020, 60); }), 31);
    EXPECT_NE(b.diag.Console().find("land use 30 in grid landuse.asc_2020010200 (landuse)\nis not present in the "
                                    "land use table in the control file"),
              std::string::npos)
        << b.diag.Console();
}

TEST(LanduseParameterGrids, ConfigurationFailures) {
    const std::string grass = "10 grass { method = VariableDayCount; JulDays = 100 200; LAI = 1 5;" + kKeys + " }\n";
    struct Case {
        std::string tables;
        std::vector<double> codes;
        int code;
        std::string message;
    };
    const Case cases[] = {
        {Table(grass, 1), kCodes, 31,
         "land use 20 in grid landuse.asc (landuse)\nis not present in the land use table in the control file"},
        {"[multilayer_landuse]\n2\n1 a { Landuse_Layers = 10, 20; }\n2 b { Landuse_Layers = 10, -9999; }\n" +
             Table(grass, 1),
         {1, 1, 2, -9999, 1, 1, 1, 1, -9999, 1, 1, 1}, 312,
         "Error: not all layer codes from landuse 1 from MultiLayer_Landuse-Table\nare present in the landuse-table "
         "in the control file: Here, code 20 is missing."},
        {"[multilayer_landuse]\n1\n1 a { Landuse_Layers = -9999, 10; }\n" + Table(grass, 1),
         {1, 1, 1, -9999, 1, 1, 1, 1, -9999, 1, 1, 1}, 312,
         "Here, line 1 contains -9999 as first layer code."},
        {"[multilayer_landuse]\n1\n1 a { Landuse_Layers = 10; }\n" + Table(grass, 1), kCodes, 311,
         "land use 10 in grid landuse.asc (landuse)\nis not present in the multilayer-landuse-table"},
    };
    for (const Case& c : cases) {
        Basin b(c.tables, c.codes);
        EXPECT_EQ(b.ReadAll(), -c.code) << c.message;
        EXPECT_NE(b.diag.Console().find(c.message), std::string::npos) << b.diag.Console();
    }
    // Without an albedo grid the parameter grids cannot be made.
    std::string control = Basin::Control(Table(grass, 1), "", 0);
    control.replace(control.find("2\nlanduse.asc"), 1, "1");
    control.erase(control.find("albedo.asc albedo 0\n"), 20);
    ConfigSequence noAlbedo(control, Basin::Files({10, 10, 10, -9999, 10, 10, 10, 10, -9999, 10, 10, 10}, {}));
    EXPECT_EQ(noAlbedo.ReadAll(), -12);
    EXPECT_NE(noAlbedo.diag.Console().find("Albedo Grid not found for use within Landuse-Table."), std::string::npos);

    // Sample days shifted past the year in two rows (1000 m and 1500 m above
    // 400 m): the cells are computed on several threads, yet only the first
    // faulty cell in row order reports, once, naming the land use, the sample
    // day, the cell and its altitude.
    std::string steep = grass;
    steep.replace(steep.find("AltDep = 0.025 0.025"), 20, "AltDep = 0.025 0.2");
    Basin shifted(Table(steep, 1), {10, 10, 10, -9999, 10, 10, 10, 10, -9999, 10, 10, 10}, "", 0,
                  {{"dem.asc", AsciiGridText(4, 3, {400, 1400, 400, 400, 400, 400, 400, 400, 400, 400, 1900, 400})}});
    EXPECT_EQ(shifted.ReadAll(), -152);
    const std::string log = shifted.diag.Console();
    const std::string fault = "altitude correction resulted in a Julian day of ";
    EXPECT_NE(log.find(fault + "400 for fix point 2 (JD should be between -1 and 366)\nin land use 10 (grass): sample "
                                "day 2 of JulDays (200, AltDep 0.2) in the cell of row 1, col 2 at an altitude of "
                                "1400 m"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find(fault), log.rfind(fault)) << log;
}

TEST(LanduseParameterGrids, MultilayerGridsPerLayer) {
    Basin b("[multilayer_landuse]\n2\n5 trees { Landuse_Layers = 20, 10; }\n6 meadow { Landuse_Layers = 10, -9999; }\n" +
                Table("10 grass { method = VariableDayCount; JulDays = 100 200; LAI = 1 5;" + kKeys + " }\n"
                      "20 forest { method = VariableDayCount; JulDays = 100 200; LAI = 3 7;" + kKeys + " }\n",
                      2),
            {5, 6, 6, -9999, 5, 5, 5, 5, -9999, 6, 6, 6});
    ASSERT_EQ(b.ReadAll(), defaultini::kFinalStep + 1) << b.diag.Console();
    EXPECT_NE(b.diag.Console().find("5 replaced by 1 ..."), std::string::npos);
    EXPECT_NE(b.diag.Console().find("Code replacement in MultiLayer-Landuse 1: changed Layer-Code #2 from 10 to 1"),
              std::string::npos);
    double** one = b.Grid("landuse1");
    double** two = b.Grid("landuse2");
    ASSERT_TRUE(one && two && b.Grid("landuse"));
    EXPECT_EQ(one[1][1], 2);  // trees: forest on top
    EXPECT_EQ(two[1][1], 1);
    EXPECT_EQ(one[1][2], 1);
    EXPECT_EQ(two[1][2], -9999);
    b.config->UpdateLanduseParameterGrids(0, 23, 29, 5, 2020, 60);
    EXPECT_DOUBLE_EQ(b.Grid("leaf_area_index1")[1][1], 5);
    EXPECT_DOUBLE_EQ(b.Grid("leaf_area_index2")[1][1], 3);
    EXPECT_EQ(b.Grid("leaf_area_index2")[1][2], -9999);
}

TEST(LanduseParameterGrids, EveryDayEachCellAndLayerEqualsItsSingleEvaluations) {
    // Two entries with other sample days and shifts on two layers, cells from
    // -40 m (the first sample day of "grass" shifted to -1) over 0 m (to 0)
    // to 3000 m (its last one to 365), on days of a leap year from before the
    // first to after the last shifted sample day.
    const std::string grass =
        "10 grass { method = VariableDayCount; RootDist = 1; TReduWet = 1; HReduDry = 3; JulDays = 10 150 250 360;"
        " Albedo = 0.1 0.2 0.3 0.4; rsc = 40 70 55 90; rs_interception = 20 25 30 35; rs_evaporation = 100 150 250 "
        "300; LAI = -1 5 3 2; Z0 = 0.1 -0.2 0.3 0.4; VCF = 0.5 1.2 0.8 -0.1; RootDepth = 0 0.5 1.5 0.2;"
        " AltDep = 0.025 0.01 -0.02 0.002; }\n";
    const std::string forest =
        "20 forest { method = VariableDayCount; RootDist = 1; TReduWet = 1; HReduDry = 3; JulDays = 90 180 300;"
        " Albedo = 0.15 0.12 0.18; rsc = 60 45 80; rs_interception = -5 10 20; LAI = 2 7 4; Z0 = 1 1.5 0.8;"
        " VCF = 0.7 0.95 0.9; RootDepth = 1 1.3 1.1; AltDep = -0.01 0.03 0.02; }\n";
    const std::vector<double> altitudes = {-40, 0, 400, 0, 1400, 3000, 812.5, 399, 0, 100, 2000, 2999.9};
    const std::vector<double> codes = {5, 6, 5, -9999, 6, 5, 6, 5, -9999, 5, 6, 5};
    Basin b("[multilayer_landuse]\n2\n5 a { Landuse_Layers = 10, 20; }\n6 b { Landuse_Layers = 20, 10; }\n" +
                Table(grass + forest, 2),
            codes, "", 0, {{"dem.asc", AsciiGridText(4, 3, altitudes)}});
    ASSERT_EQ(b.ReadAll(), defaultini::kFinalStep + 1) << b.diag.Console();
    LanduseTableEntry entries[2];
    entries[0].ReadEntry(nullptr, grass, "VariableDayCount");
    entries[1].ReadEntry(nullptr, forest, "VariableDayCount");
    std::map<std::string, double**> grids;
    for (const char* name : {"leaf_area_index", "RoughnessLength", "vegetation_coverage_degree", "root_depth",
                             "SurfaceCanopyResistance", "SurfaceIntercepResistance"})
        for (const std::string n : {"1", "2"}) ASSERT_TRUE(grids[name + n] = b.Grid(name + n)) << name << n;
    for (const char* name : {"albedo", "SurfaceEvaporationResistance"}) ASSERT_TRUE(grids[name] = b.Grid(name));
    const int monthDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Days around the shifted sample days, the turn of the year among them.
    for (const int jd : {1, 5, 9, 10, 11, 60, 64, 90, 91, 94, 150, 167, 176, 198, 250, 258, 292, 300, 352, 359, 360,
                         361, 365, 366}) {
        int month = 1, day = jd;
        while (day > monthDays[month - 1]) day -= monthDays[month++ - 1];
        b.config->UpdateLanduseParameterGrids(0, 23, day, month, 2020, 60);
        for (int r = 1; r <= 3; ++r)
            for (int c = 1; c <= 4; ++c) {
                if (!test::InBasin(r, c)) continue;
                const auto cell = static_cast<std::size_t>((r - 1) * 4 + c - 1);
                for (int j = 1; j <= 2; ++j) {
                    const LanduseTableEntry& e = entries[(j == 1) == (codes[cell] == 5) ? 0 : 1];
                    const auto single = [&](auto get) {
                        return (e.*get)(nullptr, day, month, 2020, j, r, c, altitudes[cell]);
                    };
                    const auto grid = [&](const std::string& name) { return grids[name + std::to_string(j)][r][c]; };
                    SCOPED_TRACE(::testing::Message() << "day " << jd << " cell " << r << "," << c << " layer " << j);
                    const double z0 = single(&LanduseTableEntry::GetZ0ForDate);
                    EXPECT_EQ(grid("RoughnessLength"), z0 <= 0 ? 0.01 : z0);
                    EXPECT_EQ(grid("leaf_area_index"), std::max(single(&LanduseTableEntry::GetLAIForDate), 0.0));
                    EXPECT_EQ(grid("vegetation_coverage_degree"),
                              std::clamp(single(&LanduseTableEntry::GetVCFForDate), 0.0, 1.0));
                    EXPECT_EQ(grid("root_depth"), std::max(single(&LanduseTableEntry::GetRootDepthForDate), 0.01));
                    EXPECT_EQ(grid("SurfaceCanopyResistance"), single(&LanduseTableEntry::GetRscForDate));
                    EXPECT_EQ(grid("SurfaceIntercepResistance"),
                              std::max(single(&LanduseTableEntry::GetRsInterceptionForDate), 0.0));
                    if (j != 1) continue;
                    EXPECT_EQ(grids["albedo"][r][c], single(&LanduseTableEntry::GetAlbedoForDate));
                    EXPECT_EQ(grids["SurfaceEvaporationResistance"][r][c],
                              single(&LanduseTableEntry::GetRsEvaporationForDate));
                }
            }
    }
}

TEST(LanduseParameterGrids, PhenologyStartUnderAConstantTemperature) {
    const double t = 15, tb = 5, fStar = 100;
    const int dormancyEnd = 30;
    Basin b(Table("30 beech { method = DynamicPhenology_1; JulDays = 1 -1 40 366; LAI = 1 1 5 5;"
                  " RootDist = 1; TReduWet = 1; HReduDry = 3; Albedo = 0.2 0.2 0.2 0.2; rsc = 50 50 50 50;"
                  " Z0 = 1 1 1 1; VCF = 1 1 1 1; RootDepth = 1 1 1 1; AltDep = 0 0 0 0;"
                  " F* = 100; DP1_t1_dorm = 30; DP1_T_Bf = 5; JDReset_TStart = 10; maxStartJDforDP1 = 200; }\n",
                  1),
            {30, 30, 30, -9999, 30, 30, 30, 30, -9999, 30, 30, 30}, "temperature.asc temperature 0\n", 1,
            {{"temperature.asc", test::BasinConstant(t)}});
    ASSERT_EQ(b.ReadAll(), defaultini::kFinalStep + 1) << b.diag.Console();
    // A new start grid holds 0 (started) until the reset day; from then on
    // each day from the end of dormancy adds the same forcing unit, and the
    // start is the first day on which the sum exceeds the critical forcing.
    const double unit = 28.4 / (1 + std::exp(-0.185 * (t - tb - 18.4)));
    const int expectedStart = dormancyEnd + static_cast<int>(std::floor(fStar / unit));
    double** start = b.Grid("Pheno_start1");
    ASSERT_NE(start, nullptr);
    int jd = 0;
    for (int month = 1; month <= 2; ++month)
        for (int day = 1; day <= (month == 1 ? 31 : 29); ++day) {
            ++jd;
            b.config->UpdateLanduseParameterGrids(0, 23, day, month, 2020, 1440);
            EXPECT_EQ(start[2][2], jd < 10 ? 0 : jd < expectedStart ? -1 : expectedStart) << jd;
        }
    EXPECT_DOUBLE_EQ(b.Grid("leaf_area_index1")[2][2], 1 + 4 * (jd - expectedStart) / 40.0);
}

}  // namespace
}  // namespace fluvor
