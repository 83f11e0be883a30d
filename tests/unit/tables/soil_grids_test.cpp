// The soil table read in the configuration, the check of "soil_types" against
// it and the soil grids of the TOPMODEL variant.
#include <gtest/gtest.h>

#include "support/ascii_grid.h"
#include "unit/config/config_fixture.h"

namespace fluvor {
namespace {

using test::AsciiGridText;
using test::BasinControl;
using test::BasinFiles;
using test::ConfigSequence;

// Gives one block of two horizons; "2 1" makes 2 + 1 = 3 layers. std::to_string writes six
// decimals, so 1e-5 becomes 0.000010 and is read back unchanged, but a conductivity below 5e-7
// would arrive as 0.
std::string Soil(int code, double fcap, double msb, double ksatTopmodel, const std::string& layers = "2 1") {
    return std::to_string(code) + " loam { method = MultipleHorizons; layers = " + layers +
           "; ksat = 1e-5; theta_sat = 0.45;\n theta_res = 0.05; alpha = 2; Par_n = 1.5; thickness = 0.1 0.3;"
           " FCap = " + std::to_string(fcap) + "; mSB = " + std::to_string(msb) +
           "; ksat_topmodel = " + std::to_string(ksatTopmodel) + "; }\n";
}

// Control and Files are static because their results go to the base constructor, before this
// object exists. The variant is set in the constructor body and must be in place before ReadAll(),
// since it decides whether the TOPMODEL grids are made.
struct SoilBasin : ConfigSequence {
    SoilBasin(const std::string& soilTable, const std::vector<double>& soilCodes, int variant,
              const std::string& global = "")
        : ConfigSequence(Control(soilTable, global), Files(soilCodes)) {
        config->soilModelVariant = variant;
    }
    static std::string Control(const std::string& soilTable, const std::string& global) {
        std::string control = BasinControl(
            "3\nlanduse.asc landuse 0\nalbedo albedo fillcode = 0 readcode = 0 defaultValue = 0.2\n"
            "soil.map.asc soil_types 0\n");
        // The number 18 is the length of the empty section being replaced, 15 characters of header
        // plus "\n0\n"; for the soil table below it is 12 + 3 = 15. If the basin text no longer
        // held such a section, find would give npos and replace would throw. RootDepth is 0.4 on
        // both days, which the expected soil moisture relies on.
        control.replace(control.find("[landuse_table]\n0\n"), 18,
                        "[landuse_table]\n1\n1 grass { method = VariableDayCount; RootDist = 1; TReduWet = 1;"
                        " HReduDry = 3; JulDays = 1 366; Albedo = 0.2 0.2; rsc = 50 50; LAI = 1 1; Z0 = 1 1;"
                        " VCF = 1 1; RootDepth = 0.4 0.4; AltDep = 0 0; }\n");
        control.replace(control.find("[soil_table]\n0\n"), 15, "[soil_table]\n" + soilTable + global);
        return control;
    }
    static std::map<std::string, std::string> Files(const std::vector<double>& soilCodes) {
        return BasinFiles({{"landuse.asc", test::BasinConstant(1)}, {"soil.map.asc", AsciiGridText(4, 3, soilCodes)}});
    }
};

// Three rows of four cells, row by row. The 99 ends up in row 1, column 4, and is in none of the
// soil tables used here.
const std::vector<double> kSoil = {10, 20, 20, 99, 10, 10, 20, 20, -9999, 20, 10, 10};

TEST(SoilGrids, CodesBecomePositionsAndTheTopmodelGridsFollowTheirFormulas) {
    SoilBasin b("2\n" + Soil(10, 25, 35, 1e-5) + Soil(20, 30, 45, 2e-5), kSoil, 1);
    ASSERT_EQ(b.ReadAll(), defaultini::kFinalStep + 1) << b.diag.Console();
    const std::string log = b.diag.Console();
    EXPECT_NE(log.find("10 replaced by 1 ..."), std::string::npos);
    EXPECT_NE(log.find("20 replaced by 2 ..."), std::string::npos);
    // Entry 0 carries the number of layers common to all soil types, here 2 + 1 = 3.
    EXPECT_EQ(b.config->soilTable[0].layerCount, 3);
    double** soil = b.Grid("soil_types");
    double** fk = b.Grid("available_soil_moisture");
    double** k = b.Grid("hydraulic_conductivity");
    double** na = b.Grid("fillable_porosity");
    ASSERT_TRUE(soil && fk && k && na);
    EXPECT_EQ(soil[1][4], 99);  // outside the domain: not checked, kept
    // Element 0 is padding, so the position now stored in a cell can be used as the index
    // directly. For soil 10, at position 1, the expected values are 25 * 0.4 * 10 = 100 and 35 *
    // 0.01 = 0.35.
    const double fcap[] = {0, 25, 30}, msb[] = {0, 35, 45}, ksat[] = {0, 1e-5, 2e-5};
    for (int r = 1; r <= 3; ++r)
        for (int c = 1; c <= 4; ++c) {
            if (!test::InBasin(r, c)) continue;
            const int e = static_cast<int>(soil[r][c]);
            EXPECT_DOUBLE_EQ(fk[r][c], fcap[e] * 0.4 * 10) << r << "," << c;
            EXPECT_DOUBLE_EQ(k[r][c], ksat[e]);
            EXPECT_DOUBLE_EQ(na[r][c], msb[e] * 0.01);
        }
    // Only the part after the last dot of "soil.map.asc" is exchanged; the dot within the name
    // stays.
    EXPECT_EQ((*b.config->gridTable)[b.config->FindGrid("available_soil_moisture", false)].fileName,
              "soil.map.intern.fk");

    // The Richards variant makes no such grids.
    SoilBasin richards("2\n" + Soil(10, 25, 35, 1e-5) + Soil(20, 30, 45, 2e-5), kSoil, 2);
    ASSERT_GT(richards.ReadAll(), 0);
    EXPECT_EQ(richards.Grid("hydraulic_conductivity"), nullptr);
}

TEST(SoilGrids, SectionFailuresAndGlobalFieldCapacity) {
    struct Case {
        std::string table, global;
        std::vector<double> codes;
        int code;
        std::string message;
    };
    // ReadAll() gives the negative of the error code. In the second case the missing 20 is
    // reported and not the 99, which lies outside the domain. In the third all cells hold 10, so
    // the incomplete global section is what ends the read.
    const Case cases[] = {
        {"2\n" + Soil(10, 25, 35, 1e-5) + Soil(20, 30, 45, 2e-5, "2 2"), "", kSoil, 30,
         "the numbers of soil layers has to be equal for all soil types\n(here: soil type 20: 4 layers, but soil "
         "type 10: 3 layers)"},
        {"1\n" + Soil(10, 25, 35, 1e-5), "", kSoil, 32,
         "soil type 20 in grid soil.map.asc (soil_types)\nis not present in the control file"},
        {"1\n" + Soil(10, 25, 35, 1e-5), "[GlobalSoilParameters]\npsi_FC_global = 300;\n", std::vector<double>(12, 10),
         30, "[GlobalSoilParameters] must give"},
    };
    for (const Case& c : cases) {
        SoilBasin b(c.table, c.codes, 2, c.global);
        EXPECT_EQ(b.ReadAll(), -c.code) << c.message;
        EXPECT_NE(b.diag.Console().find(c.message), std::string::npos) << b.diag.Console();
    }
    SoilBasin global("1\n" + Soil(10, 25, 35, 1e-5), std::vector<double>(12, 10), 2,
                     "[GlobalSoilParameters]\npsi_FC_global = 300;\nusePsiFCglobalForUnassignedOnly = 1;\n");
    ASSERT_GT(global.ReadAll(), 0) << global.diag.Console();
    // The soil block gives no psi_FC of its own, so with the setting 1 the global 300 replaces the
    // default.
    EXPECT_EQ(global.config->soilTable[1].psi_FC[2], 300);
}

}  // namespace
}  // namespace fluvor
