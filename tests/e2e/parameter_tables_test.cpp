// The land-use, multilayer land-use and irrigation tables of a control file
// read by the programs: complete tables pass the configuration and run, faulty
// ones end with their message and exit code.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/ascii_grid.h"
#include "support/small_basin.h"
#include "support/test_support.h"

namespace fluvor {
namespace {

using test::RunResult;
using test::ScratchDir;
using test::SmallBasin;

// Holds 33 numbers: one value, twelve values, then five groups of four. FullLanduseTable appends
// two more, 0.8 and 3.45, while the Topmodel test uses the string bare, so adding or dropping a
// number here changes both forms.
const std::string kOneLine =
    "0.2 70 70 70 60 50 45 45 45 55 65 70 70 110 170 250 280 1 3 4 1 0.02 0.1 0.1 0.02 0.5 0.9 0.9 0.5 "
    "0.1 0.4 0.4 0.1";
// Leaves out JulDays because the methods put different rules on the days, so each caller adds its
// own. The faulty-table test depends on this exact text: it cuts out the HReduDry entry by length
// and expects RootDist = 1 directly after the method line.
const std::string kCommon =
    " RootDist = 1; TReduWet = 0.95; HReduDry = 3.45; Albedo = 0.2 0.2 0.2 0.2; rsc = 80 60 60 80;\n"
    " LAI = 1 4 4 1; Z0 = 0.1 0.2 0.2 0.1; VCF = 0.5 0.9 0.9 0.5; RootDepth = 0.2 0.6 0.6 0.2; AltDep = 0 0 0 0;\n";
// Shared by all four DynamicPhenology blocks; methods 2 and 4 add their own DP2 and DP4 keys to
// it.
const std::string kDp1 = " DP1_t1_dorm = 30; DP1_T_Bf = 5; JDReset_TStart = 300; maxStartJDforDP1 = 160;\n";

// Builds one entry in braces. The keys are pasted in unchanged, so they must bring their own
// semicolons and final line break; the code also forms the name, so 2 gives "2 type2 { method =
// ...".
std::string Block(int code, const std::string& method, const std::string& keys) {
    return std::to_string(code) + " type" + std::to_string(code) + " { method = " + method + ";\n" + keys + "}\n";
}

// Every form and method of the land-use table.
std::string FullLanduseTable() {
    // The leading 7 must equal the number of entries that follow: codes 1 to 6 and 8. Codes need
    // not be consecutive. Methods 1, 2 and 4 mark a dynamic day with -1 in JulDays;
    // DynamicPhenology_3 instead runs from day 1 to day 366 and has its -1 entries in
    // ForcingThreshold.
    return "7 types\n1 meadow " + kOneLine + " 0.8 3.45\n" +
           Block(2, "VariableDayCount", kCommon + " JulDays = 110 170 250 280;\n") +
           Block(3, "DynamicPhenology_1", kCommon + " JulDays = 1 -1 30 280;\n F* = 100;\n" + kDp1) +
           Block(4, "DynamicPhenology_2",
                 kCommon + " JulDays = 1 -1 30 280;\n F* = 100;\n" + kDp1 +
                     " DP2_t0_dorm = 300; DP2_t1_dorm = 30; DP2_T_Bf = 5; DP2_T_Bc = 5; DP2_Par_a = 400;"
                     " DP2_Par_b = -0.01;\n") +
           Block(5, "DynamicPhenology_3",
                 kCommon + " JulDays = 1 120 200 366;\n ForcingThreshold = -1 100 300 -1;\n" + kDp1) +
           Block(6, "DynamicPhenology_4",
                 kCommon + " JulDays = 1 -1 30 366;\n F* = 100;\n" + kDp1 +
                     " DP4_t0_dorm = 300; DP4_t1_dorm = 30; DP4_T0 = 5; DP4_T1 = 5; DP4_Par_a = 1000;"
                     " DP4_Par_b = -100; DP4_T_xylstop = 5; DP4_t_xs1 = 200; DP4_SPSLF = 3;\n") +
           "8 grass { method = VariableDayCount; " + kCommon + " JulDays = 110 170 250 280; SoilTillage = 90 270;\n"
           " SR_cultivation = conserving; useInternalParameters = 11110000; }\n";
}

// The layers string sets how many soil layers arise: its numbers are counts for the two thickness
// values, so "2 1" gives 3 layers and "2 2" gives 4. Text passed as more needs its own semicolon.
std::string SoilBlock(int code, const std::string& layers, const std::string& more) {
    return std::to_string(code) + " loam { method = MultipleHorizons; layers = " + layers +
           "; ksat = 1e-5; theta_sat = 0.45; theta_res = 0.05;\n alpha = 2; Par_n = 1.5; thickness = 0.1 0.3; " + more +
           " }\n";
}

// Reads the configuration alone with the configuration driver.
RunResult Configure(const SmallBasin& basin, ScratchDir& dir, int variant) {
    // The files must be in place first, since the driver is started inside the directory and names
    // basin.ctl relative to it.
    basin.Write(dir);
    // The variant is passed as an environment variable before the command, so it applies to this
    // one process and cannot leak into later tests.
    return test::RunCommand("FLUVOR_SOIL_MODEL_VARIANT=" + std::to_string(variant) + " " +
                                test::ShellQuote(FLUVOR_CONFIG_DRIVER) + " basin.ctl settings.txt",
                            dir.path());
}

RunResult RunBasin(const SmallBasin& basin, ScratchDir& dir) {
    basin.Write(dir);
    return test::RunFluvor(dir, "basin.ctl");
}

TEST(ParameterTables, EveryLanduseFormPassesTheConfigurationAndRuns) {
    ScratchDir dir;
    SmallBasin basin;
    // Both entries list two layers, with -9999 taking the second place of the field entry, because
    // entries of unequal length end the run with 111. The layers 2 and 8 are codes of the land-use
    // table set below.
    basin.control.Set("[multilayer_landuse]", "2\n1 forest { Landuse_Layers = 2, 8; k_extinct = 0.4; }\n"
                                              "2 field { Landuse_Layers = 8, -9999; }\n");
    basin.control.Set("[landuse_table]", FullLanduseTable());
    const RunResult r = RunBasin(basin, dir);
    EXPECT_EQ(r.exitCode, 0) << r.output;

    // The irrigation model that applies the table comes later: the table is
    // read through the configuration alone.
    ScratchDir irrigated;
    basin.control.Set("[irrigation]", "1\n60\n");
    // The first type carries a full rule from "starting from" to "every 5 day"; the second has
    // none, so both shapes are covered.
    basin.control.Set("[irrigation_table]",
                      "2\n10 sprinkler 2 1 80 200 starting from 5 1 with 10 mm to 5 20 with 20 mm every 5 day\n"
                      "20 drip 3 2 100 50\n");
    EXPECT_EQ(Configure(basin, irrigated, 2).exitCode, 0);
}

TEST(ParameterTables, FaultyTablesEndWithTheirMessageAndCode) {
    // The field what only labels a failed check; message is a part of the output that must appear,
    // not the whole of it.
    struct Case {
        const char* what;
        std::string section, body;
        int code;
        std::string message;
    };
    std::string noHReduDry = kCommon;
    // Removes exactly the 16 characters of "HReduDry = 3.45;". If the key were renamed in kCommon,
    // find would return npos and erase would throw; a value of another length would leave a broken
    // remainder.
    noHReduDry.erase(noHReduDry.find("HReduDry"), 16);
    // Each case breaks one rule in an otherwise complete table, so the message can be tied to that
    // rule. For example, the grain sizes 0.5, 0.3 and 0.3 add up to 1.1 instead of 1.0, and the
    // irrigation rule lacks the word "starting".
    const Case cases[] = {
        {"required key absent", "[landuse_table]",
         "1\n" + Block(2, "VariableDayCount", noHReduDry + " JulDays = 110 170 250 280;\n"), 29,
         "landuse table code 2: some values could not be read\n{ method = VariableDayCount;\n RootDist = 1;"},
        {"first day of method 5", "[landuse_table]",
         "1\n" + Block(5, "DynamicPhenology_3", kCommon + " JulDays = 2 120 200 366; ForcingThreshold = 1 1 1 1;\n" +
                                                    kDp1),
         29, "for Method DynamicPhenology_3 the first sample day (JulDay) must be 1 and not 2"},
        {"last day of method 5", "[landuse_table]",
         "1\n" + Block(5, "DynamicPhenology_3", kCommon + " JulDays = 1 120 200 365; ForcingThreshold = 1 1 1 1;\n" +
                                                    kDp1),
         29, "for Method DynamicPhenology_3 the last sample day (JulDay) must be 366 and not 365"},
        {"no dynamic day", "[landuse_table]",
         "1\n" + Block(3, "DynamicPhenology_1", kCommon + " JulDays = 1 120 200 366; F* = 1;\n" + kDp1), 29,
         "one sample day (JulDay) before the last must be negative"},
        {"unequal layers", "[multilayer_landuse]",
         "2\n11 forest { Landuse_Layers = 1, 2; }\n12 field { Landuse_Layers = 1, 2, 3; }\n", 111,
         "(here: multilayer-landuse type 12 (entry number 2): 3 layers, but multilayer-landuse type 11: 2 layers)"},
        {"unequal soil layers", "[soil_table]", "2\n" + SoilBlock(10, "2 1", "") + SoilBlock(20, "2 2", ""), 30,
         "(here: soil type 20: 4 layers, but soil type 10: 3 layers)"},
        {"grain sizes", "[soil_table]", "1\n" + SoilBlock(10, "2 1", "GrainSizeDist = 0.5 0.3 0.3;"), 29,
         "Grainsize distribution: sum of all fractions (sand, silt, clay, stones1..4) must be 1.0"},
        {"rule without its words", "[irrigation_table]",
         "1\n10 sprinkler 2 1 80 200 from 5 1 with 10 mm every 5 day\n", 29,
         "irrigation description for irrigation type 1 is wrong there are 4 possible ways"},
    };
    // A fresh directory and basin for each case keep one faulty section from reaching the next.
    // The EXPECT checks let the remaining cases run after a failure.
    for (const Case& c : cases) {
        ScratchDir dir;
        SmallBasin basin;
        basin.control.Set(c.section, c.body);
        // The other cases keep this section as SmallBasin supplies it.
        if (c.section == "[irrigation_table]") basin.control.Set("[irrigation]", "1\n60\n");
        const RunResult r = RunBasin(basin, dir);
        EXPECT_EQ(r.exitCode, c.code) << c.what << "\n" << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << c.what << "\n" << r.output;
    }
}

TEST(ParameterTables, UnknownIrrigationCodeInTheDomainEndsWith31) {
    ScratchDir dir;
    SmallBasin basin;
    basin.control.Set("[standard_grids]", "1\nirr.asc irrigation_codes 0\n");
    basin.control.Set("[irrigation]", "1\n60\n");
    basin.control.Set("[irrigation_table]", "1\n10 drip 3 2 100 50\n");
    // The unknown code 99 lies outside the domain and is passed over; 20 is not.
    test::WriteFile(dir.file("irr.asc"), test::AsciiGridText(3, 2, {10, 0, 20, 99, 10, 10}));
    // Codes 0, 20 and 99 are all absent from the table, yet the message must name 20, which also
    // shows that 0 is not reported as an unknown type.
    const RunResult r = RunBasin(basin, dir);
    EXPECT_EQ(r.exitCode, 31) << r.output;
    EXPECT_NE(r.output.find("irrigation type 20 in grid irr.asc (irrigation_codes)\nis not present in the irrigation "
                            "table in the control file"),
              std::string::npos)
        << r.output;
}

TEST(ParameterTables, SoilTypesOfTheGridAndThicknessScaling) {
    // The two passes differ in one grid cell only, so the change from exit code 0 to 32 can come
    // from nothing but code 30.
    for (const bool unknown : {false, true}) {
        ScratchDir dir;
        SmallBasin basin;
        basin.control.Set("[standard_grids]", "1\nsoil.asc soil_types 0\n");
        basin.control.Set("[soil_table]", "2\n" + SoilBlock(10, "2 1", "ThicknessScaling = 1.5;") +
                                              SoilBlock(20, "2 1", ""));
        // Code 99 is in neither pass an error although the table lacks it; the last cell holds 30
        // or the known 10.
        test::WriteFile(dir.file("soil.asc"), test::AsciiGridText(3, 2, {10, 20, 20, 99, 10, unknown ? 30.0 : 10.0}));
        const RunResult r = RunBasin(basin, dir);
        EXPECT_EQ(r.exitCode, unknown ? 32 : 0) << r.output;
        // Expected in both passes: the scaling is reported even when the run then ends on the
        // unknown soil type.
        EXPECT_NE(r.output.find("Soil layers for soil type 10 will be scaled by a factor of 1.5"), std::string::npos)
            << r.output;
        if (unknown) {
            EXPECT_NE(r.output.find("soil type 30 in grid soil.asc (soil_types)\nis not present in the control file"),
                      std::string::npos)
                << r.output;
        }
    }
}

// The same 33-number line is given to both variants. Variant 1 accepts it, while variant 2 ends
// with 29 because it needs the two further values that FullLanduseTable appends. Reading the
// configuration alone is enough to show this.
TEST(ParameterTables, TopmodelVariantReadsTheShortOneLineForm) {
    for (const int variant : {1, 2}) {
        ScratchDir dir;
        SmallBasin basin;
        basin.control.Set("[landuse_table]", "1\n1 meadow " + kOneLine + "\n");
        const RunResult r = Configure(basin, dir, variant);
        EXPECT_EQ(r.exitCode, variant == 1 ? 0 : 29) << r.output;
    }
}

}  // namespace
}  // namespace fluvor
