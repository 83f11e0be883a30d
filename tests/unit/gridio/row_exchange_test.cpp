// The row exchange with one process: what must still happen (packed cells
// copied, a whole stack copy), what must not (moves), and the process layer's
// messages to itself and files at offsets.
#include "gridio/row_exchange.h"

#include <gtest/gtest.h>

#include "framework/grid_table.h"
#include "framework/model_object.h"
#include "framework/row_column_range.h"
#include "framework/zone_sum.h"
#include "parallel/process.h"
#include "support/test_support.h"

namespace fluvor {
namespace {

constexpr double kNodata = -9999;

// A model of 2 x 3 cells run by one process, with grid 1 (values) and grid 2 (mask) registered
// anew for each test.
struct OneProcess : ::testing::Test {
    GridTable table;
    modelobject object;
    // Rows count from 1, so entry 0 is an empty filler. Row 1 is valid in columns 2 to 3, row 2 in
    // columns 1 to 3.
    std::vector<RowColumnRange> ranges{{0, -1}, {2, 3}, {1, 3}};
    double** values = nullptr;
    double** mask = nullptr;

    void SetUp() override {
        object.gridTable = &table;
        object.nrows = 2;
        object.ncols = 3;
        object.nodata = kNodata;
        object.processCount = 1;
        object.rowColumnRange = ranges.data();
        values = object.matrix(1, 2, 1, 3, 2);
        mask = object.matrix(1, 2, 1, 3, 2);
        const double v[2][3] = {{1, 2, 3}, {4, 5, 6}};
        const double m[2][3] = {{1, 1, kNodata}, {1, kNodata, 1}};
        for (int r = 1; r <= 2; ++r)
            for (int c = 1; c <= 3; ++c) {
                // The matrices count from 1, the literal tables from 0.
                values[r][c] = v[r - 1][c - 1];
                mask[r][c] = m[r - 1][c - 1];
            }
        object.RegisterGrid(1, "values", values, nullptr, 0, "values", 0, 1, 2);
        object.RegisterGrid(2, "mask", mask, nullptr, 0, "mask", 0, 1, 2);
    }
    void TearDown() override {
        // The registrations go before the matrices they point at, and free_matrix takes the same
        // bounds that matrix() was given.
        object.FreeGrid(1);
        object.FreeGrid(2);
        object.free_matrix(values, 1, 2, 1, 3);
        object.free_matrix(mask, 1, 2, 1, 3);
    }
};

TEST_F(OneProcess, GatherCellValuesCopiesTheMaskedCellsOfTheValidRange) {
    double** target = object.matrix(1, 2, 1, 3, 2);
    // Zeros show which cells the gather left alone, as no cell of the values grid is 0.
    for (int r = 1; r <= 2; ++r)
        for (int c = 1; c <= 3; ++c) target[r][c] = 0;
    // Three cells pass both the row range and the mask: (1,2), (2,1) and (2,3).
    const std::int64_t counts[1] = {3};
    MPIGatherCellValues(object, 1, 2, counts, target);
    // Row 1 is valid from column 2 on: (1,1) lies outside, (1,3) is masked.
    const double want[2][3] = {{0, 2, 0}, {4, 0, 6}};
    for (int r = 1; r <= 2; ++r)
        for (int c = 1; c <= 3; ++c) EXPECT_EQ(target[r][c], want[r - 1][c - 1]) << r << "," << c;
    object.free_matrix(target, 1, 2, 1, 3);
}

TEST_F(OneProcess, UnitCellsTakeTheirMastersValueAndAUnitWithoutMasterEndsTheRun) {
    // Units 1 and 2; the master of unit 1 is (1,2), that of unit 2 (2,3)
    // or none. Cell (1,1) lies outside its row's valid columns.
    object.firstOwnRow = 1;
    // The one process owns both rows, so each master lies in a row of its own.
    object.lastOwnRow = 2;
    HRUList list(3, nullptr);
    object.hruList = &list;
    // The second pass leaves unit 2 without a master; its grids are built afresh, because the
    // first pass changes them.
    for (const bool secondMaster : {true, false}) {
        double** units = object.matrix(1, 2, 1, 3, 2);
        double** masters = object.matrix(1, 2, 1, 3, 2);
        double** grid = object.matrix(1, 2, 1, 3, 2);
        const double u[2][3] = {{1, 1, 1}, {1, 1, 2}};
        for (int r = 1; r <= 2; ++r)
            for (int c = 1; c <= 3; ++c) {
                units[r][c] = u[r - 1][c - 1];
                masters[r][c] = kNodata;
                // -1 marks a cell the copy did not write. Cell (1,1) belongs to unit 1 but must
                // keep it, as its column is outside the range of row 1.
                grid[r][c] = -1;
            }
        masters[1][2] = 1;
        grid[1][2] = 7.5;
        if (secondMaster) {
            masters[2][3] = 2;
            grid[2][3] = -0.25;
        }
        object.hruGrid = units;
        object.masterHruGrid = masters;
        if (secondMaster) {
            MPICopyUnitMasters(object, grid, 1051);
            // Unit 1 spreads 7.5 from (1,2) over both rows; (2,3) is the only cell of unit 2 and
            // its own master, so -0.25 stays.
            const double want[2][3] = {{-1, 7.5, 7.5}, {7.5, 7.5, -0.25}};
            for (int r = 1; r <= 2; ++r)
                for (int c = 1; c <= 3; ++c) EXPECT_EQ(grid[r][c], want[r - 1][c - 1]) << r << "," << c;
        } else {
            // 0 stands for a call that returned. The code given as the third argument is expected
            // back as a thrown int.
            int code = 0;
            try {
                MPICopyUnitMasters(object, grid, 1051);
            } catch (int thrown) {
                code = thrown;
            }
            EXPECT_EQ(code, 1051);
        }
        for (double** g : {units, masters, grid}) object.free_matrix(g, 1, 2, 1, 3);
    }
    // The list is a local and the grids of the last pass are freed, so the object must not keep
    // pointers to them.
    object.hruList = nullptr;
    object.hruGrid = object.masterHruGrid = nullptr;
}

TEST_F(OneProcess, MovesDoNothingAndTheStackCopyIsWhole) {
    // A single grid needs no gathered copy with one process, and null says so; the stack further
    // down does get a copy.
    EXPECT_EQ(MPIGatherGridCopy(object, 1), nullptr);
    MPIScatterGrid(object, 1);
    MPIGatherGrid(object, 1);
    MPIExchangeHalo(object, -1);
    EXPECT_EQ(values[2][3], 6);

    double*** stack = object.matrix3d(1, 2, 0, 3, 1, 2);
    for (int r = 1; r <= 2; ++r)
        for (int c = 1; c <= 3; ++c) {
            // The two levels differ in sign, so a mixed-up level shows: (2,3) holds 23 at level 0
            // and (1,1) holds -11 at level 1.
            stack[r][c][0] = 10 * r + c;
            stack[r][c][1] = -(10 * r + c);
        }
    object.RegisterGrid(3, "", nullptr, stack, 1, "layers", 0, 1, 2);
    {
        // The inner block ends the life of the copy before the stack itself is unregistered and
        // freed.
        const GatheredStack copy(object, MPIGatherStackCopy(object, 3));
        ASSERT_NE(copy.get(), nullptr);
        EXPECT_NE(copy.get(), stack);
        EXPECT_EQ(copy.get()[2][3][0], 23);
        EXPECT_EQ(copy.get()[1][1][1], -11);
    }
    object.FreeGrid(3);
    object.free_matrix3d(stack, 1, 2);
}

TEST_F(OneProcess, ReducedStatisticsStayAsTheyAre) {
    ZoneSum records[1] = {{1, 2, 3, 4, 5}};
    // A reduction that added the record to itself would give 2 and 10 in the fields checked.
    MPIReduceStatistics(object, records, 0, true);
    EXPECT_EQ(records[0].weightSum, 1);
    EXPECT_EQ(records[0].areaSum, 5);
}

TEST(ProcessLayer, MessagesToItselfArriveInOrderAndByTag) {
    const double a[2] = {1.5, 2.5}, b[1] = {7};
    const int n[3] = {4, 5, 6};
    double gotA[2] = {}, gotB[1] = {};
    int gotN[3] = {};
    {
        parallel::Exchange exchange;
        // The receives are posted in another order than the sends, so tag 9 has to be matched by
        // its tag. The two messages with tag 3 are told apart by order alone: the doubles first,
        // then the ints.
        exchange.receive(gotB, 1, 0, 9);
        exchange.receive(gotA, 2, 0, 3);
        exchange.receive(gotN, 3, 0, 3);
        exchange.send(a, 2, 0, 3);
        exchange.send(b, 1, 0, 9);
        exchange.send(n, 3, 0, 3);
        // The three messages stay pending until wait(), which must leave none.
        EXPECT_EQ(exchange.pending(), 3u);
        exchange.wait();
        EXPECT_EQ(exchange.pending(), 0u);
    }
    EXPECT_EQ(gotA[1], 2.5);
    EXPECT_EQ(gotB[0], 7);
    EXPECT_EQ(gotN[2], 6);
}

TEST(ProcessLayer, FileAtOffsetsReportsAShortRead) {
    test::ScratchDir dir;
    const std::string path = dir.file("data.bin");
    {
        parallel::SharedFile file;
        ASSERT_TRUE(file.open(path, parallel::SharedFile::Mode::Write));
        const double values[2] = {3, 4};
        // Two doubles at offset 8 end at byte 24, which gives the size expected below; the value 4
        // starts at byte 16.
        EXPECT_TRUE(file.writeAt(8, values, sizeof values));
        EXPECT_TRUE(file.close());
    }
    parallel::SharedFile file;
    ASSERT_TRUE(file.open(path, parallel::SharedFile::Mode::Read));
    EXPECT_EQ(file.size(), 24);
    double got[2] = {};
    EXPECT_TRUE(file.readAt(16, got, sizeof(double)));
    EXPECT_EQ(got[0], 4);
    // Sixteen bytes from offset 16 would end at 32, past the 24 bytes of the file, so the read
    // must report failure.
    EXPECT_FALSE(file.readAt(16, got, 2 * sizeof(double)));
    EXPECT_TRUE(file.close());
    parallel::SharedFile missing;
    EXPECT_FALSE(missing.open(dir.file("absent.bin"), parallel::SharedFile::Mode::Read));
}

}  // namespace
}  // namespace fluvor
