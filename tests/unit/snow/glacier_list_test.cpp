// Dynamic glaciers: volume-area law, elevation bands, cell scans, the
// spreading of a change of area, growth, the annual balance and the
// evaluation-day update of a cell's snow and firn.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "framework/row_column_range.h"
#include "snow/glacier_list.h"

namespace fluvor {
namespace {

constexpr double kNodata = -9999.0;

// Whole-domain grids of nrows x ncols cells (rows and columns from 1), all
// in sub-basin 1, no firn, flat at 2000 m.
struct SmallDomain {
    int nrows, ncols;
    std::vector<RowColumnRange> rows;
    std::vector<std::vector<std::vector<double>>> store;
    std::vector<std::vector<double*>> pointers;
    GlacierGrids grids;

    SmallDomain(int nr, int nc, double cellSize, int firnLevels = 2) : nrows(nr), ncols(nc) {
        rows.assign(static_cast<std::size_t>(nr) + 1, RowColumnRange{1, nc});
        const int count = 9 + firnLevels + 1;
        store.assign(static_cast<std::size_t>(count),
                     std::vector<std::vector<double>>(static_cast<std::size_t>(nr) + 2,
                                                      std::vector<double>(static_cast<std::size_t>(nc) + 2, 0.0)));
        for (auto& grid : store) {
            std::vector<double*> p;
            for (auto& row : grid) p.push_back(row.data());
            pointers.push_back(p);
        }
        grids.nrows = nr;
        grids.ncols = nc;
        grids.rows = rows.data();
        grids.nodata = kNodata;
        grids.cellSize = cellSize;
        double*** g[] = {&grids.fraction,       &grids.codes,         &grids.codesOld,
                         &grids.fractionOld,    &grids.massBalance,   &grids.oldMassBalance,
                         &grids.firn,           &grids.elevation,     &grids.subbasin};
        for (std::size_t i = 0; i < 9; ++i) *g[i] = pointers[i].data();
        for (int l = 0; l <= firnLevels; ++l) grids.firnStack.push_back(pointers[9 + static_cast<std::size_t>(l)].data());
        Fill(grids.elevation, 2000);
        Fill(grids.subbasin, 1);
    }
    void Fill(double** grid, double value) {
        for (int r = 1; r <= nrows; ++r)
            for (int c = 1; c <= ncols; ++c) grid[r][c] = value;
    }
    void Glacier(int r, int c, int code, double fraction) {
        grids.codes[r][c] = code;
        grids.fraction[r][c] = fraction;
    }
    double Fraction(int code) const {
        double sum = 0;
        for (int r = 1; r <= nrows; ++r)
            for (int c = 1; c <= ncols; ++c)
                if (static_cast<int>(grids.codes[r][c]) == code) sum += grids.fraction[r][c];
        return sum;
    }
};

GlacierListSettings Settings(int bands = 3, int extra = 2) {
    GlacierListSettings s;
    s.numElevBands = bands;
    s.extraWeightFactorBand0 = extra;
    s.firnLevels = 2;
    return s;
}

TEST(GlacierRecords, OneCellGlacierGetsTheSmallestAreaAndVolume) {
    SmallDomain d(3, 3, 100.0);
    d.Glacier(2, 2, 7, 0.5);
    GlacierList list(d.grids, Settings(), nullptr);
    list.BuildGlacierList();
    const Glacier& g = *list.Find(7);
    const double vmin = 28.5 * std::pow(0.0543, 1.36);
    EXPECT_EQ(g.cellCount, 1);
    EXPECT_DOUBLE_EQ(g.newArea, 0.01);
    EXPECT_DOUBLE_EQ(g.newVolume, 28.5 * std::pow(0.01, 1.36));
    EXPECT_DOUBLE_EQ(g.oldVolume, vmin);
    EXPECT_DOUBLE_EQ(g.oldArea, 0.0543);

    // In the balance a volume at or below Vmin also gives 0.0543 km^2.
    Glacier small;
    small.newArea = 0.02;
    small.newVolume = 0.5 * vmin;
    small.AreaFromVolume();
    EXPECT_DOUBLE_EQ(small.newArea, 0.0543);
    EXPECT_DOUBLE_EQ(small.newVolume, vmin);
}

TEST(GlacierRecords, ElevationBandsSplitTheRangeAndTakeCellsBeyondIt) {
    Glacier g;
    g.numElevBands = 3;
    g.minElevation = 2000;
    g.maxElevation = 2600;
    g.CreateElevationBands();
    ASSERT_EQ(g.bands.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_DOUBLE_EQ(g.bands[static_cast<std::size_t>(i)]->lowerElevation, 2000 + 200.0 * i);
        EXPECT_DOUBLE_EQ(g.bands[static_cast<std::size_t>(i)]->upperElevation, 2200 + 200.0 * i);
    }
    double f = 0.5, code = 1;
    const struct {
        double elevation;
        std::size_t band;
    } cases[] = {{1900, 0}, {2000, 0}, {2199, 0}, {2200, 1}, {2400, 2}, {2600, 2}, {2900, 2}};
    for (const auto& c : cases) {
        g.ClearBands();
        g.AddCellToBand(&f, &code, c.elevation);
        EXPECT_EQ(g.bands[c.band]->cellCount, 1) << c.elevation;
        EXPECT_EQ(g.cellsInBands, 1);
    }
}

TEST(GlacierRecords, GlacierInTwoSubbasinsEndsConstructionWith84) {
    SmallDomain d(2, 2, 100.0);
    d.Glacier(1, 1, 3, 1);
    d.Glacier(1, 2, 3, 1);
    d.grids.subbasin[1][2] = 2;
    GlacierList list(d.grids, Settings(), nullptr);
    int code = 0;
    try {
        list.BuildGlacierList();
    } catch (int c) {
        code = c;
    }
    EXPECT_EQ(code, 84);
}

TEST(GlacierRecords, NewGlacierCellsTakeANeighboursCodeNorthFirst) {
    SmallDomain d(4, 5, 100.0);
    d.Glacier(1, 2, 5, 1);  // north of (2,2)
    d.Glacier(2, 3, 9, 1);  // east of (2,2)
    d.grids.codes[2][2] = -1;
    d.grids.fraction[2][2] = 0;
    // A cell of the last row looks at no row below it; without a coded
    // neighbour it takes the largest code plus one.
    d.grids.codes[4][5] = -1;
    d.grids.fraction[4][5] = 0;
    GlacierList list(d.grids, Settings(), nullptr);
    list.BuildGlacierList();
    list.ScanGlacierCells(-1, false);
    EXPECT_EQ(d.grids.codes[2][2], 5);
    EXPECT_DOUBLE_EQ(d.grids.fraction[2][2], 0.25);
    EXPECT_EQ(d.grids.codesOld[2][2], 5);
    EXPECT_EQ(d.grids.codes[4][5], 10);
    ASSERT_NE(list.Find(10), nullptr);
    // Code 0 around the glaciers stays glacier-free.
    EXPECT_EQ(d.grids.codes[1][1], 0);
    EXPECT_EQ(d.grids.fraction[1][1], 0);
    EXPECT_EQ(list.Glaciers().size(), 3u);
}

TEST(GlacierRecords, FirstNewGlacierOfAnEmptyListGetsTheLargestCodePlusOne) {
    SmallDomain d(2, 2, 100.0);
    d.grids.codes[1][1] = -1;
    d.grids.codes[2][2] = 0;
    d.grids.codes[1][2] = kNodata;
    GlacierList list(d.grids, Settings(), nullptr);
    list.BuildGlacierList();
    list.ScanGlacierCells(-1, false);
    EXPECT_EQ(d.grids.codes[1][1], 1);
    EXPECT_EQ(list.Glaciers().size(), 1u);
}

TEST(GlacierBands, ApplyShareFillsAndEmptiesInPasses) {
    const struct {
        double f0, f1, share, end0, end1, code0;
    } cases[] = {
        {0.9, 0.5, 0.3, 1.0, 1.0, 4},
        {0.2, 0.5, -0.3, 0.0, 0.1, -9999},
    };
    for (const auto& c : cases) {
        double f[2] = {c.f0, c.f1};
        double code[2] = {4, 4};
        GlacierElevationBand band;
        band.AddCell(&f[0], &code[0]);
        band.AddCell(&f[1], &code[1]);
        EXPECT_NEAR(band.ApplyShare(c.share), 0.0, 1e-12) << c.share;
        EXPECT_NEAR(f[0], c.end0, 1e-12);
        EXPECT_NEAR(f[1], c.end1, 1e-12);
        EXPECT_EQ(code[0], c.code0);
        EXPECT_EQ(code[1], 4);
    }
}

TEST(GlacierBands, LowerBandsTakeLargerSharesOfTheCellsToAdd) {
    Glacier g;
    g.numElevBands = 3;
    g.extraWeightFactorBand0 = 2;
    g.minElevation = 0;
    g.maxElevation = 300;
    g.CreateElevationBands();
    const int counts[3] = {4, 2, 2};
    std::vector<double> f(8, 0.0), code(8, 1.0);
    std::size_t i = 0;
    for (int b = 0; b < 3; ++b)
        for (int k = 0; k < counts[b]; ++k, ++i) g.AddCellToBand(&f[i], &code[i], 50.0 + 100.0 * b);
    // Weights: band 0 (3 + 2 * 3) * 4, band 1 2 * 2, band 2 1 * 2 = 42.
    g.cellsToChange = 5;
    EXPECT_DOUBLE_EQ(g.ComputeShare(), 5.0 / 42.0);
    // Spread 2 cells, so that no cell fills up: band 0 is served 9 times,
    // band 1 twice, band 2 once.
    g.cellsToChange = 2;
    const double q = g.ComputeShare();
    EXPECT_NEAR(g.ApplyShareSweeps(q, 2), 0.0, 1e-12);
    const double expected[3] = {9 * q * 4, 2 * q * 2, 1 * q * 2};
    i = 0;
    for (int b = 0; b < 3; ++b) {
        double sum = 0;
        for (int k = 0; k < counts[b]; ++k, ++i) sum += f[i];
        EXPECT_NEAR(sum, expected[b], 1e-12) << b;
    }
}

TEST(GlacierBalance, LostAreaBalanceGoesToTheRemainingCells) {
    SmallDomain d(1, 2, 100.0);
    d.Glacier(1, 1, 1, 1);
    d.Glacier(1, 2, 1, 1);
    GlacierList list(d.grids, Settings(), nullptr);
    list.BuildGlacierList();
    d.grids.codesOld[1][1] = d.grids.codesOld[1][2] = 1;
    d.grids.fractionOld[1][1] = d.grids.fractionOld[1][2] = 1;
    d.grids.massBalance[1][1] = -100;
    d.grids.massBalance[1][2] = -200;
    d.grids.codes[1][2] = -9999;  // given up
    d.grids.fraction[1][2] = 0;
    list.RedistributeGlacierMassBalance(-1);
    EXPECT_DOUBLE_EQ(d.grids.massBalance[1][1], -300);
}

TEST(GlacierBalance, GrowthPrefersEmptyCellsBesideFirnFreeIce) {
    SmallDomain d(1, 5, 100.0);
    d.Glacier(1, 2, 1, 1);
    d.Glacier(1, 4, 1, 1);
    d.grids.firn[1][2] = 50;  // west part under firn
    for (int c : {1, 3, 5}) d.grids.codes[1][c] = -9999;
    GlacierList list(d.grids, Settings(), nullptr);
    list.BuildGlacierList();
    list.GrowGlacier(1);
    EXPECT_EQ(d.grids.codes[1][1], -9999);  // beside firn: left for later passes
    EXPECT_EQ(d.grids.codes[1][3], 1);
    EXPECT_EQ(d.grids.codes[1][5], 1);
    EXPECT_EQ(d.grids.firn[1][3], 0);

    // Only firn-covered ice around: the new cell takes that firn.
    SmallDomain e(1, 2, 100.0, 2);
    e.Glacier(1, 1, 1, 1);
    e.grids.firn[1][1] = 50;
    e.grids.codes[1][2] = -9999;
    GlacierList firnList(e.grids, Settings(), nullptr);
    firnList.BuildGlacierList();
    firnList.GrowGlacier(1);
    EXPECT_EQ(e.grids.codes[1][2], 1);
    EXPECT_EQ(e.grids.firn[1][2], 50);
    EXPECT_EQ(e.grids.firnStack[1][1][2], 25);
    EXPECT_EQ(e.grids.firnStack[2][1][2], 25);
}

// A 2 x 2 glacier of 1 km^2 cells inside glacier-free land.
struct SquareGlacier : SmallDomain {
    SquareGlacier() : SmallDomain(4, 4, 1000.0) {
        for (int r = 2; r <= 3; ++r)
            for (int c = 2; c <= 3; ++c) {
                Glacier(r, c, 1, 1);
                grids.elevation[r][c] = 2000 + 100 * r + 10 * c;
            }
    }
};

TEST(GlacierBalance, NoMassBalanceChangesNothing) {
    SquareGlacier d;
    GlacierList list(d.grids, Settings(), nullptr);
    list.BuildGlacierList();
    list.GlacierBalance();
    for (int r = 2; r <= 3; ++r)
        for (int c = 2; c <= 3; ++c) EXPECT_EQ(d.grids.fraction[r][c], 1);
    EXPECT_DOUBLE_EQ(list.Find(1)->newArea, 4.0);
}

TEST(GlacierBalance, NegativeBalanceShrinksToTheVolumeAreaArea) {
    SquareGlacier d;
    GlacierList list(d.grids, Settings(), nullptr);
    list.BuildGlacierList();
    const double balance = -2000;  // mm water equivalent in the year
    for (int r = 2; r <= 3; ++r)
        for (int c = 2; c <= 3; ++c) d.grids.massBalance[r][c] = balance;
    list.GlacierBalance();
    // Volume: c A^gamma plus the balance of 4 km^2 as ice (density 0.85).
    const double volume = 28.5 * std::pow(4.0, 1.36) + 4 * balance / 0.85 / 1000.0;
    const double area = std::pow(volume / 28.5, 1 / 1.36);  // km^2 = cells of 1 km^2
    EXPECT_NEAR(d.Fraction(1), area, 1e-5);
    EXPECT_LT(d.Fraction(1), 4.0);
}

// A cell coded for the glacier whose fraction is no-data adds no area at
// construction; the balance's scan gives it relSizeNewGlacier and raises the
// glacier's area by that part of a cell and its volume by the volume-area law,
// so a year without mass balance moves no ice.
TEST(GlacierBalance, CellCodedWithoutAFractionJoinsAsANewGlacierCell) {
    const double c = 28.5, gamma = 1.36, rel = 0.4;
    GlacierListSettings settings = Settings();
    settings.relSizeNewGlacier = rel;
    SquareGlacier d;
    d.Glacier(2, 4, 1, kNodata);
    GlacierList list(d.grids, settings, nullptr);
    list.BuildGlacierList();
    const Glacier& g = *list.Find(1);
    EXPECT_EQ(g.cellCount, 5);
    EXPECT_DOUBLE_EQ(g.newArea, 4.0);
    EXPECT_NEAR(g.oldVolume, c * std::pow(4.0, gamma), 1e-9);
    EXPECT_EQ(d.grids.fraction[2][4], kNodata);

    list.GlacierBalance();
    EXPECT_EQ(d.grids.fraction[2][4], rel);
    EXPECT_EQ(d.grids.codesOld[2][4], 1);
    // 4 km^2 plus 0.4 of a 1 km^2 cell.
    const double area = 4.0 + rel;
    EXPECT_NEAR(g.oldArea, area, 1e-9);
    EXPECT_NEAR(g.oldVolume, c * std::pow(area, gamma), 1e-9);
    EXPECT_NEAR(g.newVolume, c * std::pow(area, gamma), 1e-9);
    EXPECT_NEAR(d.Fraction(1), area, 1e-9);
    for (int r = 2; r <= 3; ++r)
        for (int col = 2; col <= 3; ++col) EXPECT_EQ(d.grids.fraction[r][col], 1);

    // The scan adds the volume of the new area to what the glacier's volume
    // holds already (here a balance of +0.5 x 10^6 m^3 not yet applied).
    SquareGlacier e;
    e.Glacier(2, 4, 1, kNodata);
    GlacierList scanned(e.grids, settings, nullptr);
    scanned.BuildGlacierList();
    Glacier& h = *scanned.Find(1);
    const double before = h.oldVolume;
    h.newVolume = before + 0.5;
    scanned.ScanGlacierCells(1, false);
    EXPECT_NEAR(h.oldVolume, c * std::pow(area, gamma), 1e-9);
    EXPECT_NEAR(h.newVolume, c * std::pow(area, gamma) + 0.5, 1e-9);
}

TEST(GlacierEvaluationDay, SnowBecomesFirnAndDeepSnowMakesGlaciers) {
    // Ageing: (60, 30, 20, 10) with 40 mm glacier snow -> (90, 40, 30, 20).
    double levels[4] = {60, 30, 20, 10};
    GlacierCellSnow ice;
    ice.fraction = 1;
    ice.code = 3;
    ice.glacierTotal = 40;
    ice.firnLevels = levels;
    UpdateGlacierCellOnEvaluationDay(ice, 1000, 0.25, 3);
    EXPECT_DOUBLE_EQ(levels[0], 90);
    EXPECT_DOUBLE_EQ(levels[1], 40);
    EXPECT_DOUBLE_EQ(levels[2], 30);
    EXPECT_DOUBLE_EQ(levels[3], 20);
    EXPECT_DOUBLE_EQ(ice.firn, 90);
    EXPECT_EQ(ice.glacierTotal, 0);

    // Deep snow on a glacier-free cell: g' 0.25, 1000 mm stay beside it,
    // 1400 + 0.75/0.25 * 400 mm become the first firn layer.
    double fresh[4] = {0, 0, 0, 0};
    GlacierCellSnow land;
    land.code = 0;
    land.total = 1400;
    land.solid = 1000;
    land.liquid = 400;
    land.firnLevels = fresh;
    const double moved = UpdateGlacierCellOnEvaluationDay(land, 1000, 0.25, 3);
    EXPECT_DOUBLE_EQ(moved, 400);
    EXPECT_EQ(land.code, -1);
    EXPECT_DOUBLE_EQ(land.fraction, 0.25);
    EXPECT_DOUBLE_EQ(land.total, 1000);
    EXPECT_NEAR(land.solid + land.liquid, 1000, 1e-12);
    EXPECT_DOUBLE_EQ(fresh[1], 1400 + 0.75 / 0.25 * 400);
    EXPECT_DOUBLE_EQ(land.massBalance, fresh[1]);
    EXPECT_NEAR(0.25 * fresh[1] + 0.75 * land.total, 1400, 1e-12);

    // Half-glacierized cell with 1200 mm beside the glacier.
    double half[4] = {0, 0, 0, 0};
    GlacierCellSnow part;
    part.fraction = 0.5;
    part.code = 2;
    part.total = 1200;
    part.solid = 1200;
    part.glacierTotal = 100;
    part.firnLevels = half;
    UpdateGlacierCellOnEvaluationDay(part, 1000, 0.25, 3);
    EXPECT_DOUBLE_EQ(part.total, 1000);
    EXPECT_DOUBLE_EQ(part.massBalance, 200);
    EXPECT_DOUBLE_EQ(half[1], 300);
    EXPECT_NEAR(0.5 * half[1] + 0.5 * part.total, 0.5 * 100 + 0.5 * 1200, 1e-12);

    // A quarter glacierized: the 200 mm of the land beside it make 600 mm
    // on the glacier's quarter, and its mass balance (per area of the
    // glacier) gains what the glacier part gained.
    double quarter[4] = {0, 0, 0, 0};
    GlacierCellSnow small;
    small.fraction = 0.25;
    small.code = 2;
    small.total = small.solid = 1200;
    small.firnLevels = quarter;
    UpdateGlacierCellOnEvaluationDay(small, 1000, 0.25, 3);
    EXPECT_DOUBLE_EQ(quarter[1], 600);
    EXPECT_DOUBLE_EQ(small.massBalance, 600);
    EXPECT_NEAR(0.25 * small.massBalance + 0.75 * small.total, 0.75 * 1200, 1e-12);
}

// The water of a cell's land beside its glacier (depth 1 per area of the
// land) when the glacier's share moves: the cell keeps it, on the land or
// handed to the glacier.
TEST(GlacierEvaluationDay, WaterBesideAMovingEdgeStaysOnTheCell) {
    struct Case {
        double before, after, full, keep, covered;
    };
    const Case cases[] = {
        {0.0, 0.25, 1.0, 1.0, 0.25},  // a new glacier covers a quarter
        {0.5, 0.8, 1.0, 1.0, 0.3},    // advance
        {0.8, 0.5, 1.0, 0.4, 0.0},    // retreat: 0.2 of water over 0.5 of land
        {0.5, 1.0, 1.0, 0.0, 0.5},    // the glacier takes the whole cell
        {0.5, 1.3, 1.0, 0.0, 0.5},    // a share beyond 1 counts as 1
        {0.3, 0.0, 1.0, 0.7, 0.0},    // the cell leaves the glacier
        {0.3, -9999, 1.0, 0.7, 0.0},  // no-data: no glacier
        {0.5, 0.999995, 0.99999, 0.0, 0.5},  // whole for a canopy emptied from 0.99999 on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.before) + " -> " + std::to_string(c.after));
        const LandShareChange change = ChangeOfLandShare(c.before, c.after, c.full);
        EXPECT_NEAR(change.keep, c.keep, 1e-12);
        EXPECT_NEAR(change.covered, c.covered, 1e-12);
        const double land = std::clamp(c.after, 0.0, 1.0) >= c.full ? 0.0 : 1 - std::clamp(c.after, 0.0, 1.0);
        EXPECT_NEAR(land * change.keep + change.covered, 1 - std::clamp(c.before, 0.0, 1.0), 1e-12);
    }
}

}  // namespace
}  // namespace fluvor
