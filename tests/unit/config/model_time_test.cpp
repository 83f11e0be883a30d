/*
 * Checks how ReadModelTime turns a [model_time] section into start and end dates, from lines with
 * keys and from the legacy form of bare values in a fixed order. Each test builds a Read, which
 * opens the text, sets the time step, runs the reader and keeps the code it threw; the test then
 * looks at the dates, the code or the console text. Keyed sections are read with a time step of 60
 * and legacy ones with 0. A code of -1 stands for a read that threw nothing.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "unit/config/config_fixture.h"

namespace fluvor {
namespace {

using test::ConfigFixture;
using test::ThrownCode;

// The text has no closing empty line, so each test decides what ends the block. The line for
// startminute must stay first, because the case with nine keys cuts off everything up to the first
// line break. Day 30 of February is deliberate: it must come back as 29 in 2004.
const std::string kAllKeys =
    "startminute = 15\nstarthour = 6\nstartday = 5\nstartmonth = 3\nstartyear = 2000\n"
    "endminute = 45\nendhour = 23\nendday = 30\nendmonth = 2\nendyear = 2004\n";

struct Read {
    Read(const std::string& text, int timestep) : f(text) {
        f.Open();
        // The time step must be set before ReadModelTime runs, and must suit the form of the
        // section in the text.
        f.config->timeStep = timestep;
        // Catching the code here leaves the object usable after a failed read, so that a test can
        // still look at the console text.
        code = ThrownCode([&] { f.config->ReadModelTime(); });
    }
    // Year first, then month, day, hour and minute, start before end. Expected lists must keep
    // this order, which differs from the legacy section, where the hour comes first and the year
    // last.
    std::vector<long> Dates() const {
        const defaultini& c = *f.config;
        return {c.startYear, c.startMonth, c.startDay, c.startHour, c.startMinute,
                c.endYear,   c.endMonth,   c.endDay,   c.endHour,   c.endMinute};
    }
    ConfigFixture f;
    int code = -1;
};

TEST(ModelTime, KeyedFormReadsTenKeysInAnyOrder) {
    // The empty line ends the block, so the endyear of [next] must not replace 2004.
    Read r("[model_time]\n" + kAllKeys + "\n[next]\nendyear = 1\n", 60);
    ASSERT_EQ(r.code, -1) << r.f.diag.Console();
    EXPECT_EQ(r.Dates(), (std::vector<long>{2000, 3, 5, 6, 15, 2004, 2, 29, 23, 45}));
}

TEST(ModelTime, KeyedBlockWithoutEmptyLineRunsToTheEndOfTheFile) {
    // Lines of only blanks, tabs and carriage returns end the block as well.
    Read stops("[model_time]\n" + kAllKeys + " \t\r\n[next]\nendyear = 2010\n", 60);
    ASSERT_EQ(stops.code, -1);
    EXPECT_EQ(stops.f.config->endYear, 2004);
    // A section header alone does not end the block: the reader goes on into [next], and the later
    // endyear replaces the earlier one.
    Read runsOn("[model_time]\n" + kAllKeys + "[next]\nendyear = 2010\n", 60);
    ASSERT_EQ(runsOn.code, -1);
    EXPECT_EQ(runsOn.f.config->endYear, 2010);
}

TEST(ModelTime, LineWithTwoKeysGivesBothTheFirstValue) {
    Read r("[model_time]\nstartminute = 0 starthour = 9\nstartday = 5\nstartmonth = 1\nstartyear = 2001\n"
           "endminute = 0\nendhour = 0\nendday = 1\nendmonth = 2\nendyear = 2001\n\n",
           60);
    ASSERT_EQ(r.code, -1) << r.f.diag.Console();
    // The 9 behind starthour is ignored, as both keys take the 0 that comes first on their line.
    EXPECT_EQ(r.f.config->startHour, 0);
    EXPECT_EQ(r.f.config->startMinute, 0);
    EXPECT_EQ(r.f.config->startDay, 5);
}

TEST(ModelTime, KeyedFormFailuresEndWith1301) {
    struct Case {
        const char* what;
        std::string block;
        const char* message;
    };
    // The last three cases append a bad second startyear to a complete set of keys: the valid 2000
    // read earlier must not hide it. In "2O20" the third case has a capital letter O in place of a
    // zero.
    const Case cases[] = {
        {"nine keys", kAllKeys.substr(kAllKeys.find('\n') + 1), "startminute = $startminute\n"},
        {"no value", kAllKeys + "startyear =\n", "no readable value for startyear"},
        {"letter in the number", kAllKeys + "startyear = 2O20\n", "no readable value for startyear"},
        {"no equals sign", kAllKeys + "startyear 2020\n", "no readable value for startyear"},
    };
    for (const Case& c : cases) {
        Read r("[model_time]\n" + c.block + "\n", 60);
        EXPECT_EQ(r.code, 1301) << c.what;
        EXPECT_NE(r.f.diag.Console().find(c.message), std::string::npos) << c.what << r.f.diag.Console();
    }
}

TEST(ModelTime, LegacyFormFailures) {
    Read missing("[other]\n", 0);
    EXPECT_EQ(missing.code, 17);
    EXPECT_NE(missing.f.diag.Console().find("[model_time]; (EOF)not found!"), std::string::npos);
    Read unreadable("[model_time]\n0\n1\n1\nyear\n", 0);
    EXPECT_EQ(unreadable.code, 17);
    EXPECT_NE(unreadable.f.diag.Console().find("run.ctl, line 5: starting year in defaults \"year\" is no number"), std::string::npos)
        << unreadable.f.diag.Console();
}

TEST(ModelTime, Completion) {
    struct Case {
        const char* what;
        std::string legacy;  // start hour, day, month, year, end hour, day, month, year
        std::vector<long> dates;
    };
    // Years below 1000 get 1900 added, so 90 gives 1990 and 999 gives 2899. Months are brought
    // into 1 to 12 and days into 1 to the length of the month in that year: 31.13.2001 becomes 31
    // December, and 29 February stays in 2000 but becomes 28 in 1900. Minutes are 0, as the legacy
    // form has none.
    const Case cases[] = {
        {"two-digit years", "0\n1\n1\n90\n24\n31\n12\n99\n", {1990, 1, 1, 0, 0, 1999, 12, 31, 24, 0}},
        {"year 1000 stays", "0\n1\n1\n1000\n0\n1\n1\n999\n", {1000, 1, 1, 0, 0, 2899, 1, 1, 0, 0}},
        {"month 13 and day 31 of April", "0\n31\n13\n2001\n0\n31\n4\n2002\n", {2001, 12, 31, 0, 0, 2002, 4, 30, 0, 0}},
        {"day 0 and month 0", "0\n0\n0\n2001\n0\n0\n-3\n2002\n", {2001, 1, 1, 0, 0, 2002, 1, 1, 0, 0}},
        {"end 29 February 2000", "0\n1\n1\n2000\n0\n29\n2\n2000\n", {2000, 1, 1, 0, 0, 2000, 2, 29, 0, 0}},
        {"end 29 February 1900", "0\n1\n1\n1900\n0\n29\n2\n1900\n", {1900, 1, 1, 0, 0, 1900, 2, 28, 0, 0}},
        {"start 29 February 2004, end 2005", "0\n29\n2\n2004\n0\n1\n1\n2005\n", {2004, 2, 29, 0, 0, 2005, 1, 1, 0, 0}},
        {"start 30 February 2004", "0\n30\n2\n2004\n0\n1\n3\n2004\n", {2004, 2, 29, 0, 0, 2004, 3, 1, 0, 0}},
        {"hours are not checked", "-5\n1\n1\n2001\n99\n1\n1\n2001\n", {2001, 1, 1, -5, 0, 2001, 1, 1, 99, 0}},
    };
    for (const Case& c : cases) {
        Read r("[model_time]\n" + c.legacy, 0);
        ASSERT_EQ(r.code, -1) << c.what << r.f.diag.Console();
        EXPECT_EQ(r.Dates(), c.dates) << c.what;
    }
    // Index 2 is February. Its length after the read fits the end year 2004, although the start
    // year 2003 has only 28 days there.
    Read leap("[model_time]\n0\n1\n1\n2003\n0\n1\n1\n2004\n", 0);
    EXPECT_EQ(leap.f.config->monthLength[2], 29);
}

TEST(ModelTime, EndBeforeStartEndsWith17NamingBothDates) {
    struct Case {
        const char* what;
        std::string section;
        int timestep;
        int code;
        std::string message;
    };
    const std::string keyedStart = "startminute = 30\nstarthour = 6\nstartday = 1\nstartmonth = 1\nstartyear = 2025\n";
    const Case cases[] = {
        {"a day early", "0\n2\n1\n2025\n0\n1\n1\n2025\n", 0, 17,
         "[model_time]: the end date 2025-01-01 00:00 lies before the start date 2025-01-02 00:00"},
        {"a two-digit year completed to 1925", "0\n1\n1\n2025\n0\n1\n1\n25\n", 0, 17,
         "the end date 1925-01-01 00:00 lies before the start date 2025-01-01 00:00"},
        {"minutes early", keyedStart + "endminute = 15\nendhour = 6\nendday = 1\nendmonth = 1\nendyear = 2025\n\n",
         60, 17, "the end date 2025-01-01 06:15 lies before the start date 2025-01-01 06:30"},
        {"a year written as a whole number in exponent notation", "0\n1\n1\n2025\n0\n1\n1\n2.025E+03\n", 0, -1,
         ""},
        {"the same in the keyed form",
         keyedStart + "endminute = 30\nendhour = 6\nendday = 1\nendmonth = 1\nendyear = 2.025E+03\n\n", 60, -1, ""},
        {"a year with a fraction", "0\n1\n1\n2025\n0\n1\n1\n2.0255E+03\n", 0, 17, "run.ctl, line 9: end year in defaults \"2.0255E+03\" is no number"},
    };
    for (const Case& c : cases) {
        Read r("[model_time]\n" + c.section, c.timestep);
        EXPECT_EQ(r.code, c.code) << c.what << r.f.diag.Console();
        EXPECT_NE(r.f.diag.Console().find(c.message), std::string::npos) << c.what << r.f.diag.Console();
    }
}

// The key counts minutes with 31 days to each month: 1440 a day, 44640 a month and 535680 a year.
// Taking off the month, day and hour first lets the integer division round down to the last year
// that fits.
TEST(ModelTime, DatesBeyondTheDateKeyEndWith17) {
    // The key of 24:00 on 31 December of this year is the last that fits.
    const long lastYear = (LONG_MAX - 12 * 44640L - 31 * 1440L - 24 * 60L) / 535680;
    struct Case {
        std::string legacy;
        int code;
        std::string message;
    };
    // The numbers presume a long of 64 bits. The lowest long plus 1900 gives the year
    // -9223372036854773908 in the message. Hours are not limited on their own, so a huge one must
    // be caught through the key.
    const Case cases[] = {
        {"0\n1\n1\n2000\n24\n31\n12\n" + std::to_string(lastYear) + "\n", -1, ""},
        {"0\n1\n1\n2000\n24\n31\n12\n" + std::to_string(lastYear + 1) + "\n", 17,
         "[model_time]: the end date (year " + std::to_string(lastYear + 1) +
             ", month 12, day 31, hour 24, minute 0) lies outside"},
        // Years below 1000 are completed before the test.
        {"0\n1\n1\n-9223372036854775808\n0\n1\n1\n2000\n", 17, "the start date (year -9223372036854773908,"},
        {"9223372036854775807\n1\n1\n2000\n0\n1\n1\n2000\n", 17, "hour 9223372036854775807,"},
        {"0\n1\n1\n2000\n-9223372036854775807\n1\n1\n2000\n", 17, "the end date"},
    };
    for (const Case& c : cases) {
        Read r("[model_time]\n" + c.legacy, 0);
        EXPECT_EQ(r.code, c.code) << c.legacy << r.f.diag.Console();
        EXPECT_NE(r.f.diag.Console().find(c.message), std::string::npos) << c.legacy << r.f.diag.Console();
    }
    // The second endyear replaces 2004. It is a readable number, hence 17 and not 1301, but times
    // 535680 it exceeds the largest long.
    Read keyed("[model_time]\n" + kAllKeys + "endyear = 99999999999999999\n\n", 60);
    EXPECT_EQ(keyed.code, 17) << keyed.f.diag.Console();
}

}  // namespace
}  // namespace fluvor
