// The settings of a run read after the configuration: the spin-up switch, the
// sub-steps of the soil, surface and groundwater models, and the tracers.
#include <gtest/gtest.h>

#include "config/hru_record.h"
#include "config/tracer_ini_class.h"
#include "unit/config/config_fixture.h"

namespace fluvor {
namespace {

using test::ConfigFixture;
using test::ThrownCode;

TEST(RunSettings, SubStepsOfTheSoilSurfaceAndGroundwaterModels) {
    struct Case {
        const char* text;
        int subSteps;
        int code;
    };
    for (const Case c : {Case{"[other]\n1\n", 1, -1}, Case{"[soil_surface_groundwater_substeps]\n4 sub-steps\n", 4, -1},
                         Case{"[soil_surface_groundwater_substeps]\n0\n", 0, -1},
                         Case{"[soil_surface_groundwater_substeps]\nmany\n", 0, 17}}) {
        ConfigFixture f(c.text);
        int subSteps = -1;
        EXPECT_EQ(ThrownCode([&] { subSteps = f.config->ReadGroundwaterSubsteps(); }), c.code) << c.text;
        if (c.code == -1) {
            EXPECT_EQ(subSteps, c.subSteps) << c.text;
        }
    }
}

TEST(RunSettings, SpinUpOffOrMissingReadsNothingMoreAndStartsTheUnitList) {
    for (const char* text : {"[other]\n", "[SpinUp]\n0\nnot read\n"}) {
        ConfigFixture f(text);
        int spinUp = 7, preSpinUp = 7, repeat = 7;
        HRUList units;
        f.config->SetupSpinUp(spinUp, preSpinUp, repeat, units);
        EXPECT_EQ(spinUp, 0);
        EXPECT_EQ(preSpinUp, 0);
        EXPECT_EQ(repeat, 0);
        ASSERT_EQ(units.size(), 1u);
        EXPECT_EQ(units[0]->identifier, 0);
        EXPECT_EQ(units[0]->key, "");
        ClearHRUList(units);
        EXPECT_NE(f.diag.Console().find("Creating HRUs\n"), std::string::npos);
    }
    // A switched-on spin-up is refused rather than run without its units.
    ConfigFixture on("[SpinUp]\n1\n0\n3\n0\n");
    int spinUp = 0, preSpinUp = 0, repeat = 0;
    HRUList units;
    EXPECT_EQ(ThrownCode([&] { on.config->SetupSpinUp(spinUp, preSpinUp, repeat, units); }), 103);
    ClearHRUList(units);
    EXPECT_NE(on.diag.Console().find("the spin-up mode (section [SpinUp]) is not available in this build yet"),
              std::string::npos);
}

TEST(RunSettings, TracerCounts) {
    struct Case {
        const char* text;
        int code;
        const char* message;
    };
    for (const Case c : {
             Case{"[substance_transport]\n0 tracers\n", 0, nullptr},
             Case{"[substance_transport]\n1\nCl_ non_radioactive\n", 103, "(section [substance_transport]) is not "
                                                                         "available in this build yet"},
             Case{"[substance_transport]\n10\n", 58, "not more than 9 tracer species are allowed at one time"},
             Case{"[other]\n0\n", 17, "error in control file, [substance_transport]; (EOF)not found!"},
         }) {
        ConfigFixture f(c.text);
        ModuleContext context;
        context.writer = &f.diag.writer;
        context.controlFilePath = f.path;
        int code = -1;
        int count = -1;
        TracerSpec* specs = reinterpret_cast<TracerSpec*>(&count);
        tracer_ini_class tracers(code, context, count, specs);
        EXPECT_EQ(code, c.code) << c.text;
        EXPECT_EQ(count, 0) << c.text;
        EXPECT_EQ(specs, nullptr) << c.text;
        if (c.message) {
            EXPECT_NE(f.diag.Console().find(c.message), std::string::npos) << f.diag.Console();
        }
        tracers.DeleteModule();
    }
}

}  // namespace
}  // namespace fluvor
