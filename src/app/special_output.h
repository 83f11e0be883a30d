// Time series of grid values at chosen points ([special_output]). The section
// is optional: without it, or switched off, the module records nothing. The
// files themselves come with the special-output subsystem; until then a
// switched-on section ends the run with a message instead of writing nothing.
#pragma once

#include "framework/unavailable_model.h"

namespace fluvor {

class SpecialOutputClass : public UnavailableProcessModel {
public:
    // errorCode 0 on success, else the code the application throws. The
    // context's section is "special_output".
    SpecialOutputClass(const ModuleContext& context, int& errorCode, int subStepCount);
    ~SpecialOutputClass() override = default;

    // One call of the time loop: after every sub-step (subStepCall true,
    // subStep 1..n) and once at the end of every step (false, 0).
    virtual void RecordStep(long minute, long hour, long day, long month, long year, bool subStepCall, int subStep);
    // Appends every buffered row to its file.
    virtual void FlushAll();
    void DeleteModule() override;

    int fileCount = 0;
    int subStepCount = 0;
};

}  // namespace fluvor
