// The groundwater flow model. This build reads the section's switch through the
// process model base; the model itself is not available yet, so a switched-on
// model is refused at construction and a switched-off one keeps nothing and
// answers every call as a no-op.
#pragma once

#include <string>

#include "framework/module_context.h"
#include "framework/unavailable_model.h"

namespace fluvor {

struct StatisticsRegistryEntry;
struct RiverStorageRecord;

class gwflowclass : public UnavailableProcessModel {
public:
    // The context carries the grid geometry of the unsaturated-zone model.
    // errorCode is 0 on success; on failure it holds the code, which is also
    // thrown (103 for a failure without a code of its own).
    gwflowclass(int& errorCode, const ModuleContext& context, StatisticsRegistryEntry* statisticsRegistry,
                int statisticsCapacity, const std::string& sectionName, int subStepCount);

    void DeleteModule() override;
    void SetSubSteps(int n) override;
    virtual void CreateTracerGrids(int& errorCode, int tracerCount, TracerSpec* tracerSettings,
                                   StatisticsRegistryEntry* statisticsRegistry, int statisticsCapacity);
    virtual void DeleteTracerGrids();
    virtual void BeginGroundwaterStep(long minute, long hour, long day, long month, long year, int flag);
    virtual void ComputeGroundwaterSubStep(long minute, long hour, long day, long month, long year, int subStep);
    virtual void FinishGroundwaterStep(long minute, long hour, long day, long month, long year, int flag);
    // Arrays of the unsaturated-zone model, kept when on.
    virtual void SetQg(double** qg);
    virtual void SetRiverStorageRecords(RiverStorageRecord* records);
    virtual void FlushStatistics();
};

}  // namespace fluvor
