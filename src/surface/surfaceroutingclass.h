// The surface routing: overland flow between cells in sub-steps, and the
// sub-basin runoff it then produces in place of the unsaturated zone. This
// build reads the section's switch through the process model base; the model
// itself is not available yet, so a switched-on model is refused at
// construction and a switched-off one has no runoff (GetQg returns none),
// writes no storage content and answers every call as a no-op.
#pragma once

#include <optional>
#include <string>

#include "framework/module_context.h"
#include "framework/unavailable_model.h"

namespace fluvor {

struct StatisticsRegistryEntry;

class surfaceroutingclass : public UnavailableProcessModel {
public:
    // errorCode is 0 on success; on failure it holds the code, which is also
    // thrown (103 for a failure without a code of its own).
    surfaceroutingclass(int& errorCode, const ModuleContext& context, StatisticsRegistryEntry* statisticsRegistry,
                        int statisticsCapacity, const std::string& sectionName, int subStepCount);

    void SetSubSteps(int n) override;
    virtual void CreateTracerGrids(int& errorCode, int tracerCount, TracerSpec* tracerSettings,
                                   StatisticsRegistryEntry* statisticsRegistry, int statisticsCapacity);
    virtual void DeleteTracerGrids();
    virtual void BeginRoutingStep(long minute, long hour, long day, long month, long year, int flag);
    virtual void RouteSubStep(long minute, long hour, long day, long month, long year, int subStep);
    virtual void FinishRoutingStep(long minute, long hour, long day, long month, long year, int flag);
    // Writes the storage content (appending when append is set) when on and
    // initialised, then releases the model; also called for a model that is
    // off.
    virtual void Shutdown(bool append);
    virtual void FlushStatistics();
    // Its sub-basin runoff [tracer][subbasin] when on (fatal when not made),
    // else none.
    virtual double** GetQg();
    // Arrays of the unsaturated-zone model, kept when on.
    virtual void SetBaseflowInput(double** baseflow);
    virtual void SetDirectRunoffStorageConstants(double* constants);
    virtual void SetInterflowStorageConstants(double* constants);
    virtual void ReadStorageContent(const std::optional<std::string>& fileName, int readFlag);
    virtual void SetDumpMode(bool dumpModeIn, bool closeAfterDumpIn, bool repairAfterDumpIn, long maxDumpFilesIn);

    // The dump switches of the command line.
    bool dumpMode = false;
    bool closeAfterDump = false;
    bool repairAfterDump = false;
    long maxDumpFiles = 0;
};

}  // namespace fluvor
