// A small basin for constructing the unsaturated zone model in a test: the
// grids of the configuration and of the neighbouring models registered by
// name, a soil table of van Genuchten loams, and the text of an
// [unsatzon_model] section whose rows a test may change one by one.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tables/soil_table_entry.h"
#include "unit/evapo/evapo_grid_fixture.h"
#include "unsatzone/unsatzonmodellklasse.h"

namespace fluvor::test {

// Carsel and Parrish (1988), loam: theta_r, theta_s, alpha (1/m), n, Ks (m/s).
struct VanGenuchten {
    double thetaRes = 0.078, thetaSat = 0.43, alpha = 3.6, n = 1.56, ksat = 2.889e-6;
    double Theta(double suction) const {
        const double m = 1 - 1 / n;
        return thetaRes + (thetaSat - thetaRes) * std::pow(1 + std::pow(alpha * suction, n), -m);
    }
};

inline std::string SoilBlock(int code, int layers, double thickness, const VanGenuchten& vg = {},
                             const std::string& extra = "") {
    return std::to_string(code) + " loam { method = MultipleHorizons; layers = " + std::to_string(layers) +
           "; ksat = " + std::to_string(vg.ksat) + "; theta_sat = " + std::to_string(vg.thetaSat) +
           "; theta_res = " + std::to_string(vg.thetaRes) + "; alpha = " + std::to_string(vg.alpha) +
           "; Par_n = " + std::to_string(vg.n) + "; thickness = " + std::to_string(thickness) + ";" + extra + " }\n";
}

// The rows of [unsatzon_model] after the switch and the interval, by name.
struct SoilSection {
    std::map<std::string, std::string> row = {{"method", "2"},       {"swi", "0"},       {"pond", "0"},
                                              {"drain", "0"},        {"clay", "0"},      {"kclay", "1e-8"},
                                              {"ini", "2"},          {"control", "0 0"}, {"codes", "1"},
                                              {"readgrid", "0"},     {"storage", "storage.ftz"}};
    std::vector<std::string> parameters = {"1", "1", "1", "0.5", "0.1", "0.2"};
    std::string qbottom = "qbot.txt";
    std::string tail;  // rows 82..85 and anything after

    std::string Text(int flowControl = 1, int minutes = 60) const {
        std::string t = "[unsatzon_model]\n" + std::to_string(flowControl) + " switch\n" + std::to_string(minutes) +
                        " minutes\n";
        for (const char* key : {"method", "swi", "pond", "drain", "clay", "kclay", "ini"})
            t += row.at(key) + " " + key + "\n";
        for (const char* stat : {"qdrain", "gwstand", "gwn", "sb1", "sb2", "root", "infex", "pond", "qd", "qi", "qb",
                                 "qg", "gwin", "gwex", "macro", "infilt"})
            t += std::string(stat) + ".stat 0\n";
        for (const char* grid : {"sb05", "sb1", "wurz", "theta", "hh", "hgeo", "qunten", "gwstand", "gwtheta", "gwn",
                                 "gwlevel", "qdrain", "satt", "infex", "qd", "qi", "deltagw", "gwin", "gwex", "pond",
                                 "uprise", "percol", "macro", "irrig"})
            t += std::string(grid) + ".asc\n0\n";
        t += row.at("control") + " control point\n";
        t += qbottom + "\ntheta.txt\nhhyd.txt\nother.txt\netr.txt\ninterflow.txt\n";
        t += row.at("codes") + "\n";
        for (const std::string& p : parameters) t += p + "\n";
        t += row.at("readgrid") + " readgrid\n" + row.at("storage") + "\n" + tail;
        return t;
    }
};

// The water of a cell's column (mm, soil type 1's layers) less what the
// solver booked as clipped: the store a column water balance compares.
inline double ColumnWater(unsatzonmodellklasse& m, int r, int c) {
    double s = 0;
    const SoilTableEntry& soil = m.soilTable[1];
    for (int k = 1; k <= m.layerCount; ++k)
        s += m.theta.stack[r][c][k] * soil.thickness[static_cast<std::size_t>(k)] * 1000;
    return s - m.balance.grid[r][c];
}

// [heat_transfer] on with the given method and the defaults of the heat
// tests: a freezing factor of 1.22, a layer counting as thawed with half of
// its water unfrozen, heat steps of 60 s to longestStep, n-factors of 1.
inline std::string HeatTransferSection(int method, double longestStep) {
    std::string t = "[heat_transfer]\n1\n" + std::to_string(method) + " method\n0\n0\n";
    for (const char* v : {"12", "-0.007", "800", "1500", "0.58", "1e-10", "0.5562", "2.33", "4187", "1940", "2090",
                          "334000", "1000", "1.22", "0.5", "60"})
        t += std::string(v) + "\n";
    t += std::to_string(longestStep) + "\n1\n1\n";
    return t + "temperature.txt\ntemper.stat 0\ntemper_stack\n0\nthawdepth\n0\nse_stack\n0\n";
}

// What the evapotranspiration model does at the start of every step: the real
// evapotranspiration grids start at 0 and the soil's sub-steps add to them.
inline void ClearRealEvapotranspiration(unsatzonmodellklasse& m) {
    for (int r = m.firstOwnRow; r <= m.lastOwnRow; ++r)
        for (int c = 1; c <= m.ncols; ++c) {
            for (double** g : m.realTranspiration)
                if (g) g[r][c] = 0;
            m.realEvaporation[r][c] = 0;
        }
}

// nrows x ncols cells, every cell in sub-basin 1 unless codes are given.
struct SoilBasin {
    SoilBasin(int nrowsIn, int ncolsIn, const std::string& controlText, const std::vector<std::string>& soilBlocks,
              const std::vector<double>& subbasinCodes = {})
        : grids(nrowsIn, ncolsIn, controlText) {
        previousDir = std::filesystem::current_path();
        std::filesystem::current_path(grids.diag.dir.path());
        elevation = &grids.Add("[elevation_model]", 500.0);
        TestGrid& zones = grids.Add("zonegrid_soilmodel", 1.0);
        for (int r = 1; r <= nrowsIn; ++r)
            for (int c = 1; c <= ncolsIn; ++c)
                if (!subbasinCodes.empty()) zones[r][c] = subbasinCodes[static_cast<std::size_t>((r - 1) * ncolsIn + c - 1)];
        for (const char* base : {"landuse", "vegetation_coverage_degree", "leaf_area_index", "SurfaceCanopyResistance",
                                 "SurfaceIntercepResistance", "RoughnessLength"})
            grids.Add(std::string(base) + "1", 1.0);
        root = &grids.Add("root_depth1", 0.3);
        for (const char* base : {"pot_transpiration", "real_transpiration"})
            for (int l = 0; l <= 1; ++l) grids.Add(base + std::to_string(l), 0.0);
        for (const char* name : {"SurfaceEvaporationResistance", "albedo", "potential_evaporation", "real_evaporation"})
            grids.Add(name, 0.0);
        slope = &grids.Add("slope_angle", 45.0);
        grids.Add("soil_types", 1.0);
        grids.Add("precipitation", 0.0);
        soil.emplace_back(static_cast<int>(soilBlocks.size()));
        for (std::size_t k = 0; k < soilBlocks.size(); ++k) {
            soil.emplace_back(static_cast<int>(k) + 1);
            soil.back().ReadEntry(&grids.diag.writer, soilBlocks[k], "MultipleHorizons");
        }
        soil[0].layerCount = soil[1].layerCount;
        grids.context.soilTable = soil.data();
        grids.context.sectionName = "unsatzon_model";
        grids.context.xll = 1000;
        grids.context.yll = 2000;
    }
    ~SoilBasin() { std::filesystem::current_path(previousDir); }

    std::unique_ptr<unsatzonmodellklasse> Make(int& errorCode, int subSteps = 1) {
        return std::make_unique<unsatzonmodellklasse>(errorCode, grids.context, nullptr, 0, "unsatzon_model",
                                                      nullptr, nullptr, nullptr, subSteps);
    }
    // The code a failing construction throws (and leaves in errorCode).
    int FailureCode() {
        int errorCode = 0;
        int thrown = 0;
        try {
            Make(errorCode);
        } catch (int code) {
            thrown = code;
        }
        EXPECT_EQ(thrown, errorCode);
        return thrown;
    }
    std::string Console() const { return grids.Console(); }
    std::string File(const std::string& name) const { return ReadFile(grids.diag.dir.file(name)); }
    double*** Stack(const std::string& name) {
        for (int i = 1; i < GridTable::kFull; ++i)
            if (grids.table[i].gridName && *grids.table[i].gridName == name) return grids.table[i].stack;
        return nullptr;
    }

    EvapoGrids grids;
    std::vector<SoilTableEntry> soil;
    TestGrid* elevation = nullptr;
    TestGrid* root = nullptr;
    TestGrid* slope = nullptr;
    std::filesystem::path previousDir;
};

}  // namespace fluvor::test
