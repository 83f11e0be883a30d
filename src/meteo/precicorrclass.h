// The precipitation correction: measured precipitation raised by a factor of
// the wind speed, for rain and snow apart. This build reads its section (which
// must exist, also when the correction is off) and its switch; the correction
// itself is not available yet, so a switched-on correction is refused at
// construction and a switched-off one answers every call as a no-op.
#pragma once

#include <string>

#include "framework/model_object.h"
#include "framework/module_context.h"

namespace fluvor {

class meteointerpol;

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
};

}  // namespace fluvor
