#include <gtest/gtest.h>

#include <memory>

#include "evapo/expokorrklasse.h"
#include "evapo/interzeptionsmodellklasse.h"
#include "evapo/irrigationclass.h"
#include "evapo/verdunstungsmodellklasse.h"
#include "unit/process_model_fixture.h"

namespace fluvor {
namespace {

using test::ExpectStandInConstruction;
using test::ProcessModelFixture;

template <typename Model>
auto Maker(const std::string& section) {
    return [section](int& errorCode, const ModuleContext& context) {
        return std::make_unique<Model>(errorCode, context, nullptr, 200, section);
    };
}

TEST(EvapotranspirationModels, SwitchedOffInertSwitchedOnRefusedSectionRequired) {
    ExpectStandInConstruction("irrigation", "irrigation model", Maker<irrigationclass>("irrigation"));
}

TEST(EvapotranspirationModels, SwitchedOffModelsHandOutNothing) {
    ProcessModelFixture f(
        "[radiation_correction]\n0\n60\n[evapotranspiration]\n0\n60\n[interception_model]\n0\n60\n"
        "[irrigation]\n0\n60\n");
    int errorCode = -1;
    expokorrklasse correction(errorCode, f.context, nullptr, 200, "radiation_correction");
    verdunstungsmodellklasse evaporation(errorCode, f.context, nullptr, 200, "evapotranspiration");
    interzeptionsmodellklasse interception(errorCode, f.context, nullptr, 200, "interception_model");
    irrigationclass irrigation(errorCode, f.context, nullptr, 200, "irrigation");
    EXPECT_EQ(correction.GetCorrectionGrid(), nullptr);
    EXPECT_EQ(evaporation.SetRadiationCorrectionGrid(correction.GetCorrectionGrid()), 0);
    EXPECT_EQ(interception.GetMethod(), 0);
    EXPECT_EQ(irrigation.GetIrrigationRecords(), nullptr);
    int tracerError = -1;
    irrigation.CreateTracerGrids(tracerError, 0, nullptr, nullptr, 200);
    EXPECT_EQ(tracerError, 0);
    evaporation.DeleteModule();
    EXPECT_NE(f.diag.Console().find("deleting module evapotranspiration"), std::string::npos);
}

TEST(EvapotranspirationModels, RunModesKeepSwitchedOnModelsOff) {
    // Routing-only runs have no evapotranspiration, and a spin-up with switch 1
    // leaves the irrigation inert: neither is refused.
    ProcessModelFixture f("[evapotranspiration]\n1\n60\n[irrigation]\n1\n60\n");
    int errorCode = -1;
    f.context.routingOnly = true;
    EXPECT_EQ(verdunstungsmodellklasse(errorCode, f.context, nullptr, 200, "evapotranspiration").GetFlowControl(), 0);
    EXPECT_EQ(errorCode, 0);
    f.context.routingOnly = false;
    f.context.spinUpSwitch = 1;
    irrigationclass irrigation(errorCode, f.context, nullptr, 200, "irrigation");
    EXPECT_EQ(errorCode, 0);
    EXPECT_EQ(irrigation.GetIrrigationRecords(), nullptr);
    EXPECT_EQ(f.diag.Console().find("FATAL"), std::string::npos) << f.diag.Console();
}

}  // namespace
}  // namespace fluvor
