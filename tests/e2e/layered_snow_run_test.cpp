// Layered snow on the soil in the real program: the demo basin with heat
// transfer and five snow layers, snow in the frost of the first hours of the
// day and rain on it as it thaws. A run of 12 hours on one thread equals 6
// hours on four threads, the state written at their end (binary double grids
// and stacks), read back with readgrid 1 and 6 more hours, byte for byte in
// the snow-layer stacks, the soil and snow states. Interception, evapotranspiration and silting-up are
// off, so that the run holds only states that are written.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "mpi/demo_basin.h"
#include "mpi/layered_snow_basin.h"
#include "support/test_support.h"

namespace fluvor {
namespace {

using test::ScratchDir;

const char* const kStateFiles[] = {"swes.stack",  "swel.stack",    "tsnow.stack",  "thsnow.stack", "hhsnow.stack",
                                   "hgsnow.stack", "thick.stack",  "dens.stack",   "upper.asc",    "theta.stack",
                                   "hh.stack",     "hgeo.stack",   "gwstand.asc",  "gwtheta.asc",  "gwlevel.asc",
                                   "temper_stack", "ssolid.asc",   "sliquid.asc",  "snowstor.asc", "sday.asc",
                                   "sage.asc",     "qb.asc",       "surfstor.asc", "storage_content_0"};

void Replace(std::string& text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
}

// The demo basin in dir from startHour to endHour of its first day; with
// restart every state is read from state/.
void PrepareRun(const ScratchDir& dir, int startHour, int endHour, bool restart) {
    test::CopyShortDemoBasin(dir, 1, test::LayeredSnowSections(), true);
    std::string t = test::ReadFile(dir.file("demo.ctl"));
    // The restart carries the states listed below, no tracer's.
    test::RemoveDemoTracer(dir, t);
    // The layered snow brings its own heat transfer in place of the demo's.
    test::DropDemoLayeredSnowSections(t);
    Replace(t, "DefaultOutputDirectory = output/",
            "WriteDoubleGrids = 1\nInitialStateDirectory = " + std::string(restart ? "state/" : "./") +
                "\nDefaultOutputDirectory = output/");
    Replace(t, "0         # start hour", std::to_string(startHour) + "         # start hour");
    Replace(t, "23      # end hour", std::to_string(endHour) + "      # end hour");
    for (const char* section : {"[interception_model]", "[SiltingUpModel]", "[evapotranspiration]"})
        Replace(t, std::string(section) + "\n1         # flow control: on",
                std::string(section) + "\n0         # flow control: off");
    std::string etGrids;
    for (const char* grid : {"pot_transpiration0", "pot_transpiration1", "real_transpiration0", "real_transpiration1",
                             "potential_evaporation", "real_evaporation"})
        etGrids += std::string(grid) + "  " + grid + "  fillcode = 0  readcode = 0  defaultValue = 0  writecode = 0\n";
    test::AddDemoStandardGrids(t, etGrids);
    for (const char* name : {"theta.stack\n0\n", "hh.stack\n0\n", "hgeo.stack\n0\n", "gwtheta.asc\n0\n",
                             "gwlevel.asc\n0\n", "ssolid.asc  # solid snow storage\n0\n",
                             "sliquid.asc # liquid snow storage\n0\n", "sday.asc  # snow days\n0\n",
                             "sage.asc  # snow age\n0\n"}) {
        std::string written = name;
        written[written.size() - 2] = '3';
        Replace(t, name, written);
    }
    Replace(t, "gwstand.asc   # groundwater table below the surface, m\n50",
            "gwstand.asc   # groundwater table below the surface, m\n53");
    Replace(t, "qb.asc    # baseflow, mm\n10", "qb.asc    # baseflow, mm\n13");
    Replace(t, "snowstor.asc # total snow storage\n50", "snowstor.asc # total snow storage\n53");
    // The water the surface routing left on the land, which the columns take
    // in the next step.
    Replace(t, "SurfStorSiltingUp  SurfStorSiltingUp  fillcode = 0  readcode = 0  defaultValue = 0  writecode = 0",
            std::string("surfstor.asc  SurfStorSiltingUp  fillcode = 0  readcode = ") + (restart ? "1" : "0") +
                "  defaultValue = 0  writecode = 3");
    if (restart) {
        Replace(t, "0         # readgrid: initial state computed", "1         # readgrid: state read");
        Replace(t, "0         # start without snow", "1         # snow storages read");
    }
    test::WriteFile(dir.file("demo.ctl"), t);

    test::WriteSnowThenThaw(dir);
}

test::RunResult RunProgram(const ScratchDir& dir, int threads) {
    return test::RunCommand("OMP_NUM_THREADS=" + std::to_string(threads) + " " +
                                test::ShellQuote(test::ProgramPath("fluvorvzo64")) + " demo.ctl </dev/null",
                            dir.path());
}

void RunModel(const ScratchDir& dir, int threads = 1) {
    const auto r = RunProgram(dir, threads);
    ASSERT_EQ(r.exitCode, 0) << r.output;
}

TEST(LayeredSnowRun, SplitRunEqualsTheContinuousRunByteForByte) {
    ScratchDir whole, first, second;
    PrepareRun(whole, 0, 11, false);
    PrepareRun(first, 0, 5, false);
    PrepareRun(second, 6, 11, true);
    RunModel(whole, 1);
    RunModel(first, 4);
    // The first half ends with snow on the cells: the solid storage grid
    // (binary doubles after its header) holds tens of millimetres.
    const std::string solid = test::ReadFile(first.file("output/ssolid.asc"));
    int snowy = 0;
    for (std::size_t at = 8 * 8; at + 8 <= solid.size(); at += 8) {
        double v;
        std::memcpy(&v, solid.data() + at, 8);
        if (v > 10 && v < 1000) ++snowy;
    }
    EXPECT_GT(snowy, 100);
    std::filesystem::create_directories(second.path() / "state");
    std::filesystem::copy(second.path() / "grids", second.path() / "state" / "grids",
                          std::filesystem::copy_options::recursive);
    for (const char* file : kStateFiles)
        std::filesystem::copy_file(first.path() / "output" / file, second.path() / "state" / file);
    RunModel(second);
    for (const char* file : kStateFiles) {
        const std::string a = test::ReadFile(whole.file(std::string("output/") + file));
        EXPECT_FALSE(a.empty()) << file;
        EXPECT_TRUE(a == test::ReadFile(second.file(std::string("output/") + file))) << file;
    }

    // A stored upper index beyond the stacks' levels (here S + 5) is refused
    // naming the cell, before any step.
    std::string upper = test::ReadFile(first.file("output/upper.asc"));
    std::size_t cell = 0;
    for (std::size_t at = upper.size() - 8; at >= 12 * 8 && cell == 0; at -= 8) {
        double v;
        std::memcpy(&v, upper.data() + at, 8);
        if (v >= 1 && v <= 6) cell = at;
    }
    ASSERT_NE(cell, 0u);
    const double beyond = 10;
    std::memcpy(upper.data() + cell, &beyond, 8);
    test::WriteFile(second.file("state/upper.asc"), upper);
    const auto r = RunProgram(second, 1);
    EXPECT_EQ(r.exitCode, 13) << r.output;
    EXPECT_NE(r.output.find("upperIndexSnow at row "), std::string::npos) << r.output;
}

// The snow model's energy balance with layered snow, the demo's other models
// on: snow falls in the frost of the first hours and lies through the thaw,
// the pack meeting the balance's surface. The run ends well, with snow in the
// stacks, and one thread and four write the same stacks and snow storages.
TEST(LayeredSnowRun, EnergyBalanceRunsWithLayeredSnowAlikeOnOneAndFourThreads) {
    ScratchDir one, four;
    for (const ScratchDir* dir : {&one, &four}) {
        test::CopyShortDemoBasin(*dir, 1, test::LayeredSnowSections(), true);
        std::string t = test::ReadFile(dir->file("demo.ctl"));
        test::DropDemoLayeredSnowSections(t);
        Replace(t, "1         # method: temperature index", "5         # method: energy balance");
        Replace(t, "ssolid.asc  # solid snow storage\n0\n", "ssolid.asc  # solid snow storage\n3\n");
        Replace(t, "0         # start without snow\n",
                "0         # start without snow\n"
                "snowtemp.asc\n0\nsnowtemp.sta 0\nsurftemp.asc\n0\nsurftemp.sta 0\n"
                "inmass.asc\n0\ninmass.sta 0\nmobmass.asc\n0\nmobmass.sta 0\ndepo.asc\n0\ndepo.sta 0\n"
                "55\n1\n30\n0.01\n1     # LWINcorr\n1     # LWOUTcorr\n1     # EnBalScaling\n");
        Replace(t, "23      # end hour", "11      # end hour");
        Replace(t, "DefaultOutputDirectory = output/", "WriteDoubleGrids = 1\nDefaultOutputDirectory = output/");
        test::WriteFile(dir->file("demo.ctl"), t);
        test::WriteSnowThenThaw(*dir);
    }
    const auto a = RunProgram(one, 1);
    ASSERT_EQ(a.exitCode, 0) << a.output;
    const auto b = RunProgram(four, 4);
    ASSERT_EQ(b.exitCode, 0) << b.output;
    for (const char* file : {"swes.stack", "swel.stack", "tsnow.stack", "thick.stack", "upper.asc", "ssolid.asc"}) {
        const std::string x = test::ReadFile(one.file(std::string("output/") + file));
        EXPECT_FALSE(x.empty()) << file;
        EXPECT_TRUE(x == test::ReadFile(four.file(std::string("output/") + file))) << file;
    }
    // Snow lies in the stacks at the end: some cells' uppermost layer is one
    // of the five (the grid in binary doubles after its header).
    const std::string upper = test::ReadFile(one.file("output/upper.asc"));
    int snowy = 0;
    for (std::size_t at = 8 * 8; at + 8 <= upper.size(); at += 8) {
        double v;
        std::memcpy(&v, upper.data() + at, 8);
        snowy += v >= 1 && v <= 5;
    }
    EXPECT_GT(snowy, 10);
}

}  // namespace
}  // namespace fluvor
