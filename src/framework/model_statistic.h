// A zone statistics file of one model field together with the copy of the
// zone records it sums into: each statistic needs its own records, since the
// statistics of a step are summed side by side.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "framework/zonal_statistic.h"
#include "framework/zone_sum.h"

namespace fluvor {

class modelobject;
struct StatisticsRegistryEntry;

struct ModelStatistic {
    std::vector<ZoneSum> zones;
    std::unique_ptr<zonalstatistic> writer;

    // Creates the writer over a copy of the owner's zone records (sums
    // cleared) and writes its header; a writer that cannot be made ends the
    // construction with its code. Steps shorter than an hour add the minute
    // column.
    void Open(modelobject& owner, double stepMinutes, const std::string& fileName, int code, const std::string& caption,
              const std::string& sectionArgument, int precision, StatisticsRegistryEntry* registry, int capacity);
    // The same over a copy of other zone records 0..count (a model's second
    // zoning, such as its sub-basins).
    void OpenOver(modelobject& owner, const ZoneSum* records, int count, double stepMinutes,
                  const std::string& fileName, int code, const std::string& caption,
                  const std::string& sectionArgument, int precision, StatisticsRegistryEntry* registry, int capacity);
};

}  // namespace fluvor
