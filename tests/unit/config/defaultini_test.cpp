/*
 * Drives a configuration object through its complete reading sequence on a basin of two rows and
 * two columns. The first test follows a full read and then checks what GetModelSettings hands on
 * to the models. The second exchanges one piece of the same control text per case and compares the
 * number of calls, or the code that ended the sequence. Both rest on kControl and kGrid, so a
 * change to either moves the expectations.
 */
#include "config/defaultini.h"

#include <gtest/gtest.h>

#include "config/model_settings.h"
#include "unit/config/config_fixture.h"

namespace fluvor {
namespace {

using test::DiagCapture;
using test::ThrownCode;
using test::WriteFile;

// The tests replace pieces of this text by searching for section names and the values behind them,
// so the spelling and the line ends matter. In [output_list], "1 5" is a count of one followed by
// the code 5.
const std::string kControl =
    "[output_interval]\n6\n0\n0\n60\n\n[output_list]\n1 5\n[coordinates]\n47\n8\n15\n1\n[meteo_data_count]\n1\n"
    "[meteo_names]\ntemperature\n[zone_grid]\nzones.asc\n[elevation_model]\ndem.asc\n[standard_grids]\n0\n"
    "[variable_grids]\n0\n[region_transition_distance]\n1000\n[model_time]\n"
    "0\n1\n1\n2001\n24\n31\n12\n2001\n[landuse_table]\n0\n[soil_table]\n0\n[irrigation]\n0\n"
    "[radiation_correction]\n0\n";
// Serves as zone grid and as elevation model. Its codes 4 and 6 make two zones, and the missing
// value at row 1, column 2 leaves column 1 as the last valid one of that row.
const std::string kGrid =
    "ncols 2\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1000\nNODATA_value -9999\n4 -9999\n4 6\n";

struct Sequence : test::ConfigSequence {
    explicit Sequence(const std::string& control)
        : ConfigSequence(control, {{"zones.asc", kGrid}, {"dem.asc", kGrid}}) {}
};

TEST(ConfigurationSequence, OneStepPerCallThenDone) {
    Sequence s(kControl);
    EXPECT_NE(s.diag.Console().find("file defltuzr, compiled at "), std::string::npos);
    EXPECT_EQ(s.config->name, "defaults");
    EXPECT_EQ(s.ReadAll(), defaultini::kFinalStep + 1) << s.diag.Console();
    EXPECT_EQ(s.config->initialised, 1);
    EXPECT_FALSE(s.config->controlFile.IsOpen());
    // The key counts minutes with every month taken as 31 days: 44640 is 31 * 1440 and 535680 is
    // 12 * 44640. Keys built this way order dates, but their differences are not true elapsed
    // minutes across shorter months.
    EXPECT_EQ(s.config->dateKey, 2001L * 535680 + 12 * 44640 + 31 * 1440 + 24 * 60);
    EXPECT_DOUBLE_EQ(s.config->timeShiftHours, 1);
    EXPECT_EQ(s.config->zoneCount, 2);
    EXPECT_EQ(s.config->rowColumnRange[1].lastColumn, 1);
    EXPECT_EQ(s.config->multiLayerLanduseCount, -1);

    ModelSettings settings;
    EXPECT_EQ(s.config->GetModelSettings(settings), 0);
    // By this point the object's own name of the copy is empty, and the path is read from the
    // context instead.
    EXPECT_TRUE(s.config->internName.empty());
    EXPECT_EQ(settings.irrigationTable, nullptr);
    EXPECT_EQ(settings.meteoCount, 1);
    EXPECT_EQ((*settings.meteoNames)[1], "temperature");
    const ModuleContext& context = settings.context;
    EXPECT_EQ(context.controlFilePath, s.diag.dir.file("run.ctl.intern"));
    EXPECT_EQ(context.logInterval, 6);
    EXPECT_EQ(context.minToIntEnd, 60);
    EXPECT_EQ(context.localTimeShift, 1);
    EXPECT_EQ(context.outputListCount, 1);
    EXPECT_EQ(context.outputListCodes[1], 5);
    EXPECT_EQ(context.zoneCount, 2);
    EXPECT_EQ(context.nrows, 2);
    EXPECT_EQ(context.lastOwnRow, 2);
    EXPECT_EQ(context.endYear, 2001);
    EXPECT_EQ(context.startDay, 1);
    EXPECT_EQ(context.InitialStateDirectory, s.diag.dir.file(""));
}

TEST(ConfigurationSequence, ParameterTableSectionsInTheSequence) {
    struct Case {
        const char* what;
        std::string from, to;
        int variant;
        // ReadAll negates a thrown code, so -112 stands for code 112, while 24 is the number of
        // calls of a complete read.
        int result;  // calls, or the negated code
    };
    const Case cases[] = {
        {"empty multilayer table", "[landuse_table]", "[multilayer_landuse]\n0\n[landuse_table]", 2, 24},
        {"multilayer entries missing", "[landuse_table]", "[multilayer_landuse]\n2\n[landuse_table]", 2, -112},
        {"land-use entries missing", "[landuse_table]\n0", "[landuse_table]\n3", 2, -29},
        {"global soil parameters without their keys", "[irrigation]", "[GlobalSoilParameters]\n1\n[irrigation]", 2, -30},
        {"irrigation on without its table", "[irrigation]\n0", "[irrigation]\n1", 2, -17},
        {"soil entries missing", "[soil_table]\n0", "[soil_table]\n1", 2, -30},
        {"irrigation section missing", "[irrigation]\n0\n", "", 2, -17},
        {"no irrigation in the TOPMODEL variant", "[irrigation]\n0\n", "", 1, 24},
        {"radiation correction missing", "[radiation_correction]\n0\n", "", 2, -17},
    };
    for (const Case& c : cases) {
        std::string control = kControl;
        // Only the first occurrence is exchanged. A text in from that kControl does not hold would
        // make replace throw std::out_of_range, so both must be changed together.
        control.replace(control.find(c.from), c.from.size(), c.to);
        Sequence s(control);
        // Set before the first reading call because the variant decides whether [irrigation] is
        // required: without that section variant 2 ends with 17, while variant 1 reads to the end.
        s.config->soilModelVariant = c.variant;
        EXPECT_EQ(s.ReadAll(), c.result) << c.what << "\n" << s.diag.Console();
    }
}

}  // namespace
}  // namespace fluvor
