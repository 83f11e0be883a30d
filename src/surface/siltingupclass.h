// The silting-up of the soil surface. This build reads the section's switch
// through the process model base; the model itself is not available yet, so a
// switched-on model is refused at construction and a switched-off one answers
// every call as a no-op.
#pragma once

#include <string>

#include "framework/module_context.h"
#include "framework/unavailable_model.h"

namespace fluvor {

struct StatisticsRegistryEntry;

class siltingupclass : public UnavailableProcessModel {
public:
    // errorCode is 0 on success; on failure it holds the code, which is also
    // thrown (103 for a failure without a code of its own).
    siltingupclass(int& errorCode, const ModuleContext& context, StatisticsRegistryEntry* statisticsRegistry,
                   int statisticsCapacity, const std::string& sectionName);

    void DeleteModule() override;
    virtual void CreateTracerGrids(int& errorCode, int tracerCount, TracerSpec* tracerSettings,
                                   StatisticsRegistryEntry* statisticsRegistry, int statisticsCapacity);
    virtual void DeleteTracerGrids();
    virtual void ComputeSiltingUp(long minute, long hour, long day, long month, long year);
    virtual void FlushStatistics();
    // Binds the water input grid (snow outflow first when the canopy runs
    // first, else throughfall first; precipitation last).
    virtual void SelectWaterInputGrid(bool interceptionFirst);
};

}  // namespace fluvor
