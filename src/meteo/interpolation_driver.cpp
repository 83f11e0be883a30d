// The step of a meteorological input: the record becomes the result grid,
// cell by cell over the rows of this process, followed by scaling, limits,
// scenario change and scaling grid, then the zone statistics of the step. A
// cell the step leaves without a valid value ends the run.
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "framework/grid_table.h"
#include "framework/missing_value.h"
#include "framework/physical_range.h"
#include "framework/row_column_range.h"
#include "framework/thread_share.h"
#include "framework/zonal_statistic.h"
#include "gridio/row_exchange.h"
#include "meteo/meteo_input_files.h"
#include "meteo/tsplines.h"

namespace fluvor {

namespace {

constexpr int kStepDateDiffers = 52;
constexpr int kNoValidGridName = 1050;
constexpr int kResponseUnitError = 1051;
constexpr int kCellsWithoutValue = 75;
const char* const kNoGrid = "-9999";

}  // namespace

void meteointerpol::InterpolateStep(long minute, long hour, long day, long month, long year) {
    CheckStepDate(minute, hour, day, month, year);
    // The interval output of the result grid goes by the date of the step.
    stepMinute = minute;
    stepHour = hour;
    stepDay = day;
    stepMonth = month;
    stepYear = year;
    if (!coordX) coordX = interpX = (*gridTable)[GetGridIndex("CoordX")].grid;
    if (!coordY) coordY = interpY = (*gridTable)[GetGridIndex("CoordY")].grid;
    if (!omp_in_parallel()) WriteProgressLine(minute, hour, day, month, year);
    if (scenarioUse == 1) PrepareScenarios();
    if (interpolationMethod == 7 || interpolationMethod == 8) {
        EvaluateSplines(0, result);
        if (interpolationMethod == 8) EvaluateSplines(1, gradientGrid);
    }
    if (interpolationMethod == 9) ReadStepGrid();
    statistics->ResetZones();
    InterpolateCells();
    if (responseUnits) MPICopyUnitMasters(*this, result, kResponseUnitError);
    RequireValueInEveryCell(minute, hour, day, month, year);
    RequirePhysicalValues(minute, hour, day, month, year);
    AddStepToStatistics(minute, hour, day, month, year);
    // Assigned element by element: the vectors keep their storage from step
    // to step.
    lastRecords.computed = lastRecords.taken;
}

void meteointerpol::CheckStepDate(long minute, long hour, long day, long month, long year) const {
    if (minute == current.minute && hour == current.hour && day == current.day && month == current.month &&
        year == current.year)
        return;
    WriteEntry("FATAL: -----------------------------------------------------------------------------\n"
               "error in date columns of ",
               name, "\n\nfirst Meteo data set (this is the set from which data is get:\n", day, ".", month, ".", year,
               " ", hour, ":", minute, " h\n\nbut in ", name, ":\n", current.day, ".", current.month, ".",
               current.year, " ", current.hour, ":", current.minute,
               " h\n\n-----------------------------------------------------------------------------\n", "[end-entry]");
    throw kStepDateDiffers;
}

void meteointerpol::WriteProgressLine(long minute, long hour, long day, long month, long year) {
    const int interval = GetLogInterval();
    const long shifted = hour * 60 + static_cast<long>(std::floor(minute + 60 * GetTimeShiftHours()));
    if (interval != 1 && !(interval > 0 && shifted % (interval * 60L) == 0 && hour != 0)) return;
    char head[32];
    std::snprintf(head, sizeof head, "%20s", name.c_str());
    const bool minutes = timeStep >= 1 && timeStep <= 59;
    std::string text = std::string(head) + " " + std::to_string(day) + "." + std::to_string(month) + "." +
                       std::to_string(year) + " " + std::to_string(hour) +
                       (minutes ? ":" + std::to_string(minute) + " h " : ". h ");
    if (scenarioUse == 1) text += "using scenarios!";
    WriteEntry(text, "[end-entry]");
}

void meteointerpol::PrepareScenarios() {
    // The monthly change of the day the record's interval lies in: the last
    // record of a day stamped 00 h of the next is that day's.
    const StepDate date =
        current.month >= 1 ? DateOfStepInterval(current.year, current.month, current.day, current.hour, current.minute,
                                                60 * timeShiftHours)
                           : StepDate{current.year, current.month, current.day, current.hour, current.minute};
    const long month = (date.month - 1) % 12 + 1;
    if (scenarioMethod == 5 || scenarioMethod == 6) {
        if (month != scenarioMonth) LoadScenarioGrid(month);
        return;
    }
    if (month < 1) return;
    // Monthly values stand for the middle of their months; the value of the
    // day lies on the line between the two nearest.
    const long d = date.day;
    const long next = month % 12 + 1;
    const long previous = (month + 10) % 12 + 1;
    const double length = monthLength[static_cast<std::size_t>(month)];
    const double previousLength = monthLength[static_cast<std::size_t>(previous)];
    for (auto& record : scenarioTable) {
        const double value = record[static_cast<std::size_t>(month + 2)];
        if (d > 15)
            record[15] = (d - 15) / length * record[static_cast<std::size_t>(next + 2)] +
                         (length - d + 15) / length * value;
        else
            record[15] = (d + previousLength - 16) / previousLength * value +
                         (16 - d) / previousLength * record[static_cast<std::size_t>(previous + 2)];
    }
}

void meteointerpol::ReadStepGrid() {
    GridList& list = *gridList;
    std::string& kept = lastRecords.taken.gridName;
    if (list.gridName != kNoGrid) {
        kept = list.gridName;
    } else if (kept.empty()) {
        WriteEntry("FATAL: interpolation method 9 (read from grid) no valid grid name was found (-9999 as input) and "
                   "no last valid grid name present (i.e., simulation starts, when input list file contains -9999 "
                   "only)",
                   "[end-entry]");
        throw kNoValidGridName;
    }
    ReadGridFile(kept, result, 0, false, false, nodata, false, true, false, false);
    // Cells beyond the valid columns of a row lie outside the basin, as they
    // do for every other method.
    for (int row = firstOwnRow; row <= lastOwnRow && rowColumnRange; ++row)
        for (int col = 1; col <= ncols; ++col)
            if (col < rowColumnRange[row].firstColumn || col > rowColumnRange[row].lastColumn)
                result[row][col] = nodata;
}

void meteointerpol::InterpolateCells() {
    double** const values = result;
    const RowShares share = CellShare();
    ForEachSharedRow(share, [&](int row) {
        const int firstCol = rowColumnRange ? rowColumnRange[row].firstColumn : 1;
        const int lastCol = rowColumnRange ? rowColumnRange[row].lastColumn : ncols;
        for (int col = firstCol; col <= lastCol; ++col) {
            if (!OwnsCell(row, col) || (responseUnits && masterHruGrid[row][col] == nodata)) {
                values[row][col] = nodata;
                continue;
            }
            // A cell of the model area that the box leaves out has no value
            // (the irrigation amounts: nothing irrigated there), and is
            // counted with the cells no station reaches.
            if (!InBox(row, col)) {
                values[row][col] = cellsWithoutValueTakeZero ? 0 : Missing();
                continue;
            }
            // The grid is computed afresh every step: what other models did
            // to it in the step before (a correction, a write-back, an
            // amount added) is not taken up again.
            double value = values[row][col];
            value = CellValue(row, col, coordX[row][col], coordY[row][col], value) ? PostProcess(row, col, value)
                                                                                   : Missing();
            if (cellsWithoutValueTakeZero && value == Missing()) value = 0;
            values[row][col] = value;
        }
    });
}

bool meteointerpol::OwnsCell(int row, int col) const {
    return zoneGrid[row][col] != nodata && (!mpiRegions || mpiRegions[row][col] == processNumber);
}

bool meteointerpol::InBox(int row, int col) const {
    const double x = coordX[row][col];
    const double y = coordY[row][col];
    return !(x < boxXmin || x > boxXmax || y < boxYmin || y > boxYmax);
}

bool meteointerpol::CellValue(int row, int col, double x, double y, double& value) const {
    const StationFile& first = *stationFiles[0];
    const int method = interpolationMethod;
    const bool regressionValid = IsValid(elevationRegression.a[1]);
    // A record without a value has been replaced by the last one with a value
    // when it was taken: what is still missing here was never given.
    if (method == 2 || method == 10) {
        if (!regressionValid) return false;
        value = EvaluateRegression(x, y, elevation[row][col]);
        return true;
    }
    if (method == 9) {
        // A cell of the grid without a value (the file's no-data value, read
        // as the run's, or -9999) is no amount, whatever the bound N.
        return !IsMissingValue(value, nodata) && value != kMissingMarker;
    }
    const double ix = interpX[row][col];
    const double iy = interpY[row][col];
    if (first.commonValue) {
        int valid = 0;
        for (int i = 1; i <= first.stationCount && valid == 0; ++i)
            if (IsValid(first.values[i])) valid = i;
        // The common value stands for what the method would give, and only
        // where the method gives a value: without a valid value, or beyond
        // the maximum distance of every reporting station, the method itself
        // decides.
        if (valid != 0 && (method == 4 || method == 12 || StationWeighs(ix, iy))) {
            value = method == 12 ? MethodTwelve(x, y, elevation[row][col]) : first.values[valid];
            return true;
        }
    }
    switch (method) {
        case 1:
            value = InverseDistanceAt(0, ix, iy);
            if (warningsEnabled && !IsValid(value)) WarnNoStation(ix, iy, "WARNING:  at x=");
            break;
        case 3:
        case 11: {
            const double w = InverseDistanceAt(0, ix, iy);
            if (warningsEnabled && !IsValid(w)) WarnNoStation(ix, iy, "WARNING: at x=");
            if (!regressionValid) {
                value = w;
                break;
            }
            const double r = EvaluateRegression(x, y, elevation[row][col]);
            value = IsValid(w) ? (1 - idwFraction) * r + idwFraction * w : r;
            break;
        }
        case 4:
            value = NearestStation(Stations(0, false), x, y);
            break;
        case 5:
        case 6:
            value = BilinearAtCell(row, col, ix, iy, elevation[row][col]);
            break;
        case 7:
            // Where the splines give no value the inverse distances do.
            if (value == nodata) value = InverseDistanceAt(0, ix, iy);
            break;
        case 8:
            if (value == nodata || gradientGrid[row][col] == nodata)
                value = InverseDistanceAt(0, ix, iy);
            else
                value = gradientGrid[row][col] * elevation[row][col] + value;
            break;
        case 12:
            value = MethodTwelve(x, y, elevation[row][col]);
            break;
        default:
            // The grid of the step is in place.
            break;
    }
    return true;
}

double meteointerpol::BilinearAtCell(int row, int col, double x, double y, double z) const {
    if (interpolationMethod == 5) return InterpolateBilinear(0, row, col, x, y);
    return InterpolateBilinear(1, row, col, x, y) * z + InterpolateBilinear(0, row, col, x, y);
}

double meteointerpol::MethodTwelve(double x, double y, double z) const {
    LapseRates rates = lapseRates;
    // The inversion needs the lapse rate above it.
    if (!(rates.upperLapseRate > -9998)) rates.inversionHeight = rates.upperLapseRate = -9999;
    return NearestStationWithLapseRate(Stations(0, false), rates, x, y, z);
}

double meteointerpol::PostProcess(int row, int col, double value) const {
    // A missing value stays missing: a lower limit and its replacement, a
    // scenario change or a factor would turn the marker into an amount. It
    // leaves as the marker itself, so that a valid value the post-processing
    // takes below -N is not mistaken for a missing one.
    if (!IsValid(value)) return Missing();
    const double change = scenarioUse == 1 ? GetScenarioChange(row, col, interpX[row][col], interpY[row][col]) : 0;
    const double v = ScaleLimitAndChange(value, change);
    return scalingGrid ? v * scalingGrid[row][col] : v;
}

double meteointerpol::ScaleLimitAndChange(double value, double change) const {
    double v = value * scalingFactor;
    if (v < lowerLimit)
        v = lowerReplacement;
    else if (v > upperLimit)
        v = upperReplacement;
    if (scenarioUse == 1) v = scenarioMethod == 1 || scenarioMethod == 5 ? v + change : v * change;
    return v;
}

double meteointerpol::NoScenarioChange() const { return scenarioMethod == 1 || scenarioMethod == 5 ? 0 : 1; }

double meteointerpol::GetScenarioChange(int row, int col, double x, double y) const {
    if (scenarioMethod == 5 || scenarioMethod == 6) {
        // A grid clipped to the basin, or with a hole, says nothing about the
        // change there: the value stays as it is.
        const bool hole = scenarioHoles[static_cast<std::size_t>(row - 1) * static_cast<std::size_t>(ncols) +
                                        static_cast<std::size_t>(col - 1)] != 0;
        return hole ? NoScenarioChange() : scenarioGrid[row][col];
    }
    double best = 1e15;
    double change = 0;
    for (const auto& record : scenarioTable) {
        const double d = (record[1] - x) * (record[1] - x) + (record[2] - y) * (record[2] - y);
        if (d <= best) {
            best = d;
            change = record[15];
        }
    }
    return change;
}

StationSet meteointerpol::Stations(int set, bool rotated) const {
    const StationFile& s = *stationFiles[static_cast<std::size_t>(set)];
    StationSet stations;
    stations.count = s.stationCount;
    stations.value = s.values.data();
    stations.x = rotated ? s.xr.data() : s.x.data();
    stations.y = rotated ? s.yr.data() : s.y.data();
    stations.altitude = s.altitude.data();
    stations.missing = Missing();
    stations.bound = validityBound;
    return stations;
}

InverseDistanceSettings meteointerpol::FrameSettings() const {
    // Below a ratio of 1 the stations and the point are in the frame of the
    // ellipse; otherwise that frame is the plain one.
    InverseDistanceSettings settings = idw;
    settings.ratio = anisotropyRatio < 1 ? anisotropyRatio : 1.0;
    return settings;
}

double meteointerpol::InverseDistanceAt(int set, double x, double y) const {
    return InverseDistance(Stations(set, true), FrameSettings(), x, y);
}

bool meteointerpol::StationWeighs(double x, double y) const {
    return AnyStationWeighs(Stations(0, true), FrameSettings(), x, y);
}

void meteointerpol::WarnNoStation(double x, double y, const char* prefix) const {
#pragma omp critical
    WriteEntry(prefix, x, ", y=", y, " ", "no station within the specified search radius!", "[end-entry]");
}

void meteointerpol::RequireValueInEveryCell(long minute, long hour, long day, long month, long year) {
    double missing = static_cast<double>(CountCellsWithoutValue());
    // Every process learns the total, so that all of them end here together.
    MPISumOverProcesses(*this, &missing, 1);
    if (missing == 0) return;
    char date[64];
    std::snprintf(date, sizeof date, "%02ld.%02ld.%04ld %02ld:%02ld", day, month, year, hour, minute);
    WriteEntry("FATAL: ", name, " on ", date, ": ", static_cast<long long>(missing),
               " cell(s) without a valid value (no station with a valid value within the maximum distance, the "
               "method found none, or the box of the station-file line leaves the cell out); a missing value is no "
               "amount for the models",
               "[end-entry]");
    throw kCellsWithoutValue;
}

void meteointerpol::RequirePhysicalValues(long minute, long hour, long day, long month, long year) {
    const PhysicalRange* range = PhysicalRangeOf(name);
    if (range == nullptr) return;
    // The first column outside the range in each row (0: none), found per
    // row and taken in row order.
    std::vector<int> firstPerRow(static_cast<std::size_t>(std::max(0, lastOwnRow - firstOwnRow + 1)), 0);
    const RowShares share(rowColumnRange, firstOwnRow, lastOwnRow, ncols);
    ForEachSharedRow(share, [&](int row) {
        const int firstCol = rowColumnRange ? rowColumnRange[row].firstColumn : 1;
        const int lastCol = rowColumnRange ? rowColumnRange[row].lastColumn : ncols;
        for (int col = firstCol; col <= lastCol; ++col) {
            const double v = result[row][col];
            if (!OwnsCell(row, col) || range->Holds(v)) continue;
            firstPerRow[static_cast<std::size_t>(row - firstOwnRow)] = col;
            return;
        }
    });
    // The cell as a position counted over the grid, the first of all
    // processes found as the largest negative position.
    double position = -1e300;
    double value = 0;
    for (std::size_t k = 0; k < firstPerRow.size(); ++k) {
        if (firstPerRow[k] == 0) continue;
        const int row = firstOwnRow + static_cast<int>(k);
        position = -(static_cast<double>(row) * (ncols + 1) + firstPerRow[k]);
        value = result[row][firstPerRow[k]];
        break;
    }
    const double first = MPIMaxOverProcesses(*this, position);
    if (first == -1e300) return;
    if (position != first) value = 0;
    MPISumOverProcesses(*this, &value, 1);
    const long cell = static_cast<long>(-first);
    char date[64];
    std::snprintf(date, sizeof date, "%02ld.%02ld.%04ld %02ld:%02ld", day, month, year, hour, minute);
    WriteEntry("FATAL: ", name, " on ", date, ": the value ", value, " at row ", cell / (ncols + 1), ", column ",
               cell % (ncols + 1), " is ", range->quantity, "; the values of a step come from the station values (a ",
               "missing one outside -N..N, N the section's nodata value) through the limits of results and their "
               "replacements, the scaling factor and the scenario of the section [",
               name, "]", "[end-entry]");
    throw kCellsWithoutValue;
}

long meteointerpol::CountCellsWithoutValue() const {
    // Counted per row, then added in row order.
    std::vector<long> perRow(static_cast<std::size_t>(std::max(0, lastOwnRow - firstOwnRow + 1)), 0);
    const RowShares share(rowColumnRange, firstOwnRow, lastOwnRow, ncols);
    ForEachSharedRow(share, [&](int row) {
        const int firstCol = rowColumnRange ? rowColumnRange[row].firstColumn : 1;
        const int lastCol = rowColumnRange ? rowColumnRange[row].lastColumn : ncols;
        long count = 0;
        for (int col = firstCol; col <= lastCol; ++col)
            if (OwnsCell(row, col) && result[row][col] == Missing()) ++count;
        perRow[static_cast<std::size_t>(row - firstOwnRow)] = count;
    });
    long total = 0;
    for (const long count : perRow) total += count;
    return total;
}

void meteointerpol::AddStepToStatistics(long minute, long hour, long day, long month, long year) {
    if (zoneIndex) {
        // Every valid zone cell counts with its result, a no-data result too.
        ZoneGridCells cells{result, zoneGrid, zoneIndex, rowColumnRange, firstOwnRow, lastOwnRow, nodata,
                            mpiRegions, static_cast<double>(processNumber)};
        cells.withNodataValues = true;
        statistics->AddGrid(cells);
    }
    statistics->CompleteStep(year, month, day, hour, minute, 1);
}

void meteointerpol::PointInFrame(double x, double y, double& xr, double& yr) const {
    xr = x;
    yr = y;
    if (anisotropyRatio < 1 && HasCoordinates(x, y)) RotateAround(x, y, xll, yll, anisotropySlope, xr, yr);
}

void meteointerpol::CellOfPoint(double x, double y, int& row, int& col) const {
    const double columnOffset = std::trunc((x - xll) / cellsize);
    col = static_cast<int>(std::min<double>(ncols, columnOffset < 0 ? 1 : columnOffset + 1));
    const double rowOffset = std::trunc((y - yll) / cellsize);
    row = static_cast<int>(std::clamp<double>(nrows - rowOffset, 1, nrows));
}

void meteointerpol::FindDomainRows() {
    domainFirstRow = firstOwnRow;
    domainLastRow = lastOwnRow;
    if (processNumber != 0 || processCount <= 1 || !mpiRegions) return;
    // Process 0 keeps the decomposition whole: the domain's rows are those
    // of every process, as they are this process's in a run of one.
    domainFirstRow = 0;
    domainLastRow = -1;
    for (int row = 1; row <= nrows; ++row)
        for (int col = 1; col <= ncols; ++col)
            if (mpiRegions[row][col] >= 0) {
                if (domainFirstRow == 0) domainFirstRow = row;
                domainLastRow = row;
                break;
            }
}

bool meteointerpol::HoldsCell(int row, int col) const {
    // A worker's decomposition grid covers its own rows and their
    // neighbours, process 0's every row.
    const bool ownRow = row >= firstOwnRow && row <= lastOwnRow;
    const double owner = mpiRegions && (ownRow || processNumber == 0) ? mpiRegions[row][col] : kNoOwnerProcess;
    if (owner >= 0) return owner == processNumber;
    return processNumber == 0 && row >= domainFirstRow && row <= domainLastRow;
}

bool meteointerpol::ValueAtPointReadsCell() const {
    switch (interpolationMethod) {
        case 1:
        case 2:
        case 3:
        case 4:
        case 7:
        case 8:
        case 10:
        case 11:
        case 12:
            return false;
        default:
            return true;
    }
}

bool meteointerpol::HasCoordinates(double x, double y) const { return x != nodata && y != nodata; }

bool meteointerpol::HeldCellValueAtPoint(double x, double y, double z, double& value) const {
    // A point without coordinates lies in no cell: no process holds one.
    if (!ValueAtPointReadsCell() || !HasCoordinates(x, y)) return false;
    int row = 0, col = 0;
    CellOfPoint(x, y, row, col);
    if (!HoldsCell(row, col)) return false;
    double xr = x, yr = y;
    PointInFrame(x, y, xr, yr);
    if (interpolationMethod == 5 || interpolationMethod == 6) {
        // Where the elevation model has no value (a cell outside the basin),
        // the point's own elevation stands in: the no-data value is no
        // height to multiply a gradient by.
        const double cellElevation = elevation[row][col];
        value = BilinearAtCell(row, col, xr, yr, cellElevation == nodata ? z : cellElevation);
    } else {
        // Process 0 also holds the cells outside the domain in other
        // processes' rows, where the result is no-data as in its own.
        value = row >= firstOwnRow && row <= lastOwnRow ? result[row][col] : nodata;
    }
    return true;
}

double meteointerpol::GetValueAtPoint(double x, double y, double z, const double* cellValue) {
    // The precipitation correction asks for points before the step's
    // interpolation: the first step of a month needs that month's grid here.
    if (scenarioUse == 1) PrepareScenarios();
    const bool located = HasCoordinates(x, y);
    // A point without coordinates (a sample of the regression correction
    // stands for an elevation, not a place) stands where the stations are
    // on average: the inverse distances, the nearest station and the
    // lattice take it there. The regression keeps its value at the
    // elevation alone.
    const double px = located ? x : meanStationX;
    const double py = located ? y : meanStationY;
    double xr = px, yr = py;
    PointInFrame(px, py, xr, yr);
    int row = 0, col = 0;
    if (located) CellOfPoint(x, y, row, col);
    const bool fromCell = cellValue && located && ValueAtPointReadsCell();
    double v = Missing();
    switch (interpolationMethod) {
        case 1:
            v = InverseDistanceAt(0, xr, yr);
            break;
        case 2:
        case 10:
            v = EvaluateRegression(x, y, z);
            break;
        case 3:
        case 11: {
            const double w = InverseDistanceAt(0, xr, yr);
            const double r = EvaluateRegression(x, y, z);
            const bool wValid = IsValid(w);
            const bool rValid = IsValid(r);
            if (!wValid && !rValid) return w;
            v = wValid && rValid ? (1 - idwFraction) * r + idwFraction * w : (rValid ? r : w);
            break;
        }
        case 4:
        case 7:
        case 8:
            v = NearestStation(Stations(0, false), px, py);
            break;
        case 5:
            // A point whose cell lies in no process's rows, or that has no
            // coordinates, has no look-up stations: the inverse distances
            // stand in.
            v = fromCell ? *cellValue : InverseDistanceAt(0, xr, yr);
            break;
        case 6:
            v = fromCell ? *cellValue : InverseDistanceAt(1, xr, yr) * z + InverseDistanceAt(0, xr, yr);
            break;
        case 12:
            v = MethodTwelve(px, py, z);
            break;
        default:
            v = fromCell ? *cellValue : Missing();
            break;
    }
    if (!IsValid(v)) return v;
    double change = 0;
    if (scenarioUse == 1) {
        // A point without coordinates has no cell to take a grid's change
        // from: it keeps its value. For the nearest record it stands at the
        // records' mean position.
        if (scenarioMethod == 5 || scenarioMethod == 6)
            change = scenarioGrid && located ? GetScenarioChange(row, col, x, y) : NoScenarioChange();
        else
            change = GetScenarioChange(row, col, located ? x : meanRecordX, located ? y : meanRecordY);
    }
    return ScaleLimitAndChange(v, change);
}

int meteointerpol::StationCount(int set) const {
    return static_cast<std::size_t>(set) < stationFiles.size() ? stationFiles[static_cast<std::size_t>(set)]->stationCount
                                                               : 0;
}
double* meteointerpol::StationValues(int set) { return stationFiles[static_cast<std::size_t>(set)]->values.data(); }
const double* meteointerpol::StationAltitudes(int set) const {
    return stationFiles[static_cast<std::size_t>(set)]->altitude.data();
}
const double* meteointerpol::StationX(int set) const { return stationFiles[static_cast<std::size_t>(set)]->x.data(); }
const double* meteointerpol::StationY(int set) const { return stationFiles[static_cast<std::size_t>(set)]->y.data(); }

void meteointerpol::WriteResultGrid() { WriteIntervalOutput(resultGridIndex, true, false); }

}  // namespace fluvor
