// Construction of the unsaturated zone model: its section, the sub-basin
// table, the initial soil state, the files it makes and its accessors.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <regex>
#include <sstream>

#include "framework/grid_table.h"
#include "framework/river_storage_record.h"
#include "support/ascii_grid.h"
#include "unit/unsatzone/soil_model_fixture.h"

namespace fluvor {
namespace {

using test::SoilBasin;
using test::SoilBlock;
using test::SoilSection;
using test::VanGenuchten;

// Ten layers of 0.1 m make a column 1 m deep, in which layer k ends at 0.1 * k m and has its
// centre 0.05 m higher.
const std::string kLoam10 = SoilBlock(1, 10, 0.1);

// Each case spoils one row of a section that is otherwise valid and makes a basin of its own, so
// the code and the message can only come from that row. The message is searched for as a part of
// the console text.
TEST(SoilModelSettings, FaultyRowsEndTheConstructionWithTheirCodes) {
    struct Case {
        const char* what;
        std::string key, value;
        int code;
        std::string message;
    };
    const Case cases[] = {
        {"method 4", "method", "4", 91,
         "FATAL: in modul unsatzon_model:\ninvalid method (4)\npossible values are:\n 2 for Finite Differences with "
         "fixed timestep\n 3 for Finite Differences with dynamically calculated timestep\n"},
        {"row -1", "control", "-1 1", 8,
         "row index (-1) for output-cell must be between 1 and 2 (Input as row col) or 0 0 "},
        {"column ncols + 1", "control", "1 4", 9,
         "column index (4) for output-cell must be between 1 and 3 (Input as row col) "},
        {"codes line without the largest code", "codes", "1 5", 10, "error reading code[5] for unsatzon_model"},
        {"a level at or below 1", "ini", "1", 17, "ini_gw_level (1) must be greater than 1"},
        {"readgrid 4", "readgrid", "4", 17, "read control parameter for storage grids (4) must be 0 (state computed)"},
        {"readgrid -1", "readgrid", "-1", 17, "read control parameter for storage grids (-1) must be 0"},
        {"method 3 on a section that ends after the storage file", "method", "3", 17,
         "minimum dynamic time step in secounds "},
        {"method 3 with a minimum step of 0", "storage", "storage.ftz\n0", 17,
         "minimum dynamic time step in secounds (0) must be greater than 0"},
        {"method 3 with a negative minimum step", "storage", "storage.ftz\n-5", 17,
         "minimum dynamic time step in secounds (-5) must be greater than 0"},
    };
    for (const Case& c : cases) {
        // Sub-basins 1, 5 and 8: a codes line 1 5 makes the reader take the
        // next line (0.4, no code) for codes.
        SoilSection section;
        // Each of the six parameter lines needs one value per code, so three codes go with three
        // values.
        section.row["codes"] = "1 5 8";
        section.parameters = {"1 1 1", "1 1 1", "1 1 1", "1 1 1", "1 1 1", "1 1 1"};
        // The case's row is set after the defaults above, so it replaces them.
        section.row[c.key] = c.value;
        if (c.key == "codes") section.parameters[0] = "0.4";
        // The minimum time step is read for method 3 only, so the cases that spoil it through the
        // storage row have to switch the method too.
        if (c.key == "storage") section.row["method"] = "3";
        SoilBasin basin(2, 3, section.Text(), {kLoam10}, {1, 5, 8, 1, 5, 8});
        EXPECT_EQ(basin.FailureCode(), c.code) << c.what;
        EXPECT_NE(basin.Console().find(c.message), std::string::npos) << c.what << "\n" << basin.Console();
        if (c.code == 10) EXPECT_NE(basin.Console().find("at least the first AND the last subbasin code"), std::string::npos);
        // Nothing of a failed model stays in the registry.
        for (int i = 1; i < GridTable::kFull; ++i)
            if (basin.grids.table[i].gridName) EXPECT_NE(*basin.grids.table[i].gridName, "theta") << c.what;
    }
    // Method 2 with the same section runs: rows 82..85 are not read.
    SoilSection ok;
    ok.row["codes"] = "1 5 8";
    ok.parameters = {"1 1 1", "1 1 1", "1 1 1", "1 1 1", "1 1 1", "1 1 1"};
    SoilBasin basin(2, 3, ok.Text(), {kLoam10}, {1, 5, 8, 1, 5, 8});
    // Starting at -1 makes sure that a 0 comes from Make and not from the variable itself.
    int errorCode = -1;
    const auto soil = basin.Make(errorCode);
    EXPECT_EQ(errorCode, 0) << basin.Console();
    // The suffix goes behind the whole name, after the extension.
    EXPECT_EQ(*soil->GetStorageContentFileName(), "storage.ftz_0");
}

// The basin has the codes 1, 3, 5 and 8, but the section names only 1 and 8 with two values per
// line. The vectors count sub-basins from 1, so their element 0 stays 0.
TEST(SoilModelSettings, SubbasinTableGroupsAndConvertsItsValues) {
    SoilSection section;
    section.row["codes"] = "1 8";
    section.parameters = {"0.0005 2", "3 0", "0.5 0.7", "0.25 0", "2 -1", "0.1 0.3"};
    SoilBasin basin(1, 4, section.Text(), {kLoam10}, {1, 3, 5, 8});
    int errorCode = -1;
    const auto soil = basin.Make(errorCode);
    ASSERT_EQ(errorCode, 0) << basin.Console();
    // Sub-basins 3 and 5 take the values of sub-basin 1.
    EXPECT_EQ(soil->subbasinCodes, (std::vector<double>{0, 1, 3, 5, 8}));
    // The first two parameter lines are multiplied by 60, with small values raised to 0.06: 2
    // becomes 120, while 0.0005 would give 0.03 and ends at 0.06.
    EXPECT_EQ(soil->kelsqd, (std::vector<double>{0, 0.06, 0.06, 0.06, 120}));
    // The same rule as for kelsqd: 3 becomes 180, and even a 0 becomes 0.06.
    EXPECT_EQ(soil->kelsqi, (std::vector<double>{0, 180, 180, 180, 0.06}));
    EXPECT_EQ(soil->channelDensity, (std::vector<double>{0, 0.5, 0.5, 0.5, 0.7}));
    // The reciprocal of the constant; 0 stays 0 (no storage, not an infinite
    // outflow).
    EXPECT_EQ(soil->kelsqlat, (std::vector<double>{0, 4, 4, 4, 0}));
    // Taken over as given: a negative factor is neither raised to a bound nor turned into its
    // reciprocal.
    EXPECT_EQ(soil->baseflowFactor, (std::vector<double>{0, 2, 2, 2, -1}));
    EXPECT_EQ(soil->snowRunoffFraction, (std::vector<double>{0, 0.1, 0.1, 0.1, 0.3}));
    // The accessors hand out the model's own arrays, not copies, so the pointers are valid only
    // while the model lives and its vectors keep their size.
    EXPECT_EQ(soil->GetDirectRunoffStorageConstants(), soil->kelsqd.data());
    EXPECT_EQ(soil->GetInterflowStorageConstants(), soil->kelsqi.data());
    // A first code above the smallest gives its value to all up to it.
    SoilSection later;
    later.row["codes"] = "5 8";
    later.parameters = {"1 2", "1 2", "1 2", "1 2", "1 2", "1 2"};
    SoilBasin second(1, 4, later.Text(), {kLoam10}, {1, 3, 5, 8});
    const auto grouped = second.Make(errorCode);
    ASSERT_EQ(errorCode, 0) << second.Console();
    // Sub-basins 1, 3 and 5 all get the first value, 1, and sub-basin 8 gets the second.
    EXPECT_EQ(grouped->channelDensity, (std::vector<double>{0, 1, 1, 1, 2}));
}

TEST(SoilModelSettings, TuningSectionIsReadWhateverTheLineEnds) {
    struct Case {
        const char* what;
        std::string section;
        double maxError, maxIterations;
    };
    // A key that is absent keeps its default, 1e-05 or 100. In the last case max_iterations stands
    // under [other], so its 7 must not be taken. Blanks and tabs before a key or around the equals
    // sign do not matter, nor does the order of the keys.
    const Case cases[] = {
        {"absent", "", 1e-05, 100},
        {"line feeds", "[unsatzon_tuning]\n  max_error = 0.002\n\tmax_iterations = 40\n", 0.002, 40},
        {"carriage returns", "[unsatzon_tuning]\r\nmax_iterations=25\r\nmax_error = 3e-4\r\n", 3e-4, 25},
        {"up to the next section", "[unsatzon_tuning]\nmax_error = 0.5\n[other]\nmax_iterations = 7\n", 0.5, 100},
    };
    for (const Case& c : cases) {
        SoilBasin basin(1, 1, SoilSection().Text() + c.section, {kLoam10});
        int errorCode = -1;
        const auto soil = basin.Make(errorCode);
        ASSERT_EQ(errorCode, 0) << c.what << basin.Console();
        EXPECT_EQ(soil->max_error, c.maxError) << c.what;
        EXPECT_EQ(soil->max_iterations, c.maxIterations) << c.what;
    }
    // A value that is not a number ends the construction; the model does not fall back on the
    // default.
    SoilBasin bad(1, 1, SoilSection().Text() + "[unsatzon_tuning]\nmax_error = many\n", {kLoam10});
    EXPECT_EQ(bad.FailureCode(), 17);
}

TEST(SoilModelSettings, ReinfiltrationOfRiverWaterIsBuilt) {
    const std::string base = SoilSection().Text();
    SoilSection rivers;
    rivers.row["swi"] = "2";
    // Re-infiltration (surface water interaction 2) was refused with 103;
    // the model is now made with it.
    for (const std::string& text : {rivers.Text()}) {
        SoilBasin basin(1, 1, text, {kLoam10});
        int made = -1;
        basin.Make(made);
        EXPECT_EQ(made, 0) << text << basin.Console();
        // The code alone would not show a refusal that is only printed, so the console is searched
        // as well.
        EXPECT_EQ(basin.Console().find("is not available in this build yet"), std::string::npos);
    }
    // Switched off they are no obstacle ([ArcVegIntegration] needs the heat
    // transfer even when it is off itself: see the heat transfer tests).
    SoilBasin off(1, 1, base + "[heat_transfer]\n0\n[LayeredSnowModel]\n0\n", {kLoam10});
    int errorCode = -1;
    off.Make(errorCode);
    EXPECT_EQ(errorCode, 0) << off.Console();
}

TEST(SoilModelState, EquilibriumColumnAboveTheInitialTable) {
    SoilBasin basin(1, 1, SoilSection().Text(), {kLoam10});
    // An elevation of 100 m tells absolute heads apart from depths below the surface.
    basin.elevation->operator[](1)[1] = 100;
    int errorCode = -1;
    const auto soil = basin.Make(errorCode);
    ASSERT_EQ(errorCode, 0) << basin.Console();
    ASSERT_EQ(soil->layerCount, 10);
    const double* theta = basin.Stack("theta")[1][1];
    const double* hgeo = basin.Stack("geodetic_heads")[1][1];
    const VanGenuchten vg;
    // ini_gw_level 2: m = floor(9 / 2) + 1 = 5; the table at the centre of
    // layer 6, 0.55 m deep.
    for (int k = 1; k <= 5; ++k) {
        // The geodetic head is the elevation of a layer's bottom, 99.9 m for layer 1. The suction
        // in the next line is counted between layer centres instead: layer 1 lies 0.5 m above the
        // centre of layer 6, so it has 0.5 m.
        EXPECT_NEAR(hgeo[k], 100 - 0.1 * k, 1e-12);
        EXPECT_NEAR(theta[k], vg.Theta(0.1 * (6 - k)), 2e-3) << k;
    }
    // Layer 6 is part of the saturated zone, since the suction at its centre is 0.
    for (int k = 6; k <= 10; ++k) EXPECT_NEAR(theta[k], vg.thetaSat, 1e-6) << k;
    // The head is the elevation of the layer's centre less its suction: 99.95 - 0.5 = 99.45 m for
    // layer 1 and 99.55 - 0.1 = 99.45 m for layer 5.
    const double* head = basin.Stack("hydraulic_heads")[1][1];
    // In equilibrium every head above the table equals the table's elevation.
    for (int k = 1; k <= 6; ++k) EXPECT_NEAR(head[k], 100 - 0.55, 1e-6) << k;
    EXPECT_EQ(soil->groundwaterLevel.grid[1][1], 6);
    // Distances are negative below the surface. This one leads to the top of layer 6 at 0.5 m, not
    // to its centre at 0.55 m, which the heads refer to.
    EXPECT_NEAR(soil->groundwaterDistance.grid[1][1], -0.5, 1e-12);
    // The grid holds the water content of the layer above the table, layer 5 and not 6; the
    // tolerance of 0 asks for the very same value.
    EXPECT_NEAR(soil->thetaInGwLevel.grid[1][1], theta[5], 0);
    // The gradient of the slope: 45 degrees is 1.
    EXPECT_NEAR(soil->tangensBeta.grid[1][1], 1.0, 1e-9);
}

TEST(SoilModelState, StartSummaryEqualsTheWaterOfTheStackAndHeadersAreExact) {
    SoilSection section;
    // The control cell is the last one of a grid that is not square, so swapped row and column
    // indices would show in the texts below.
    section.row["control"] = "5 7";
    std::string text = section.Text();
    // The 14 characters are the file name, a blank and the 0. If the section's text lacks them,
    // find returns npos and replace throws std::out_of_range.
    text.replace(text.find("gwstand.stat 0"), 14, "gwstand.stat 2001");
    const std::string soil3 = SoilBlock(1, 3, 0.2);
    SoilBasin basin(5, 7, text, {soil3});
    int errorCode = -1;
    const auto soil = basin.Make(errorCode);
    ASSERT_EQ(errorCode, 0) << basin.Console();
    double*** theta = basin.Stack("theta");
    double perCell = 0, controlWater = 0;
    // Water content times the layer thickness of 0.2 m is a depth in metres; dividing by the 35
    // cells makes the sum their mean. The control cell's water is summed apart and turned into
    // millimetres by the factor 1000.
    for (int r = 1; r <= 5; ++r)
        for (int c = 1; c <= 7; ++c)
            for (int k = 1; k <= 3; ++k) perCell += theta[r][c][k] * 0.2 / 35;
    for (int k = 1; k <= 3; ++k) controlWater += theta[5][7][k] * 0.2 * 1000;
    char expected[512];
    // This basin has no glacier grids, so the mean of the unglacierized cells equals that of all
    // cells, and the glacierized one is printed as 0.
    std::snprintf(expected, sizeof expected,
                  "soil water content (for control point r=5 c=7) at model-start: %lf mm\n"
                  "mean soil water content for all cells at model-start: %lf m^3/m^2\n"
                  "mean soil water content for unglacierized or only partly unglacierized cells at model-start: "
                  "%lf m^3/m^2\n"
                  "mean soil water content for partly or completely glacierized cells at model-start: 0.000000 "
                  "m^3/m^2\n",
                  controlWater, perCell, perCell);
    // The whole file is compared, so a single further line written during the construction would
    // fail the test.
    EXPECT_EQ(basin.File("modell_0.log"), expected);
    // The theta columns start with layer 1, while the evaporation file below has one more column,
    // index 0. Both headers end with a tab before the line feed.
    EXPECT_EQ(basin.File("theta.txt"), "YY\tMM\tDD\tHH\ttheta[5][7][1]\t[2]\t[3]\t\n");
    EXPECT_EQ(basin.File("etr.txt"),
              "YY\tMM\tDD\tHH\tetr[5][7](etr[0] is evaporation from first layer)[0]\t[1]\t[2]\t[3]\t\n");
    EXPECT_EQ(basin.File("other.txt"),
              "YY\tMM\tDD\tHH\totherdata[5][7]QD\tQI\tDELTAGW/QB\tQINF\tGWIN\tGWEX\tGWN\tUPRISE\tPERCOL\tMACR\t"
              "QDRAIN\tACT_POND\tINFEX\tGWST\tGWLEVEL\tROOT\tAlbedo\tRSE\tLAI_1\tVCF_1\tRSC_1\tRSI_1\tROOT_1\tZ0_1\n");
    EXPECT_NE(basin.File("gwstand.stat").find("groundwater level [m below surface] (GWSTAND)"), std::string::npos);
    // The capacity falls as the number of layers grows: three layers give 8 * 3 + 40 = 64, and
    // 2097152 / 64 = 32768. For the other data the divisor is 232, and the integer division drops
    // the rest to give 9039.
    EXPECT_EQ(soil->pointFiles[unsatzonmodellklasse::kPointTheta].capacity, 2097152 / (8 * 3 + 40));
    EXPECT_EQ(soil->pointFiles[unsatzonmodellklasse::kPointOther].capacity, 2097152 / (48 + 184));
}

TEST(SoilModelState, StateReadFromFilesIsChecked) {
    // readgrid 2: the table 1.0 m deep in 0.3 m layers puts it in layer 4.
    const std::string soil4 = SoilBlock(1, 4, 0.3);
    {
        SoilSection section;
        // In this mode only the table's distance comes from a file; the water contents are
        // computed from it.
        section.row["readgrid"] = "2";
        SoilBasin basin(1, 1, section.Text(), {soil4});
        test::WriteFile(basin.grids.diag.dir.file("gwstand.asc"), test::AsciiGridText(1, 1, {-1.0}));
        int errorCode = -1;
        const auto soil = basin.Make(errorCode);
        ASSERT_EQ(errorCode, 0) << basin.Console();
        const double* theta = basin.Stack("theta")[1][1];
        for (int k = 4; k <= 4; ++k) EXPECT_NEAR(theta[k], VanGenuchten().thetaSat, 1e-6);
        // Layer 3 ends at 0.9 m, above the table, so it has to be drier than saturation by far
        // more than the tolerance used for layer 4.
        EXPECT_LT(theta[3], VanGenuchten().thetaSat - 1e-3);
        EXPECT_EQ(soil->groundwaterDistance.grid[1][1], -1.0);
    }
    // readgrid 1: a stack of L + 1 levels, a groundwater layer beyond L.
    // An ASCII stack of one cell: the surface level, then the layers.
    const auto stack = [](int levels) {
        // The header's numlevels counts the soil layers without the surface, whose line with 500
        // comes first, so a stack of 4 levels has five lines of values.
        std::string s = "stack_ncols\t1\nnrows\t1\nxll\t1000\nyll\t2000\ncs\t100\nnodata\t-9999\ncnt\t0\n"
                        "min\t0\nmax\t0\nsum\t0\naverage\t0\nnumlevels\t" +
                        std::to_string(levels) + "\n500\n";
        for (int l = 1; l <= levels; ++l) s += "0.3\n";
        return s;
    };
    struct Case {
        int thetaLevels;
        double gwLevel;
        std::string message;
    };
    // Each case has one fault only: five levels with a valid table in layer 2, then the right four
    // levels with a table in layer 9. Both end with the same code, so the message has to tell them
    // apart.
    for (const Case& c : {Case{5, 2, "wrong number of levels in stack theta.asc (there are 5 level, it must be 4"},
                          Case{4, 9, "layer index 9 in grid groundwater_level at row 1, column 1 is out of range"}}) {
        SoilSection section;
        section.row["readgrid"] = "1";
        SoilBasin basin(1, 1, section.Text(), {soil4});
        const auto& dir = basin.grids.diag.dir;
        test::WriteFile(dir.file("theta.asc"), stack(c.thetaLevels));
        test::WriteFile(dir.file("hgeo.asc"), stack(4));
        test::WriteFile(dir.file("hh.asc"), stack(4));
        // These grids must exist for the reading to get as far as the fault under test; their
        // values play no part in it.
        for (const char* g : {"gwstand.asc", "gwtheta.asc", "deltagw.asc"})
            test::WriteFile(dir.file(g), test::AsciiGridText(1, 1, {0.0}));
        test::WriteFile(dir.file("gwlevel.asc"), test::AsciiGridText(1, 1, {c.gwLevel}));
        EXPECT_EQ(basin.FailureCode(), 13);
        EXPECT_NE(basin.Console().find(c.message), std::string::npos) << basin.Console();
    }
}

TEST(SoilModelState, PointFileThatCannotBeMadeIsFatal) {
    SoilSection section;
    section.row["control"] = "1 1";
    // The directory is never made, so opening the file in it fails.
    section.qbottom = "no_such_dir/qbot.txt";
    SoilBasin basin(1, 1, section.Text(), {kLoam10});
    EXPECT_EQ(basin.FailureCode(), 62);
    EXPECT_NE(basin.Console().find("error opening file for the fluxes at the layer bottoms (single point) \n"
                                   "-> check disk space or user rights"),
              std::string::npos)
        << basin.Console();
}

TEST(SoilModelState, GlacierResizingStatisticsTakeTheirNameFromSb2) {
    // The addition goes before the last dot, so out.a.txt keeps its first dot, and a name without
    // a dot gets it at the end.
    for (const auto& [sb2, expected] : std::vector<std::pair<std::string, std::string>>{
             {"sb2.stat", "sb2_immo.stat"}, {"out.a.txt", "out.a_immo.txt"}, {"sb2", "sb2_immo"}}) {
        SoilSection section;
        std::string text = section.Text();
        text.replace(text.find("sb2.stat 0"), 10, sb2 + " 1001");
        SoilBasin basin(1, 2, text, {kLoam10});
        // The glacier grids have to be there before Make, as the construction already sums up
        // their shares.
        basin.grids.Add("GlacierizedCells", 0.5);
        basin.grids.Add("GlacierizedCellsOld", 0.5);
        basin.grids.Add("GlacierMassBalance", 0.0);
        int errorCode = -1;
        const auto soil = basin.Make(errorCode);
        ASSERT_EQ(errorCode, 0) << basin.Console();
        EXPECT_TRUE(std::filesystem::exists(basin.grids.diag.dir.file(expected))) << expected;
        EXPECT_EQ(soil->glacierShares[1].glacier, 1);
        // Two cells with half of each under ice: 2 * 0.5 = 1 cell of glacier, and the same amount
        // of free ground in the next check.
        EXPECT_DOUBLE_EQ(soil->glacierShares[1].glacierSum, 1.0);
        EXPECT_DOUBLE_EQ(soil->glacierShares[1].freeSum, 1.0);
    }
}

TEST(SoilModelAccessors, RunoffArraysAfterTheSetUpAndTheirAbsence) {
    SoilBasin basin(1, 2, SoilSection().Text(), {kLoam10});
    int errorCode = -1;
    const auto soil = basin.Make(errorCode);
    ASSERT_EQ(errorCode, 0) << basin.Console();
    // Before the set-up the arrays are missing: a programming error.
    for (const auto& [get, label] : std::vector<std::pair<double** (unsatzonmodellklasse::*)(), std::string>>{
             {&unsatzonmodellklasse::GetQg, "Qg"}, {&unsatzonmodellklasse::GetQBb, "QBb"}}) {
        int thrown = 0;
        try {
            ((*soil).*get)();
        } catch (int code) {
            thrown = code;
        }
        EXPECT_EQ(thrown, 57);
        EXPECT_NE(basin.Console().find(label + " not initialized (may be, tracer module not linked? -> "
                                       "programmers error!)"),
                  std::string::npos);
    }
    soil->groundwaterModelOn = 1;
    // The call makes the runoff arrays even with a tracer count of 0 and null pointers for the
    // rest.
    soil->CreateTracerGrids(errorCode, 0, nullptr, nullptr, 0);
    ASSERT_EQ(errorCode, 0);
    for (double** q : {soil->GetQg(), soil->GetQD(), soil->GetQI(), soil->GetQBb()}) {
        ASSERT_NE(q, nullptr);
        // The arrays start at zero, so they can be read before the first step has written to them.
        EXPECT_EQ(q[0][1], 0.0);
    }
    EXPECT_NE(soil->GetRiverStorageRecords(), nullptr);
    // Shutdown takes the model's grids out of the registry while the object itself still exists,
    // so the table must no longer know theta here.
    soil->Shutdown(false);
    for (int i = 1; i < GridTable::kFull; ++i)
        if (basin.grids.table[i].gridName) EXPECT_NE(*basin.grids.table[i].gridName, "theta");
}

}  // namespace
}  // namespace fluvor
