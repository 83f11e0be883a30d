// The unsaturated zone model: the soil water of every cell column and the
// sub-basin runoff it hands to the surface routing, the channel routing, the
// irrigation and the groundwater models. This build reads the section's switch
// through the process model base; the model itself is not available yet, so a
// switched-on model is refused at construction and a switched-off one hands out
// no arrays (every getter returns none), writes no storage content and answers
// every call as a no-op.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "framework/module_context.h"
#include "framework/unavailable_model.h"

namespace fluvor {

struct StatisticsRegistryEntry;
struct RiverStorageRecord;
class RiverLink;
struct RiverLinkCell;

class unsatzonmodellklasse : public UnavailableProcessModel {
public:
    using LinkCellLists = std::vector<std::vector<RiverLinkCell>>;

    // The river links and the two lists of link cells of the configuration are
    // used read-only, for the re-infiltration across processes. errorCode is 0
    // on success; on failure it holds the code, which is also thrown (103 for a
    // failure without a code of its own).
    unsatzonmodellklasse(int& errorCode, const ModuleContext& context, StatisticsRegistryEntry* statisticsRegistry,
                         int statisticsCapacity, const std::string& sectionName,
                         const std::vector<RiverLink*>* riverLinks, const LinkCellLists* cellsInRegionByLink,
                         const LinkCellLists* cellsOfLinksByRegion, int subStepCount);

    void SetSubSteps(int n) override;
    virtual void CreateTracerGrids(int& errorCode, int tracerCount, TracerSpec* tracerSettings,
                                   StatisticsRegistryEntry* statisticsRegistry, int statisticsCapacity);
    virtual void DeleteTracerGrids();
    // The storage-file name when on, else none.
    virtual std::optional<std::string> GetStorageContentFileName();
    virtual void FlushStatistics();
    // The grid Max_Pumping from the current layer contents.
    virtual void ComputeStorageCapacityGrid();
    // Runoff arrays [tracer][subbasin] when on (fatal 57 when on and missing),
    // else none.
    virtual double** GetQg();
    virtual double** GetQBb();
    // Recession constants per sub-basin (minutes) when on, else none.
    virtual double* GetInterflowStorageConstants();
    virtual double* GetDirectRunoffStorageConstants();
    // The river storage records when on and the groundwater model runs, else
    // none.
    virtual RiverStorageRecord* GetRiverStorageRecords();
    virtual void BeginSoilStep(long minute, long hour, long day, long month, long year, int flag);
    virtual void ComputeSoilSubStep(long minute, long hour, long day, long month, long year, int subStep);
    virtual void FinishSoilStep(long minute, long hour, long day, long month, long year, int flag);
    // Writes the storage content (appending after the routing part when append
    // is set) when on and initialised, then releases the model; also called
    // for a model that is off.
    virtual void Shutdown(bool append);
    virtual int GetReadGridFlag();
    virtual void ApplyExternalGroundwaterTable(int externalTimeStep);
    virtual void SetSurfaceRoutingActive(bool active);
    // One step of the temperature pre-spin-up; it needs the heat transfer of
    // this model: fatal (1040) without it.
    virtual void AccumulatePreSpinUp(long minute, long hour, long day, long month, long year);
    virtual void FinishPreSpinUp();
    virtual void SetDumpMode(bool dumpMode, bool closeAfterDump, bool repairAfterDump, long maxDumpFiles);
    // Binds the water input grid (snow outflow before throughfall when the
    // canopy runs first).
    virtual void SelectWaterInputGrid(bool interceptionFirst);
    virtual bool IsHeatTransferActive();
    virtual bool IsLayeredSnowActive();
    virtual SoilTableEntry* GetLayeredSnowProperties();
    virtual double GetTOffsetFreshSnow();
    // Builds the cell lists of the re-infiltration across processes
    // (collective).
    virtual int prepareMPIReinfiltration();

    // Set by the application once the groundwater model exists: 1 when that
    // model is on.
    int groundwaterModelOn = 0;
    // "read control parameter for storage grids" of the section.
    int readgrid = 0;
};

}  // namespace fluvor
