// The interception model with snow in the canopy. This build reads the
// section's switch through the process model base; the model itself is not
// available yet, so a switched-on model is refused at construction and a
// switched-off one has method 0 and answers every call as a no-op.
#pragma once

#include <string>

#include "framework/module_context.h"
#include "framework/unavailable_model.h"

namespace fluvor {

struct StatisticsRegistryEntry;

class interzeptionsmodellklasse : public UnavailableProcessModel {
public:
    // errorCode is 0 on success; on failure it holds the code, which is also
    // thrown (103 for a failure without a code of its own).
    interzeptionsmodellklasse(int& errorCode, const ModuleContext& context, StatisticsRegistryEntry* statisticsRegistry,
                              int statisticsCapacity, const std::string& sectionName);

    void DeleteModule() override;
    virtual void CreateTracerGrids(int& errorCode, int tracerCount, TracerSpec* tracerSettings,
                                   StatisticsRegistryEntry* statisticsRegistry, int statisticsCapacity);
    virtual void DeleteTracerGrids();
    virtual void FlushStatistics();
    virtual void ComputeInterception(long minute, long hour, long day, long month, long year);
    // The method when the model is on, else 0.
    virtual int GetMethod();

    // Copied from the snow model by the application for methods above 10: the
    // half-width of the rain/snow transition (K) and the rain threshold (°C).
    double transzone = 0;
    double T0R = 0;
};

}  // namespace fluvor
