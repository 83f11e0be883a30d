// Water in the snow layers of a cell: refreezing against the cold content of
// the ice, holding and percolation down to the soil.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "unsatzone/layered_snow_column.h"

namespace fluvor {
namespace {

TEST(SnowRefreezing, LatentHeatOfTheFrozenWaterWarmsTheIce) {
    const SnowWaterConstants k;  // cIce 2090 J/(kg K), L 334000 J/kg
    struct Case {
        double solid, liquid, T;
    };
    // Little water in deep cold, water enough to warm the ice to 0 degC,
    // warm snow, no snow at all.
    const Case cases[] = {{50, 1, -10}, {50, 10, -10}, {20, 0.2, -0.5}, {100, 0.5, -20}, {10, 3, 0}};
    for (const Case& c : cases) {
        const Refreezing f = RefreezeInSnow(c.solid, c.liquid, c.T, k);
        // Energy balance: what the frozen water gives the ice (from T) and
        // itself (from 0 degC) to reach the new temperature.
        const double most = c.T < 0 ? 2090.0 * c.solid * -c.T / 334000.0 : 0.0;
        const double frozen = std::min(c.liquid, most);
        const double T = frozen < most ? (frozen * 334000.0 + 2090.0 * c.solid * c.T) / (2090.0 * (c.solid + frozen))
                                       : (c.T < 0 ? 0.0 : c.T);
        EXPECT_NEAR(f.frozen, frozen, 1e-12) << c.solid << " " << c.liquid << " " << c.T;
        EXPECT_NEAR(f.temperature, T, 1e-12) << c.solid << " " << c.liquid << " " << c.T;
        EXPECT_NEAR(2090.0 * c.solid * (f.temperature - c.T) + 2090.0 * f.frozen * f.temperature,
                    f.frozen * 334000.0, 1e-6);
        EXPECT_LE(f.temperature, 0);
    }
}

TEST(SnowPercolation, WaterIsHeldFrozenOrPassedDownAndNoneIsLost) {
    SnowWaterConstants k;
    k.holding = 0.1;
    // Levels 1..4: level 1 empty, a cold layer, a wet one at 0 degC, a ripe one.
    std::vector<double> solid{0, 0, 40, 30, 20}, liquid{0, 0, 0, 3, 0}, T{0, -9999, -2, 0, 0}, drained(5, 0);
    SnowPackLevels p{4, solid.data(), liquid.data(), T.data(), drained.data()};
    const double before = 40 + 33 + 20;
    const double input = 12;
    const double out = PercolateThroughSnow(k, p, input);
    double stored = 0;
    for (int m = 1; m <= 4; ++m) stored += solid[static_cast<std::size_t>(m)] + liquid[static_cast<std::size_t>(m)];
    EXPECT_NEAR(stored + out, before + input, 1e-12);
    // Level 2: 40 mm at -2 degC freeze 40·2090·2/334000 mm and reach 0 degC;
    // it holds a tenth of its new ice.
    const double frozen = 40 * 2090 * 2 / 334000.0;
    EXPECT_NEAR(solid[2], 40 + frozen, 1e-12);
    EXPECT_EQ(T[2], 0);
    EXPECT_NEAR(liquid[2], 0.1 * solid[2], 1e-12);
    const double passed2 = 12 - frozen - 0.1 * solid[2];
    EXPECT_NEAR(drained[2], passed2, 1e-12);
    // Level 3 was full already and passes on all it gets.
    EXPECT_NEAR(drained[3], passed2, 1e-12);
    // Level 4 keeps 2 mm of it.
    EXPECT_NEAR(out, passed2 - 2, 1e-12);
    // Without snow the water passes straight through.
    std::vector<double> none(5, 0), noneT(5, -9999), noneD(5, 0), noneL(5, 0);
    SnowPackLevels empty{4, none.data(), noneL.data(), noneT.data(), noneD.data()};
    EXPECT_EQ(PercolateThroughSnow(k, empty, 7.5), 7.5);
}

}  // namespace
}  // namespace fluvor
