/*
 * Checks how the surface routing's control values are validated and adjusted. Sub-step bounds in
 * seconds are changed in place so that a whole number of them fills one model sub-step, with a
 * message when a value changes. Values outside the permitted range throw a code after writing a
 * diagnostic, which each case captures with its own writer.
 */
#include "surface/surface_routing_settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "unit/framework/diag_capture.h"

namespace fluvor {
namespace {

TEST(SurfaceRoutingSettings, SubStepBoundsBecomeIntegerFractions) {
    struct Case {
        double interval;
        int subSteps;
        double min, max, newMin, newMax;
        const char* message;  // expected text, "" for none
    };
    // The span is interval * 60 / subSteps seconds, and its quotient by the bound is cut to a
    // whole number. For 700 s, 3600 / 700 = 5.14 gives 5 and so 720 s; for 7 s, 514.3 gives 3600 /
    // 514. A bound longer than the span becomes the span.
    for (const Case& c : std::vector<Case>{
             {60, 1, 10, 700, 10, 720, "longest allowed subtimestep changed from 700 to 720."},
             {60, 1, 4000, 720, 3600, 720, "shortest allowed subtimestep changed from 4000 to 3600."},
             {60, 1, 10, 720, 10, 720, ""},
             {60, 2, 1, 5000, 1, 1800, "changed from 5000 to 1800"},
             {1440, 24, 7, 3600, 3600.0 / 514, 3600, "shortest"}}) {
        test::DiagCapture diag;
        double mn = c.min, mx = c.max;
        AdjustSubStepBounds(diag.writer, c.interval, c.subSteps, mn, mx, "SurfaceRoutingModel");
        EXPECT_DOUBLE_EQ(mn, c.newMin);
        EXPECT_DOUBLE_EQ(mx, c.newMax);
        if (*c.message == '\0') {
            // A bound that already divides the span must produce no output at all.
            EXPECT_EQ(diag.Console(), "");
        } else {
            EXPECT_NE(diag.Console().find(c.message), std::string::npos) << "[" << diag.Console() << "]";
        }
    }
}

TEST(SurfaceRoutingSettings, InvalidValuesAreFatal) {
    struct Case {
        const char* what;
        int code;
        const char* message;
    };
    const auto run = [](const std::string& what, DiagWriter& w) {
        // Both start out valid, so only the value a case replaces can be fatal.
        double mn = 10, mx = 700;
        if (what == "method 0") CheckFlowPathMethod(w, 0, "surface routing model");
        if (what == "method 7") CheckFlowPathMethod(w, 7, "surface routing model");
        if (what == "steps 0") CheckMaxStepsVelocity(w, 0, "SurfaceRoutingModel");
        // The comma keeps the assignment and the call under one if; as two statements, the call
        // would run for every case.
        if (what == "min 0") mn = 0, AdjustSubStepBounds(w, 60, 1, mn, mx, "SurfaceRoutingModel");
        if (what == "max -5") mx = -5, AdjustSubStepBounds(w, 60, 1, mn, mx, "SurfaceRoutingModel");
    };
    for (const Case& c : std::vector<Case>{{"method 0", 10, "invalid method (0) read for surface routing model"},
                                           {"method 7", 10, "invalid method (7)"},
                                           {"steps 0", 17, "maximum iteration steps for velocity (0)"},
                                           {"min 0", 17, "the minimum sub time step (0 s)"},
                                           {"max -5", 17, "the maximum sub time step (-5 s)"}}) {
        test::DiagCapture diag;
        EXPECT_EQ(test::ThrownCode([&] { run(c.what, diag.writer); }), c.code) << c.what;
        EXPECT_NE(diag.Console().find(c.message), std::string::npos) << c.what << ": " << diag.Console();
    }
    test::DiagCapture diag;
    // No expectation is needed: a method from 1 to 6 that threw would end the test as a failure.
    for (int m = 1; m <= 6; ++m) CheckFlowPathMethod(diag.writer, m, "x");
    CheckMaxStepsVelocity(diag.writer, 1, "x");
}

}  // namespace
}  // namespace fluvor
