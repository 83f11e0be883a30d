// The step lengths the model serves: a day or a whole part of it. Two days of
// May of a small copy of the demo (every model on), the same weather summed or
// averaged to each step.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/demo_step.h"
#include "support/test_support.h"

namespace fluvor {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::RunCommand;
using test::ShellQuote;

// The dates of the rows of an output table (its first header line says
// whether a minute column follows the hour), as "d h:mm".
std::vector<std::string> RowDates(const fs::path& file, bool& minuteColumn) {
    const auto lines = test::SplitLines(ReadFile(file.string()));
    minuteColumn = !lines.empty() && lines[0].rfind("YY\tMM\tDD\tHH\tmm\t", 0) == 0;
    std::vector<std::string> dates;
    for (const std::string& line : lines) {
        if (line.rfind("2025\t", 0) != 0) continue;
        std::istringstream words(line);
        int year = 0, month = 0, day = 0, hour = 0, minute = 0;
        words >> year >> month >> day >> hour;
        if (minuteColumn) words >> minute;
        char date[32];
        std::snprintf(date, sizeof date, "%d %d:%02d", day, hour, minute);
        dates.push_back(date);
    }
    return dates;
}

// The dates of the steps of a run from 9 May 0:00 to its end (day, hour),
// as RowDates gives them.
std::vector<std::string> StepDates(int minutes, int endDay, int endHour) {
    std::vector<std::string> dates;
    for (long at = 0; at <= ((endDay - 9) * 24L + endHour) * 60; at += minutes) {
        char date[32];
        std::snprintf(date, sizeof date, "%ld %ld:%02ld", 9 + at / 1440, at % 1440 / 60, at % 60);
        dates.push_back(date);
    }
    return dates;
}

// The sum over the rows of the basin's column (the last) of a statistics file.
double BasinSum(const fs::path& file) {
    double sum = 0;
    for (const std::string& line : test::SplitLines(ReadFile(file.string())))
        if (line.rfind("2025\t", 0) == 0) sum += std::stod(line.substr(line.rfind('\t') + 1));
    return sum;
}

// A step longer than a day, or one whose steps miss midnight, is refused at
// start naming the step and its line (a 48-hour step ran and gave May a
// third of its potential evapotranspiration; 5-hour and 7-hour steps did the
// work of the day every fifth or seventh day). A day and its whole parts are
// served, each row dated by its step, with a minute column where a step is not
// a whole number of hours (a 90-minute step dated 1:30 as 1 before; a
// standard grid's statistics took the column from a `timestep` of
// [output_interval] alone, which the demo does not set). The
// potential evapotranspiration of the two days is that of the hourly run
// within a few per cent.
TEST(StepLength, ADayOrAWholePartOfItIsServedOthersAreRefused) {
    struct Case {
        int minutes;
        bool served;
    };
    // The hourly run first: the others' evapotranspiration is held to it.
    const Case cases[] = {{60, true},    {15, true},   {90, true},   {1440, true},
                          {2880, false}, {300, false}, {420, false}};
    double hourlyEvapotranspiration = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.minutes) + " minutes");
        test::ScratchDir dir("step_length");
        const fs::path basin = dir.path() / "basin";
        const auto made = RunCommand("python3 " +
                                         ShellQuote((fs::path(FLUVOR_SOURCE_DIR) / "examples/demo/generate.py").string()) +
                                         " --ncols 13 --nrows 10 --cellsize 2000 --hours 3200 --seed 2 --out " +
                                         ShellQuote(basin.string()),
                                     dir.path());
        ASSERT_EQ(made.exitCode, 0) << made.output;
        fs::create_directories(basin / "output" / "grids");
        std::string control = ReadFile((basin / "demo.ctl").string());
        // The statistics read here every step.
        control = std::regex_replace(control, std::regex("\n(etp|qg)\\.sta [0-9]+"), "\n$1.sta 2001");
        control = std::regex_replace(control, std::regex("statcode = 2024 gridcode"), "statcode = 2001 gridcode");
        const int endDay = 10, endHour = c.minutes == 1440 ? 0 : 23;
        const std::string period = "0 # start hour\n9 # start day\n5 # start month\n2025 # start year\n" +
                                   std::to_string(endHour) + " # end hour\n10 # end day\n5 # end month\n2025 # "
                                   "end year\n";
        const std::size_t time = control.find("[model_time]\n") + 13;
        control.replace(time, control.find("\n\n", time) + 1 - time, period);
        if (c.served) {
            test::WriteFile((basin / "demo.ctl").string(), control);
            test::SetDemoStep(basin, c.minutes);
            if (HasFatalFailure()) return;
        } else {
            // Hourly records, as a user has them who tries the step.
            const std::string step = "$set $time = 60\n";
            ASSERT_NE(control.find(step), std::string::npos);
            control.replace(control.find(step), step.size(), "$set $time = " + std::to_string(c.minutes) + "\n");
            test::WriteFile((basin / "demo.ctl").string(), control);
        }
        const auto run = RunCommand(ShellQuote(test::ProgramPath("fluvorvzo64")) + " demo.ctl", basin);
        if (!c.served) {
            EXPECT_EQ(run.exitCode, 17) << run.output;
            EXPECT_TRUE(std::regex_search(run.output, std::regex("demo\\.ctl, line [0-9]+: the time interval for \\S+ "
                                                                 "is " + std::to_string(c.minutes) + " minutes")))
                << run.output;
            continue;
        }
        ASSERT_EQ(run.exitCode, 0) << run.output;
        const std::vector<std::string> steps = StepDates(c.minutes, endDay, endHour);
        // Rows of a model's, a tracer's, the routing's and its tracer's
        // statistics, of a standard grid's statistics, and of the
        // reservoir's and the intake's files.
        for (const char* name : {"qg.sta", "trc_chlunsat.sta", "Qstat.tab", "trc_chlrouti.sta", "elevation.sta",
                                 "reservoir_1.txt", "intake_1.txt"}) {
            bool minuteColumn = false;
            const std::vector<std::string> dates = RowDates(basin / "output" / name, minuteColumn);
            EXPECT_EQ(minuteColumn, c.minutes % 60 != 0) << name;
            EXPECT_EQ(dates, steps) << name;
        }
        const double evapotranspiration = BasinSum(basin / "output" / "etp.sta");
        if (c.minutes == 60) hourlyEvapotranspiration = evapotranspiration;
        if (hourlyEvapotranspiration > 0) {
            EXPECT_NEAR(evapotranspiration, hourlyEvapotranspiration, 0.05 * hourlyEvapotranspiration);
        }
    }
}

}  // namespace
}  // namespace fluvor
