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
    ExpectStandInConstruction("SiltingUpModel", "silting-up model", [](int& errorCode, const ModuleContext& context) {
        return std::make_unique<siltingupclass>(errorCode, context, nullptr, 200, "SiltingUpModel");
    });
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
