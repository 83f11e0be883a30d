// A small basin for the silting-up model: a grid table whose entry 1 is the
// zone grid (sub-basins by row), the grids of the configuration and of the
// models before it, a land-use table with a tilled and an untilled class and
// a soil table of one loam.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "surface/siltingupclass.h"
#include "tables/landuse_table_entry.h"
#include "tables/soil_table_entry.h"
#include "unit/evapo/evapo_grid_fixture.h"

namespace fluvor::test {

inline const std::string kLanduseKeys =
    "RootDist = 1; TReduWet = 0.95; HReduDry = 3.45;\n JulDays = 110 170 250 280;\n"
    " Albedo = 0.25 0.25 0.25 0.25; rsc = 80 60 60 80; LAI = 1 4 4 1; Z0 = 0.1 0.2 0.2 0.1;\n"
    " VCF = 0.5 0.9 0.9 0.5; RootDepth = 0.2 0.6 0.6 0.2; AltDep = 0 0 0 0;\n"
    " SR_ResidCovrg = 0.1 0.1 0.1 0.1;\n";

// The section: method line (empty for none), sub-basin codes and pauses, and
// what follows the read flag.
inline std::string SiltingUpSection(const std::string& methodLine, const std::string& codes, const std::string& pauses,
                                    const std::string& tail = "") {
    return "[SiltingUpModel]\n1 switch\n60 minutes\n" + methodLine + "sdisp.stat 2001 stat\nqdsu.stat 2001 stat\n" +
           "disp.asc\n0\npause.asc\n0\nekin.asc\n0\ntsbb.asc\n0\nqdsu.asc\n0\n" + codes + "\n" + pauses +
           "\n0 read control parameter\n" + tail;
}

struct SiltingUpBasin {
    // rows x cols cells; row r lies in sub-basin ((r - 1) % subbasins) + 1.
    SiltingUpBasin(int rows, int cols, int subbasins, const std::string& control)
        : grids(rows, cols, control), zoneRecords(static_cast<std::size_t>(subbasins) + 1),
          zoneIndex(32767, 0) {
        double** zones = grids.Grid("zones");
        for (int r = 1; r <= rows; ++r)
            for (int c = 1; c <= cols; ++c) zones[r][c] = (r - 1) % subbasins + 1;
        zoneRecords[0] = ZoneSum{0, 0, 0, 0, 0};
        for (int z = 1; z <= subbasins; ++z) {
            zoneRecords[static_cast<std::size_t>(z)] = ZoneSum{0, 0, static_cast<double>(z), 1.0 / subbasins, 0};
            zoneIndex[static_cast<std::size_t>(z)] = z;
        }
        ModuleContext& c = grids.context;
        c.zoneRecords = zoneRecords.data();
        c.zoneIndex = zoneIndex.data();
        c.zoneCount = subbasins;
        c.maxZoneCode = subbasins;
        grids.Add("[elevation_model]", 300);
        grids.Add("landuse1", 1);  // the tilled class
        grids.Add("vegetation_coverage_degree1", 0.3);
        grids.Add("soil_types", 1);
        grids.Add("SurfStorSiltingUp", 0);
        grids.Add("precipitation", 0);

        landuse.emplace_back(2);
        landuse.emplace_back(1);
        landuse.emplace_back(2);
        landuse[1].ReadEntry(nullptr, "1 field { method = VariableDayCount;\n" + kLanduseKeys + " SoilTillage = 100 200 300;\n}\n",
                             "VariableDayCount");
        landuse[2].ReadEntry(nullptr, "2 meadow { method = VariableDayCount;\n" + kLanduseKeys + "}\n", "VariableDayCount");
        c.landuseTable = landuse.data();
        soil.emplace_back(1);
        soil.emplace_back(1);
        soil[1].GrainSizeDist = {0.4, 0.4, 0.2, 0, 0, 0, 0};
        // The parameters of the built-in formulas, for the expressions.
        soil[1].SU_PAR = {0, 65, 12.2, 0.52, -0.64, 0.013, -1.03, 0.7, -0.19, 0, 0};
        c.soilTable = soil.data();
    }

    // Builds the model; the code it throws, -1 when none.
    int Build() {
        int errorCode = 0;
        const int thrown = ThrownCode([&] {
            model = std::make_unique<siltingupclass>(errorCode, grids.context, nullptr, 200, "SiltingUpModel");
        });
        if (thrown == -1 && model) model->SelectWaterInputGrid(false);
        return thrown;
    }

    double** Grid(const std::string& name) { return grids.Grid(name); }

    EvapoGrids grids;
    std::vector<ZoneSum> zoneRecords;
    std::vector<int> zoneIndex;
    std::vector<LanduseTableEntry> landuse;
    std::vector<SoilTableEntry> soil;
    std::unique_ptr<siltingupclass> model;
};

}  // namespace fluvor::test
