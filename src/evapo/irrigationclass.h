// The irrigation model: water applied to the cells from groundwater or from the
// rivers and reservoirs of the routing network, by the rule of each cell's
// irrigation type. The water joins the precipitation grid; the surface-water
// share per sub-basin goes to the routing, which withdraws it from the rivers
// in its next step. Needs the routing model when on.
#pragma once

#include <string>
#include <vector>

#include "framework/model_statistic.h"
#include "framework/module_context.h"
#include "framework/process_model_support.h"
#include "framework/teilmodellklasse.h"
#include "framework/zone_sum.h"

namespace fluvor {

struct StatisticsRegistryEntry;
struct RiverStorageRecord;
struct RoutingTarget;
struct AbfrelRecord;

class irrigationclass : public teilmodellklasse {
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
    // is on, else none. They are summed whatever the statistics files are set
    // to write: the routing withdraws what they hold.
    virtual ZoneSum* GetIrrigationRecords();
    virtual void SetRiverStorageRecords(RiverStorageRecord* records);
    // The water available for irrigation per tracer and sub-basin, from the
    // channels and from reservoirs; when on, a missing array is fatal.
    virtual void SetMaxIrrigationArrays(double** maxirrig, double** maxirrigFromReservoirs);
    virtual void SetRoutingTarget(RoutingTarget* target);
    virtual void SetAbfrel(AbfrelRecord* abfrel);
    virtual void BindTracerStorageGrids();
    virtual void FlushStatistics();

    // Statistics of the water from groundwater and from surface water.
    ModelStatistic groundwaterStat, surfaceStat;
    std::string groundwaterStatName, surfaceStatName;
    int groundwaterStatCode = 0, surfaceStatCode = 0;

    double** precipitation = nullptr;
    double** codes = nullptr;
    double** maxPumping = nullptr;
    double** amounts = nullptr;
    double** soilMoisture = nullptr;
    double** soilLow = nullptr;
    double** soilHigh = nullptr;
    double** etRatio = nullptr;
    double** rootDepth = nullptr;
    int amountsIndex = -1;
    int tableCount = 0;

    double** qg = nullptr;
    RiverStorageRecord* riverRecords = nullptr;
    double** maxirrig = nullptr;
    double** maxirrigFromReservoirs = nullptr;
    RoutingTarget* routingTarget = nullptr;
    AbfrelRecord* abfrel = nullptr;
    // Per tracer 1..n: concentration of the precipitation input and of the
    // groundwater irrigation pumps (the soil water; with the groundwater
    // model the water of its first layer).
    std::vector<double**> inputConcentration, storageConcentration;
    // The surface-water amounts per sub-basin (cells, mm x area, area), summed
    // over every process: what the supply settles and the routing withdraws.
    std::vector<ZoneSum> surfaceRecords;
    // Per sub-basin: the share of its surface water the step's supply took
    // from its reservoir rather than its river.
    std::vector<double> reservoirShare;

private:
    const IrrigationTableEntry* Rule(int r, int c) const;
    bool OwnCell(int r, int c) const;
    void SumSurfaceWater();
    void ShareRoutingArrays();
    void ApplySupply();
    void MixTracersAndApply();
};

}  // namespace fluvor
