// The silting-up of tilled soil surfaces: the kinetic energy of the rain that
// reaches bare soil crusts a freshly tilled surface, whose infiltration
// capacity falls; the water the crusted surface cannot take in runs off.
// Each step the model rewrites the water input grid (afterwards it holds the
// water that enters the soil) and "SurfStorSiltingUp", and keeps per cell the
// days since tillage, the rain pause, the kinetic energy and the disposition,
// by built-in formulas (methods 1 and 2) or the user's own (method 3).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "framework/model_statistic.h"
#include "framework/module_context.h"
#include "framework/teilmodellklasse.h"
#include "surface/silting_up_expressions.h"
#include "surface/silting_up_kernels.h"

namespace fluvor {

struct StatisticsRegistryEntry;

class siltingupclass : public teilmodellklasse {
public:
    // errorCode is 0 on success; on failure it holds the code, which is also
    // thrown (103 for a failure without a code of its own).
    siltingupclass(int& errorCode, const ModuleContext& context, StatisticsRegistryEntry* statisticsRegistry,
                   int statisticsCapacity, const std::string& sectionName);
    ~siltingupclass() override;

    void DeleteModule() override;
    virtual void CreateTracerGrids(int& errorCode, int tracerCount, TracerSpec* tracerSettings,
                                   StatisticsRegistryEntry* statisticsRegistry, int statisticsCapacity);
    virtual void DeleteTracerGrids();
    virtual void ComputeSiltingUp(long minute, long hour, long day, long month, long year);
    virtual void FlushStatistics();
    // Binds the water input grid (snow outflow first when the canopy runs
    // first, else throughfall first; precipitation last).
    virtual void SelectWaterInputGrid(bool interceptionFirst);

    // The model's own grids, in the order of their registry entries.
    enum Grid { kDisposition, kRainPause, kKineticEnergy, kTillage, kRunoff, kGrids };
    struct GridOutput {
        std::string fileName;
        int writeCode = 0;
    };

    // 1, 2 or 3 as read; any other number computes as method 1.
    int method = 1;
    std::string dispositionStatName, runoffStatName;
    int dispositionStatCode = 0, runoffStatCode = 0;
    GridOutput output[kGrids];
    // Per sub-basin 1..m (index 0 unused), days.
    std::vector<double> minimumRainPause;
    int readgrid = 0;
    SiltingUpParameters parameters;
    std::unique_ptr<SiltingUpExpressions> expressions;
    bool interceptionFirst = false;
    bool surfaceRouting = false;
    bool surfaceRoutingDecided = false;
    // Whether the solute of the water standing on the land starts as the run
    // before left it (the soil model reads its state): with the surface
    // routing, the tracer grids are read where the state is, a state without
    // them starts without that solute.
    bool readsLandSolute = false;
    int layers = 1;

    double** grids[kGrids] = {};
    int gridIndex[kGrids] = {};
    double** waterInput = nullptr;
    double** surfaceStore = nullptr;
    double** elevation = nullptr;
    double** soilTypes = nullptr;
    // Per layer 1..n (index 0 unused).
    std::vector<double**> landuse, coverage;
    // Per tracer 1..tracerCount: the concentration of the water input.
    std::vector<double**> tracerInflow;
    ModelStatistic dispositionStat, runoffStat;
    // Per thread the slots of the expressions (method 3).
    std::vector<double> scratch;

private:
    void ReadLandSolute();
    void ReadSection();
    void ReadSubbasinPauses();
    void ReadExpressions();
    void BindGrids();
    void RegisterGrids();
    // Frees the model's grids and statistics; freeEntries also clears their
    // registry entries.
    void ReleaseGrids(bool freeEntries);
    bool OwnCell(int r, int c) const;
    // The cell's step; returns -1, or the index of a failing expression with
    // its inputs and the new kinetic energy in the out-values.
    int ComputeCell(int r, int c, int jd, double* slots, SiltingUpExpressionInputs& failedInputs,
                    double& failedEnergy);
    void CellTracers(int r, int c, double input, double store, double available, double runoff);
    [[noreturn]] void SubbasinCodeError(const std::string& text);
};

}  // namespace fluvor
