// Record operations of the dynamic glaciers: volume-area law, elevation
// bands and the weighted spreading of a change of area over the bands.
#include "snow/glacier_records.h"

#include <algorithm>
#include <cmath>
#include <iostream>

namespace fluvor {

namespace {
constexpr int kMaxSharePasses = 5;
// Written into a cell's code when its fraction would fall below 0. ApplyShare skips negative
// codes, so a cell given up takes no further share.
constexpr double kCellGivenUp = -9999.0;
}  // namespace

double GlacierVolumeFromArea(double area, double scaling, double exponent) {
    return scaling * std::pow(area, exponent);
}

// Inverse of the volume law. A negative volume is taken as 0, because a fractional power of a
// negative number is not a number.
double GlacierAreaFromVolume(double volume, double scaling, double exponent) {
    return std::pow(std::max(volume, 0.0) / scaling, 1.0 / exponent);
}

void GlacierElevationBand::Clear() {
    cellCount = 0;
    fractionCells.clear();
    codeCells.clear();
    doneFlags.clear();
}

// The three vectors run in parallel, so index i is the same cell in each. The pointers lead into
// grids the band does not own.
void GlacierElevationBand::AddCell(double* fractionCell, double* codeCell) {
    fractionCells.push_back(fractionCell);
    codeCells.push_back(codeCell);
    doneFlags.push_back(0);
    ++cellCount;
}

// An amount of 0 marks every cell done. A mark stays through later calls, even for an amount of
// the other sign, until Clear drops it.
std::int64_t GlacierElevationBand::CountChangeableCells(double amount) {
    std::int64_t count = 0;
    for (std::size_t i = 0; i < fractionCells.size(); ++i) {
        const double f = *fractionCells[i];
        if ((amount < 0 && f > 0) || (amount > 0 && f < 1))
            ++count;
        else
            doneFlags[i] = 1;
    }
    return count;
}

double GlacierElevationBand::ApplyShare(double share) {
    std::int64_t open = 0;
    for (const std::int32_t flag : doneFlags)
        if (flag == 0) ++open;
    double total = share * static_cast<double>(open);
    double rem = total;
    for (int pass = 1; pass <= kMaxSharePasses; ++pass) {
        // With share -0.5 and two cells at 0.3 and 0.9, the first pass empties one and leaves the
        // other at 0.4. The unplaced -0.2 then falls on the second cell alone, which ends at 0.2.
        const double per = open > 0 ? total / static_cast<double>(open) : 0.0;
        rem = total;
        std::int64_t full = 0;
        for (std::size_t i = 0; i < fractionCells.size(); ++i) {
            if (doneFlags[i] != 0) continue;
            double& f = *fractionCells[i];
            double& v = *codeCells[i];
            if (v < 0) continue;
            const double x = f + per;
            if (x < 0) {
                // per - x is -f here, so only the ice the cell really had is taken off the
                // remainder.
                rem -= per - x;
                f = 0;
                v = kCellGivenUp;
            } else if (x <= 1) {
                f = x;
                rem -= per;
                // Counts the cells that took the whole share; the next pass divides what is left
                // by their number.
                ++full;
            } else {
                f = 1;
                rem -= per - (x - 1);
            }
        }
        // Stops when all is placed, or when this pass placed nothing and another would not help.
        if (std::fabs(rem) <= kGlacierCellTolerance || std::fabs(total - rem) <= kGlacierCellTolerance) return rem;
        if (pass == kMaxSharePasses) break;
        total = rem;
        open = full;
    }
    std::cerr << "error: could not remove or add the required number of cells for the glacier" << std::endl;
    return rem;
}

Glacier::Glacier(std::int32_t code_, std::int32_t numElevBands_, std::int32_t extraWeightFactorBand0_,
                 std::int32_t subbasin_, double scaling, double exponent, double volume, double area,
                 double cellSize_)
    : code(code_),
      cellSize(cellSize_),
      newArea(area),
      newVolume(volume),
      oldArea(area),
      oldVolume(volume),
      vaScaling(scaling),
      vaExponent(exponent),
      numElevBands(numElevBands_),
      extraWeightFactorBand0(extraWeightFactorBand0_),
      subbasin(subbasin_) {}

// The first cell after a reset sets the elevation range even without extendRange; later cells
// widen it only with extendRange.
void Glacier::AddCell(bool extendRange, double elevation, double areaM2) {
    const bool first = cellCount == 0 && minElevation == 10000.0;
    ++cellCount;
    newArea += areaM2 / 1e6;
    if (first) {
        minElevation = maxElevation = elevation;
    } else if (extendRange) {
        if (elevation > maxElevation) maxElevation = elevation;
        if (elevation < minElevation) minElevation = elevation;
    }
}

void Glacier::ResetCount() {
    cellCount = 0;
    newArea = 0;
    minElevation = 10000.0;
    maxElevation = -10000.0;
}

void Glacier::ClearBands() {
    for (auto& band : bands) band->Clear();
    cellsInBands = 0;
}

// Negative for retreat: a loss of 0.05 km^2 on 100 m cells gives -5 cells.
void Glacier::ComputeCellsToChange() {
    cellsToChange = (newArea - oldArea) * 1e6 / (cellSize * cellSize);
    sweepRemainder = 0;
}

std::int64_t Glacier::CountChangeableCells(double amount) {
    std::int64_t count = 0;
    for (auto& band : bands) count += band->CountChangeableCells(amount);
    return count;
}

// The weights match the visits of a full ApplyShareSweeps. With three bands of 10 changeable cells
// and an extra factor of 1, the sum is 60 + 20 + 10 = 90, so -9 cells give a share of -0.1. The
// counting also sets the done marks that ApplyShare reads, so it must come before the sweeps.
double Glacier::ShareFor(double amount) {
    const auto n = static_cast<std::int64_t>(bands.size());
    double weighted = 0;
    for (std::int64_t b = 0; b < n; ++b) {
        const auto changeable = static_cast<double>(bands[static_cast<std::size_t>(b)]->CountChangeableCells(amount));
        weighted += static_cast<double>(n - b) * changeable;
        if (b == 0) weighted += extraWeightFactorBand0 * changeable * static_cast<double>(n);
    }
    // Nothing can change: no share (the balance then re-delineates).
    return weighted > 0 ? amount / weighted : 0.0;
}

double Glacier::ComputeShare() { return ShareFor(cellsToChange); }

void Glacier::VolumeFromArea() {
    if (newArea <= kSmallestCountedArea) newArea = kSmallestCountedArea;
    newVolume = GlacierVolumeFromArea(newArea, vaScaling, vaExponent);
}

void Glacier::AreaFromVolume() {
    // A volume of exactly 0 counts as not yet set: old and new volume are both derived from the
    // present area, which also becomes the old area.
    if (newVolume == 0) {
        const double a = newArea > 0 ? newArea : kSmallestGlacierArea;
        newVolume = oldVolume = GlacierVolumeFromArea(a, vaScaling, vaExponent);
        oldArea = newArea;
    }
    if (newVolume > SmallestVolume()) {
        newArea = GlacierAreaFromVolume(newVolume, vaScaling, vaExponent);
    } else {
        newVolume = SmallestVolume();
        newArea = kSmallestGlacierArea;
    }
}

// Sets the old area, not the new one, with the same floor as AreaFromVolume, so a glacier at the
// floor in both shows no change.
void Glacier::NewAreaFromVolume() {
    if (oldVolume > SmallestVolume()) {
        oldArea = GlacierAreaFromVolume(oldVolume, vaScaling, vaExponent);
    } else {
        oldVolume = SmallestVolume();
        oldArea = kSmallestGlacierArea;
    }
}

// Sweep b visits bands 0 to b, so of three bands the lowest is visited three times and the highest
// once. sweepRemainder keeps the last sweep's part only; the return value sums them all.
double Glacier::ApplyShareSweeps(double share, int lastBand) {
    double remainder = 0;
    for (int b = 0; b <= lastBand && b < static_cast<int>(bands.size()); ++b) {
        sweepRemainder = 0;
        for (int j = 0; j <= b; ++j) {
            GlacierElevationBand& band = *bands[static_cast<std::size_t>(j)];
            sweepRemainder += band.ApplyShare(share);
            if (j == 0)
                for (int e = 0; e < extraWeightFactorBand0; ++e) sweepRemainder += band.ApplyShare(share);
        }
        remainder += sweepRemainder;
    }
    return remainder;
}

// Needs the elevation range from AddCell. Old bands go with their cell pointers, so cells must be
// added again.
void Glacier::CreateElevationBands() {
    bands.clear();
    if (numElevBands <= 0) return;
    const double w = (maxElevation - minElevation) / numElevBands;
    for (int i = 0; i < numElevBands; ++i) {
        auto band = std::make_unique<GlacierElevationBand>();
        band->lowerElevation = minElevation + i * w;
        band->upperElevation = minElevation + (i + 1) * w;
        band->width = w;
        bands.push_back(std::move(band));
    }
}

void Glacier::AddCellToBand(double* fractionCell, double* codeCell, double elevation) {
    const auto n = bands.size();
    for (std::size_t i = 0; i < n; ++i) {
        // Bands exclude their upper edge, so the highest cell fits none by Contains and goes to
        // the last band. Cells outside the range go to the nearest end band, and with a range of
        // zero width the cells at that elevation land in band 0.
        if (bands[i]->Contains(elevation) || (elevation >= maxElevation && i + 1 == n) ||
            (elevation <= minElevation && i == 0)) {
            bands[i]->AddCell(fractionCell, codeCell);
            ++cellsInBands;
            return;
        }
    }
}

}  // namespace fluvor
