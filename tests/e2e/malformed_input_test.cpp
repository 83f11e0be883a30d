// Malformed inputs a user may give end with the FATAL entry that names the
// section or file and with its code, within seconds: values beyond what the
// model can count, counts beyond what the control file holds, and file names
// that name a directory or a device.
#include <gtest/gtest.h>

#include <string>

#include "support/small_basin.h"
#include "support/test_support.h"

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

}  // namespace
}  // namespace fluvor
