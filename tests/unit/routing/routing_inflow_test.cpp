#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.h"
#include "unit/routing/routing_fixture.h"

namespace fluvor {
namespace {

using test::ChannelValues;
using test::RoutingFixture;
using test::ThrownCode;

const std::string kHead = "1 routing\n60 minutes\n1 1000 20 1 qmin qmax intervals subintervals\n";
// A short inflow channel of 10 km2.
const std::string kInflowChannel = ChannelValues(1, 10, 50, 2, 30, 20, 0.001, 2000, 10);

// Rows for hours 0..hours-1 of the run from the first of January 2025; the second value
// column (column 6 with the date columns) is the inflow, the first a decoy.
std::string InflowFile(int hours, double q, int skipHour = -1, int missingHour = -1) {
    std::string text = "inflow into the uppermost channel\nYY MM DD HH decoy Q\n";
    for (int h = 0; h < hours; ++h) {
        if (h == skipHour) continue;
        text += "2025 1 " + std::to_string(1 + h / 24) + " " + std::to_string(h % 24) + " 99 " + (h == missingHour ? "-9999" : std::to_string(q)) + "\n";
    }
    return text;
}

struct InflowRun {
    RoutingFixture f{{5}, {10}};
    int code = 0;
    int failedStep = -1;

    // Builds with the file and routes steps; the code it ends with.
    InflowRun(const std::string& fileText, int steps, const std::string& name = "inflow.txt") {
        const std::string path = f.diag.dir.file(name);
        if (!fileText.empty()) test::WriteFile(f.diag.dir.file("inflow.txt"), fileText);
        code = f.Build(kHead, "TG 5 (AE=10, AD=1)\nZL 1 (mode= extern file= " + path + " row= 1 column= 6) " + kInflowChannel + "\n");
        if (code != 0) return;
        f.Start();
        for (int n = 0; n < steps; ++n) {
            try {
                f.Step(n);
            } catch (int thrown) {
                code = thrown;
                failedStep = n;
                return;
            }
        }
    }
    double StepInflow() const { return f.model->StepFlows[0][1 + 1]; }
};

TEST(RoutingInflow, FileInflowReachesTheOutletAsItsDischarge) {
    InflowRun run(InflowFile(48, 1.0), 48);
    ASSERT_EQ(run.code, 0) << run.f.diag.Console();
    // 1 m3/s for an hour over 10 km2, as mm.
    const double mm = 1.0 * 3600 / 10e6 * 1000;
    EXPECT_DOUBLE_EQ(run.StepInflow(), mm);
    // Steady state: the sub-basin without runoff of its own passes 1 m3/s.
    EXPECT_NEAR(run.f.Outflow(5) * 10e6 / 1000 / 3600, 1.0, 1e-9);
}

// A spin-up's next pass reads the inflow file from the start date again:
// the pass that went on with the next day's row ended with 36. Each pass
// takes the inflow of its own hour.
TEST(RoutingInflow, ASpinUpPassReadsTheFileFromTheStartAgain) {
    std::string text = "inflow into the uppermost channel\nYY MM DD HH decoy Q\n";
    for (int h = 0; h < 48; ++h) text += "2025 1 " + std::to_string(1 + h / 24) + " " + std::to_string(h % 24) + " 99 " + std::to_string(1 + h) + "\n";
    InflowRun run(text, 24);
    ASSERT_EQ(run.code, 0) << run.f.diag.Console();
    const double mm = 1.0 * 3600 / 10e6 * 1000;
    EXPECT_DOUBLE_EQ(run.StepInflow(), 24 * mm);
    run.f.model->RewindDatedInputs();
    for (int n = 0; n < 3; ++n) {
        EXPECT_EQ(ThrownCode([&] { run.f.Step(n); }), -1) << run.f.diag.Console();
        EXPECT_DOUBLE_EQ(run.StepInflow(), (1 + n) * mm) << n;
    }
}

TEST(RoutingInflow, ModeAndFileNameEndAtACommaOrTheEntrysBracket) {
    // The entry of InflowRun written with a comma after every option, with and
    // without blanks, and with the file name last before the bracket.
    const double mm = 1.0 * 3600 / 10e6 * 1000;
    for (const std::string form : {"ZL 1 (mode = extern, file = PATH, row = 1, column = 6) ",
                                   "ZL 1 (mode=extern,file=PATH,row=1,column=6) ",
                                   "ZL 1 (mode = extern) (file = PATH) (row = 1, column = 6) "}) {
        RoutingFixture f({5}, {10});
        const std::string path = f.diag.dir.file("inflow.txt");
        test::WriteFile(path, InflowFile(2, 1.0));
        std::string entry = form;
        entry.replace(entry.find("PATH"), 4, path);
        ASSERT_EQ(f.Build(kHead, "TG 5 (AE=10, AD=1)\n" + entry + kInflowChannel + "\n"), 0)
            << form << "\n" << f.diag.Console();
        f.Start();
        f.Step(0);
        EXPECT_DOUBLE_EQ(f.model->StepFlows[0][2], mm) << form;
    }
    // A constant inflow: the mode word ends at its comma.
    RoutingFixture f({5}, {10});
    ASSERT_EQ(f.Build(kHead, "TG 5 (AE=10, AD=1)\nZL 1 (mode = constant, q = 2.5) " + kInflowChannel + "\n"), 0)
        << f.diag.Console();
    EXPECT_EQ(f.Element(1).inflowConstant[1], 2.5);
}

TEST(RoutingInflow, FileFaultsEndTheRunWithTheirCodes) {
    struct Case {
        std::string name;
        std::string file;
        int steps;
        int code;
        int failedStep;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"gap in the dates", InflowFile(10, 1.0, 4), 10, 36, 4, "error comparing dates in "},
        {"one row short", InflowFile(9, 1.0), 10, 39, 9, "reached end of file!"},
        {"file ends at the last step", InflowFile(10, 1.0), 10, 0, -1, ""},
        {"missing file", "", 1, 37, -1, "error opening "},
        {"start date absent", "YY MM DD HH decoy Q\n2024 1 1 0 1 1\n", 1, 38, -1, "not found (search started at row 1)"},
        {"too few columns", "YY MM DD HH Q\n2025 1 1 0 1\n", 1, 38, -1, "there is not the required number of columns"},
    };
    for (const Case& c : cases) {
        InflowRun run(c.file, c.steps);
        EXPECT_EQ(run.code, c.code) << c.name << run.f.diag.Console();
        EXPECT_EQ(run.failedStep, c.failedStep) << c.name;
        EXPECT_NE(run.f.diag.Console().find(c.message), std::string::npos) << c.name << run.f.diag.Console();
    }
}

TEST(RoutingInflow, MissingValueIsNoInflow) {
    InflowRun run(InflowFile(10, 1.0, -1, 2), 3);
    ASSERT_EQ(run.code, 0) << run.f.diag.Console();
    EXPECT_EQ(run.StepInflow(), 0.0);
}

}  // namespace
}  // namespace fluvor
