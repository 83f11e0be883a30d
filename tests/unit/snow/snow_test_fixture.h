// A small raster with the grids the snow model binds at construction, and a
// [snow_model] section built value by value, so that a test can change,
// drop or cut off any value of it.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "snow/schneemodellklasse.h"
#include "unit/evapo/evapo_grid_fixture.h"

namespace fluvor::test {

// Values 1 to 63 of the section, index 0 unused; values 42 to 63 are
// written only for methods above 4.
inline std::vector<std::string> SnowSectionValues(int method) {
    return {"",
            std::to_string(method) + "   # method",
            "1.0   # transzone",
            "0.5   # T0R",
            "0.0   # T0",
            "0.1   # CWH",
            "1.0   # CRFR",
            "1 2 3 4 5 6 7 8 9 10 11 12   # DDF",
            "1.5",
            "0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.75 # DDFwind per month",
            "0.01  # z0",
            "1.0   # RMFMIN",
            "3.0   # RMFMAX",
            "0.5   # ALBsnow_min",
            "0.9   # ALBsnow_max",
            "rain.asc",
            "0",
            "rain.sta 0",
            "snow.asc",
            "0",
            "snow.sta 0",
            "days.asc",
            "0",
            "days.sta 0",
            "age.asc",
            "0",
            "age.sta 0",
            "albedo.sta 0",
            "outflow.asc",
            "0",
            "outflow.sta 0",
            "melt.asc",
            "0",
            "melt.sta 0",
            "solid.asc",
            "0",
            "liquid.asc",
            "0",
            "total.sta 0",
            "total.asc",
            "0",
            "0     # readgrid",
            "snowtemp.asc",
            "0",
            "snowtemp.sta 0",
            "surftemp.asc",
            "0",
            "surftemp.sta 0",
            "inmass.asc",
            "0",
            "inmass.sta 0",
            "mobmass.asc",
            "0",
            "mobmass.sta 0",
            "depo.asc",
            "0",
            "depo.sta 0",
            "55    # maxDepositionSlope",
            "1     # maxDepositionFactor",
            "30    # minSlideSlope",
            "0.01  # slideMassFrac",
            "1     # LWINcorr",
            "1     # LWOUTcorr",
            "1.5   # EnBalScaling"};
}

// The control file: [snow_model] with the given values (up to value 41 for
// methods up to 4, else up to 63), then the next section right behind.
inline std::string SnowControlText(std::vector<std::string> values, int interval = 60, int lastValue = -1) {
    const int method = std::stoi(values[1]);
    if (lastValue < 0) lastValue = method > 4 ? 63 : 41;
    std::string text = "[snow_model]\n1 switch\n" + std::to_string(interval) + " minutes\n";
    for (int i = 1; i <= lastValue && i < static_cast<int>(values.size()); ++i) text += values[i] + "\n";
    return text + "[lake_model]\n1 lakes on\n";
}

struct SnowGrids : EvapoGrids {
    SnowGrids(int nrowsIn, int ncolsIn, const std::string& controlText)
        : EvapoGrids(nrowsIn, ncolsIn, controlText) {
        Add("elevation", 1000.0);
        Add("zonegrid_soilmodel", 1.0);
        Add("albedo", 0.2);
        Add("landuse1", 1.0);
        Add("precipitation", 0.0);
        Add("temperature", 0.0);
        Add("wind_speed", 1.0);
    }

    // The grids the methods with an energy balance or slides bind.
    // The grids the methods with an energy balance or slides bind, but the
    // one named except.
    void AddMethodInputs(const std::string& except = "") {
        const std::pair<const char*, double> inputs[] = {
            {"cloudiness", 0.5},      {"slope_angle", 10.0},    {"slidefraction1", 0.25},
            {"slidefraction2", 0.25}, {"slidefraction3", 0.25}, {"slidefraction4", 0.25},
            {"deposition_index", 1.0}, {"vapor_pressure", 6.0}, {"air_humidity", 0.7},
            {"AspectCorrectedGlobalRadiation", 100.0}, {"snow_evaporation", 0.0}};
        for (const auto& [gridName, value] : inputs)
            if (except != gridName) Add(gridName, value);
    }

    std::unique_ptr<schneemodellklasse> Make(int& errorCode) {
        context.minutesPerStep = interval;
        return std::make_unique<schneemodellklasse>(errorCode, context, nullptr, 0, "snow_model");
    }

    int interval = 60;
};

// A stack [row][col][level], levels 0..levels, registered by name (the
// snow-layer stacks of the soil column that the snow model binds).
struct TestStack {
    TestStack(SnowGrids& g, const char* name, double value, int levels = 3)
        : values(static_cast<std::size_t>((g.nrows + 1) * (g.ncols + 1) * (levels + 1)), value),
          cells(static_cast<std::size_t>((g.nrows + 1) * (g.ncols + 1))),
          rows(static_cast<std::size_t>(g.nrows + 1)) {
        for (std::size_t i = 0; i < cells.size(); ++i)
            cells[i] = values.data() + i * static_cast<std::size_t>(levels + 1);
        for (std::size_t r = 0; r < rows.size(); ++r) rows[r] = cells.data() + r * static_cast<std::size_t>(g.ncols + 1);
        g.Add(name, 0.0);
        GridEntry& e = g.table[g.registered];
        e.grid = nullptr;
        e.stack = rows.data();
    }
    double* operator()(int r, int c) { return rows[static_cast<std::size_t>(r)][c]; }
    std::vector<double> values;
    std::vector<double*> cells;
    std::vector<double**> rows;
};

}  // namespace fluvor::test
