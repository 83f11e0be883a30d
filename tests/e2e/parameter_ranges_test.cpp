// Parameter values the models' formulas cannot take (a power or a logarithm
// undefined, a share beyond 0..1, a storage, a capacity or a factor below 0,
// a monthly factor that is no number, a count the set-up cannot hold) are
// refused at the start, naming the control file, the line, the key and its
// range, with the code of the reader that reads them; the values at the ends
// of the ranges still run. The small generated demo (every model on), one
// value of demo.ctl (fluvorvzo64) or of topmodel.ctl (fluvorvco64) changed
// per case.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <map>
#include <set>
#include <regex>
#include <string>
#include <vector>

#include "mpi/demo_basin.h"
#include "support/test_support.h"

namespace fluvor {
namespace {

namespace fs = std::filesystem;
using test::ScratchDir;

struct Case {
    std::string name;
    // The control file, and the text in it replaced by another.
    std::string control;
    std::string text;
    std::string replacement;
    int code;
    // What the message says after "error in control file <file>, line <n>: "
    // (the line of the replacement); empty: the run ends with 0.
    std::string message;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class ParameterRanges : public ::testing::TestWithParam<Case> {
protected:
    static void SetUpTestSuite() {
        basin = new ScratchDir("fluvor-parameter-ranges-basin");
        test::GenerateDemoBasin(*basin, "--ncols 5 --nrows 4 --hours 3");
    }
    static void TearDownTestSuite() {
        delete basin;
        basin = nullptr;
    }
    static ScratchDir* basin;
};

ScratchDir* ParameterRanges::basin = nullptr;

TEST_P(ParameterRanges, AreRefusedNamingTheLineAndTheRange) {
    const Case& c = GetParam();
    ScratchDir dir("fluvor-parameter-ranges");
    fs::copy(basin->path(), dir.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    // The symbol and the comment lines at the head of the generated files
    // are left out, so that the line a message names is the line of the
    // file as read (the copy the program reads drops such lines).
    std::string control;
    for (const std::string& line : test::SplitLines(test::ReadFile(dir.file(c.control))))
        if (line.rfind("#", 0) != 0 && line.rfind("$set", 0) != 0)
            control += std::regex_replace(line, std::regex("\\$time"), "60") + "\n";
    const std::size_t at = control.find(c.text);
    ASSERT_NE(at, std::string::npos) << c.text;
    control.replace(at, c.text.size(), c.replacement);
    test::WriteFile(dir.file(c.control), control);
    const long line = 1 + std::count(control.begin(), control.begin() + static_cast<long>(at), '\n');
    const std::string program = c.control == "topmodel.ctl" ? "fluvorvco64" : "fluvorvzo64";
    const test::RunResult r = test::RunCommand(test::ShellQuote(test::ProgramPath(program)) + " " + c.control,
                                               dir.path());
    EXPECT_EQ(r.exitCode, c.code) << r.output;
    if (c.message.empty()) return;
    const std::string expected =
        "error in control file " + c.control + ", line " + std::to_string(line) + ": " + c.message;
    EXPECT_NE(r.output.find(expected), std::string::npos) << expected << "\n" << r.output;
    // A value read but out of range is refused on its own, not as values
    // that could not be read.
    EXPECT_EQ(r.output.find("could not be read"), std::string::npos) << r.output;
}

const std::string kDdf = "2.0 2.0 2.5 3.0 3.5 4.0 4.5 4.5 4.0 3.0 2.5 2.0   # DDF";
const std::string kTopmodelSoil = "FCap = 25; mSB = 40;";
const std::string kSnowType =
    "1\n1 snow { method = MultipleHorizons; layers = 5; ksat = 1e-4; theta_sat = 0.9; theta_res = 0.01; alpha = 20; "
    "Par_n = 2; thickness = 0.1; DryDensity = 250; DryHeatCapacity = 0; DryThermalConduct = 2.33; }";
const std::string kRoutingLine = "1 5000 40 2";
const std::string kCapacityPerLeafArea = "0.3       # mm per unit of leaf area";
const std::string kWaterConductivity = "0.5562    # thermal conductivity of water";
const std::string kWaterHeatCapacity = "4187      # specific heat of water, J/(kg K)";
const std::string kFrozenShare = "0.5       # share of frozen water that counts as frozen for the thaw depth";
const std::string kLatitude = "47.0      # latitude";
const std::string kIrrigationRule = "10 sprinkler 3 2 1.5 0.6";
const std::string kVolumeArea = "28.5 1.36 3 2   # volume-area";
const std::string kNewGlaciers = "1000 0.25   # snow";

INSTANTIATE_TEST_SUITE_P(
    , ParameterRanges,
    ::testing::Values(
        // The soil table of the soil columns: van Genuchten's curve.
        Case{"alpha below 0", "demo.ctl", "alpha = 3.6 3.6", "alpha = -1 3.6", 29,
             "alpha -1 is out of range, it must be above 0"},
        Case{"alpha 0", "demo.ctl", "alpha = 3.6 3.6", "alpha = 3.6 0", 29,
             "alpha 0 is out of range, it must be above 0"},
        Case{"Par_n 1", "demo.ctl", "Par_n = 1.56 1.56", "Par_n = 1 1.56", 29,
             "Par_n 1 is out of range, it must be above 1"},
        Case{"Par_n below 1", "demo.ctl", "Par_n = 1.56 1.56", "Par_n = 0.5 1.56", 29,
             "Par_n 0.5 is out of range, it must be above 1"},
        Case{"theta_sat above 1", "demo.ctl", "theta_sat = 0.43 0.41", "theta_sat = 1.2 0.41", 29,
             "theta_sat 1.2 is out of range, it must lie above 0 and not above 1"},
        Case{"theta_res below 0", "demo.ctl", "theta_res = 0.078 0.078", "theta_res = -0.05 0.078", 29,
             "theta_res -0.05 is out of range, it must lie between 0 and 1 and below theta_sat"},
        Case{"ksat below 0", "demo.ctl", "ksat = 2.889e-6 1.4e-6", "ksat = 2.889e-6 -1.4e-6", 29,
             "ksat -1.4e-06 is out of range, it must not be below 0"},
        Case{"theta_res not below theta_sat", "demo.ctl", "theta_res = 0.078 0.078", "theta_res = 0.078 0.41", 29,
             "theta_res 0.41 is out of range, it must lie between 0 and 1 and below theta_sat"},
        Case{"soil at the ends of its ranges", "demo.ctl",
             "theta_sat = 0.43 0.41; theta_res = 0.078 0.078", "theta_sat = 1 0.41; theta_res = 0 0.078", 0, ""},
        // The snow model and the precipitation correction.
        Case{"CWH below 0", "demo.ctl", "0.1       # CWH", "-0.1      # CWH", 17,
             "CWH -0.1 is out of range, it must lie between 0 and 1"},
        Case{"CWH above 1", "demo.ctl", "0.1       # CWH", "1.5       # CWH", 17,
             "CWH 1.5 is out of range, it must lie between 0 and 1"},
        Case{"CWH 0", "demo.ctl", "0.1       # CWH", "0         # CWH", 0, ""},
        Case{"snow correction below 0", "demo.ctl", "1.25      # snow: constant", "-1        # snow: constant", 17,
             "[precipitation_correction] the constant of snow -1 is out of range, a correction factor must not be "
             "below 0"},
        Case{"rain correction below 0", "demo.ctl", "1.05      # rain: constant", "-0.5      # rain: constant", 17,
             "[precipitation_correction] the constant of rain -0.5 is out of range"},
        Case{"wind slope below 0", "demo.ctl", "0.05      # snow: slope", "-0.05     # snow: slope", 17,
             "[precipitation_correction] the wind slope of snow -0.05 is out of range"},
        Case{"degree-day factors nan", "demo.ctl", kDdf, "nan   # DDF", 17,
             "monthly values of DDF for snow_model \"nan\" is no number"},
        Case{"a month's degree-day factor inf", "demo.ctl", kDdf,
             "2.0 2.0 2.5 3.0 3.5 4.0 inf 4.5 4.0 3.0 2.5 2.0   # DDF", 17,
             "monthly values of DDF for snow_model \"inf\" is no number"},
        Case{"DDFbase nan", "demo.ctl", "2.0       # DDFbase", "nan       # DDFbase", 17,
             "monthly values of DDFbase for snow_model \"nan\" is no number"},
        // The glaciers of [ice_firn]: the recession constants and first
        // outflows of their runoff storages (the static glacier of
        // demo.ctl), the volume-area law, the elevation bands and the new
        // glaciers of the dynamic ones (glacier.ctl).
        Case{"kice_els below 0", "demo.ctl", "16        # kice_els", "-16       # kice_els", 80,
             "[ice_firn] kice_els -16 is out of range, it must not be below 0"},
        Case{"ksnow_els below 0", "demo.ctl", "30        # ksnow_els", "-30       # ksnow_els", 80,
             "[ice_firn] ksnow_els -30 is out of range, it must not be below 0"},
        Case{"initial Qice_els below 0", "demo.ctl", "0         # initial Qice_els", "-5        # initial Qice_els",
             80, "[ice_firn] initial Qice_els -5 is out of range, it must not be below 0"},
        Case{"VAscaling 0", "glacier.ctl", kVolumeArea, "0 1.36 3 2   # volume-area", 80,
             "[ice_firn] VAscaling 0 is out of range, it must be above 0"},
        Case{"VAexponent 0", "glacier.ctl", kVolumeArea, "28.5 0 3 2   # volume-area", 80,
             "[ice_firn] VAexponent 0 is out of range, it must be above 0"},
        Case{"no elevation band", "glacier.ctl", kVolumeArea, "28.5 1.36 0 2   # volume-area", 80,
             "[ice_firn] numElevBands 0 is out of range, it must be at least 1"},
        Case{"new glaciers beyond their cell", "glacier.ctl", kNewGlaciers, "1000 1.5   # snow", 80,
             "[ice_firn] relSizeNewGlacier 1.5 is out of range, it must lie above 0 and not above 1"},
        Case{"new glaciers of a share below 0", "glacier.ctl", kNewGlaciers, "1000 -0.25   # snow", 80,
             "[ice_firn] relSizeNewGlacier -0.25 is out of range"},
        Case{"new glaciers from a snow pack below 0", "glacier.ctl", kNewGlaciers, "-5 0.25   # snow", 80,
             "[ice_firn] maxSnowPackToCreateGlacier -5 is out of range, it must not be below 0"},
        // The layered snow's property table: the snow stacks take their
        // levels from its first snow type.
        Case{"no snow type, one left below", "demo.ctl", "1\n1 snow { method", "0\n1 snow { method", 30,
             "[LayeredSnowProperties] the number of snow types 0 is out of range, it must be at least 1"},
        Case{"no snow type", "demo.ctl", kSnowType, "0", 30,
             "[LayeredSnowProperties] the number of snow types 0 is out of range, it must be at least 1"},
        // The routing's sub-intervals: a channel's flow array of a step of
        // them and its travel is indexed with int.
        Case{"sub-intervals beyond an int", "demo.ctl", kRoutingLine, "1 5000 40 2147483647", 17,
             "[routing_model] the number of sub-intervals per time step 2147483647 is out of range, it must lie "
             "between 1 and 1073741823"},
        Case{"no sub-interval", "demo.ctl", kRoutingLine, "1 5000 40 0", 17,
             "[routing_model] the number of sub-intervals per time step 0 is out of range"},
        Case{"one sub-interval", "demo.ctl", kRoutingLine, "1 5000 40 1", 0, ""},
        // The rule tables of the abstractions and reservoirs: a count of rows
        // is refused before the table's arrays are made.
        Case{"abstraction rule table of 1e9 rows", "demo.ctl", "5 120 300 365", "1000000000 120 300 365", 17,
             "[abstraction_rule_abstraction_1] the number of table rows 1e+09 is out of range, it must not be above "
             "100000"},
        Case{"reservoir rule table of 1e9 rows", "demo.ctl", "6 1 121 274", "1e9 1 121 274", 17,
             "[abstraction_rule_reservoir_1] the number of table rows 1e+09 is out of range, it must not be above "
             "100000"},
        // A count of rows that is no whole number would be cut to one
        // (fewer rows, or a hydraulic connection) without a word.
        Case{"reservoir rule table of 1.5 rows", "demo.ctl", "6 1 121 274", "1.5 1 121 274", 17,
             "[abstraction_rule_reservoir_1] the number of table rows 1.5 is out of range, it must be a whole number"},
        Case{"reservoir rule table of 6.9 rows", "demo.ctl", "6 1 121 274", "6.9 1 121 274", 17,
             "[abstraction_rule_reservoir_1] the number of table rows 6.9 is out of range, it must be a whole number"},
        Case{"reservoir rule table of 0.5 rows", "demo.ctl", "6 1 121 274", "0.5 1 121 274", 17,
             "[abstraction_rule_reservoir_1] the number of table rows 0.5 is out of range, it must be a whole number"},
        // Interception: the capacity of a land use, and per unit of leaf area
        // for those without one.
        Case{"IntercepCap below 0, not given", "demo.ctl", "IntercepCap = 0.3;", "IntercepCap = -0.5;", 0, ""},
        Case{"IntercepCap 0", "demo.ctl", "IntercepCap = 0.3;", "IntercepCap = 0;", 0, ""},
        Case{"IntercepCap -1, not given", "demo.ctl", "IntercepCap = 0.3;", "IntercepCap = -1;", 0, ""},
        Case{"capacity per leaf area below 0", "demo.ctl", kCapacityPerLeafArea, "-0.1", 17,
             "[interception_model] the maximum water layer thickness (mm per unit of leaf area) -0.1 is out of "
             "range, it must not be below 0"},
        Case{"capacity per leaf area 0", "demo.ctl", kCapacityPerLeafArea, "0", 0, ""},
        // The soil's heat: conductivities and heat capacities enter powers
        // and divisions, and beyond any material's they overflow.
        Case{"conductivity of water below 0", "demo.ctl", kWaterConductivity, "-0.5562   # conductivity", 17,
             "[heat_transfer] dTModLamWat -0.5562 is out of range, it must lie above 0 and not above 1000 W/(m K)"},
        Case{"conductivity of water 1e308", "demo.ctl", kWaterConductivity, "1e308     # conductivity", 17,
             "[heat_transfer] dTModLamWat 1e+308 is out of range, it must lie above 0 and not above 1000 W/(m K)"},
        Case{"heat capacity of water 0", "demo.ctl", kWaterHeatCapacity, "0         # specific heat", 17,
             "[heat_transfer] dTModCWater 0 is out of range, it must lie above 0 and not above 100000 J/(kg K)"},
        Case{"frozen share beyond 1", "demo.ctl", kFrozenShare, "1.5       # share", 17,
             "[heat_transfer] dTModSEForStat 1.5 is out of range, it must lie between 0 and 1"},
        Case{"frozen share 1", "demo.ctl", kFrozenShare, "1         # share", 0, ""},
        // The site of the sun's geometry.
        Case{"latitude beyond the pole", "demo.ctl", kLatitude, "91        # latitude", 17,
             "[coordinates] the geographic latitude 91 is out of range, it must lie between -90 and 90 degrees"},
        Case{"latitude 400", "demo.ctl", kLatitude, "400       # latitude", 17,
             "[coordinates] the geographic latitude 400 is out of range"},
        Case{"longitude 540", "demo.ctl", "8.5       # longitude", "540       # longitude", 17,
             "[coordinates] the geographic longitude 540 is out of range, it must lie between -180 and 360 degrees"},
        Case{"the south pole", "demo.ctl", kLatitude, "-90       # latitude", 0, ""},
        // Irrigation takes its water from the groundwater or the rivers, on
        // dates of the year, and an abstraction moves water one way.
        Case{"irrigation origin of no store", "demo.ctl", kIrrigationRule, "10 sprinkler 3 3 1.5 0.6", 29,
             "[irrigation_table] irrigation code 10: origin 3 is out of range, it must be 1 (groundwater) or 2 "
             "(surface water)"},
        Case{"irrigation placeholder of method 0 and origin 0", "demo.ctl", kIrrigationRule,
             "10 none 0 0 1.5 0.6", 0, ""},
        Case{"irrigation amount below 0", "demo.ctl", kIrrigationRule, "10 sprinkler 1 2 1.5 0.6 1 6 15 -5", 29,
             "[irrigation_table] irrigation code 10: amount[1] -5 is out of range, it must not be below 0"},
        Case{"irrigation on 31 June", "demo.ctl", kIrrigationRule, "10 sprinkler 1 2 1.5 0.6 2 6 1 5 6 31 5", 29,
             "[irrigation_table] irrigation code 10: day[2] 31 is out of range, it must lie between 1 and 30 in "
             "month 6"},
        Case{"irrigation in month 13", "demo.ctl", kIrrigationRule, "10 sprinkler 1 2 1.5 0.6 1 13 1 5", 29,
             "[irrigation_table] irrigation code 10: month[1] 13 is out of range, it must lie between 1 and 12"},
        Case{"irrigation rule amount below 0", "demo.ctl", kIrrigationRule,
             "10 sprinkler 2 2 1.5 0.6 starting from 5 1 with -10 mm to 5 20 with 20 mm every 5 day", 29,
             "[irrigation_table] irrigation code 10: the amount of its rules -10 is out of range, it must not be "
             "below 0"},
        Case{"irrigation at the ends of its ranges", "demo.ctl", kIrrigationRule,
             "10 sprinkler 1 1 1.5 0.6 2 2 29 0 12 31 5", 0, ""},
        Case{"abstraction rule below 0", "demo.ctl", "5.5    4    4    4", "5.5    4    -4    4", 17,
             "[abstraction_rule_abstraction_1] row 3, rule 2 -4 is out of range, it must not be below 0"},
        // The TOPMODEL program: its parameter table and soil values.
        Case{"QDsnow below 0", "topmodel.ctl", "0.2 0.2 0.2 0.2       # QDsnow", "-0.5 0.2 0.2 0.2      # QDsnow",
             10, "QDsnow[1] for soil_model -0.5 is out of range, it must lie between 0 and 1"},
        Case{"Rrueck above 1", "topmodel.ctl", "1 1 1 1               # Rrueck", "1 1 1.5 1             # Rrueck",
             10, "Rrueck[3] for soil_model 1.5 is out of range, it must lie between 0 and 1"},
        Case{"SHmax below 0", "topmodel.ctl", "50 50 50 50           # SHmax", "50 -10 50 50          # SHmax", 10,
             "SHmax[2] for soil_model -10 is out of range, it must not be below 0"},
        Case{"Pgrenz below 0", "topmodel.ctl", "10 10 10 10           # Pgrenz", "10 10 10 -1           # Pgrenz",
             10, "Pgrenz[4] for soil_model -1 is out of range, it must not be below 0"},
        Case{"FCap below 0", "topmodel.ctl", kTopmodelSoil, "FCap = -10; mSB = 40;", 29,
             "FCap -10 is out of range, it must not be below 0"},
        Case{"mSB below FCap", "topmodel.ctl", kTopmodelSoil, "FCap = 25; mSB = 20;", 29,
             "mSB 20 is out of range, it must not be below FCap"},
        Case{"m 0", "topmodel.ctl", "0.03 0.03 0.03 0.03   # m", "0.03 0 0.03 0.03      # m", 1,
             "m[2] for soil_model 0 is out of range, it must be above 0 m"},
        Case{"m spreading the deficits beyond the no-data value", "topmodel.ctl",
             "0.03 0.03 0.03 0.03   # m", "10 10 10 10           # m", 10,
             "m[3] for soil_model 10 is out of range, it must lie below"},
        Case{"TOPMODEL shares at the ends of their ranges", "topmodel.ctl", "0.2 0.2 0.2 0.2       # QDsnow",
             "0 1 0 1               # QDsnow", 0, "" },
        // A storage constant below 0.001 h stands for an hour, one below 0
        // too (with a WARNING).
        Case{"k_ELS_QD below 0", "topmodel.ctl", "3 4 5 6               # k_ELS_QD", "3 -4 5 6              # k_ELS_QD",
             0, ""},
        Case{"k_ELS_QI below 0", "topmodel.ctl", "40 50 60 70           # k_ELS_QI", "40 50 -60 70          # k_ELS_QI",
             0, ""},
        Case{"soil model method 3", "topmodel.ctl", "1         # method: without", "3         # method: without", 17,
             "Methode fuer soil_model 3 is out of range, it must be 1 (without) or 2 (with the slow base-flow storage)"},
        Case{"macropore share above 1", "topmodel.ctl", "0.1       # share of the excess", "1.5       # share", 17,
             "Durch Makroporen versickernder Anteil P fuer infiltration_model 1.5 is out of range, it must lie "
             "between 0 and 1"},
        Case{"macropore share below 0", "topmodel.ctl", "0.1       # share of the excess", "-0.2      # share", 17,
             "Durch Makroporen versickernder Anteil P fuer infiltration_model -0.2 is out of range"},
        Case{"suction below 0", "topmodel.ctl", "suction = 89;", "suction = -89;", 29,
             "suction -89 is out of range, it must not be below 0"},
        // A row of the sub-basin table holds one value for each sub-basin
        // code listed, on its own line.
        Case{"an m row of three values for four sub-basins", "topmodel.ctl", "0.03 0.03 0.03 0.03   # m",
             "0.03 0.03 0.03        # m", 10,
             "the row m holds 3 values where 4 are expected, one for each sub-basin code listed (1 2 3 4)"},
        Case{"a QDsnow row of three values", "topmodel.ctl", "0.2 0.2 0.2 0.2       # QDsnow",
             "0.2 0.2 0.2           # QDsnow", 10,
             "the row QDsnow holds 3 values where 4 are expected, one for each sub-basin code listed (1 2 3 4)"},
        Case{"an SHmax row of five values", "topmodel.ctl", "50 50 50 50           # SHmax",
             "50 50 50 50 50        # SHmax", 10,
             "the row SHmax holds 5 values where 4 are expected, one for each sub-basin code listed (1 2 3 4)"},
        Case{"a Tkorr row with a word for a value", "topmodel.ctl", "5e-6 5e-6 5e-6 5e-6   # Tkorr",
             "5e-6 5e-6 x 5e-6      # Tkorr", 10,
             "the row Tkorr holds 2 values where 4 are expected, one for each sub-basin code listed (1 2 3 4); "
             "\"x\" is no number"}));

// A table's "no value" -9999 as IntercepCap is a capacity not given, as -1
// is: the committed demo with -9999 in its five land uses runs six rainy
// hours of April (every model on, from its cold start) to the outputs of -1,
// and the demo's own capacities give others (the capacity matters there).
TEST(InterceptionCapacity, AnyValueBelowZeroIsNotGiven) {
    const fs::path demo = fs::path(FLUVOR_SOURCE_DIR) / "examples" / "demo";
    std::string control = test::ReadFile((demo / "demo.ctl").string());
    const std::regex period("\n0 +# start hour\n1 +# start day\n1 +# start month\n2025 +# start year\n"
                            "23 +# end hour\n31 +# end day\n12 +# end month\n");
    ASSERT_TRUE(std::regex_search(control, period));
    control = std::regex_replace(control, period,
                                 "\n10 # start hour\n3 # start day\n4 # start month\n2025 # start year\n"
                                 "15 # end hour\n3 # end day\n4 # end month\n");
    const std::regex capacity("IntercepCap = [0-9.]+;");
    ASSERT_EQ(std::distance(std::sregex_iterator(control.begin(), control.end(), capacity), std::sregex_iterator()),
              5);
    std::map<std::string, std::map<std::string, std::string>> outputs;
    for (const std::string value : {"-1", "-9999", "given"}) {
        ScratchDir dir("fluvor-interception-capacity");
        for (const char* part : {"grids", "stations"})
            fs::copy(demo / part, dir.path() / part, fs::copy_options::recursive);
        fs::create_directories(dir.path() / "output" / "grids");
        test::WriteFile(dir.file("demo.ctl"),
                        value == "given" ? control : std::regex_replace(control, capacity, "IntercepCap = " + value + ";"));
        // The control file's copy with its symbols compiled is an input too.
        std::set<std::string> inputs = test::FilesBelow(dir.path());
        inputs.insert("demo.ctl.intern");
        const test::RunResult r = test::RunFluvor(dir, "demo.ctl");
        ASSERT_EQ(r.exitCode, 0) << value << "\n" << r.output;
        outputs[value] = test::RunOutputs(dir.path(), inputs);
    }
    EXPECT_EQ(test::OutputDifferences(outputs["-1"], outputs["-9999"]), "");
    EXPECT_NE(test::OutputDifferences(outputs["-1"], outputs["given"]), "");
}

// The small copy of the demo with its tracer and an aquifer whose layer has
// conductivity k (both axes), solved by the line pass or the sweeps (the
// demo's), run from 1 June to the given end (hour, day of June); the run's
// result.
test::RunResult RunAquiferOfConductivity(const ScratchDir& dir, int layer, const std::string& k, bool linePass,
                                         const std::string& endHour, const std::string& endDay) {
    test::GenerateDemoBasin(dir, "--ncols 13 --nrows 10 --cellsize 2000 --hours 4000 --seed 2 "
                                 "--models groundwater,tracer");
    std::string control = test::ReadFile(dir.file("demo.ctl"));
    if (linePass) {
        const std::string sweeps = "\n1         # method: Gauss-Seidel sweeps\n";
        const std::size_t at = control.find(sweeps);
        EXPECT_NE(at, std::string::npos) << sweeps;
        if (at == std::string::npos) return {};
        control.replace(at, sweeps.size(), "\n2         # method: line pass\n");
    }
    for (const char* axis : {"x", "y"}) {
        const std::string key = std::string("gw_k_") + axis + "_" + std::to_string(layer) +
                                "  fillcode = 0  readcode = 0  defaultValue = ";
        const std::size_t at = control.find(key);
        EXPECT_NE(at, std::string::npos) << key;
        if (at == std::string::npos) return {};
        control.replace(at + key.size(), control.find(' ', at + key.size()) - at - key.size(), k);
    }
    const std::regex period("\n0 +# start hour\n1 +# start day\n1 +# start month\n2025 +# start year\n"
                            "\\S+ +# end hour\n\\S+ +# end day\n\\S+ +# end month\n");
    EXPECT_TRUE(std::regex_search(control, period));
    control = std::regex_replace(control, period,
                                 "\n0 # start hour\n1 # start day\n6 # start month\n2025 # start year\n" + endHour +
                                     " # end hour\n" + endDay + " # end day\n6 # end month\n");
    test::WriteFile(dir.file("demo.ctl"), control);
    return test::RunFluvor(dir, "demo.ctl");
}

// Layer 2 of the aquifer at 1000 m/s, a hundred thousand times the most
// permeable gravel, under the small copy of the demo with its tracer, solved
// by the line pass: the heads' flows move many times a cell's water in a
// sub-step and drain cells below their layer's bottom, and the solute they
// exchange with the layer above swings until layer 1's concentration passes
// beyond what a double holds. The run ends there, naming the tracer, the layer, the
// date and the first such cell, where it wrote the statistics on without such
// a value before. (Within the conductivities of real aquifers the mixing stays
// within its inputs: the water balance's tests run them.)
TEST(AquiferSolute, BeyondADoubleEndsTheRunNamingTheCell) {
    ScratchDir dir("fluvor-parameter-ranges-aquifer");
    const test::RunResult r = RunAquiferOfConductivity(dir, 2, "1e3", true, "23", "10");
    EXPECT_EQ(r.exitCode, 216) << r.output;
    EXPECT_NE(r.output.find("in modul groundwater_flow: the solute transport of tracer 1 (chl) in layer 1 in "
                            "sub-step 1 of the step of 2025-06-05 01:00 gives concentrations that are no finite "
                            "numbers; the first such cell is row 2, col 3"),
              std::string::npos)
        << r.output;
}

}  // namespace
}  // namespace fluvor
