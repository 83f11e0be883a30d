// Observations that overwrite model states at the dates they exist
// ([data_assimilation]): observed grids replace registered grids (snow
// storages), observed levels set reservoirs of the routing model. The section
// is optional: without it, switched off, or in routing-only mode the module
// does nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "app/data_assimilation_entity.h"
#include "framework/module_context.h"
#include "framework/teilmodellklasse.h"
#include "routing/reservoir_list.h"

namespace fluvor {

class schneemodellklasse;

class data_assimilation : public teilmodellklasse {
public:
    // errorCode 0 on success, else the code the application throws: those of
    // the rules, 33 when a reservoir rule finds no "ponding_storage" or
    // "lake_codes", 103 for a failure without a code (a rule block the
    // control file ends in). The context's section is "data_assimilation".
    // reservoirs and lakeCellsPerMPIRank belong to the routing model (either
    // may be none).
    data_assimilation(const ModuleContext& context, int& errorCode, int subStepCount,
                      const ReservoirList* reservoirs, std::int64_t* lakeCellsPerMPIRank);
    ~data_assimilation() override = default;

    // Applies the entries of every rule dated within the step.
    virtual void Assimilate(long minute, long hour, long day, long month, long year);
    // The run's step in minutes, which sets the period of each step's
    // entries (0 leaves the section's time interval).
    void SetRunStep(int minutes);
    // A spin-up's next pass: every rule's list file starts again at the
    // entry it stood on at the start of the run.
    void RewindLists();
    // Nothing is buffered.
    virtual void Flush();
    virtual void DeleteTracerGrids();
    void DeleteModule() override;

    int ruleCount = 0;
    int subStepCount = 0;
    const ReservoirList* reservoirs = nullptr;
    std::int64_t* lakeCellsPerMPIRank = nullptr;
    int pondingStorageIndex = 0;
    int lakeCodesIndex = 0;
    std::vector<std::unique_ptr<data_assimilation_entity>> rules;
    // The snow model, whose snow layers (with layered snow on) take the snow
    // a grid rule puts into the snow storages; none leaves the layers alone.
    schneemodellklasse* snowModel = nullptr;

private:
    void ReadRules(const ModuleContext& context);
    bool LakeCellsBeyondFirstProcess() const;
};

}  // namespace fluvor
