// The settings of a run read after the configuration: the spin-up switch, the
// sub-steps of the soil, surface and groundwater models, and the tracers.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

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
    // A missing section means 1 sub-step, text after the number is ignored, and 0 is passed on as
    // it stands. Only a value that is no number throws.
    for (const Case c : {Case{"[other]\n1\n", 1, -1}, Case{"[soil_surface_groundwater_substeps]\n4 sub-steps\n", 4, -1},
                         Case{"[soil_surface_groundwater_substeps]\n0\n", 0, -1},
                         Case{"[soil_surface_groundwater_substeps]\nmany\n", 0, 17}}) {
        ConfigFixture f(c.text);
        // Differs from the results expected of a successful read, so a value that was never
        // assigned would show.
        int subSteps = -1;
        EXPECT_EQ(ThrownCode([&] { subSteps = f.config->ReadGroundwaterSubsteps(); }), c.code) << c.text;
        if (c.code == -1) {
            EXPECT_EQ(subSteps, c.subSteps) << c.text;
        }
    }
}

TEST(RunSettings, SpinUpOffOrMissingReadsNothingMoreAndStartsTheUnitList) {
    // The second text has the section but switches it off; the line after the 0 would be no valid
    // number if it were read.
    for (const char* text : {"[other]\n", "[SpinUp]\n0\nnot read\n"}) {
        ConfigFixture f(text);
        // Starts at 7 so that the zeros below prove the call has set all three.
        int spinUp = 7, preSpinUp = 7, repeat = 7;
        HRUList units;
        f.config->SetupSpinUp(spinUp, preSpinUp, repeat, units);
        EXPECT_EQ(spinUp, 0);
        EXPECT_EQ(preSpinUp, 0);
        EXPECT_EQ(repeat, 0);
        // Must hold before units[0] is used. Even without a spin-up the list gets its first entry.
        ASSERT_EQ(units.size(), 1u);
        EXPECT_EQ(units[0]->identifier, 0);
        EXPECT_EQ(units[0]->key, "");
        // Has to come after the last use of units[0].
        ClearHRUList(units);
        EXPECT_NE(f.diag.Console().find("Creating HRUs\n"), std::string::npos);
    }
}

// Reads the section of the text with tracer_ini_class; returns its code.
struct TracerRead {
    // Does the whole read while constructing, so a test only looks at code, count and specs
    // afterwards. Errors arrive in code and not as an exception, which is what lets the error
    // tests build this object for bad input too.
    explicit TracerRead(const std::string& text) : f(text) {
        ModuleContext context;
        context.writer = &f.diag.writer;
        context.controlFilePath = f.path;
        tracers = std::make_unique<tracer_ini_class>(code, context, count, specs);
    }
    // Runs while the members still exist: the body of a destructor comes before their destruction.
    // It is also reached after a failed read, so DeleteModule has to cope with that.
    ~TracerRead() { tracers->DeleteModule(); }
    // Declared first and so destroyed last: the context given to tracers points to the writer in
    // here.
    ConfigFixture f;
    int code = -1;
    int count = -1;
    // The first tracer is at index 1. The tests use the entries only while this object lives,
    // before DeleteModule is called.
    TracerSpec* specs = nullptr;
    std::unique_ptr<tracer_ini_class> tracers;
};

constexpr const char* kChloride =
    "Chloride non_radioactive non_evaporating min_conc = 0 max_conc = 100 mg/l soilini = 5 gwini = 10 "
    "statcode = 2001 gridcode = 3 path = out/ statext = sta gridext = grd\n";

TEST(RunSettings, TracerLinesGiveTheirSettings) {
    // The second tracer varies the form: a unit in other letter case, a tab between two settings,
    // a negative and a broken number.
    TracerRead r(std::string("[substance_transport]\n2 tracers\n") + kChloride +
                 "Na radioactive half_time = 12.5 d evaporating min_conc = -1.5 max_conc = 3 Kg/Kg\tsoilini = 0.25 "
                 "gwini = 7 statcode = 4001 gridcode = 12 path = res/ statext = stx gridext = asc\n");
    ASSERT_EQ(r.code, 0) << r.f.diag.Console();
    ASSERT_EQ(r.count, 2);
    // The name is cut to three lower-case letters, and a shorter one is filled up with "_", as
    // "na_" below shows. A tracer that isn't radioactive has -9999 as its half time.
    const TracerSpec& cl = r.specs[1];
    EXPECT_EQ(cl.name, "chl");
    EXPECT_EQ(cl.radioactive, 0);
    EXPECT_EQ(cl.halfTime, -9999);
    EXPECT_EQ(cl.evaporating, 0);
    // The number is kept as written; mg/l causes no conversion here.
    EXPECT_EQ(cl.maxConc, 100);
    EXPECT_EQ(cl.soilIni, 5);
    EXPECT_EQ(cl.gwIni, 10);
    EXPECT_EQ(cl.statCode, 2001);
    EXPECT_EQ(cl.gridCode, 3);
    // Joined so that one comparison covers three settings.
    EXPECT_EQ(cl.path + cl.statExt + cl.gridExt, "out/stagrd");
    const TracerSpec& na = r.specs[2];
    EXPECT_EQ(na.name, "na_");
    EXPECT_EQ(na.radioactive, 1);
    EXPECT_EQ(na.halfTime, 12.5);
    EXPECT_EQ(na.evaporating, 1);
    EXPECT_EQ(na.minConc, -1.5);
    EXPECT_EQ(na.maxConc, 3);
    EXPECT_EQ(na.soilIni, 0.25);
    EXPECT_EQ(na.statCode, 4001);
    EXPECT_EQ(na.path + na.statExt + na.gridExt, "res/stxasc");
    const std::string console = r.f.diag.Console();
    EXPECT_NE(console.find("reading parameters for tracer 2 ...\ndone.\n"), std::string::npos) << console;
}

TEST(RunSettings, TracerSectionErrors) {
    // All settings that follow the two key words, so that a case can go wrong in just one place.
    const std::string tail = " min_conc = 0 max_conc = 1 g/l soilini = 0 gwini = 0 statcode = 0 gridcode = 0 "
                             "path = p/ statext = s gridext = g\n";
    const std::string plain = "x non_radioactive non_evaporating";
    struct Case {
        std::string body;
        int code;
        std::string message;
    };
    // No tracers is valid, more than 9 are not. Chloride and chlorine clash because both are cut
    // to "chl". The cases that stop early may leave out later settings, as the first error ends
    // the reading.
    for (const Case& c : std::vector<Case>{
             {"0 tracers\n", 0, ""},
             {"10\n", 58, "not more than 9 tracer species are allowed at one time"},
             {"2\nChloride non_radioactive non_evaporating" + tail + "chlorine non_radioactive non_evaporating" + tail,
              59, "substance #2 and substance #1 have the same\nfirst 3 chars (lowercase) in its name (chl <-> chl)"},
             {"1\nx non_evaporating" + tail, 56,
              "error reading parameters for tracer 1:\n need a key word \"radioactive\" or \"non_radioactive\"\n"
              "(may be, the number of tracers (1) is wrong?"},
             {"1\nx radioactive non_evaporating" + tail, 56, "need a \"half_time = xxxx d\" sequence!"},
             {"1\nx radioactive half_time = 12.5 days non_evaporating" + tail, 56,
              "error reading half_time for tracer 1: no \"d\" for measure found!"},
             {"1\nx radioactive half_time = 0 d non_evaporating" + tail, 56,
              "error in half_time for tracer 1: must be greater than 0!"},
             {"1\nx non_radioactive" + tail, 56, "need a key word \"evaporating\" or \"non_evaporating\""},
             {"1\n" + plain + " max_conc = 1 soilini = 0", 56,
              "error reading parameters for tracer 1:\nneed a key word \"min_conc = xxxx\""},
             {"1\n" + plain + " min_conc = z max_conc = 1", 56, "error reading min_conc for tracer 1"},
             {"1\n" + plain + " min_conc = 0 max_conc = 3 mol/l soilini = 0", 56,
              "wrong measure (only mg/l, g/l or kg/kg resp. no measure are allowed!)\nread here: mol/l"},
             // A key right after the number is taken as the unit.
             {"1\n" + plain + " min_conc = 0 max_conc = 3 soilini = 0", 56, "read here: soilini"},
             {"1\n" + plain + " min_conc = 0 max_conc = 3 g/l soilini = ? gwini = 0", 56,
              "run.ctl, line 3: [substance_transport]: soilini \"?\" is no number"},
             {"1\n" + plain + tail.substr(0, tail.find(" gridext")), 56,
              "error reading gridext for tracer 1:\nneed a key word \"gridext = xxxx\""},
         }) {
        TracerRead r("[substance_transport]\n" + c.body);
        EXPECT_EQ(r.code, c.code) << c.body << r.f.diag.Console();
        if (!c.message.empty()) {
            EXPECT_NE(r.f.diag.Console().find(c.message), std::string::npos) << r.f.diag.Console();
        }
    }
    // max_conc ending the line counts as kg/kg.
    TracerRead atEnd("[substance_transport]\n1\nx non_radioactive non_evaporating min_conc = 0 soilini = 0 "
                     "gwini = 0 statcode = 0 gridcode = 0 path = p/ statext = s gridext = g max_conc = 3\n");
    EXPECT_EQ(atEnd.code, 0) << atEnd.f.diag.Console();
    EXPECT_EQ(atEnd.specs[1].maxConc, 3);
    // The section is required.
    TracerRead missing("[other]\n0\n");
    // Unlike the sub-steps, the tracers have no default to fall back on when their section is
    // absent.
    EXPECT_EQ(missing.code, 17);
}

}  // namespace
}  // namespace fluvor
