// The sections of the land-use, multilayer land-use and irrigation tables read
// from a control file by the configuration object.
#include <gtest/gtest.h>

#include "unit/config/config_fixture.h"

namespace fluvor {
namespace {

using test::ConfigFixture;
using test::ThrownCode;

// The values of a one-line entry without its code and name, which a test puts in front, as in "1
// grass " + kLine. The line feed at the end closes the entry, so the next one can follow directly.
const std::string kLine =
    "0.2 10 20 30 40 50 60 70 80 90 100 110 120 110 170 250 280 1 2 3 4 0.1 0.2 0.3 0.4 0.5 0.6 0.7 0.8 "
    "0.1 0.2 0.3 0.4 0.8 3.45\n";
// The items of a block without braces and method, which each test adds itself. JulDays names two
// days, 110 and 280, so each item that varies over the year has two values. The line feed inside
// spreads the items over several lines.
const std::string kKeys =
    "RootDist = 1; TReduWet = 0.95; HReduDry = 3.45; JulDays = 110 280;\n Albedo = 0.2 0.2; rsc = 80 60;"
    " LAI = 1 4; Z0 = 0.1 0.2; VCF = 0.5 0.9; RootDepth = 0.2 0.6; AltDep = 0 0;\n";

// Opens the control text at once but reads no table: a test must call Landuse(), Multilayer() or
// Irrigation() before it looks at a result. Each of them gives the code thrown by the read, or -1
// if the read went through.
struct Sections : ConfigFixture {
    explicit Sections(const std::string& text) : ConfigFixture(text) { Open(); }
    int Landuse(int variant = 2) { return ThrownCode([&] { config->ReadLanduseTable(variant); }); }
    int Multilayer() { return ThrownCode([&] { config->ReadMultiLayerLanduseTable(2); }); }
    int Irrigation() { return ThrownCode([&] { config->ReadIrrigationTable(); }); }
    // Valid only after Landuse() has made the table. Entry 0 belongs to the table as a whole and
    // its code is the number of entries; the entries of the file start at 1.
    const LanduseTableEntry& Entry(int k) const { return config->landuseTable[k]; }
};

TEST(LanduseTableSection, BothFormsWithTheTableWideBalanceDays) {
    // The one-line entry comes last: its reset day 1 would be the first of at least 1.
    Sections s("[landuse_table]\n3 land-use types follow\n20 forest { method = VariableDayCount;\n" + kKeys +
               "JDVegetationResetForBalance = 0; JDVegetationWriteForBalance = 300;\n}\n"
               "30 crop{method = VariableDayCount; " + kKeys + "JDVegetationResetForBalance = 120; } trailing\n"
               "1 grass " + kLine);
    ASSERT_EQ(s.Landuse(), -1) << s.diag.Console();
    EXPECT_EQ(s.config->landuseCount, 3);
    EXPECT_EQ(s.Entry(0).GetCode(), 3);
    // Found in file order: forest gives 0, which is passed over, and crop gives 120, which is
    // taken. The write day is the 300 from forest. A search for the smallest day would give 1 from
    // grass instead.
    EXPECT_EQ(s.Entry(0).GetJDVegetationResetForBalance(), 120);
    EXPECT_EQ(s.Entry(0).GetJDVegetationWriteForBalance(), 300);
    EXPECT_EQ(s.Entry(3).GetMethod(), 1);
    EXPECT_EQ(s.Entry(1).GetCode(), 20);
    EXPECT_EQ(s.Entry(1).GetSampleDayCount(), 2);
    // The name runs up to the next blank, so a brace written without one stays part of it. The
    // block is still recognised, and the word after its closing brace does not disturb the entry
    // that follows.
    EXPECT_EQ(s.Entry(2).GetName(), "crop{method");
}

// Entry 0 exists even without land-use types, with the days 1 and 365 standing in for those no
// entry gave.
TEST(LanduseTableSection, EmptyTable) {
    Sections s("[landuse_table]\n0\n");
    ASSERT_EQ(s.Landuse(), -1);
    EXPECT_EQ(s.Entry(0).GetCode(), 0);
    EXPECT_EQ(s.Entry(0).GetJDVegetationResetForBalance(), 1);
    EXPECT_EQ(s.Entry(0).GetJDVegetationWriteForBalance(), 365);
}

TEST(LanduseTableSection, FailuresEndWith29) {
    const std::string block = "20 forest { method = VariableDayCount;\n" + kKeys + "}\n";
    struct Case {
        std::string body, message;
    };
    // In the third case two entries are announced and one is given, so there is no second code to
    // name and the message carries the number 2. The last case has correct values and fails on its
    // name of 200 characters alone.
    const Case cases[] = {
        {"x\n", "the number of entries of [landuse_table] is not a non-negative integer"},
        {"-1\n", "the number of entries of [landuse_table] is not a non-negative integer"},
        {"2\n" + block, "landuse table code 2: some values could not be read"},
        {"1\n20 forest { method = VariableDayCount;\n" + kKeys, "the control file ends inside [landuse_table]"},
        {"2\n" + block + block, "landuse table code 20 is given twice (entries 1 and 2)"},
        // The method item must stand on the first line of a block.
        {"1\n20 forest {\n method = VariableDayCount;\n" + kKeys + "}\n", "landuse table code 20: some values"},
        {"1\n20 " + std::string(200, 'n') + " " + kLine, "landuse table code 20: some values"},
    };
    for (const Case& c : cases) {
        Sections s("[landuse_table]\n" + c.body);
        EXPECT_EQ(s.Landuse(), 29) << c.body;
        EXPECT_NE(s.diag.Console().find(c.message), std::string::npos) << c.body << s.diag.Console();
    }
}

TEST(MultilayerLanduseSection, LayersAndDefaults) {
    // A control file without the section is no error: the read succeeds, the table stays null and
    // the count stays -1. Code that uses the table has to test for this first.
    Sections none("[landuse_table]\n0\n");
    ASSERT_EQ(none.Multilayer(), -1);
    EXPECT_EQ(none.config->multiLayerLanduseTable, nullptr);
    EXPECT_EQ(none.config->multiLayerLanduseCount, -1);

    Sections s("[multilayer_landuse]\n3\n1 mixed { Landuse_Layers = 10, 20, 30; k_extinct = 0.5;\n"
               "ArcVeg_Initial_Fractions = 0.2, , 0.3, 0.5; }\n"
               "2 other { Landuse_Layers = 40,50,60; ArcVeg_Initial_Fractions = 1, 1, 1; LAI_scale = 5; }\n"
               "3 third { Landuse_Layers = 40,50,60; ArcVeg_Initial_Fractions = 1, 1, 1;\n}\n");
    ASSERT_EQ(s.Multilayer(), -1) << s.diag.Console();
    const MultiLayerLanduseEntry* t = s.config->multiLayerLanduseTable;
    EXPECT_EQ(t[0].code, 3);
    // Element 0 of each list holds the number of values, here 3, and the values start at 1. The
    // empty field between two commas in the fractions is skipped, so 0.2, 0.3 and 0.5 remain and
    // still match the three layers.
    EXPECT_EQ(t[1].layerCodes, (std::vector<int>{3, 10, 20, 30}));
    EXPECT_EQ(t[1].arcVegInitialFractions, (std::vector<double>{3, 0.2, 0.3, 0.5}));
    EXPECT_EQ(t[1].kExtinct, 0.5);
    EXPECT_EQ(t[1].laiScale, 10);
    EXPECT_EQ(t[2].kExtinct, 0.3);
    EXPECT_EQ(t[2].laiScale, 5);
    EXPECT_EQ(t[3].layerCodesAsRead, t[3].layerCodes);

    // Only commas separate the layers: of "10 20 30" just the 10 is taken, and the list has one
    // element without any error.
    Sections spaced("[multilayer_landuse]\n1\n1 spaced { Landuse_Layers = 10 20 30; }\n");
    ASSERT_EQ(spaced.Multilayer(), -1);
    EXPECT_EQ(spaced.config->multiLayerLanduseTable[1].layerCodes, (std::vector<int>{1, 10}));
}

TEST(MultilayerLanduseSection, Failures) {
    struct Case {
        std::string body;
        int code;
        std::string message;
    };
    // Code 111 stands for counts that do not agree, within a type or between types, 112 for a
    // missing Landuse_Layers and 110 for text that cannot be read. In the third case the first
    // type gives two biomasses and the second none, which counts as 0 against 2.
    const Case cases[] = {
        {"2\n1 a { Landuse_Layers = 1, 2; }\n7 b { Landuse_Layers = 1, 2, 3; }\n", 111,
         "The numbers of landuse layers has to be equal for all multilayer-landuse types\n(here: multilayer-landuse "
         "type 7 (entry number 2): 3 layers, but multilayer-landuse type 1: 2 layers)\n\n"},
        {"1\n1 a { Landuse_Layers = 1, 2, 3; ArcVeg_Initial_Fractions = 0.5, 0.5; }\n", 111,
         "(here: multilayer-landuse type 1 (entry number 1), number of layers is 3 , but number of fractions for "
         "ArcVeg is 2)"},
        {"2\n1 a { Landuse_Layers = 1, 2; ArcVeg_Initial_Biomass = 1, 2; }\n2 b { Landuse_Layers = 1, 2; }\n", 111,
         "2 (entry number 2): 0 fractions, but multilayer-landuse type 1: 2 biomases)\n\n"},
        {"2\n1 a { Landuse_Layers = 1, 2; }\n\n", 112, "parameter Landuse_Layers not found"},
        {"1\n1 a { Landuse_Layers = 1, 2;\n", 110, "the control file ends inside [multilayer_landuse]"},
        {"1\n1 a { Landuse_Layers = ; }\n", 110, "multilayer_landuse_table code 1: some parameters could not be read"},
        // A field that is no number is named, with its line (the section's
        // header is line 1).
        {"1\n1 a { Landuse_Layers = 1, 2;\n ArcVeg_Initial_Fractions = 0.5, x; }\n", 110,
         ", line 4: ArcVeg_Initial_Fractions \"x\" is no number"},
    };
    for (const Case& c : cases) {
        Sections s("[multilayer_landuse]\n" + c.body);
        EXPECT_EQ(s.Multilayer(), c.code) << c.body;
        EXPECT_NE(s.diag.Console().find(c.message), std::string::npos) << c.body << s.diag.Console();
    }
}

}  // namespace
}  // namespace fluvor
