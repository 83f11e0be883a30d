/*
 * Checks how the unsaturated zone model behaves when the first row of its parameter section, the
 * switch, is 0, and how construction fails when that section is absent. Each test feeds section
 * text to a ProcessModelFixture, builds the model on the fixture's context, then judges it by
 * error codes, getters and captured console text.
 */
#include <gtest/gtest.h>

#include <memory>

#include "unit/process_model_fixture.h"
#include "unsatzone/unsatzonmodellklasse.h"

namespace fluvor {
namespace {

using test::ProcessModelFixture;
using test::ThrownCode;

// Fixes the constructor arguments that the tests do not vary. The section name passed here must
// match the header in the fixture text, or construction throws.
std::unique_ptr<unsatzonmodellklasse> MakeUnsatZone(int& errorCode, const ModuleContext& context, int subSteps) {
    return std::make_unique<unsatzonmodellklasse>(errorCode, context, nullptr, 200, "unsatzon_model", nullptr, nullptr,
                                                  nullptr, subSteps);
}

TEST(UnsaturatedZoneModel, SwitchedOffReadsNothingMoreAndTheSectionIsRequired) {
    {
        // Nothing after the interval is read: a section of two rows is whole.
        ProcessModelFixture off("[unsatzon_model]\n0 switch\n60 minutes\n");
        // Snapshot taken before construction, so the later comparison shows that a switched-off
        // model leaves the set of grid names unchanged.
        const auto namesBefore = off.GridNames();
        // Starting at -1 proves that the constructor itself wrote the 0.
        int errorCode = -1;
        const auto soil = MakeUnsatZone(errorCode, off.context, 1);
        EXPECT_EQ(errorCode, 0);
        EXPECT_EQ(soil->GetFlowControl(), 0);
        EXPECT_EQ(off.GridNames(), namesBefore);
        EXPECT_EQ(off.diag.Console().find("FATAL"), std::string::npos) << off.diag.Console();
    }
    ProcessModelFixture missing("[other_section]\n1\n60\n");
    int errorCode = -1;
    // The lambda captures errorCode by reference, so the value set before the throw can still be
    // read: 17 must arrive both ways.
    EXPECT_EQ(ThrownCode([&] { MakeUnsatZone(errorCode, missing.context, 1); }), 17);
    EXPECT_EQ(errorCode, 17);
    EXPECT_NE(missing.diag.Console().find("[unsatzon_model]; (EOF)not found!"), std::string::npos);
}

TEST(UnsaturatedZoneModel, SwitchedOffModelHandsOutNoArrays) {
    ProcessModelFixture f("[unsatzon_model]\n0\n60\n");
    int errorCode = -1;
    const auto soil = MakeUnsatZone(errorCode, f.context, 3);
    EXPECT_EQ(soil->GetSubSteps(), 3);
    // A count of 0 stays 0: the time loop then makes no sub-step.
    EXPECT_EQ(MakeUnsatZone(errorCode, f.context, 0)->GetSubSteps(), 0);
    EXPECT_EQ(soil->GetQg(), nullptr);
    EXPECT_EQ(soil->GetQBb(), nullptr);
    EXPECT_EQ(soil->GetDirectRunoffStorageConstants(), nullptr);
    EXPECT_EQ(soil->GetInterflowStorageConstants(), nullptr);
    EXPECT_EQ(soil->GetRiverStorageRecords(), nullptr);
    EXPECT_FALSE(soil->GetStorageContentFileName().has_value());
    EXPECT_FALSE(soil->IsHeatTransferActive());
    EXPECT_FALSE(soil->IsLayeredSnowActive());
    EXPECT_EQ(soil->GetLayeredSnowProperties(), nullptr);
    EXPECT_EQ(soil->GetQD(), nullptr);
    EXPECT_EQ(soil->GetQI(), nullptr);
    int tracerError = -1;
    // With the switch at 0 this call must succeed despite null arguments, and GetQg must still
    // return null afterwards.
    soil->CreateTracerGrids(tracerError, 0, nullptr, nullptr, 0);
    EXPECT_EQ(tracerError, 0);
    EXPECT_EQ(soil->GetQg(), nullptr);
    soil->Shutdown(true);
    EXPECT_NE(f.diag.Console().find("deleting module unsatzon_model"), std::string::npos);
}

TEST(UnsaturatedZoneModel, TemperaturePreSpinUpNeedsTheHeatTransfer) {
    ProcessModelFixture f("[unsatzon_model]\n0\n60\n");
    int errorCode = -1;
    const auto soil = MakeUnsatZone(errorCode, f.context, 1);
    // The switch row of 0 leaves heat transfer inactive, so the call must throw 1040 and name the
    // reason on the console.
    EXPECT_EQ(ThrownCode([&] { soil->AccumulatePreSpinUp(0, 1, 1, 1, 2001); }), 1040);
    EXPECT_NE(f.diag.Console().find("heat transfer model not active in unsatzon_model. This is required for "
                                    "pre-SpinUp!"),
              std::string::npos);
}

}  // namespace
}  // namespace fluvor
