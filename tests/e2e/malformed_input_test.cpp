// Malformed inputs a user may give end with the FATAL entry that names the
// section or file and with its code, within seconds: values beyond what the
// model can count, counts beyond what the control file holds, and file names
// that name a directory or a device.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "mpi/ragged_basin.h"
#include "support/ascii_grid.h"
#include "support/small_basin.h"
#include "support/test_support.h"
#include "support/time_limit.h"

namespace fluvor {
namespace {

using test::ScratchDir;
using test::SmallBasin;

TEST(MalformedInput, ControlFileValuesEndWithTheirFatalAndCode) {
    struct Case {
        const char* section;
        std::string body;
        int code;
        const char* message;
    };
    const Case cases[] = {
        {"[model_time]", "0\n1\n1\n2025\n2\n1\n1\n99999999999999999\n", 17,
         "[model_time]: the end date (year 99999999999999999, month 1, day 1, hour 2, minute 0) lies outside"},
        {"[model_time]", "0\n1\n1\n-9223372036854775808\n2\n1\n1\n2025\n", 17, "[model_time]: the start date"},
        {"[output_list]", "2147483647\n1\n2\n", 17, "codes in output-list \"[coordinates]\" is no number"},
        // The names run on into the sections after [meteo_names].
        {"[meteo_data_count]", "2147483647\n", 17, "of the 2147483647 names that [meteo_data_count] announces"},
        {"[zone_grid]", ".\n", 21, "error opening ."},
        {"[elevation_model]", "/dev/zero\n", 21, "still error opening /dev/zero"},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        SmallBasin basin;
        basin.control.Set(c.section, c.body);
        basin.Write(dir);
        const auto r = test::RunFluvor(dir, "basin.ctl");
        EXPECT_EQ(r.exitCode, c.code) << c.section << "\n" << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << c.section << "\n" << r.output;
        EXPECT_NE(r.output.find("Program aborted with exit code"), std::string::npos) << c.section;
    }
}

TEST(MalformedInput, ControlFileThatIsNoRegularFileEndsWith28) {
    for (const char* name : {".", "/dev/zero"}) {
        ScratchDir dir;
        const auto r = test::RunFluvor(dir, name);
        EXPECT_EQ(r.exitCode, 28) << name << "\n" << r.output;
        EXPECT_NE(r.output.find(std::string("error opening ") + name + "\n"), std::string::npos) << r.output;
    }
}

// A file that is a directory or a device without line ends is no input, and a
// regular file whose reading fails (the process's own memory, unmapped at
// offset 0) is no short or empty file: each reader ends the run within seconds
// with its FATAL and code, the open code for the first two, its read code for
// the last.
TEST(MalformedInput, InputThatIsNoReadableFileEndsWithTheReadersCode) {
    const std::string idw = "\nout_t\n0\n1.0\nout_t.sta 0\n9999\n2.0\n0.5\n50000\n0\n1.0\n-100\n-100\n100\n100\n0\n";
    struct Reader {
        const char* what;
        // Names file as the input the reader reads; returns the control file
        // to run.
        std::function<std::string(SmallBasin&, const std::string&)> name;
        int openCode;
        // The FATAL text before the file's name.
        const char* openMessage;
        int readCode;
        const char* readMessage;
    };
    const Reader readers[] = {
        {"control file", [](SmallBasin&, const std::string& f) { return f; }, 28, "error opening ", 28,
         "error reading "},
        {"zone grid",
         [](SmallBasin& b, const std::string& f) {
             b.control.Set("[zone_grid]", f + "\n");
             return "basin.ctl";
         },
         21, "error opening ", 22, "error reading "},
        {"standard grid",
         [](SmallBasin& b, const std::string& f) {
             b.control.Set("[standard_grids]", "1\n" + f + " elevation_copy fillcode = 0\n");
             return "basin.ctl";
         },
         21, "still error opening ", 22, "error reading "},
        {"station file",
         [](SmallBasin& b, const std::string& f) {
             b.AddMeteoInput("temperature", f);
             return "basin.ctl";
         },
         49, "error opening ", 49, "error reading file "},
        {"regression file",
         [&](SmallBasin& b, const std::string& f) {
             b.AddMeteoInput("temperature", "station.dat");
             b.control.Set("[temperature]", "3\nstation.dat\n" + f + idw);
             return "basin.ctl";
         },
         49, "error opening file ", 49, "error reading file "},
        {"grid list",
         [&](SmallBasin& b, const std::string& f) {
             b.AddMeteoInput("temperature", f);
             b.control.Set("[temperature]", "9\n" + f + "\n8.9e-5 0.0767 127 6e-6 0.098" + idw);
             return "basin.ctl";
         },
         49, "error opening ", 49, "error reading file "},
        {"data-assimilation list",
         [](SmallBasin& b, const std::string& f) {
             b.control.Set("[data_assimilation]",
                           "1\n60\n1\ngrid {\ngrid-ID = [elevation_model]; listfilename = " + f + ";\n}\n");
             return "basin.ctl";
         },
         1200 % 256, "error opening input list file ", 1200 % 256, "error reading the list file "},
    };
    for (const Reader& reader : readers) {
        for (const std::string file : {"subdir", "/dev/zero", "/proc/self/mem"}) {
            ScratchDir dir;
            std::filesystem::create_directory(dir.file("subdir"));
            test::WriteFile(dir.file("station.dat"), test::HourlyStationFile(3));
            SmallBasin basin;
            const std::string control = reader.name(basin, file);
            basin.Write(dir);
            // A reader that never ends is stopped, and fails here.
            const auto r = test::RunCommand("timeout -s KILL " + std::to_string(test::GuardSeconds(600)) + " " +
                                                test::ShellQuote(test::ProgramPath("fluvorvzo64")) + " " +
                                                test::ShellQuote(control) + " </dev/null",
                                            dir.path());
            const bool readFails = file == "/proc/self/mem";
            const std::string where = std::string(reader.what) + " " + file;
            EXPECT_EQ(r.exitCode, readFails ? reader.readCode : reader.openCode) << where << "\n" << r.output;
            EXPECT_NE(r.output.find((readFails ? reader.readMessage : reader.openMessage) + file), std::string::npos)
                << where << "\n" << r.output;
        }
    }
}

// A cell of the model area without an elevation would enter every lapse rate,
// regression and gradient with the no-data value as its height. The run is
// refused at start, naming the elevation model, the number of such cells and
// the first of them in the order of the rows, however the void is spelt and
// even where a standard grid of the same file fills its holes; outside the
// model area the elevation model is free to have no value.
TEST(MalformedInput, ElevationModelWithoutAValueInTheModelAreaEndsWith22) {
    struct Cell {
        int row, col;
    };
    struct Case {
        const char* what;
        double runNodata;  // of the zone grid, so of the run
        double demNodata;  // of the elevation model's file
        // Columns the elevation model has more in the west (mapped by its
        // coordinates), or, when negative, fewer in the east (it does not
        // reach the model area's eastern cells).
        int westColumns;
        std::vector<Cell> voids;
        const char* standardGrids;
        int code;
        const char* count;  // "" for a run that goes through
        const char* first;
    };
    // Outside the ragged basin's model area: (1, 1), (3, 4), (10, 8), (10, 1).
    const Case cases[] = {
        {"two voids, the standard grid elevation filling its holes", -9999, -9999, 0,
         {{8, 5}, {1, 1}, {2, 3}, {3, 4}},
         "2\nsoil.asc depth fillcode = 1 readcode = 1\ndem.asc elevation fillcode = 1 readcode = 1\n", 22,
         "has no value in 2 cells of the model area", "is row 2, col 3\n"},
        {"the file's own no-data value", -9999, -99999, 0, {{10, 1}, {5, 4}}, nullptr, 22,
         "has no value in 1 cell of the model area", "is row 5, col 4\n"},
        {"a wider elevation model of another no-data value, the run's -99999", -99999, -32768, 1,
         {{7, 8}, {10, 8}}, nullptr, 22, "has no value in 1 cell of the model area", "is row 7, col 8\n"},
        {"no-data outside the model area only", -9999, -9999, 0, {{1, 1}, {3, 4}, {10, 8}, {10, 1}}, nullptr, 0,
         "", ""},
        // Named in [elevation_model] alone: the 14 cells of the model area
        // in columns 7 and 8 lie beyond its extent.
        {"an elevation model two columns narrower than the zone grid", -9999, -9999, -2, {}, nullptr, 22,
         "has no value in 14 cells of the model area", "is row 2, col 7\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        test::WriteRaggedBasin(dir);
        if (c.standardGrids) {
            std::string control = test::ReadFile(dir.file("basin.ctl"));
            const std::string head = "[standard_grids]\n1\n";
            const std::size_t at = control.find(head);
            ASSERT_NE(at, std::string::npos);
            control.replace(at, control.find('\n', at + head.size()) + 1 - at,
                            std::string("[standard_grids]\n") + c.standardGrids);
            test::WriteFile(dir.file("basin.ctl"), control);
        }
        test::AsciiGrid zones = test::ReadAsciiGrid(dir.file("zones.asc"));
        for (double& v : zones.values)
            if (v == -9999) v = c.runNodata;
        test::WriteFile(dir.file("zones.asc"), test::AsciiGridText(8, 10, zones.values, c.runNodata));
        const test::AsciiGrid dem = test::ReadAsciiGrid(dir.file("dem.asc"));
        const int shift = std::max(c.westColumns, 0), ncols = 8 + c.westColumns;
        std::vector<double> heights;
        for (int r = 1; r <= 10; ++r)
            for (int col = 1 - shift; col <= 8 + std::min(c.westColumns, 0); ++col)
                heights.push_back(dem.At(r, std::max(col, 1)));
        for (const Cell& v : c.voids) heights[static_cast<std::size_t>((v.row - 1) * ncols + v.col - 1 + shift)] = c.demNodata;
        std::string demText = test::AsciiGridText(ncols, 10, heights, c.demNodata);
        if (shift > 0) demText.replace(demText.find("xllcorner 1000"), 14, "xllcorner 900");
        test::WriteFile(dir.file("dem.asc"), demText);

        const auto r = test::RunFluvor(dir, "basin.ctl");
        EXPECT_EQ(r.exitCode, c.code) << r.output;
        if (c.code == 0) continue;
        const std::string message = std::string("the elevation model dem.asc ") + c.count +
                                    " (where the zone grid zones.asc has a value); the first of them, counting rows "
                                    "from the top and columns from the left, " + c.first;
        EXPECT_EQ(test::Occurrences(r.output, message), 1) << r.output;
        EXPECT_NE(r.output.find("Program aborted with exit code 22"), std::string::npos) << r.output;
    }
}

}  // namespace
}  // namespace fluvor
