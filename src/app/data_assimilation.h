// Observations that overwrite model states at the dates they exist
// ([data_assimilation]). The section is optional: without it, switched off,
// or in routing-only mode the module does nothing. The rules themselves come
// with the data-assimilation subsystem; until then a switched-on section ends
// the run with a message instead of silently ignoring the observations.
#pragma once

#include <cstdint>

#include "framework/unavailable_model.h"
#include "routing/reservoir_list.h"

namespace fluvor {

class data_assimilation : public UnavailableProcessModel {
public:
    // errorCode 0 on success, else the code the application throws. The
    // context's section is "data_assimilation". reservoirs and
    // lakeCellsPerMPIRank belong to the routing model (either may be none).
    data_assimilation(const ModuleContext& context, int& errorCode, int subStepCount,
                      const ReservoirList* reservoirs, std::int64_t* lakeCellsPerMPIRank);
    ~data_assimilation() override = default;

    // Applies the rules whose observation date is the step's date.
    virtual void Assimilate(long minute, long hour, long day, long month, long year);
    // Nothing is buffered.
    virtual void Flush();
    virtual void DeleteTracerGrids();
    void DeleteModule() override;

    int ruleCount = 0;
    int subStepCount = 0;
    const ReservoirList* reservoirs = nullptr;
    std::int64_t* lakeCellsPerMPIRank = nullptr;
};

}  // namespace fluvor
