// The precipitation correction: measured precipitation raised by a factor of
// the wind speed, constant + slope x wind, with one pair for rain and one for
// snow, told apart by a threshold temperature. In station mode the station
// values (and the elevation regression) of the precipitation input are
// corrected before they are interpolated; in grid mode the interpolated
// precipitation grid is corrected cell by cell.
#pragma once

#include <string>
#include <vector>

#include "framework/model_object.h"
#include "framework/module_context.h"

namespace fluvor {

class meteointerpol;

// The number of samples start + k step (k = 0, 1, ...) of a segment of the
// elevation regression up to bound: a sample within a billionth of a step
// of the bound counts as inside. 0 when step is not positive or bound lies
// below start.
int RegressionSampleCount(double start, double step, double bound);

class precicorrclass : public modelobject {
public:
    // inputs and inputNames are indexed 1..inputCount. errorCode is 0 on
    // success; on failure it holds the code, which is also thrown.
    precicorrclass(int& errorCode, const ModuleContext& context, meteointerpol* const* inputs,
                   const std::string* inputNames, int inputCount);

    // Corrects the precipitation station values of the step before the
    // interpolation (station mode).
    virtual void CorrectStationValues();
    // Corrects the interpolated precipitation grid (grid mode).
    virtual void CorrectGrid();
    // Upper elevation bound of the station correction, m.
    virtual void SetMaxElevation(double elevation);
    void DeleteModule() override;

    // 0 off, any other value on (0 in routing-only mode).
    int correctionSwitch = 0;
    // The correction works on the interpolated grid rather than on the
    // station values.
    bool gridMode = false;
    double maxElevation = 0;

private:
    // The factor of a temperature and a wind speed.
    double Factor(double temperature, double wind) const;
    // Refits the elevation regression of the precipitation input to its
    // corrected values.
    void CorrectRegression();
    // Temperature (input 0) and wind speed (input 1) of methods that take
    // the value at a point from its cell: the value of every point's cell,
    // from the process that holds it, on every process. Point 0 is that of
    // the regression's samples, which has no coordinates and so no cell,
    // points 1..n the stations at (x, y) of elevation z.
    void ShareCellValues(int n, const double* x, const double* y, const double* z);
    // The value of input k (or its fallback when it is none or has no value)
    // at point i, (x, y) of elevation z.
    double ValueAt(int k, int i, double fallback, double x, double y, double z) const;
    // A cell value below -bound (the input's no-data limit) or at the grids'
    // no-data value.
    bool Missing(double value, double bound) const;

    double threshold = 0;
    double rainConstant = 0, rainSlope = 0, snowConstant = 0, snowSlope = 0;
    meteointerpol* precipitation = nullptr;
    meteointerpol* temperature = nullptr;
    meteointerpol* wind = nullptr;
    // The bound N of the input whose values the grid correction tests.
    double precipitationBound = 0;
    double temperatureBound = 0, windBound = 0;
    double** precipitationGrid = nullptr;
    double** temperatureGrid = nullptr;
    double** windGrid = nullptr;
    bool regionsBound = false;
    // The shared cell values of ShareCellValues: per input and point the
    // value, then per input and point whether a process holds the cell.
    std::vector<double> cellValues;
    int cellPoints = 0;
};

}  // namespace fluvor
