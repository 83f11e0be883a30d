#include <gtest/gtest.h>

#include <memory>

#include "meteo/precicorrclass.h"
#include "unit/process_model_fixture.h"

namespace fluvor {
namespace {

using test::ProcessModelFixture;
using test::ThrownCode;

TEST(PrecipitationCorrection, SectionReadWholeAlsoWhenOff) {
    const std::string complete = "[precipitation_correction]\n0 switch\n0.5\n1.1\n0.02\n1.3\n0.05\n";
    struct Case {
        const char* what;
        std::string text;
        bool routingOnly;
        int code;  // -1: constructed
        const char* message;
    };
    const Case cases[] = {
        {"off", complete, false, -1, ""},
        {"missing section", "[other]\n0\n", false, 17, "[precipitation_correction]; (EOF)not found!"},
        {"value missing", "[precipitation_correction]\n0\n0.5\n1.1\n0.02\n1.3\n", false, 17, "Anstieg Schnee fuer "},
        {"on without a precipitation grid", "[precipitation_correction]\n1\n0.5\n1.1\n0.02\n1.3\n0.05\n", false, 33,
         "precipitation not found in memory"},
        {"on in a routing-only run", "[precipitation_correction]\n1\n0.5\n1.1\n0.02\n1.3\n0.05\n", true, -1, ""},
    };
    for (const Case& c : cases) {
        ProcessModelFixture f(c.text);
        f.context.routingOnly = c.routingOnly;
        int errorCode = -1;
        std::unique_ptr<precicorrclass> correction;
        EXPECT_EQ(ThrownCode([&] {
                      correction = std::make_unique<precicorrclass>(errorCode, f.context, nullptr, nullptr, 0);
                  }),
                  c.code)
            << c.what;
        EXPECT_EQ(errorCode, c.code == -1 ? 0 : c.code) << c.what;
        EXPECT_NE(f.diag.Console().find(c.message), std::string::npos) << c.what << "\n" << f.diag.Console();
        if (correction) {
            EXPECT_EQ(correction->correctionSwitch, 0) << c.what;
            EXPECT_FALSE(correction->gridMode);
        }
    }
}

}  // namespace
}  // namespace fluvor
