#include "framework/model_statistic.h"

#include "framework/model_object.h"

namespace fluvor {

void ModelStatistic::Open(modelobject& owner, double stepMinutes, const std::string& fileName, int code,
                          const std::string& caption, const std::string& sectionArgument, int precision,
                          StatisticsRegistryEntry* registry, int capacity) {
    zones.assign(owner.zoneRecords, owner.zoneRecords + owner.zoneCount + 1);
    for (ZoneSum& z : zones) z.weightSum = z.valueSum = z.areaSum = 0.0;
    int error = 0;
    writer =
        std::make_unique<zonalstatistic>(error, owner.writer, owner.relCellArea, owner.nrows, owner.ncols, zones.data(),
                                         owner.zoneCount, code, precision, fileName, owner.DefaultOutputDirectory,
                                         owner.outputListCount, owner.outputListCodes, stepMinutes < 60 ? 1 : 0);
    if (error != 0) throw error;
    writer->WriteHeader(caption, sectionArgument, registry, capacity);
}

}  // namespace fluvor
