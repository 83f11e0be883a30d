// The dynamic glaciers of a whole domain: the list of glaciers made from the
// code and fraction grids, the scans that count their cells, the annual
// balance that turns a year's mass balance into a new extent, and the
// firn and new-glacier update of a cell on the evaluation day. It works on
// whole-domain grids (process 0 between a gather and a scatter); the bands
// point into those grids, which must stay in place while the list lives.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "snow/glacier_records.h"

namespace fluvor {

class DiagWriter;
struct RowColumnRange;

struct GlacierGrids {
    int nrows = 0;
    int ncols = 0;
    const RowColumnRange* rows = nullptr;  // rows 1..nrows
    double nodata = -9999.0;
    double cellSize = 100.0;
    double** fraction = nullptr;
    double** codes = nullptr;
    double** codesOld = nullptr;
    double** fractionOld = nullptr;
    double** massBalance = nullptr;
    double** oldMassBalance = nullptr;
    double** firn = nullptr;
    std::vector<double**> firnStack;  // level 0 the total, 1..L one per year
    // The same levels as one stack [row][column][level] (the model's form);
    // used where firnStack is empty.
    double*** firnCells = nullptr;
    int firnCellLevels = 0;
    double** elevation = nullptr;
    double** subbasin = nullptr;
};

struct GlacierListSettings {
    int numElevBands = 1;
    int extraWeightFactorBand0 = 0;
    double vaScaling = 28.5;
    double vaExponent = 1.36;
    double relSizeNewGlacier = 0.25;
    int firnLevels = 0;
};

// What a glacier carries from one annual update to the next, kept in the
// state file: the area and volume the last update left it with (which the
// grids give back only within the balance's tolerance) and, for a glacier
// made or emptied by an update, its code and sub-basin.
struct StoredGlacier {
    std::int32_t code = 0;
    std::int32_t subbasin = 0;
    double area = 0;
    double volume = 0;
};

// The glacier extent a state ends with, kept in its storage file, so that a
// run continued from it can tell the glacier grids it read from others (an
// input left beside the state's netCDF copy, say): over the cells of the
// sub-basins, the sum of the glacierized fractions above 0, the same sum with
// each fraction weighted by its cell's place in the grid (row by row, from
// 1), which a glacier that moves changes, and the sum of the glacier codes
// above 0.
struct GlacierExtent {
    double fraction = 0;
    double placedFraction = 0;
    double codes = 0;
};

// Whether the fractions (or the codes) of two extents agree: the grids of a
// state may be written in single precision or as text of six digits, so
// the sums are compared to a relative 1e-5.
bool SameGlacierFractions(const GlacierExtent& a, const GlacierExtent& b);
bool SameGlacierCodes(const GlacierExtent& a, const GlacierExtent& b);

class GlacierList {
public:
    GlacierList(const GlacierGrids& grids, const GlacierListSettings& settings, DiagWriter* log);

    // Builds the list at construction; exit code 84 when a glacier lies in
    // two sub-basins.
    void BuildGlacierList();
    void ScanGlacierCells(int code, bool extendRange);
    void AssignCellsToBands(int code);
    void GrowGlacier(int code);
    void GlacierBalance();
    void RedistributeGlacierMassBalance(int code);
    // The glaciers in list order, and the list of a stored run taken back:
    // its glaciers first, in their order, with their areas and volumes, then
    // those the grids hold beyond them as construction made them.
    std::vector<StoredGlacier> Stored() const;
    void Restore(const std::vector<StoredGlacier>& stored);
    // The extent the grids hold now.
    GlacierExtent Extent() const;

    std::vector<std::unique_ptr<Glacier>>& Glaciers() { return glaciers; }
    Glacier* Find(int code);
    const std::map<std::int64_t, std::size_t>& IndexByCode() const { return glacierIndexByCode; }

private:
    bool TakesPart(int r, int c) const;
    bool OnMargin(int r, int c, double code) const;
    bool Selected(int wanted, double code) const;
    Glacier& Insert(int code, int subbasinCode);
    int NewGlacierCode(int r, int c) const;
    void KeepVolumeWithAddedCell(Glacier& g, double fraction) const;
    void Redelineate(Glacier& g, double remaining);
    template <typename... Parts>
    void Log(const Parts&... parts);
    // Rows and columns that ever held a cell of a glacier; a scan for one
    // glacier visits this box widened by one cell, not the whole domain.
    struct CellBox {
        int firstRow = 1 << 30, lastRow = -1, firstColumn = 1 << 30, lastColumn = -1;
    };
    void Widen(int code, int r, int c);
    template <typename Visit>
    void ForCells(int code, Visit visit) const;

    GlacierGrids grids;
    GlacierListSettings settings;
    DiagWriter* log;
    std::vector<std::unique_ptr<Glacier>> glaciers;
    std::map<std::int64_t, std::size_t> glacierIndexByCode;
    std::vector<CellBox> boxes;
};

// One cell's snow and firn on the evaluation day. total, solid and liquid
// are the snow beside the glacier; glacierTotal, glacierSolid and
// glacierLiquid the snow on the glacierized part (absent when
// hasGlacierStorage is false); firnLevels 0..L.
struct GlacierCellSnow {
    double fraction = 0;
    double code = 0;
    double codeOld = 0;
    double fractionOld = 0;
    double massBalance = 0;
    double oldMassBalance = 0;
    double total = 0;
    double solid = 0;
    double liquid = 0;
    bool hasGlacierStorage = true;
    double glacierTotal = 0;
    double glacierSolid = 0;
    double glacierLiquid = 0;
    double firn = 0;
    double* firnLevels = nullptr;
};

// Moves deep snow onto the glacier part (or makes a new glacier cell of
// relSizeNewGlacier) and lays the glacier snow down as the youngest firn
// layer; returns the snow moved off the unglacierized part (mm), which a
// layered snow pack must take off as well.
double UpdateGlacierCellOnEvaluationDay(GlacierCellSnow& cell, double maxSnowPackToCreateGlacier,
                                        double relSizeNewGlacier, int firnLevels);

// The water a cell holds per area of its land beside the glacier (snow,
// canopy) when the glacier's share of the cell moves from before to after
// (each taken within 0..1) at the annual update. Where the glacier gives land
// up, that water spreads over the larger land: its depth is multiplied by
// keep. Where the glacier advances, the water on the land it covers joins the
// glacier: covered is the share of the cell whose depth is handed over (the
// depth stays on the land left). A share of full or more leaves no land: all
// of the land's water is handed over and keep is 0.
struct LandShareChange {
    double keep = 1;
    double covered = 0;
};
LandShareChange ChangeOfLandShare(double before, double after, double full = 1.0);

}  // namespace fluvor
