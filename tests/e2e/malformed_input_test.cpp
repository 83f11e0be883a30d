// Malformed inputs a user may give end with the FATAL entry that names the
// section or file and with its code, within seconds: values beyond what the
// model can count, counts beyond what the control file holds, and file names
// that name a directory or a device.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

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
        {"[output_list]", "2147483647\n1\n2\n", 17, "error in control file, codes in output-list; not found!"},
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

}  // namespace
}  // namespace fluvor
