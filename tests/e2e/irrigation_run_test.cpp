// The irrigation model in a run of the demo basin with the soil model on.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "mpi/demo_basin.h"
#include "mpi/demo_irrigation.h"
#include "support/soil_model_demo.h"
#include "support/test_support.h"

namespace fluvor {
namespace {

using test::ScratchDir;

TEST(IrrigationRun, SwitchedOnWithoutRoutingEndsWith60) {
    // Irrigation was the last model present only as its section; it runs now,
    // and without the routing it has no river to take its water from.
    ScratchDir dir;
    test::CopyShortDemoBasin(dir, 1);
    std::string control = test::WithSoilModel(test::ReadFile(dir.file("demo.ctl")), "40 50");
    ASSERT_FALSE(control.empty());
    test::SwitchOnDemoIrrigation(dir, control, "irr_gw.sta 2\nirr_sw.sta 2\n", "1\n10 drip 3 2 100 50\n",
                                 [](int) { return 10; });
    const auto r = test::RunCommand(test::ShellQuote(test::ProgramPath("fluvorvzo64")) + " demo.ctl </dev/null",
                                    dir.path());
    EXPECT_EQ(r.exitCode, 60) << r.output;
    const std::string log = r.output + test::ReadFile(dir.file("modell_0.log"));
    EXPECT_NE(log.find("if irrigation is modelled, also routing has to be modelled!\n(Adress of array "
                            "maxirrig[] is NULL"),
              std::string::npos)
        << log;
    EXPECT_EQ(r.output.find("reached end of simulation"), std::string::npos);
}

// Rule 10 takes river water, rule 20 groundwater, both 1 January; the soil
// model and the routing run. The water reaches the cells, and four threads
// write what one writes.
TEST(IrrigationRun, BothOriginsIrrigateAndFourThreadsWriteWhatOneWrites) {
    std::string files[2];
    for (const int threads : {1, 4}) {
        ScratchDir dir;
        test::CopyShortDemoBasin(dir, 1, "", true);
        test::SwitchOnDemoIrrigation(dir, test::ReadFile(dir.file("demo.ctl")), "irr_gw.sta 2001\nirr_sw.sta 2001\n",
                                     "2\n10 river 1 2 0 0 1 1 1 24\n20 well 1 1 0 0 1 1 1 48\n",
                                     [](int n) { return n % 3 != 0 ? 10 : 20; });
        const auto r = test::RunCommand("OMP_NUM_THREADS=" + std::to_string(threads) + " " +
                                            test::ShellQuote(test::ProgramPath("fluvorvzo64")) + " demo.ctl </dev/null",
                                        dir.path());
        ASSERT_EQ(r.exitCode, 0) << r.output;
        std::string& all = files[threads == 1 ? 0 : 1];
        for (const char* file : {"output/irr_sw.sta", "output/irr_gw.sta", "output/precip.sta", "output/Qstat.tab"})
            all += test::ReadFile(dir.file(file));
        // The domain mean (last column) of each origin is above 0 in some step.
        for (const char* file : {"output/irr_sw.sta", "output/irr_gw.sta"}) {
            double total = 0;
            const auto lines = test::SplitLines(test::ReadFile(dir.file(file)));
            for (std::size_t k = 3; k < lines.size(); ++k) {
                const auto tab = lines[k].rfind('\t');
                if (tab != std::string::npos) total += std::atof(lines[k].c_str() + tab + 1);
            }
            EXPECT_GT(total, 0) << file;
        }
    }
    EXPECT_EQ(files[0], files[1]);
}

}  // namespace
}  // namespace fluvor
