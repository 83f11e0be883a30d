/*
 * Checks how irrigation settings given as text become table entries, and how the codes of a grid
 * are turned into positions in that table. The schedule tests pass rule text straight to an entry
 * and compare the dated amounts it holds. The section tests build a whole configuration text, read
 * it through a small fixture and compare either the stored fields or the thrown code together with
 * the console message. The grid test first reads a table, then attaches local arrays as zone and
 * code grids and runs the check on them.
 */
#include "tables/irrigation_table_entry.h"

#include <gtest/gtest.h>

#include <array>
#include <sys/resource.h>

#include "unit/config/config_fixture.h"

namespace fluvor {
namespace {

using test::ThrownCode;

struct Event {
    int month, day;
    double amount;
};

// The entry's arrays count from 1, so index 0 is skipped and tabcnt is itself the last valid
// index. The returned vector counts from 0.
std::vector<Event> Events(const IrrigationTableEntry& e) {
    std::vector<Event> events;
    for (int k = 1; k <= e.tabcnt; ++k)
        events.push_back({e.month[static_cast<std::size_t>(k)], e.day[static_cast<std::size_t>(k)],
                          e.amount[static_cast<std::size_t>(k)]});
    return events;
}

TEST(IrrigationSchedule, RulesGiveCalendarEvents) {
    struct Case {
        std::string rules;
        std::vector<Event> events;
    };
    // The amount runs linearly over the events, not over the days: from 5 1 to 5 20 every 5 days
    // gives four events, so the steps are 10/3 and 5 16 already gets the full 20. A lone event
    // takes the end amount, 12. Dates carry over the year's end (12 30 plus 10 days is 1 9), and
    // days or months too large are cut back, 4 31 to 4 30 and 14 40 to 12 31. Rules joined by a
    // semicolon add their events to the same entry.
    const Case cases[] = {
        {"starting from 5 1 with 10 mm to 5 20 with 20 mm every 5 day",
         {{5, 1, 10}, {5, 6, 10 + 10.0 / 3}, {5, 11, 20 - 10.0 / 3}, {5, 16, 20}}},
        {"starting from 5 1 with 10 mm to 5 31 with 10 mm every 10 days", {{5, 1, 10}, {5, 11, 10}, {5, 21, 10}, {5, 31, 10}}},
        {"starting from 5 28 with 10 mm to 6 3 with 12 mm every 7 days", {{5, 28, 12}}},
        {"starting from 12 20 with 5 mm 3 times every 10 days", {{12, 20, 5}, {12, 30, 5}, {1, 9, 5}}},
        {"starting from 12 27 with 1 mm to 1 3 with 2 mm every 4 days", {{12, 27, 1}, {12, 31, 2}}},
        {"starting from 4 31 with 2 mm 1 times every 1 days; starting from 14 40 with 3 mm 2 times every 2 days",
         {{4, 30, 2}, {12, 31, 3}, {1, 2, 3}}},
    };
    for (const Case& c : cases) {
        IrrigationTableEntry e;
        ASSERT_TRUE(e.AppendScheduleRules(nullptr, c.rules)) << c.rules;
        const std::vector<Event> got = Events(e);
        // A wrong count must end the test here, because the loop indexes c.events by the positions
        // of got.
        ASSERT_EQ(got.size(), c.events.size()) << c.rules;
        for (std::size_t k = 0; k < got.size(); ++k) {
            EXPECT_EQ(got[k].month, c.events[k].month) << c.rules << " event " << k;
            EXPECT_EQ(got[k].day, c.events[k].day) << c.rules << " event " << k;
            EXPECT_NEAR(got[k].amount, c.events[k].amount, 1e-12) << c.rules << " event " << k;
        }
    }
}

TEST(IrrigationSchedule, UnreadableRulesAreRejected) {
    // Besides missing words and numbers, the limits are covered: an interval of 0 days, 0
    // repetitions and 367 repetitions are all refused.
    for (const std::string rules :
         {"from 5 1 with 10 mm to 5 20 with 20 mm every 5 day", "starting from 5 1 with 10 mm every 5 days",
          "starting from 5 with 10 mm to 5 20 with 20 mm every 5 day", "starting from 5 1 with 10 mm to 5 20 every 5 day",
          "starting from 5 1 with 10 mm to 5 20 with 20 mm every 0 day", "starting from 5 1 with 10 mm 0 times every 2 days",
          "starting from 5 1 with 10 mm 367 times every 2 days", "starting from 5 1 with 10 mm 3 times every x days"}) {
        IrrigationTableEntry e;
        EXPECT_FALSE(e.AppendScheduleRules(nullptr, rules)) << rules;
    }
}

struct IrrigationSection : test::ConfigFixture {
    explicit IrrigationSection(const std::string& text) : ConfigFixture(text) { Open(); }
    // Gives the code thrown while reading, or -1 when nothing was thrown, so a test can compare
    // success and failure in the same way.
    int Read() { return ThrownCode([&] { config->ReadIrrigationTable(); }); }
};

TEST(IrrigationSection, AllMethodsAndOffSwitch) {
    IrrigationSection off("[irrigation]\n0\n");
    ASSERT_EQ(off.Read(), -1);
    EXPECT_FALSE(off.config->irrigationOn);
    EXPECT_EQ(off.config->irrigationTable, nullptr);

    // After the count of 4, a row starts with code, name, method and origin, and the method
    // decides what follows. The dates row goes on with two psi values, the number of events and
    // then month, day and amount for each event.
    IrrigationSection s("[irrigation]\n1\n[irrigation_table]\n4\n10 dates 1 1 80 200 2\n5 1 20 6 1 30\n"
                        "20 rules 2 2 80 200 starting from 5 1 with 10 mm 2 times every 5 days\n"
                        "30 suction 3 1 100 50\n40 ratio 4 2 0.6\n");
    ASSERT_EQ(s.Read(), -1) << s.diag.Console();
    EXPECT_TRUE(s.config->irrigationOn);
    const IrrigationTableEntry* t = s.config->irrigationTable;
    EXPECT_EQ(t[1].code, 10);
    EXPECT_EQ(t[1].tabcnt, 2);
    EXPECT_EQ(t[1].amount[2], 30);
    EXPECT_EQ(t[2].tabcnt, 2);
    // The second event of the rule falls 5 days after 5 1, hence day 6.
    EXPECT_EQ(t[2].day[2], 6);
    EXPECT_EQ(t[3].psi_wet, 50);
    // The ratio row holds no psi values, so 20 and 3.45 are set by the reader and not taken from
    // the text.
    EXPECT_EQ(t[4].psi_dry, 20);
    EXPECT_EQ(t[4].psi_wet, 3.45);
    EXPECT_EQ(t[4].minRatioETRtoETP, 0.6);
}

TEST(IrrigationSection, ReadErrorsEndWith29) {
    // The number in these messages is the row's position, not its code: the row with code 10 is
    // reported as 1. In the fifth case the second event breaks off after its month, so index 2 is
    // named.
    const std::pair<std::string, std::string> cases[] = {
        {"1\n10 dates x\n", "for irrigation code 1: code, name, method, or origin could not be read correctly\n"},
        {"1\n10 ratio 4 2 x\n", "for irrigation code 1: min(ETR/ETP) could not be read correctly\n"},
        {"1\n10 dates 1 1 80\n", "for irrigation code 1: psi_dry or psi_wet could not be read correctly\n"},
        {"1\n10 dates 1 1 80 200 x\n", "for irrigation code 1: tabcnt could not be read correctly\n"},
        {"1\n10 dates 1 1 80 200 2 5 1 20 6\n",
         "for irrigation code 1 month[2] or day[2] or amount[2] could not be read\n"},
        {"2\n10 suction 3 1 100 50\n20 rules 2 2 80 200 from 5 1 with 10 mm\n",
         "irrigation description for irrigation type 2 is wrong there are 4 possible ways to define irrigation "
         "rules:\ntwo schedule variants:\n1.: \"starting from MM DD with XX mm to MM DD with YY mm every ZZ day\"\n"},
        {"1\n20 rules 2 2 80 200 starting from 5 1 with 10 mm every 5 days\n",
         "none of the keywords \"to\" or \"times\" could be found!\n"},
    };
    for (const auto& [table, message] : cases) {
        IrrigationSection s("[irrigation]\n1\n[irrigation_table]\n" + table);
        EXPECT_EQ(s.Read(), 29) << table;
        EXPECT_NE(s.diag.Console().find(message), std::string::npos) << table << s.diag.Console();
    }
    // Irrigation is switched on but the table section is absent, which ends with a different code
    // than a faulty row.
    IrrigationSection missing("[irrigation]\n1\n");
    EXPECT_EQ(missing.Read(), 17);
}

// A count far beyond the entries that follow ends at the first missing entry
// with the table's own error, without memory for the count's entries.
TEST(IrrigationSection, CountBeyondTheEntriesEndsAtTheFirstMissingOne) {
    // ru_maxrss is a high-water mark that never falls, so the difference of two readings shows
    // only growth beyond the earlier peak. Linux reports it in kilobytes.
    const auto peakKilobytes = [] {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        return usage.ru_maxrss;
    };
    // The first count is the largest 32-bit int and the text simply ends after one row. In the
    // second case another section header stands where row 3 is expected.
    const std::pair<std::string, std::string> cases[] = {
        {"2147483647\n10 suction 3 1 100 50\n", "for irrigation code 2: "},
        {"10000000\n10 suction 3 1 100 50\n20 ratio 4 2 0.6\n[evapotranspiration]\n1\n",
         "for irrigation code 3: "},
    };
    for (const auto& [table, position] : cases) {
        const long before = peakKilobytes();
        IrrigationSection s("[irrigation]\n1\n[irrigation_table]\n" + table);
        EXPECT_EQ(s.Read(), 29) << table;
        EXPECT_NE(s.diag.Console().find(position + "code, name, method, or origin could not be read correctly\n"),
                  std::string::npos)
            << table << s.diag.Console();
        // 64 MB spread over ten million entries would be under 7 bytes each, so reserving room for
        // the full count would go past this limit.
        EXPECT_LT(peakKilobytes() - before, 64 * 1024) << table;
    }
}

TEST(IrrigationCodeCheck, CodesBecomePositionsAndUnknownCodesEndWith31) {
    for (const bool unknown : {false, true}) {
        IrrigationSection s("[irrigation]\n1\n[irrigation_table]\n3\n30 a 3 1 1 1\n10 b 3 1 1 1\n2 c 3 1 1 1\n");
        ASSERT_EQ(s.Read(), -1);
        s.config->nrows = 2;
        s.config->ncols = 3;
        s.config->nodata = -9999;
        // Row 0 and column 0 are padding, as the grids count from 1. The last cell has no zone, so
        // its code 77 is left alone although the table lacks it.
        double zoneRows[3][4] = {{}, {0, 1, 1, 1}, {0, 1, 1, -9999}};
        double codeRows[3][4] = {{}, {0, 30, 10.7, 2}, {0, 0, -5, unknown ? 99.0 : 77.0}};
        double* zones[3] = {zoneRows[0], zoneRows[1], zoneRows[2]};
        double* codes[3] = {codeRows[0], codeRows[1], codeRows[2]};
        // Giving the last cell a zone brings its code 99 into the check.
        if (unknown) zoneRows[2][3] = 1;
        s.table[1].grid = zones;
        s.table[5].grid = codes;
        s.table[5].fileName = "irr.asc";
        s.table[5].gridName = "irrigation_codes";
        const int code = ThrownCode([&] { s.config->check_irrig_Codes(5); });
        // The grids are local arrays declared after s and so are gone before s is destroyed; the
        // pointers must be cleared first, on the failing path too.
        s.table[1].grid = nullptr;
        s.table[5].grid = nullptr;
        if (unknown) {
            EXPECT_EQ(code, 31);
            EXPECT_NE(s.diag.Console().find("irrigation type 99 in grid irr.asc (irrigation_codes)\nis not present in "
                                            "the irrigation table in the control file \n"),
                      std::string::npos)
                << s.diag.Console();
            continue;
        }
        ASSERT_EQ(code, -1) << s.diag.Console();
        // 10.7 is checked by its integer part but replaced only where the value is the code itself;
        // the cell of code 2 becomes 3, not 2 again through the entry of code 10.
        const std::array<double, 6> expected = {1, 10.7, 3, 0, -5, 77};
        const std::array<double, 6> got = {codeRows[1][1], codeRows[1][2], codeRows[1][3],
                                           codeRows[2][1], codeRows[2][2], codeRows[2][3]};
        EXPECT_EQ(got, expected);
        EXPECT_NE(s.diag.Console().find("30 replaced by 1 ..."), std::string::npos);
        EXPECT_NE(s.diag.Console().find("10 replaced by 2 ..."), std::string::npos);
        EXPECT_NE(s.diag.Console().find("2 replaced by 3 ..."), std::string::npos);
    }
}

}  // namespace
}  // namespace fluvor
