// One meteorological input built in a test from a section and station files
// written into the test's directory.
#pragma once

#include <array>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "meteo/meteointerpol.h"
#include "unit/process_model_fixture.h"

namespace fluvor::test {

struct SectionSpec {
    int method = 1;
    std::vector<std::string> stationLines{"stations.txt"};
    // The method's parameter line (regression file name for methods below 9).
    std::string parameterLine = "regression.txt name of the regression file";
    int writeCode = 0;
    int statisticsCode = 0;
    std::string anisotropy = "0 slope\n1 ratio\n";
    std::string scenarios = "0 SzenUse\n";
    // The line of the validity bound N.
    std::string nodata = "9999";
    std::string scaling = "1.0";
    // Lower limit, its replacement, upper limit, its replacement.
    std::string limits = "-100 -100 100 100";
};

// A station file of three stations; the records follow the fifth line.
inline std::string Stations(const std::string& records, const std::string& labels = "YY MM DD HH") {
    return "title line\n" + labels + " 512 1020 760\n" + labels + " 100 200 300\n" + labels +
           " 10 20 30\nnot interpreted\n" + records;
}

struct MeteoFixture : ProcessModelFixture {
    MeteoFixture() : ProcessModelFixture("") {
        // Every meteorological input needs the relative cell areas.
        table[1].gridName = "RelCellArea";
        table[1].fileName = "RelCellArea.asc";
        table[1].grid = &row;
        SetStart(2001, 1, 1, 24, 0);
        SetEnd(2001, 12, 31, 24, 0);
        // No time step of the control file's own: records only have to go
        // forward (the clock tests use calendars of their own).
        context.minutesPerStep = 0;
    }
    void SetStart(long year, long month, long day, long hour, long minute) {
        context.startYear = year;
        context.startMonth = month;
        context.startDay = day;
        context.startHour = hour;
        context.startMinute = minute;
    }
    // A model grid of one row of cells, no-data -9999.
    void OneRow(int ncols, double cellsize) {
        context.nodata = -9999;
        context.nrows = 1;
        context.ncols = ncols;
        context.firstOwnRow = context.lastOwnRow = 1;
        context.cellsize = cellsize;
    }
    void SetEnd(long year, long month, long day, long hour, long minute) {
        context.endYear = year;
        context.endMonth = month;
        context.endDay = day;
        context.endHour = hour;
        context.endMinute = minute;
    }
    // The section of an input; the files it names lie in the
    // test's directory.
    std::string Section(const std::string& variable, const SectionSpec& s) const {
        const std::string dir = diag.dir.path().string() + "/";
        std::string text = "[" + variable + "]\n" + std::to_string(s.method) + " method\n";
        for (const std::string& line : s.stationLines) text += (line.empty() ? "" : dir + line) + "\n";
        text += (s.method < 9 ? dir : "") + s.parameterLine + "\n";
        text += "result.asc name of the result grid\n" + std::to_string(s.writeCode) + " write code\n" + s.scaling +
                " scaling\n";
        text += "stats.txt " + std::to_string(s.statisticsCode) + " statistics\n" + s.nodata + " nodata\n";
        text += "2 idw weight\n";
        text += "0.5 fraction\n50000 maximum distance\n" + s.anisotropy;
        std::istringstream limits(s.limits);
        for (const char* what : {" lower\n", " lower replacement\n", " upper\n", " upper replacement\n"}) {
            std::string value;
            limits >> value;
            text += value + what;
        }
        text += s.scenarios;
        return text;
    }
    std::string File(const std::string& name, const std::string& content) {
        WriteFile(diag.dir.file(name), content);
        return diag.dir.file(name);
    }
    // Writes the control file with the sections and builds the input.
    std::unique_ptr<meteointerpol> Make(const std::string& sections, const std::string& variable = "temperature") {
        WriteFile(context.controlFilePath, sections);
        int errorCode = -1;
        auto input = std::make_unique<meteointerpol>(errorCode, context, nullptr, 200, variable, 5);
        EXPECT_EQ(errorCode, 0);
        return input;
    }
    // The code the construction throws (and reports), -1 when it succeeds.
    int Failure(const std::string& sections, const std::string& variable = "temperature") {
        WriteFile(context.controlFilePath, sections);
        int errorCode = -1;
        const int thrown = ThrownCode([&] { meteointerpol(errorCode, context, nullptr, 200, variable, 5); });
        EXPECT_EQ(errorCode, thrown == -1 ? 0 : thrown);
        return thrown;
    }
    double* row = nullptr;
};

// A station file of the given stations (altitude, x, y) and one record on
// 2001-01-01 24:00.
inline std::string OneRecord(const std::vector<std::array<double, 4>>& stations) {
    std::ostringstream out;
    out.precision(17);
    const char* lines[] = {"title\nYY MM DD HH", "\nYY MM DD HH", "\nYY MM DD HH"};
    for (int k = 0; k < 3; ++k) {
        out << lines[k];
        for (const auto& s : stations) out << ' ' << s[k];
    }
    out << "\nnames\n2001 01 01 24";
    for (const auto& s : stations) out << ' ' << s[3];
    out << '\n';
    return out.str();
}

inline SectionSpec RegressionSection(const std::string& line) {
    SectionSpec spec;
    spec.method = 10;
    spec.parameterLine = line;
    return spec;
}

// A grid of one row of two cells (rows 0..1, columns 0..2) held by the test.
struct TwoCells {
    TwoCells(double first, double second) : cells{0, 0, 0, 0, first, second}, rows{cells.data(), cells.data() + 3} {}
    double** get() { return rows.data(); }
    std::array<double, 6> cells;
    std::array<double*, 2> rows;
};

}  // namespace fluvor::test
