// Time series of grid values at chosen points ([special_output]): one file per
// file block, one row per time step, one column per point. The section is
// optional: without it, or switched off, the module records nothing.
#pragma once

#include <memory>
#include <vector>

#include "app/special_output_file.h"
#include "framework/module_context.h"
#include "framework/teilmodellklasse.h"

namespace fluvor {

class SpecialOutputClass : public teilmodellklasse {
public:
    // errorCode 0 on success, else the code the application throws: those of
    // the files and entities, 104 for a missing required key or a block the
    // control file ends in. The context's section is "special_output".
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
    std::vector<std::unique_ptr<SpecialOutputFile>> files;

private:
    void ReadFiles();
};

}  // namespace fluvor
