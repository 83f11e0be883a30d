// The after-step update of the snow model over more than one cell: snow
// slides down a tilted plane, and the cells of a hydrologic response unit
// taking their master's snow state.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <string>
#include <vector>

#include "config/hru_record.h"
#include "snow/snow_slide_order.h"
#include "snow/snow_slides.h"
#include "unit/snow/snow_test_fixture.h"

namespace fluvor {
namespace {

using test::SnowControlText;
using test::SnowGrids;
using test::SnowSectionValues;
using test::TestGrid;
using test::ThrownCode;

constexpr double kNodata = -9999;

// An n x m plane falling to the south-east, its cells in zone 1, all slide
// weight south and east; storages and glacier storages per cell.
struct Plane {
    // Builds each grid at nrows x ncols and hands the raw pointers to s. Because s points into
    // this object's own grids, a copied Plane would slide the snow of the original. The order
    // grids start at 0 and are filled by Order(), so that has to run before SlideSnow().
    Plane(int nrowsIn, int ncolsIn, bool withGlacier)
        : nrows(nrowsIn), ncols(ncolsIn), zone(nrows, ncols, 1), height(nrows, ncols, 0),
          orderRow(nrows, ncols, 0), orderCol(nrows, ncols, 0), slope(nrows, ncols, 40),
          north(nrows, ncols, 0), west(nrows, ncols, 0), east(nrows, ncols, 0.3), south(nrows, ncols, 0.7),
          maxDeposition(nrows, ncols, 2), total(nrows, ncols, 0), liquid(nrows, ncols, 0), solid(nrows, ncols, 0),
          fraction(nrows, ncols, 0), gTotal(nrows, ncols, 0), gLiquid(nrows, ncols, 0), gSolid(nrows, ncols, 0),
          input(nrows, ncols, 0), mobile(nrows, ncols, 0), deposition(nrows, ncols, 0) {
        for (int r = 0; r <= nrows; ++r)
            for (int c = 0; c <= ncols; ++c) {
                if (r == 0 || c == 0) zone[r][c] = kNodata;
                height[r][c] = 1000 - 10 * r - 3 * c;
            }
        s.nrows = nrows;
        s.ncols = ncols;
        s.nodata = kNodata;
        s.zone = zone.data();
        s.orderRow = orderRow.data();
        s.orderCol = orderCol.data();
        s.slope = slope.data();
        // Slots 1 to 4 hold the north, west, east and south weights; slot 0 stays null. East 0.3
        // and south 0.7 add up to 1, north and west give nothing.
        s.fraction = {nullptr, north.data(), west.data(), east.data(), south.data()};
        s.maxDeposition = maxDeposition.data();
        s.total = total.data();
        s.liquid = liquid.data();
        s.solid = solid.data();
        // Without a glacier these pointers keep their defaults; Water() takes a null
        // glacierFraction as no glacier at all.
        if (withGlacier) {
            s.glacierFraction = fraction.data();
            s.glacierTotal = gTotal.data();
            s.glacierLiquid = gLiquid.data();
            s.glacierSolid = gSolid.data();
        }
        s.input = input.data();
        s.mobile = mobile.data();
        s.deposition = deposition.data();
        s.minSlope = 30;
        s.massFraction = 0.1;
    }
    // Ranks the cells from zone and height as they stand now, so a test changes its zones first
    // and calls this afterwards.
    void Order() {
        ComputeElevationOrder(SlideDomain{zone.data(), nrows, ncols, kNodata}, height.data(), orderRow.data(),
                              orderCol.data());
    }
    void Snow(int r, int c, double solidValue, double liquidValue) {
        solid[r][c] = solidValue;
        liquid[r][c] = liquidValue;
        total[r][c] = solidValue + liquidValue;
    }
    // Sums the water of the cells, weighting the glacier's snow by its clamped share g and the
    // other snow by 1 - g. A share of 1.2 counts as 1, so such a cell contributes gTotal only;
    // without glacier grids g is 0 and total counts in full.
    double Water() {
        double sum = 0;
        for (int r = 1; r <= nrows; ++r)
            for (int c = 1; c <= ncols; ++c) {
                const double g = s.glacierFraction ? std::clamp(fraction[r][c], 0.0, 1.0) : 0.0;
                sum += (1 - g) * total[r][c] + (s.glacierFraction ? g * gTotal[r][c] : 0.0);
            }
        return sum;
    }

    // Declared ahead of the grids because members are initialised in declaration order and each
    // grid's size is taken from these two.
    int nrows, ncols;
    TestGrid zone, height, orderRow, orderCol, slope, north, west, east, south, maxDeposition, total, liquid, solid,
        fraction, gTotal, gLiquid, gSolid, input, mobile, deposition;
    SlideGrids s;
};

TEST(SnowSlides, SnowWaterOfTheDomainIsKeptByEveryPass) {
    for (const bool withGlacier : {false, true}) {
        Plane p(5, 5, withGlacier);
        for (int r = 1; r <= 5; ++r)
            for (int c = 1; c <= 5; ++c) {
                // Solid snow runs from 0 to 40 mm, so bare cells lie among loaded ones; cell (1,1)
                // gets 10 * (10 % 5) = 0.
                p.Snow(r, c, 10.0 * ((r * 7 + c * 3) % 5), 0.3 * c);
                p.fraction[r][c] = ((r + c) % 4) * 0.4;  // 0 .. 1.2, clamped to 1
                p.gSolid[r][c] = 5.0 * r;
                p.gLiquid[r][c] = 0.1 * r;
                p.gTotal[r][c] = p.gSolid[r][c] + p.gLiquid[r][c];
                // Columns 1 to 5 get slopes 28, 31, 34, 37 and 40, so column 1 lies below minSlope
                // and the rest above it.
                p.slope[r][c] = 25.0 + 3 * c;
                p.maxDeposition[r][c] = (r * c) % 3;
            }
        p.zone[3][3] = 2;
        p.Order();
        // Taken once before the first pass, so that a small loss in each pass would add up instead
        // of being hidden by a fresh reference.
        const double before = p.Water();
        for (int pass = 0; pass < 5; ++pass) {
            SlideSnow(p.s);
            EXPECT_NEAR(p.Water(), before, 1e-12 * before) << withGlacier << " pass " << pass;
            for (int r = 1; r <= 5; ++r)
                for (int c = 1; c <= 5; ++c) {
                    EXPECT_NEAR(p.total[r][c], p.solid[r][c] + p.liquid[r][c], 1e-12);
                    EXPECT_GE(p.liquid[r][c], 0.0);
                }
        }
        // Slides have moved snow down the plane.
        EXPECT_GT(p.input[1][5], 0.0);
    }
}

TEST(SnowSlides, FlatCellsPassSnowOnAndFullCellsLetItMove) {
    // A column of three cells: the top one steep, the middle one flat and
    // unable to hold snow, the bottom one flat and deep.
    Plane p(3, 1, false);
    p.Order();
    // With the east weights gone only south 0.7 is left, yet the checks below want all 10 mm to
    // reach the bottom cell: the single way down takes the whole release.
    p.east[1][1] = p.east[2][1] = p.east[3][1] = 0;
    for (int r = 1; r <= 3; ++r) p.Snow(r, 1, 90, 10);
    // Just under the minSlope of 30, which makes the cell flat.
    p.slope[2][1] = 29.9;
    p.slope[3][1] = 5;
    p.maxDeposition[2][1] = 0;
    p.maxDeposition[3][1] = 100;
    SlideSnow(p.s);
    // The top cell releases 10 % of its 100 mm; its pack keeps its liquid share.
    EXPECT_DOUBLE_EQ(p.input[1][1], 10.0);
    EXPECT_DOUBLE_EQ(p.total[1][1], 90.0);
    EXPECT_DOUBLE_EQ(p.liquid[1][1], 9.0);
    // The flat middle cell releases nothing and keeps nothing of what came.
    EXPECT_EQ(p.input[2][1], 0.0);
    EXPECT_EQ(p.deposition[2][1], 0.0);
    EXPECT_EQ(p.mobile[2][1], 0.0);
    EXPECT_DOUBLE_EQ(p.total[2][1], 100.0);
    // The bottom cell, flat, takes it all; it has no neighbour below, so it
    // passes nothing on.
    EXPECT_DOUBLE_EQ(p.deposition[3][1], 10.0);
    // 100 mm plus the 10 mm that came; the three cells together still hold 90 + 100 + 110 = 300
    // mm. At 10 % liquid, the arriving snow brings 1 mm of liquid with it, hence 11 below.
    EXPECT_DOUBLE_EQ(p.total[3][1], 110.0);
    EXPECT_DOUBLE_EQ(p.liquid[3][1], 11.0);
}

// The centre cell is steep enough to release 10 % of its 50 mm, but its neighbours belong to zone
// 1 and it to zone 2. The 5 mm show up in input and mobile, find no way out and remain in its
// total.
TEST(SnowSlides, CellWalledInByOtherZonesKeepsItsSnow) {
    Plane p(3, 3, false);
    for (int r = 1; r <= 3; ++r)
        for (int c = 1; c <= 3; ++c) p.zone[r][c] = r == 2 && c == 2 ? 2 : 1;
    p.Order();
    p.Snow(2, 2, 50, 0);
    SlideSnow(p.s);
    EXPECT_DOUBLE_EQ(p.input[2][2], 5.0);
    EXPECT_DOUBLE_EQ(p.mobile[2][2], 5.0);
    EXPECT_DOUBLE_EQ(p.total[2][2], 50.0);
    EXPECT_DOUBLE_EQ(p.solid[2][2], 50.0);
    EXPECT_EQ(p.deposition[3][2], 0.0);
    EXPECT_EQ(p.input[0 + 1][1], 0.0);
}

// The model's slide step on a small plane of method 8: the snow water of the
// domain is kept and the threads give the same grids.
TEST(SnowSlides, SlideMethodMovesSnowDownhillAlike) {
    // Keeps the one-thread result, against which the four-thread run is compared value by value
    // without tolerance.
    std::vector<double> first;
    for (const int threads : {1, 4}) {
        omp_set_num_threads(threads);
        SnowGrids g(4, 5, SnowControlText(SnowSectionValues(8)));
        g.AddMethodInputs();
        for (int r = 1; r <= 4; ++r)
            for (int c = 1; c <= 5; ++c) {
                // Elevation and slope have to stand before Make(), which derives the cell ranks
                // and the deposition limits from them.
                g.Grid("elevation")[r][c] = 2000 - 50 * r - 7 * c;
                g.Grid("slope_angle")[r][c] = 32 + r;
            }
        int errorCode = -1;
        auto snow = g.Make(errorCode);
        ASSERT_EQ(errorCode, 0) << g.Console();
        snow->BindPrecipitationInput(false);
        double fallen = 0;
        for (int step = 0; step < 12; ++step) {
            for (int r = 1; r <= 4; ++r)
                for (int c = 1; c <= 5; ++c) {
                    g.Grid("temperature")[r][c] = -4;
                    // A step brings 20 + 0.1 * 10 * 15 = 35 mm summed over the 20 cells, so fallen
                    // reaches 420 mm after 12 steps.
                    g.Grid("precipitation")[r][c] = 1.0 + 0.1 * r * c;
                    fallen += 1.0 + 0.1 * r * c;
                }
            snow->ComputeSnow(0, step, 3, 2, 2025);
            snow->FinishSnowStep(0, step, 3, 2, 2025);
        }
        double stored = 0;
        std::vector<double> now;
        for (int r = 1; r <= 4; ++r)
            for (int c = 1; c <= 5; ++c) {
                stored += g.Grid("snow_storage_total")[r][c];
                now.push_back(g.Grid("snow_storage_total")[r][c]);
                now.push_back(g.Grid("deposition")[r][c]);
            }
        // No melt below zero: every mm that fell is still on the plane.
        EXPECT_NEAR(stored, fallen, 1e-9 * fallen);
        // Cell (4,5) is the lowest of the plane, so snow deposited here has come from above.
        EXPECT_GT(g.Grid("deposition")[4][5], 0.0);
        if (first.empty())
            first = now;
        else
            EXPECT_EQ(now, first);
    }
}

// A 2 x 3 basin in which the cells belong to unit 1 with cell (1,2) as master. The context keeps
// pointers to members of this object, so it has to outlive the model and must not be copied.
struct UnitBasin {
    explicit UnitBasin(const std::string& control) : g(2, 3, control) {
        omp_set_num_threads(2);
        g.context.spinUpSwitch = 1;
        unit.identifier = 1;
        unit.masterRow = 1;
        unit.masterColumn = 2;
        units = {&dummy, &unit};
        g.context.hruList = &units;
        g.Add("HydrologicResponseUnits", 1);
        double** master = g.Add("MasterHydrologicResponseUnits", kNodata).data();
        master[1][2] = 1;
    }
    SnowGrids g;
    HRURecord dummy, unit;
    HRUList units;
};

TEST(SnowUnits, MemberCellsTakeTheMastersSnowState) {
    UnitBasin b(SnowControlText(SnowSectionValues(1)));
    int errorCode = -1;
    auto snow = b.g.Make(errorCode);
    ASSERT_EQ(errorCode, 0) << b.g.Console();
    snow->BindPrecipitationInput(false);
    for (int step = 0; step < 30; ++step) {
        // Members get 20 °C and no precipitation, so a member computed from its own forcing would
        // stay bare. The master swings between -3 and 3 °C and goes through both freezing and
        // thawing steps.
        for (int r = 1; r <= 2; ++r)
            for (int c = 1; c <= 3; ++c) {
                // Only the master's forcing counts.
                b.g.Grid("temperature")[r][c] = r == 1 && c == 2 ? 3 * std::sin(step * 0.4) : 20.0;
                b.g.Grid("precipitation")[r][c] = r == 1 && c == 2 ? 2.0 : 0.0;
            }
        snow->ComputeSnow(0, step % 24, 5, 3, 2025);
        snow->FinishSnowStep(0, step % 24, 5, 3, 2025);
    }
    // Without snow on the master the comparisons below could pass with nothing but zeros.
    ASSERT_GT(b.g.Grid("snowstorage_solid")[1][2], 0.0);
    for (const char* name : {"snow_storage_total", "snowstorage_solid", "snowstorage_liquid", "days_snow", "snow_age",
                             "snow_fraction", "rain_fraction", "albedo", "snowcover_outflow", "melt_from_snowcover"})
        for (int r = 1; r <= 2; ++r)
            for (int c = 1; c <= 3; ++c) EXPECT_EQ(b.g.Grid(name)[r][c], b.g.Grid(name)[1][2]) << name;
}

TEST(SnowUnits, UnitMissingFromTheListIsRefusedAtTheStart) {
    UnitBasin b(SnowControlText(SnowSectionValues(1)));
    // Unit 7 has no record in the list, so Make() has to throw 3 before a step is computed.
    b.g.Grid("HydrologicResponseUnits")[2][3] = 7;
    int errorCode = -1;
    EXPECT_EQ(ThrownCode([&] { b.g.Make(errorCode); }), 3);
    EXPECT_NE(b.g.Console().find("the hydrologic response unit 7 of snow_model has no master cell"),
              std::string::npos)
        << b.g.Console();
}

}  // namespace
}  // namespace fluvor
