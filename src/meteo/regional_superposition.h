// The regional superposition: grids built as region-weighted sums of grids
// already registered. This build reads the section's switch through the process
// model base; the superposition itself is not available yet, so a switched-on
// model is refused at construction and a switched-off one registers nothing
// and answers every call as a no-op.
#pragma once

#include <string>

#include "framework/module_context.h"
#include "framework/unavailable_model.h"

namespace fluvor {

struct StatisticsRegistryEntry;

class RegionalSuperposition : public UnavailableProcessModel {
public:
    // The region table of the configuration: the number of regions, the largest
    // region code and the rank of every code (may be none). errorCode is 0 on
    // success; on failure it holds the code, which is also thrown.
    RegionalSuperposition(int& errorCode, const ModuleContext& context, StatisticsRegistryEntry* statisticsRegistry,
                          int statisticsCapacity, const std::string& sectionName, int regionCount, int maxRegionCode,
                          const int* regionRank);

    virtual void WriteOutputs();
    virtual void FlushStatistics();
    virtual void SuperposeStep(long minute, long hour, long day, long month, long year);
    virtual void DeleteTracerGrids();
    void DeleteModule() override;
};

}  // namespace fluvor
