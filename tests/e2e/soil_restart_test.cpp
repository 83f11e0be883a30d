// Soil columns, runoff concentration and channel routing continue exactly from
// the state they write: the demo basin over 12 hourly steps in one run equals
// 6 steps, the state written at their end (binary double grids and the
// storage content file), read back with readgrid 1 and 6 more steps, byte for
// byte in every state file and in the runoff and discharge rows of the last 6
// steps; with a tracer in the rain also its column stacks (binary, with the
// surface load) and its sub-basin concentrations. Rain in the first hours fills the flow-time queues and the linear
// storages. Evapotranspiration comes from standard grids and the snow,
// canopy and silting-up models are off, so that the run holds only the state
// of the soil, its runoff and the river.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "mpi/demo_basin.h"
#include "support/test_support.h"

namespace fluvor {
namespace {

using test::ScratchDir;

// The demo runs heat transfer, so the soil temperatures are state as well.
// With the surface routing on, the water standing on the land at the split
// is state as well: the grid the routing keeps it in.
const char* const kStateFiles[] = {"theta.stack", "hh.stack",          "hgeo.stack",     "gwstand.asc",
                                   "gwtheta.asc", "gwlevel.asc",       "qb.asc",         "storage_content_0",
                                   "soiltemp.stack", "surfstor.asc"};

void Replace(std::string& text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
}

// The demo basin in dir from startHour to endHour of its first day; with
// restart the soil state is read from state/.
void PrepareRun(const ScratchDir& dir, int startHour, int endHour, bool restart, bool tracer) {
    test::CopyShortDemoBasin(dir, 1, "", true);
    std::string t = test::ReadFile(dir.file("demo.ctl"));
    test::RemoveDemoTracer(dir, t);
    // The soil columns' states alone: the snow layers' restart has a test of
    // its own.
    test::RemoveDemoLayeredSnow(t);
    Replace(t, "DefaultOutputDirectory = output/",
            "WriteDoubleGrids = 1\nInitialStateDirectory = " + std::string(restart ? "state/" : "./") +
                "\nDefaultOutputDirectory = output/");
    Replace(t, "0         # start hour", std::to_string(startHour) + "         # start hour");
    Replace(t, "23      # end hour", std::to_string(endHour) + "      # end hour");
    for (const char* section : {"[interception_model]", "[snow_model]", "[SiltingUpModel]", "[evapotranspiration]"})
        Replace(t, std::string(section) + "\n1         # flow control: on",
                std::string(section) + "\n0         # flow control: off");
    std::string etGrids;
    for (const char* grid : {"pot_transpiration0", "pot_transpiration1", "real_transpiration0", "real_transpiration1",
                             "potential_evaporation", "real_evaporation"})
        etGrids += std::string(grid) + "  " + grid + "  fillcode = 0  readcode = 0  defaultValue = 0  writecode = 0\n";
    if (tracer) {
        test::AddDemoInflowTracer(dir, "0.0");
        etGrids += "concflux_tracer_1_input  concflux_tracer_1_input  fillcode = 0  readcode = 0  defaultValue = 4  "
                   "writecode = 0\n";
        Replace(t, "[substance_transport]\n0         # no tracers",
                "[substance_transport]\n1\nChloride non_radioactive non_evaporating min_conc = 0 max_conc = 100 mg/l "
                "soilini = 2 gwini = 6 statcode = 1001 gridcode = 3 path = trc_ statext = sta gridext = stk");
    }
    test::AddDemoStandardGrids(t, etGrids);
    // The state grids of the soil columns at the end of the run.
    for (const char* name : {"theta.stack\n0\n", "hh.stack\n0\n", "hgeo.stack\n0\n", "gwtheta.asc\n0\n",
                             "gwlevel.asc\n0\n", "soiltemp.stack\n0\n"}) {
        std::string written = name;
        written[written.size() - 2] = '3';
        Replace(t, name, written);
    }
    Replace(t, "gwstand.asc   # groundwater table below the surface, m\n50",
            "gwstand.asc   # groundwater table below the surface, m\n53");
    Replace(t, "qb.asc    # baseflow, mm\n10", "qb.asc    # baseflow, mm\n13");
    Replace(t, "SurfStorSiltingUp  SurfStorSiltingUp  fillcode = 0  readcode = 0  defaultValue = 0  writecode = 0",
            std::string("surfstor.asc  SurfStorSiltingUp  fillcode = 0  readcode = ") + (restart ? "1" : "0") +
                "  defaultValue = 0  writecode = 3");
    if (restart) Replace(t, "0         # readgrid: initial state computed", "1         # readgrid: state read");
    test::WriteFile(dir.file("demo.ctl"), t);

    // Rain over the basin in the first hours.
    std::string rain = test::ReadFile(dir.file("stations/precipitation.dat"));
    for (const char* hour : {"01", "02", "03", "04"})
        Replace(rain, std::string("2025 01 01 ") + hour + " 0.00 0.00 0.00",
                std::string("2025 01 01 ") + hour + " 3.00 4.00 6.00");
    test::WriteFile(dir.file("stations/precipitation.dat"), rain);
}

void RunModel(const ScratchDir& dir) {
    const auto r =
        test::RunCommand(test::ShellQuote(test::ProgramPath("fluvorvzo64")) + " demo.ctl </dev/null", dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.output;
}

// The data rows of a statistics file from the given hour of 1 January on.
std::string RowsFrom(const std::string& text, int hour) {
    std::string rows;
    for (const std::string& line : test::SplitLines(text)) {
        if (line.rfind("2025\t 1\t 1\t", 0) != 0) continue;
        if (std::stoi(line.substr(11, 2)) >= hour) rows += line + "\n";
    }
    return rows;
}

void SplitAndCompare(bool tracer) {
    ScratchDir whole, first, second;
    PrepareRun(whole, 0, 11, false, tracer);
    PrepareRun(first, 0, 5, false, tracer);
    PrepareRun(second, 6, 11, true, tracer);
    RunModel(whole);
    RunModel(first);
    std::filesystem::create_directories(second.path() / "state");
    std::filesystem::copy(second.path() / "grids", second.path() / "state" / "grids",
                          std::filesystem::copy_options::recursive);
    std::vector<std::string> files(std::begin(kStateFiles), std::end(kStateFiles));
    // With the tracer the solute of the water standing on the land as well
    // (the surface routing's grid of it, without the silting-up model).
    if (tracer) {
        files.push_back("trc_chlunsat.stk");
        files.push_back("trc_chlSilti.stk");
    }
    for (const std::string& file : files)
        std::filesystem::copy_file(first.path() / "output" / file, second.path() / "state" / file);
    RunModel(second);

    for (const std::string& file : files) {
        const std::string a = test::ReadFile(whole.file("output/" + file));
        EXPECT_FALSE(a.empty()) << file;
        EXPECT_TRUE(a == test::ReadFile(second.file("output/" + file))) << file;
    }
    std::vector<std::string> series = {"qg.sta", "Qstat.tab"};
    if (tracer) series.push_back("trc_chlunsat.sta");
    for (const std::string& file : series) {
        const std::string a = RowsFrom(test::ReadFile(whole.file("output/" + file)), 6);
        EXPECT_NE(a, "") << file;
        EXPECT_EQ(a, RowsFrom(test::ReadFile(second.file("output/" + file)), 6)) << file;
    }
    if (tracer) {
        // The tracer reached the river: the basin's concentration of the last
        // hour lies between that of the soil water (2) and of the groundwater (6).
        const std::vector<std::string> last =
            test::SplitLines(RowsFrom(test::ReadFile(whole.file("output/trc_chlunsat.sta")), 11));
        ASSERT_FALSE(last.empty());
        std::istringstream fields(last.front());
        double c = 0;
        for (double v; fields >> v;) c = v;
        EXPECT_GT(c, 2.0);
        EXPECT_LT(c, 6.0);
    }
}

TEST(SoilRestart, SplitRunEqualsTheContinuousRunByteForByte) {
    for (const bool tracer : {false, true}) {
        SCOPED_TRACE(tracer ? "with a tracer" : "water only");
        SplitAndCompare(tracer);
    }
}


}  // namespace
}  // namespace fluvor
