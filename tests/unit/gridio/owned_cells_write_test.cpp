// A write that keeps only the cells process 0 owns puts in each format the
// bytes of a write of a copy with no-data at every other cell: cells of other
// owners, cells without an owner, rows without owners and absent rows.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "framework/model_object.h"
#include "grid_test_support.h"
#include "gridio/grid_file_writer.h"
#include "gridio/netcdf_grid_writer.h"
#include "gridio/stack_file_writer.h"

namespace fluvor {
namespace {

using test::MakeGrid;
using test::ReadFile;
using test::SmallModel;
using test::SmallRows;
using test::Stack;

// Owners of the 4 x 3 cells: process 0, process 1, no owner (no-data); the
// second row has no owners at all.
const test::Rows& OwnerRows() {
    static const test::Rows rows = {{0, 1, 0, -9999}, {0, 0, 0, 0}, {-9999, 0, 0, 1}};
    return rows;
}

class OwnedCellsWriteTest : public test::GridFileTest {
protected:
    OwnedCellsWriteTest() {
        std::filesystem::create_directories(Path("masked"));
        std::filesystem::create_directories(Path("copy"));
    }
    bool Kept(int r, int c) const { return r != 2 && OwnerRows()[r - 1][c - 1] == 0; }
    // The files of both writes under the same name (netCDF names its
    // variable after the file).
    void ExpectSameFiles(const std::string& suffix) {
        EXPECT_EQ(ReadFile(Path("masked/g" + suffix)), ReadFile(Path("copy/g" + suffix)));
    }

    std::unique_ptr<GridBuffer> ownerGrid = MakeGrid(OwnerRows());
    // The owners with their second row absent.
    std::vector<double*> ownerRows = {nullptr, ownerGrid->Rows()[1], nullptr, ownerGrid->Rows()[3]};
    double** owners = ownerRows.data();
};

TEST_F(OwnedCellsWriteTest, GridsHoldTheBytesOfAMaskedCopy) {
    const GridGeometry model = SmallModel();
    // The third row is absent from the grid written.
    auto whole = MakeGrid(SmallRows());
    std::vector<double*> rows = {nullptr, whole->Rows()[1], whole->Rows()[2], nullptr};
    double** grid = rows.data();
    auto copy = MakeGrid(SmallRows());
    for (int r = 1; r <= model.nrows; ++r)
        for (int c = 1; c <= model.ncols; ++c)
            if (!Kept(r, c) || r == 3) copy->Rows()[r][c] = model.nodata;
    const std::vector<RowColumnRange> ranges = {{}, {2, 4}, {0, 0}, {1, 3}};
    auto weights = MakeGrid({{1, 2, 3, 4}, {1, 1, 1, 1}, {0.5, 0.5, 0.5, 0.5}});
    NetcdfGridWriter netcdf(&diag.writer);
    struct Case {
        const char* name;
        std::function<void(const std::string&, double**, double**)> write;
    };
    const Case cases[] = {
        {"ascii", [&](const std::string& p, double** g, double** o) { WriteAsciiGrid(p, g, model, false, &diag.writer, false, o); }},
        {"ascii exact", [&](const std::string& p, double** g, double** o) { WriteAsciiGrid(p, g, model, true, &diag.writer, true, o); }},
        {"float32 with statistics",
         [&](const std::string& p, double** g, double** o) {
             modelobject statistics;
             WriteBinaryGrid(p, g, model, false, ranges.data(), weights->Rows(), statistics, &diag.writer, o);
         }},
        {"float64",
         [&](const std::string& p, double** g, double** o) {
             modelobject statistics;
             WriteBinaryGrid(p, g, model, true, nullptr, nullptr, statistics, &diag.writer, o);
         }},
        {"netcdf", [&](const std::string& p, double** g, double** o) { WriteNetcdfGrid(netcdf, p, g, model, true, nullptr, nullptr, o); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.write(Path("masked/g"), grid, owners);
        c.write(Path("copy/g"), copy->Rows(), nullptr);
        ExpectSameFiles(std::string(c.name) == "netcdf" ? ".nc" : "");
    }
}

TEST_F(OwnedCellsWriteTest, StacksHoldTheBytesOfAMaskedCopy) {
    const GridGeometry model = SmallModel();
    const int lastLevel = 2;
    Stack stack(model.nrows, model.ncols, lastLevel), copy(model.nrows, model.ncols, lastLevel);
    for (int r = 1; r <= model.nrows; ++r)
        for (int c = 1; c <= model.ncols; ++c)
            for (int k = 0; k <= lastLevel; ++k) {
                stack.Cells()[r][c][k] = r * 100 + c + k * 0.25;
                copy.Cells()[r][c][k] = Kept(r, c) && r != 3 ? stack.Cells()[r][c][k] : model.nodata;
            }
    // The third row is absent from the stack written.
    double** third = stack.Cells()[3];
    stack.Cells()[3] = nullptr;
    NetcdfGridWriter netcdf(&diag.writer);
    struct Case {
        const char* name;
        std::function<void(const std::string&, double***, double**)> write;
    };
    const Case cases[] = {
        {"ascii", [&](const std::string& p, double*** s, double** o) { WriteAsciiStack(p, s, lastLevel, model, &diag.writer, true, o); }},
        {"float32", [&](const std::string& p, double*** s, double** o) { WriteBinaryStack(p, s, lastLevel, model, false, &diag.writer, o); }},
        {"float64", [&](const std::string& p, double*** s, double** o) { WriteBinaryStack(p, s, lastLevel, model, true, &diag.writer, o); }},
        {"netcdf", [&](const std::string& p, double*** s, double** o) { WriteNetcdfStack(netcdf, p, s, lastLevel, model, false, nullptr, nullptr, o); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.write(Path("masked/g"), stack.Cells(), owners);
        c.write(Path("copy/g"), copy.Cells(), nullptr);
        ExpectSameFiles(std::string(c.name) == "netcdf" ? ".nc" : "");
    }
    stack.Cells()[3] = third;
}

}  // namespace
}  // namespace fluvor
