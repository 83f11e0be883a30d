// A record without a value (a station feed that fails for some steps) stands
// for the last record of its file with a value: the step is computed as if
// that record had been written again, so the result grid is the raw values
// post-processed once, whatever other models did to the grid in between; the
// record is part of the state a run hands on. And the common value of a
// record reaches only as far as the method's maximum distance.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "meteo/meteointerpol.h"
#include "unit/meteo/meteo_input_fixture.h"

namespace fluvor {
namespace {

using test::MeteoFixture;
using test::SectionSpec;
using test::ThrownCode;
using test::TwoCells;
using test::WriteFile;


// Two cells of 1 km at (500, 500) and (1500, 500), elevation 500, in zone 1,
// and a section whose station and regression files lie in the test's
// directory: scaling 2, limits -100 and 100, bound N, maximum distance.
struct TwoCellInput {
    TwoCellInput(const SectionSpec& spec, const std::string& stations, const std::string& regression,
                 const std::string& bound = "9999", const std::string& maxDistance = "50000") {
        f.OneRow(2, 1000);
        f.SetStart(2001, 1, 1, 1, 0);
        f.table[1].grid = zones.get();
        const std::pair<const char*, TwoCells*> grids[] = {{"elevation", &dem}, {"CoordX", &x}, {"CoordY", &y}};
        for (int i = 0; i < 3; ++i) {
            f.table[i + 2].gridName = f.table[i + 2].fileName = grids[i].first;
            f.table[i + 2].grid = grids[i].second->get();
        }
        f.File("stations.txt", stations);
        f.File("regression.txt", regression);
        std::string text = f.Section("temperature", spec);
        text.replace(text.find("1.0 scaling"), 11, "2 scaling");
        text.replace(text.find("9999 nodata"), 4, bound);
        text.replace(text.find("50000 maximum"), 5, maxDistance);
        section = text;
    }
    std::unique_ptr<meteointerpol> Make() {
        WriteFile(f.context.controlFilePath, section);
        int errorCode = -1;
        auto input = std::make_unique<meteointerpol>(errorCode, f.context, nullptr, 200, "temperature", 6);
        EXPECT_EQ(errorCode, 0) << f.diag.Console();
        return input;
    }
    MeteoFixture f;
    TwoCells zones{1, 1}, dem{500, 500}, x{500, 1500}, y{500, 500};
    std::string section;
};

// Two stations 20 m and 40 m north of the first cell (altitudes 400 and
// 600), with hourly records from 01:00; the values of each hour. The fifth
// line names the stations when it holds a word for each.
std::string TwoStations(const std::vector<std::array<double, 2>>& hours, const std::string& fifth = "names") {
    std::string text = "title\nYY MM DD HH 400 600\nYY MM DD HH 500 500\nYY MM DD HH 520 540\n" + fifth + "\n";
    for (std::size_t h = 0; h < hours.size(); ++h) {
        char line[128];
        std::snprintf(line, sizeof line, "2001 01 01 %02zu %.17g %.17g\n", h + 1, hours[h][0], hours[h][1]);
        text += line;
    }
    return text;
}

// A regression record of hour h: constant value a below, between and above
// the inversions; the trend plane's constant c0.
std::string RegressionRecord(int h, double a, double c0 = -9999) {
    char line[160];
    std::snprintf(line, sizeof line, "2001 1 1 %d %.17g 0 1000 %.17g 0 2000 %.17g 0 %.17g 0 0\n", h, a, a, a, c0);
    return line;
}

TEST(LastRecord, ARecordWithoutAValueRepeatsTheLastOneRawPostProcessedOnce) {
    // Hour 1 has values, hours 2 to 4 none. After every step the grid is
    // changed as other models change it (a correction in place, an amount
    // added): the next step must not take that up, and must not scale the
    // scaled values again. Scaling 2: every step gives twice the values of
    // hour 1.
    const double idw = (2.0 / 400 + 4.0 / 1600) / (1.0 / 400 + 1.0 / 1600);
    const double d1 = std::hypot(1000.0, 20.0), d2 = std::hypot(1000.0, 40.0);
    const double idwFar = (2.0 / (d1 * d1) + 4.0 / (d2 * d2)) / (1.0 / (d1 * d1) + 1.0 / (d2 * d2));
    const std::string stations = TwoStations({{2, 4}, {-9999, -9999}, {-10000, 1e6}, {-9999, -9999}});
    const std::string regressionOut =
        "jr mo\n" + RegressionRecord(1, 5) + RegressionRecord(2, -9999) + RegressionRecord(3, -9999, 3) +
        RegressionRecord(4, -1e7);
    struct Case {
        const char* what;
        int method;
        std::string parameterLine;
        const char* bound;
        // Both cells in hour 1, before the scaling; NaN: checked against the
        // first step only.
        double first, second;
    };
    const double any = std::nan("");
    const Case cases[] = {
        {"inverse distances", 1, "", "9999", idw, idwFar},
        {"inverse distances, N = 999", 1, "", "999", idw, idwFar},
        {"nearest station", 4, "", "9999", 2, 2},
        {"nearest station with a lapse rate", 12, "-0.01 lapse rate", "9999", 2 - 0.01 * 100, 2 - 0.01 * 100},
        {"regression of the stations", 10, "450 550 100 0 10", "9999", any, any},
        // -9999 as the regression (or as its trend plane's constant) is
        // missing whatever N, as the run's no-data value is.
        {"regression file, N = 9999", 2, "regression.txt", "9999", 5, 5},
        {"regression file, N = 999", 2, "regression.txt", "999", 5, 5},
        {"regression file, N = 1e6", 2, "regression.txt", "1e6", 5, 5},
    };
    for (const Case& c : cases) {
        SectionSpec spec;
        spec.method = c.method;
        if (!c.parameterLine.empty()) spec.parameterLine = c.parameterLine;
        TwoCellInput cells(spec, stations, regressionOut, c.bound);
        auto input = cells.Make();
        std::array<double, 2> firstStep{};
        for (int hour = 1; hour <= 4; ++hour) {
            ASSERT_EQ(ThrownCode([&] { input->InterpolateStep(0, hour, 1, 1, 2001); }), -1)
                << c.what << " hour " << hour << "\n"
                << cells.f.diag.Console();
            const std::array<double, 2> got = {input->result[1][1], input->result[1][2]};
            if (hour == 1) {
                firstStep = got;
                if (!std::isnan(c.first)) {
                    EXPECT_NEAR(got[0], 2 * c.first, 1e-12) << c.what;
                    EXPECT_NEAR(got[1], 2 * c.second, 1e-12) << c.what;
                }
            } else {
                EXPECT_EQ(got, firstStep) << c.what << " hour " << hour;
            }
            for (int col = 1; col <= 2; ++col) input->result[1][col] = input->result[1][col] * 1.41 + 1;
            input->ReadNextRecord();
        }
    }
}

TEST(LastRecord, NothingToRepeatAtTheFirstStep) {
    // A first record without a value has no record to stand for: every cell
    // is without a value, also for the splines' methods.
    struct Case {
        const char* what;
        int method;
        std::string stations;
    };
    const Case cases[] = {
        {"inverse distances", 1, TwoStations({{-9999, -9999}, {2, 4}})},
        {"regression file", 2, ""},
    };
    for (const Case& c : cases) {
        SectionSpec spec;
        spec.method = c.method;
        TwoCellInput cells(spec, c.stations, "jr mo\n" + RegressionRecord(1, -9999) + RegressionRecord(2, 5));
        auto input = cells.Make();
        EXPECT_EQ(ThrownCode([&] { input->InterpolateStep(0, 1, 1, 1, 2001); }), 75) << c.what;
        EXPECT_NE(cells.f.diag.Console().find("2 cell(s) without a valid value"), std::string::npos)
            << c.what << "\n"
            << cells.f.diag.Console();
    }
}

TEST(LastRecord, ACommonValueReachesOnlyAsFarAsTheMaximumDistance) {
    // Only one station reports, 20 m from the first cell and about 1 km from
    // the second. With a maximum distance of 100 m the second cell has no
    // value, as when the reporting stations differ; the nearest station has
    // no maximum distance.
    struct Case {
        const char* what;
        int method;
        const char* maxDistance;
        std::array<double, 2> values;
        int code;
        double second;
    };
    const Case cases[] = {
        {"one far gauge", 1, "100", {45, -9999}, 75, -10000},
        {"two gauges of the same value", 1, "100", {45, 45}, 75, -10000},
        {"within reach", 1, "5000", {45, -9999}, -1, 90},
        {"nearest station", 4, "100", {45, -9999}, -1, 90},
    };
    for (const Case& c : cases) {
        SectionSpec spec;
        spec.method = c.method;
        TwoCellInput cells(spec, TwoStations({c.values}), "", "9999", c.maxDistance);
        auto input = cells.Make();
        EXPECT_EQ(ThrownCode([&] { input->InterpolateStep(0, 1, 1, 1, 2001); }), c.code) << c.what;
        EXPECT_EQ(input->result[1][1], 90) << c.what;
        EXPECT_EQ(input->result[1][2], c.second) << c.what;
    }
}

TEST(LastRecord, IsCarriedByTheStorageContentFile) {
    // A run of hours 1 and 2 writes its state; a run from hour 3, whose
    // records have no value, repeats what the first run would have repeated.
    const std::string named = "YY MM DD HH A B";
    const std::string stations = TwoStations({{2, 4}, {3, 6}, {-9999, -9999}, {-9999, -9999}}, named);
    SectionSpec spec;
    TwoCellInput uncut(spec, stations, "");
    auto whole = uncut.Make();
    for (int hour = 1; hour <= 3; ++hour) {
        whole->InterpolateStep(0, hour, 1, 1, 2001);
        if (hour < 3) whole->ReadNextRecord();
    }
    const std::array<double, 2> third = {whole->result[1][1], whole->result[1][2]};

    const std::string state = uncut.f.diag.dir.file("storage.txt");
    WriteFile(state, "[other_section]\n1 2 3\n\n");
    TwoCellInput first(spec, stations, "");
    first.f.SetEnd(2001, 1, 1, 2, 0);
    auto firstRun = first.Make();
    firstRun->InterpolateStep(0, 1, 1, 1, 2001);
    firstRun->ReadNextRecord();
    firstRun->InterpolateStep(0, 2, 1, 1, 2001);
    firstRun->ReadNextRecord();
    // Written after the input is released, as at the end of a run.
    firstRun->DeleteModule();
    firstRun->WriteLastRecords(state);
    const std::string text = test::ReadFile(state);
    EXPECT_NE(text.find("[meteo_last_record temperature]\n1 0 0 (station files, regression file, grid list)\n"
                        "1 2 (station file 1: last record with a value kept, stations)\n3 6\nnames: A B\n\n"),
              std::string::npos)
        << text;

    struct Case {
        const char* what;
        std::string content;
        int code;
    };
    const Case cases[] = {
        {"continued from the state", text, -1},
        {"a file without the section", "[other_section]\n1 2 3\n\n", 75},
    };
    for (const Case& c : cases) {
        TwoCellInput second(spec, stations, "");
        second.f.SetStart(2001, 1, 1, 3, 0);
        auto secondRun = second.Make();
        WriteFile(state, c.content);
        int code = ThrownCode([&] { secondRun->ReadLastRecords(state); });
        if (code == -1) code = ThrownCode([&] { secondRun->InterpolateStep(0, 3, 1, 1, 2001); });
        EXPECT_EQ(code, c.code) << c.what << "\n" << second.f.diag.Console();
        if (c.code == -1) {
            EXPECT_EQ(secondRun->result[1][1], third[0]) << c.what;
            EXPECT_EQ(secondRun->result[1][2], third[1]) << c.what;
        }
        if (c.code == 75) {
            EXPECT_NE(second.f.diag.Console().find("no section [meteo_last_record temperature]"),
                      std::string::npos)
                << second.f.diag.Console();
        }
    }
}

// The state holds the record of the last step computed: the record taken
// for the next step is not the state's until that step is computed (a run
// stopped while it waits for its coupled partner ends with the step before),
// and before the first step it is the record read from the state.
TEST(LastRecord, TheStateHoldsTheRecordOfTheLastStepComputed) {
    const std::string stations = "1 2 (station file 1: last record with a value kept, stations)\n";
    const std::string regression = "1 (regression: last record with a value kept)\n";
    const auto parameters = [](const char* a) {
        return std::string(a) + " 0 1000 " + a + " 0 2000 " + a + " 0 -9999 0 0\n";
    };
    struct Case {
        const char* what;
        int method;
        // The section read at the start; the kept record in the section
        // written before the first step, after hour 1 and after hour 2.
        std::string read, before, first, second;
    };
    const Case cases[] = {
        {"stations", 1, "[meteo_last_record temperature]\n1 0 0 (...)\n1 2 (...)\n9 8\n\n", stations + "9 8\n",
         stations + "2 4\n", stations + "3 6\n"},
        {"regression file", 2, "[meteo_last_record temperature]\n0 1 0 (...)\n1 (...)\n" + parameters("9") + "\n",
         regression + parameters("9"), regression + parameters("5"), regression + parameters("7")},
    };
    for (const Case& c : cases) {
        SectionSpec spec;
        spec.method = c.method;
        TwoCellInput cells(spec, TwoStations({{2, 4}, {3, 6}, {1, 1}}),
                           "jr mo\n" + RegressionRecord(1, 5) + RegressionRecord(2, 7) + RegressionRecord(3, 1));
        auto input = cells.Make();
        const std::string state = cells.f.diag.dir.file("storage.txt");
        const auto written = [&] {
            WriteFile(state, "");
            input->WriteLastRecords(state);
            return test::ReadFile(state);
        };
        WriteFile(state, c.read);
        input->ReadLastRecords(state);
        EXPECT_NE(written().find(c.before), std::string::npos) << c.what << "\n" << written();
        input->InterpolateStep(0, 1, 1, 1, 2001);
        input->ReadNextRecord();
        EXPECT_NE(written().find(c.first), std::string::npos) << c.what << "\n" << written();
        input->InterpolateStep(0, 2, 1, 1, 2001);
        EXPECT_NE(written().find(c.second), std::string::npos) << c.what << "\n" << written();
    }
}

TEST(LastRecord, IsLaidOntoTheStationsByName) {
    // The stations of a chain's next run differ from those of the state:
    // the stored record serves the stations it names, and only when the
    // run's first record has no value; it never refuses the run. A record
    // without names (an older state, or a file that names none) serves by
    // column when the station count agrees. Stored: A = 3, B = 6.
    const std::string stored = "[meteo_last_record temperature]\n1 0 0 (...)\n1 2 (...)\n3 6\n";
    const std::string withNames = stored + "names: A B\n\n";
    const double none = -10000;
    struct Case {
        const char* what;
        // Line 5 of the run's station file, and the hour it starts at (hour
        // 1 has the values 2 and 4, hour 3 none).
        std::string fifth;
        int startHour;
        std::string section;
        std::array<double, 2> values;
        // What the diagnostics say about it; empty: nothing.
        std::string line;
        int code = -1;
    };
    const Case cases[] = {
        {"the same stations", "YY MM DD HH A B", 3, withNames, {3, 6}, ""},
        {"columns swapped", "YY MM DD HH B A", 3, withNames, {6, 3},
         "2 of the file's 2 stations matched by name: repeated for them"},
        {"one station gained, one lost", "YY MM DD HH A C", 3, withNames, {3, none},
         "1 of the file's 2 stations matched by name; not in the state: C; no longer in the file: B: repeated for "
         "them"},
        {"no station in common", "YY MM DD HH C D", 3, withNames, {none, none},
         "0 of the file's 2 stations matched by name; not in the state: C, D; no longer in the file: A, B: none of "
         "them has a value there, not repeated"},
        {"a stored station without a value", "YY MM DD HH A C", 3,
         "[meteo_last_record temperature]\n1 0 0 (...)\n1 2 (...)\n-9999 6\nnames: A B\n\n", {none, none},
         "1 of the file's 2 stations matched by name; not in the state: C; no longer in the file: B: none of them "
         "has a value there, not repeated"},
        {"an older state of as many stations", "YY MM DD HH B A", 3, stored + "\n", {3, 6},
         "the stored record names no stations (a state of an earlier version); matched by column: repeated for "
         "them"},
        {"an older state of other stations", "YY MM DD HH A B", 3,
         "[meteo_last_record temperature]\n1 0 0 (...)\n1 3 (...)\n1 2 3\n\n", {none, none},
         "the stored record names no stations (a state of an earlier version); the stored record holds 3 stations, "
         "the file 2: not repeated"},
        {"the state of a file that named none", "YY MM DD HH B A", 3, stored + "no names: holds 3 words for 2 stations\n\n",
         {3, 6},
         "the stored record names no stations (the fifth line of its file holds 3 words for 2 stations); matched by "
         "column: repeated for them"},
        {"a file that names no stations", "names", 3, withNames, {3, 6},
         "the file names none (its fifth line holds no word behind its date columns); matched by column: repeated "
         "for them"},
        {"a file that names two stations alike", "YY MM DD HH A A", 3, withNames, {3, 6},
         "the file names none (its fifth line names two stations A); matched by column"},
        {"a table's empty cell", "YY\tMM\tDD\tHH\tA\t", 3, stored + "\n", {3, 6},
         "the stored record names no stations (a state of an earlier version) and the file names none (its fifth "
         "line holds 1 word for 2 stations); matched by column"},
        {"a table's empty cell between names", "YY\tMM\tDD\tHH\t \tA", 3, withNames, {3, 6},
         "the file names none (its fifth line leaves station 1 without a name); matched by column"},
        // A table's cell is one name, blanks and all.
        {"names with blanks", "YY\tMM\tDD\tHH\tB\tMid valley", 3, stored + "names:\tMid valley\tB\n\n", {6, 3},
         "2 of the file's 2 stations matched by name: repeated for them"},
        {"the state of two station files", "YY MM DD HH B A", 3,
         "[meteo_last_record temperature]\n2 0 0 (...)\n1 2 (...)\n3 6\nnames: A B\n0 2 (...)\n\n", {6, 3},
         "was written for other input files (2 station file(s), regression file 0, grid list 0)"},
        {"a first record with values", "YY MM DD HH C D", 1, withNames, {2, 4}, ""},
        {"a first record with values, an older state of other stations", "YY MM DD HH A B", 1,
         "[meteo_last_record temperature]\n1 0 0 (...)\n1 3 (...)\n1 2 3\n\n", {2, 4}, ""},
        {"values cut short", "YY MM DD HH A B", 3, "[meteo_last_record temperature]\n1 0 0 (...)\n1 3 (...)\n1 2\n",
         {none, none}, "the values of station file 1 are incomplete", 71},
    };
    SectionSpec spec;
    for (const Case& c : cases) {
        TwoCellInput run(spec, TwoStations({{2, 4}, {-9999, -9999}, {-9999, -9999}}, c.fifth), "");
        run.f.SetStart(2001, 1, 1, c.startHour, 0);
        auto input = run.Make();
        const std::string state = run.f.diag.dir.file("storage.txt");
        WriteFile(state, c.section);
        EXPECT_EQ(ThrownCode([&] { input->ReadLastRecords(state); }), c.code) << c.what;
        const std::string console = run.f.diag.Console();
        if (c.code != -1) {
            EXPECT_NE(console.find(c.line), std::string::npos) << c.what << "\n" << console;
            continue;
        }
        const double* values = input->StationValues(0);
        EXPECT_EQ(values[1], c.values[0]) << c.what;
        EXPECT_EQ(values[2], c.values[1]) << c.what;
        if (c.line.empty()) {
            EXPECT_EQ(console.find("meteo_last_record"), std::string::npos) << c.what << "\n" << console;
        } else {
            EXPECT_NE(console.find(c.line), std::string::npos) << c.what << "\n" << console;
        }
    }
}

TEST(LastRecord, KeepsNamesWithBlanksAndWhyAFileNamesNone) {
    // A run of hours 1 and 2 (values 2, 4 then 3, 6) writes its state; the
    // next run, whose first record has no value, reads it with its columns
    // swapped.
    struct Case {
        const char* what;
        std::string fifth, swapped;
        // The line after the stored values.
        std::string line;
        std::array<double, 2> values;
        // What the next run says.
        std::string how;
    };
    const Case cases[] = {
        {"names with blanks in a table", "YY\tMM\tDD\tHH\tMid valley\tUpper  Ridge",
         "YY\tMM\tDD\tHH\tUpper  Ridge\tMid valley", "names:\tMid valley\tUpper  Ridge\n", {6, 3},
         "2 of the file's 2 stations matched by name: repeated for them"},
        {"names without blanks", "YY MM DD HH A B", "YY MM DD HH B A", "names: A B\n", {6, 3},
         "2 of the file's 2 stations matched by name: repeated for them"},
        {"a line of free text", "the stations of the valley", "the stations of the valley",
         "no names: holds 1 word for 2 stations\n", {3, 6},
         "the stored record names no stations (the fifth line of its file holds 1 word for 2 stations) and the file "
         "names none (its fifth line holds 1 word for 2 stations); matched by column: repeated for them"},
    };
    SectionSpec spec;
    for (const Case& c : cases) {
        TwoCellInput first(spec, TwoStations({{2, 4}, {3, 6}}, c.fifth), "");
        first.f.SetEnd(2001, 1, 1, 2, 0);
        auto firstRun = first.Make();
        for (int hour = 1; hour <= 2; ++hour) {
            firstRun->InterpolateStep(0, hour, 1, 1, 2001);
            firstRun->ReadNextRecord();
        }
        firstRun->DeleteModule();
        const std::string state = first.f.diag.dir.file("storage.txt");
        firstRun->WriteLastRecords(state);
        const std::string text = test::ReadFile(state);
        EXPECT_NE(text.find("\n3 6\n" + c.line + "\n"), std::string::npos) << c.what << "\n" << text;

        TwoCellInput next(spec, TwoStations({{-9999, -9999}, {-9999, -9999}, {-9999, -9999}}, c.swapped), "");
        next.f.SetStart(2001, 1, 1, 3, 0);
        auto input = next.Make();
        EXPECT_EQ(ThrownCode([&] { input->ReadLastRecords(state); }), -1) << c.what;
        const double* values = input->StationValues(0);
        EXPECT_EQ(values[1], c.values[0]) << c.what;
        EXPECT_EQ(values[2], c.values[1]) << c.what;
        EXPECT_NE(next.f.diag.Console().find(c.how), std::string::npos) << c.what << "\n" << next.f.diag.Console();
    }
}

}  // namespace
}  // namespace fluvor
