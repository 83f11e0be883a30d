/*
 * Checks the grids that the configuration makes itself when the control file supplies none, or
 * only some of them. Each test builds a control text with BasinControl and the grid files with
 * BasinFiles, lets a ConfigSequence read them, and then looks up the registered grids by name.
 * Besides the cell values, the tests look at which derived files appear in the scratch directory.
 * Most expectations follow from the nominal cell of 100 m and from the two cells outside the
 * domain.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>

#include "config/derived_grid_name.h"
#include "unit/config/config_fixture.h"

namespace fluvor {
namespace {

using test::AsciiGridText;
using test::BasinControl;
using test::BasinFiles;
using test::ConfigSequence;
using test::InBasin;
using test::BasinConstant;

constexpr double kNodata = -9999;

// The last dot is searched in the whole path, not just in the file name. In "./grids/zones" that
// is the leading dot, which leaves an empty base and gives ".intern.csx". A name that is derived
// already loses only its last extension, so ".intern" appears twice.
TEST(DerivedGridName, BaseUpToTheLastDot) {
    EXPECT_EQ(DerivedGridName("zones.asc", "csx"), "zones.intern.csx");
    EXPECT_EQ(DerivedGridName("grids/dem.grd", "sl"), "grids/dem.intern.sl");
    EXPECT_EQ(DerivedGridName("./grids/zones", "csx"), ".intern.csx");
    EXPECT_EQ(DerivedGridName("zones", "cx"), "zones.intern.cx");
    EXPECT_EQ(DerivedGridName("zones.intern.r1", "w1"), "zones.intern.intern.w1");
}

TEST(CellSizeGrids, TakenOrDerived) {
    struct Case {
        const char* what;
        std::string lines;  // standard grids
        std::map<std::string, std::string> files;
        double x, y, area;  // at every valid cell; x < 0: the run ends with 66
        const char* message;
    };
    // The sizes and the area are tied by x * y / 10000, where 10000 is the nominal 100 * 100. An
    // area of 4 alone gives square cells of 100 * sqrt(4) = 200; x = 50 with an area of 2 gives y
    // = 2 * 10000 / 50 = 400; x = 50 alone gives an area of 0.5. With all three supplied, 50 * 200
    // gives 1: the area 1.000005 is 0.0005% off and is kept as supplied, while 1.00002 is 0.002%
    // off and ends the run.
    const Case cases[] = {
        {"nothing supplied", "0\n", {}, 100, 100, 1, ""},
        {"relative area 4", "1\nrca.asc RelCellArea 0\n", {{"rca.asc", BasinConstant(4)}}, 200, 200, 4, ""},
        {"both sizes", "2\ncsx.asc CellSizeX 0\ncsy.asc CellSizeY 0\n",
         {{"csx.asc", BasinConstant(50)}, {"csy.asc", BasinConstant(200)}}, 50, 200, 1, ""},
        {"both sizes and an area within the tolerance",
         "3\ncsx.asc CellSizeX 0\ncsy.asc CellSizeY 0\nrca.asc RelCellArea 0\n",
         {{"csx.asc", BasinConstant(50)}, {"csy.asc", BasinConstant(200)}, {"rca.asc", BasinConstant(1.000005)}}, 50,
         200, 1.000005,
         ""},
        {"both sizes and a contradicting area", "3\ncsx.asc CellSizeX 0\ncsy.asc CellSizeY 0\nrca.asc RelCellArea 0\n",
         {{"csx.asc", BasinConstant(50)}, {"csy.asc", BasinConstant(200)}, {"rca.asc", BasinConstant(1.00002)}}, -1, 0,
         0,
         "Cell size Y (200, from csy.asc) times\ncell size X (50, from csx.asc) \ndivided by the mean cell "
         "area is 1 and differs from \nthe relative grid cell size 1.00002 (from rca.asc) by more than 0.001%%\n"},
        {"x and the area", "2\ncsx.asc CellSizeX 0\nrca.asc RelCellArea 0\n",
         {{"csx.asc", BasinConstant(50)}, {"rca.asc", BasinConstant(2)}}, 50, 400, 2, ""},
        {"x alone: y nominal", "1\ncsx.asc CellSizeX 0\n", {{"csx.asc", BasinConstant(50)}}, 50, 100, 0.5, ""},
        {"y alone: x nominal", "1\ncsy.asc CellSizeY 0\n", {{"csy.asc", BasinConstant(200)}}, 100, 200, 2, ""},
        {"x zero", "1\ncsx.asc CellSizeX 0\n", {{"csx.asc", BasinConstant(0)}}, -1, 0, 0,
         "cell size in x direction is zero at row 1, column 1,\nread from file csx.asc\n"},
        {"y zero", "1\ncsy.asc CellSizeY 0\n", {{"csy.asc", BasinConstant(0)}}, -1, 0, 0,
         "cell size in y direction is zero at row 1, column 1,\nread from file csy.asc"},
    };
    for (const Case& c : cases) {
        ConfigSequence s(BasinControl(c.lines), BasinFiles(c.files));
        const int result = s.ReadAll();
        // A run that ended early need not have registered the three grids, so this branch leaves
        // before they are looked up.
        if (c.x < 0) {
            EXPECT_EQ(result, -66) << c.what;
            EXPECT_NE(s.diag.Console().find(c.message), std::string::npos) << c.what << "\n" << s.diag.Console();
            continue;
        }
        ASSERT_GT(result, 0) << c.what << "\n" << s.diag.Console();
        double** x = s.Grid("CellSizeX");
        double** y = s.Grid("CellSizeY");
        double** area = s.Grid("RelCellArea");
        // Compares pointers: the member must refer to the registered grid itself and not to a copy
        // with equal values.
        EXPECT_EQ(s.config->relCellArea, area) << c.what;
        for (int r = 1; r <= 3; ++r)
            for (int col = 1; col <= 4; ++col) {
                // The supplied files hold their value in all twelve cells, so missing values at
                // (1, 4) and (3, 1) show that the domain is applied to supplied grids as well.
                EXPECT_DOUBLE_EQ(x[r][col], InBasin(r, col) ? c.x : kNodata) << c.what << " " << r << "," << col;
                EXPECT_DOUBLE_EQ(y[r][col], InBasin(r, col) ? c.y : kNodata) << c.what << " " << r << "," << col;
                EXPECT_DOUBLE_EQ(area[r][col], InBasin(r, col) ? c.area : kNodata) << c.what << " " << r << "," << col;
            }
        // Written once where made here.
        EXPECT_EQ(std::filesystem::exists(s.diag.dir.file("zones.intern.csx")), !s.config->cellSizeXGiven) << c.what;
        EXPECT_EQ(std::filesystem::exists(s.diag.dir.file("zones.intern.rca")), !s.config->relCellAreaGiven)
            << c.what;
    }
}

TEST(CoordinateGrids, UniformAndFollowingTheCellSizes) {
    for (const bool sizes : {false, true}) {
        // Both size files are written in either round, but they count only when [standard_grids]
        // lists them.
        ConfigSequence s(BasinControl(sizes ? "2\ncsx.asc CellSizeX 0\ncsy.asc CellSizeY 0\n" : "0\n"),
                         BasinFiles({{"csx.asc", BasinConstant(50)}, {"csy.asc", BasinConstant(200)}}));
        ASSERT_GT(s.ReadAll(), 0) << s.diag.Console();
        const double dx = sizes ? 50 : 100, dy = sizes ? 200 : 100;
        double** x = s.Grid("CoordX");
        double** y = s.Grid("CoordY");
        for (int r = 1; r <= 3; ++r)
            for (int c = 1; c <= 4; ++c) {
                if (!InBasin(r, c)) {
                    EXPECT_EQ(x[r][c], kNodata);
                    EXPECT_EQ(y[r][c], kNodata);
                    continue;
                }
                // Cells outside the domain count with the nominal size.
                double expectX = 1000, expectY = 2000;
                // The sum runs over the cells to the left in the same row. At (3, 3) with the
                // supplied sizes it is 1000 + 100 + 50 = 1150, as (3, 1) lies outside the domain.
                for (int left = 1; left < c; ++left) expectX += InBasin(r, left) ? dx : 100;
                // Rows are numbered from the top, so y grows by the cells below; at (1, 2) with
                // the supplied sizes it is 2000 + 200 + 200 = 2400. Column 1 is expected to count
                // 100 for each row below, also for (2, 1) inside the domain, which gives 2200 at
                // (1, 1) in both rounds.
                for (int below = r + 1; below <= 3; ++below) expectY += c == 1 || !InBasin(below, c) ? 100 : dy;
                EXPECT_DOUBLE_EQ(x[r][c], expectX) << sizes << " " << r << "," << c;
                EXPECT_DOUBLE_EQ(y[r][c], expectY) << sizes << " " << r << "," << c;
            }
    }
}

TEST(DerivedGrids, MaximumElevationOverTheDomain) {
    std::vector<double> dem(12, 300);
    // Index 3 is row 1, column 4, and index 6 below is row 2, column 3. The larger value must be
    // ignored, so a maximum over all cells would give 9000 and fail.
    dem[3] = 9000;  // outside the domain
    dem[6] = 812.5;
    // BasinFiles adds its flat model with emplace, which leaves an entry that is already present
    // alone, so this elevation model is the one used.
    ConfigSequence s(BasinControl("0\n"), BasinFiles({{"dem.asc", AsciiGridText(4, 3, dem)}}));
    ASSERT_GT(s.ReadAll(), 0) << s.diag.Console();
    EXPECT_EQ(s.config->GetMaxElevation(), 812.5);
}

TEST(DerivedGrids, SuppliedSlopeStaysAndAspectIsComputed) {
    ConfigSequence s(BasinControl("1\nsl.asc slope_angle 0\n"), BasinFiles({{"sl.asc", BasinConstant(12)}}));
    ASSERT_GT(s.ReadAll(), 0) << s.diag.Console();
    EXPECT_EQ(s.Grid("slope_angle")[2][2], 12);
    EXPECT_EQ(s.Grid("slope_aspect")[2][2], 0);  // flat
    // A supplied slope is not written again, while the computed aspect is. Both derived names
    // start from the elevation model's file name, not from that of the zone grid.
    EXPECT_FALSE(std::filesystem::exists(s.diag.dir.file("dem.intern.sl")));
    EXPECT_TRUE(std::filesystem::exists(s.diag.dir.file("dem.intern.ex")));
    EXPECT_NE(s.diag.Console().find("calculating the lokal topography (aspect, slope ...).. "), std::string::npos);
}

TEST(DerivedGrids, IceFirnGridKeptOrReported) {
    ConfigSequence with(BasinControl("1\nice.asc ice_firn 0\n"), BasinFiles({{"ice.asc", BasinConstant(1)}}));
    ASSERT_GT(with.ReadAll(), 0) << with.diag.Console();
    EXPECT_EQ(with.config->iceFirnGrid, with.Grid("ice_firn"));
    EXPECT_EQ(with.diag.Console().find("ice-grid not found"), std::string::npos);

    // A missing ice grid does not stop the sequence: it leaves a null pointer and a message, so
    // code using the member must expect null.
    ConfigSequence without(BasinControl("0\n"), BasinFiles());
    ASSERT_GT(without.ReadAll(), 0) << without.diag.Console();
    EXPECT_EQ(without.config->iceFirnGrid, nullptr);
    // Entries 1, 2, the decomposition grids (3 to 5), the cell sizes (6 to
    // 8), coordinates (9, 10), slope and aspect (11, 12) come before.
    EXPECT_NE(without.diag.Console().find("ice-grid not found in memory (at position 13)"), std::string::npos)
        << without.diag.Console();
}

TEST(DerivedGrids, FullTableEndsWith12) {
    ConfigSequence s(BasinControl("0\n"), BasinFiles());
    // Up to the coordinate grids.
    ASSERT_GT(s.ReadUntil(11), 0) << s.diag.Console();
    // A file name alone is enough to make an entry count as taken here; no grid is attached to it.
    for (int index = s.table.FirstFreeEntry(); index < GridTable::kFull; ++index) s.table[index].fileName = "taken";
    // Called directly and not through ReadUntil, so the thrown code is compared with its own sign.
    EXPECT_EQ(test::ThrownCode([&] { s.config->MakeCoordinateGrids(); }), 12);
    EXPECT_NE(s.diag.Console().find("no free grid found in memory (at position 1000)"), std::string::npos);
}

// Without a supplied region grid the whole domain becomes region 1 with weight 1. The weight file
// takes its name from the region grid's, "zones.intern.r1", and therefore carries ".intern" twice.
TEST(RegionGrids, OneRegionWithoutARegionGrid) {
    ConfigSequence s(BasinControl("0\n"), BasinFiles());
    ASSERT_GT(s.ReadAll(), 0) << s.diag.Console();
    EXPECT_EQ(s.config->regions.count, 1);
    EXPECT_EQ(s.config->regions.index[1], 1);
    EXPECT_EQ(s.table[s.config->FindGrid("regression_regions", false)].fileName, "zones.intern.r1");
    EXPECT_EQ(s.table[s.config->FindGrid("regression_weights1", false)].fileName, "zones.intern.intern.w1");
    // FindGrid returns 0 for a name that is not registered, which shows that no second region was
    // made.
    EXPECT_EQ(s.config->FindGrid("regression_regions2", true), 0);
    double** regions = s.Grid("regression_regions");
    double** weights = s.Grid("regression_weights1");
    for (int r = 1; r <= 3; ++r)
        for (int c = 1; c <= 4; ++c) {
            EXPECT_EQ(regions[r][c], InBasin(r, c) ? 1 : kNodata);
            EXPECT_EQ(weights[r][c], InBasin(r, c) ? 1 : kNodata);
        }
    EXPECT_TRUE(std::filesystem::exists(s.diag.dir.file("zones.intern.intern.w1")));
    // Only the weights reach the disk; the region grid made here has a file name in the table but
    // no file.
    EXPECT_FALSE(std::filesystem::exists(s.diag.dir.file("zones.intern.r1")));
}

}  // namespace
}  // namespace fluvor
