#include <gtest/gtest.h>

#include <memory>

#include "surface/siltingupclass.h"
#include "surface/surfaceroutingclass.h"
#include "unit/process_model_fixture.h"

namespace fluvor {
namespace {

using test::ExpectStandInConstruction;
using test::ProcessModelFixture;

TEST(SurfaceModels, SwitchedOffInertSwitchedOnRefusedSectionRequired) {
    ExpectStandInConstruction(
        "SurfaceRoutingModel", "surface routing model", [](int& errorCode, const ModuleContext& context) {
            return std::make_unique<surfaceroutingclass>(errorCode, context, nullptr, 200, "SurfaceRoutingModel", 1);
        });
}

TEST(SurfaceModels, SiltingUpSwitchedOffIsInert) {
    ProcessModelFixture off("[SiltingUpModel]\n0 switch\n60 minutes\n");
    const auto namesBefore = off.GridNames();
    int errorCode = -1;
    siltingupclass model(errorCode, off.context, nullptr, 200, "SiltingUpModel");
    EXPECT_EQ(errorCode, 0);
    EXPECT_EQ(model.GetFlowControl(), 0);
    model.SelectWaterInputGrid(true);
    model.ComputeSiltingUp(0, 1, 1, 1, 2001);
    model.FlushStatistics();
    int tracerError = -1;
    model.CreateTracerGrids(tracerError, 0, nullptr, nullptr, 0);
    EXPECT_EQ(tracerError, 0);
    model.DeleteTracerGrids();
    EXPECT_EQ(off.GridNames(), namesBefore);
    model.DeleteModule();
    EXPECT_EQ(off.diag.Console().find("FATAL"), std::string::npos) << off.diag.Console();
}

TEST(SurfaceModels, SpinUpKeepsTheSurfaceRoutingOffAndItHasNoRunoff) {
    ProcessModelFixture f("[SurfaceRoutingModel]\n1\n60\n");
    f.context.spinUpSwitch = 1;
    int errorCode = -1;
    surfaceroutingclass surface(errorCode, f.context, nullptr, 200, "SurfaceRoutingModel", 4);
    EXPECT_EQ(errorCode, 0);
    EXPECT_EQ(surface.GetFlowControl(), 0);
    EXPECT_EQ(surface.GetSubSteps(), 4);
    EXPECT_EQ(surface.GetQg(), nullptr);
    surface.SetDumpMode(true, false, true, 25);
    EXPECT_TRUE(surface.dumpMode);
    EXPECT_EQ(surface.maxDumpFiles, 25);
    surface.Shutdown(false);
    EXPECT_NE(f.diag.Console().find("deleting module SurfaceRoutingModel"), std::string::npos);
}

}  // namespace
}  // namespace fluvor
