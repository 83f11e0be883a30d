/*
 * Checks how a snow model is built from its control-file section: which values it takes, where it
 * falls back on defaults and which bad values end construction. The tests start from the section
 * values of a method, in places with one altered or the rest cut off, and pass the text to a
 * SnowGrids fixture whose Make constructs the model. They then look at the model's members,
 * errorCode, the thrown code and the console text.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "unit/snow/snow_test_fixture.h"

namespace fluvor {
namespace {

using test::SnowControlText;
using test::SnowGrids;
using test::SnowSectionValues;
using test::ThrownCode;

TEST(SnowSettings, MethodFourReadsFortyOneValuesAndMethodFiveSixtyThree) {
    for (const int method : {4, 5}) {
        SnowGrids g(3, 3, SnowControlText(SnowSectionValues(method)));
        g.AddMethodInputs();
        int errorCode = -1;
        const auto snow = g.Make(errorCode);
        ASSERT_EQ(errorCode, 0) << method << g.Console();
        EXPECT_EQ(snow->GetMethod(), method);
        EXPECT_DOUBLE_EQ(snow->transzone, 1.0);
        EXPECT_DOUBLE_EQ(snow->CRFR, 1.0);
        EXPECT_DOUBLE_EQ(snow->ALBsnow_max, 0.9);
        EXPECT_EQ(snow->totalOut.fileName, "total.asc");
        EXPECT_EQ(snow->totalOut.statFileName, "total.sta");
        // Method 5 takes 1.5 from its section; method 4 keeps the default 1.0 and, as the last
        // check shows, gets no warning about it.
        EXPECT_EQ(snow->EnBalScaling, method == 5 ? 1.5 : 1.0);
        EXPECT_EQ(snow->depositionOut.statFileName, method == 5 ? "depo.sta" : "");
        EXPECT_EQ(g.Console().find("EnBalScaling"), std::string::npos) << g.Console();
    }
}

TEST(SnowSettings, MonthlyLinesWrapAroundTheYearOrRepeatOneValue) {
    SnowGrids g(3, 3, SnowControlText(SnowSectionValues(1)));
    int errorCode = -1;
    const auto snow = g.Make(errorCode);
    ASSERT_EQ(errorCode, 0) << g.Console();
    // Twelve values: December before January, January after December.
    EXPECT_EQ(snow->DDF[0], 12);
    // With slots 0 to 13, the months before and after any month can be looked up without wrapping
    // the index.
    EXPECT_EQ(snow->DDF[1], 1);
    EXPECT_EQ(snow->DDF[12], 12);
    EXPECT_EQ(snow->DDF[13], 1);
    for (double v : snow->DDFbase) EXPECT_EQ(v, 1.5);
    // The comment behind the twelfth value is not read as a value.
    EXPECT_EQ(snow->DDFwind[12], 0.75);
    EXPECT_EQ(snow->DDFwind[0], 0.75);
    EXPECT_EQ(snow->DDFwind[13], 0.5);
    // The melt factor's sine between RMFMIN 1 and RMFMAX 3: the mean at the
    // phase day d = 80, the maximum a quarter period later.
    EXPECT_NEAR(snow->SeasonalMeltFactor(18, 3), 2.0 + std::sin((18 + 2 * 31 - 80) * 0.017214206), 1e-12);
    // Every month counts as 31 days: 1 March is 1 + 2 * 31 = 63, before the phase day, which gives
    // about 1.71; 31 December is 372, which gives about 1.05.
    EXPECT_NEAR(snow->SeasonalMeltFactor(1, 3), 2.0 + std::sin((63 - 80) * 0.017214206), 1e-12);
    EXPECT_NEAR(snow->SeasonalMeltFactor(31, 12), 2.0 + std::sin((372 - 80) * 0.017214206), 1e-12);
}

TEST(SnowSettings, BoundsAndReadFailuresEndConstructionWithTheirCodes) {
    // The section value at index value is replaced by text; code 0 means that construction
    // succeeds.
    struct Case {
        int method;
        int value;
        const char* text;
        int code;
        const char* message;
    };
    // Three parameters share code 408, so the message has to tell them apart. 1.0000001 is
    // rejected but printed as 1, because the output rounds it. For value 42 a single character
    // counts as unreadable, while two pass.
    const Case cases[] = {
        {5, 57, "0", 0, ""},
        {5, 57, "90.5", 405, "maxDepositionSlope not within parameter bounds of [0...90] Here: 90.5"},
        {5, 58, "0", 406, "maxDepositionFactor not within parameter bounds of (0...inf). Here: 0"},
        {5, 59, "0", 407, "minSlideSlope not within parameter bounds of [0...90]. Here: 0"},
        {5, 59, "90", 0, ""},
        {5, 60, "1", 0, ""},
        {5, 60, "1.0000001", 408, "slideMassFrac not within parameter bounds of (0...1.0]. Here: 1"},
        {5, 61, "3", 0, ""},
        {5, 61, "0", 408, "LWINcorr not within parameter bounds of (0...3.0]. Here: 0"},
        {5, 62, "3.5", 408, "LWOUTcorr not within parameter bounds of (0...3.0]. Here: 3.5"},
        {5, 42, "", 404, "cannot read additional parameters for snow model methods 5 to 11 from "},
        {5, 42, "a", 404, "cannot read additional parameters"},
        {5, 42, "ab", 0, ""},
        {1, 1, "15", 17, "snow method 15 of snow_model is not one of the methods 0 to 14"},
        {1, 1, "-1", 17, "snow method -1"},
        {1, 3, "warm", 17, "T0R for snow_model \"warm\" is no number"},
        {1, 7, "abc", 17, "monthly values of DDF for ; snow_model"},
        {1, 8, "", 17, "monthly values of DDFbase for ; snow_model"},
        {1, 17, "rain.sta", 17, "Name of the rain statistics for snow_model \"snow.asc\" is no number"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> values = SnowSectionValues(c.method);
        values[static_cast<std::size_t>(c.value)] = c.text;
        SnowGrids g(3, 3, SnowControlText(values));
        g.AddMethodInputs();
        int errorCode = -1;
        const int thrown = ThrownCode([&] { g.Make(errorCode); });
        // ThrownCode gives -1 when nothing is thrown, hence the mapping of code 0. A failure must
        // also arrive through errorCode, although Make returns no model.
        EXPECT_EQ(thrown, c.code == 0 ? -1 : c.code) << c.value << " '" << c.text << "'\n" << g.Console();
        EXPECT_EQ(errorCode, c.code) << c.value << " '" << c.text << "'";
        EXPECT_NE(g.Console().find(c.message), std::string::npos) << c.value << "\n" << g.Console();
    }
}

TEST(SnowSettings, FileEndingInsideTheSectionIsAControlFileError) {
    // The text stops after value last - 1: 7 breaks off before the monthly DDF values, 8 before
    // DDFbase and 40 after value 39.
    for (const int last : {7, 8, 40}) {
        std::vector<std::string> values = SnowSectionValues(1);
        std::string text = "[snow_model]\n1\n60\n";
        for (int i = 1; i < last; ++i) text += values[static_cast<std::size_t>(i)] + "\n";
        SnowGrids g(3, 3, text);
        int errorCode = -1;
        EXPECT_EQ(ThrownCode([&] { g.Make(errorCode); }), 17) << last << g.Console();
        EXPECT_EQ(errorCode, 17);
    }
}

TEST(SnowSettings, MissingEnBalScalingWarnsAndKeepsOne) {
    // The section ends after value 62, just before EnBalScaling. The full section would give 1.5,
    // so 1.0 can only be the default.
    SnowGrids g(3, 3, SnowControlText(SnowSectionValues(5), 60, 62));
    g.AddMethodInputs();
    int errorCode = -1;
    const auto snow = g.Make(errorCode);
    ASSERT_EQ(errorCode, 0) << g.Console();
    EXPECT_EQ(snow->EnBalScaling, 1.0);
    EXPECT_NE(g.Console().find("Could not read the optional parameter EnBalScaling (double),"), std::string::npos)
        << g.Console();
    EXPECT_NE(g.Console().find("Setting default values of 1.0"), std::string::npos);
}

TEST(SnowSettings, RainThresholdBelowMeltThresholdIsRaisedToIt) {
    struct Case {
        const char* t0r;
        double expected;
        bool error;
    };
    // The melt threshold here is 0: -1 lies below it and is raised with a message, while 0 equals
    // it and passes without one. Construction succeeds either way.
    for (const Case& c : {Case{"-1", 0.0, true}, Case{"1", 1.0, false}, Case{"0", 0.0, false}}) {
        std::vector<std::string> values = SnowSectionValues(1);
        values[3] = c.t0r;
        SnowGrids g(3, 3, SnowControlText(values));
        int errorCode = -1;
        const auto snow = g.Make(errorCode);
        ASSERT_EQ(errorCode, 0);
        EXPECT_EQ(snow->T0R, c.expected) << c.t0r;
        EXPECT_EQ(g.Console().find("T0R was set to T0!") != std::string::npos, c.error) << c.t0r << g.Console();
    }
}

}  // namespace
}  // namespace fluvor
