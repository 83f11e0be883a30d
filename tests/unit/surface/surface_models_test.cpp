/*
 * Puts the surface routing and silting-up models into the states where they must do nothing:
 * switched off in their control section, or held off by spin-up. The tests give the fixture a
 * short control text, construct a model on its context, call its methods in run order, and then
 * look at the grid names, the flow control and the console. A control text that lacks the model's
 * section is the fatal counterpart.
 */
#include <gtest/gtest.h>

#include <memory>

#include "surface/siltingupclass.h"
#include "surface/surfaceroutingclass.h"
#include "unit/process_model_fixture.h"

namespace fluvor {
namespace {

using test::ThrownCode;
using test::ProcessModelFixture;

TEST(SurfaceModels, SurfaceRoutingSwitchedOffInertSectionRequired) {
    {
        ProcessModelFixture off("[SurfaceRoutingModel]\n0 switch\n60 minutes\n");
        // Taken after the fixture has made its grids and before the model exists, so a difference
        // at the end can only come from the model.
        const auto namesBefore = off.GridNames();
        // Starts at -1 so that the 0 expected below shows the constructor set it.
        int errorCode = -1;
        surfaceroutingclass model(errorCode, off.context, nullptr, 200, "SurfaceRoutingModel", 1);
        EXPECT_EQ(errorCode, 0);
        EXPECT_EQ(model.GetFlowControl(), 0);
        EXPECT_EQ(model.GetQg(), nullptr);
        model.BeginRoutingStep(0, 1, 1, 1, 2001, 0);
        model.RouteSubStep(0, 1, 1, 1, 2001, 1);
        model.FinishRoutingStep(0, 1, 1, 1, 2001, 0);
        EXPECT_EQ(off.GridNames(), namesBefore);
        EXPECT_EQ(off.diag.Console().find("FATAL"), std::string::npos) << off.diag.Console();
        model.Shutdown(false);
    }
    {
        ProcessModelFixture missing("[other_section]\n1\n60\n");
        int errorCode = -1;
        // Unlike a switch of 0, a missing section makes the constructor throw 17 and also leave 17
        // in the caller's errorCode.
        EXPECT_EQ(ThrownCode([&] { surfaceroutingclass m(errorCode, missing.context, nullptr, 200, "SurfaceRoutingModel", 1); }), 17);
        EXPECT_EQ(errorCode, 17);
        EXPECT_NE(missing.diag.Console().find("[SurfaceRoutingModel]; (EOF)not found!"), std::string::npos)
            << missing.diag.Console();
    }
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
    // Must be set before construction: flow control is expected to be 0 straight afterwards
    // although the section's switch is 1.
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
