#include "meteo/precicorrclass.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "framework/grid_table.h"
#include "framework/out_of_range.h"
#include "framework/process_model_support.h"
#include "framework/row_column_range.h"
#include "framework/thread_share.h"
#include "gridio/row_exchange.h"
#include "meteo/meteointerpol.h"

namespace fluvor {

namespace {

const char* const kSectionName = "precipitation_correction";
constexpr int kOpenError = 28;
constexpr int kGridListMethod = 9;
// Samples of one refitted segment at the most.
constexpr int kMostSamples = 100000;
// A sample this fraction of a step beyond the bound of a segment is on it.
constexpr double kOnBound = 1e-9;

int FindInput(const std::string* names, int count, const char* wanted) {
    for (int k = 1; k <= count; ++k)
        if (names[k] == wanted) return k;
    return -1;
}

// Least-squares line through samples (z, f v) gathered by sums.
struct LineSums {
    int k = 0;
    double sz = 0, sp = 0, szz = 0, szp = 0;
    void Add(double z, double p) {
        ++k;
        sz += z;
        sp += p;
        szz += z * z;
        szp += z * p;
    }
    // False when the samples give no line (the segment stays).
    bool Fit(double& a, double& b) const {
        const double denominator = k * szz - sz * sz;
        if (k < 1 || denominator == 0) return false;
        b = (k * szp - sz * sp) / denominator;
        a = (sp - b * sz) / k;
        return true;
    }
};

}  // namespace

int RegressionSampleCount(double start, double step, double bound) {
    if (!(step > 0)) return 0;
    // Counted, not added up step by step: a sample within a tiny fraction
    // of a step of the bound is inside, so that the last bit of a fitted
    // break height cannot add or drop the sample at the bound.
    const double steps = std::floor((bound - start) / step + kOnBound);
    if (!(steps >= 0)) return 0;
    return steps >= kMostSamples - 1 ? kMostSamples : static_cast<int>(steps) + 1;
}

precicorrclass::precicorrclass(int& errorCode, const ModuleContext& context, meteointerpol* const* inputs,
                               const std::string* inputNames, int inputCount) try
    : modelobject(context.writer, context.controlFilePath, context.WriteAsciiGrids, context.WriteDoubleGrids,
                  context.WriteNetcdfGrids, context.InitialStateDirectory, context.DefaultOutputDirectory,
                  context.cellsPerProcess, context.sendStrips, context.receiveStrips, context.spinUpSwitch,
                  context.hruList) {
    errorCode = 0;
    name = kSectionName;
    gridTable = context.gridTable;
    nodata = context.nodata;
    ncols = context.ncols;
    nrows = context.nrows;
    firstOwnRow = context.firstOwnRow;
    lastOwnRow = context.lastOwnRow;
    rowColumnRange = context.rowColumnRange;

    // The section must exist and be complete also when the correction is off.
    if (!controlFile.Open(controlFilePath)) {
        WriteEntry("FATAL: error opening ", controlFilePath, "[end-entry]");
        throw kOpenError;
    }
    FindSection("[" + name + "]", true);
    ReadValue(controlFile, "%d", &correctionSwitch, "do_it fuer ", scratch2);
    ReadValue(controlFile, "%lf", &threshold, "Grenztemperatur fuer ", scratch2);
    // The factor a + b u multiplies the precipitation at a wind speed u of 0
    // and more: it is no factor of a precipitation at every wind unless a
    // and b are not negative.
    const auto factor = [&](double& target, const char* description, const char* key) {
        ReadValue(controlFile, "%lf", &target, description, scratch2);
        if (!(target >= 0))
            RefuseOutOfRange(writer, controlFile, "[" + name + "] " + key, target, "a correction factor must not be below 0");
    };
    factor(rainConstant, "Konstante Regen fuer ", "the constant of rain");
    factor(rainSlope, "Anstieg Regen fuer ", "the wind slope of rain");
    factor(snowConstant, "Konstante Schnee fuer ", "the constant of snow");
    factor(snowSlope, "Anstieg Schnee fuer ", "the wind slope of snow");
    controlFile.Close();

    if (context.routingOnly) correctionSwitch = 0;
    if (correctionSwitch == 0) return;

    const int precipitationIndex = inputNames ? FindInput(inputNames, inputCount, "precipitation") : -1;
    if (precipitationIndex < 0) gridMode = true;
    precipitation = precipitationIndex > 0 ? inputs[precipitationIndex] : nullptr;
    precipitationGrid = (*gridTable)[GetGridIndex("precipitation")].grid;
    const meteointerpol* boundOf = precipitation ? precipitation : (inputCount > 0 ? inputs[inputCount] : nullptr);
    precipitationBound = boundOf ? boundOf->ValidityBound() : -nodata;

    // Temperature and wind speed: inputs, or grids registered by others (then
    // only the grid can be corrected), or absent.
    auto bind = [&](const char* variable, meteointerpol*& input, double**& grid) {
        const int index = inputNames ? FindInput(inputNames, inputCount, variable) : -1;
        if (index > 0) {
            input = inputs[index];
            grid = (*gridTable)[GetGridIndex(variable)].grid;
            if (input->interpolationMethod == kGridListMethod) gridMode = true;
        } else if (const int entry = FindGrid(variable, false); entry > 0) {
            grid = (*gridTable)[entry].grid;
            gridMode = true;
        }
    };
    bind("temperature", temperature, temperatureGrid);
    bind("wind_speed", wind, windGrid);
    temperatureBound = temperature ? temperature->ValidityBound() : -nodata;
    windBound = wind ? wind->ValidityBound() : -nodata;
    if (!gridMode && precipitation->interpolationMethod == kGridListMethod) gridMode = true;
} catch (int code) {
    errorCode = code;
} catch (...) {
    errorCode = kUnexpectedConstructionError;
    throw kUnexpectedConstructionError;
}

double precicorrclass::Factor(double temperatureValue, double windValue) const {
    // A temperature exactly at the threshold is snow.
    return temperatureValue > threshold ? rainConstant + rainSlope * windValue
                                        : snowConstant + snowSlope * windValue;
}

bool precicorrclass::Missing(double value, double bound) const { return value < -bound || value == nodata; }

void precicorrclass::ShareCellValues(int n, const double* x, const double* y, const double* z) {
    const meteointerpol* inputs[2] = {temperature, wind};
    cellPoints = n + 1;
    const std::size_t half = 2 * static_cast<std::size_t>(cellPoints);
    // Every process that does not hold a cell gives -infinity for its value
    // and 0 for its flag: the largest over the processes is the holder's
    // value to the bit (a sum would turn a holder's -0 into +0).
    cellValues.assign(2 * half, -std::numeric_limits<double>::infinity());
    std::fill(cellValues.begin() + static_cast<std::ptrdiff_t>(half), cellValues.end(), 0.0);
    bool readsCells = false;
    for (int k = 0; k < 2; ++k) {
        if (!inputs[k] || !inputs[k]->ValueAtPointReadsCell()) continue;
        readsCells = true;
        for (int i = 0; i < cellPoints; ++i) {
            const std::size_t slot = static_cast<std::size_t>(k * cellPoints + i);
            // The regression's samples have no coordinates: they read no cell.
            if (i > 0 && inputs[k]->HeldCellValueAtPoint(x[i], y[i], z[i], cellValues[slot]))
                cellValues[half + slot] = 1;
        }
    }
    // The same inputs on every process: all of them reduce, or none.
    if (readsCells) MPIMaxOverProcesses(*this, cellValues.data(), static_cast<int>(cellValues.size()));
}

double precicorrclass::ValueAt(int k, int i, double fallback, double x, double y, double z) const {
    meteointerpol* const input = k == 0 ? temperature : wind;
    if (!input) return fallback;
    const std::size_t slot = static_cast<std::size_t>(k * cellPoints + i);
    const bool held = cellValues[2 * static_cast<std::size_t>(cellPoints) + slot] > 0;
    const double v = input->GetValueAtPoint(x, y, z, held ? &cellValues[slot] : nullptr);
    return v < -input->ValidityBound() ? fallback : v;
}

void precicorrclass::CorrectStationValues() {
    if (correctionSwitch == 0 || gridMode) return;
    const int method = precipitation->interpolationMethod;
    const bool stations = method != 2 && method != 10;
    const int n = stations ? precipitation->StationCount() : 0;
    const double* x = stations ? precipitation->StationX() : nullptr;
    const double* y = stations ? precipitation->StationY() : nullptr;
    const double* z = stations ? precipitation->StationAltitudes() : nullptr;
    ShareCellValues(n, x, y, z);
    if (stations) {
        double* values = precipitation->StationValues();
        const double bound = precipitation->ValidityBound();
        for (int j = 1; j <= n; ++j) {
            if (values[j] < -bound) continue;
            const double t = ValueAt(0, j, threshold + 1, x[j], y[j], z[j]);
            const double w = ValueAt(1, j, 0, x[j], y[j], z[j]);
            values[j] *= Factor(t, w);
        }
        // Equal values may have become unequal.
        precipitation->RefreshCommonValue(0);
    }
    if (method == 2 || method == 3 || method == 10 || method == 11) CorrectRegression();
}

void precicorrclass::CorrectRegression() {
    double h1 = 0, h2 = 0, a[4], b[4];
    precipitation->GetRegressionParameters(1, h1, h2, a, b);
    if (a[1] < -precipitation->ValidityBound()) return;
    auto corrected = [&](double z, double v) {
        const double t = ValueAt(0, 0, threshold + 1, nodata, nodata, z);
        const double w = ValueAt(1, 0, 0, nodata, nodata, z);
        return Factor(t, w) * v;
    };
    // Samples at steps of a tenth of a segment up to its bound; a step of 0
    // or less gives no samples and keeps the segment.
    auto refit = [&](double from, double step, double bound, double& intercept, double& slope) {
        const int count = RegressionSampleCount(from, step, bound);
        LineSums sums;
        for (int k = 0; k < count; ++k) {
            const double z = from + k * step;
            sums.Add(z, corrected(z, intercept + slope * z));
        }
        double na = 0, nb = 0;
        if (sums.Fit(na, nb)) intercept = na, slope = nb;
    };
    if (h1 > 0 && b[1] != 0)
        refit(0, h1 / 10, h1, a[1], b[1]);
    else
        refit(0, h2 / 10, h2, a[2], b[2]);
    if (b[3] != 0 && maxElevation > h2)
        refit(h2, (maxElevation - h2) / 10, std::max(2 * h2, maxElevation), a[3], b[3]);
    if (h1 > 0) {
        if (h2 != h1) {
            b[2] = ((a[3] + b[3] * h2) - (a[1] + b[1] * h1)) / (h2 - h1);
            a[2] = a[1] + (b[1] - b[2]) * h1;
        }
    } else if (std::fabs(b[3] - b[2]) > 0.0001) {
        h2 = (a[2] - a[3]) / (b[3] - b[2]);
    }
    precipitation->SetRegressionParameters(1, a, b, h2);
}

void precicorrclass::CorrectGrid() {
    if (correctionSwitch == 0) return;
    if (!regionsBound) {
        const int regions = FindGrid("MPIRegions", false);
        mpiRegions = regions > 0 ? (*gridTable)[regions].grid : nullptr;
        regionsBound = true;
    }
    double** const p = precipitationGrid;
    const RowShares share(rowColumnRange, firstOwnRow, lastOwnRow, ncols);
    ForEachSharedRow(share, [&](int row) {
        const int firstCol = rowColumnRange ? rowColumnRange[row].firstColumn : 1;
        const int lastCol = rowColumnRange ? rowColumnRange[row].lastColumn : ncols;
        for (int col = firstCol; col <= lastCol; ++col) {
            if (mpiRegions && mpiRegions[row][col] != processNumber) continue;
            // Cells outside the interpolated area hold the grid's nodata.
            if (Missing(p[row][col], precipitationBound)) continue;
            // A missing temperature counts as rain and a missing wind speed as
            // calm, as at the stations: a no-data wind would otherwise make
            // the factor, and the precipitation, hugely negative.
            const double t = temperatureGrid ? temperatureGrid[row][col] : threshold + 1;
            const double w = windGrid ? windGrid[row][col] : 0;
            p[row][col] *= Factor(Missing(t, temperatureBound) ? threshold + 1 : t, Missing(w, windBound) ? 0 : w);
        }
    });
}

void precicorrclass::SetMaxElevation(double elevation) { maxElevation = elevation; }

void precicorrclass::DeleteModule() { modelobject::DeleteModule(); }

}  // namespace fluvor
