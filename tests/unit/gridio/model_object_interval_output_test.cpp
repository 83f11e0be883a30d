// The interval output of registered grids and stacks as the models drive it:
// one call per entry and step, the files it writes, their names and values
// against sums, means and extremes computed here.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "framework/grid_table.h"
#include "framework/model_object.h"
#include "framework/row_column_range.h"
#include "grid_test_support.h"
#include "gridio/interval_ends.h"

namespace fluvor {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using test::BinaryValueAt;
using test::DiagCapture;
using test::GridRows;
using test::MakeGrid;
using test::ReadFile;
using test::Rows;
using test::Stack;
using test::ThrownCode;

constexpr double kNodata = -9999;
constexpr int kRows = 3;
constexpr int kCols = 4;

// Tests register grids in table entries from 2 on, set an end time, then set a date and call the
// output once per entry, as a model does at each time step. What was written is judged by the full
// list of files in out/ and by the values read back.
class IntervalOutputTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(diag.dir.path() / "out");
        model = std::make_unique<modelobject>(&diag.writer, "", false, true, false, "", diag.dir.path().string() + "/",
                                              nullptr, nullptr, nullptr, 0, nullptr);
        model->name = "TestModel";
        model->ncols = kCols;
        model->nrows = kRows;
        model->xll = 1000;
        model->yll = 2000;
        model->cellsize = 10;
        model->nodata = kNodata;
        model->firstOwnRow = 1;
        model->lastOwnRow = kRows;
        model->gridTable = &table;
        // With this shift the step stamped 23:00 ends at 24:00, so it is the one that closes a
        // day.
        model->timeShiftHours = 1;  // hourly steps stamped at their start
        table[1].grid = zones->Rows();
        table[1].fileName = "in/zones.asc";
        table[1].gridName = "zones";
    }
    void TearDown() override {
        // Entry 1 was filled by hand and its grid belongs to zones, so freeing starts at 2. It has
        // to happen before DeleteModule and while the registered grids still exist.
        for (int n = 2; n < GridTable::kFull; ++n)
            if (table[n].gridName) model->FreeGrid(n);
        model->DeleteModule();
    }

    std::string Out(const std::string& name) const { return diag.dir.path().string() + "/out/" + name; }
    bool Exists(const std::string& name) const { return std::filesystem::exists(Out(name)); }

    // Returns the whole content of the directory, so that comparing it with an expected set also
    // catches a file that should not have been written.
    std::set<std::string> OutputFiles() const {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(diag.dir.path() / "out"))
            names.insert(entry.path().filename().string());
        return names;
    }

    // The values of a binary float64 grid the output wrote.
    Rows ReadGrid(const std::string& name) const {
        const std::string bytes = ReadFile(Out(name));
        EXPECT_EQ(bytes.size(), (12u + kRows * kCols) * 8) << name;
        Rows rows(kRows, std::vector<double>(kCols));
        // The size is checked again because EXPECT_EQ does not stop the test; a short file then
        // yields zeros instead of reads past the end of the bytes.
        if (bytes.size() != (12u + kRows * kCols) * 8) return rows;
        // Twelve header values come first, then the cells row by row: row index 1, column index 2
        // is value 12 + 1 * 4 + 2 = 18. The result counts from 0, so cell (2, 1) of the model is
        // [1][0] here.
        for (int r = 0; r < kRows; ++r)
            for (int c = 0; c < kCols; ++c) rows[r][c] = BinaryValueAt(bytes, 12 + r * kCols + c, true);
        return rows;
    }

    double** NewGrid(double fill = 0) {
        // The vector may move its pointers when it grows but not the buffers they own, so row
        // pointers handed out earlier stay valid until the fixture goes.
        grids.push_back(MakeGrid(Rows(kRows, std::vector<double>(kCols, fill))));
        return grids.back()->Rows();
    }

    // Registers grid in entry n under out/<file> with a write code.
    void Register(int n, const std::string& file, double** grid, int writeCode, const std::string& gridName = "") {
        // The code is read digit by digit. Ones pick when the field itself is written: 1 and 2
        // each step, plain or dated, 3 end of run, 4 and 5 day end, plain or dated, 6 month end, 7
        // year end, 8 once. Tens pick sums or means: 10 and 50 for the run, 30 monthly sum, 40 and
        // 80 daily, 60 yearly mean. Hundreds give extremes (100 minimum, 300 both), thousands the
        // vegetation period (1000 sum, 2000 mean).
        model->RegisterGrid(n, "out/" + file, grid, nullptr, 0, gridName.empty() ? file : gridName, writeCode, 1,
                            kRows);
    }

    void At(const OutputDate& date) {
        model->stepYear = date.year;
        model->stepMonth = date.month;
        model->stepDay = date.day;
        model->stepHour = date.hour;
        model->stepMinute = date.minute;
    }

    void Step(const OutputDate& date, std::initializer_list<int> entries, bool accumulateOnly = false) {
        // The date has to be in the model before the first entry is handled, since both the file
        // names and the question whether an interval ends come from it.
        At(date);
        for (const int n : entries) model->WriteIntervalOutput(n, true, accumulateOnly);
    }

    DiagCapture diag;
    GridTable table;
    // Cell (1, 4) lies outside the basin.
    std::unique_ptr<GridBuffer> zones = MakeGrid({{1, 1, 1, kNodata}, {1, 1, 1, 1}, {1, 1, 1, 1}});
    std::vector<std::unique_ptr<GridBuffer>> grids;
    // Declared last and so destroyed first, before the grids, the table and the writer it refers
    // to.
    std::unique_ptr<modelobject> model;
};

// The field of step s (0, 1, ...): rising and falling, so that minima and
// maxima fall on different steps in different cells.
double Field(int s, int r, int c) { return (s * (r + c)) % 7 * 1.5 + r * 10 + c - 0.25 * s; }

// Has to agree with the zones grid of the fixture, whose one nodata cell is row 1, column 4.
bool InBasin(int r, int c) { return !(r == 1 && c == 4); }

// Grid values over steps from..to - 1 combined per cell; nodata outside the basin.
Rows Over(int from, int to, const std::function<double(const std::vector<double>&)>& combine) {
    Rows rows(kRows, std::vector<double>(kCols, kNodata));
    for (int r = 1; r <= kRows; ++r)
        for (int c = 1; c <= kCols; ++c) {
            if (!InBasin(r, c)) continue;
            std::vector<double> values;
            // The upper step is excluded, so with hourly steps Over(0, 24) and Over(24, 48) are
            // two adjoining days without a shared step.
            for (int s = from; s < to; ++s) values.push_back(Field(s, r, c));
            rows[r - 1][c - 1] = combine(values);
        }
    return rows;
}

double Sum(const std::vector<double>& v) {
    double sum = 0;
    for (const double x : v) sum += x;
    return sum;
}
double Mean(const std::vector<double>& v) { return Sum(v) / static_cast<double>(v.size()); }
// Dereferences the result directly, so the list must not be empty; Over has to be called with from
// below to. The same holds for Max, and Mean would divide by zero.
double Min(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }
double Max(const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); }

// Meant for sums and means, where rounding may depend on how the values were added up. Minima and
// maxima are values taken over unchanged, so the tests compare those exactly.
void ExpectNear(const Rows& actual, const Rows& expected, const std::string& what) {
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kCols; ++c)
            EXPECT_NEAR(actual[r][c], expected[r][c], 1e-9) << what << " row " << r + 1 << " column " << c + 1;
}

TEST_F(IntervalOutputTest, HourlyStepsOverTwoDays) {
    double** field = NewGrid();
    Register(2, "step.asc", field, 2);     // each step under a dated name
    Register(3, "dsum.asc", field, 40);    // daily sums
    Register(4, "dmean.asc", field, 80);   // daily means
    // 353 is 3 + 50 + 300, so this one entry produces four files: run.asc, run.mit, run.min and
    // run.max.
    Register(5, "run.asc", field, 353);    // end of run, run mean, minimum and maximum
    Register(6, "plain.asc", field, 1);    // each step under its plain name
    // This is the stamp of step 47, the last of the loop, since 15 + 47 / 24 = 16 and 47 % 24 =
    // 23. Output for the end of the run depends on the two being equal.
    model->SetEndTime(2024, 1, 16, 23, 0);

    for (int s = 0; s < 48; ++s) {
        for (int r = 1; r <= kRows; ++r)
            for (int c = 1; c <= kCols; ++c) field[r][c] = Field(s, r, c);
        Step({2024, 1, 15 + s / 24, s % 24, 0}, {2, 3, 4, 5, 6});
    }

    // step.asc is here although its code asks for dated names: at the last step a dated field is
    // written under its plain name as well. Daily names carry the month before the dot and the day
    // after it.
    std::set<std::string> expected = {"step.asc",  "dsum_002401.15s", "dsum_002401.16s", "dmean_002401.15m",
                                      "dmean_002401.16m", "run.asc", "run.mit", "run.min", "run.max", "plain.asc"};
    char dated[32];
    for (int s = 0; s < 48; ++s) {
        // Step 30, for example, gives step_20240116.0600. The 48 dated names and the ten above
        // make up the complete directory.
        std::snprintf(dated, sizeof dated, "step_202401%02d.%02d00", 15 + s / 24, s % 24);
        expected.insert(dated);
    }
    EXPECT_EQ(OutputFiles(), expected);

    // The fields as they were at their step; the last one also under the plain names.
    const auto fieldAt = [](int s) { return Over(s, s + 1, [](const auto& v) { return v[0]; }); };
    Rows step30 = fieldAt(30);
    // Field(30, 1, 4) is 150 % 7 * 1.5 + 14 - 7.5 = 11, and the file has that value although the
    // cell lies outside the basin. In sums, means and extremes the same cell is nodata.
    step30[0][3] = Field(30, 1, 4);  // the field itself is written whole
    EXPECT_EQ(ReadGrid("step_20240116.0600"), step30);
    Rows last = fieldAt(47);
    last[0][3] = Field(47, 1, 4);
    EXPECT_EQ(ReadGrid("step.asc"), last);
    EXPECT_EQ(ReadGrid("run.asc"), last);
    EXPECT_EQ(ReadGrid("plain.asc"), last);

    ExpectNear(ReadGrid("dsum_002401.15s"), Over(0, 24, Sum), "daily sum 15");
    ExpectNear(ReadGrid("dsum_002401.16s"), Over(24, 48, Sum), "daily sum 16");
    ExpectNear(ReadGrid("dmean_002401.15m"), Over(0, 24, Mean), "daily mean 15");
    ExpectNear(ReadGrid("dmean_002401.16m"), Over(24, 48, Mean), "daily mean 16");
    ExpectNear(ReadGrid("run.mit"), Over(0, 48, Mean), "run mean");
    EXPECT_EQ(ReadGrid("run.min"), Over(0, 48, Min));
    EXPECT_EQ(ReadGrid("run.max"), Over(0, 48, Max));
}

TEST_F(IntervalOutputTest, DatedNamesCountRepeatsAndNetcdfKeepsAYearInOneFile) {
    double** field = NewGrid(1);
    Register(2, "tempera.asc", field, 2);
    model->SetEndTime(2025, 1, 1, 0, 0);
    // The same stamp three times must not overwrite earlier output, so the second and third file
    // get the suffixes _001 and _002.
    for (int i = 0; i < 3; ++i) Step({2024, 1, 15, 12, 0}, {2});
    EXPECT_EQ(OutputFiles(),
              (std::set<std::string>{"tempera_20240115.1200", "tempera_20240115.1200_001", "tempera_20240115.1200_002"}));

    // Switched on in the middle of the run: both steps that follow go into one file for the year,
    // so the count rises from three files to four and not to five.
    model->WriteNetcdfGrids = true;
    Step({2024, 1, 15, 13, 0}, {2});
    Step({2024, 1, 15, 14, 0}, {2});
    EXPECT_TRUE(Exists("tempera_2024.nc"));
    EXPECT_EQ(OutputFiles().size(), 4u);
}

TEST_F(IntervalOutputTest, FilledGridIsWrittenOnceAndDatedFieldsAgainPlainAtTheEnd) {
    double** loaded = NewGrid(3);
    double** daily = NewGrid(4);
    Register(2, "loaded.asc", loaded, 8);
    Register(3, "daily.asc", daily, 5);  // at each day end under a dated name
    model->SetEndTime(2024, 1, 16, 12, 0);
    Step({2024, 1, 15, 22, 0}, {2, 3});
    // The flag is used up by the first call, so the later steps do not write the filled grid
    // again.
    EXPECT_EQ(table[2].writeOnes, 0);
    Step({2024, 1, 15, 23, 0}, {2, 3});
    // 22:00 plus the shift of one hour is 23:00, not yet a day end, so the daily field first
    // appears at the 23:00 step.
    EXPECT_EQ(OutputFiles(), (std::set<std::string>{"loaded.asc.filled", "daily_20240115.2300"}));
    // The run ends at noon, no day end: nothing more of the daily field.
    Step({2024, 1, 16, 12, 0}, {2, 3});
    EXPECT_EQ(OutputFiles().size(), 2u);

    // A dated field at the last step goes under both names.
    Register(4, "last.asc", daily, 2);
    // Code 2 at the end time of the run gives the dated and the plain file in one call.
    Step({2024, 1, 16, 12, 0}, {4});
    EXPECT_TRUE(Exists("last_20240116.1200"));
    EXPECT_TRUE(Exists("last.asc"));
}

TEST_F(IntervalOutputTest, MonthlyAndYearlyOutputWithDailySteps) {
    // A step stamped 31 December 00:00 now reaches to 1 January 00:00 and so closes its day, month
    // and year at once.
    model->timeShiftHours = 24;  // daily steps stamped 00:00
    double** field = NewGrid();
    Register(2, "msum.asc", field, 30);
    Register(3, "ymean.asc", field, 60);
    Register(4, "mfield.asc", field, 6);
    Register(5, "yfield.asc", field, 7);
    Register(6, "dfield.asc", field, 4);
    model->SetEndTime(2025, 1, 1, 0, 0);
    // The list leaves out most days on purpose: an interval ends by the date of the step and not
    // by the number of steps since the last end.
    const OutputDate days[] = {{2023, 12, 30, 0, 0}, {2023, 12, 31, 0, 0}, {2024, 1, 1, 0, 0}, {2024, 2, 28, 0, 0},
                               {2024, 2, 29, 0, 0}};
    // Doubling the value at each step makes every sum tell which steps went into it: 3 can only be
    // 1 + 2, and 28 only 4 + 8 + 16.
    double value = 1;
    for (const OutputDate& d : days) {
        for (int r = 1; r <= kRows; ++r)
            for (int c = 1; c <= kCols; ++c) field[r][c] = value;
        Step(d, {2, 3, 4, 5, 6});
        value *= 2;
    }
    // 30 and 31 December, then 1 January, 28 and 29 February of a leap year.
    EXPECT_EQ(OutputFiles(), (std::set<std::string>{"msum_202312.sum", "msum_202402.sum", "ymean_202300.mit",
                                                    "mfield_20231231.0000", "mfield_20240229.0000",
                                                    "yfield_20231231.0000", "dfield.asc"}));
    EXPECT_EQ(ReadGrid("msum_202312.sum")[1][1], 1 + 2);
    // No step closes January, so the 4 of 1 January stays in the sum and is written under
    // February. 28 February closes nothing, because 2024 has a 29th.
    EXPECT_EQ(ReadGrid("msum_202402.sum")[1][1], 4 + 8 + 16);
    EXPECT_EQ(ReadGrid("ymean_202300.mit")[1][1], 1.5);
    // A daily field with a plain name is overwritten at every day end, so the value of the last
    // step is what remains.
    EXPECT_EQ(ReadGrid("dfield.asc")[1][1], 16);
}

TEST_F(IntervalOutputTest, DayEndsForAShiftThatIsNoWholeMinuteInHours) {
    // min_to_int_end 123: 123 / 60 hours times 60 falls below 123 in floating point.
    model->timeShiftHours = 123 / 60.0;
    double** field = NewGrid(2);
    Register(2, "dsum.asc", field, 40);
    model->SetEndTime(2025, 1, 1, 0, 0);
    Step({2024, 1, 15, 20, 57}, {2});
    // 21:57 plus 2 hours 3 minutes is exactly midnight, whereas the step before reaches 23:00.
    // Were the shift cut to 122 minutes, this step would end at 23:59 and the daily sum 2 + 2
    // would not be written.
    Step({2024, 1, 15, 21, 57}, {2});
    EXPECT_EQ(OutputFiles(), std::set<std::string>{"dsum_002401.15s"});
    EXPECT_EQ(ReadGrid("dsum_002401.15s")[2][2], 4);
}

TEST_F(IntervalOutputTest, CountedCellsOnlyEnterSumsAndExtremes) {
    // Row 2 has valid columns 2..3 only; cell (3, 1) belongs to another process.
    std::vector<RowColumnRange> ranges = {{0, -1}, {1, 4}, {2, 3}, {1, 4}};
    model->rowColumnRange = ranges.data();
    double** owners = NewGrid(0);
    // Zero marks the cells of this process; the 1 gives cell (3, 1) to another one.
    owners[3][1] = 1;
    // The ownership grid is recognised by its registered name alone. Code 0 means that it is not
    // written itself, and the first output call below leaves its address in mpiRegions.
    model->RegisterGrid(2, "", owners, nullptr, 0, "MPIRegions", 0, 1, kRows);
    double** field = NewGrid(5);
    Register(3, "f.asc", field, 110);  // run sum, minimum
    model->SetEndTime(2024, 1, 15, 1, 0);
    Step({2024, 1, 15, 0, 0}, {3});
    EXPECT_EQ(model->mpiRegions, owners);
    Step({2024, 1, 15, 1, 0}, {3});
    // Four cells are left out for three reasons: (1, 4) is outside the basin, (2, 1) and (2, 4)
    // are outside the valid columns, and (3, 1) belongs to the other process. The rest have 5 + 5.
    const Rows expectedSum = {{10, 10, 10, kNodata}, {kNodata, 10, 10, kNodata}, {kNodata, 10, 10, 10}};
    EXPECT_EQ(ReadGrid("f.sum"), expectedSum);
    Rows expectedMin = expectedSum;
    for (auto& row : expectedMin)
        for (double& v : row)
            if (v != kNodata) v = 5;
    EXPECT_EQ(ReadGrid("f.min"), expectedMin);
    // 110 is 10 + 100, run sum and minimum; no maximum was asked for.
    EXPECT_FALSE(Exists("f.max"));

    // A call for one process alone counts every cell it holds.
    Register(4, "g.asc", field, 10);
    // The empty list makes this set the date only; the output call itself follows with its own
    // arguments.
    Step({2024, 1, 15, 1, 0}, {});
    model->WriteIntervalOutput(4, false, false);
    // Cell (3, 1), nodata in the sum above, now has the 5 of this single step.
    EXPECT_EQ(ReadGrid("g.sum")[2][0], 5);
    // The model must let go of the local vector before TearDown uses it again.
    model->rowColumnRange = nullptr;
}

TEST_F(IntervalOutputTest, AccumulateOnlyWritesNoIntervalGridAndResetsNothing) {
    double** field = NewGrid(1);
    // 41 is 1 + 40: the field at each step under its plain name, and a daily sum.
    Register(2, "d.asc", field, 41);
    model->SetEndTime(2025, 1, 1, 0, 0);
    Step({2024, 1, 15, 23, 0}, {2}, true);
    // The field itself is still written; the daily sum is not, and goes on.
    EXPECT_EQ(OutputFiles(), std::set<std::string>{"d.asc"});
    // The step of the 15th was a day end too, but its value was just added. The sum now closes
    // with 1 + 1 = 2 under the date of the 16th.
    Step({2024, 1, 16, 23, 0}, {2});
    EXPECT_EQ(ReadGrid("d_002401.16s")[0][0], 2);
    // Writing the interval sets the count back to 0, which the accumulating call before did not
    // do.
    EXPECT_EQ(table[2].stepCount, 0);
}

TEST_F(IntervalOutputTest, NothingHappensOutsideTheTableOrWithoutCodeOrGrid) {
    double** field = NewGrid(1);
    Register(2, "none.asc", field, 0);
    // The code asks for the field and a run sum, so that the missing grid is the one reason for
    // writing nothing.
    Register(3, "nogrid.asc", nullptr, 11);
    // The end time equals the step, so run output would be due now; the empty directory is not
    // just the result of an interval still open.
    model->SetEndTime(2024, 1, 15, 0, 0);
    At({2024, 1, 15, 0, 0});
    // Index -1, 0 and 1001 name no usable entry, 2 has code 0 and 3 has no grid. Each call has to
    // return without touching a file or a counter.
    for (const int n : {-1, 0, 2, 3, 1001}) model->WriteIntervalOutput(n, true, false);
    for (const int n : {-1, 0, 2, 1001}) model->WriteRegisteredStack(n);
    EXPECT_TRUE(OutputFiles().empty());
    EXPECT_EQ(table[3].stepCount, 0);
}

TEST_F(IntervalOutputTest, GridTakesLevelOneOfItsStackUnlessKeptApart) {
    Stack stack(kRows, kCols, 2);
    for (int r = 1; r <= kRows; ++r)
        for (int c = 1; c <= kCols; ++c)
            for (int k = 0; k <= 2; ++k) stack.Cells()[r][c][k] = 10 * k + r;
    double** grid = NewGrid(-1);
    // Grid and stack share the entry. Before the grid is used, level 1 of the stack is copied into
    // it, so at cell (2, 1) the initial -1 becomes 10 * 1 + 2 = 12.
    model->RegisterGrid(2, "out/layer.asc", grid, stack.Cells(), 2, "layer", 40, 1, kRows);
    model->SetEndTime(2025, 1, 1, 0, 0);
    Step({2024, 1, 15, 0, 0}, {2});
    EXPECT_EQ(grid[2][1], 12);
    EXPECT_EQ(grid[1][4], -1);  // outside the basin
    grid[2][1] = -1;
    // With this flag set the copying stops, and the -1 put into the grid just before survives the
    // step.
    table[2].keepGridOverStack = 1;
    Step({2024, 1, 15, 23, 0}, {2});
    EXPECT_EQ(grid[2][1], -1);
    // The first step added 12 from the stack, the second the -1 of the grid kept apart, so the
    // daily sum is 11.
    EXPECT_EQ(ReadGrid("layer_002401.15s")[1][0], 12 - 1);
}

TEST_F(IntervalOutputTest, VegetationPeriodSumsAndMeans) {
    double** start = NewGrid(0);
    double** stop = NewGrid(0);
    double** duration = NewGrid(2);
    start[1][2] = -1;     // before the period
    stop[1][3] = 1;       // after it
    duration[2][2] = 0;   // no period: no mean
    // The 2 at the end ties these three grids to layer 2, the number the output finds in the name
    // transp_Layer_2.asc registered below.
    Register(2, "vstart", start, 0, "VegetationStart2");
    Register(3, "vstop", stop, 0, "VegetationStop2");
    Register(4, "vduration", duration, 0, "VegetationDuration2");
    double** field = NewGrid(3);
    field[3][3] = kNodata;  // a missing value is not added
    Register(5, "transp_Layer_2.asc", field, 2000);
    model->SetEndTime(2025, 1, 1, 0, 0);
    Step({2024, 6, 1, 0, 0}, {5});
    // Set from outside when the period is over. The step adds its own values first and then
    // writes, so the sum is 3 + 3 = 6, and the output clears the flag itself.
    table[5].vegWriteFlag = 1;
    Step({2024, 6, 2, 0, 0}, {5});
    EXPECT_EQ(table[5].vegWriteFlag, 0);
    const Rows mean = ReadGrid("transp_Layer_2_2024_vegper.mit");
    EXPECT_EQ(mean[0][0], 3);          // 6 over 2 days
    EXPECT_EQ(mean[0][1], 0);          // not in the period
    EXPECT_EQ(mean[0][2], 0);
    EXPECT_EQ(mean[0][3], kNodata);    // outside the basin
    EXPECT_EQ(mean[1][1], kNodata);    // no duration
    // The field was nodata at this cell in both steps, so nothing was added, and 0 / 2 gives 0
    // rather than nodata.
    EXPECT_EQ(mean[2][2], 0);

    table[5].vegResetFlag = 1;
    Step({2024, 6, 3, 0, 0}, {5});
    EXPECT_EQ(table[5].vegResetFlag, 0);
    // The step on which the reset is requested leaves 0 and not its own 3, so summing starts
    // afresh with the step after it. Cells outside the basin get nodata again.
    EXPECT_EQ(table[5].vegPeriodGrid[1][1], 0);
    EXPECT_EQ(table[5].vegPeriodGrid[1][4], kNodata);

    // A grid whose layer has no vegetation grids ends the run.
    Register(6, "transp_Layer_3.asc", field, 1000);
    EXPECT_EQ(ThrownCode([&] { Step({2024, 6, 3, 0, 0}, {6}); }), 33);
    EXPECT_THAT(diag.Console(), HasSubstr("VegetationStart3 not found in memory"));
    // So does one registered by name without its values.
    Register(7, "vstart3", nullptr, 0, "VegetationStart3");
    // The name is now in the table but has no values. The code is 33 as before, while the message
    // has to differ, since the cause is another one.
    EXPECT_EQ(ThrownCode([&] { Step({2024, 6, 3, 0, 0}, {6}); }), 33);
    EXPECT_THAT(diag.Console(), HasSubstr("VegetationStart3 is registered without a grid, TestModel needs its values"));
}

TEST_F(IntervalOutputTest, VegetationSumsOfTheFirstLayer) {
    int n = 2;
    // Fills entries 2 to 4. The field below has no layer number in its name and therefore uses the
    // grids that end in 1. A duration of 0 does no harm here, because code 1000 writes a sum and
    // divides by nothing.
    for (const char* name : {"VegetationStart1", "VegetationStop1", "VegetationDuration1"})
        Register(n++, name, NewGrid(0), 0, name);
    double** field = NewGrid(1.5);
    Register(5, "transp.asc", field, 1000);
    model->SetEndTime(2025, 1, 1, 0, 0);
    table[5].vegWriteFlag = 1;
    // The write request arrives with an accumulating call: the 1.5 is added, but the file has to
    // wait for the next call that may write, which brings the sum to 3.
    Step({2024, 6, 1, 0, 0}, {5}, true);
    EXPECT_EQ(table[5].vegWriteFlag, 1);  // kept for a call that writes
    Step({2024, 6, 2, 0, 0}, {5});
    EXPECT_EQ(ReadGrid("transp_2024_vegper.sum")[1][1], 3);
}

// Daily records stamped at their end, the last of a day 00 h of the next:
// the step stamped 00 h of 1 January ends 31 December, its month and its
// year, and the sums and the vegetation period written there are named
// after 2023.
TEST_F(IntervalOutputTest, SumsOfRecordsStampedAtTheirEndAreNamedAfterTheDayThatEnds) {
    model->timeShiftHours = 0;
    // In minutes, one day. With no shift, the stamp itself is the end of the step, and the step
    // covers the day before it.
    model->timeStep = 1440;
    int n = 2;
    for (const char* name : {"VegetationStart1", "VegetationStop1", "VegetationDuration1"})
        Register(n++, name, NewGrid(0), 0, name);
    double** field = NewGrid();
    // 1030 is 1000 + 30, a vegetation sum and a monthly sum from the same entry.
    Register(5, "transp.asc", field, 1030);
    Register(6, "ymean.asc", field, 60);
    model->SetEndTime(2025, 1, 1, 0, 0);
    // The first stamp closes 30 December and the second 31 December, so the values 1 and 2 belong
    // to 2023. The third, with value 4, already counts for 2024 and closes no month or year, so it
    // shows up in no file.
    const OutputDate ends[] = {{2023, 12, 31, 0, 0}, {2024, 1, 1, 0, 0}, {2024, 1, 2, 0, 0}};
    double value = 1;
    for (const OutputDate& d : ends) {
        for (int r = 1; r <= kRows; ++r)
            for (int c = 1; c <= kCols; ++c) field[r][c] = value;
        // The land-use update sets the flag at the end of the vegetation
        // period's last day, 31 December.
        if (d.year == 2024 && d.day == 1) table[5].vegWriteFlag = 1;
        Step(d, {5, 6});
        value *= 2;
    }
    EXPECT_EQ(OutputFiles(), (std::set<std::string>{"transp_202312.sum", "transp_2023_vegper.sum", "ymean_202300.mit"}));
    EXPECT_EQ(ReadGrid("transp_202312.sum")[1][1], 1 + 2);
    // (1 + 2) / 2; the 4 of the first day of 2024 would have raised the mean.
    EXPECT_EQ(ReadGrid("ymean_202300.mit")[1][1], 1.5);
}

// Runs the same fixture with stacks instead of grids. Entries are registered with a stack and no
// grid, and each step goes through WriteRegisteredStack, which takes the write codes but forms
// shorter dated names.
class RegisteredStackTest : public IntervalOutputTest {
protected:
    void SetUp() override {
        IntervalOutputTest::SetUp();
        for (int r = 1; r <= kRows; ++r)
            for (int c = 1; c <= kCols; ++c)
                for (int k = 0; k <= 2; ++k) stack.Cells()[r][c][k] = 100 * r + c + 0.5 * k;
    }
    void RegisterStack(int n, const std::string& file, int writeCode) {
        // The 2 is the highest level, so each cell has the three levels 0 to 2 that SetUp fills.
        model->RegisterGrid(n, "out/" + file, nullptr, stack.Cells(), 2, file, writeCode, 1, kRows);
    }
    void StackStep(const OutputDate& date, std::initializer_list<int> entries) {
        At(date);
        for (const int n : entries) model->WriteRegisteredStack(n);
    }

    // Destroyed before the members of the base class, model included; that works because TearDown
    // has already freed the entries and the module by then.
    Stack stack{kRows, kCols, 2};
};

TEST_F(RegisteredStackTest, DatedPlainAndDailyStacks) {
    RegisterStack(2, "soilstate.stk", 2);
    RegisterStack(3, "abc.stk", 5);
    RegisterStack(4, "end.stk", 3);
    RegisterStack(5, "day.stk", 4);
    RegisterStack(6, "never.stk", 6);
    model->SetEndTime(2024, 1, 15, 23, 0);
    StackStep({2024, 1, 15, 12, 0}, {2, 3, 4, 5, 6});
    StackStep({2024, 1, 15, 12, 30}, {2});
    // Dated stack names keep four characters of the name and count time in hours. 12:00 and 12:30
    // both become 012, so the second file gets a suffix. The other entries wait for the end of the
    // day or run.
    EXPECT_EQ(OutputFiles(), (std::set<std::string>{"soil_20240115.012", "soil_20240115.012_001"}));
    StackStep({2024, 1, 15, 23, 0}, {2, 3, 4, 5, 6});
    EXPECT_EQ(OutputFiles(),
              (std::set<std::string>{"soil_20240115.012", "soil_20240115.012_001", "soil_20240115.023",
                                     "soilstate.stk", "abc_20240115.023", "abc.stk", "end.stk", "day.stk"}));
    // Binary float64: twelve header values, then the three levels of each cell.
    const std::string bytes = ReadFile(Out("soil_20240115.023"));
    ASSERT_EQ(bytes.size(), (12u + kRows * kCols * 3) * 8);
    EXPECT_EQ(BinaryValueAt(bytes, 11, true), 2);
    // Levels lie together within a cell: row 2, column 3 is cell 1 * 4 + 2 = 6, so level 2 is
    // value 12 + 6 * 3 + 2 = 32, and it holds 200 + 3 + 0.5 * 2 = 204.
    EXPECT_EQ(BinaryValueAt(bytes, 12 + ((2 - 1) * kCols + (3 - 1)) * 3 + 2, true), 203 + 1);
}

TEST_F(RegisteredStackTest, StacksWhoseDatedNamesWouldCoincideKeepApart) {
    RegisterStack(2, "soilstate.stk", 2);
    RegisterStack(3, "soilplain.stk", 1);  // writes no dated names
    // Cut to four characters this would be soil again, as for entry 2. The later entry gives way
    // and adds its own number, 4.
    RegisterStack(4, "soilwater.stk", 2);
    model->SetEndTime(2025, 1, 1, 0, 0);
    StackStep({2024, 1, 15, 12, 0}, {2, 3, 4});
    // A second step shows that the replacement name stays the same and that the warning is not
    // repeated.
    StackStep({2024, 1, 15, 13, 0}, {2, 3, 4});
    EXPECT_EQ(OutputFiles(), (std::set<std::string>{"soil_20240115.012", "soil_20240115.013", "soilplain.stk",
                                                    "soil-4_20240115.012", "soil-4_20240115.013"}));
    const std::string warning = "the dated names of stack out/soilwater.stk would coincide with those "
                                "of stack out/soilstate.stk; its dated files are named out/soil-4_YYYYMMDD.HHH "
                                "instead";
    const std::string console = diag.Console();
    EXPECT_THAT(console, HasSubstr(warning));
    // The first and the last place where the text is found are equal just when it occurs once.
    EXPECT_EQ(console.find(warning), console.rfind(warning));  // once
    EXPECT_THAT(console, Not(HasSubstr("soilplain")));
    EXPECT_THAT(ReadFile(diag.dir.file("diag.xml")),
                HasSubstr("level=\"2\" description= \"the dated names of stack out/soilwater.stk"));
}

}  // namespace
}  // namespace fluvor
