// The irrigation model: water applied to the cells from groundwater or from the
// rivers and reservoirs of the routing network. This build reads the section's
// switch through the process model base; the model itself is not available
// yet, so a switched-on model is refused at construction and a switched-off
// one keeps nothing, hands out no records and answers every call as a no-op.
#pragma once

#include <string>

#include "framework/module_context.h"
#include "framework/unavailable_model.h"

namespace fluvor {

struct StatisticsRegistryEntry;
struct ZoneSum;
struct RiverStorageRecord;
struct RoutingTarget;
struct AbfrelRecord;

class irrigationclass : public UnavailableProcessModel {
public:
    // The context carries the grid geometry of the unsaturated-zone model.
    // errorCode is 0 on success; on failure it holds the code, which is also
    // thrown (103 for a failure without a code of its own).
    irrigationclass(int& errorCode, const ModuleContext& context, StatisticsRegistryEntry* statisticsRegistry,
                    int statisticsCapacity, const std::string& sectionName);

    void DeleteModule() override;
    virtual void CreateTracerGrids(int& errorCode, int tracerCount, TracerSpec* tracerSettings,
                                   StatisticsRegistryEntry* statisticsRegistry, int statisticsCapacity);
    virtual void DeleteTracerGrids();
    virtual void ComputeIrrigation(long minute, long hour, long day, long month, long year);
    // Sub-basin runoff Qg[tracer][subbasin] of the unsaturated-zone model.
    virtual void SetQg(double** qg);
    // The per-sub-basin withdrawal records from surface water when the model
    // is on, else none.
    virtual ZoneSum* GetIrrigationRecords();
    virtual void SetRiverStorageRecords(RiverStorageRecord* records);
    // The water available for irrigation per tracer and sub-basin, from the
    // channels and from reservoirs; when on, a missing array is fatal.
    virtual void SetMaxIrrigationArrays(double** maxirrig, double** maxirrigFromReservoirs);
    virtual void SetRoutingTarget(RoutingTarget* target);
    virtual void SetAbfrel(AbfrelRecord* abfrel);
    virtual void BindTracerStorageGrids();
    virtual void FlushStatistics();
};

}  // namespace fluvor
