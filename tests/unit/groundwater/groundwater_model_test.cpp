#include <gtest/gtest.h>

#include <memory>

#include "groundwater/gwflowclass.h"
#include "unit/process_model_fixture.h"

namespace fluvor {
namespace {

using test::ExpectStandInConstruction;
using test::ProcessModelFixture;

TEST(GroundwaterModel, SwitchedOffInertSwitchedOnRefusedSectionRequired) {
    ExpectStandInConstruction(
        "groundwater_flow", "groundwater flow model", [](int& errorCode, const ModuleContext& context) {
            return std::make_unique<gwflowclass>(errorCode, context, nullptr, 200, "groundwater_flow", 1);
        });
}

TEST(GroundwaterModel, RoutingOnlyAndSpinUpRunsKeepItOff) {
    for (const bool routingOnly : {true, false}) {
        ProcessModelFixture f("[groundwater_flow]\n1\n60\n");
        f.context.routingOnly = routingOnly;
        f.context.spinUpSwitch = routingOnly ? 0 : 2;
        int errorCode = -1;
        gwflowclass groundwater(errorCode, f.context, nullptr, 200, "groundwater_flow", 2);
        EXPECT_EQ(errorCode, 0);
        EXPECT_EQ(groundwater.GetFlowControl(), 0);
        EXPECT_EQ(groundwater.GetSubSteps(), 2);
    }
}

}  // namespace
}  // namespace fluvor
