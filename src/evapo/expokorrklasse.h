// The radiation and temperature correction for slope, aspect and shading. This
// build reads the section's switch through the process model base; the
// correction itself is not available yet, so a switched-on model is refused at
// construction and a switched-off one has no correction grid and answers every
// call as a no-op.
#pragma once

#include <string>

#include "framework/module_context.h"
#include "framework/unavailable_model.h"

namespace fluvor {

struct StatisticsRegistryEntry;

class expokorrklasse : public UnavailableProcessModel {
public:
    // errorCode is 0 on success; on failure it holds the code, which is also
    // thrown (103 for a failure without a code of its own).
    expokorrklasse(int& errorCode, const ModuleContext& context, StatisticsRegistryEntry* statisticsRegistry,
                   int statisticsCapacity, const std::string& sectionName);

    virtual void CorrectRadiation(long minute, long hour, long day, long month, long year);
    // The correction-factor grid when the model is on (switch exactly 1), else
    // none.
    virtual double** GetCorrectionGrid();
    void DeleteModule() override;
};

}  // namespace fluvor
