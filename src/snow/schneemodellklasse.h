// The snow and glacier model. This build reads the section's switch through the
// process model base; the model itself is not available yet, so a switched-on
// model is refused at construction and a switched-off one has no storage grid,
// method 0, writes no storage content and answers every call as a no-op.
#pragma once

#include <optional>
#include <string>

#include "framework/module_context.h"
#include "framework/unavailable_model.h"

namespace fluvor {

struct StatisticsRegistryEntry;

class schneemodellklasse : public UnavailableProcessModel {
public:
    // errorCode is 0 on success; on failure it holds the code, which is also
    // thrown (103 for a failure without a code of its own).
    schneemodellklasse(int& errorCode, const ModuleContext& context, StatisticsRegistryEntry* statisticsRegistry,
                       int statisticsCapacity, const std::string& sectionName);

    // Appends the model's part of the storage file when on and initialised,
    // then releases the model.
    void DeleteModule() override;
    virtual void CreateTracerGrids(int& errorCode, int tracerCount, TracerSpec* tracerSettings,
                                   StatisticsRegistryEntry* statisticsRegistry, int statisticsCapacity);
    virtual void DeleteTracerGrids();
    virtual void ComputeSnow(long minute, long hour, long day, long month, long year);
    // After-step update: copies from master cells, snow slides, glaciers.
    virtual void FinishSnowStep(long minute, long hour, long day, long month, long year);
    virtual void FlushStatistics();
    virtual void SetRadiationCorrectionGrid(double** correctionGrid);
    // The solid snow storage grid when on, else none.
    virtual double** GetSnowStorageGrid();
    // Keeps the sub-basin runoff Qg[tracer][subbasin] (glacier runoff is added
    // to it) and marks the model initialised, when on.
    virtual void SetQg(double** qg);
    virtual void InitLakeModel(const std::string& section);
    // Reads the glacier storages from the storage file (none: cold start).
    virtual void ReadStorageContent(const std::optional<std::string>& fileName, int readFlag);
    // The snow method when on, else 0.
    virtual int GetMethod();
    // Binds throughfall as input when the canopy runs first, else precipitation.
    virtual void BindPrecipitationInput(bool interceptionFirst);
    virtual void SetHeatTransferActive(bool active);
    virtual bool IsHeatTransferActive();
    // properties: the layered-snow property table of the unsaturated zone.
    virtual void BindLayeredSnowGrids(bool layeredSnowOn, SoilTableEntry* properties, double tOffsetFreshSnow);
    virtual bool IsLayeredSnowActive();
    virtual void SetDumpMode(bool dumpMode, bool closeAfterDump, bool repairAfterDump, long maxDumpFiles);

    // Half-width of the rain/snow transition (K) and rain threshold (°C); the
    // application copies them into the interception model.
    double transzone = 0;
    double T0R = 0;

private:
    bool heatTransferActive = false;
    bool layeredSnowActive = false;
};

}  // namespace fluvor
