// The settings of the external coupling ([ExternalCoupling]) and what the
// configuration binds and accumulates for them during a run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework/statistics_registry.h"

namespace fluvor {

// A grid the partner writes and the program reads into an internal grid.
struct CouplingReadGrid {
    std::string externalName;
    std::string internalName;
    int fillCode = 0;
    // 1 keep under a dated name, 0 delete, other: leave in place.
    int renameCode = 0;
    double** grid = nullptr;
    // Whether the bound grid holds the rows next to this process's rows,
    // which are then filled from the neighbouring processes.
    bool withHalo = true;
};

// An internal grid written for the partner.
struct CouplingWriteGrid {
    std::string externalName;
    std::string internalName;
    std::string writeCode;
    double** grid = nullptr;
    // Rows of the internal grid within the rows this process loads.
    long firstRow = 0;
    long lastRow = 0;
    // For "Mean", "Sum" and "SumTotal...": the sums of the period or run.
    double** accumulation = nullptr;
    // The file part of the dated copies' names.
    std::string datedPart;
};

// A zonal statistic written for the partner.
struct CouplingStatistic {
    std::string fileName;
    std::string internalName;
    std::string writeCode;
    // A copy of the statistic's registry entry: the registry itself stays as
    // the statistics registered it.
    StatisticsRegistryEntry entry{};
    // The sums of this statistic alone: two statistics of one entry must not
    // add into the same sums.
    std::vector<double> accumulator;
};

struct CouplingSettings {
    int mode = 0;
    std::string semaphoreFileName;
    std::int64_t waitInterval = 100;
    char period = 'I';
    int externalTimestep = 0;
    std::vector<CouplingReadGrid> readGrids;
    std::vector<CouplingWriteGrid> writeGrids;
    std::vector<CouplingStatistic> statistics;
    std::string informFileName;
    std::string informContent;
    // Steps added since the last coupling output.
    int stepCount = 0;
};

}  // namespace fluvor
