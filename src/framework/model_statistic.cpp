/*
 * Builds a zone statistics file in a fixed order: copy the zone records, clear the copy's sums,
 * give the writer a pointer into that copy, then write the header; Open only passes the owner's
 * own zoning to OpenOver.
 */
#include "framework/model_statistic.h"

#include "framework/minute_column.h"
#include "framework/model_object.h"

namespace fluvor {

void ModelStatistic::Open(modelobject& owner, double stepMinutes, const std::string& fileName, int code,
                          const std::string& caption, const std::string& sectionArgument, int precision,
                          StatisticsRegistryEntry* registry, int capacity) {
    OpenOver(owner, owner.zoneRecords, owner.zoneCount, stepMinutes, fileName, code, caption, sectionArgument,
             precision, registry, capacity);
}

void ModelStatistic::OpenOver(modelobject& owner, const ZoneSum* records, int count, double stepMinutes,
                              const std::string& fileName, int code, const std::string& caption,
                              const std::string& sectionArgument, int precision, StatisticsRegistryEntry* registry,
                              int capacity) {
    // Records run from 0 to count inclusive, so count 3 copies four, and the source must hold
    // count + 1.
    zones.assign(records, records + count + 1);
    for (ZoneSum& z : zones) z.weightSum = z.valueSum = z.areaSum = 0.0;
    int error = 0;
    // The writer gets a raw pointer into zones, so the vector must not be resized while the writer
    // uses it.
    writer =
        std::make_unique<zonalstatistic>(error, owner.writer, owner.relCellArea, owner.nrows, owner.ncols, zones.data(),
                                         count, code, precision, fileName, owner.DefaultOutputDirectory,
                                         owner.outputListCount, owner.outputListCodes,
                                         StepsNeedMinuteColumn(stepMinutes) ? 1 : 0);
    // Thrown as a plain int, before WriteHeader is reached.
    if (error != 0) throw error;
    writer->WriteHeader(caption, sectionArgument, registry, capacity);
}

}  // namespace fluvor
