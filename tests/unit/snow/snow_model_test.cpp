#include <gtest/gtest.h>

#include <memory>

#include "snow/schneemodellklasse.h"
#include "unit/process_model_fixture.h"

namespace fluvor {
namespace {

using test::ExpectStandInConstruction;
using test::ProcessModelFixture;

TEST(SnowModel, SwitchedOffInertSwitchedOnRefusedSectionRequired) {
    ExpectStandInConstruction("snow_model", "snow model", [](int& errorCode, const ModuleContext& context) {
        return std::make_unique<schneemodellklasse>(errorCode, context, nullptr, 200, "snow_model");
    });
}

TEST(SnowModel, SwitchedOffModelHasNoStorageMethodOrLinks) {
    ProcessModelFixture f("[snow_model]\n0\n1440\n");
    int errorCode = -1;
    schneemodellklasse snow(errorCode, f.context, nullptr, 200, "snow_model");
    EXPECT_EQ(snow.GetSnowStorageGrid(), nullptr);
    EXPECT_EQ(snow.GetMethod(), 0);
    snow.SetQg(nullptr);
    EXPECT_EQ(snow.initialised, 0);
    snow.SetHeatTransferActive(true);
    EXPECT_TRUE(snow.IsHeatTransferActive());
    EXPECT_FALSE(snow.IsLayeredSnowActive());
    snow.DeleteModule();
    EXPECT_NE(f.diag.Console().find("deleting module snow_model"), std::string::npos);
}

}  // namespace
}  // namespace fluvor
