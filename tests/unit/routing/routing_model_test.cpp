/*
 * Builds the routing model straight from a control-file section and checks the two cases in which
 * it does no routing: a section whose switch is 0 and a section that is absent. The first must
 * construct normally and answer queries with empty results; the second must stop construction with
 * a code.
 */
#include <gtest/gtest.h>

#include <memory>

#include "routing/abflussmodellklasse.h"
#include "unit/process_model_fixture.h"

namespace fluvor {
namespace {

using test::ProcessModelFixture;
using test::ThrownCode;

std::unique_ptr<abflussmodellklasse> MakeRouting(int& errorCode, const ModuleContext& context) {
    return std::make_unique<abflussmodellklasse>(errorCode, context, nullptr, 200, "routing_model", 0, nullptr, 0);
}

TEST(RoutingModel, SwitchedOffInertAndSectionRequired) {
    {
        ProcessModelFixture off("[routing_model]\n0 switch\n60 minutes\n");
        const auto namesBefore = off.GridNames();
        // Starts at -1 so that the 0 expected below can only have been written by the constructor.
        int errorCode = -1;
        const auto model = MakeRouting(errorCode, off.context);
        EXPECT_EQ(errorCode, 0);
        EXPECT_EQ(model->GetFlowControl(), 0);
        EXPECT_EQ(off.GridNames(), namesBefore) << "an inactive routing model registered a grid";
    }
    ProcessModelFixture missing("[other_section]\n1\n60\n");
    int errorCode = -1;
    // The absent section ends in a throw carrying 17, so no model exists afterwards; only the
    // console text tells which section was sought.
    EXPECT_EQ(ThrownCode([&] { MakeRouting(errorCode, missing.context); }), 17);
    EXPECT_NE(missing.diag.Console().find("[routing_model]; (EOF)not found!"), std::string::npos);
}

TEST(RoutingModel, SwitchedOffModelHasNoTablesNoDateAndNoData) {
    ProcessModelFixture f("[routing_model]\n0\n60\n");
    int errorCode = -1;
    const auto routing = MakeRouting(errorCode, f.context);
    EXPECT_EQ(routing->GetRoutingTarget(), nullptr);
    EXPECT_EQ(routing->GetAbfrel(), nullptr);
    EXPECT_EQ(routing->GetMaxIrrigation(), nullptr);
    EXPECT_EQ(routing->GetMaxIrrigationFromReservoirs(), nullptr);
    EXPECT_EQ(routing->lakeCellsPerMPIRank, nullptr);
    // Stays 1 although the switch is 0, so this field cannot tell whether routing is active.
    EXPECT_EQ(routing->routingRequested, 1);
    ReservoirList reservoirs;
    routing->CollectReservoirs(reservoirs);
    EXPECT_TRUE(reservoirs.empty());
    // A routing-only run without its routing makes one step of unknown date.
    long minute = 0, hour = 0, day = 0, month = 0, year = 0;
    // The variables start at 0, so -9999 shows that the call itself wrote them.
    routing->GetCurrentDate(minute, hour, day, month, year);
    EXPECT_EQ(year, -9999);
    EXPECT_EQ(minute, -9999);
    EXPECT_TRUE(routing->IsEndOfData());
}

}  // namespace
}  // namespace fluvor
