/*
 * Builds a single meteorological input from a control-file section plus small station, grid list
 * or regression files, then steps, rewinds or interpolates it and compares dates, cell values,
 * error codes and diagnostics. The data files are written before the input is constructed, because
 * construction already looks for the record of the start date and refuses when it finds none. From
 * there a test reads on with ReadNextRecord until IsEndOfData, or computes a step with
 * InterpolateStep and looks at the result grid. Refusals are caught as numbers, with -1 for a call
 * that threw nothing, and their wording is looked up in the console text. Cases get a fixture of
 * their own, so that messages and registered grids of one case cannot satisfy the next.
 */
#include "meteo/meteointerpol.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cstdint>
#include <cstdio>
#include <array>
#include <cmath>
#include <cstring>
#include <sstream>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "meteo/meteo_input_files.h"
#include "unit/meteo/meteo_input_fixture.h"

namespace fluvor {
namespace {

using test::MeteoFixture;
using test::OneRecord;
using test::RegressionSection;
using test::SectionSpec;
using test::Stations;
using test::ThrownCode;
using test::TwoCells;
using test::WriteFile;

// Turns the date of the current record into sortable text, and keeps the hour as the file gives
// it: the last hour of 1 January reads "2001-01-01 24:00" and is not turned into 00:00 of the next
// day. GetCurrentDate fills its arguments from the minute up to the year, the reverse of the
// printed order.
std::string DateOf(meteointerpol& input) {
    long minute = 0, hour = 0, day = 0, month = 0, year = 0;
    input.GetCurrentDate(minute, hour, day, month, year);
    char text[128];
    std::snprintf(text, sizeof text, "%04ld-%02ld-%02ld %02ld:%02ld", year, month, day, hour, minute);
    return text;
}

// The dates of the steps the time loop makes with this input alone: the date of
// the current record, then the next record, until the end of the data.
std::vector<std::string> StepDates(meteointerpol& input, std::size_t limit = 100000) {
    // The current date is noted before the next record is read, so the record the construction
    // stopped at counts as the first step. The end is looked at after the read, which leaves out
    // the date of a read that found no further record. An input that has already ended would still
    // give one date.
    std::vector<std::string> dates;
    // The limit ends the loop for an input that never reports its end; the expected lists are far
    // shorter, so such an input shows up as a difference and not as a test that hangs.
    while (dates.size() < limit) {
        dates.push_back(DateOf(input));
        input.ReadNextRecord();
        if (input.IsEndOfData()) break;
    }
    return dates;
}

using Dates = std::vector<std::string>;

// Each case gives the station file and the end day, and expects the exact list of steps. Together
// they cover the ways a period can end: the end date, the end of the file with or without a last
// line break, and a record whose date is zero, behind which a well-formed record must no longer be
// reached.
TEST(MeteoInputClock, StepsFromTheStartRecordToTheEndOfItsData) {
    // The record of 31 December lies before the start of the run and must be skipped, so the
    // expected lists begin with 1 January. The -9999 on 2 January is a value one station does not
    // have; the record still makes a step.
    const std::string records =
        "2000 12 31 24 1 2 3\n2001 01 01 24 1 2 3\n2001 01 02 24 -9999 2 3\n2001 01 03 24 1 2 3\n2001 01 04 24 1 2 3\n";
    // The end day is a day of January 2001 at 24:00. Day 3 cuts the five records off after the
    // third of January, while day 20 lies behind the last record, so that the file itself sets the
    // end.
    struct Case {
        const char* what;
        std::string records;
        long endDay;
        Dates expected;
    };
    const Case cases[] = {
        {"end date on a record: that record is the last step",
         records,
         3,
         {"2001-01-01 24:00", "2001-01-02 24:00", "2001-01-03 24:00"}},
        {"file ends before the end date",
         records,
         20,
         {"2001-01-01 24:00", "2001-01-02 24:00", "2001-01-03 24:00", "2001-01-04 24:00"}},
        {"file without a final line break",
         "2001 01 01 24 1 2 3\n2001 01 02 24 1 2 3",
         20,
         {"2001-01-01 24:00", "2001-01-02 24:00"}},
        {"a record of year, month and day 0 ends the data",
         "2001 01 01 24 1 2 3\n2001 01 02 24 1 2 3\n0 0 0 0 0 0 0\n"
         "2001 01 03 24 1 2 3\n",
         20,
         {"2001-01-01 24:00", "2001-01-02 24:00"}},
        {"four-digit years and a jump where no time step is given",
         "2001 01 01 24 1 2 3\n2001 01 05 24 1 2 3\n",
         20,
         {"2001-01-01 24:00", "2001-01-05 24:00"}},
    };
    for (const Case& c : cases) {
        MeteoFixture f;
        f.SetEnd(2001, 1, c.endDay, 24, 0);
        f.File("stations.txt", Stations(c.records));
        const auto input = f.Make(f.Section("temperature", SectionSpec{}));
        // Construction leaves the input standing on its start record, so it cannot have ended yet,
        // not even when that record is the only one.
        EXPECT_FALSE(input->IsEndOfData()) << c.what;
        EXPECT_EQ(StepDates(*input), c.expected) << c.what;
        // Once ended, the input stays ended.
        input->ReadNextRecord();
        EXPECT_TRUE(input->IsEndOfData()) << c.what;
    }
}

// With the model's time step given, every record follows the one before by
// it; a record that does not (a gap, a repeat, a swap, another step) is
// refused at once with 52, naming the file, the line and both dates. Without
// one, records only have to go forward.
TEST(MeteoInputClock, RecordsOutOfStepAreRefused) {
    struct Case {
        const char* what;
        int step;
        std::string records;
        const char* message;  // nullptr: the records pass
    };
    const Case cases[] = {
        {"daily records, daily steps", 1440, "2001 01 01 24 1 2 3\n2001 01 02 24 1 2 3\n2001 01 03 24 1 2 3\n",
         nullptr},
        {"a day missing", 1440, "2001 01 01 24 1 2 3\n2001 01 03 24 1 2 3\n",
         "line 7: the record of 3.1.2001 24:00 does not follow the record of 1.1.2001 24:00 by the time step of "
         "1440 minutes"},
        {"daily records under hourly steps", 60, "2001 01 01 24 1 2 3\n2001 01 02 24 1 2 3\n",
         "line 7: the record of 2.1.2001 24:00 does not follow the record of 1.1.2001 24:00 by the time step of 60 "
         "minutes"},
        {"a repeat without a step", 0, "2001 01 01 24 1 2 3\n2001 01 02 24 1 2 3\n2001 01 02 24 1 2 3\n",
         "line 8: the record of 2.1.2001 24:00 does not follow the record of 2.1.2001 24:00"},
        {"a swap without a step", 0, "2001 01 01 24 1 2 3\n2001 01 03 24 1 2 3\n2001 01 02 24 1 2 3\n",
         "line 8: the record of 2.1.2001 24:00 does not follow the record of 3.1.2001 24:00"},
    };
    for (const Case& c : cases) {
        MeteoFixture f;
        f.context.minutesPerStep = c.step;
        f.SetEnd(2001, 1, 20, 24, 0);
        f.File("stations.txt", Stations(c.records));
        const auto input = f.Make(f.Section("temperature", SectionSpec{}));
        // ThrownCode gives -1 when nothing is thrown.
        int code = -1;
        for (int k = 0; k < 3 && code == -1 && !input->IsEndOfData(); ++k)
            code = ThrownCode([&] { input->ReadNextRecord(); });
        if (c.message == nullptr) {
            EXPECT_EQ(code, -1) << c.what << f.diag.Console();
            continue;
        }
        EXPECT_EQ(code, 52) << c.what;
        EXPECT_NE(f.diag.Console().find(std::string("stations.txt, ") + c.message), std::string::npos)
            << c.what << f.diag.Console();
    }
}

// Checks that the columns ahead of the station values are told apart from them, and that short
// years are completed. A wrong column count would shift the values and change the number of
// stations, while a wrong year would keep the start record from being found at all.
TEST(MeteoInputClock, DateColumnsAndHeaderLayouts) {
    // The start year is the full year that the short one in the file has to match: 98 is looked up
    // as 1998, and 0 together with month 3 as 1900. The same 0 with month and day 0 would end the
    // data instead.
    struct Case {
        const char* what;
        std::string labels;
        std::string stationLine;
        std::string records;
        long startYear;
        long startMonth;
        long startMinute;
        Dates expected;
    };
    const Case cases[] = {
        {"minute column",
         "YY MM DD HH mm",
         "stations.txt",
         "2001 01 01 24 0 1 2 3\n2001 01 02 00 15 1 2 3\n",
         2001,
         1,
         0,
         {"2001-01-01 24:00", "2001-01-02 00:15"}},
        {"additional columns",
         "YYYY MM DD HH id code",
         "stations.txt AdditionalColumns=2",
         "2001 01 01 24 a b 1 2 3\n2001 01 02 24 a b 1 2 3\n",
         2001,
         1,
         0,
         {"2001-01-01 24:00", "2001-01-02 24:00"}},
        {"two-digit years are of the 1900s",
         "YY MM DD HH",
         "stations.txt",
         "98 03 01 24 1 2 3\n98 03 02 24 1 2 3\n",
         1998,
         3,
         0,
         {"1998-03-01 24:00", "1998-03-02 24:00"}},
        {"year 0 with a month is 1900",
         "YY MM DD HH",
         "stations.txt",
         "0 3 1 24 1 2 3\n0 3 2 24 1 2 3\n",
         1900,
         3,
         0,
         {"1900-03-01 24:00", "1900-03-02 24:00"}},
    };
    for (const Case& c : cases) {
        MeteoFixture f;
        f.SetStart(c.startYear, c.startMonth, 1, 24, c.startMinute);
        f.SetEnd(c.startYear, c.startMonth, 28, 24, 0);
        std::string header =
            "title\n" + c.labels + " 512 1020 760\n" + c.labels + " 1 2 3\n" + c.labels + " 1 2 3\nfree\n";
        f.File("stations.txt", header + c.records);
        SectionSpec spec;
        spec.stationLines = {c.stationLine};
        const auto input = f.Make(f.Section("temperature", spec));
        EXPECT_EQ(StepDates(*input), c.expected) << c.what;
        // The station count in the console shows that neither the minute column nor the additional
        // columns were taken for stations: with "YY MM DD HH mm 512 1020 760" it has to be 3 and
        // not 4.
        EXPECT_NE(f.diag.Console().find("(3) Stationen"), std::string::npos) << c.what << f.diag.Console();
    }
}

TEST(MeteoInputClock, StationHeaderLine) {
    struct Case {
        std::string line;
        int additionalColumns;
        bool minuteColumn;
        std::size_t stations;
    };
    // Labels such as "id code" count as additional columns, and the word "mm" marks the minute
    // column. In a table the place of a cell matters: the empty cell between 512 and 760 is a
    // station of its own, which makes three, while the two tabs behind 1020 add none and leave
    // two.
    const Case cases[] = {
        {"YY MM DD HH 512 1020 760", 0, false, 3},    {"YY MM DD HH mm 512 1020", 0, true, 2},
        {"YYYY\tMM\tDD\tHH\t512\t1020", 0, false, 2}, {"YY MM DD HH id code 512 1020 760", 2, false, 3},
        {"YY MM DD HH 512 1020 760 ", 0, false, 3},   {"YY MM DD HH", 0, false, 0},
        {"YY\tMM\tDD\tHH\t512\t1020\t\t", 0, false, 2}, {"YY\tMM\tDD\tHH\t512\t\t760", 0, false, 3},
        // A table's label is its whole cell.
        {"YY\tMM\tDD\tHH\tstation id\t512\t1020", 1, false, 2},
    };
    for (const Case& c : cases) {
        const StationHeaderLine header = ParseStationHeaderLine(c.line, c.additionalColumns);
        EXPECT_EQ(header.minuteColumn, c.minuteColumn) << c.line;
        EXPECT_EQ(header.stationWords.size(), c.stations) << c.line;
    }
}

TEST(StationRecords, WordsOfBlankAndTabSeparatedLines) {
    const struct {
        const char* line;
        std::vector<std::string> words;
    } cases[] = {
        // Runs of blanks are one separator.
        {"2025 01 29 04 -0.7   -8.1 \r", {"2025", "01", "29", "04", "-0.7", "-8.1"}},
        // A spreadsheet's empty cell keeps the cells after it in their columns.
        {"2025\t01\t29\t04\t-0.7\t\t-8.1", {"2025", "01", "29", "04", "-0.7", "", "-8.1"}},
        // Blanks around a cell are padding; a trailing tab ends one more cell.
        {"2025\t01\t29\t04\t -0.7 \t \t-8.1\t", {"2025", "01", "29", "04", "-0.7", "", "-8.1", ""}},
        // Indentation is no cell; a cell is one word, blanks inside it too: a
        // logger's flag, a thousands separator, a unit, a name.
        {"\t 2025\t01\t29\t04\t-4.3 e\t1 234\t 5 mm \tMid  valley\r",
         {"2025", "01", "29", "04", "-4.3 e", "1 234", "5 mm", "Mid  valley"}},
        {" \t\t ", {}},
    };
    for (const auto& c : cases) {
        const std::vector<std::string_view> words = LineFields(c.line);
        // The fields are views into the line, so they are copied into strings before the
        // comparison. A carriage return at the end of a line belongs to no field: "-8.1 \r" has to
        // give "-8.1".
        EXPECT_EQ(std::vector<std::string>(words.begin(), words.end()), c.words) << c.line;
    }
}

TEST(StationRecords, AnEmptyCellIsMissingInItsOwnColumn) {
    // Three stations, N = 9999: a missing value is -10000. The record before
    // was 28 January, 03:00.
    constexpr double kMissing = -10000;
    // The two counts keep different losses apart. A value is absent when the line ends before its
    // column, as with two values for three stations, and unreadable when its cell holds something
    // that is no number. An empty cell is neither: the value is missing, but both counts stay 0.
    const struct {
        const char* what;
        const char* line;
        std::array<double, 3> values;
        std::int64_t day, hour;
        int absent;
        int unreadable = 0;
    } cases[] = {
        {"blanks, -9999", "2025 01 29 04 -0.7 -9999 -8.1", {-0.7, kMissing, -8.1}, 29, 4, 0},
        {"tabs, an empty cell", "2025\t01\t29\t04\t-0.7\t\t-8.1", {-0.7, kMissing, -8.1}, 29, 4, 0},
        {"tabs, a cell of blanks", "2025\t01\t29\t04\t-0.7\t  \t-8.1", {-0.7, kMissing, -8.1}, 29, 4, 0},
        {"the last station's cell empty", "2025\t01\t29\t04\t-0.7\t1\t", {-0.7, 1, kMissing}, 29, 4, 0},
        {"an empty cell beyond the stations", "2025\t01\t29\t04\t-0.7\t1\t-8.1\t\t", {-0.7, 1, -8.1}, 29, 4, 0},
        // An empty date cell keeps its value, as one that is no number does.
        {"an empty day", "2025\t01\t\t04\t-0.7\t1\t-8.1", {-0.7, 1, -8.1}, 28, 4, 0},
        {"blanks, a value short", "2025 01 29 04 -0.7 -8.1", {-0.7, -8.1, kMissing}, 29, 4, 1},
        {"tabs, a cell short", "2025\t01\t29\t04\t-0.7\t-8.1", {-0.7, -8.1, kMissing}, 29, 4, 1},
        {"an hour without values", "2025 01 29 04", {kMissing, kMissing, kMissing}, 29, 4, 3},
        // A cell that holds a blank is one value that cannot be read, missing
        // in its own column: the cells after it keep theirs.
        {"tabs, a value with a logger's flag", "2025\t01\t29\t04\t-4.3 e\t1\t-8.1", {kMissing, 1, -8.1}, 29, 4, 0, 1},
        {"tabs, a thousands separator and a unit", "2025\t01\t29\t04\t1 234\t5 mm\t-8.1", {kMissing, kMissing, -8.1},
         29, 4, 0, 2},
    };
    for (const auto& c : cases) {
        // The date is filled with that of the record before, so a date column that leaves its
        // field untouched can be seen: with an empty day cell the result is 28 January 04:00, the
        // old day with the new hour.
        meteointerpol::Date date{2025, 1, 28, 3, 0};
        // Stations are numbered from 1, so three of them need four elements, and element 0 is left
        // out of the comparison below.
        std::array<double, 4> values{};
        const RecordLine record = ParseRecordLine(c.line, false, 0, 9999, 3, values.data(), date);
        // A line short of values is still complete for the parser, which only counts what it
        // lacks. Refusing such a record is left to the reading of the file, as the test after this
        // one shows.
        EXPECT_EQ(record.status, RecordLineStatus::Complete) << c.what;
        EXPECT_EQ((std::array<double, 3>{values[1], values[2], values[3]}), c.values) << c.what;
        EXPECT_EQ(date, (meteointerpol::Date{2025, 1, c.day, c.hour, 0})) << c.what;
        EXPECT_EQ(record.absentValues, c.absent) << c.what;
        EXPECT_EQ(record.unreadableValues, c.unreadable) << c.what;
    }
}

// A record with fewer values than stations ends the run with 49, whether it is the start record or
// a later one, since nothing in such a line tells which station the values belong to.
TEST(StationRecords, ARecordShortOfValuesIsRefusedNamingTheFileAndTheLine) {
    const struct {
        const char* what;
        std::string records;
    } cases[] = {
        {"the start record", "2001 01 01 24 1 2\n"},
        {"a later record, tab-separated", "2001 01 01 24 1 2 3\n\n2001\t01\t02\t24\t1\t2\n"},
    };
    for (const auto& c : cases) {
        MeteoFixture f;
        f.File("stations.txt", Stations(c.records));
        // Construction and stepping are caught together, because the short start record is met
        // while the input is built and the later one may not be met before the steps are made.
        const int code = ThrownCode([&] {
            auto input = f.Make(f.Section("temperature", SectionSpec{}));
            StepDates(*input);
        });
        EXPECT_EQ(code, 49) << c.what;
        const std::string line = c.records.find('\t') == std::string::npos ? "6" : "8";
        EXPECT_NE(f.diag.Console().find("stations.txt, line " + line + ": the record holds 2 value(s) for 3 stations"),
                  std::string::npos)
            << c.what << "\n" << f.diag.Console();
    }
    // The record that ends the data needs none.
    MeteoFixture f;
    f.File("stations.txt", Stations("2001 01 01 24 1 2 3\n0 0 0 0\n"));
    const auto input = f.Make(f.Section("temperature", SectionSpec{}));
    EXPECT_EQ(StepDates(*input), (Dates{"2001-01-01 24:00"}));
}

// What an input takes from its station file: the stations (altitude, x, y)
// and each record's date and values.
std::vector<std::string> StationsAndRecords(meteointerpol& input) {
    // Everything is gathered as text, one entry for the stations and one for each record, so that
    // two files can be compared as wholes and a difference is printed as the line it lies in.
    std::vector<std::string> taken;
    const auto numbers = [&](const double* v) {
        std::ostringstream out;
        // Seventeen significant digits are enough to tell any two doubles apart, so equal text
        // means equal numbers; with the stream's default of six, small differences would vanish.
        out.precision(17);
        for (int i = 1; i <= input.StationCount(); ++i) out << ' ' << v[i];
        return out.str();
    };
    taken.push_back("stations" + numbers(input.StationAltitudes()) + numbers(input.StationX()) +
                    numbers(input.StationY()));
    // The record the input stands on is taken before the next is read, and the read that meets the
    // end adds no entry. The input has been used up when the function returns.
    while (true) {
        taken.push_back(DateOf(input) + numbers(input.StationValues()));
        input.ReadNextRecord();
        if (input.IsEndOfData()) return taken;
    }
}

// Which station a column holds is known only when the header lines 2 to 4
// and every record hold the columns of line 2 (the date, the minute, the
// additional columns, one a station): a file whose lines disagree is refused
// with 49, naming the file, the line and both counts. The forms a file may
// take (line ends of a carriage return too, tabs, trailing tabs and blanks,
// labelled additional columns, the record that ends the data) are read as
// the plain file is.
TEST(StationRecords, LinesWhoseColumnsDisagreeWithLineTwoAreRefusedNamingTheLine) {
    const std::string x = "100 200 300\n", y = "10 20 30\n";
    // The reference that the accepted layouts are measured against: three stations with different
    // coordinates and two records without a repeated value, so that a shift by one column changes
    // the outcome.
    const std::string plain = "title\nYY MM DD HH 512 1020 760\nYY MM DD HH " + x + "YY MM DD HH " + y +
                              "names\n2001 01 01 24 1.5 2.5 3.5\n2001 01 02 24 -1 -2 -3\n";
    const auto withCrLf = [](std::string text) {
        // After the insertion the line feed stands at position at + 1, so the search goes on at at
        // + 2. Starting at at + 1 would find the same line feed again and never come to an end.
        for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 2))
            text.insert(at, "\r");
        return text;
    };
    struct Case {
        const char* what;
        std::string stationLine;
        std::string content;
        const char* message;  // nullptr: read as the plain file
    };
    const Case cases[] = {
        {"line 2 short of the last station's altitude", "stations.txt",
         "title\nYY MM DD HH 512 1020\nYY MM DD HH " + x + "YY MM DD HH " + y +
             "names\n2001 01 01 24 1.5 2.5 3.5\n",
         "stations.txt: line 3 holds 7 columns where line 2 holds 6 (4 date columns and 2 stations)"},
        {"the additional column in the records only", "stations.txt AdditionalColumns=1",
         "title\nYY MM DD HH 512 1020 760\nYY MM DD HH " + x + "YY MM DD HH " + y +
             "names\n2001 01 01 24 id1 1.5 2.5 3.5\n",
         "stations.txt, line 6: the record holds 3 value(s) for 2 stations: 8 columns where line 2 holds 7 (4 date "
         "columns, 1 additional column and 2 stations)"},
        {"a later record with a value too many", "stations.txt",
         "title\nYY MM DD HH 512 1020 760\nYY MM DD HH " + x + "YY MM DD HH " + y +
             "names\n2001 01 01 24 1.5 2.5 3.5\n2001 01 02 24 -1 -2 -3 -4\n",
         "stations.txt, line 7: the record holds 4 value(s) for 3 stations: 8 columns where line 2 holds 7 (4 date "
         "columns and 3 stations)"},
        {"a table's record with a value after an empty cell beyond the stations", "stations.txt",
         "title\nYY\tMM\tDD\tHH\t512\t1020\t760\nYY MM DD HH " + x + "YY MM DD HH " + y +
             "names\n2001\t01\t01\t24\t1.5\t2.5\t3.5\t\t9\n",
         "stations.txt, line 6: the record holds 5 value(s) for 3 stations: 9 columns where line 2 holds 7"},
        {"a y line with a coordinate too many, minute column", "stations.txt",
         "title\nYY MM DD HH mm 512 1020 760\nYY MM DD HH mm " + x + "YY MM DD HH mm 10 20 30 40\n" +
             "names\n2001 01 01 24 0 1.5 2.5 3.5\n",
         "stations.txt: line 4 holds 9 columns where line 2 holds 8 (4 date columns, the minute column and 3 "
         "stations)"},
        {"plain", "stations.txt", plain, nullptr},
        {"carriage returns before the line feeds", "stations.txt", withCrLf(plain), nullptr},
        {"tabs, a trailing tab on every line", "stations.txt",
         "title\t\nYY\tMM\tDD\tHH\t512\t1020\t760\t\nYY\tMM\tDD\tHH\t100\t200\t300\t\nYY\tMM\tDD\tHH\t10\t20\t30\t\n"
         "names\t\n2001\t01\t01\t24\t1.5\t2.5\t3.5\t\n2001\t01\t02\t24\t-1\t-2\t-3\t\t\n",
         nullptr},
        {"trailing blanks, runs of blanks and indented records", "stations.txt",
         "title\nYY  MM DD HH 512 1020 760   \nYY MM DD HH 100  200 300 \nYY MM DD HH 10 20 30  \nnames\n"
         " 2001 01 01 24 1.5 2.5 3.5   \n2001 01 02 24   -1 -2 -3 \n",
         nullptr},
        {"two labelled additional columns", "stations.txt AdditionalColumns=2",
         "title\nYY MM DD HH id flag 512 1020 760\nYY MM DD HH id flag " + x + "YY MM DD HH id flag " + y +
             "names\n2001 01 01 24 a ok 1.5 2.5 3.5\n2001 01 02 24 b ok -1 -2 -3\n",
         nullptr},
        {"the record that ends the data, without values", "stations.txt", plain + "0 0 0 0\n2001 01 03 24 7\n",
         nullptr},
    };
    std::vector<std::string> expected;
    {
        MeteoFixture f;
        f.File("stations.txt", plain);
        const auto input = f.Make(f.Section("temperature", SectionSpec{}));
        expected = StationsAndRecords(*input);
        // One entry for the stations and two for the records. Stopping here keeps the cases below
        // from being compared with a reference that was itself read wrongly.
        ASSERT_EQ(expected.size(), 3u) << f.diag.Console();
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MeteoFixture f;
        f.File("stations.txt", c.content);
        SectionSpec spec;
        spec.stationLines = {c.stationLine};
        // Declared outside the lambda, because the input lives only inside it and what was read
        // has to outlast it. After a refusal in the constructor it stays empty.
        std::vector<std::string> taken;
        const int code = ThrownCode([&] {
            auto input = f.Make(f.Section("temperature", spec));
            taken = StationsAndRecords(*input);
        });
        if (c.message == nullptr) {
            EXPECT_EQ(code, -1) << f.diag.Console();
            EXPECT_EQ(taken, expected);
            continue;
        }
        EXPECT_EQ(code, 49);
        EXPECT_NE(f.diag.Console().find(c.message), std::string::npos) << f.diag.Console();
    }
}

// The model takes relative humidity as a fraction of saturation (0 to 1). A
// file in per cent, as most loggers write it, is named at its first record
// with a value above 1 (after the scaling factor), once, with what the
// section's limits make of it; fractions, a file in per cent scaled by 0.01
// and other quantities are not.
TEST(StationRecords, RelativeHumidityAboveOneIsNamedAtItsFirstRecord) {
    // The largest value is exactly 1, full saturation, which must not be named: the message is
    // about values above 1.
    const std::string fractions = "2001 01 01 24 0.85 0.91 1\n2001 01 02 24 0.62 0.7 0.55\n";
    const std::string perCent = "2001 01 01 24 85 91 100\n2001 01 02 24 62 70 55\n";
    const std::string overshoot = "2001 01 01 24 0.85 0.91 1\n2001 01 02 24 0.99 1.02 1.03\n2001 01 03 24 1.01 1 1\n";
    // The limits are four numbers: the lower limit, its replacement, the upper limit and its
    // replacement. They decide how the message ends: with an upper limit of 1 the value is
    // replaced by 1, with one of 100 it reaches the models as it is.
    struct Case {
        const char* what;
        const char* variable;
        std::string records;
        const char* scaling;
        const char* limits;
        const char* message;  // nullptr: no WARNING
    };
    // The check looks at the value after scaling. 85 times 0.01 is 0.85 and stays unnamed, while
    // 85 times 0.5 is 42.5, still above 1, and the message then gives both numbers. The same
    // figures under the name of a temperature are no reason for a message.
    const Case cases[] = {
        {"fractions up to 1", "air_humidity", fractions, "1.0", "0.05 0.05 1 1", nullptr},
        {"per cent under the limits of a fraction", "air_humidity", perCent, "1.0", "0.05 0.05 1 1",
         "air_humidity: station file STATIONS, line 6 (record 01.01.2001 24:00): station 1 holds 85, a "
         "relative humidity above 1; the model takes relative humidity as a fraction of saturation (0 to 1), not "
         "in per cent: a file in per cent needs the scaling factor 0.01 in [air_humidity]; the section's upper "
         "limit of results, 1, replaces it by 1"},
        {"per cent scaled to fractions", "air_humidity_14", perCent, "0.01", "0.05 0.05 1 1", nullptr},
        {"a later record above 1, limits open", "air_humidity_14", overshoot, "1.0", "0 0 100 100",
         "air_humidity_14: station file STATIONS, line 7 (record 02.01.2001 24:00): station 2 holds "
         "1.02, a relative humidity above 1"},
        {"per cent halved", "air_humidity", perCent, "0.5", "0 0 100 100",
         "station 1 holds 85 (42.5 after the scaling factor), a relative humidity above 1; the model takes relative "
         "humidity as a fraction of saturation (0 to 1), not in per cent: a file in per cent needs the scaling "
         "factor 0.01 in [air_humidity]; the section's limits let it reach the models as it is"},
        {"a temperature", "temperature", perCent, "1.0", "0.05 0.05 1 1", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MeteoFixture f;
        const std::string file = f.File("stations.txt", Stations(c.records));
        SectionSpec spec;
        spec.scaling = c.scaling;
        spec.limits = c.limits;
        const auto input = f.Make(f.Section(c.variable, spec), c.variable);
        // Goes through all records before counting. In the file in per cent all six values are
        // above 1, so a message per record or per station would push the count beyond one.
        StepDates(*input);
        // The console shows entries without their level: the diagnostics
        // file holds it.
        const std::string console = f.diag.Console();
        const std::string xml = test::ReadFile(f.diag.dir.file("diag.xml"));
        EXPECT_EQ(test::Occurrences(console, "a relative humidity above 1"), c.message ? 1 : 0) << console;
        if (c.message == nullptr) continue;
        std::string message = c.message;
        // The path of the station file is known only once the fixture has written it, so the eight
        // letters of the placeholder are exchanged for it here. A message without the placeholder
        // is searched for as it stands.
        if (const std::size_t at = message.find("STATIONS"); at != std::string::npos) message.replace(at, 8, file);
        EXPECT_NE(console.find(message), std::string::npos) << console;
        EXPECT_NE(xml.find("level=\"2\" description= \"" + std::string(c.variable) + ": station file "),
                  std::string::npos)
            << xml;
    }
}

// The empty cell between 512 and 760 keeps its column, so the header has three stations, the
// second without an altitude, and is refused with 49. Dropping the cell would give two stations
// and move 760 to the second. The tab at the end of the line adds no fourth station.
TEST(StationRecords, AnEmptyCellOfATableHeaderIsAStationWithoutAltitude) {
    MeteoFixture f;
    f.File("stations.txt", "t\nYY\tMM\tDD\tHH\t512\t\t760\t\nYY MM DD HH 1 2 3\nYY MM DD HH 1 2 3\nfree\n"
                           "2001 01 01 24 1 2 3\n");
    EXPECT_EQ(f.Failure(f.Section("temperature", SectionSpec{})), 49);
    EXPECT_NE(f.diag.Console().find("line 2 holds no altitude for station 2 of 3 (column 6: \"\")"), std::string::npos)
        << f.diag.Console();
}

// A repeated period has to give the same steps as the first pass, whether the input is rewound
// after its end or halfway. Rewinding alone does not bring the start record back: the read that
// follows it does, and StepDates may only begin after that read.
TEST(MeteoInputClock, RewindStartsAgainAtTheStartRecord) {
    MeteoFixture f;
    f.SetEnd(2001, 1, 3, 24, 0);
    f.File("stations.txt",
           Stations("2000 12 31 24 1 2 3\n2001 01 01 24 1 2 3\n2001 01 02 24 1 2 3\n2001 01 03 24 1 2 3\n"));
    const auto input = f.Make(f.Section("temperature", SectionSpec{}));
    const Dates period = {"2001-01-01 24:00", "2001-01-02 24:00", "2001-01-03 24:00"};
    EXPECT_EQ(StepDates(*input), period);
    // A spin-up repetition: rewind, then read the start record again.
    input->RewindInput();
    // Rewinding takes back the end of the data at once, before any record is read. A loop that
    // asks IsEndOfData first would otherwise stop without a step.
    EXPECT_FALSE(input->IsEndOfData());
    input->ReadNextRecord();
    EXPECT_EQ(StepDates(*input), period);
    // Rewinding in the middle of the period works the same.
    input->RewindInput();
    input->ReadNextRecord();
    input->ReadNextRecord();
    input->RewindInput();
    input->ReadNextRecord();
    EXPECT_EQ(StepDates(*input), period);
}

// The input stands on 2 January when its date is made the end date. The next read therefore ends
// the data although the file goes on to 3 January, and the current date stays at the last record
// that belongs to the period.
TEST(MeteoInputClock, DateOfTheCurrentRecordBecomesTheEndDate) {
    MeteoFixture f;
    f.File("stations.txt", Stations("2001 01 01 24 1 2 3\n2001 01 02 24 1 2 3\n2001 01 03 24 1 2 3\n"));
    const auto input = f.Make(f.Section("temperature", SectionSpec{}));
    input->ReadNextRecord();
    input->SetDateToCurrentRecord();
    EXPECT_EQ(input->endDay, 2);
    input->ReadNextRecord();
    EXPECT_TRUE(input->IsEndOfData());
    EXPECT_EQ(DateOf(*input), "2001-01-02 24:00");
}

TEST(MeteoInputClock, RecordsBeyondOneBlockFollowEachOther) {
    // Three stations give blocks of 2097152 / (8 * 3 + 48) = 29127 records;
    // an hourly file of 30000 records needs a second block.
    MeteoFixture f;
    // The run starts with the first record, at hour 0, and its end lies far behind the last one,
    // so the length of the file alone decides the number of steps.
    f.SetStart(1990, 1, 1, 0, 0);
    f.SetEnd(2099, 12, 31, 24, 0);
    std::string records;
    Dates expected;
    // A simple calendar of hours 0 to 23 and months of 28 days, valid in every month. 30000 hours
    // are 1250 days, so the last record is 18 September 1993 23:00. The jump from day 28 to the
    // first of the next month passes because no time step is given.
    long year = 1990, month = 1, day = 1, hour = 0;
    for (int i = 0; i < 30000; ++i) {
        records += std::to_string(year) + " " + std::to_string(month) + " " + std::to_string(day) + " " +
                   std::to_string(hour) + " 1 2 3\n";
        char date[128];
        std::snprintf(date, sizeof date, "%04ld-%02ld-%02ld %02ld:00", year, month, day, hour);
        expected.push_back(date);
        if (++hour == 24) {
            hour = 0;
            if (++day == 29) {
                day = 1;
                if (++month == 13) month = 1, ++year;
            }
        }
    }
    f.File("stations.txt", Stations(records));
    const auto input = f.Make(f.Section("temperature", SectionSpec{}));
    const Dates dates = StepDates(*input);
    // The count is compared first and stops the test when it differs, so a record lost or read
    // twice where the blocks meet shows as a number before the long lists are compared.
    ASSERT_EQ(dates.size(), expected.size());
    EXPECT_EQ(dates, expected);
}

TEST(MeteoInputClock, InputsThatEndApart) {
    // The first input ends before the second: the second still has the dates
    // of the later steps.
    MeteoFixture f;
    f.File("short.txt", Stations("2001 01 01 24 1 2 3\n2001 01 02 24 1 2 3\n"));
    f.File("long.txt", Stations("2001 01 01 24 1 2 3\n2001 01 02 24 1 2 3\n2001 01 03 24 1 2 3\n"));
    SectionSpec shortSpec;
    shortSpec.stationLines = {"short.txt"};
    SectionSpec longSpec;
    longSpec.stationLines = {"long.txt"};
    // Both sections stand in the same control text, and each input picks its own by the name of
    // its variable. The reads below take turns as in a time loop, and the end of one input must
    // not touch the date of the other.
    const std::string sections = f.Section("temperature", shortSpec) + f.Section("precipitation", longSpec);
    const auto first = f.Make(sections, "temperature");
    const auto second = f.Make(sections, "precipitation");
    first->ReadNextRecord();
    second->ReadNextRecord();
    first->ReadNextRecord();
    second->ReadNextRecord();
    EXPECT_TRUE(first->IsEndOfData());
    EXPECT_FALSE(second->IsEndOfData());
    EXPECT_EQ(DateOf(*second), "2001-01-03 24:00");
}

// A file that does not reach the start date gives 51 and names the date it looked for; a station
// file that cannot be opened gives 49. Both are met during construction, so the caller never gets
// an input without a current record.
TEST(MeteoInputClock, StartRecordMissing) {
    MeteoFixture f;
    f.SetStart(2001, 1, 4, 24, 0);
    f.File("stations.txt", Stations("2001 01 01 24 1 2 3\n2001 01 02 24 1 2 3\n2001 01 03 24 1 2 3\n"));
    EXPECT_EQ(f.Failure(f.Section("temperature", SectionSpec{})), 51);
    EXPECT_NE(f.diag.Console().find("stations.txt dosnt contain date  4. 1.2001, 24: 0(feof)!"), std::string::npos)
        << f.diag.Console();

    MeteoFixture absent;
    EXPECT_EQ(absent.Failure(absent.Section("temperature", SectionSpec{})), 49);
    EXPECT_NE(absent.diag.Console().find("error opening "), std::string::npos);
}

// Method 6 reads two station files side by side. They must have the same number of stations, which
// is checked at construction, and the same date at every record, which can only be checked while
// stepping. Either difference gives 73.
TEST(MeteoInputClock, TwoStationFilesMustAgree) {
    const std::string records = "2001 01 01 24 1 2 3\n2001 01 02 24 1 2 3\n2001 01 03 24 1 2 3\n";
    SectionSpec spec;
    spec.method = 6;
    spec.stationLines = {"gradients.txt", "residuals.txt"};

    MeteoFixture same;
    same.File("gradients.txt", Stations(records));
    same.File("residuals.txt", Stations(records));
    // Both files end before the end date of the run: the input ends there.
    const auto input = same.Make(same.Section("temperature", spec));
    EXPECT_EQ(StepDates(*input).size(), 3u) << same.diag.Console();

    MeteoFixture counts;
    counts.File("gradients.txt", Stations(records));
    // The second file's header names two stations, while its records hold three values. The
    // expected 73 shows that the station counts of the two files are compared before the records
    // are held against their own header, which would give 49.
    counts.File("residuals.txt", "t\nYY MM DD HH 1 2\nYY MM DD HH 1 2\nYY MM DD HH 1 2\nfree\n" + records);
    EXPECT_EQ(counts.Failure(counts.Section("temperature", spec)), 73);
    EXPECT_NE(counts.diag.Console().find("contain a different number of stations \n(2 and 3, resp.)"),
              std::string::npos)
        << counts.diag.Console();

    MeteoFixture drift;
    drift.File("gradients.txt", Stations(records));
    // The first records agree, so construction has to pass. The second one is an hour early (23
    // instead of 24), which the first read must refuse, naming the file and its date.
    drift.File("residuals.txt", Stations("2001 01 01 24 1 2 3\n2001 01 02 23 1 2 3\n2001 01 03 24 1 2 3\n"));
    const auto drifting = drift.Make(drift.Section("temperature", spec));
    EXPECT_EQ(ThrownCode([&] { drifting->ReadNextRecord(); }), 73);
    EXPECT_NE(drift.diag.Console().find("residuals.txt: YYYY=2001, MM=1, DD=2, HH=23 mm=0"), std::string::npos)
        << drift.diag.Console();
}

// With method 9 the list of grids is the clock: the record before the start is skipped, and a line
// with -9999 in place of a grid name is still a step. The grids named here are not written to the
// directory, since stepping through the dates computes no values.
TEST(MeteoInputClock, GridListGivesTheDates) {
    MeteoFixture f;
    f.SetEnd(2001, 1, 20, 24, 0);
    f.File("grids.txt",
           "title\nYY MM DD HH 1000\nYY MM DD HH 0\nYY MM DD HH 0\nfree\n"
           "2000 12 31 24 a.asc\n2001 01 01 24 b.asc\n2001 01 02 24 -9999\n2001 01 03 24 c.asc\n");
    SectionSpec spec;
    spec.method = 9;
    spec.stationLines = {"grids.txt"};
    spec.parameterLine = "8.916787e-5 0.0767528404 127 6.00e-006 0.098";
    const auto input = f.Make(f.Section("precipitation", spec), "precipitation");
    EXPECT_EQ(StepDates(*input), (Dates{"2001-01-01 24:00", "2001-01-02 24:00", "2001-01-03 24:00"}));
    input->RewindInput();
    input->ReadNextRecord();
    EXPECT_EQ(StepDates(*input).size(), 3u);
}

// A line of a grid list without a grid name (an empty or blank cell of a
// table, or no word after the date) is refused at once, naming the list, the
// line and the cell, at the start record as on a later line.
TEST(MeteoInputClock, GridListLineWithoutAGridNameIsRefused) {
    const std::string head = "title\nYY MM DD HH 1000\nYY MM DD HH 0\nYY MM DD HH 0\nfree\n";
    const struct {
        std::string records;
        long line;
    } cases[] = {
        {"2001\t01\t01\t24\t\n2001\t01\t02\t24\tb.asc\n", 6},
        {"2001\t01\t01\t24\t   \t\n", 6},
        {"2001 01 01 24 a.asc\n\n2001\t01\t02\t24\t \n", 8},
        {"2001 01 01 24 a.asc\n2001 01 02 24\n", 7},
    };
    for (const auto& c : cases) {
        MeteoFixture f;
        f.SetEnd(2001, 1, 20, 24, 0);
        f.File("grids.txt", head + c.records);
        SectionSpec spec;
        spec.method = 9;
        spec.stationLines = {"grids.txt"};
        spec.parameterLine = "8.916787e-5 0.0767528404 127 6.00e-006 0.098";
        const std::string section = f.Section("precipitation", spec);
        const int code = c.line == 6 ? f.Failure(section, "precipitation") : ThrownCode([&] {
            const auto input = f.Make(section, "precipitation");
            while (!input->IsEndOfData()) input->ReadNextRecord();
        });
        EXPECT_EQ(code, 49) << c.records << f.diag.Console();
        EXPECT_NE(f.diag.Console().find("/grids.txt, line " + std::to_string(c.line) +
                                        ": the grid name (column 5) is empty"),
                  std::string::npos)
            << c.records << f.diag.Console();
        // A name that is not in the list will not appear by waiting, so the refusal must come
        // without the message that announces another attempt.
        EXPECT_EQ(f.diag.Console().find("Will try again"), std::string::npos) << f.diag.Console();
    }
}

// Method 2 has no station file and takes its steps from the regression file, as text with a header
// line or as binary records without one. Both forms hold the same dates and must give the same
// steps. The year 101 counts from 1900 and is read as 2001.
TEST(MeteoInputClock, RegressionFileGivesTheDatesOfMethod2) {
    const auto binaryRecord = [](std::int64_t year, std::int64_t month, std::int64_t day, std::int64_t hour) {
        // A binary record is 120 bytes long: four 64-bit integers for the date take 32, and the
        // remaining 88 have room for eleven numbers of 8 bytes, as many as a text record has
        // parameters. They stay zero, since only the dates are looked at.
        std::string record(120, '\0');
        const std::int64_t fields[4] = {year, month, day, hour};
        std::memcpy(record.data(), fields, sizeof fields);
        return record;
    };
    const std::string params = " 1 2 3 4 5 6 7 8 9 10 11\n";
    const std::string forms[] = {
        "jr mo tt hh parameters\n2000 12 31 24" + params + "101 1 1 24" + params + "2001 1 2 24" + params +
            "2001 1 3 24" + params,
        binaryRecord(2000, 12, 31, 24) + binaryRecord(101, 1, 1, 24) + binaryRecord(2001, 1, 2, 24) +
            binaryRecord(2001, 1, 3, 24),
    };
    for (const std::string& content : forms) {
        MeteoFixture f;
        f.SetEnd(2001, 1, 20, 24, 0);
        f.File("regression.txt", content);
        SectionSpec spec;
        spec.method = 2;
        const auto input = f.Make(f.Section("temperature", spec));
        EXPECT_EQ(StepDates(*input), (Dates{"2001-01-01 24:00", "2001-01-02 24:00", "2001-01-03 24:00"}));
        input->RewindInput();
        input->ReadNextRecord();
        EXPECT_EQ(DateOf(*input), "2001-01-01 24:00");
    }
}

// Method 3 reads stations and a regression file together. The regression file has no record of 2
// January, so after the first read the stations stand at the 2nd and the regression at the 3rd;
// the step must be refused with 52 and not computed from two different days.
TEST(MeteoInputClock, RegressionOfMethod3FollowsTheStations) {
    MeteoFixture f;
    f.File("stations.txt", Stations("2001 01 01 24 1 2 3\n2001 01 02 24 1 2 3\n2001 01 03 24 1 2 3\n"));
    f.File("regression.txt", "jr mo\n2001 1 1 24 0 0 0 0 0 0 0 0 0 0 0\n2001 1 3 24 0 0 0 0 0 0 0 0 0 0 0\n");
    SectionSpec spec;
    spec.method = 3;
    const auto input = f.Make(f.Section("temperature", spec));
    EXPECT_EQ(ThrownCode([&] { input->ReadNextRecord(); }), 52);
    EXPECT_NE(f.diag.Console().find("Date from station/regress file"), std::string::npos);
}

// The result grid is entered in the fixture's table during construction with its name, its file
// and its write code. DeleteModule takes the entry out again, and a construction that fails must
// do so by itself, because the caller then holds no input to release.
TEST(MeteoInput, RegistersItsResultGridAndReleasesItOnFailure) {
    {
        MeteoFixture f;
        f.File("stations.txt", Stations("2001 01 01 24 1 2 3\n"));
        SectionSpec spec;
        spec.writeCode = 1;
        const auto input = f.Make(f.Section("temperature", spec));
        EXPECT_EQ(f.table[5].gridName, "temperature");
        EXPECT_EQ(f.table[5].fileName, "result.asc");
        EXPECT_EQ(f.table[5].writeOnes, 1);
        input->DeleteModule();
        EXPECT_FALSE(f.table[5].gridName.has_value());
    }
    {
        // The start record is missing: nothing the construction registered
        // stays behind.
        MeteoFixture f;
        f.File("stations.txt", Stations("2001 01 02 24 1 2 3\n"));
        // The names are noted before the attempt and compared as a whole afterwards, so an entry
        // left behind in any place of the table is noticed.
        const auto namesBefore = f.GridNames();
        EXPECT_EQ(f.Failure(f.Section("temperature", SectionSpec{})), 51);
        EXPECT_EQ(f.GridNames(), namesBefore);
    }
}

// One row for each way a section can be refused, with the code and a part of the message. Rows
// with -1 are the counterparts that must be accepted; their empty message is found in any text, so
// the check on the console says nothing for them.
TEST(MeteoInputClock, SectionAndConstructionFailures) {
    struct Case {
        const char* what;
        SectionSpec spec;
        const char* variable;
        int code;
        const char* message;
    };
    const Case cases[] = {
        {"blank station line",
         {.stationLines = {""}},
         "temperature",
         49,
         "error reading station data file name nr. 0 for interpolation of temperature"},
        {"two values on the lapse-rate line",
         {.method = 12, .parameterLine = "0.0065 1500"},
         "temperature",
         49,
         "required parameter \"lapse rate\""},
        {"one value on the lapse-rate line", {.method = 12, .parameterLine = "0.0065"}, "temperature", -1, ""},
        {"four regression parameters",
         {.method = 10, .parameterLine = "500 1500 10 1"},
         "temperature",
         49,
         "5 or 6 regression"},
        {"three GIF mapping values",
         {.method = 9, .parameterLine = "8.9e-5 0.07 127"},
         "temperature",
         49,
         "5 GIF-Mapping parameters"},
        {"method 13", {.method = 13}, "temperature", 53, "interpolation method has to range from 1..12 (here: 13)"},
        {"anisotropy ratio 0", {.anisotropy = "0 slope\n0 ratio\n"}, "temperature", 54, "ratio of anisotropy"},
        {"anisotropy slope 91", {.anisotropy = "91 slope\n1 ratio\n"}, "temperature", 54, "anisotropy slope"},
        {"short scenario row",
         {.scenarios = "1 SzenUse\n2 SzenMeth\n1 SzenNum\n1 2 3 4 5\n"},
         "temperature",
         48,
         "scenario-data row 1, column 6"},
        {"two scenario grids",
         {.scenarios = "1 SzenUse\n5 SzenMeth\njan.asc\nfeb.asc\n"},
         "temperature",
         17,
         "scenario grid for month 3 in temperature"},
        {"missing section", {}, "humidity", 17, "[temperature]; (EOF)not found!"},
        {"negative additional columns",
         {.stationLines = {"stations.txt AdditionalColumns=-1"}},
         "temperature",
         17,
         "\"AdditionalColumns=\" in the line of station data file nr. 0"},
        {"additional columns beyond an int",
         {.stationLines = {"stations.txt AdditionalColumns=99999999999"}},
         "temperature",
         17,
         "\"AdditionalColumns=\" in the line of station data file nr. 0"},
        {"unreadable additional columns are none", {.stationLines = {"stations.txt AdditionalColumns=x"}},
         "temperature", -1, ""},
        // The line is called "nodata value", yet it holds the bound N of the
        // valid values -N..N: the marker written there would leave none.
        {"the marker as the bound", {.nodata = "-9999"}, "temperature", 17,
         "line 9: [temperature]: the nodata value -9999 is no bound"},
        {"a bound of 0", {.nodata = "0"}, "temperature", 17, "line 9: [temperature]: the nodata value 0 is no bound"},
    };
    for (const Case& c : cases) {
        MeteoFixture f;
        // Station file and grid list are both written for every case, so a case cannot fail for
        // want of a file it was not meant to test.
        f.File("stations.txt", Stations("2001 01 01 24 1 2 3\n"));
        f.File("grids.txt", "t\nYY MM DD HH 1000\nYY MM DD HH 0\nYY MM DD HH 0\nfree\n2001 01 01 24 a.asc\n");
        // The section is written under the name in the case, but the input asked for is the
        // temperature by default. That is how the case with "humidity" gets a control file that
        // lacks the section looked for.
        EXPECT_EQ(f.Failure(f.Section(c.variable, c.spec)), c.code) << c.what;
        EXPECT_NE(f.diag.Console().find(c.message), std::string::npos) << c.what << "\n" << f.diag.Console();
    }

    // The section breaks off after the name of the statistics file, so the code that belongs on
    // that line is not there. The text is written by hand because Section always builds a whole
    // section.
    MeteoFixture noCode;
    EXPECT_EQ(noCode.Failure("[temperature]\n1\nstations.txt\nregression.txt\nresult.asc\n0\n1.0\nstats.txt\n"), 17);
    EXPECT_NE(noCode.diag.Console().find("name of the statistic result file in "), std::string::npos);

    MeteoFixture noAreas;
    // An empty entry takes the grid of the cell areas out of the table; the section and the
    // station file are in order, so 74 can only come from there.
    noAreas.table[1] = GridEntry{};
    noAreas.File("stations.txt", Stations("2001 01 01 24 1 2 3\n"));
    EXPECT_EQ(noAreas.Failure(noAreas.Section("temperature", SectionSpec{})), 74);
    EXPECT_NE(noAreas.diag.Console().find("Fluvor no longer works without a RelCellArea-Grid."), std::string::npos);
}

TEST(MeteoInputClock, DeleteModuleReportsTheInput) {
    MeteoFixture f;
    f.File("stations.txt", Stations("2001 01 01 24 1 2 3\n"));
    const auto input = f.Make(f.Section("temperature", SectionSpec{}));
    input->DeleteModule();
    EXPECT_NE(f.diag.Console().find("deleting interpolator for temperature"), std::string::npos);
}

}  // namespace
}  // namespace fluvor

namespace fluvor {
namespace {

TEST(ElevationRegression, LeastSquaresLineOfNoisyStations) {
    // All stations below the lower inversion: one line, fitted by least
    // squares, computed here from its closed form.
    const std::vector<std::array<double, 4>> stations = {
        {310, 0, 0, 12.9}, {655, 900, 50, 10.1}, {980, 300, 700, 9.3}, {1420, 50, 400, 5.2}, {1800, 800, 900, 3.6}};
    MeteoFixture f;
    f.File("stations.txt", OneRecord(stations));
    const auto input = f.Make(f.Section("temperature", RegressionSection("3000 4000 100 0 10")));
    input->ComputeElevationRegression(0);
    double mz = 0, mv = 0;
    for (const auto& s : stations) mz += s[0] / 5, mv += s[3] / 5;
    double szz = 0, szv = 0;
    for (const auto& s : stations) szz += (s[0] - mz) * (s[0] - mz), szv += (s[0] - mz) * (s[3] - mv);
    const double slope = szv / szz;
    const double intercept = mv - slope * mz;
    // The lines come back in arrays of four with the height bounds h1 and h2. The fit below the
    // lower inversion is found at index 2, valid from h1 = 0 to h2 = 3000, and the line above it
    // at index 3.
    double h1 = 0, h2 = 0, a[4], b[4];
    input->GetRegressionParameters(1, h1, h2, a, b);
    EXPECT_NEAR(b[2], slope, 1e-9 * std::fabs(slope));
    EXPECT_NEAR(a[2], intercept, 1e-9 * std::fabs(intercept));
    // The upper line is the lower one; they meet at the lower inversion.
    EXPECT_NEAR(b[3], slope, 1e-9 * std::fabs(slope));
    EXPECT_EQ(h1, 0);
    EXPECT_EQ(h2, 3000);
}

TEST(ElevationRegression, TrendPlaneOfMapCoordinatesIsExact) {
    // Altitudes uncorrelated with x and y: the line takes the elevation, the
    // plane of the residuals the trend 0.001 x - 0.002 y, far from the
    // origin of the map.
    const double x0 = 600000, y0 = 5200000;
    // The offsets are taken from x0 and y0, so the expected values stay small numbers although the
    // coordinates are in the millions. At (x0, y0) and elevation 0 the value is just 15.
    const auto value = [&](double z, double x, double y) {
        return 15 - 0.0065 * z + 0.001 * (x - x0) - 0.002 * (y - y0);
    };
    std::vector<std::array<double, 4>> stations;
    // Four corners of a square and its centre. The altitude is 600 m on one diagonal, 400 m on the
    // other and 500 m in the middle, so its sums with x and with y cancel and the fit over the
    // elevation takes up nothing of the trend.
    for (const auto& [sx, sy] : std::vector<std::pair<double, double>>{{-1, -1}, {1, -1}, {-1, 1}, {1, 1}, {0, 0}}) {
        const double z = 500 + 100 * sx * sy, x = x0 + 5000 * sx, y = y0 + 5000 * sy;
        stations.push_back({z, x, y, value(z, x, y)});
    }
    MeteoFixture f;
    f.File("stations.txt", OneRecord(stations));
    const auto input = f.Make(f.Section("temperature", RegressionSection("3000 4000 100 0 10")));
    input->ComputeElevationRegression(0);
    // Neither point is tested at a station's own altitude, so the line and the plane must both be
    // right. The first gives 15 - 5.2 + 1.234 + 8.642 = 19.676.
    for (const auto& [x, y, z] : std::vector<std::array<double, 3>>{{x0 + 1234, y0 - 4321, 800}, {x0, y0, 0}})
        EXPECT_NEAR(input->EvaluateRegression(x, y, z), value(z, x, y), 1e-9 * std::fabs(value(z, x, y)));
}

TEST(ElevationRegression, HeightClassesAndTheirDegenerateCases) {
    struct Case {
        const char* what;
        std::vector<std::array<double, 4>> stations;
        std::string line;
        // Expected value at elevations 0, 500, 1500, 2500.
        std::array<double, 4> expected;
    };
    // In the first case the stations at 1500, 2000 and 2500 m lie on 7 - 0.002 z, which is 5 at
    // 1000 m, the value of the single station there: the result is 5 up to 1000 m, then 4 at 1500
    // and 2 at 2500. Stations without a value take no part, and when none is left the result is
    // the marker -10000.
    const Case cases[] = {
        // One station at the inversion (the next one up has no value, so it
        // joins no class) and a line above it: the station's class is the
        // constant of its value, which the upper line meets at 1000.
        {"a point on the class boundary",
         {{1000, 0, 0, 5}, {1200, 5, 0, -99999}, {1500, 10, 0, 4}, {2000, 20, 0, 3}, {2500, 30, 0, 2}},
         "1000 3000 100 0 10",
         {5, 5, 4, 2}},
        {"no valid station at all: no regression",
         {{500, 0, 0, -99999}, {900, 10, 0, -99999}},
         "1000 3000 100 0 10",
         {-10000, -10000, -10000, -10000}},
        {"one station: its value everywhere", {{500, 0, 0, 7}}, "1000 3000 100 0 10", {7, 7, 7, 7}},
        {"a fixed lapse rate above the break",
         {{200, 0, 0, 10}, {400, 10, 0, 8}, {600, 20, 0, 6}},
         "1000 3000 100 0 10 0.002",
         // The line 12 - 0.01 z up to the break at the inversion, 2 there,
         // then 0.002 per m.
         {12, 7, 2 + 0.002 * 500, 2 + 0.002 * 1500}},
    };
    for (const Case& c : cases) {
        MeteoFixture f;
        f.File("stations.txt", OneRecord(c.stations));
        const auto input = f.Make(f.Section("temperature", RegressionSection(c.line)));
        input->ComputeElevationRegression(0);
        const double z[] = {0, 500, 1500, 2500};
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(input->EvaluateRegression(-9999, -9999, z[k]), c.expected[k], 1e-9) << c.what << " z " << z[k];
    }
}

TEST(ElevationRegression, ARecordWithoutOneOfItsInterceptsHasNoRegression) {
    // Record 1: 10 - 0.001 z below 1000 m, 12 - 0.003 z up to 2000 m, 8 -
    // 0.001 z above; no trend plane. Record 2 is another regression with one
    // intercept missing: the first one stands in for it.
    const double z[] = {500, 1500, 2500};
    // The two regressions are far enough apart to tell which one was used: at 500, 1500 and 2500 m
    // the first gives 9.5, 7.5 and 5.5, the second 10, 7 and 4.
    const double first[] = {10 - 0.001 * 500, 12 - 0.003 * 1500, 8 - 0.001 * 2500};
    const double second[] = {11 - 0.002 * 500, 13 - 0.004 * 1500, 9 - 0.002 * 2500};
    const struct {
        const char* what;
        const char* a1;
        const char* a2;
        const char* a3;
        const double* expected;
    } cases[] = {
        {"every intercept", "11", "13", "9", second},
        {"a1 -9999", "-9999", "13", "9", first},
        {"a2 -9999", "11", "-9999", "9", first},
        {"a3 -9999", "11", "13", "-9999", first},
        {"a2 below -N", "11", "-10000", "9", first},
        {"a3 the run's no-data value", "11", "13", "-3333", first},
    };
    for (const auto& c : cases) {
        MeteoFixture f;
        // The run's no-data value is set to a number of its own, so that three kinds of missing
        // intercept can be told apart: the fixed -9999, a value below -N, and -3333.
        f.context.nodata = -3333;
        f.File("regression.txt", std::string("jr mo\n2001 1 1 24 10 -0.001 1000 12 -0.003 2000 8 -0.001 -99999 0 0\n") +
                                     "2001 1 2 24 " + c.a1 + " -0.002 1000 " + c.a2 + " -0.004 2000 " + c.a3 +
                                     " -0.002 -99999 0 0\n");
        SectionSpec spec;
        spec.method = 2;
        const auto input = f.Make(f.Section("temperature", spec));
        input->ReadNextRecord();
        // The input has moved on to the second record even where that record has no regression of
        // its own: the date is that of 2 January while the parameters are still those of the day
        // before.
        ASSERT_EQ(DateOf(*input), "2001-01-02 24:00") << c.what;
        // The coordinates are given as the run's no-data value; the records have no trend plane,
        // so the result depends on the elevation alone. The height bounds 1000 and 2000 put one
        // point into each of the three lines.
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(input->EvaluateRegression(-3333, -3333, z[k]), c.expected[k], 1e-12) << c.what << " z " << z[k];
    }
}

// Methods 2 and 3 read a regression file and are refused with 1302 at steps of 30 minutes. Method
// 11 fits its regression to the stations of each record and works at such steps, given its
// parameters in place of the file.
TEST(ElevationRegression, RegressionFilesNeedHourlySteps) {
    // A step of 0 is one the control file does not give: its hourly data set it.
    const struct {
        int method, minutes, code;
    } cases[] = {{3, 30, 1302}, {2, 30, 1302}, {11, 30, -1}, {3, 0, -1}, {2, 60, -1}};
    for (const auto& [method, minutes, code] : cases) {
        MeteoFixture f;
        f.context.minutesPerStep = minutes;
        f.File("stations.txt", Stations("2001 01 01 24 1 2 3\n"));
        f.File("regression.txt", "jr mo\n2001 1 1 24 1 0 0 1 0 0 1 0 -99999 0 0\n");
        SectionSpec spec;
        spec.method = method;
        if (method == 11) spec.parameterLine = "1000 2000 100 0 10";
        WriteFile(f.context.controlFilePath, f.Section("temperature", spec));
        int errorCode = -1;
        // The input is built as a temporary inside the lambda, since only the outcome of the
        // construction matters here; when it succeeds the object is gone again at the end of the
        // statement.
        EXPECT_EQ(ThrownCode([&] { meteointerpol(errorCode, f.context, nullptr, 200, "temperature", 5); }), code)
            << method << " " << minutes;
        if (code == 1302) {
            EXPECT_NE(f.diag.Console().find("does not work for time steps less than one hour"), std::string::npos);
        }
    }
}

// The value at a point in a run of one process, which holds every cell.
double ValueAtPoint(meteointerpol& input, double x, double y, double z) {
    double cell = 0;
    // The cell is asked for first, because its value is an input of the second call: methods that
    // read whole grids take the point from the cell. Where the process does not hold the cell, a
    // null pointer is passed and not the 0 that cell starts with.
    const bool held = input.HeldCellValueAtPoint(x, y, z, cell);
    return input.GetValueAtPoint(x, y, z, held ? &cell : nullptr);
}

TEST(ValueAtPoint, EachMethodWithItsPostProcessing) {
    // The three stations of Stations(): altitudes 512, 1020, 760 at x 100,
    // 200, 300 and y 10, 20, 30; limits -100 and 100.
    const double sx[] = {100, 200, 300}, sy[] = {10, 20, 30}, sz[] = {512, 1020, 760};
    const auto idw = [&](const std::array<double, 3>& v, double x, double y) {
        double sw = 0, sv = 0;
        for (int i = 0; i < 3; ++i) {
            double d2 = (sx[i] - x) * (sx[i] - x) + (sy[i] - y) * (sy[i] - y);
            // A point on a station has distance 0, which would divide by zero. It is counted with
            // a squared distance of 1, so the station dominates but the others still take part: at
            // station 2 they have a weight of 1/10100 each.
            if (d2 == 0) d2 = 1;
            sw += 1 / d2;
            sv += v[i] / d2;
        }
        return sv / sw;
    };
    const auto line = [](double z) { return 15 - 0.0065 * z; };
    // The second set lies exactly on a line over the altitude, so the fitted regression must give
    // that line back at any elevation: 9.8 at 800 m.
    const std::array<double, 3> plain = {1, 2, 3}, onLine = {line(sz[0]), line(sz[1]), line(sz[2])};
    struct Case {
        const char* what;
        int method;
        std::string parameterLine;
        std::array<double, 3> values;
        double scaling;
        double x, y, z;
        double expected;
    };
    const std::string regression = "3000 4000 100 0 10";
    // The nearest station to (190, 21) is the second, at a squared distance of 101. In the last
    // case its value 2 is carried from 1020 m up to 1520 m, giving 2 - 3.25 = -1.25. A point
    // without a value stays at -10000 although that is below the lower limit: the limits apply to
    // values only.
    const Case cases[] = {
        {"inverse distances", 1, "none", plain, 1, 150, 15, 600, idw(plain, 150, 15)},
        {"scaled", 1, "none", plain, 2.5, 150, 15, 600, 2.5 * idw(plain, 150, 15)},
        {"on a station", 1, "none", plain, 1, 200, 20, 0, idw(plain, 200, 20)},
        {"nearest station", 4, "none", plain, 1, 190, 21, 0, 2},
        {"above the upper limit", 4, "none", {150, 2, 3}, 1, 110, 10, 0, 100},
        {"below the lower limit", 4, "none", {-150, 2, 3}, 1, 110, 10, 0, -100},
        {"no value: missing, not limited", 1, "none", {-99999, -99999, -99999}, 1, 150, 15, 0, -10000},
        {"regression", 10, regression, onLine, 1, 250, 25, 800, line(800)},
        {"regression and inverse distances", 11, regression, onLine, 1, 250, 25, 800,
         0.5 * line(800) + 0.5 * idw(onLine, 250, 25)},
        {"a single station: its value everywhere", 11, regression, {-99999, 4, -99999}, 1, 250, 25, 800, 4},
        {"nearest station at the point's elevation", 12, "-0.0065", plain, 1, 190, 21, 1520, 2 - 0.0065 * 500},
    };
    for (const Case& c : cases) {
        MeteoFixture f;
        f.OneRow(4, 100);
        std::ostringstream record;
        // Written with 17 digits so that the input reads back the same doubles the expected values
        // are computed from; a rounded record would spoil the comparison to 1e-9.
        record.precision(17);
        record << "2001 01 01 24 " << c.values[0] << ' ' << c.values[1] << ' ' << c.values[2] << '\n';
        f.File("stations.txt", Stations(record.str()));
        SectionSpec spec;
        spec.method = c.method;
        spec.parameterLine = c.parameterLine;
        std::string text = f.Section("temperature", spec);
        std::ostringstream scaling;
        scaling << c.scaling;
        text.replace(text.find("1.0 scaling"), 3, scaling.str());
        const auto input = f.Make(text);
        // No step is computed in this test, so the regression that methods 10 and 11 evaluate has
        // to be fitted here before the value at the point is asked for. The other methods work
        // from the station values directly.
        if (c.method >= 10 && c.method <= 11) input->ComputeElevationRegression(0);
        EXPECT_NEAR(ValueAtPoint(*input, c.x, c.y, c.z), c.expected, 1e-9) << c.what;
    }
}

TEST(ValueAtPoint, PointsOutsideTheGridTakeTheNearestEdgeCell) {
    // A grid read per step: the value at a point is that of its cell. Three
    // rows and four columns of 100 m from (1000, 2000); the cell in row r and
    // column c holds 10 r + c.
    MeteoFixture f;
    // The corner at (1000, 2000) is the lower left one, and rows count from the top: the grid
    // reaches up to y = 2300. The point (1150, 2250) is therefore in row 1, column 2 and has the
    // value 12.
    f.context.nodata = -9999;
    f.context.nrows = 3;
    f.context.ncols = 4;
    f.context.firstOwnRow = 1;
    f.context.lastOwnRow = 3;
    f.context.xll = 1000;
    f.context.yll = 2000;
    f.context.cellsize = 100;
    f.File("grids.txt", "title\nYY MM DD HH 100\nYY MM DD HH 1000\nYY MM DD HH 2000\nfree\n2001 01 01 24 a.asc\n");
    SectionSpec spec;
    spec.method = 9;
    spec.stationLines = {"grids.txt"};
    spec.parameterLine = "8.916787e-5 0.0767528404 127 6.00e-006 0.098";
    const auto input = f.Make(f.Section("precipitation", spec), "precipitation");
    // The input's own result grid is filled by hand, so no grid file needs to be read. Beyond an
    // edge the row or column stops at the last one: (900, 2050) is left of column 1 in row 3 and
    // gives 31, and (1600, 2500) gives the upper right cell, 14.
    double** grid = f.table[5].grid;
    ASSERT_NE(grid, nullptr);
    for (int r = 1; r <= 3; ++r)
        for (int c = 1; c <= 4; ++c) grid[r][c] = 10 * r + c;
    const struct {
        const char* what;
        double x, y, expected;
    } cases[] = {
        {"inside", 1150, 2250, 12},      {"left", 900, 2050, 31},         {"below", 1350, 1900, 34},
        {"right and above", 1600, 2500, 14}, {"left and below", 500, 1000, 31},
    };
    for (const auto& c : cases) EXPECT_EQ(ValueAtPoint(*input, c.x, c.y, 0), c.expected) << c.what;
}

TEST(ValueAtPoint, LapseRateLineOfOneValueOrThreeWithOrWithoutItsWord) {
    // Method 12 at two points: A beside station 1 (0 at 512 m) at 1512 m and
    // B beside station 2 (2 at 1020 m) at 2020 m. Lapse rate 0.0005; with
    // an inversion at 1500 m the rate above it is 0.004. "P-type" keeps the
    // 0 of station 1 at 0.
    const double lapse = 0.0005, inversion = 1500, upper = 0.004;
    // Without an inversion both points lie 1000 m above their station, so the rate adds 0.5 to
    // each: 0.5 and 2.5.
    const std::array<double, 2> plain = {(1512 - 512) * lapse, 2 + (2020 - 1020) * lapse};
    // The way up is split at 1500 m. Point A gains 988 m at 0.0005 and 12 m at 0.004, together
    // 0.542; point B has 2 + 480 m at 0.0005 + 520 m at 0.004 = 4.32.
    const std::array<double, 2> inverted = {(inversion - 512) * lapse + (1512 - inversion) * upper,
                                            2 + (inversion - 1020) * lapse + (2020 - inversion) * upper};
    // The switch changes point A alone, whose station reports 0. The station of point B reports 2
    // and gets its full increase, so dry and wet stations are treated differently within one
    // record.
    const std::array<double, 2> plainDry = {0, plain[1]}, invertedDry = {0, inverted[1]};
    struct Case {
        const char* line;
        std::array<double, 2> expected;
    };
    // The two optional numbers count as not given when both are -9999. The switch is found behind
    // a blank or a tab, in brackets and with more letters attached, while other words behind the
    // numbers, such as "lapse rate", change nothing.
    const Case cases[] = {
        {"0.0005", plain},
        {"0.0005 P-type", plainDry},
        {"0.0005 -9999 -9999 P-type", plainDry},
        {"0.0005 1500 0.004", inverted},
        {"0.0005 1500 0.004 P-type", invertedDry},
        {"0.0005 rain(P-type) no rain stays no rain", plainDry},
        {"0.0005\tP-type", plainDry},
        {"0.0005 1500 0.004 P-type_precipitation", invertedDry},
        {"0.0005 lapse rate", plain},
        {"0.0005 1500 0.004 lapse rate", inverted},
    };
    for (const Case& c : cases) {
        MeteoFixture f;
        f.OneRow(4, 100);
        f.File("stations.txt", Stations("2001 01 01 24 0 2 3\n"));
        SectionSpec spec;
        spec.method = 12;
        spec.parameterLine = c.line;
        const auto input = f.Make(f.Section("precipitation", spec), "precipitation");
        EXPECT_NEAR(ValueAtPoint(*input, 100, 10, 1512), c.expected[0], 1e-12) << c.line;
        EXPECT_NEAR(ValueAtPoint(*input, 200, 20, 2020), c.expected[1], 1e-12) << c.line;
    }
    // Neither one value nor three.
    for (const char* line : {"", "P-type", "0.0005 1500", "0.0005 1500 P-type", "P-type 0.0005"}) {
        MeteoFixture f;
        f.File("stations.txt", Stations("2001 01 01 24 0 2 3\n"));
        SectionSpec spec;
        spec.method = 12;
        spec.parameterLine = line;
        // A second number without a third is refused and not taken for a plain lapse rate, and a
        // line that begins with the word has no first number. All of these end in 49 at
        // construction.
        EXPECT_EQ(f.Failure(f.Section("precipitation", spec), "precipitation"), 49) << line;
        EXPECT_NE(f.diag.Console().find("error reading the required parameter \"lapse rate\" and/or optional "
                                        "parameters inversion_hight and fix upper lapse rate for interpolation of "
                                        "precipitation"),
                  std::string::npos)
            << line << "\n"
            << f.diag.Console();
    }
}

}  // namespace
}  // namespace fluvor

namespace fluvor {
namespace {

using test::MeteoFixture;
using test::OneRecord;
using test::SectionSpec;
using test::ThrownCode;
using test::WriteFile;

TEST(InterpolationStep, AFewRowsWeighingManyStationsAreSharedAmongTheThreads) {
    // Eight rows of five cells on a team of four. A cell of the inverse
    // distances or of the nearest station weighs every station: 2 000
    // stations make 80 000 weighed, work for every thread, and each thread
    // takes two rows of its own. A cell of a regression or of a value common
    // to all stations costs the same whatever their number (method 12 still
    // looks for the nearest station), and three stations leave the rows on
    // one thread. Shared or not, the grid is that of one thread.
    constexpr int kRows = 8, kCols = 5;
    // The last field is the number of threads the rows should be shared among. It follows from the
    // work: 40 cells times 2000 stations are 80000 weighings, with three stations only 120.
    struct Case {
        const char* what;
        int method;
        std::string parameterLine;
        int stations;
        bool common;
        int threads;
    };
    const std::string regression = "3000 4000 100 0 10";
    const Case cases[] = {
        {"inverse distances", 1, "none", 2000, false, 4},
        {"nearest station", 4, "none", 2000, false, 4},
        {"regression and inverse distances", 11, regression, 2000, false, 4},
        {"nearest station at the cell's elevation, a common value", 12, "-0.0065", 2000, true, 4},
        {"inverse distances of three stations", 1, "none", 3, false, 1},
        {"inverse distances of a common value", 1, "none", 2000, true, 1},
        {"regression", 10, regression, 2000, false, 1},
    };
    // Rows 0..kRows, columns 0..kCols, value(r, c) in the cells.
    struct Grid {
        explicit Grid(const std::function<double(int, int)>& value) {
            for (int r = 0; r <= kRows; ++r)
                for (int c = 0; c <= kCols; ++c) cells.push_back(value(r, c));
            // The row pointers are taken in a loop of their own after all cells are in place,
            // because a growing vector moves its elements and would leave earlier pointers behind.
            // For the same reason a Grid must not be copied: the copy's rows would still point
            // into the original.
            for (int r = 0; r <= kRows; ++r) rows.push_back(cells.data() + r * (kCols + 1));
        }
        std::vector<double> cells;
        std::vector<double*> rows;
    };
    Grid zones([](int, int) { return 1.0; }), dem([](int r, int c) { return 400.0 + 20 * r + 7 * c; });
    // Centres of 100 m cells: x runs from 50 to 450, and y falls from 750 in row 1 to 50 in row 8.
    // Row and column 0 only fill the places in front of the first cell, as the grids count from 1.
    Grid x([](int, int c) { return 100.0 * c - 50; }), y([](int r, int) { return 100.0 * (kRows - r) + 50; });
    // The thread setting belongs to the whole process, not to this test, so it is kept here and
    // put back at the end for the tests that run afterwards.
    const int team = omp_get_max_threads();
    for (const Case& c : cases) {
        MeteoFixture f;
        f.OneRow(kCols, 100);
        f.context.nrows = f.context.lastOwnRow = kRows;
        f.table[1].grid = zones.rows.data();
        const std::pair<const char*, Grid*> grids[] = {{"elevation", &dem}, {"CoordX", &x}, {"CoordY", &y}};
        for (int i = 0; i < 3; ++i) {
            f.table[i + 2].gridName = f.table[i + 2].fileName = grids[i].first;
            f.table[i + 2].grid = grids[i].second->rows.data();
        }
        std::vector<std::array<double, 4>> stations;
        for (int i = 0; i < c.stations; ++i)
            stations.push_back({500.0 + i % 700, 37.0 * i, 11.0 * (i % 97), c.common ? 5.0 : i % 13});
        f.File("stations.txt", OneRecord(stations));
        SectionSpec spec;
        spec.method = c.method;
        spec.parameterLine = c.parameterLine;
        WriteFile(f.context.controlFilePath, f.Section("temperature", spec));
        int errorCode = -1;
        meteointerpol input(errorCode, f.context, nullptr, 200, "temperature", 6);
        ASSERT_EQ(errorCode, 0) << c.what << "\n" << f.diag.Console();
        // The start record is read without looking for a common value; the
        // records after it are looked at.
        input.RefreshCommonValue(0);
        // The team size must be set before the shares are asked for, because they are cut for the
        // threads that are available.
        omp_set_num_threads(4);
        const RowShares share = input.CellShare();
        ASSERT_EQ(share.Count(), c.threads) << c.what;
        // Walks through the shares to see that they cover rows 1 to 8 one after another. A gap
        // would leave rows without a result, an overlap would let two threads write the same
        // cells, and the count must end one past the last row.
        int next = 1;
        for (int k = 0; k < share.Count(); ++k) {
            EXPECT_EQ(share.First(k), next) << c.what << " share " << k;
            EXPECT_GE(share.Last(k), share.First(k)) << c.what << " share " << k;
            next = share.Last(k) + 1;
        }
        EXPECT_EQ(next, kRows + 1) << c.what;
        std::vector<double> results[2];
        // The same step is computed with four threads and then with one, on the same input. The
        // results of the four go to the first place and those of the single thread to the second.
        for (int threads : {4, 1}) {
            omp_set_num_threads(threads);
            if (c.method == 10 || c.method == 11) input.ComputeElevationRegression(0);
            input.InterpolateStep(0, 24, 1, 1, 2001);
            std::vector<double>& grid = results[threads == 1 ? 1 : 0];
            // Only the cells themselves are copied, columns 1 to kCols; the end pointer stands one
            // past the last of them.
            for (int r = 1; r <= kRows; ++r) grid.insert(grid.end(), input.result[r] + 1, input.result[r] + kCols + 1);
        }
        // Compared without a tolerance: sharing the rows may change who computes a cell, but not
        // the order in which its stations are added up, so not even the last digit may differ.
        EXPECT_EQ(results[0], results[1]) << c.what;
    }
    omp_set_num_threads(team);
}

TEST(InterpolationStep, AMissingValueStaysMissingThroughThePostProcessing) {
    // Two cells of 1 km at (500, 500) and (1500, 500); two stations 20 m and
    // 40 m from the first, 1 km from the second, beyond the maximum distance
    // of 100 m. The first cell is the inverse squared distances of 2 and 4,
    // post-processed; the second has no value, and each of these steps would
    // turn its marker -10000 into -5000.
    const double idw = (2.0 / 400 + 4.0 / 1600) / (1.0 / 400 + 1.0 / 1600);
    // Each case switches on one kind of post-processing and leaves the others without effect, so a
    // marker that was changed can be traced to its cause.
    struct Case {
        const char* what;
        double scaling;
        double lower;
        std::string scenarios;
        double gridFactor;  // 0: no scaling grid
        double first;
        const char* nodata = "9999";
        // The marker of a missing value: -N - 1.
        double missing = -10000;
    };
    // One scenario record: x, y and a factor of 0.5 in every month.
    std::string halfInEveryMonth = "1 SzenUse\n2 SzenMeth\n1 SzenNum\n0 0";
    // Twelve factors, one a month, behind the coordinates of the record: with fewer the scenario
    // row would be refused as too short, and the same factor throughout makes the result
    // independent of the date.
    for (int month = 1; month <= 12; ++month) halfInEveryMonth += " 0.5";
    halfInEveryMonth += "\n";
    const Case cases[] = {
        {"lower limit and its replacement", 1, -5000, "0 SzenUse\n", 0, idw},
        {"scaling factor", 0.5, -1e9, "0 SzenUse\n", 0, 0.5 * idw},
        {"scenario factor", 1, -1e9, halfInEveryMonth, 0, 0.5 * idw},
        {"scaling grid", 1, -1e9, "0 SzenUse\n", 0.5, 0.5 * idw},
        // -N - 1 rounds to -N: the marker is a value the bound lets through.
        {"a nodata value beyond the marker's precision", 1, -5000, "0 SzenUse\n", 0, idw, "1e300", -1e300},
    };
    for (const Case& c : cases) {
        MeteoFixture f;
        f.OneRow(2, 1000);
        TwoCells zones(1, 1), dem(500, 500), x(500, 1500), y(500, 500), factors(c.gridFactor, c.gridFactor);
        f.table[1].grid = zones.get();
        const std::pair<const char*, TwoCells*> grids[] = {
            {"elevation", &dem}, {"CoordX", &x}, {"CoordY", &y}, {"ScalingGrid_temperature", &factors}};
        // The fourth grid, which holds the scaling factors, is entered only in the case that uses
        // it. The input looks grids up by name, so an entry with factor 0 would not be the same as
        // having none.
        for (int i = 0; i < (c.gridFactor > 0 ? 4 : 3); ++i) {
            f.table[i + 2].gridName = f.table[i + 2].fileName = grids[i].first;
            f.table[i + 2].grid = grids[i].second->get();
        }
        f.File("stations.txt", OneRecord({{500, 500, 520, 2}, {500, 500, 540, 4}}));
        SectionSpec spec;
        spec.scenarios = c.scenarios;
        std::string text = f.Section("temperature", spec);
        std::ostringstream settings;
        settings << c.scaling << " scaling";
        text.replace(text.find("1.0 scaling"), 11, settings.str());
        text.replace(text.find("50000 maximum"), 5, "100");
        text.replace(text.find("9999 nodata"), 4, c.nodata);
        const std::string limits = "-100 lower\n-100 lower replacement\n";
        settings.str("");
        settings << c.lower << " lower\n" << c.lower << " lower replacement\n";
        // The lower limit and its replacement are exchanged together. With -5000 the marker -10000
        // lies below the limit, so a limit applied to a cell without a value would write -5000
        // into it; with -1e9 the limit has no effect.
        text.replace(text.find(limits), limits.size(), settings.str());
        WriteFile(f.context.controlFilePath, text);
        int errorCode = -1;
        meteointerpol input(errorCode, f.context, nullptr, 200, "temperature", 6);
        ASSERT_EQ(errorCode, 0) << c.what << "\n" << f.diag.Console();
        // The step ends with 75 because one cell has no value, but the grid has been filled and
        // post-processed by then, so both cells can still be examined.
        EXPECT_EQ(ThrownCode([&] { input.InterpolateStep(0, 24, 1, 1, 2001); }), 75) << c.what;
        EXPECT_NEAR(input.result[1][1], c.first, 1e-12 * idw) << c.what;
        EXPECT_EQ(input.result[1][2], c.missing) << c.what;
        EXPECT_NE(f.diag.Console().find("temperature on 01.01.2001 24:00: 1 cell(s) without a valid value"),
                  std::string::npos)
            << c.what << "\n" << f.diag.Console();
    }
}

TEST(InterpolationStep, OnlyACellWithoutAValueCountsAsMissing) {
    // The two cells of the test above. A value the post-processing takes
    // below -N is still a value; an input of irrigation amounts irrigates a
    // cell that no station reaches with nothing.
    const double idwFirst = (2.0 / 400 + 4.0 / 1600) / (1.0 / 400 + 1.0 / 1600);
    const double d1 = std::hypot(1000.0, 20.0), d2 = std::hypot(1000.0, 40.0);
    // Both stations are about 1 km from the second cell and weigh nearly the same, so its value is
    // close to the mean of 2 and 4.
    const double idwSecond = (2.0 / (d1 * d1) + 4.0 / (d2 * d2)) / (1.0 / (d1 * d1) + 1.0 / (d2 * d2));
    struct Case {
        const char* what;
        const char* maxDistance;
        bool takeZero;
        double first, second;
    };
    // N = 5, scaling -3: both values below -5.
    const Case cases[] = {
        {"values the scaling takes below -N", "50000", false, -3 * idwFirst, -3 * idwSecond},
        {"irrigation amounts out of reach", "100", true, -3 * idwFirst, 0},
    };
    for (const Case& c : cases) {
        MeteoFixture f;
        f.OneRow(2, 1000);
        TwoCells zones(1, 1), dem(500, 500), x(500, 1500), y(500, 500);
        f.table[1].grid = zones.get();
        const std::pair<const char*, TwoCells*> grids[] = {{"elevation", &dem}, {"CoordX", &x}, {"CoordY", &y}};
        for (int i = 0; i < 3; ++i) {
            f.table[i + 2].gridName = f.table[i + 2].fileName = grids[i].first;
            f.table[i + 2].grid = grids[i].second->get();
        }
        f.File("stations.txt", OneRecord({{500, 500, 520, 2}, {500, 500, 540, 4}}));
        std::string text = f.Section("temperature", SectionSpec{});
        text.replace(text.find("1.0 scaling"), 11, "-3 scaling");
        text.replace(text.find("50000 maximum"), 5, c.maxDistance);
        // With N = 5 the station values 2 and 4 are valid, but the scaled results are not within
        // the bound: 2.4 times -3 is -7.2. Judging a cell by its final value would count both as
        // missing, so whether it has a value must be known from before the scaling.
        text.replace(text.find("9999 nodata"), 4, "5");
        const std::string limits = "-100 lower\n-100 lower replacement";
        text.replace(text.find(limits), limits.size(), "-1e9 lower\n-1e9 lower replacement");
        WriteFile(f.context.controlFilePath, text);
        int errorCode = -1;
        meteointerpol input(errorCode, f.context, nullptr, 200, "temperature", 6);
        ASSERT_EQ(errorCode, 0) << c.what << "\n" << f.diag.Console();
        // Set between construction and the step. The cell out of reach then holds 0, is not
        // counted as missing, and the step passes where it would otherwise end with 75.
        if (c.takeZero) input.SetCellsWithoutValueTakeZero();
        // -1: nothing thrown.
        EXPECT_EQ(ThrownCode([&] { input.InterpolateStep(0, 24, 1, 1, 2001); }), -1) << c.what << "\n"
                                                                                   << f.diag.Console();
        EXPECT_NEAR(input.result[1][1], c.first, 1e-12 * idwFirst) << c.what;
        EXPECT_NEAR(input.result[1][2], c.second, 1e-12 * idwFirst) << c.what;
    }
}

}  // namespace
}  // namespace fluvor
