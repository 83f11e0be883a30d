// Dates of meteorological records that name no moment of the calendar end
// the run with the reader's FATAL entry (file, line, field) and code 49
// before anything uses them; a record dated beyond the end of the run ends
// that input's data with a WARNING that names it.
#include <gtest/gtest.h>

#include <string>

#include "support/ascii_grid.h"
#include "support/small_basin.h"
#include "support/test_support.h"

namespace fluvor {
namespace {

using test::ScratchDir;
using test::SmallBasin;

const std::string kStationHeader = "stations\nYY MM DD HH 500\nYY MM DD HH 1000\nYY MM DD HH 2000\nYY MM DD HH t\n";

// A basin of three hourly steps from the given start whose temperature
// drives the radiation correction, the reader of month tables.
SmallBasin SolarBasin(const std::string& modelTime) {
    SmallBasin basin(3);
    basin.AddMeteoInput("temperature", "station.dat");
    basin.control.Set("[model_time]", modelTime);
    basin.control.Set("[radiation_correction]", "1\n60\n1\ntkorr.asc\n0\n2.0\nexkorr.asc\n1\nshadow.asc\n0\n1\n2\n");
    return basin;
}

TEST(RecordDates, StationRecordOutsideTheCalendarEndsWith49) {
    struct Case {
        const char* record;  // the second record, line 7 of the file
        const char* fault;
    };
    const Case cases[] = {
        {"2025 13 1 1", "month 13"},    {"2025 0 1 1", "month 0"},        {"2025 -1 1 1", "month -1"},
        {"2025 -9999 1 1", "month -9999"}, {"2025 1 0 1", "day 0"},        {"2025 1 32 1", "day 32"},
        {"2025 2 30 1", "day 30"},      {"2023 2 29 1", "day 29"},        {"2025 1 1 25", "hour 25"},
        {"2025 1 1 -1", "hour -1"},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        SmallBasin basin = SolarBasin("0\n1\n1\n2025\n2\n1\n1\n2025\n");
        basin.Write(dir);
        test::WriteFile(dir.file("station.dat"),
                        kStationHeader + "2025 1 1 0 1.5\n" + c.record + " 2.5\n2025 1 1 2 3.5\n");
        const auto r = test::RunFluvor(dir, "basin.ctl");
        EXPECT_EQ(r.exitCode, 49) << c.record << "\n" << r.output;
        EXPECT_NE(r.output.find(std::string("station.dat, line 7: the ") + c.fault + " of the date is outside"),
                  std::string::npos)
            << c.record << "\n" << r.output;
    }
}

TEST(RecordDates, LeapDayRunsAndAFarDateEndsTheDataWithAWarning) {
    {
        ScratchDir dir;
        SmallBasin basin = SolarBasin("23\n28\n2\n2024\n1\n29\n2\n2024\n");
        basin.Write(dir);
        test::WriteFile(dir.file("station.dat"),
                        kStationHeader + "2024 2 28 23 1.5\n2024 2 29 0 2.5\n2024 2 29 1 3.5\n");
        const auto r = test::RunFluvor(dir, "basin.ctl");
        EXPECT_EQ(r.exitCode, 0) << r.output;
        EXPECT_EQ(r.output.find("WARNING"), std::string::npos) << r.output;
    }
    {
        ScratchDir dir;
        SmallBasin basin = SolarBasin("0\n1\n1\n2025\n2\n1\n1\n2025\n");
        basin.Write(dir);
        test::WriteFile(dir.file("station.dat"), kStationHeader + "2025 1 1 0 1.5\n99999999 1 1 1 2.5\n");
        const auto r = test::RunFluvor(dir, "basin.ctl");
        EXPECT_EQ(r.exitCode, 0) << r.output;
        EXPECT_NE(r.output.find("the record of 1.1.99999999 1:00 in station.dat, line 7, lies beyond the "
                                "end of the run (1.1.2025 2:00): the data of temperature end"),
                  std::string::npos)
            << r.output;
        // The far record is never a step: no output carries its year.
        EXPECT_EQ(r.output.find("99999999 1"), r.output.find("99999999 1:00")) << r.output;
    }
}

// The grid list and the regression file check their dates the same way.
TEST(RecordDates, GridListAndRegressionRecordsOutsideTheCalendarEndWith49) {
    const std::string tail = "\nout_p\n0\n1.0\nout_p.sta 0\n9999\n2.0\n0.5\n50000\n0\n1.0\n-100\n-100\n100\n100\n0\n";
    const std::string gridList = "grids\nYY MM DD HH 100\nYY MM DD HH 1000\nYY MM DD HH 2000\nYY MM DD HH\n";
    const std::string regressionHead = "jr mo tt hh a1 b1 H1 a2 b2 H2 a3 b3 c0 cx cy\n";
    const std::string parameters = " 15 -0.0065 0 15 -0.0065 5000 15 -0.0065 -99999 0 0\n";
    struct Case {
        const char* section;
        std::string body;
        const char* file;
        std::string text;
        const char* fault;
    };
    const Case cases[] = {
        {"[precipitation]", "9\ngrids.list\n8.9e-5 0.0767 127 6e-6 0.098" + tail, "grids.list",
         gridList + "2025 01 01 00 first.asc\n2025 02 30 01 first.asc\n", "grids.list, line 7: the day 30"},
        {"[precipitation]", "9\ngrids.list\n8.9e-5 0.0767 127 6e-6 0.098" + tail, "grids.list",
         gridList + "2025 01 01 00 first.asc\n2025 01 01 01 first.asc\n2025 01 01 61 first.asc\n",
         "grids.list, line 8: the hour 61"},
        {"[precipitation]", "3\nstation.dat\nregression.txt" + tail, "regression.txt",
         regressionHead + "2025 01 01 00" + parameters + "2025 13 01 01" + parameters,
         "regression.txt, line 3: the month 13"},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        SmallBasin basin(3);
        basin.AddMeteoInput("precipitation", c.file);
        basin.control.Set(c.section, c.body);
        basin.Write(dir);
        test::WriteFile(dir.file(c.file), c.text);
        test::WriteFile(dir.file("first.asc"), test::AsciiGridText(3, 2, {1, 2, 3, -9999, 5, 6}));
        test::WriteFile(dir.file("station.dat"), test::HourlyStationFile(3));
        const auto r = test::RunFluvor(dir, "basin.ctl");
        EXPECT_EQ(r.exitCode, 49) << c.fault << "\n" << r.output;
        EXPECT_NE(r.output.find(c.fault), std::string::npos) << c.fault << "\n" << r.output;
    }
}

// Every record the run reads follows the one before by the model's time
// step: a gap, a repeated or swapped record, or records of another step are
// refused at the first such record, naming the file, the line and both dates
// (code 52); a record of missing values stands for a step without data.
TEST(RecordDates, RecordsOutOfStepAreRefusedWith52) {
    const std::string tail = "\nout_p\n0\n1.0\nout_p.sta 0\n9999\n2.0\n0.5\n50000\n0\n1.0\n-100\n-100\n100\n100\n0\n";
    const std::string gridList = "grids\nYY MM DD HH mm 100\nYY MM DD HH mm 1000\nYY MM DD HH mm 2000\nYY MM DD HH mm\n";
    const std::string regressionHead = "jr mo tt hh a1 b1 H1 a2 b2 H2 a3 b3 c0 cx cy\n";
    const std::string parameters = " 15 -0.0065 0 15 -0.0065 5000 15 -0.0065 -99999 0 0\n";
    const std::string stationMethod = "1\nstation.dat\nnone" + tail;
    const std::string hourly = "0\n1\n1\n2025\n4\n1\n1\n2025\n";
    // The keyed model time of quarter-hour steps, with its timestep key.
    const std::string quarterHours = "startminute = 0\nstarthour = 0\nstartday = 1\nstartmonth = 1\nstartyear = 2025\n"
                                     "endminute = 0\nendhour = 4\nendday = 1\nendmonth = 1\nendyear = 2025\n";
    struct Case {
        const char* what;
        std::string section;     // the body of [precipitation]
        std::string modelTime;   // the body of [model_time]
        bool quarterHourSteps;   // timestep = 15 in [output_interval]
        const char* file;
        std::string text;
        const char* expected;    // what the message says (0: the run passes)
    };
    const std::string first = kStationHeader + "2025 1 1 0 1\n2025 1 1 1 2\n";
    const Case cases[] = {
        {"a gap", stationMethod, hourly, false, "station.dat", first + "2025 1 1 3 4\n2025 1 1 4 5\n",
         "station.dat, line 8: the record of 1.1.2025 3:00 does not follow the record of 1.1.2025 1:00 by the "
         "time step of 60 minutes"},
        {"a repeat", stationMethod, hourly, false, "station.dat", first + "2025 1 1 1 3\n2025 1 1 2 4\n",
         "station.dat, line 8: the record of 1.1.2025 1:00 does not follow the record of 1.1.2025 1:00"},
        {"a swap", stationMethod, hourly, false, "station.dat", first + "2025 1 1 3 4\n2025 1 1 2 3\n",
         "station.dat, line 8: the record of 1.1.2025 3:00 does not follow the record of 1.1.2025 1:00"},
        {"across the year's end", stationMethod, "0\n31\n12\n2024\n2\n1\n1\n2025\n", false, "station.dat",
         kStationHeader + "2024 12 31 0 1\n2024 12 31 1 2\n2025 1 1 1 3\n",
         "station.dat, line 8: the record of 1.1.2025 1:00 does not follow the record of 31.12.2024 1:00"},
        {"hourly records under quarter-hour steps", stationMethod, quarterHours, true, "station.dat",
         first + "2025 1 1 2 3\n",
         "station.dat, line 7: the record of 1.1.2025 1:00 does not follow the record of 1.1.2025 0:00 by the "
         "time step of 15 minutes"},
        {"a gap in the grid list", "9\ngrids.list\n8.9e-5 0.0767 127 6e-6 0.098" + tail, hourly, false,
         "grids.list",
         gridList + "2025 01 01 00 00 a.asc\n\n2025 01 01 01 00 a.asc\n2025 01 01 03 00 a.asc\n",
         "grids.list, line 9: the record of 1.1.2025 3:00 does not follow the record of 1.1.2025 1:00"},
        {"a repeat in the regression file", "2\nnone\nregression.txt" + tail, hourly, false, "regression.txt",
         regressionHead + "2025 01 01 00" + parameters + "2025 01 01 01" + parameters + "2025 01 01 01" + parameters,
         "regression.txt, line 4: the record of 1.1.2025 1:00 does not follow the record of 1.1.2025 1:00"},
        // A step without data is a record of missing values.
        {"missing values", stationMethod, hourly, false, "station.dat",
         first + "2025 1 1 2 -99999\n2025 1 1 3 4\n2025 1 1 4 5\n", nullptr},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        SmallBasin basin(3);
        basin.AddMeteoInput("precipitation", c.file);
        basin.control.Set("[precipitation]", c.section);
        basin.control.Set("[model_time]", c.modelTime);
        if (c.quarterHourSteps)
            basin.control.Set("[output_interval]", "0\n0\n0\n15\ntimestep = 15\n");
        // A model switched on gives the step of a control file without one.
        basin.control.Set("[radiation_correction]", "1\n60\n1\ntkorr.asc\n0\n2.0\nexkorr.asc\n1\nshadow.asc\n0\n1\n2\n");
        basin.AddMeteoInput("temperature", "temperature.dat");
        basin.control.Set("[temperature]", "1\ntemperature.dat\nnone" + tail);
        basin.Write(dir);
        test::WriteFile(dir.file(c.file), c.text);
        test::WriteFile(dir.file("a.asc"), test::AsciiGridText(3, 2, {1, 2, 3, -9999, 5, 6}));
        std::string temperature = kStationHeader;
        const bool december = c.modelTime.find("\n12\n2024") != std::string::npos;
        for (int k = 0; k < (c.quarterHourSteps ? 17 : 5); ++k) {
            const int minutes = c.quarterHourSteps ? 15 * k : 60 * k;
            temperature += (december ? "2024 12 31 " : "2025 1 1 ") + std::to_string(minutes / 60) +
                           (c.quarterHourSteps ? " " + std::to_string(minutes % 60) : "") + " 5\n";
        }
        if (c.quarterHourSteps) {
            // The temperature file has a minute column.
            temperature = "stations\nYY MM DD HH mm 500\nYY MM DD HH mm 1000\nYY MM DD HH mm 2000\nYY MM DD HH mm t\n" +
                          temperature.substr(kStationHeader.size());
        }
        test::WriteFile(dir.file("temperature.dat"), temperature);
        const auto r = test::RunFluvor(dir, "basin.ctl");
        if (c.expected == nullptr) {
            EXPECT_EQ(r.exitCode, 0) << c.what << "\n" << r.output;
            continue;
        }
        EXPECT_EQ(r.exitCode, 52) << c.what << "\n" << r.output;
        EXPECT_NE(r.output.find(c.expected), std::string::npos) << c.what << "\n" << r.output;
    }
}

}  // namespace
}  // namespace fluvor
