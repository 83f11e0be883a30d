/*
 * Checks how the irrigation, evapotranspiration, interception and radiation correction modules
 * behave when they are switched off, lack an input or run in a mode that has no use for them. Each
 * test writes a short control text into a ProcessModelFixture and constructs the modules on its
 * context. Results are read from the error code passed by reference, the code caught by ThrownCode
 * and the text on the console. Error codes start at -1, so an expected 0 must have been written by
 * the module.
 */
#include <gtest/gtest.h>

#include <memory>

#include "evapo/expokorrklasse.h"
#include "evapo/interzeptionsmodellklasse.h"
#include "evapo/irrigationclass.h"
#include "evapo/verdunstungsmodellklasse.h"
#include "unit/process_model_fixture.h"

namespace fluvor {
namespace {

using test::ProcessModelFixture;

// Returns a factory that holds its own copy of the section name, so it can be called for several
// contexts after the argument is gone.
template <typename Model>
auto Maker(const std::string& section) {
    return [section](int& errorCode, const ModuleContext& context) {
        return std::make_unique<Model>(errorCode, context, nullptr, 200, section);
    };
}

TEST(EvapotranspirationModels, IrrigationSwitchedOffInertSwitchedOnNeedsItsGridsSectionRequired) {
    const auto make = Maker<irrigationclass>("irrigation");
    {
        ProcessModelFixture off("[irrigation]\n0 switch\n60 minutes\n");
        // Taken before construction, so that the later comparison shows the switched-off module
        // registered no grid.
        const auto namesBefore = off.GridNames();
        int errorCode = -1;
        const auto model = make(errorCode, off.context);
        EXPECT_EQ(errorCode, 0);
        EXPECT_EQ(model->GetFlowControl(), 0);
        EXPECT_EQ(off.GridNames(), namesBefore);
        // Off, the routing's missing arrays are no concern of it.
        model->SetMaxIrrigationArrays(nullptr, nullptr);
        model->SetRoutingTarget(nullptr);
        model->SetAbfrel(nullptr);
        EXPECT_EQ(off.diag.Console().find("FATAL"), std::string::npos) << off.diag.Console();
    }
    {
        ProcessModelFixture on("[irrigation]\n1 switch\n60 minutes\ngw.sta 0\nsw.sta 0\n");
        int errorCode = -1;
        // The code leaves the constructor two ways, thrown and through the reference, so both are
        // compared.
        EXPECT_EQ(test::ThrownCode([&] { make(errorCode, on.context); }), 33);
        EXPECT_EQ(errorCode, 33);
        EXPECT_NE(on.diag.Console().find("precipitation not found in memory"), std::string::npos)
            << on.diag.Console();
    }
    {
        ProcessModelFixture missing("[other_section]\n1\n60\n");
        int errorCode = -1;
        EXPECT_EQ(test::ThrownCode([&] { make(errorCode, missing.context); }), 17);
        EXPECT_NE(missing.diag.Console().find("[irrigation]; (EOF)not found!"), std::string::npos)
            << missing.diag.Console();
    }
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
    // The null grid of the switched-off correction goes straight to the next module, which has to
    // accept it and answer 0.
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
    // Reset before the spin-up case; otherwise the routing-only flag could account for the inert
    // irrigation as well.
    f.context.routingOnly = false;
    f.context.spinUpSwitch = 1;
    irrigationclass irrigation(errorCode, f.context, nullptr, 200, "irrigation");
    EXPECT_EQ(errorCode, 0);
    EXPECT_EQ(irrigation.GetIrrigationRecords(), nullptr);
    EXPECT_EQ(f.diag.Console().find("FATAL"), std::string::npos) << f.diag.Console();
}

}  // namespace
}  // namespace fluvor
