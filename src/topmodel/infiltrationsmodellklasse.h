// The soil model object of the TOPMODEL variant: the TOPMODEL soil model
// extended by infiltration excess. Before each soil step the water input of
// every cell outside glaciers is compared with a Green-Ampt infiltration
// capacity; the excess is taken off the input into "infiltration_excess",
// which the soil step adds to the direct runoff, and a saturation flag per
// cell ("infiltration_saturation") carries ponding into the next step.
#pragma once

#include <string>

#include "topmodel/bodenmodellklasse.h"

namespace fluvor {

class infiltrationsmodellklasse : public bodenmodellklasse {
public:
    // Builds the soil model from "soil_model", then reads its own section.
    // Failures leave their code in errorCode (and pass it on, as the soil
    // model's constructor does).
    infiltrationsmodellklasse(int& errorCode, const ModuleContext& context, StatisticsRegistryEntry* registry,
                              int capacity, const std::string& sectionName = "infiltration_model");
    ~infiltrationsmodellklasse() override;

    void DeleteModule() override;
    // The infiltration step (switch 1), then the soil water balance.
    int ComputeSoilWaterBalance(long minute, long hour, long day, long month, long year) override;
    int ComputeInfiltration(long minute, long hour, long day, long month, long year) {
        return ComputeSoilWaterBalance(minute, hour, day, month, year);
    }
    void FlushStatistics() override;

    // 1 computes the infiltration excess; 0 (or any other value) leaves it out.
    int infiltrationSwitch = 0;
    double macroporeShare = 0;
    double** fillablePorosity = nullptr;
    double** saturationFlag = nullptr;
    int excessIndex = 0;
    int flagIndex = 0;
    ModelStatistic infex;

private:
    void ConstructInfiltration(StatisticsRegistryEntry* registry, int capacity, double soilInterval);
    void InfiltrationStep();
    void ReleaseOwnGrids(bool freeEntries) noexcept;
};

}  // namespace fluvor
