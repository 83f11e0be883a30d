#include "routing/abflussmodellklasse.h"

#include "framework/unavailable_model.h"

namespace fluvor {

namespace {

constexpr long kUnknownDate = -9999;

}  // namespace

abflussmodellklasse::abflussmodellklasse(int& errorCode, const ModuleContext& context, StatisticsRegistryEntry*, int,
                                         const std::string& sectionName, int, TracerSpec*, int)
    : UnavailableProcessModel(errorCode, context, sectionName, 0, false, "channel routing model") {
    // The network lives on process 0 only; a switched-on model is refused on
    // every process alike.
    routingRequested = processNumber == 0 ? 1 : flowControl;
}

void abflussmodellklasse::DeleteModule() { modelobject::DeleteModule(); }

void abflussmodellklasse::ReadStorageFile(const std::optional<std::string>&, int) {}

void abflussmodellklasse::InitializeRouting() {}

void abflussmodellklasse::SetQg(double**) {}

void abflussmodellklasse::SetRiverStorageRecords(RiverStorageRecord*) {}

RoutingTarget* abflussmodellklasse::GetRoutingTarget() { return nullptr; }

AbfrelRecord* abflussmodellklasse::GetAbfrel() { return nullptr; }

void abflussmodellklasse::SetIrrigationRecords(ZoneSum*) {}

double** abflussmodellklasse::GetMaxIrrigation() { return nullptr; }

double** abflussmodellklasse::GetMaxIrrigationFromReservoirs() { return nullptr; }

void abflussmodellklasse::FlushStatistics() {}

void abflussmodellklasse::RouteStep(long, long, long, long, long) {}

void abflussmodellklasse::BindLakeGrids() {}

void abflussmodellklasse::CollectReservoirs(ReservoirList&) {}

void abflussmodellklasse::ReadNextRecord() {}

bool abflussmodellklasse::IsEndOfData() { return true; }

void abflussmodellklasse::GetCurrentDate(long& minute, long& hour, long& day, long& month, long& year) {
    minute = hour = day = month = year = kUnknownDate;
}

}  // namespace fluvor
