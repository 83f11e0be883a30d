/*
 * Checks how one land-use table entry is read, from the braced block of key = value pairs and from
 * the older-looking single line of bare numbers. Block tests build their text from a shared set of
 * required keys, change or extend it, and pass it through one helper that returns both the entry
 * and the code thrown, where -1 stands for a clean read. The getters and value lists are then
 * compared with the input, with defaults for what was left out. Failing inputs must give code 29
 * and a message that quotes the entry, so those tests look at the captured console text as well.
 */
#include "tables/landuse_table_entry.h"

#include <gtest/gtest.h>

#include "unit/framework/diag_capture.h"

namespace fluvor {
namespace {

using test::DiagCapture;
using test::ThrownCode;

// Four sample days, so each list after them carries four values. Several tests cut out the JulDays
// assignment by its exact text and its length of 26 characters. If its spelling or spacing changes
// here, find returns npos and replace throws std::out_of_range, so those calls must change with
// it.
const std::string kRequired =
    "RootDist = 1; TReduWet = 0.95; HReduDry = 3.45;\n JulDays = 110 170 250 280;\n"
    " Albedo = 0.25 0.25 0.25 0.25; rsc = 80 60 60 80; LAI = 1 4 4 1; Z0 = 0.1 0.2 0.2 0.1;\n"
    " VCF = 0.5 0.9 0.9 0.5; RootDepth = 0.2 0.6 0.6 0.2; AltDep = 0.025 0.025 -0.025 -0.025;\n";

// The code 10 and the name grass are fixed here, and the expected messages below name land use 10.
std::string Block(const std::string& method, const std::string& keys) {
    return "10 grass { method = " + method + ";\n" + keys + "}\n";
}

// The entry comes back even when reading threw, because ThrownCode turns the exception into a
// number. Callers must look at code before they rely on the values.
LanduseTableEntry Read(DiagCapture& d, const std::string& method, const std::string& keys, int& code) {
    LanduseTableEntry e(3);
    code = ThrownCode([&] { e.ReadEntry(&d.writer, Block(method, keys), method); });
    return e;
}

// Slot 0 of each list stands for the last sample day seen from the year before, so that days ahead
// of the first sample day have a left neighbour. With 280 as the last day it holds 280 - 366 =
// -86, and the values in slot 0 repeat those of day 4. Four sample days therefore make five slots,
// 0 to 4. Indices outside them give -1 for a day and 0 for an altitude shift instead of failing.
TEST(LanduseTableEntry, MinimalBlockGetsEveryDefault) {
    DiagCapture d;
    int code = 0;
    const LanduseTableEntry e = Read(d, "VariableDayCount", kRequired, code);
    ASSERT_EQ(code, -1) << d.Console();
    EXPECT_EQ(e.GetCode(), 10);
    EXPECT_EQ(e.GetName(), "grass");
    EXPECT_EQ(e.GetMethod(), 2);
    EXPECT_EQ(e.GetSampleDayCount(), 4);
    EXPECT_EQ(e.GetSampleDay(0), 280 - 366);
    EXPECT_EQ(e.GetSampleDay(-1), -1);
    EXPECT_EQ(e.GetSampleDay(5), -1);
    EXPECT_EQ(e.GetAltDep(5), 0);
    EXPECT_EQ(e.GetAltDep(0), -0.025);
    EXPECT_EQ(e.GetForcingThreshold(1), -1);
    for (int i = 0; i <= 4; ++i) {
        EXPECT_EQ(e.rsInterception[static_cast<std::size_t>(i)], 20);
        EXPECT_EQ(e.rsEvaporation[static_cast<std::size_t>(i)], 200);
        EXPECT_EQ(e.nFactor[static_cast<std::size_t>(i)], -9999.9);
        EXPECT_EQ(e.srStemDiameter[static_cast<std::size_t>(i)], 0.01);
    }
    // LAI is 1 4 4 1: slot 0 repeats the fourth value, and slot 2 is the second.
    EXPECT_EQ(e.lai[0], 1);
    EXPECT_EQ(e.lai[2], 4);
    EXPECT_EQ(e.GetIntercepCap(), -1);
    EXPECT_EQ(e.GetETPHamonFactor(), 1);
    EXPECT_EQ(e.GetLimitReduWet(), 0);
    EXPECT_EQ(e.GetSR_cultivation(), 3);
    EXPECT_EQ(e.GetSR_K_ST(), 10);
    double a = 0, b = 0, c = 0;
    e.GetSR_rough_coeff2(a, b, c);
    EXPECT_EQ(a, 0.0198);
    EXPECT_EQ(c, 0.142);
    EXPECT_EQ(e.GetNfFreezing(), -9999.9);
    EXPECT_EQ(e.GetArcVegMaxBio(), 1);
    EXPECT_EQ(e.GetArcVegSeedMaxProb()[7], 0);
    // Without the useInternalParameters key all eight bits are set, so every parameter group
    // counts as internal.
    EXPECT_EQ(e.GetInternalParameterMask(), 255);
    EXPECT_EQ(e.GetJDVegetationResetForBalance(), -1);
    // Starting from -1 shows that the call really wrote the 0. The pointer must be usable even
    // with no dates, since its first element is read and holds -9999.
    int count = -1;
    const int* dates = nullptr;
    e.GetSoilTillageDates(count, dates);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(dates[0], -9999);
}

TEST(LanduseTableEntry, OptionalKeysAndTheirForms) {
    struct Case {
        std::string keys;
        int mask;
        int cultivation;
        double rough1, rough3;
        double intercep;
    };
    // The digits of useInternalParameters fill the mask from the highest bit down, and missing
    // ones count as 0: 101 becomes 10100000 in binary, 128 + 32 = 160. Characters other than 0 and
    // 1 are passed over without taking a place, so x1 gives 128. A fourth roughness coefficient
    // and the unit after a number do not disturb the reading.
    const Case cases[] = {
        {"useInternalParameters = 101;", 160, 3, 0.0198, 0.142, -1},
        {"useInternalParameters = 11111110;", 254, 3, 0.0198, 0.142, -1},
        {"useInternalParameters = x1;", 128, 3, 0.0198, 0.142, -1},
        {"SR_cultivation = nonconserving;", 255, 2, 0.0198, 0.142, -1},
        {"SR_cultivation = conserving;", 255, 1, 0.0198, 0.142, -1},
        {"SR_cultivation = other;", 255, 3, 0.0198, 0.142, -1},
        {"SR_rough_coeff1 = 1 2 3 4;", 255, 3, 1, 3, -1},
        {"IntercepCap = 2.5 mm;", 255, 3, 0.0198, 0.142, 2.5},
    };
    for (const Case& c : cases) {
        DiagCapture d;
        int code = 0;
        const LanduseTableEntry e = Read(d, "VariableDayCount", kRequired + c.keys + "\n", code);
        ASSERT_EQ(code, -1) << c.keys << d.Console();
        EXPECT_EQ(e.GetInternalParameterMask(), c.mask) << c.keys;
        // Ties the stored text to the mask: its first character must describe the top bit, 0x80,
        // also when the input began with a character that was passed over.
        EXPECT_EQ(e.TestInternalParameters(0x80) != 0, e.GetInternalParameterText()[0] == '1') << c.keys;
        EXPECT_EQ(e.GetSR_cultivation(), c.cultivation) << c.keys;
        double a = 0, b = 0, z = 0;
        e.GetSR_rough_coeff1(a, b, z);
        EXPECT_EQ(a, c.rough1) << c.keys;
        EXPECT_EQ(z, c.rough3) << c.keys;
        EXPECT_EQ(e.GetIntercepCap(), c.intercep) << c.keys;
    }
}

// The number in the method name is two less than the method's code: DynamicPhenology_2 is 4 and
// DynamicPhenology_4 is 6. Methods 2 and 4 of that family are given the DP1 keys as well as their
// own.
TEST(LanduseTableEntry, DynamicPhenologyKeysByMethod) {
    const std::string dp1 = "F* = 120; DP1_t1_dorm = 20; DP1_T_Bf = 5; JDReset_TStart = 300; maxStartJDforDP1 = 150;\n";
    // The negative day marks the sample point whose date is worked out at run time. It is second
    // in the list, hence the dynamic sample index 2 expected below.
    const std::string days = "JulDays = 1 -1 200 366;";
    std::string keys = kRequired;
    keys.replace(keys.find("JulDays = 110 170 250 280;"), 26, days);
    DiagCapture d;
    int code = 0;
    LanduseTableEntry e = Read(d, "DynamicPhenology_2",
                               keys + dp1 + "DP2_t0_dorm = 12.7; DP2_t1_dorm = 3; DP2_T_Bf = 1; DP2_T_Bc = 2;"
                                            " DP2_Par_a = 3; DP2_Par_b = 4; DP2_Offset_2 = 11;\n",
                               code);
    ASSERT_EQ(code, -1) << d.Console();
    EXPECT_EQ(e.GetMethod(), 4);
    EXPECT_EQ(e.GetDynamicSampleIndex(), 2);
    EXPECT_EQ(e.GetFStar(), 120);
    // Day counts are integers, so 12.7 is cut to 12 and not rounded to 13.
    EXPECT_EQ(e.GetDP2_t0_dorm(), 12);
    // This offset was left out of the keys. It falls back to -3.4 with a notice on the console,
    // while the offset that was given must cause no such notice.
    EXPECT_EQ(e.GetDP2_Offset_1(), -3.4);
    EXPECT_EQ(e.GetDP2_Offset_2(), 11);
    EXPECT_NE(d.Console().find("parameter \"DP2_Offset_1\" not found for land use 10; Using default of -3.4"),
              std::string::npos)
        << d.Console();
    EXPECT_EQ(d.Console().find("DP2_Offset_2\" not found"), std::string::npos);

    // Keys of other methods are ignored; method 6 reads its own.
    e = Read(d, "VariableDayCount", kRequired + dp1 + "DP2_t0_dorm = 5;", code);
    EXPECT_EQ(code, -1);
    EXPECT_EQ(e.GetFStar(), 0);
    EXPECT_EQ(e.GetDP2_t0_dorm(), 0);
    e = Read(d, "DynamicPhenology_4",
             keys + dp1 +
                 "DP4_t0_dorm = 1; DP4_t1_dorm = 2; DP4_T0 = 3; DP4_T1 = 4; DP4_Par_a = 5; DP4_Par_b = 6;"
                 " DP4_T_xylstop = 7; DP4_t_xs1 = 8; DP4_SPSLF = 9;",
             code);
    EXPECT_EQ(code, -1) << d.Console();
    EXPECT_EQ(e.GetDP4_SPSLF(), 9);
    EXPECT_EQ(e.GetMaxStartJDforDP1(), 150);

    // DynamicPhenology_3 takes no negative day: its days run from 1 to 366 and each has a forcing
    // threshold. F* is absent from these keys and the read still succeeds.
    std::string m5 = kRequired;
    m5.replace(m5.find("JulDays = 110 170 250 280;"), 26, "JulDays = 1 100 200 366;");
    e = Read(d, "DynamicPhenology_3", m5 + "DP1_t1_dorm = 20; DP1_T_Bf = 5; JDReset_TStart = 300;"
                                           " maxStartJDforDP1 = 150; ForcingThreshold = 1 2 3 4;", code);
    EXPECT_EQ(code, -1) << d.Console();
    // Thresholds wrap like the other lists, so slot 0 repeats the fourth value.
    EXPECT_EQ(e.GetForcingThreshold(0), 4);
    EXPECT_EQ(e.GetForcingThreshold(2), 2);
}

TEST(LanduseTableEntry, FailuresWriteTheirMessageThenTheEntryMessage) {
    const std::string dp1 = "DP1_t1_dorm = 20; DP1_T_Bf = 5; JDReset_TStart = 300; maxStartJDforDP1 = 150;";
    const auto withDays = [](const std::string& days) {
        std::string k = kRequired;
        return k.replace(k.find("JulDays = 110 170 250 280;"), 26, "JulDays = " + days + ";");
    };
    // Removes the assignment from the key up to and including its semicolon. The key has to occur
    // in kRequired, otherwise erase throws std::out_of_range.
    const auto without = [](const std::string& key) {
        std::string k = kRequired;
        const auto at = k.find(key + " =");
        return k.erase(at, k.find(';', at) + 1 - at);
    };
    struct Case {
        std::string method, keys, first;  // first: the message before the entry message, or ""
    };
    // An empty first means that only the entry message is checked. The day lists each break one
    // rule, such as 1 100 200 -366, where the negative day is the last and not before it; 2 100
    // 200 365 breaks two, to show which is reported.
    const Case cases[] = {
        {"VariableDayCount", without("HReduDry"), ""},
        {"VariableDayCount", without("Albedo"), ""},
        {"VariableDayCount", without("JulDays"), ""},
        {"VariableDayCount", withDays(""), ""},
        {"VariableDayCount", without("LAI") + "LAI = 1 2 3;", ""},
        {"VariableDayCount", kRequired + "useInternalParameters = yes;", ""},
        {"VariableDayCount", kRequired + "SR_cultivation = ploughed;",
         "no valid value for parameter \"SR_cultivation\" for land use 10"},
        {"DynamicPhenology_1", withDays("1 -1 200 366") + dp1, "parameter \"F*\" not found for land use 10"},
        {"DynamicPhenology_1", withDays("1 100 200 -366") + "F* = 1;" + dp1,
         "for Method DynamicPhenology_1 one sample day (JulDay) before the last must be negative"},
        {"DynamicPhenology_3", withDays("1 100 200 365") + dp1,
         "Error in Landuse Table (Code: 10): for Method DynamicPhenology_3 the last sample day (JulDay) must "
         "be 366 and not 365"},
        {"DynamicPhenology_3", withDays("2 100 200 365") + dp1,
         "Error in Landuse Table (Code: 10): for Method DynamicPhenology_3 the first sample day (JulDay) "
         "must be 1 and not 2"},
        {"DynamicPhenology_3", withDays("1 100 200 366") + dp1, ""},  // no ForcingThreshold
    };
    for (const Case& c : cases) {
        DiagCapture d;
        int code = 0;
        Read(d, c.method, c.keys, code);
        EXPECT_EQ(code, 29) << c.keys;
        const std::string entry = "landuse table code 10: some values could not be read\n{ method = " + c.method;
        const auto at = d.Console().find(entry);
        EXPECT_NE(at, std::string::npos) << c.keys << d.Console();
        // npos is the largest value of its type, so a message that is absent fails this comparison
        // just as one written too late does.
        if (!c.first.empty()) {
            EXPECT_LT(d.Console().find(c.first), at) << c.keys << d.Console();
        }
        // Applies to the list with both end days wrong: the first day is tested first and ends the
        // reading, so the last day is never reported.
        if (c.first.find("first sample day") != std::string::npos) {
            EXPECT_EQ(d.Console().find("last sample day"), std::string::npos);
        }
    }
}

// Lai is added to a block that already has a valid LAI, so the refusal comes from the spelling and
// not from a missing required key.
TEST(LanduseTableEntry, AKeyInAnotherLetterCaseIsRefusedNamingItsSpelling) {
    // Passed over, the key would leave its parameter at the default.
    for (const char* key : {"sr_k_st = 5;", "Lai = 1 4 4 1;"}) {
        DiagCapture d;
        int code = 0;
        Read(d, "VariableDayCount", kRequired + key, code);
        EXPECT_EQ(code, 29) << key;
        // Keeps the characters before the first space, which is the key as written.
        const std::string written(key, std::string(key).find(' '));
        const std::string known = written == "sr_k_st" ? "SR_K_ST" : "LAI";
        EXPECT_NE(d.Console().find("the key \"" + written + "\" is written \"" + known + "\""), std::string::npos)
            << d.Console();
    }
}

// The line holds one albedo, twelve monthly resistances, four sample days and then four lists of
// four values. Variant 2 expects two more numbers at the end, RootDist and HReduDry, which stay 0
// in variant 1.
TEST(LanduseTableEntry, OneLineFormInBothVariants) {
    const std::string values =
        "0.2 10 20 30 40 50 60 70 80 90 100 110 120  110 170 250 280  1 2 3 4  0.1 0.2 0.3 0.4  0.5 0.6 0.7 0.8  "
        "0.1 0.2 0.3 0.4";
    for (int variant : {1, 2}) {
        DiagCapture d;
        LanduseTableEntry e(1);
        const std::string line = "7\tforest " + values + (variant == 2 ? " 0.8 3.45" : "");
        ASSERT_EQ(ThrownCode([&] { e.ReadLine(&d.writer, line, variant); }), -1) << d.Console();
        EXPECT_EQ(e.GetCode(), 7);
        EXPECT_EQ(e.GetMethod(), 1);
        EXPECT_EQ(e.GetSampleDayCount(), 4);
        EXPECT_EQ(e.GetSampleDay(0), 280 - 366);
        // Twelve months take fourteen slots, with December repeated in front and January behind,
        // so each month has a neighbour on both sides.
        EXPECT_EQ(e.rsc[0], 120);  // December
        EXPECT_EQ(e.rsc[1], 10);
        EXPECT_EQ(e.rsc[13], 10);  // January
        EXPECT_EQ(e.rsInterception, e.rsc);
        EXPECT_EQ(e.rsEvaporation, std::vector<double>(14, 200));
        EXPECT_EQ(e.albedo, std::vector<double>(5, 0.2));
        EXPECT_EQ(e.lai[0], 4);
        EXPECT_EQ(e.rootDepth[4], 0.4);
        // The line has no altitude shifts, so fixed ones are filled in, again with the last
        // repeated in slot 0.
        EXPECT_EQ(e.altDep, (std::vector<double>{-0.025, 0.025, 0.025, -0.025, -0.025}));
        EXPECT_EQ(e.GetTReduWet(), 0.95);
        EXPECT_EQ(e.GetRootDist(), variant == 2 ? 0.8 : 0);
        EXPECT_EQ(e.GetHReduDry(), variant == 2 ? 3.45 : 0);
        EXPECT_EQ(e.GetETPHamonFactor(), 1);
        EXPECT_EQ(e.GetNfThawing(), -9999.9);
        EXPECT_EQ(e.GetArcVegPropN(), 1);
        EXPECT_EQ(e.GetInternalParameterMask(), 255);
        EXPECT_EQ(e.GetStartVegetationPeriodForBalance(), 0);
    }
    // Three ways to spoil a line for variant 2: a second word where the albedo belongs, only one
    // of the two closing numbers, and a cut after 40 characters, which falls inside the twelfth
    // monthly value and leaves no sample days. The message must quote the line unchanged.
    for (const std::string& line : {"7 forest high " + values + " 0.8 3.45", "7 forest " + values + " 0.8",
                                    "7 forest " + values.substr(0, 40)}) {
        DiagCapture d;
        LanduseTableEntry e(1);
        EXPECT_EQ(ThrownCode([&] { e.ReadLine(&d.writer, line, 2); }), 29);
        EXPECT_NE(d.Console().find("landuse table code 7: some values could not be read\n" + line + "\n"),
                  std::string::npos)
            << d.Console();
    }
}

}  // namespace
}  // namespace fluvor
