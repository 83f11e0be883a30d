// A small basin for the TOPMODEL soil model: the grids of the configuration
// and of the neighbouring models registered by name, a soil table whose
// drainable porosity the test sets, and the text of a "soil_model" section
// whose parameter rows a test may change one by one.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tables/soil_table_entry.h"
#include "topmodel/bodenmodellklasse.h"
#include "unit/evapo/evapo_grid_fixture.h"

namespace fluvor::test {

// The rows of the section after the switch and the interval.
struct TopmodelSection {
    int method = 1;
    std::string codes = "1";
    // Parameter rows 2 to 15 by name, one column per listed code.
    std::map<std::string, std::string> row = {
        {"m", "0.05"},    {"Tkorr", "1e-8"},    {"Kkorr", "1"},   {"k_ELS_QD", "2"},  {"SHmax", "0"},
        {"k_ELS_QI", "10"}, {"k_ELS_QBB", "100"}, {"alpha", "0"}, {"QBBini", "0"}, {"SUZini", "0"},
        {"SDini", "0"},   {"Pgrenz", "100"}, {"Rrueck", "1"},  {"QDsnow", "0"}};
    int readFlag = 0;
    std::string storage = "storage.txt";
    std::string tail;

    std::string Text(int minutes = 60) const {
        std::string t = "[soil_model]\n1 switch\n" + std::to_string(minutes) + " minutes\n" + std::to_string(method) +
                        " Methode\n";
        for (const char* g : {"sd", "suz", "sif", "sbia", "nfkia", "ssp", "qd", "qi"})
            t += std::string(g) + ".asc\n0\n";
        t += "peak.asc\n";
        for (const char* s : {"qd", "qi", "qb", "qbb", "qg", "sb", "suz", "sif", "sd"})
            t += std::string(s) + ".stat 0\n";
        t += codes + " codes\n";
        // A single value serves every listed column.
        std::istringstream listed(codes);
        int columns = 0;
        for (std::string word; listed >> word;) ++columns;
        for (const char* key : {"m", "Tkorr", "Kkorr", "k_ELS_QD", "SHmax", "k_ELS_QI", "k_ELS_QBB", "alpha",
                                "QBBini", "SUZini", "SDini", "Pgrenz", "Rrueck", "QDsnow"}) {
            const std::string& v = row.at(key);
            std::string line = v;
            if (v.find(' ') == std::string::npos)
                for (int k = 1; k < columns; ++k) line += " " + v;
            t += line + " " + key + "\n";
        }
        t += std::to_string(readFlag) + " read flag\n" + storage + "\n" + tail;
        return t;
    }
};

// nrows x ncols cells; sub-basin codes row by row (all 1 when empty).
struct TopmodelBasin {
    TopmodelBasin(int nrowsIn, int ncolsIn, const std::string& controlText,
                  const std::vector<double>& subbasinCodes = {})
        : grids(nrowsIn, ncolsIn, controlText) {
        previousDir = std::filesystem::current_path();
        std::filesystem::current_path(grids.diag.dir.path());
        grids.Add("[elevation_model]", 500.0);
        zones = &grids.Add("zonegrid_soilmodel", 1.0);
        for (int r = 1; r <= nrowsIn; ++r)
            for (int c = 1; c <= ncolsIn; ++c)
                if (!subbasinCodes.empty())
                    (*zones)[r][c] = subbasinCodes[static_cast<std::size_t>((r - 1) * ncolsIn + c - 1)];
        conductivity = &grids.Add("hydraulic_conductivity", 0.0);
        index = &grids.Add("topographic_faktor", 6.0);
        soilStorage = &grids.Add("soil_storage", 1.0);
        fieldCapacity = &grids.Add("available_soil_moisture", 100.0);
        root = &grids.Add("root_depth1", 0.0);
        grids.Add("soil_types", 1.0);
        precipitation = &grids.Add("precipitation", 0.0);
        soil.emplace_back(1);
        soil.emplace_back(1);
        soil[1].fillableFraction = 0.1;
        grids.context.soilTable = soil.data();
        grids.context.sectionName = "soil_model";
    }
    ~TopmodelBasin() { std::filesystem::current_path(previousDir); }

    // A failing constructor leaves its code in errorCode and passes it on
    // (as every model's does): then none.
    std::unique_ptr<bodenmodellklasse> Make(int& errorCode) {
        std::unique_ptr<bodenmodellklasse> model;
        try {
            model = std::make_unique<bodenmodellklasse>(errorCode, grids.context, nullptr, 0, "soil_model");
        } catch (int code) {
            EXPECT_EQ(code, errorCode);
            return nullptr;
        }
        if (errorCode == 0 && model->GetFlowControl() != 0) model->SetInterceptionFirst(0);
        return model;
    }
    std::unique_ptr<bodenmodellklasse> Make() {
        int errorCode = -1;
        auto model = Make(errorCode);
        EXPECT_EQ(errorCode, 0) << Console();
        return model;
    }
    // The code a failing construction leaves in errorCode.
    int FailureCode() {
        int errorCode = 0;
        Make(errorCode);
        return errorCode;
    }
    std::string Console() const { return grids.Console(); }
    std::string File(const std::string& name) const { return ReadFile(grids.diag.dir.file(name)); }

    EvapoGrids grids;
    std::vector<SoilTableEntry> soil;
    TestGrid* zones = nullptr;
    TestGrid* conductivity = nullptr;
    TestGrid* index = nullptr;
    TestGrid* soilStorage = nullptr;
    TestGrid* fieldCapacity = nullptr;
    TestGrid* root = nullptr;
    TestGrid* precipitation = nullptr;
    std::filesystem::path previousDir;
};

}  // namespace fluvor::test
