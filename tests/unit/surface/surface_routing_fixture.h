// A small basin for the surface routing: the section of a switched-on model,
// the grids it binds, two land uses and one or two sub-basins.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "framework/tracer_settings.h"
#include "framework/zone_sum.h"
#include "surface/surfaceroutingclass.h"
#include "tables/landuse_table_entry.h"
#include "unit/evapo/evapo_grid_fixture.h"
#include "unit/surface/silting_up_fixture.h"

namespace fluvor::test {

// The section of a switched-on model; the tail follows the read flag.
inline std::string Section(int method = 1, double minStep = 60, double maxStep = 720, int maxStepsVelocity = 10,
                           const std::string& tail = "", int flowControl = 1, double maxErrorVelocity = 0.001) {
    std::ostringstream s;
    s << "[SurfaceRoutingModel]\n" << flowControl << " switch\n60 minutes\n" << method << " method\nqdsr.stat 2001 stat\n"
      << "qisr.stat 2001 stat\nqbsr.stat 2001 stat\nqgsr.stat 2001 stat\nvelo.stack\n0\nflux.stack\n0\n"
      << "0.001 maxerr\n10 steps\n" << maxErrorVelocity << " maxerr\n" << maxStepsVelocity << " steps\n" << minStep
      << " min\n" << maxStep << " max\n0.01 depth\n1.0 factor\n0 read control parameter\n" << tail;
    return s.str();
}

// A rows x cols basin of one sub-basin (code 7) on two land uses: a field
// (Strickler 12) and a meadow (table default 10). SplitZones() makes the
// columns from splitColumn on a second sub-basin (code 8).
struct SurfaceBasin {
    explicit SurfaceBasin(const std::string& control, int rows = 2, int cols = 2) : grids(rows, cols, control) {
        grids.Add("[elevation_model]", 300);
        grids.Add("landuse1", 1);
        grids.Add("vegetation_coverage_degree1", 0.3);
        for (const char* name : {"soil_types", "SurfStorSiltingUp", "directflow", "interflow", "river_depth",
                                 "river_width", "river_links"})
            grids.Add(name, 0);
        landuse.emplace_back(2);
        landuse.emplace_back(1);
        landuse.emplace_back(2);
        const std::string& keys = test::kLanduseKeys;
        landuse[1].ReadEntry(nullptr, "1 field { method = VariableDayCount;\n" + keys + " SR_K_ST = 12;\n}\n",
                             "VariableDayCount");
        landuse[2].ReadEntry(nullptr, "2 meadow { method = VariableDayCount;\n" + keys + "}\n", "VariableDayCount");
        grids.context.landuseTable = landuse.data();
        zones[0] = ZoneSum{0, 0, 0, 0, 0};
        zones[1] = ZoneSum{0, 0, 7, 1, 0};
        zones[2] = ZoneSum{0, 0, 8, 0, 0};
        grids.context.zoneRecords = zones;
        grids.zoneIndex.assign(9, 0);
        grids.zoneIndex[7] = 1;
        grids.zoneIndex[8] = 2;
        grids.context.zoneIndex = grids.zoneIndex.data();
        grids.context.maxZoneCode = 8;
        for (int r = 1; r <= rows; ++r)
            for (int c = 1; c <= cols; ++c) grids.Grid("zones")[r][c] = 7;
        // The flow-time set-up appends to the run's log in the working directory.
        previousDir = std::filesystem::current_path();
        std::filesystem::current_path(grids.diag.dir.path());
    }
    ~SurfaceBasin() {
        model.reset();
        std::filesystem::current_path(previousDir);
    }

    void SplitZones(int splitColumn) {
        for (int r = 1; r <= grids.nrows; ++r)
            for (int c = splitColumn; c <= grids.ncols; ++c) grids.Grid("zones")[r][c] = 8;
        zones[1].areaShare = zones[2].areaShare = 0.5;
        grids.context.zoneCount = 2;
    }

    // Land everywhere (no river network), then river cells where listed.
    void Rivers(const std::vector<std::pair<int, int>>& cells) {
        for (const char* name : {"river_depth", "river_width"})
            for (int r = 1; r <= grids.nrows; ++r)
                for (int c = 1; c <= grids.ncols; ++c) grids.Grid(name)[r][c] = -9999;
        for (const auto& [r, c] : cells) grids.Grid("river_depth")[r][c] = grids.Grid("river_width")[r][c] = 1;
    }

    // Builds the model (of class M); the code it throws, -1 when none.
    template <typename M = surfaceroutingclass>
    int Build(int tracers = 0, int subSteps = 1, TracerSpec* specs = nullptr) {
        int errorCode = 0;
        int thrown = test::ThrownCode([&] {
            model = std::make_unique<M>(errorCode, grids.context, nullptr, 200, "SurfaceRoutingModel", subSteps);
        });
        if (thrown != -1) return thrown;
        thrown = test::ThrownCode([&] {
            int code = 0;
            model->CreateTracerGrids(code, tracers, specs, nullptr, 0);
            if (code != 0) throw code;
        });
        return thrown;
    }
    std::string Log() const {
        std::ifstream in(grids.diag.dir.file("modell_0.log"));
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // One model step as the soil model drives it: before each sub-step the
    // surface water is what stayed on the land plus input mm on every cell.
    // Step n (1, 2, ...) is hour n - 1 from 1 June 2001 on.
    void Step(int n, double input, int subSteps = 1) {
        double** store = grids.Grid("SurfStorSiltingUp");
        double** direct = grids.Grid("directflow");
        const int hour = (n - 1) % 24, day = 1 + (n - 1) / 24;
        model->BeginRoutingStep(0, hour, day, 6, 2001, 0);
        for (int k = 1; k <= subSteps; ++k) {
            for (int r = 1; r <= grids.nrows; ++r)
                for (int c = 1; c <= grids.ncols; ++c) direct[r][c] = store[r][c] + input;
            model->RouteSubStep(0, hour, day, 6, 2001, k);
        }
        model->FinishRoutingStep(0, hour, day, 6, 2001, 0);
    }

    EvapoGrids grids;
    ZoneSum zones[3];
    std::vector<LanduseTableEntry> landuse;
    std::unique_ptr<surfaceroutingclass> model;
    std::filesystem::path previousDir;
};

}  // namespace fluvor::test
