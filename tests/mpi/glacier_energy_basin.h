// A tiny basin for the energy balance of the snow on and beside dynamic
// glaciers in daily steps: 8 x 3 cells of 100 m in one sub-basin, a glacier
// (code 1) on the two highest rows, two frosty, snowy January days stamped
// 00:00 whose intervals end at 24:00, and the annual update at the end of the
// second. Every input but the day temperature (a station's, whose records
// date the steps) is a grid of the control file, constant but for the
// snowfall, which is deep on one cell far from the glacier so that it starts
// a glacier of its own, and the surface temperature, which is given in
// degrees Celsius, in kelvin, or above the melting point.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "support/ascii_grid.h"
#include "support/small_basin.h"

namespace fluvor::test {

struct GlacierEnergyBasin {
    static constexpr int kRows = 8;
    static constexpr int kColumns = 3;
    static constexpr double kDayTemperature = -3;    // °C
    static constexpr double kNightTemperature = -8;  // °C
    static constexpr double kHumidity = 0.7;
    static constexpr double kWind = 2;  // m/s
    static constexpr double kRadiation = 1200;  // Wh/m² a day
    static constexpr double kCloudiness = 0.5;
    static constexpr double kBareAlbedo = 0.2;
    static constexpr double kMaxSnowPack = 400;         // mm left beside a glacier
    static constexpr double kRelSizeNewGlacier = 0.25;
    static constexpr int kNewGlacierRow = 8;
    static constexpr int kNewGlacierColumn = 2;

    static bool Glacier(int row) { return row <= 2; }
    // Snowfall of a day, mm.
    static double Precipitation(int row, int col) {
        if (row == kNewGlacierRow && col == kNewGlacierColumn) return 300;
        if (Glacier(row)) return 150;
        return col == 1 ? 120 : (col == 2 ? 60 : 4);
    }
    // The surface temperature grid's value (°C below 100, else K).
    static double SurfaceInput(int row, int col) {
        if (col == 1) return -6;
        if (col == 2) return row % 2 == 0 ? 262.5 : -11;
        return row == 5 ? 2 : 268.0;
    }
    static double Elevation(int row, int col) { return 3000 - 40.0 * (row - 1) + 3.0 * col; }

    static std::string Grid(double (*value)(int, int)) {
        std::vector<double> cells;
        for (int r = 1; r <= kRows; ++r)
            for (int c = 1; c <= kColumns; ++c) cells.push_back(value(r, c));
        return AsciiGridText(kColumns, kRows, cells);
    }

    // withSurfaceTemperature: the "surfacetemperature" grid is given (else
    // the surface temperature closes the balance).
    explicit GlacierEnergyBasin(bool withSurfaceTemperature = true) : surfaceGiven(withSurfaceTemperature) {
        basin.control.Set("[output_interval]", "0   # no progress lines\n0\n0\n1440  # daily data mark the step start\n"
                                               "WriteDoubleGrids = 1\nDefaultOutputDirectory = output/\n");
        // The day temperature from a station: the meteorological input dates
        // the steps.
        basin.AddMeteoInput("temperature", "temperature.dat");
        basin.control.Set("[model_time]", "0\n1\n1\n2025\n0\n2\n1\n2025\n");
        // The models that are off take the daily step too.
        for (const char* section : {"RegionalSuperposition", "evapotranspiration", "interception_model",
                                    "SiltingUpModel", "unsatzon_model", "SurfaceRoutingModel", "groundwater_flow",
                                    "routing_model", "irrigation", "radiation_correction"})
            basin.control.Set(std::string("[") + section + "]", "0   # off\n1440  # minutes\n");
        std::vector<std::string> grids = {
            "zones.asc zonegrid_soilmodel fillcode = 0 readcode = 1 writecode = 0",
            "precipitation.asc precipitation fillcode = 0 readcode = 1 writecode = 0",
            "dem.asc temperature_night fillcode = 0 readcode = 0 defaultValue = " + std::to_string(kNightTemperature) +
                " writecode = 0",
            "dem.asc air_humidity fillcode = 0 readcode = 0 defaultValue = " + std::to_string(kHumidity) +
                " writecode = 0",
            "dem.asc wind_speed fillcode = 0 readcode = 0 defaultValue = " + std::to_string(kWind) + " writecode = 0",
            "dem.asc AspectCorrectedGlobalRadiation fillcode = 0 readcode = 0 defaultValue = " +
                std::to_string(kRadiation) + " writecode = 0",
            "dem.asc global_radiation fillcode = 0 readcode = 0 defaultValue = 1200 writecode = 0",
            "dem.asc cloudiness fillcode = 0 readcode = 0 defaultValue = " + std::to_string(kCloudiness) +
                " writecode = 0",
            "dem.asc albedo fillcode = 0 readcode = 0 defaultValue = " + std::to_string(kBareAlbedo) + " writecode = 0",
            "dem.asc landuse1 fillcode = 0 readcode = 0 defaultValue = 1 writecode = 0",
            "dem.asc snow_evaporation fillcode = 0 readcode = 0 defaultValue = 0 writecode = 0",
            "fraction.asc GlacierizedCells fillcode = 0 readcode = 1 writecode = 3",
            "codes.asc GlacierCodes fillcode = 0 readcode = 1 writecode = 3",
        };
        if (surfaceGiven) grids.push_back("surface.asc surfacetemperature fillcode = 0 readcode = 1 writecode = 0");
        std::string list = std::to_string(grids.size()) + "\n";
        for (const std::string& g : grids) list += g + "\n";
        basin.control.Set("[standard_grids]", list);
        basin.control.Set("[snow_model]",
                          "1      # on\n1440   # minutes\n5      # method: energy balance\n2.0    # transzone\n"
                          "0.0    # T0R\n0.0    # T0\n0.1    # CWH\n1.0    # CRFR\n3 3 3 3 3 3 3 3 3 3 3 3\n1.5\n0.5\n"
                          "0.01\n1.0\n3.0\n0.5\n0.9\nrain.asc\n0\nrain.sta 0\nsnow.asc\n0\nsnow.sta 0\nsday.asc\n0\n"
                          "sday.sta 0\nsage.asc\n0\nsage.sta 0\nalbedo.sta 0\nqsnow.asc\n0\nqsnow.sta 0\nqmelt.asc\n0\n"
                          "qmelt.sta 0\nssolid.asc\n3\nsliquid.asc\n3\nsnowstor.sta 2024\nsnowstor.asc\n3\n"
                          "0      # start without snow\nsnowtemp.asc\n3\nsnowtemp.sta 2024\nsurftemp.asc\n3\n"
                          "surftemp.sta 2024\ninmass.asc\n0\ninmass.sta 0\nmobmass.asc\n0\nmobmass.sta 0\ndepo.asc\n0\n"
                          "depo.sta 0\n55\n1\n30\n0.01\n1     # LWINcorr\n1     # LWOUTcorr\n1     # EnBalScaling\n");
        // Glacier-Method 13: the snow on the glacier takes the snow model's
        // energy balance; evaluated at the end of 2 January.
        basin.control.Set("[ice_firn]",
                          "13\n6\n4\n3\n1.2\n0.002\n0.004\n0.001\n0.003\n10\n100\n20\n0\n0\n0\n"
                          "firnmelt.asc\n0\nqfirn.sta 0\nicemelt.asc\n0\nqice.sta 0\nqglac.sta 2024\nqsgl.sta 0\n"
                          "0      # glacier state computed\n3 2800 1.5\n2 1  # evaluation day and month\n"
                          "28.5 1.36 3 2\nfirn.stk\n3\nfirn.sta 2024\nmb.asc\n3\nmbold.asc\n3\nmb1.sta 2024\n"
                          "mb2.sta 0\n1.0\nsnowglac.sta 0\nsolg.asc\n3\nliqg.asc\n3\ntotg.asc\n3\nmeltg.asc\n0\n"
                          "surfg.asc\n3\nsnowtg.asc\n3\nevapg.asc\n3\n" +
                              std::to_string(kMaxSnowPack) + " " + std::to_string(kRelSizeNewGlacier) + "\n");
    }

    // The outputs go to output/ (derived grids to output/grids/).
    void Write(const ScratchDir& dir) const {
        basin.Write(dir);
        std::filesystem::create_directories(dir.path() / "output" / "grids");
        WriteFile(dir.file("zones.asc"), Grid([](int, int) { return 1.0; }));
        WriteFile(dir.file("dem.asc"), Grid(Elevation));
        WriteFile(dir.file("precipitation.asc"), Grid(Precipitation));
        WriteFile(dir.file("fraction.asc"), Grid([](int r, int) { return Glacier(r) ? 1.0 : 0.0; }));
        WriteFile(dir.file("codes.asc"), Grid([](int r, int) { return Glacier(r) ? 1.0 : -9999.0; }));
        if (surfaceGiven) WriteFile(dir.file("surface.asc"), Grid(SurfaceInput));
        std::string station = "test station\nYY MM DD HH 500\nYY MM DD HH 1150\nYY MM DD HH 2050\nYY MM DD HH A\n";
        for (const char* day : {"01", "02", "03"})
            station += std::string("2025 01 ") + day + " 00 " + std::to_string(kDayTemperature) + "\n";
        WriteFile(dir.file("temperature.dat"), station);
    }

    SmallBasin basin;
    bool surfaceGiven;
};

}  // namespace fluvor::test
