// One abstraction on its own: the entry of a routing description, the amounts
// of the threshold modes and of the file mode, the output file, and the rule
// tables with their choice by day of the year, week day and hour.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "framework/control_file.h"
#include "routing/abstractions.h"
#include "support/test_support.h"
#include "unit/framework/diag_capture.h"

namespace fluvor {
namespace {

using test::DiagCapture;
using test::ThrownCode;

// 10 km2, hourly unless said otherwise; the output directory is the scratch
// directory.
struct Abstraction {
    DiagCapture diag;
    AL_class al;
    double T;

    explicit Abstraction(double timeStep = 60, double area = 10) : T(timeStep) {
        al.SetLinks(&diag.writer, nullptr, 0, 5, "", area, 1, timeStep, 0, diag.dir.path().string() + "/");
    }
    // The entry text after "AL <code>"; the mode, or the code it throws.
    int Read(const std::string& entry, int code = 7, int year = 2025, int month = 1, int day = 1, int hour = 0) {
        std::istringstream in(entry);
        try {
            return al.ReadDescription(code, in, year, month, day, hour, 0);
        } catch (int thrown) {
            return -thrown;
        }
    }
    double Compute(double Q, double* sum, long year = 2025, long hour = 0) {
        return al.ComputeAbstraction(nullptr, sum, &Q, year, 1, 1, hour, 0);
    }
    // Rules from a control file holding text.
    int Rules(const std::string& text) {
        test::WriteFile(diag.dir.file("run.intern"), text);
        ControlFile file;
        file.Open(diag.dir.file("run.intern"));
        return ThrownCode([&] { al.ReadAbstractionRules(file); });
    }
};

TEST(Abstraction, ThresholdModesShareTheDischargeAboveTheResidualFlow) {
    struct Case {
        const char* entry;
        double Q, before, expected;
    };
    // Threshold 10 mm, fraction 0.5, maximum 4 mm unless the entry says other.
    const std::vector<Case> cases = {
        {"(modus= intern 10 0.5 4 mm)", 30, 0, 4},       // (30 - 10) x 0.5 = 10, cut to the maximum
        {"(modus= intern 10 0.5 4 mm)", 12, 0, 1},       // (12 - 10) x 0.5
        {"(modus= intern 10 0.5 4 mm)", 9, 0, 0},        // below the threshold
        {"(modus= extern a.txt 10 1 100 mm)", 30, 0, 20},  // fraction 1 leaves exactly the threshold
        {"(modus= extern a.txt 10 1 100 mm)", 30, 15, 5},  // a second abstraction sees what the first left
        {"(modus= intern 10 0.5 4 mm)", 30, 21, 0},      // less than the threshold left
        {"(modus= intern 10 0.5 4 mm)", 30, 18, 2},      // the rest down to the threshold
    };
    for (const Case& c : cases) {
        Abstraction a;
        ASSERT_GT(a.Read(c.entry), 0) << c.entry << a.diag.Console();
        double sum = c.before;
        EXPECT_DOUBLE_EQ(a.Compute(c.Q, &sum), c.expected) << c.entry << " Q " << c.Q;
        EXPECT_DOUBLE_EQ(sum, c.before + c.expected);
    }
}

TEST(Abstraction, ModeWordsAndDischargeUnits) {
    struct Case {
        const char* entry;
        int mode;
        double threshold;  // mm per step over 10 km2, hourly
    };
    // 10 m3/s for an hour over 10 km2 are 3.6 mm.
    const double fromM3s = 10 * 0.06 * 60 / 10;
    const std::vector<Case> cases = {
        {"(modus= intern 10 0.5 4 m3/s)", 3, fromM3s},
        {"(modus= intern 10 0.5 4 m^3/s)", 3, fromM3s},
        {"(modus= intern 10 0.5 4 m3s)", 3, fromM3s},
        {"(modus= intern 10 0.5 4 mm)", 3, 10},
        {"(modus= extern) out.txt 10 0.5 4 m3/s)", 4, fromM3s},
        {"(modus= intern_with_rule)", 6, 0},
        {"(modus= extern_with_rule out.txt)", 7, 0},
        {"(modus= intern_with_rule_from_reservoir)", 8, 0},
    };
    for (const Case& c : cases) {
        Abstraction a;
        EXPECT_EQ(a.Read(c.entry), c.mode) << c.entry << a.diag.Console();
        EXPECT_DOUBLE_EQ(a.al.threshold, c.threshold) << c.entry;
        if (c.mode <= 4) {
            EXPECT_DOUBLE_EQ(a.al.maximum, c.threshold * 0.4) << c.entry;
        }
    }
    Abstraction unknown;
    EXPECT_EQ(unknown.Read("(modus= bypass 1 1 1 mm)"), -44);
    EXPECT_NE(unknown.diag.Console().find("the modus \"bypass\" is not supported for abstraction 7"), std::string::npos)
        << unknown.diag.Console();
    // A threshold below 0 takes more than the channel holds, a maximum below
    // 0 runs the water backwards: both are refused.
    const std::vector<std::pair<const char*, const char*>> refused = {
        {"(modus= intern -1 0.5 4 mm)", "the threshold of abstraction 7 -1 is out of range, it must not be below 0"},
        {"(modus= extern a.txt 10 0.5 -4 m3/s)", "the maximum of abstraction 7 -4 is out of range"},
    };
    for (const auto& [entry, message] : refused) {
        Abstraction a;
        EXPECT_EQ(a.Read(entry), -17) << entry;
        EXPECT_NE(a.diag.Console().find(message), std::string::npos) << a.diag.Console();
    }
}

TEST(Abstraction, ReplacedAbstractionsOfTheFileModeOfReservoirs) {
    Abstraction a;
    test::WriteFile(a.diag.dir.file("r.txt"), "release\nYY MM DD HH Q\n2025 1 1 0 3\n");
    const std::string file = a.diag.dir.file("r.txt");
    EXPECT_EQ(a.Read("(modus= intern_from_file_from_reservoir externalAbstractionFile= " + file +
                     " 1 replaced_Abstractions = {3 5})"),
              9)
        << a.diag.Console();
    EXPECT_EQ(a.al.replacedAbstractions, (std::vector<int>{3, 5}));
    Abstraction none;
    EXPECT_EQ(none.Read("(modus= intern_from_file_from_reservoir externalAbstractionFile= " + file +
                        " 1 replaced_Abstractions = {})"),
              9);
    EXPECT_TRUE(none.al.replacedAbstractions.empty());
    double sum = 0;
    EXPECT_EQ(none.Compute(50, &sum), 0);
}

TEST(Abstraction, FileModeReadsItsColumnFromTheStartDate) {
    Abstraction a;
    const std::string file = a.diag.dir.file("take.txt");
    test::WriteFile(file, "abstraction series\nYY MM DD HH decoy Q\n2024 12 31 23 9 9\n2025 1 1 0 99 2\n"
                          "2025 1 1 1 99 -1\n2025 1 1 2 99 500\n2025 1 1 3 99 -9999\n2025 1 1 4 99 -9998\n");
    ASSERT_EQ(a.Read("(modus= from_file input_file= " + file + " column= 2 output= take_out.txt)"), 5)
        << a.diag.Console();
    const double mm = 0.06 * 60 / 10;  // 1 m3/s for an hour over 10 km2
    double sum = 0;
    // The set-up calls of the initial routing (year 0) all read the start row.
    EXPECT_DOUBLE_EQ(a.Compute(100, &sum, 0), 2 * mm);
    sum = 0;
    EXPECT_DOUBLE_EQ(a.Compute(100, &sum, 2025, 0), 2 * mm);
    sum = 0;
    EXPECT_DOUBLE_EQ(a.Compute(100, &sum, 2025, 1), -1 * mm);  // a negative value gives water back
    sum = 0;
    EXPECT_DOUBLE_EQ(a.Compute(100, &sum, 2025, 2), 100);  // never more than there is
    sum = 0;
    // A missing record (-9998 and below) takes nothing and gives nothing.
    EXPECT_EQ(a.Compute(100, &sum, 2025, 3), 0.0);
    EXPECT_EQ(a.Compute(100, &sum, 2025, 4), 0.0);
    EXPECT_EQ(sum, 0.0);
    // Past the last row the series has no value for the step.
    EXPECT_EQ(ThrownCode([&] { a.Compute(100, &sum, 2025, 5); }), 39);
    EXPECT_NE(a.diag.Console().find("error reading from " + file + " for abstraction 7\nreached end of file!"),
              std::string::npos)
        << a.diag.Console();
    // A spin-up's next pass reads the series from the start date again.
    a.al.RewindInput();
    sum = 0;
    EXPECT_DOUBLE_EQ(a.Compute(100, &sum, 2025, 0), 2 * mm);
    sum = 0;
    EXPECT_DOUBLE_EQ(a.Compute(100, &sum, 2025, 1), -1 * mm);
    // A row of another date than the step's is not taken for it.
    Abstraction skipped;
    ASSERT_EQ(skipped.Read("(modus= from_file input_file= " + file + " column= 2 output= s.txt)"), 5);
    EXPECT_DOUBLE_EQ(skipped.Compute(100, &sum, 2025, 0), 2 * mm);
    EXPECT_EQ(ThrownCode([&] { skipped.Compute(100, &sum, 2025, 5); }), 36);
    EXPECT_NE(skipped.diag.Console().find("error comparing dates in " + file +
                                          ":\n     read: 2025.1.1, 1:0 h,\nshould be: 2025.1.1, 5:0 h.\n"),
              std::string::npos)
        << skipped.diag.Console();

    Abstraction late;
    EXPECT_EQ(late.Read("(modus= from_file input_file= " + file + " column= 2 output= o.txt)", 7, 2025, 2, 1), -38);
    EXPECT_NE(late.diag.Console().find("starting date 1.2.2025, 0. h in " + file + " not found."), std::string::npos)
        << late.diag.Console();
    Abstraction missing;
    EXPECT_EQ(missing.Read("(modus= from_file input_file= nofile.txt column= 2 output= o.txt)"), -37);
    EXPECT_NE(missing.diag.Console().find("error opening nofile.txt for abstraction 7"), std::string::npos);
}

TEST(Abstraction, OutputFileHoldsTheRatesUnderItsHeader) {
    struct Case {
        double T;
        std::string header, row;
    };
    const std::vector<Case> cases = {
        {60, "YY\tMM\tDD\tHH\tm^3/s\n", "2025\t 3\t 4\t 5\t2.5\n"},
        {30, "YY\tMM\tDD\tHH\tmm\tm^3/s\n", "2025\t 3\t 4\t 5\t30\t2.5\n"},
    };
    for (const Case& c : cases) {
        Abstraction a(c.T);
        ASSERT_EQ(a.Read("(modus= extern out.txt 0 1 10 mm)"), 4) << a.diag.Console();
        const double values[1] = {2.5};
        a.al.RecordOutput(2025, 3, 4, 5, 30, values);
        a.al.FlushOutput(1);
        a.al.FlushOutput(1);  // nothing buffered: nothing written twice
        EXPECT_EQ(test::ReadFile(a.diag.dir.file("out.txt")), c.header + "abstraction_7\n" + c.header + c.row);
    }
    Abstraction a;
    EXPECT_EQ(a.Read("(modus= extern no/such/dir/out.txt 0 1 10 mm)"), -37);
    EXPECT_NE(a.diag.Console().find("no/such/dir/out.txt for abstraction 7"), std::string::npos) << a.diag.Console();
}

// Two rules with day limits 180 and 365 over three rows of discharge.
const std::string kTwoRules =
    "[abstraction_rule_abstraction_7]\n"
    "3 180 365\n"
    "0 0 0\n"
    "10 2 4\n"
    "30 6 12\n"
    "\n";

TEST(AbstractionRules, DayOfYearChoosesAndBlendsTheRules) {
    Abstraction a;
    ASSERT_EQ(a.Read("(modus= extern_with_rule out.txt)"), 7);
    ASSERT_EQ(a.Rules("head\n" + kTwoRules), -1) << a.diag.Console();
    const double toMm = 0.06 * 60 / 10;
    // Day 90 (31 March): rule 1 alone, Q 20 halfway between rows 2 and 3.
    EXPECT_DOUBLE_EQ(a.al.EvaluateRules(nullptr, 2025, 3, 31, 12, 20), 4 * toMm);
    // Day 270 (27 September): rule 2 with weight 90 / 185, rule 1 with the
    // rest; the step stamped 00 h of 28 September (stamps at the ends of the
    // steps) ends 27 September and is that day's.
    const double h = 90.0 / 185.0;
    EXPECT_NEAR(a.al.EvaluateRules(nullptr, 2025, 9, 27, 12, 20), (8 * h + 4 * (1 - h)) * toMm, 1e-12);
    EXPECT_NEAR(a.al.EvaluateRules(nullptr, 2025, 9, 28, 0, 20), (8 * h + 4 * (1 - h)) * toMm, 1e-12);
    // Above the last row: the chosen rule's last value, not blended.
    EXPECT_DOUBLE_EQ(a.al.EvaluateRules(nullptr, 2025, 9, 27, 12, 50), 12 * toMm);
    // At or below the first row: nothing.
    EXPECT_DOUBLE_EQ(a.al.EvaluateRules(nullptr, 2025, 3, 31, 0, 0), 0);
    // The amount of a step is bounded by what the channel carries: Q 1.2 mm
    // is 3.33 m3/s, whose table value 0.67 m3/s is 0.24 mm.
    double sum = 0;
    double Q = 1.2;
    EXPECT_NEAR(a.al.ComputeAbstraction(nullptr, &sum, &Q, 2025, 3, 31, 0, 0),
                (1.2 * 10 * 16.6666667 / 60) / 10 * 2 * toMm, 1e-9);
    sum = 1.1;
    EXPECT_DOUBLE_EQ(a.al.ComputeAbstraction(nullptr, &sum, &Q, 2025, 3, 31, 0, 0), 1.2 - 1.1);

    // One rule: the first line holds only the row count.
    Abstraction one;
    ASSERT_EQ(one.Read("(modus= extern_with_rule out.txt)"), 7);
    ASSERT_EQ(one.Rules("[abstraction_rule_abstraction_7]\n2\n0 1\n10 3\n"), -1) << one.diag.Console();
    EXPECT_DOUBLE_EQ(one.al.EvaluateRules(nullptr, 2025, 12, 31, 0, 5), 2 * toMm);

    // Two rules that end on the same day leave no span to blend over beyond
    // it: the later rule stands alone rather than an infinite weight.
    Abstraction same;
    ASSERT_EQ(same.Read("(modus= extern_with_rule out.txt)"), 7);
    ASSERT_EQ(same.Rules("[abstraction_rule_abstraction_7]\n2 100 100\n0 0 0\n10 1 3\n"), -1);
    EXPECT_DOUBLE_EQ(same.al.EvaluateRules(nullptr, 2025, 9, 1, 0, 5), 1.5 * toMm);
}

TEST(AbstractionRules, FlowIndexedTable) {
    // The rule column holds the discharges, the first column the abstraction.
    Abstraction a;
    ASSERT_EQ(a.Read("(modus= extern_with_rule out.txt)"), 7);
    ASSERT_EQ(a.Rules("[abstraction_rule_abstraction_7]\n3\n0 5\n1 15\n3 25\nTableIndex = Flow\n"), -1);
    const double toMm = 0.06 * 60 / 10;
    // Q 20 lies in the segment from 15 (1 m3/s) to 25 (3 m3/s): 1 + 5 x 0.2.
    EXPECT_DOUBLE_EQ(a.al.EvaluateRules(nullptr, 2025, 6, 1, 0, 20), 2 * toMm);
    // Beyond the last key the last segment goes on.
    EXPECT_DOUBLE_EQ(a.al.EvaluateRules(nullptr, 2025, 6, 1, 0, 35), 5 * toMm);
    // Below the first key: nothing.
    EXPECT_DOUBLE_EQ(a.al.EvaluateRules(nullptr, 2025, 6, 1, 0, 4), 0);
}

TEST(AbstractionRules, TargetCapacityBoundsByTheReceivingChannel) {
    const std::string table = "[abstraction_rule_abstraction_7]\n2\n0 0\n100 100\n";
    const double toMm = 0.06 * 60 / 10;
    // Receiving element: index 2, its first tributary index 3, 20 km2; the
    // tributary carries 1.8 mm, that is 10 m3/s.
    std::vector<double> flows = {0, 0, 0, 1.8};
    double* S[1] = {flows.data()};
    const double u = 20 * 1.8 * 16.6666667 / 60;
    struct Case {
        std::string keys;
        bool linked;
        double expected;  // m3/s for Q 50
    };
    const std::vector<Case> cases = {
        {"TargetCap = 40\n", true, 40 - u},   // 50 + 10 above the capacity 40
        {"TargetCap = 70\n", true, 50},       // room enough
        {"TargetCap = 5\n", true, 0},         // the channel is fuller than its capacity
        {"TargetCap = 40\n", false, 50},      // not linked: no bound
        {"", true, 50},                       // no capacity: no bound
        {"TargetCap = 0\n", true, 50},
    };
    for (const Case& c : cases) {
        Abstraction a;
        ASSERT_EQ(a.Read("(modus= intern_with_rule)"), 6);
        ASSERT_EQ(a.Rules(table + c.keys), -1) << a.diag.Console();
        if (c.linked) a.al.SetInflowLink(2, 3, 20, 1, 20);
        EXPECT_NEAR(a.al.EvaluateRules(S, 2025, 6, 1, 0, 50), c.expected * toMm, 1e-9) << c.keys;
    }
}

TEST(AbstractionRules, SectionErrorsAreControlFileErrors) {
    struct Case {
        std::string text;
        int code;
        std::string fragment;
    };
    const std::vector<Case> cases = {
        {"[other]\n2\n", 34, "section [abstraction_rule_abstraction_7] not found in control file"},
        {"[abstraction_rule_abstraction_7]\ntwo rows\n0 0\n", 17, "[abstraction_rule_abstraction_7]"},
        {"[abstraction_rule_abstraction_7]\n2 180 365\n0 0 0\n10 x 3\n", 17, "row 2"},
        {"[abstraction_rule_abstraction_7]\n3\n0 0\n10 3\n", 17, "ends after 2 of its 3 rows"},
    };
    for (const Case& c : cases) {
        Abstraction a;
        ASSERT_EQ(a.Read("(modus= intern_with_rule)"), 6);
        EXPECT_EQ(a.Rules(c.text), c.code) << c.text;
        EXPECT_NE(a.diag.Console().find(c.fragment), std::string::npos) << a.diag.Console();
    }
    // Modes without rules read no section.
    Abstraction plain;
    ASSERT_EQ(plain.Read("(modus= intern 1 1 1 mm)"), 3);
    EXPECT_EQ(plain.Rules("[other]\n"), -1);
}

// ISO week day (1 Monday .. 7 Sunday) by Zeller's congruence.
int ZellerWeekDay(int y, int m, int d) {
    if (m < 3) {
        m += 12;
        y -= 1;
    }
    const int K = y % 100, J = y / 100;
    const int h = (d + 13 * (m + 1) / 5 + K + K / 4 + J / 4 + 5 * J) % 7;  // 0 Saturday
    return (h + 5) % 7 + 1;
}

TEST(AbstractionRules, WeekDayIsCalendarArithmetic) {
    // Dates whose week days are known.
    EXPECT_EQ(WeekDay(2025, 1, 1, 0, 0), 3);
    EXPECT_EQ(WeekDay(2026, 12, 13, 12, 0), 7);
    EXPECT_EQ(WeekDay(2000, 2, 29, 0, 0), 2);
    EXPECT_EQ(WeekDay(1900, 3, 1, 0, 0), 4);
    // Hours before midnight fall on the day before, past it on the day after.
    EXPECT_EQ(WeekDay(2025, 1, 1, -1, 0), 2);
    EXPECT_EQ(WeekDay(2025, 1, 1, 24, 0), 4);
    EXPECT_EQ(WeekDay(2025, 3, 1, -1, 0), 5);  // 28 February 2025
    for (int y : {1999, 2024, 2025})
        for (int m = 1; m <= 12; ++m)
            for (int d = 1; d <= 28; d += 3) EXPECT_EQ(WeekDay(y, m, d, 5, 0), ZellerWeekDay(y, m, d)) << y << m << d;
}

const int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

struct WindowCase {
    const char* keys;
    double timeStep, offset;
    // Whether the rule is open at a step with hour h whose (shifted) week day is w.
    bool (*open)(int w, int h);
};

// Every step of 2025 evaluated for a rule that gives 1 m3/s wherever it is
// open; the mismatches against the expected windows.
std::vector<double> YearOfWindows(const WindowCase& c, int* mismatches) {
    Abstraction a(c.timeStep);
    a.al.SetLinks(&a.diag.writer, nullptr, 0, 5, "", 10, 1, c.timeStep, c.offset, a.diag.dir.path().string() + "/");
    EXPECT_EQ(a.Read("(modus= intern_with_rule_from_reservoir)"), 8);
    EXPECT_EQ(a.Rules(std::string("[abstraction_rule_abstraction_7]\n2\n0 1\n1000 1\n") + c.keys), -1);
    std::vector<double> out;
    *mismatches = 0;
    for (int m = 1; m <= 12; ++m)
        for (int d = 1; d <= kMonthDays[m - 1]; ++d)
            for (int h = 0; h < 24; ++h)
                for (int minute = 0; minute < 60; minute += static_cast<int>(std::min(60.0, c.timeStep))) {
                    const double v = a.al.EvaluateRulesForReservoir(nullptr, 2025, m, d, h, 500, minute);
                    out.push_back(v);
                    // The step's day is the day its interval lies in: stamped
                    // at the end of its interval (offset 0), 00:00 is hour 24
                    // of the day before.
                    int w = ZellerWeekDay(2025, m, d);
                    int hour = h;
                    if (c.offset == 0 && h == 0 && minute == 0) w = (w + 5) % 7 + 1, hour = 24;
                    if ((v == 1) != c.open(w, hour)) ++*mismatches;
                }
    return out;
}

TEST(AbstractionRules, WeekDayAndHourWindowsOverAYear) {
    const std::vector<WindowCase> cases = {
        {"WeekDays = 135\nstart_hour = 8\nstop_hour = 17\n", 60, 0,
         [](int w, int h) { return (w == 1 || w == 3 || w == 5) && h >= 8 && h <= 17; }},
        {"WeekDays = 67\nstart_hour = 22\nstop_hour = 4\n", 60, 0,
         [](int w, int h) { return (w == 6 || w == 7) && (h >= 22 || h <= 4); }},
        // Stamps at the start of their hour: hour 0 belongs to its own day.
        {"WeekDays = 1\nstart_hour = 0\nstop_hour = 23\n", 60, 1, [](int w, int) { return w == 1; }},
        // Stamps at the end: 00:00 is the last step of the day before, its
        // hour 24, outside a window that closes at 23.
        {"WeekDays = 1\nstart_hour = 0\nstop_hour = 23\n", 60, 0, [](int w, int h) { return w == 1 && h <= 23; }},
        {"WeekDays = 1234567\nstart_hour = 0\nstop_hour = 0\n", 30, 1, [](int, int h) { return h == 0; }},
        // Week days without hours: the window never holds.
        {"WeekDays = 135\n", 60, 0, [](int, int) { return false; }},
        // Without week days (mended default): open on every day and hour; the
        // default written out is the same, not Monday and hour 1.
        {"", 60, 0, [](int, int) { return true; }},
        {"WeekDays = -1\nstart_hour = -1\nstop_hour = -1\n", 60, 0, [](int, int) { return true; }},
    };
    for (const WindowCase& c : cases) {
        int mismatches = -1;
        YearOfWindows(c, &mismatches);
        EXPECT_EQ(mismatches, 0) << c.keys << " step " << c.timeStep << " offset " << c.offset;
    }
    // The machine's time zone and daylight saving play no part.
    const char* previous = std::getenv("TZ");
    const std::string saved = previous != nullptr ? previous : "";
    int mismatches = 0;
    setenv("TZ", "UTC", 1);
    tzset();
    const std::vector<double> utc = YearOfWindows(cases[2], &mismatches);
    setenv("TZ", "Europe/Zurich", 1);
    tzset();
    const std::vector<double> zurich = YearOfWindows(cases[2], &mismatches);
    if (previous != nullptr)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
    EXPECT_EQ(utc, zurich);
}

TEST(AbstractionRules, RulesWithoutCapacityAndWeekDaysAbstractEveryDay) {
    // A linked rule abstraction whose receiving channel carries water: a
    // missing TargetCap must not bound it to nothing, a missing WeekDays must
    // not close it to all days but Monday.
    std::vector<double> flows = {0, 0, 0, 1.8};
    double* S[1] = {flows.data()};
    double* F0[4] = {nullptr, nullptr, nullptr, flows.data() + 2};  // F0[3][1] = 1.8
    for (int mode : {6, 8}) {
        Abstraction a;
        ASSERT_EQ(a.Read(mode == 6 ? "(modus= intern_with_rule)" : "(modus= intern_with_rule_from_reservoir)"), mode);
        ASSERT_EQ(a.Rules("[abstraction_rule_abstraction_7]\n2\n0 0\n100 100\n"), -1);
        a.al.SetInflowLink(2, 3, 20, 1, 20);
        for (int day = 1; day <= 7; ++day) {  // 1 to 7 December 2025: Monday to Sunday
            const double rate = mode == 6 ? a.al.EvaluateRules(S, 2025, 12, day, 12, 50) / (0.06 * 60 / 10)
                                          : a.al.EvaluateRulesForReservoir(F0, 2025, 12, day, 12, 50, 0);
            EXPECT_NEAR(rate, 50, 1e-9) << "mode " << mode << " day " << day;
        }
    }
}

}  // namespace
}  // namespace fluvor
