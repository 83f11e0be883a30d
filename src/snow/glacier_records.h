// Records of the dynamic glaciers: a glacier with its area and volume (tied
// by the volume-area scaling law) and its elevation bands, which point into
// the whole-domain fraction and code grids so that the annual balance can
// move glacier area cell by cell.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace fluvor {

// Volume-area scaling, A in km^2 and V in 10^6 m^3.
inline constexpr double kSmallestGlacierArea = 0.0543;
inline constexpr double kSmallestCountedArea = 0.01;
// Below this many cells a glacier's change counts as placed.
inline constexpr double kGlacierCellTolerance = 1e-05;

double GlacierVolumeFromArea(double area, double scaling, double exponent);
double GlacierAreaFromVolume(double volume, double scaling, double exponent);

struct GlacierElevationBand {
    double lowerElevation = 0;
    double upperElevation = 0;
    double width = 0;
    std::int64_t cellCount = 0;
    std::vector<double*> fractionCells;
    std::vector<double*> codeCells;
    std::vector<std::int32_t> doneFlags;

    void Clear();
    void AddCell(double* fractionCell, double* codeCell);
    bool Contains(double elevation) const { return lowerElevation <= elevation && elevation < upperElevation; }
    // Cells that can still take a change of the sign of amount; the others
    // are marked done.
    std::int64_t CountChangeableCells(double amount);
    // Spreads share per not-done cell over the band's cells, in up to five
    // passes; returns the part (in cells) that could not be placed.
    double ApplyShare(double share);
};

struct Glacier {
    std::int32_t code = 0;
    double cellSize = 100.0;
    std::int64_t cellCount = 0;
    double newArea = 0;
    double newVolume = 0;
    double oldArea = 0;
    double oldVolume = 0;
    double vaScaling = 28.5;
    double vaExponent = 1.36;
    double minElevation = 10000.0;
    double maxElevation = -10000.0;
    std::int32_t numElevBands = 1;
    double cellsToChange = 0;
    double sweepRemainder = 0;
    std::int64_t cellsInBands = 0;
    std::int32_t extraWeightFactorBand0 = 0;
    std::int32_t subbasin = 0;
    double lostBalanceSum = 0;
    double newFractionSum = 0;
    double meanLostBalance = 0;
    std::vector<std::unique_ptr<GlacierElevationBand>> bands;

    Glacier() = default;
    Glacier(std::int32_t code, std::int32_t numElevBands, std::int32_t extraWeightFactorBand0, std::int32_t subbasin,
            double scaling, double exponent, double volume, double area, double cellSize);

    void AddCell(bool extendRange, double elevation, double areaM2);
    void AddNewVolume(double v) { newVolume += v; }
    void AddOldVolume(double v) { oldVolume += v; }
    void ResetCount();
    void ClearBands();
    double GetCellsToChange() const { return cellsToChange; }
    void ComputeCellsToChange();
    std::int64_t CountChangeableCells(double amount);
    // Share per weighted cell for cellsToChange: the lower the band, the more
    // it takes, band 0 extraWeightFactorBand0 times more again.
    double ComputeShare();
    double ShareFor(double amount);
    void VolumeFromArea();
    // The area step of the balance; the smallest glacier keeps 0.0543 km^2.
    void AreaFromVolume();
    void NewAreaFromVolume();
    // One distribution of share over bands 0..lastBand; returns the cells not
    // placed.
    double ApplyShareSweeps(double share, int lastBand);
    void CreateElevationBands();
    void AddCellToBand(double* fractionCell, double* codeCell, double elevation);
    void DeleteBands() { bands.clear(); }
    double SmallestVolume() const { return GlacierVolumeFromArea(kSmallestGlacierArea, vaScaling, vaExponent); }
};

}  // namespace fluvor
