// The settings the configuration hands to the application once it is read:
// the run-wide part of every model's ModuleContext, and what the application
// itself needs besides (the meteorological inputs, the switches it hands on,
// the counts of grids and regions, the irrigation table). Arrays, tables and
// texts stay owned by the configuration object; receivers only read them.
#pragma once

#include <string>
#include <vector>

#include "config/region_weights.h"
#include "framework/model_types.h"
#include "framework/module_context.h"

namespace fluvor {

struct ModelSettings {
    // Everything but the per-model fields (writer, grid table, section name,
    // section-required flag, sub-steps, spin-up switch, HRU list, routing
    // flag), which the application adds for each model. Its controlFilePath
    // is the preprocessed copy, its logInterval the output control.
    ModuleContext context;
    // Whether the meteorological interpolation writes per-cell warnings.
    int warningSwitch = 0;
    int thirdOutputSwitch = 0;
    // The "timestep" key of [output_interval], 0 without it.
    int timestep = 0;
    int meteoCount = 0;
    // Names of the meteorological inputs, entries 1..meteoCount.
    const std::vector<std::string>* meteoNames = nullptr;
    int standardGridCount = 0;
    // Regions of the regional superposition: records 1..regionCount, and the
    // region number of every code 0..maxRegionCode.
    int regionCount = 0;
    int maxRegionCode = 0;
    int* regionIndex = nullptr;
    RegionRecord* regionList = nullptr;
    // For the Richards variant with irrigation on; none otherwise.
    IrrigationTableEntry* irrigationTable = nullptr;
};

}  // namespace fluvor
