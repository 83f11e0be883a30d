// The evapotranspiration model: potential evapotranspiration, snow evaporation
// and the real evapotranspiration the soil model takes out. This build reads
// the section's switch through the process model base; the model itself is
// not available yet, so a switched-on model is refused at construction and a
// switched-off one keeps nothing and answers every call as a no-op.
#pragma once

#include <string>

#include "framework/module_context.h"
#include "framework/unavailable_model.h"

namespace fluvor {

struct StatisticsRegistryEntry;

class verdunstungsmodellklasse : public UnavailableProcessModel {
public:
    // errorCode is 0 on success; on failure it holds the code, which is also
    // thrown (103 for a failure without a code of its own).
    verdunstungsmodellklasse(int& errorCode, const ModuleContext& context, StatisticsRegistryEntry* statisticsRegistry,
                             int statisticsCapacity, const std::string& sectionName);

    void DeleteModule() override;
    void SetSubSteps(int n) override;
    virtual void CreateTracerGrids(int& errorCode, int tracerCount, TracerSpec* tracerSettings,
                                   StatisticsRegistryEntry* statisticsRegistry, int statisticsCapacity);
    virtual void DeleteTracerGrids();
    virtual void FlushStatistics();
    // Keeps the grid of the snow model's solid storage when the model is on.
    virtual void SetSnowStorageInput(double** snowStorage);
    // Keeps the radiation-correction grid when the model is on; returns the
    // switch.
    virtual int SetRadiationCorrectionGrid(double** correctionGrid);
    virtual void ComputeEvapotranspiration(long minute, long hour, long day, long month, long year);
    virtual void ComputeSnowEvaporation(long minute, long hour, long day, long month, long year);
    virtual void BeginRealEvapotranspiration(long minute, long hour, long day, long month, long year, int flag);
    // Nothing to do per sub-step.
    virtual void ProcessSubStep(long minute, long hour, long day, long month, long year, int subStep);
    virtual void FinishRealEvapotranspiration(long minute, long hour, long day, long month, long year, int flag);
    // Reads the open-water settings of the given section ("[lake_model]").
    virtual void InitLakeModel(const std::string& section);
    // The snow model's method, 0 when the snow model is off.
    virtual void SetSnowModelMethod(int method);
};

}  // namespace fluvor
