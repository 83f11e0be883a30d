// The radiation and temperature correction for slope, aspect and terrain
// shadow. Every step (or every N steps) it sums, over sub-steps of the step,
// the sun's beam on each cell's inclined surface and divides by the beam on a
// horizontal surface: the correction factor that the evapotranspiration and
// snow models multiply radiation with. Methods 1 and 2 cast the terrain's
// shadow for every daylight sub-step; methods 2 and 4 correct the temperature
// by the logarithm of the factor. Independently of its switch it provides the
// night temperature grid of runs with steps longer than 12 hours.
#pragma once

#include <memory>
#include <string>

#include "framework/module_context.h"
#include "framework/teilmodellklasse.h"
#include "gridio/row_exchange.h"

namespace fluvor {

struct StatisticsRegistryEntry;

class expokorrklasse : public teilmodellklasse {
public:
    // errorCode is 0 on success; on failure it holds the code, which is also
    // thrown (103 for a failure without a code of its own).
    expokorrklasse(int& errorCode, const ModuleContext& context, StatisticsRegistryEntry* statisticsRegistry,
                   int statisticsCapacity, const std::string& sectionName);

    virtual void CorrectRadiation(long minute, long hour, long day, long month, long year);
    // The correction-factor grid when the model is on (switch exactly 1), else
    // none.
    virtual double** GetCorrectionGrid();
    void DeleteModule() override;

    int method = 0;
    double temperatureScaling = 0;
    int recomputeInterval = 1;
    int splittings = 1;
    // Registry entries, 0 when absent.
    int factorIndex = 0;
    int shadowIndex = 0;
    int beamSumIndex = 0;
    int correctedTemperatureIndex = 0;
    int nightTemperatureIndex = 0;
    double** factor = nullptr;
    double** shadow = nullptr;
    double** beamSum = nullptr;
    double** correctedTemperature = nullptr;
    // The temperature grid itself for steps up to 720 minutes.
    double** nightTemperature = nullptr;
    // Sum over the step of the beam on a horizontal surface (Wh/m^2).
    double horizontalSum = 0;

private:
    void ReadSettings();
    void RegisterOwnGrids();
    void ReleaseOwnGrids();
    // Zero on the domain of zones (the zone grid when null), no-data elsewhere.
    double** NewGrid(int firstRow, int lastRow, double** zones = nullptr);
    void ResetShadow();
    bool Computed(int row, int col) const;
    void ComputeSubStep(long day, long month, double centre, double delta, double sunrise, double sunset, bool polarDay,
                        bool polarNight, bool anotherFollows);
    void FinishFactor();
    void GatherTerrain();

    std::string temperatureFile;
    std::string factorFile;
    std::string shadowFile;
    int temperatureWriteCode = 0;
    int factorWriteCode = 0;
    int shadowWriteCode = 0;
    int shadowFirstRow = 0;
    int shadowLastRow = -1;
    int stepCounter = 0;
    bool ownsNightTemperature = false;
    double** elevationModel = nullptr;
    double** slopeAspect = nullptr;
    double** slopeAngle = nullptr;
    double** sunshine = nullptr;
    double** temperature = nullptr;
    // What process 0 casts the shadows over: every row of the elevation model
    // and of the zone grid.
    double** elevationForShadow = nullptr;
    double** zonesForShadow = nullptr;
    std::unique_ptr<GatheredGrid> gatheredElevation;
    std::unique_ptr<GatheredGrid> gatheredZones;
};

}  // namespace fluvor
