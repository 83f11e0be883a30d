// The surface routing's section of the storage content file: the water in
// transit through the flow-time zones and the linear storages survives a
// restart exactly; a section of another set-up stops the run.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "surface/surfaceroutingclass.h"
#include "unit/surface/surface_routing_fixture.h"

namespace fluvor {
namespace {

using test::Section;
using test::SurfaceBasin;

// A strip of four cells falling to a river cell; flow times 1 to 4 put every
// cell in its own zone, so runoff stays in transit for up to four steps.
struct StateBasin : SurfaceBasin {
    explicit StateBasin(int method = 2) : SurfaceBasin(Section(method), 1, 4) {
        double** z = grids.Grid("[elevation_model]");
        auto& flowTimes = grids.Add("flow_times", 1);
        for (int c = 1; c <= 4; ++c) {
            z[1][c] = 300 - 0.5 * c;
            flowTimes[1][c] = 5 - c;
        }
        Rivers({{1, 4}});
    }
    int Start(int readCode) {
        const int code = Build();
        if (code != -1) return code;
        model->SetDirectRunoffStorageConstants(kd);
        model->SetInterflowStorageConstants(ki);
        return test::ThrownCode([&] { model->ReadStorageContent("storage.txt", readCode); });
    }
    std::string File() const {
        std::ifstream in(grids.diag.dir.file("storage.txt"));
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    double kd[2] = {0, 180};
    double ki[2] = {0, 0};
};

// N steps in one run, and N/2 steps, the section written and read back by a
// new model, and N/2 more: the same runoff to the last digit.
TEST(SurfaceRoutingState, SplitRunEqualsWholeRun) {
    const int n = 8;
    const double rain[n] = {6, 0, 11, 3, 0, 0, 7, 2};
    for (int method : {2, 6}) {
        std::vector<double> whole, split;
        {
            StateBasin b(method);
            ASSERT_EQ(b.Start(0), -1) << b.grids.Console();
            for (int h = 1; h <= n; ++h) {
                b.Step(h, rain[h - 1]);
                whole.push_back(b.model->GetQg()[0][1]);
            }
        }
        {
            StateBasin b(method);
            ASSERT_EQ(b.Start(0), -1) << b.grids.Console();
            for (int h = 1; h <= n / 2; ++h) {
                b.Step(h, rain[h - 1]);
                split.push_back(b.model->GetQg()[0][1]);
            }
            b.model->Shutdown(false);
            // The surface storage belongs to the soil model's state: the grid
            // keeps it here.
            ASSERT_EQ(b.Start(1), -1) << b.grids.Console();
            for (int h = n / 2 + 1; h <= n; ++h) {
                b.Step(h, rain[h - 1]);
                split.push_back(b.model->GetQg()[0][1]);
            }
        }
        EXPECT_GT(whole[n - 1], 0);
        for (int h = 0; h < n; ++h) EXPECT_EQ(whole[h], split[h]) << "method " << method << " step " << h + 1;
    }
}

// Rain on every step keeps water on the land when the run is split, on a
// field whose roughness depends on the velocity: methods 1 to 4 start each
// velocity iteration from the velocity of the step before, which the section
// keeps for them (without it the runoff differs by a few parts in a million).
TEST(SurfaceRoutingState, SplitRunWithWaterOnTheLandEqualsWholeRun) {
    const int n = 6;
    for (int method : {1, 2, 3, 4, 5, 6}) {
        std::vector<double> whole, split;
        for (const bool restart : {false, true}) {
            StateBasin b(method);
            // Residue cover makes the roughness depend on the velocity.
            b.landuse[1].ReadEntry(nullptr,
                                   "1 field { method = VariableDayCount;\n" + test::kLanduseKeys +
                                       " SR_K_ST = 12; SR_cultivation = conserving;\n}\n",
                                   "VariableDayCount");
            ASSERT_EQ(b.Start(0), -1) << b.grids.Console();
            std::vector<double>& out = restart ? split : whole;
            for (int h = 1; h <= n; ++h) {
                if (restart && h == n / 2 + 1) {
                    b.model->Shutdown(false);
                    ASSERT_EQ(b.Start(1), -1) << b.grids.Console();
                }
                b.Step(h, 4.0);
                out.push_back(b.model->GetQg()[0][1]);
            }
        }
        EXPECT_GT(whole[n - 1], 0);
        for (int h = 0; h < n; ++h) EXPECT_EQ(whole[h], split[h]) << "method " << method << " step " << h + 1;
    }
}

// Read code 2 remembers the file and reads nothing (a wrong section does not
// matter), and the section is still written at the end: one tracer block,
// shares in the shortest form.
TEST(SurfaceRoutingState, ReadCodeTwoReadsNothingAndStillWrites) {
    StateBasin b;
    test::WriteFile(b.grids.diag.dir.file("storage.txt"), "[SurfaceRoutingModel]\n5 (number of subasins)\n");
    ASSERT_EQ(b.Start(2), -1) << b.grids.Console();
    b.Step(1, 4);
    b.model->Shutdown(false);
    const std::string file = b.File();
    EXPECT_EQ(file.rfind("[SurfaceRoutingModel]\n1 (number of subasins)\n0 (number of tracers)\n"
                         "60 (timestep in minutes)\n0 (0=runoff, 1...9 = tracers)\n1 4 (zone 1 and maxzeit)\n",
                         0),
              0u)
        << file;
    EXPECT_NE(file.find(" 1 0.25 "), std::string::npos) << file;
    EXPECT_EQ(file.find("1 (0=runoff"), std::string::npos) << file;
}

// A section of another set-up ends the run (71) naming what differs, with the
// run's and the file's value; no file or no section is a warning.
TEST(SurfaceRoutingState, SectionOfAnotherSetUp) {
    std::string written;
    {
        StateBasin b;
        ASSERT_EQ(b.Start(0), -1) << b.grids.Console();
        b.Step(1, 4);
        b.model->Shutdown(false);
        written = b.File();
    }
    auto edited = [&](const std::string& from, const std::string& to) {
        std::string s = written;
        const std::size_t at = s.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? s : s.replace(at, from.size(), to);
    };
    const std::size_t firstRecord = written.find("(zoneFZT_QD");
    const std::size_t lastNumber = written.rfind(' ', firstRecord - 2);
    struct Case {
        const char* what;
        std::string content;
        int code;
        std::string message;
    } cases[] = {
        {"one sub-basin fewer", edited("1 (number of subasins)", "0 (number of subasins)"), 71,
         "number of subbasins in storage.txt:\nvalue in actual control is:   1\nbut value in storage file is: 0"},
        {"another step", edited("60 (timestep in minutes)", "1440 (timestep in minutes)"), 71,
         "reading the time step in minutes in storage.txt:\nvalue in actual control is:   60\nbut value in storage "
         "file is: 1440"},
        {"fewer zones", edited("1 4 (zone 1 and maxzeit)", "1 3 (zone 1 and maxzeit)"), 71,
         "the number of flow-time zones (maxzeit) of sub-basin 1, which follows the time step and the flow times in "
         "storage.txt:\nvalue in actual control is:   4\nbut value in storage file is: 3"},
        {"four numbers", written.substr(0, lastNumber) + " " + written.substr(firstRecord), 71,
         "number of fields for zonal statistics QD in storage.txt:\nvalue in actual control is:   5\nbut value in "
         "storage file is: 4"},
        {"a section written before the step was kept", edited("60 (timestep in minutes)\n", ""), -1, ""},
        {"no section", "[unsatzon_model_v2]\n1 (number of subasins)\n", -1,
         "error locking for the section [SurfaceRoutingModel] in storage.txt"},
        {"no file", "", -1, "error opening storage content file storage.txt"},
    };
    for (const Case& k : cases) {
        StateBasin b;
        if (std::string(k.what) != "no file") test::WriteFile(b.grids.diag.dir.file("storage.txt"), k.content);
        EXPECT_EQ(b.Start(1), k.code) << k.what << b.grids.Console();
        EXPECT_NE(b.grids.Console().find(k.message), std::string::npos) << k.what << b.grids.Console();
    }
}

TEST(SurfaceRoutingState, AnUnwritableFileIsAWriteError) {
    StateBasin b;
    ASSERT_EQ(b.Build(), -1) << b.grids.Console();
    b.model->ReadStorageContent("missing/dir/storage.txt", 0);
    EXPECT_EQ(test::ThrownCode([&] { b.model->Shutdown(false); }), 18);
    EXPECT_NE(b.grids.Console().find("write error"), std::string::npos) << b.grids.Console();
    EXPECT_NE(b.grids.Console().find("missing/dir/storage.txt"), std::string::npos) << b.grids.Console();
}

}  // namespace
}  // namespace fluvor
