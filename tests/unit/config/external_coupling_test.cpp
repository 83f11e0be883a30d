// The statistics written for a coupled partner: bound to the entries of the
// statistics registry without changing them, summed over a period, and every
// column of the bound file written.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "framework/rout_statistic.h"
#include "framework/statistics_registry.h"
#include "unit/config/config_fixture.h"
#include "unit/framework/statistics_fixture.h"

namespace fluvor {
namespace {

using test::ConfigFixture;

// Text of a file from the line that ends with "zones" on.
std::string ZoneLines(const std::string& path) {
    const std::string text = test::ReadFile(path);
    const auto at = text.find("zones\n");
    return at == std::string::npos ? text : text.substr(at + 6);
}

TEST(ExternalCoupling, DischargeStatisticsCoverEveryGaugeAndLeaveTheRegistryAlone) {
    test::ScratchDir out;
    ConfigFixture f("[ExternalCoupling]\n1\npartner.sem\n0\nI\n60\n0\n0\n2\n" + out.file("q_sum.txt") +
                    " routed_discharge Sum\n" + out.file("q_mean.txt") + " routed_discharge Mean\ninform.sem\nReady\n");
    f.config->GetCouplingParameters();
    ASSERT_TRUE(f.config->IsCouplingActive()) << f.diag.Console();

    // A discharge file of three gauges, one row per step.
    std::vector<ZoneSum> gauges = test::MakeZones({101, 102, 205}, {0.2, 0.3, 0.5});
    const std::vector<double> shares = {0, 0.2, 0.3, 0.5};
    int error = -1;
    routstatistic discharge(error, &f.diag.writer, nullptr, 1, 1, gauges.data(), shares.data(), 3, 2001, 5,
                            out.file("q.txt"), "", 0, nullptr, 0);
    ASSERT_EQ(error, 0) << f.diag.Console();
    StatisticsRegistry registry;
    discharge.WriteHeader("routed discharge", "routing", registry.entries.data(), StatisticsRegistry::kCapacity);
    const auto before = registry.entries;

    f.config->BindCouplingGrids(registry.entries.data(), StatisticsRegistry::kCapacity);
    EXPECT_EQ(std::memcmp(before.data(), registry.entries.data(), sizeof before), 0);

    // Two steps of one coupling period.
    const std::vector<std::vector<double>> steps = {{1, 2, 3}, {10, 20, 30}};
    for (std::size_t t = 0; t < steps.size(); ++t) {
        discharge.ResetZones();
        for (std::size_t k = 1; k <= 3; ++k) {
            gauges[k].weightSum = 1;
            gauges[k].areaSum = 1;
            gauges[k].valueSum = steps[t][k - 1];
        }
        discharge.CompleteRunoffStep(2010, 5, 1, static_cast<std::int64_t>(t), 0);
        if (t + 1 < steps.size())
            f.config->AccumulateCouplingSums();
        else
            f.config->WriteCouplingOutput(1, 1, 5, 2010, 1, 0, 0, 0);
    }
    // Sums and means of the two steps per gauge, and the total weighted by
    // the gauges' shares.
    const double sum[3] = {11, 22, 33};
    const double total = 0.2 * sum[0] + 0.3 * sum[1] + 0.5 * sum[2];
    std::ostringstream sums, means;
    for (int k = 0; k < 3; ++k) {
        sums << (k == 0 ? 101 : k == 1 ? 102 : 205) << '\t' << sum[k] << '\n';
        means << (k == 0 ? 101 : k == 1 ? 102 : 205) << '\t' << sum[k] / 2 << '\n';
    }
    sums << '\t' << total << '\n';
    means << '\t' << total / 2 << '\n';
    EXPECT_EQ(ZoneLines(out.file("q_sum.txt")), sums.str());
    EXPECT_EQ(ZoneLines(out.file("q_mean.txt")), means.str());
    EXPECT_EQ(test::ReadFile(out.file("q_sum.txt")).substr(0, 28), "date: 2010-05-01\nhour: 01h\nr");
    EXPECT_EQ(std::memcmp(before.data(), registry.entries.data(), sizeof before), 0);
}

}  // namespace
}  // namespace fluvor

namespace fluvor {
namespace {

// The models register stacks among their grids: a partner's grid is bound to
// an internal grid registered behind a stack, while the stack itself, which
// holds no grid, is refused.
TEST(ExternalCoupling, GridsRegisteredBehindAStackAreBound) {
    struct Case {
        const char* internalName;
        int code;
    };
    for (const Case& c : {Case{"GWTableExtern", 0}, Case{"theta", 1003}}) {
        SCOPED_TRACE(c.internalName);
        test::ConfigFixture f(std::string("[ExternalCoupling]\n1\npartner.sem\n0\nI\n60\n1\next.asc ") +
                              c.internalName + " 0 0\n0\n0\ninform.sem\nReady\n");
        f.config->GetCouplingParameters();
        ASSERT_TRUE(f.config->IsCouplingActive()) << f.diag.Console();
        double row[3] = {0, 0, 0};
        double* rows[2] = {row, row};
        double** grid = rows;
        // A stack holds per cell a pointer to its levels.
        double* cells[2] = {row, row};
        double** cellRows[2] = {cells, cells};
        double*** stack = cellRows;
        f.config->RegisterGrid(1, "zones.asc", grid, nullptr, 0, "[zone_grid]", 0, 1, 1);
        f.config->RegisterGrid(2, "theta.stk", nullptr, stack, 2, "theta", 0, 1, 1);
        f.config->RegisterGrid(3, "GWTableExtern", grid, nullptr, 0, "GWTableExtern", 0, 1, 1);
        int thrown = 0;
        try {
            f.config->BindCouplingGrids(nullptr, 0);
        } catch (int code) {
            thrown = code;
        }
        EXPECT_EQ(thrown, c.code) << f.diag.Console();
    }
}

}  // namespace
}  // namespace fluvor
