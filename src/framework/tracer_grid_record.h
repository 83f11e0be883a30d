// What a process model keeps per tracer: the concentration statistics file,
// the concentration-storage and concentration-flux grids with their registry
// entries, and the decay factor for the model's own time step.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "framework/zonal_statistic.h"
#include "framework/zone_sum.h"

namespace fluvor {

struct TracerGridRecord {
    // Zone records of the statistics, zone count + 1.
    std::vector<ZoneSum> zoneSums;
    std::unique_ptr<zonalstatistic> statistics;
    std::string statisticsFileName;
    std::string gridFileName;
    int concentrationIndex = 0;
    int fluxIndex = 0;
    double** concentrationGrid = nullptr;
    double** fluxGrid = nullptr;
    // Share left after one step of this model; 1 for a tracer that does not
    // decay. Each model keeps its own, as the models' steps differ.
    double decayFactor = 1;
};

}  // namespace fluvor
