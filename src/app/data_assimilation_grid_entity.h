// A grid rule of the data assimilation: at every date of its list file a
// registered grid (as a rule the total snow storage) is replaced by an
// observed grid, and on request the observed total is shared out over the
// solid and liquid snow storages, on and off glaciers.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "app/data_assimilation_entity.h"
#include "framework/row_column_range.h"

namespace fluvor {

class data_assimilation_grid_entity : public data_assimilation_entity {
public:
    // Throws 1210 (no such grid), 1211/1212 (no liquid/solid snow storage with
    // the split), 1214 to 1216 (no glacier grids with the glacier weighting),
    // 1200 (list file not opened), 1299 (anything else, a missing key).
    data_assimilation_grid_entity(data_assimilation& owner, DiagWriter* writer, const std::string& ruleText,
                                  GridTable* gridTable, int ncols, double xll, double yll, double cellsize,
                                  double minToIntEnd, int nrows, int firstOwnRow, int lastOwnRow, long startMinute,
                                  long startHour, long startDay, long startMonth, long startYear, int stepLength);

    // The new solid and liquid storages of a cell whose observed total is
    // total, with the former storages solid and liquid: the former liquid
    // share where there was solid snow, else liquidPercentage.
    static void SplitTotal(double total, double& solid, double& liquid, double liquidPercentage);

    std::string targetName;
    int targetIndex = 0;
    double** target = nullptr;
    bool splitLiquidSolid = false;
    bool weighGlacier = false;
    double defaultLiquidPercentage = 0;
    int liquidIndex = 0;
    double** liquid = nullptr;
    int solidIndex = 0;
    double** solid = nullptr;
    int glacierTotalIndex = 0;
    double** glacierTotal = nullptr;
    int glacierSolidIndex = 0;
    double** glacierSolid = nullptr;
    int glacierLiquidIndex = 0;
    double** glacierLiquid = nullptr;
    int glacierizedIndex = 0;
    double** glacierized = nullptr;
    // The dynamic glaciers' mass balance (0 without it): the water of the
    // snow on the glaciers is part of it.
    int massBalanceIndex = 0;
    RowColumnRange* rowColumnRange = nullptr;
    double** zoneGrid = nullptr;
    double** mpiRegions = nullptr;
    int processNumber = 0;
    double nodata = 0;
    std::array<double, 3> headingValues{};
    std::string headingName;
    std::string entryFileName;
    // Where the line of the entry read last begins in the list file.
    std::streampos entryLineStart = 0;

protected:
    EntryRead ReadEntry() override;
    // The line of the list file that begins at position (from 1).
    long LineAt(std::streampos position) const;
    void ApplyEntry() override;
    std::string RuleName() const override { return "grid rule for " + targetName; }

private:
    void Construct();
    // The registry index and grid of a grid the options need; fatal with code
    // and the hint when it is not registered.
    int RequireGrid(const std::string& gridName, int code, const char* hint, double**& grid);
    // Shares the observation out (with the split), brings the snow layers to
    // it (with layered snow) and tells what it did.
    void ApplyToCells();
    bool OwnBasinCell(int r, int c) const;
    // One INFO line with the water the observation put in or took out (mm
    // over the basin), after a WARNING when it held negative amounts.
    void Report(double basinArea, double observedCells, double negativeCells, double snowChange,
                double glacierSnowChange, double targetChange) const;

    // The target's values before an observation is read, and which cells the
    // observation gave a value (row-major over the whole grid, rows this
    // process does not hold unused).
    std::vector<double> modelValues;
    // 1: the observation gave a value; 2: it gave a negative amount of snow,
    // which is no value.
    std::vector<char> observed;
    // The rule writes the snow storages (split, or a target that is one).
    bool waterRule = false;
};

}  // namespace fluvor
