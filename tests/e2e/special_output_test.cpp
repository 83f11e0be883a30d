// Special output of point values as a user sees it: the files fluvorvzo64
// writes for points of the elevation model, and the control-file errors of
// the section.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "support/ascii_grid.h"
#include "support/small_basin.h"
#include "support/test_support.h"

namespace fluvor {
namespace {

using test::ReadFile;
using test::ScratchDir;
using test::SmallBasin;

// The section with one file block around the given entity lines.
std::string Section(const std::string& entities, const std::string& fileName = "points.txt") {
    return "1   # on\n60  # minutes\nnumfiles = 1;\n{\nheader = elevation; filename = " + fileName + ";\n" +
           entities + "}\n";
}

struct Point {
    double x;
    double y;
};

std::vector<std::string> TabFields(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t tab = line.find('\t'); tab != std::string::npos; tab = line.find('\t', start)) {
        fields.push_back(line.substr(start, tab - start));
        start = tab + 1;
    }
    fields.push_back(line.substr(start));
    return fields;
}

TEST(SpecialOutput, PointsOfTheElevationModelArePrintedEveryStep) {
    ScratchDir dir;
    SmallBasin basin(4);
    basin.AddMeteoInput("temperature", "station.dat");
    test::WriteFile(dir.file("station.dat"), test::HourlyStationFile(6));
    // Points inside cells and on their left and lower edges, which belong to
    // the cell to the left and below; and points of a grid that does not exist.
    const std::vector<Point> points = {{1100, 2100}, {1150, 2000}, {1300, 2199.5}};
    basin.control.Set("[special_output]",
                      Section("entity { ID = [elevation_model]; Symbol = dem; Xcoords = 1100, 1150, 1300; "
                              "Ycoords = 2100 2000 2199.5; }\n"
                              "entity { ID = no_such_grid; Symbol = none; Xcoords = 1050; Ycoords = 2050; }\n"));
    basin.Write(dir);
    const auto r = test::RunFluvor(dir, "basin.ctl");
    ASSERT_EQ(r.exitCode, 0) << r.output;

    const test::AsciiGrid dem = test::ReadAsciiGrid(dir.file("dem.asc"));
    std::string positions = "YY\tMM\tDD\tHH";
    std::string coordinates = "YY\tMM\tDD\tHH";
    std::vector<double> expected;
    for (const Point& p : points) {
        const int column = static_cast<int>(std::ceil((p.x - dem.xll) / dem.cellsize));
        const int row = dem.nrows - static_cast<int>(std::floor((p.y - dem.yll) / dem.cellsize));
        positions += "\tdem/" + std::to_string(column) + "/" + std::to_string(row);
        char text[64];
        std::snprintf(text, sizeof text, "\tdem/%g/%g", p.x, p.y);
        coordinates += text;
        expected.push_back(dem.At(row, column));
    }
    positions += "\tnone/1/2";
    coordinates += "\tnone/1050/2050";

    const auto lines = test::SplitLines(ReadFile(dir.file("points.txt")));
    ASSERT_EQ(lines.size(), 3u + 4u + 1u) << ReadFile(dir.file("points.txt"));
    EXPECT_EQ(lines[0], positions);
    EXPECT_EQ(lines[1], "elevation");
    EXPECT_EQ(lines[2], coordinates);
    for (int step = 0; step < 4; ++step) {
        std::string row = "2025\t1\t1\t" + std::to_string(step);
        for (double v : expected) row += "\t" + std::to_string(static_cast<int>(v));
        row += "\t-9999";
        EXPECT_EQ(lines[3 + static_cast<std::size_t>(step)], row);
    }
    EXPECT_EQ(lines.back(), "");
}

// Long lists of points stand on lines far longer than a word of the control
// file may be: 300 points whose coordinates fill more than 2400 characters on
// each line are all read, and each column shows its own cell.
TEST(SpecialOutput, AnEntityOfManyPointsOnLongLinesIsReadWhole) {
    ScratchDir dir;
    SmallBasin basin(2);
    basin.AddMeteoInput("temperature", "station.dat");
    test::WriteFile(dir.file("station.dat"), test::HourlyStationFile(4));
    // Point k lies in cell k mod 5 of the five basin cells, at an offset that
    // makes every coordinate's text differ.
    const std::vector<Point> cells = {{1000, 2100}, {1100, 2100}, {1200, 2100}, {1100, 2000}, {1200, 2000}};
    constexpr int kPoints = 300;
    std::string xs;
    std::string ys;
    std::vector<Point> points;
    for (int k = 0; k < kPoints; ++k) {
        const Point& cell = cells[static_cast<std::size_t>(k % 5)];
        const Point p{cell.x + 1 + k * 0.25, cell.y + 1 + k * 0.25};
        points.push_back(p);
        char text[64];
        std::snprintf(text, sizeof text, "%s%.2f", k == 0 ? "" : ", ", p.x);
        xs += text;
        std::snprintf(text, sizeof text, "%s%.2f", k == 0 ? "" : ", ", p.y);
        ys += text;
    }
    ASSERT_GT(xs.size(), 2400u);
    ASSERT_GT(ys.size(), 2400u);
    basin.control.Set("[special_output]", Section("entity { ID = [elevation_model]; Symbol = dem;\nXcoords = " + xs +
                                                  ";\nYcoords = " + ys + "; }\n"));
    basin.Write(dir);
    const auto r = test::RunFluvor(dir, "basin.ctl");
    ASSERT_EQ(r.exitCode, 0) << r.output;

    const test::AsciiGrid dem = test::ReadAsciiGrid(dir.file("dem.asc"));
    const auto lines = test::SplitLines(ReadFile(dir.file("points.txt")));
    ASSERT_EQ(lines.size(), 3u + 2u + 1u);
    const auto heading = TabFields(lines[0]);
    const auto values = TabFields(lines[4]);
    ASSERT_EQ(heading.size(), 4u + kPoints);
    ASSERT_EQ(values.size(), 4u + kPoints);
    for (const int k : {0, 1, 2, 3, 4, 150, 298, 299}) {
        const Point& p = points[static_cast<std::size_t>(k)];
        const int column = static_cast<int>(std::ceil((p.x - dem.xll) / dem.cellsize));
        const int row = dem.nrows - static_cast<int>(std::floor((p.y - dem.yll) / dem.cellsize));
        const auto i = static_cast<std::size_t>(4 + k);
        EXPECT_EQ(heading[i], "dem/" + std::to_string(column) + "/" + std::to_string(row)) << k;
        EXPECT_EQ(values[i], std::to_string(static_cast<int>(dem.At(row, column)))) << k;
    }
}

// A coordinate is a number only when all of its text is one, and a finite
// one: the message names the control file, the line the text stands on and
// the text itself.
TEST(SpecialOutput, CoordinatesThatAreNotWhollyFiniteNumbersAreRefused) {
    struct Case {
        std::string entities;
        std::string text;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"entity { ID = a; Symbol = a; Xcoords = 1150abc; Ycoords = 2050; }\n", "1150abc",
         "the x-coordinate \"1150abc\" of point 0 for entity a is no finite number"},
        {"entity { ID = b; Symbol = b; Xcoords = 1050 1150;\nYcoords = 2050,\n nan; }\n", "nan",
         "the y-coordinate \"nan\" of point 1 for entity b is no finite number"},
        {"entity { ID = a; Symbol = a; Xcoords = 1050; Ycoords = 2050; }\n"
         "entity { ID = c; Symbol = c; Xcoords = -inf; Ycoords = 2050; }\n",
         "-inf", "the x-coordinate \"-inf\" of point 0 for entity c is no finite number"},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        SmallBasin basin;
        basin.control.Set("[special_output]", Section(c.entities));
        basin.Write(dir);
        // The line of the control file that holds the text.
        const auto lines = test::SplitLines(ReadFile(dir.file("basin.ctl")));
        std::size_t line = 0;
        while (line < lines.size() && lines[line].find(c.text) == std::string::npos) ++line;
        ASSERT_LT(line, lines.size());
        const auto r = test::RunFluvor(dir, "basin.ctl");
        EXPECT_EQ(r.exitCode, 1008 % 256) << c.entities << r.output;
        EXPECT_NE(r.output.find("Error in section [special_output] of basin.ctl, line " + std::to_string(line + 1) +
                                ": " + c.message),
                  std::string::npos)
            << c.entities << r.output;
    }
}

// A grid rule of the data assimilation replaces the elevation model at its
// list dates, and not at a date before the start; the special output shows it.
TEST(SpecialOutput, ShowsGridsReplacedByDataAssimilationAtTheirDates) {
    ScratchDir dir;
    SmallBasin basin(4);
    basin.AddMeteoInput("temperature", "station.dat");
    test::WriteFile(dir.file("station.dat"), test::HourlyStationFile(6));
    basin.control.Set("[special_output]",
                      Section("entity { ID = [elevation_model]; Symbol = dem; Xcoords = 1050 1250; "
                              "Ycoords = 2150 2050; }\n"));
    basin.control.Set("[data_assimilation]", "1   # on\n60  # minutes\n1   # rules\n"
                                             "grid {\ngrid-ID = [elevation_model]; listfilename = dem.list;\n}\n");
    test::WriteFile(dir.file("dem.list"), "observed elevation\na b c d 1\na b c d 2\na b c d 3\na b c d name\n"
                                          "2024 12 31 23 early.asc\n2025 01 01 01 first.asc\n"
                                          "2025 01 01 03 second.asc\n");
    test::WriteFile(dir.file("early.asc"), test::AsciiGridText(3, 2, {1, 1, 1, 1, 1, 1}));
    test::WriteFile(dir.file("first.asc"), test::AsciiGridText(3, 2, {601, 602, 603, -9999, 605, 606}));
    test::WriteFile(dir.file("second.asc"), test::AsciiGridText(3, 2, {701, 702, 703, -9999, 705, 706}));
    basin.Write(dir);
    const auto r = test::RunFluvor(dir, "basin.ctl");
    ASSERT_EQ(r.exitCode, 0) << r.output;

    const auto lines = test::SplitLines(ReadFile(dir.file("points.txt")));
    ASSERT_EQ(lines.size(), 3u + 4u + 1u) << ReadFile(dir.file("points.txt"));
    EXPECT_EQ(lines[3], "2025\t1\t1\t0\t500\t540");
    EXPECT_EQ(lines[4], "2025\t1\t1\t1\t601\t606");
    EXPECT_EQ(lines[5], "2025\t1\t1\t2\t601\t606");
    EXPECT_EQ(lines[6], "2025\t1\t1\t3\t701\t706");
}

TEST(SpecialOutput, ControlFileErrorsEndTheRunWithTheirCodes) {
    struct Case {
        std::string entities;
        int code;
        std::string message;
    };
    const std::vector<Case> cases = {
        // Column 0: the left edge of the grid belongs to no cell of it.
        {"entity { ID = a; Symbol = a; Xcoords = 1000; Ycoords = 2050; }\n", 1008,
         "x-coordinate 1000, defined as point 0 for entity a, is located outside the actual grid."},
        // Row 0: the upper edge of the grid.
        {"entity { ID = a; Symbol = a; Xcoords = 1050 1150; Ycoords = 2050 2200; }\n", 1008,
         "y-coordinate 2200, defined as point 1 for entity a, is located outside the actual grid."},
        {"entity { ID = a; Symbol = a; Xcoords = 1050, 1150; Ycoords = 2050; }\n", 1006,
         "count of X coordinates dos not match the number of Y coordinates for entity a"},
        {"entity { ID = a; Symbol = a; Xcoords = 1050; Ycoords = 2050; Level = 1 2; }\n", 1007,
         "number of levels dos not match the number of X and Y coordinates for entity a"},
        {"entity { ID = a; Xcoords = 1050; Ycoords = 2050; }\n", 104,
         "section [special_output]: a block cannot be read: key Symbol not in the block"},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        SmallBasin basin;
        basin.control.Set("[special_output]", Section(c.entities));
        basin.Write(dir);
        const auto r = test::RunFluvor(dir, "basin.ctl");
        // The shell sees the code modulo 256; the program names it whole.
        EXPECT_EQ(r.exitCode, c.code % 256) << c.entities << r.output;
        EXPECT_NE(r.output.find("Program aborted with exit code " + std::to_string(c.code)), std::string::npos)
            << c.entities << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << c.entities << r.output;
    }
}

}  // namespace
}  // namespace fluvor
