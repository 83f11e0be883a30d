// The channel routing: the sub-basin runoff routed through channels, lakes and
// reservoirs to discharges at the sub-basin outlets, or, in routing-only mode,
// the runoff of a former run read back. This build reads the section's switch
// through the process model base; the model itself is not available yet, so a
// switched-on model is refused at construction and a switched-off one hands out
// no tables (every getter returns none), has no data of its own (no date, end
// of data at once) and answers every call as a no-op.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "framework/module_context.h"
#include "framework/unavailable_model.h"
#include "routing/reservoir_list.h"

namespace fluvor {

struct StatisticsRegistryEntry;
struct ZoneSum;
struct RiverStorageRecord;
struct RoutingTarget;
struct AbfrelRecord;

class abflussmodellklasse : public UnavailableProcessModel {
public:
    // The context carries the grid geometry of the unsaturated-zone model (of
    // the application in routing-only mode); readStatesFlag is the storage-file
    // read flag of the unsaturated-zone model (0 in routing-only mode).
    // errorCode is 0 on success; on failure it holds the code, which is also
    // thrown (103 for a failure without a code of its own).
    abflussmodellklasse(int& errorCode, const ModuleContext& context, StatisticsRegistryEntry* statisticsRegistry,
                        int statisticsCapacity, const std::string& sectionName, int tracerCount,
                        TracerSpec* tracerSettings, int readStatesFlag);

    // Writes the routing part of the storage file and the efficiency block of
    // the discharge statistics when on and initialised, then releases the model.
    void DeleteModule() override;
    virtual void ReadStorageFile(const std::optional<std::string>& fileName, int readFlag);
    // Checks the abstractions and, unless states are read, routes the
    // initialisation discharges.
    virtual void InitializeRouting();
    // The sub-basin runoff Qg[tracer][subbasin] to route.
    virtual void SetQg(double** qg);
    virtual void SetRiverStorageRecords(RiverStorageRecord* records);
    virtual RoutingTarget* GetRoutingTarget();
    virtual AbfrelRecord* GetAbfrel();
    virtual void SetIrrigationRecords(ZoneSum* records);
    // Water available for irrigation [tracer][subbasin], from the channels and
    // from reservoirs; none when off.
    virtual double** GetMaxIrrigation();
    virtual double** GetMaxIrrigationFromReservoirs();
    virtual void FlushStatistics();
    virtual void RouteStep(long minute, long hour, long day, long month, long year);
    // Binds the lake grids and counts the lake cells of every process.
    virtual void BindLakeGrids();
    // Appends every reservoir of every routing element.
    virtual void CollectReservoirs(ReservoirList& reservoirs);
    // Routing-only mode: the former run's runoff file. Without one (the model
    // off) the date is unknown (-9999) and the data end at once.
    virtual void ReadNextRecord();
    virtual bool IsEndOfData();
    virtual void GetCurrentDate(long& minute, long& hour, long& day, long& month, long& year);

    // Lake cells per MPI process, filled by BindLakeGrids when lakes are
    // modelled; none otherwise.
    std::int64_t* lakeCellsPerMPIRank = nullptr;
    // 0: lakes not modelled.
    int lakeSwitch = 0;
    // 1 on process 0; the section's switch on the other processes.
    int routingRequested = 0;
};

}  // namespace fluvor
