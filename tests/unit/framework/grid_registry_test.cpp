/*
 * Checks how a modelobject registers, finds and frees named grids in a GridTable. RegisterGrid
 * fills an entry and allocates the extra grids its write code asks for, the lookups turn a name
 * back into an index, and FreeGrid releases what the entry owns. The lookups scan from entry 1 and
 * differ in what ends the scan: a missing name, file name or data. The tests therefore build
 * tables with deliberate gaps. Fatal errors are checked by their thrown code and by the console
 * text collected in DiagCapture.
 */
#include <gtest/gtest.h>

#include "framework/grid_table.h"
#include "framework/model_object.h"
#include "unit/framework/diag_capture.h"

namespace fluvor {
namespace {

using test::DiagCapture;
using test::ThrownCode;

// A model object on a 3 x 4 grid with its own table of named grids and a data
// grid that entries can point to.
struct Registry {
    Registry() {
        model.writer = &diag.writer;
        model.name = "routing_model";
        model.ncols = 4;
        model.nrows = 3;
        model.gridTable = &table;
        data = model.matrix(1, 3, 1, 4, 3);
    }
    // Entries merely point to this grid, so the fixture frees it, with the same bounds it was
    // allocated with.
    ~Registry() { model.free_matrix(data, 1, 3, 1, 4); }

    // With withGrid false the entry gets names but neither grid nor stack, which is the "missing
    // data" state the lookup tests need.
    void Register(int index, const std::string& gridName, bool withGrid = true, int writeCode = 0) {
        model.RegisterGrid(index, gridName + ".asc", withGrid ? data : nullptr, nullptr, 0, gridName, writeCode, 1,
                           3);
    }

    // Declared before the model, which holds pointers to the writer and the table: members are
    // destroyed in reverse order, so both outlive it.
    DiagCapture diag;
    GridTable table;
    modelobject model;
    double** data = nullptr;
};

// Entry 0 starts out different from the usable entries: it has no levels and is not persistent.
TEST(GridTable, InitialState) {
    GridTable table;
    EXPECT_EQ(table[0].levels, 0);
    EXPECT_EQ(table[0].stepCount, 0);
    EXPECT_FALSE(table[0].persistent);
    for (int i : {1, 500, 1000}) {
        EXPECT_EQ(table[i].levels, 1);
        EXPECT_EQ(table[i].stepCount, 1.0);
        EXPECT_EQ(table[i].periodCount, -1);
        EXPECT_EQ(table[i].periodsCounted, -1);
        EXPECT_TRUE(table[i].persistent);
        EXPECT_EQ(table[i].readCode, 1);
        EXPECT_FALSE(table[i].gridName);
        EXPECT_FALSE(table[i].fileName);
        EXPECT_EQ(table[i].grid, nullptr);
    }
}

// A write code and the entry fields expected from its decimal digits.
struct WriteCodeCase {
    int code;
    int ones, tens, min, max, vegPeriod;
};

// The ones and tens digits are stored as they are. The hundreds digit is a pair of flags, 1 for
// the minimum and 2 for the maximum grid, and the thousands digit goes to writeVegPeriod. So 2312
// gives ones 2, tens 1, both min and max (3 = 1 + 2) and 2 for the vegetation period. Higher
// digits are ignored: 18001 yields 8, not 18.
TEST(RegisterGrid, WriteCodeDigitsSelectTheExtraGrids) {
    const WriteCodeCase cases[] = {
        {2312, 2, 1, 1, 1, 2}, {33, 3, 3, 0, 0, 0}, {0, 0, 0, 0, 0, 0},    {105, 5, 0, 1, 0, 0},
        {200, 0, 0, 0, 1, 0},  {1000, 0, 0, 0, 0, 1}, {18001, 1, 0, 0, 0, 8},
    };
    for (const auto& c : cases) {
        Registry r;
        r.Register(3, "snow", true, c.code);
        const GridEntry& e = r.table[3];
        EXPECT_EQ(e.writeOnes, c.ones) << c.code;
        EXPECT_EQ(e.writeTens, c.tens) << c.code;
        EXPECT_EQ(e.writeMin, c.min) << c.code;
        EXPECT_EQ(e.writeMax, c.max) << c.code;
        EXPECT_EQ(e.writeVegPeriod, c.vegPeriod) << c.code;
        const std::pair<double**, const std::string*> extras[] = {{e.intervalGrid, &e.intervalFileName},
                                                                  {e.minGrid, &e.minFileName},
                                                                  {e.maxGrid, &e.maxFileName},
                                                                  {e.vegPeriodGrid, &e.vegPeriodFileName}};
        // Must keep the order of extras, since both are read with the same index.
        const bool wanted[] = {c.tens != 0, c.min != 0, c.max != 0, c.vegPeriod != 0};
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(extras[k].first != nullptr, wanted[k]) << c.code << " grid " << k;
            EXPECT_EQ(*extras[k].second, wanted[k] ? "snow.asc" : "") << c.code << " grid " << k;
            if (wanted[k]) {
                // Rows start at 1, so the pointer for row 0 stays null.
                EXPECT_EQ(extras[k].first[0], nullptr);
                EXPECT_EQ(extras[k].first[3][4], 0.0);  // rows 1..3, columns up to ncols
            }
        }
    }
}

TEST(RegisterGrid, FillsTheEntry) {
    Registry r;
    double*** stack = r.model.matrix3d(1, 3, 1, 4, 2, 3);
    // Nonzero leftovers, so that the checks below can tell a reset by RegisterGrid from a value
    // that was 0 anyway.
    r.table[4].stepCount = 5;
    r.table[4].minMaxInitialised = 1;
    r.model.RegisterGrid(4, "out/stack.bin", nullptr, stack, 3, "soil_moisture", 1, 2, 3);
    const GridEntry& e = r.table[4];
    EXPECT_EQ(e.fileName, "out/stack.bin");
    EXPECT_EQ(e.baseFileName, "out/stack.bin");
    EXPECT_EQ(e.ownsBaseFileName, 1);
    EXPECT_EQ(e.gridName, "soil_moisture");
    EXPECT_EQ(e.grid, nullptr);
    EXPECT_EQ(e.stack, stack);
    EXPECT_EQ(e.levels, 3);
    EXPECT_EQ(e.firstRow, 2);
    EXPECT_EQ(e.lastRow, 3);
    EXPECT_EQ(e.stepCount, 0);
    EXPECT_EQ(e.minMaxInitialised, 0);
    // The entry just points to the stack, so the test frees it itself.
    r.model.free_matrix3d(stack, 1, 3);
}

// The second code, 10, has only a tens digit. The interval grid is therefore made anew under the
// new file name, while the min, max and vegetation period grids of 2312 must disappear along with
// their names.
TEST(RegisterGrid, SecondRegistrationKeepsTheFirstBaseNameAndReplacesTheExtraGrids) {
    Registry r;
    r.model.RegisterGrid(7, "first.asc", r.data, nullptr, 0, "a", 2312, 1, 3);
    r.model.RegisterGrid(7, "second.asc", r.data, nullptr, 0, "b", 10, 1, 3);
    const GridEntry& e = r.table[7];
    EXPECT_EQ(e.baseFileName, "first.asc");
    EXPECT_EQ(e.fileName, "second.asc");
    EXPECT_EQ(e.gridName, "b");
    EXPECT_NE(e.intervalGrid, nullptr);
    EXPECT_EQ(e.intervalFileName, "second.asc");
    EXPECT_EQ(e.minGrid, nullptr);
    EXPECT_EQ(e.maxGrid, nullptr);
    EXPECT_EQ(e.vegPeriodGrid, nullptr);
    EXPECT_EQ(e.minFileName, "");
}

// Usable indices run from 1 to 999. Although table[1000] exists, registering there is refused like
// 0 or a negative index.
TEST(RegisterGrid, IndexOutsideTheUsableEntriesIsFatal) {
    for (int index : {1000, 0, -1, 1001}) {
        Registry r;
        EXPECT_EQ(ThrownCode([&] { r.Register(index, "x"); }), 12) << index;
        EXPECT_EQ(r.diag.Console(), "no free grid in memory,(max. 1000)!\n") << index;
    }
    Registry r;
    r.Register(999, "last");
    EXPECT_EQ(r.table[999].gridName, "last");
}

// Entry 5 has names but no data. Without anyState the scan ends there, so g6 and g7 are reported
// as 0, not found, although they are registered with data. With anyState the scan goes on and
// finds them.
TEST(FindGrid, StopsAtTheFirstGapUnlessAnyStateLooksPastMissingData) {
    Registry r;
    for (int i = 1; i <= 7; ++i) r.Register(i, "g" + std::to_string(i), i != 5);
    const struct {
        const char* name;
        bool anyState;
        int index;
    } cases[] = {{"g4", false, 4}, {"g5", false, 0}, {"g6", false, 0}, {"g7", false, 0},
                 {"g5", true, 5},  {"g6", true, 6},  {"absent", true, 0}};
    for (const auto& c : cases) EXPECT_EQ(r.model.FindGrid(c.name, c.anyState), c.index) << c.name << c.anyState;
    // GetGridIndex looks at names only.
    EXPECT_EQ(r.model.GetGridIndex("g6"), 6);
    // A stack is data: an entry holding a stack but no grid hides nothing.
    double*** stack = r.model.matrix3d(1, 3, 1, 4, 2, 3);
    r.model.RegisterGrid(5, "g5", nullptr, stack, 2, "g5", 0, 1, 3);
    EXPECT_EQ(r.model.FindGrid("g7", false), 7);
    r.model.free_matrix3d(stack, 1, 3);
}

// Entry 1 has no data, yet it is found and does not hide dem behind it. Entry 3 lacks a file name,
// which ends the scan even with anyState, so neither it nor entry 4 is found. GetGridIndex ignores
// file names and still reaches 4.
TEST(FindGrid, EntryOneIsComparedWithoutDataAndFileNameTestsStopEveryScan) {
    Registry r;
    r.Register(1, "zones", false);
    r.Register(2, "dem");
    r.table[3].gridName = "nameless_file";  // a name and data but no file name
    r.table[3].grid = r.data;
    r.Register(4, "behind");
    EXPECT_EQ(r.model.FindGrid("zones", false), 1);
    EXPECT_EQ(r.model.FindGrid("dem", false), 2);
    EXPECT_EQ(r.model.FindGrid("nameless_file", true), 0);
    EXPECT_EQ(r.model.FindGrid("behind", true), 0);
    EXPECT_EQ(r.model.GetGridIndex("behind"), 4);
}

TEST(FindGrid, TheWholeTableIsScannedButIndex1000NeverCompared) {
    Registry r;
    for (int i = 1; i <= 999; ++i) r.Register(i, "g" + std::to_string(i));
    // Filled in by hand because RegisterGrid refuses this index.
    r.table[1000].gridName = "g1000";
    r.table[1000].fileName = "g1000.asc";
    r.table[1000].grid = r.data;
    EXPECT_EQ(r.model.FindGrid("g999", false), 999);
    EXPECT_EQ(r.model.GetGridIndex("g999"), 999);
    EXPECT_EQ(r.model.FindGrid("g1000", true), 0);
    EXPECT_EQ(ThrownCode([&] { r.model.GetGridIndex("g1000"); }), 33);
}

// Entry 2 was never registered and has no name, so the scan ends before reaching entry 3. Unlike
// FindGrid, which returns 0, a failed search here throws code 33.
TEST(GetGridIndex, StopsBeforeTheFirstEntryWithoutANameAndReportsTheMissingGrid) {
    Registry r;
    r.Register(1, "zones");
    r.Register(3, "behind");
    EXPECT_EQ(ThrownCode([&] { r.model.GetGridIndex("behind"); }), 33);
    EXPECT_EQ(r.diag.Console(),
              "\n---------------- !!! ERROR !!!  --------------------------\n"
              "behind not found in memory,\n"
              "These data are needed within routing_model \n"
              "if they are interpolated data, please specify an interpolator for\n"
              "behind in the control file or read it in as a standardfile,\n"
              "-----------------------------------------------------------\n\n");
}

// The order of the arguments decides, not the order in the table: throughfall at 3 wins over
// precipitation at 2 when it is named first.
TEST(GetOneOfGrids, FirstPresentNameInTheGivenOrder) {
    Registry r;
    r.Register(1, "zones");
    r.Register(2, "precipitation");
    r.Register(3, "throughfall");
    EXPECT_EQ(r.model.GetOneOfThreeGrids("snowcover_outflow", "throughfall", "precipitation"), 3);
    EXPECT_EQ(r.model.GetOneOfThreeGrids("precipitation", "throughfall", "ungueltiger_Name"), 2);
    EXPECT_EQ(r.model.GetOneOfFourGrids("a", "b", "c", "zones"), 1);
}

// The console text is compared literally, spelling and line breaks included, so any change to the
// message must be repeated here.
TEST(GetOneOfGrids, NoneFoundIsFatalNamingThemAll) {
    const std::string tail =
        " in the control file,\nor read it as a standard grid \n" + std::string(71, '-') + "\n\n";
    const std::string head = "\n---------------- !!! ERROR !!!  ------------------------------------\nWether ";
    {
        Registry r;
        EXPECT_EQ(ThrownCode([&] { r.model.GetOneOfThreeGrids("a", "b", "ungueltiger_Name"); }), 33);
        EXPECT_EQ(r.diag.Console(), head + "a, b or ungueltiger_Name \nwhere found in memory,\n"
                                           "One of these data sets has to be present within routing_model \n"
                                           "If the data are to be interpolated, please specify an interpolatior for\n"
                                           "a, b or ungueltiger_Name" +
                                        tail);
    }
    {
        Registry r;
        EXPECT_EQ(ThrownCode([&] { r.model.GetOneOfFourGrids("a", "b", "c", "d"); }), 33);
        EXPECT_NE(r.diag.Console().find("Wether a, b, c or d \n"), std::string::npos);
        EXPECT_NE(r.diag.Console().find("\na, b, c or d in the control file,\n"), std::string::npos);
    }
}

TEST(FreeGrid, ReleasesWhatTheEntryOwnsAndLeavesTheDataGrid) {
    Registry r;
    r.Register(2, "snow", true, 2312);
    r.model.FreeGrid(2);
    const GridEntry& e = r.table[2];
    EXPECT_FALSE(e.fileName);
    EXPECT_FALSE(e.gridName);
    EXPECT_FALSE(e.baseFileName);
    EXPECT_EQ(e.ownsBaseFileName, 0);
    EXPECT_EQ(e.grid, nullptr);
    // A freed entry has 0 levels, not the 1 of an entry in a new table.
    EXPECT_EQ(e.levels, 0);
    EXPECT_EQ(e.writeOnes, 0);
    EXPECT_EQ(e.intervalGrid, nullptr);
    EXPECT_EQ(e.minGrid, nullptr);
    EXPECT_EQ(e.maxGrid, nullptr);
    EXPECT_EQ(e.vegPeriodGrid, nullptr);
    EXPECT_EQ(e.writeTens, 0);
    EXPECT_EQ(r.data[3][4], 0.0);  // the data grid is still there
    r.model.FreeGrid(2);           // a second release finds nothing to free
    // Indices outside the table are ignored, not fatal as they are in RegisterGrid.
    r.model.FreeGrid(1001);
    r.model.FreeGrid(-1);
}

// A base name set before the registration is neither replaced nor taken over: ownsBaseFileName
// stays 0, and FreeGrid leaves the name in place.
TEST(FreeGrid, KeepsABaseNameTheEntryDoesNotOwn) {
    Registry r;
    r.table[5].baseFileName = "outname";
    r.Register(5, "grid");
    EXPECT_EQ(r.table[5].ownsBaseFileName, 0);
    r.model.FreeGrid(5);
    EXPECT_EQ(r.table[5].baseFileName, "outname");
}

// Has no expectations of its own; it leaves four extra grids on entry 1 and one on entry 2 when
// the fixture goes out of scope.
TEST(GridTable, ReleasesExtraGridsLeftAtTheEnd) {
    Registry r;
    r.Register(1, "a", true, 2312);
    r.Register(2, "b", true, 10);
    // The table's destructor frees them; the sanitizer build checks nothing leaks.
}

}  // namespace
}  // namespace fluvor
