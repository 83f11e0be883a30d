/*
 * Tests the model base class through a small derived model whose control file is written to a
 * scratch folder. A fixture fills a ModuleContext, the test adjusts its fields, and building the
 * model then reads switch and interval from the section; failures come back as thrown codes
 * together with console text. On built models the tests go on to the step time and its progress
 * lines, the reporting of floating-point errors, the solar calculations and the ranking of zones.
 * The ranking tests use a grid that the model allocates, registers and frees itself.
 */
#include "framework/teilmodellklasse.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <memory>
#include <vector>

#include "framework/grid_table.h"
#include "framework/row_column_range.h"
#include "support/test_support.h"
#include "unit/framework/diag_capture.h"

namespace fluvor {
namespace {

using test::DiagCapture;
using test::ThrownCode;
using test::WriteFile;

// A model on the base that reads one parameter of its own after the switch
// and the interval.
class TestModel : public teilmodellklasse {
public:
    explicit TestModel(const ModuleContext& context) : teilmodellklasse(context) {
        // With switch 0 the base has already closed the control file, so there is nothing to read
        // on from.
        if (flowControl == 0) return;
        ReadValue(controlFile, "%lf", &parameter, "parameter of ", scratch2);
        // The base leaves the file of an active model open just behind the interval, so that a
        // derived model can read its own values; closing it is then the derived model's task.
        controlFile.Close();
    }
    // Set after the base constructor and before the body of this one, so it stays 0 in a
    // switched-off model.
    double parameter = 0;
};

// Sets up a context for the section snow_model. The context points into the fixture's own diag and
// table, so a copied fixture would still point to the members of the first one, and the fixture
// has to outlive its models, which write through diag later on.
struct Fixture {
    explicit Fixture(const std::string& controlText) {
        WriteFile(diag.dir.file("run.intern"), controlText);
        context.writer = &diag.writer;
        context.sectionName = "snow_model";
        context.controlFilePath = diag.dir.file("run.intern");
        context.logInterval = 1;
        context.gridTable = &table;
    }
    // Reads the context at the time of the call, so a test has to change its fields before this
    // and not after.
    std::unique_ptr<TestModel> Make() { return std::make_unique<TestModel>(context); }
    // Builds a model and drops it at once; the result is the code thrown, or -1 if the
    // construction succeeds.
    int ThrownByConstruction() {
        return ThrownCode([&] { Make(); });
    }
    DiagCapture diag;
    GridTable table;
    ModuleContext context;
};

// The line "x" ahead of the section shows that the section is searched for and need not begin the
// file. An interval of 60 minutes gives 1440 / 60 = 24 steps a day.
TEST(ProcessModelBase, ActiveModelReadsOnBehindSwitchAndInterval) {
    Fixture f("x\n[snow_model]\n1 switch\n60 minutes\n2.5 own parameter\n");
    f.context.minToIntEnd = 60;
    const auto model = f.Make();
    EXPECT_EQ(model->GetFlowControl(), 1);
    EXPECT_EQ(model->GetTimeStep(), 60);
    EXPECT_DOUBLE_EQ(model->stepsPerDay, 24);
    EXPECT_DOUBLE_EQ(model->timeShiftHours, 1);
    EXPECT_DOUBLE_EQ(model->parameter, 2.5);
    EXPECT_EQ(model->name, "snow_model");
    EXPECT_NE(f.diag.Console().find("initializing module snow_model"), std::string::npos);
}

TEST(ProcessModelBase, SwitchZeroLeavesTheModelInertWithItsFileClosed) {
    Fixture f("[snow_model]\n0\n1440\n");
    f.context.endYear = 2001;
    f.context.endMonth = 2;
    f.context.endDay = 3;
    f.context.endHour = 24;
    const auto model = f.Make();
    EXPECT_EQ(model->GetFlowControl(), 0);
    EXPECT_FALSE(model->controlFile.IsOpen());
    EXPECT_EQ(model->GetTimeStep(), 1440);
    // The key counts minutes as if each month had 31 days: 31 * 1440 = 44640 a month and 12 *
    // 44640 = 535680 a year. Hour 24 of day 3 thus has the same key as hour 0 of day 4.
    EXPECT_EQ(model->dateKey, 2001L * 535680 + 2 * 44640 + 3 * 1440 + 24 * 60);
    // The arguments run minute, hour, day, month, year. A model with switch 0 ignores the call:
    // stepHour stays 0 although hour 12 is passed, and no progress line appears.
    model->SetStepTime(0, 12, 3, 1, 2001, nullptr, nullptr);
    EXPECT_EQ(model->stepHour, 0);
    EXPECT_EQ(f.diag.Console().find("(time of meteo data)"), std::string::npos);
}

// Each case has to fail with its own code and a message on the console: 17 for section content
// that is absent or unusable, 63 for an interval shorter than minToIntEnd, and 28 for a control
// file that does not exist.
TEST(ProcessModelBase, ConstructionFailures) {
    struct Case {
        const char* what;
        std::string text;
        double minToIntEnd;
        bool required;
        int code;
        const char* message;  // on the console
    };
    // The value 1440.1 lies just above the interval of 1440. NaN needs a case of its own because
    // any ordering comparison with it is false, so a plain "interval < minToIntEnd" would let it
    // pass. 1e20 is a readable number but far too large for an integer count of minutes.
    const Case cases[] = {
        {"missing required section", "[other]\n1\n60\n", 0, true, 17,
         "error in control file, [snow_model]; (EOF)not found!"},
        {"unreadable switch", "[snow_model]\non\n60\n", 0, true, 17, "flow control parameter for "},
        {"unreadable interval", "[snow_model]\n1\n\n", 0, true, 17, "time interval for "},
        {"interval shorter than min_to_int_end", "[snow_model]\n1\n1440\n0\n", 1440.1, true, 63,
         "the time step 1440 minutes as given in the section for the module snow_model"},
        {"min_to_int_end not a number", "[snow_model]\n1\n1440\n0\n", std::nan(""), true, 63,
         "the time step 1440 minutes as given in the section for the module snow_model"},
        {"active with interval 0", "[snow_model]\n1\n0\n0\n", 0, true, 17, "needs an interval above 0 minutes"},
        {"active with negative interval", "[snow_model]\n1\n-60\n0\n", 0, true, 17, "above 0 minutes"},
        {"active with infinite interval", "[snow_model]\n1\ninf\n0\n", 0, true, 17, "time interval for"},
        {"active with interval beyond whole minutes", "[snow_model]\n1\n1e20\n0\n", 0, true, 17,
         "above 0 minutes"},
    };
    for (const Case& c : cases) {
        Fixture f(c.text);
        f.context.minToIntEnd = c.minToIntEnd;
        f.context.sectionRequired = c.required;
        EXPECT_EQ(f.ThrownByConstruction(), c.code) << c.what;
        EXPECT_NE(f.diag.Console().find(c.message), std::string::npos) << c.what << "\n" << f.diag.Console();
    }
    Fixture missingFile("");
    missingFile.context.controlFilePath = missingFile.diag.dir.file("absent.intern");
    EXPECT_EQ(missingFile.ThrownByConstruction(), 28);
}

// A model steps through each day: intervals that divide a day in whole
// minutes are taken, longer ones and those whose steps miss midnight are
// refused at start, naming the interval and its line. A switched-off model
// is not asked.
TEST(ProcessModelBase, IntervalMustDivideADay) {
    // 300 and 420 minutes do not go evenly into 1440 (4.8 and about 3.4 steps), and 7.5 would give
    // 192 even steps but is no whole number of minutes.
    const struct {
        const char* interval;
        bool active;
        bool taken;
    } cases[] = {
        {"1440", true, true}, {"720", true, true},   {"180", true, true},   {"90", true, true},
        {"60", true, true},   {"15", true, true},    {"1", true, true},     {"2880", true, false},
        {"1441", true, false}, {"300", true, false}, {"420", true, false}, {"7.5", true, false},
        {"2880", false, true},
    };
    for (const auto& c : cases) {
        Fixture f(std::string("x\n[snow_model]\n") + (c.active ? "1" : "0") + "\n" + c.interval + " minutes\n0\n");
        const int code = f.ThrownByConstruction();
        if (c.taken) {
            EXPECT_EQ(code, -1) << c.interval << "\n" << f.diag.Console();
            continue;
        }
        EXPECT_EQ(code, 17) << c.interval;
        EXPECT_NE(f.diag.Console().find("run, line 4: the time interval for snow_model is " + std::string(c.interval) +
                                        " minutes; a model steps through each day in whole minutes"),
                  std::string::npos)
            << c.interval << "\n" << f.diag.Console();
    }
}

// The lower bound is inclusive: 1440 against 1440 passes, while 1440.1 in the failure cases is
// refused with 63.
TEST(ProcessModelBase, IntervalEqualToMinToIntEndIsAccepted) {
    Fixture f("[snow_model]\n1\n1440\n0\n");
    f.context.minToIntEnd = 1440;
    EXPECT_EQ(f.ThrownByConstruction(), -1);
}

// When the section is optional, its absence acts like switch 0: the file is closed and the derived
// constructor returns early. The search for level 0 in diag.xml makes sure that no fatal message
// was written on the way.
TEST(ProcessModelBase, MissingOptionalSectionSwitchesOffWithoutFatal) {
    Fixture f("[other]\n1\n60\n");
    f.context.sectionRequired = false;
    const auto model = f.Make();
    EXPECT_EQ(model->GetFlowControl(), 0);
    EXPECT_FALSE(model->controlFile.IsOpen());
    const std::string xml = test::ReadFile(f.diag.dir.file("diag.xml"));
    EXPECT_EQ(xml.find("level=\"0\""), std::string::npos) << xml;
    EXPECT_NE(f.diag.Console().find("module snow_model is switched off"), std::string::npos);
}

TEST(ProcessModelBase, OutputListCountGoesIntoEntryZero) {
    Fixture f("[snow_model]\n0\n60\n");
    // Entry 0 is room for the count and the codes start at entry 1. The constructor writes into
    // this array of the caller, here even with the model switched off.
    std::vector<int> codes{0, 10, 20, 30};
    f.context.outputListCount = 3;
    f.context.outputListCodes = codes.data();
    f.Make();
    EXPECT_EQ(codes[0], 3);
}

// The head is set right-aligned in 20 characters: ten blanks before snow_model, nine before
// "custom head". A null head stands for the section name, and a null tail adds nothing.
TEST(ProcessModelBase, ProgressLineLayout) {
    Fixture f("[snow_model]\n1\n1440\n0\n");
    const auto model = f.Make();
    model->SetStepTime(0, 12, 3, 1, 2001, nullptr, nullptr);
    EXPECT_EQ(model->stepDay, 3);
    model->SetStepTime(0, 12, 4, 1, 2001, "custom head", " tail");
    EXPECT_NE(f.diag.Console().find("          snow_model 3.1.2001 12. h (time of meteo data)\n"
                                    "         custom head 4.1.2001 12. h (time of meteo data) tail\n"),
              std::string::npos)
        << f.diag.Console();

    // With a step of 15 minutes the time is written as hour and minute, 7:45, where the daily
    // model writes "12." for the hour.
    Fixture g("[snow_model]\n1\n15\n0\n");
    const auto quarter = g.Make();
    quarter->SetStepTime(45, 7, 3, 1, 2001, nullptr, nullptr);
    EXPECT_NE(g.diag.Console().find("          snow_model 3.1.2001 7:45 h (time of meteo data)\n"),
              std::string::npos)
        << g.diag.Console();
}

TEST(ProcessModelBase, ProgressLinesEveryLogIntervalHours) {
    // Builds a model with the given interval and returns the steps, as hour and minute, at which
    // SetStepTime wrote something.
    const auto loggedSteps = [](double interval, int logInterval, double minToIntEnd,
                                const std::vector<std::pair<long, long>>& steps) {
        Fixture f("[snow_model]\n1\n" + std::to_string(interval) + "\n0\n");
        f.context.logInterval = logInterval;
        f.context.minToIntEnd = minToIntEnd;
        const auto model = f.Make();
        std::vector<std::pair<long, long>> logged;
        for (const auto& [hour, minute] : steps) {
            // Measured anew before each step, so that the output of the construction and of
            // earlier steps does not count.
            const std::size_t before = f.diag.Console().size();
            model->SetStepTime(minute, hour, 1, 1, 2001, nullptr, nullptr);
            if (f.diag.Console().size() != before) logged.emplace_back(hour, minute);
        }
        return logged;
    };
    using Steps = std::vector<std::pair<long, long>>;
    // Daily model, log every 24 hours: the steps of hour 0 or 24.
    EXPECT_EQ(loggedSteps(1440, 24, 0, {{0, 0}, {12, 0}, {24, 0}}), (Steps{{0, 0}, {24, 0}}));
    // 15-minute model, every 2 hours: 2:00, 4:00 ... but never 0:00.
    Steps quarterHours;
    // The whole day in quarter hours, 24 * 4 = 96 steps from 0:00 to 23:45.
    for (long h = 0; h < 24; ++h)
        for (long m = 0; m < 60; m += 15) quarterHours.emplace_back(h, m);
    Steps expected;
    // Hours 2 to 22 in steps of two, so 11 lines are expected from the 96 steps.
    for (long h = 2; h < 24; h += 2) expected.emplace_back(h, 0);
    EXPECT_EQ(loggedSteps(15, 2, 0, quarterHours), expected);
    // Log interval 1 logs every step, 0 none.
    EXPECT_EQ(loggedSteps(60, 1, 0, {{3, 0}, {5, 0}}), (Steps{{3, 0}, {5, 0}}));
    EXPECT_TRUE(loggedSteps(60, 0, 0, {{0, 0}, {5, 0}}).empty());
}

TEST(ProcessModelBase, NothingIsLoggedInsideAParallelRegion) {
    Fixture f("[snow_model]\n1\n60\n0\n");
    const auto model = f.Make();
    const std::size_t before = f.diag.Console().size();
#pragma omp parallel num_threads(2)
    {
#pragma omp single
        // One thread makes the call, so silence here comes from being inside the region and not
        // from threads competing. Outside a region this step would be logged, as the log interval
        // is 1.
        model->SetStepTime(0, 3, 1, 1, 2001, nullptr, nullptr);
    }
    EXPECT_EQ(f.diag.Console().size(), before);
}

TEST(ProcessModelBase, FpeIsReportedOnceEvenFromParallelLoops) {
    Fixture f("[snow_model]\n1\n60\n0\n");
    const auto model = f.Make();
    // State 0 means that there is nothing to report, so the call writes nothing and leaves the
    // state alone.
    model->ReportFpe(1, 2, 3, 4, 0.5, 1, 2, 3, 4);
    EXPECT_EQ(model->fpeState, 0);
    EXPECT_EQ(f.diag.Console().find("fpe in"), std::string::npos);

    // State 1 asks for a report. The first call to see it writes the line and moves the state on,
    // which keeps the other calls of the loop quiet.
    model->fpeState = 1;
#pragma omp parallel for num_threads(4)
    for (int i = 0; i < 1000; ++i) model->ReportFpe(i, 2, 3, 4, 0.5, 1, 2, 3, 4);
    const std::string console = f.diag.Console();
    const auto first = console.find("fpe in i1: ");
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(console.find("fpe in i1: ", first + 1), std::string::npos) << console;
    // Which i comes first depends on the threads, so the text is compared only from i2 on, where
    // all calls pass the same values.
    EXPECT_NE(console.find(", i2: 2, i3: 3, i4: 4\na1: 0.5 a2: 1 a3: 2 a4: 3 a5: 4 \n"), std::string::npos);
    // The next call after the report sees state 2 and clears it.
    EXPECT_EQ(model->fpeState == 2 || model->fpeState == 0, true);
}

TEST(ProcessModelBase, SolarOperationsUseTheModelsPlaceAndStep) {
    Fixture f("[snow_model]\n1\n1440\n0\n");
    f.context.latitude = 47;
    f.context.longitude = 8.5;
    f.context.referenceMeridian = 15;
    const auto model = f.Make();

    // The expected values come from a SolarGeometry set up by hand with the same place and
    // interval. The test therefore shows that the model passes its own settings on, not that the
    // astronomy is right.
    SolarGeometry reference;
    reference.latitude = 47;
    reference.longitude = 8.5;
    reference.referenceMeridian = 15;
    reference.timeInterval = 1440;
    EXPECT_DOUBLE_EQ(model->SolarDeclination(21, 6), reference.SolarDeclination(21, 6));
    EXPECT_DOUBLE_EQ(model->EquationOfTime(31, 12), reference.EquationOfTime(31, 12));
    EXPECT_DOUBLE_EQ(model->SunElevation(1, 7, 47, 8.5, 13), reference.SunElevation(1, 7, 47, 8.5, 13));
    double az1 = 0, el1 = 0, az2 = 0, el2 = 0;
    model->SunPosition(1, 7, az1, el1, 47, 8.5, 15);
    reference.SunPosition(1, 7, az2, el2, 47, 8.5, 15);
    EXPECT_DOUBLE_EQ(az1, az2);
    EXPECT_DOUBLE_EQ(el1, el2);
    double r1 = 0, s1 = 0, r2 = 0, s2 = 0;
    model->SunriseSunset(1, 3, r1, s1, 47, 8.5);
    reference.SunriseSunset(1, 3, r2, s2, 47, 8.5);
    EXPECT_DOUBLE_EQ(r1, r2);
    EXPECT_DOUBLE_EQ(model->CosIncidenceAngle(0.1, 0.2, 0.3, 0.4), reference.CosIncidenceAngle(0.1, 0.2, 0.3, 0.4));

    // The day and night shares follow the step date and the model's place.
    model->SetStepTime(0, 24, 21, 12, 2001, nullptr, nullptr);
    model->ComputeDaylightShare();
    // The same date that SetStepTime has just stored in the model, set here field by field: hour
    // 24 of 21 December.
    reference.stepHour = 24;
    reference.stepDay = 21;
    reference.stepMonth = 12;
    reference.ComputeDayNightShares();
    EXPECT_DOUBLE_EQ(model->nightShare, reference.nightShare);
    EXPECT_DOUBLE_EQ(model->dayWeight, reference.dayWeight);
    EXPECT_DOUBLE_EQ(model->sunrise, reference.sunrise);
    // At 47 degrees north the night of 21 December is longer than the day, whatever the exact
    // share.
    EXPECT_GT(model->nightShare, 0.5);

    // A place in polar night has no daylight.
    model->latitude = 80;
    // The step date is still 21 December. The latitude is read anew at each call, so changing the
    // field is enough and no new model is needed.
    model->ComputeDaylightShare();
    EXPECT_EQ(model->dayWeight, 0);
    EXPECT_EQ(model->mostlyNight, 1);
}

// A model's own zone grid "zonegrid_soilmodel" in a registry.
struct ZoneFixture : Fixture {
    // The model has switch 0, yet it can still allocate, register and rank grids. Size, nodata
    // value and cell size have to be in the context before Make, which hands them to the model.
    ZoneFixture(int ncolsIn, int nrowsIn, const std::vector<double>& values) : Fixture("[snow_model]\n0\n60\n") {
        context.ncols = ncolsIn;
        context.nrows = nrowsIn;
        context.nodata = -9999;
        context.cellsize = 1000;
        model = Make();
        grid = model->matrix(1, nrowsIn, 1, ncolsIn, nrowsIn);
        // The values are given row by row and the grid counts from 1: with two columns, row 2,
        // column 1 takes values[2].
        for (int r = 1; r <= nrowsIn; ++r)
            for (int c = 1; c <= ncolsIn; ++c) grid[r][c] = values[static_cast<std::size_t>((r - 1) * ncolsIn + c - 1)];
        model->RegisterGrid(1, "sub.asc", grid, nullptr, 0, "zonegrid_soilmodel", 0, 1, nrowsIn);
    }
    // The grid is released through the model that allocated it. This works because the body of a
    // destructor runs before the members, and with them the model, are destroyed. The bounds have
    // to match those given to matrix.
    ~ZoneFixture() { model->free_matrix(grid, 1, context.nrows, 1, context.ncols); }
    // Gives -1 when the ranking succeeds, otherwise the code thrown.
    int Rank() {
        return ThrownCode([&] { model->RankZones(outGrid, records, index, count, maxCode); });
    }
    std::unique_ptr<TestModel> model;
    double** grid = nullptr;
    // Set by RankZones to the registered grid itself and not to a copy, so it must not be freed in
    // addition to grid.
    double** outGrid = nullptr;
    ZoneSum* records = nullptr;
    // Leads from a zone code to the number of its record; 0 marks a code that does not occur, as
    // zone records start at 1.
    int* index = nullptr;
    int count = 0;
    int maxCode = 0;
};

// Codes are ranked in ascending order, so 3, 5, 9 become records 1, 2, 3. Code 5 fills two of the
// four cells, which gives a valueSum of 2 and a share of 0.5. Record 0 holds the total area
// instead of a share.
TEST(ProcessModelBase, RankZonesOfTheModelsZoneGrid) {
    ZoneFixture f(2, 2, {5, 3, 5, 9});
    ASSERT_EQ(f.Rank(), -1) << f.diag.Console();
    EXPECT_EQ(f.outGrid, f.grid);
    EXPECT_EQ(f.count, 3);
    EXPECT_EQ(f.maxCode, 9);
    EXPECT_EQ(f.records[1].code, 3);
    EXPECT_EQ(f.records[2].code, 5);
    EXPECT_EQ(f.records[3].code, 9);
    EXPECT_EQ(f.records[2].valueSum, 2);
    EXPECT_DOUBLE_EQ(f.records[2].areaShare, 0.5);
    EXPECT_DOUBLE_EQ(f.records[0].areaShare, 4.0);  // four cells of 1 km2
    for (int code = 0; code <= 9; ++code)
        EXPECT_EQ(f.index[code], code == 3 ? 1 : code == 5 ? 2 : code == 9 ? 3 : 0) << code;
    EXPECT_NE(f.diag.Console().find("ranking zones from sub.asc for snow_model\n"), std::string::npos);
}

TEST(ProcessModelBase, RankZonesFailures) {
    struct Case {
        std::vector<double> values;
        int code;
        const char* message;
    };
    // A value of -0.6 is refused with code 3, while a grid without a single valid cell has code 7.
    const Case cases[] = {
        {{1, 40000, 2, 3}, 3, "wrong zone index in sub.asc!\n Zones have to range from 0 to 32767!"},
        {{1, -0.6, 2, 3}, 3, "wrong zone index in sub.asc!"},
        {{-9999, -9999, -9999, -9999}, 7, "all cells in sub.asc are NODATA!"},
    };
    for (const Case& c : cases) {
        ZoneFixture f(2, 2, c.values);
        EXPECT_EQ(f.Rank(), c.code) << c.message;
        EXPECT_NE(f.diag.Console().find(c.message), std::string::npos) << f.diag.Console();
    }
    // The other side of the lower limit: -0.5 still counts as zone 0, where -0.6 fails. Zone 0 is
    // a zone like the others and gets a record of its own.
    ZoneFixture edge(2, 2, {-0.3, -0.5, 0, 1});
    ASSERT_EQ(edge.Rank(), -1);
    EXPECT_EQ(edge.count, 2);
    EXPECT_EQ(edge.records[1].valueSum, 3);  // -0.3, -0.5 and 0 are all zone 0

    Fixture noGrid("[snow_model]\n0\n60\n");
    const auto model = noGrid.Make();
    double** g = nullptr;
    ZoneSum* r = nullptr;
    int* i = nullptr;
    int n = 0, m = 0;
    // With no zone grid registered for the model the ranking stops with code 33.
    EXPECT_EQ(ThrownCode([&] { model->RankZones(g, r, i, n, m); }), 33);
}

TEST(ProcessModelBase, RankZonesVisitsOnlyTheValidColumnsOfEachRow) {
    ZoneFixture f(3, 2, {7, 8, 9, 7, 40000, 7});
    // Indexed by row from 1, so entry 0 is a filler. Row 1 keeps columns 1 and 2, row 2 keeps
    // column 3. That leaves out the 9 and the 40000, which would otherwise add a zone and fail the
    // range check.
    std::vector<RowColumnRange> columns{{0, -1}, {1, 2}, {3, 3}};
    f.model->rowColumnRange = columns.data();
    ASSERT_EQ(f.Rank(), -1) << f.diag.Console();
    EXPECT_EQ(f.count, 2);
    EXPECT_EQ(f.records[1].valueSum, 2);  // the 7 of row 1 and the 7 of row 2, column 3
}

}  // namespace
}  // namespace fluvor
