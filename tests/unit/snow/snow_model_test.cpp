/*
 * Builds the snow model on grids of a few cells and checks what surrounds its computation: which
 * state grids it creates, reads or takes over, which inputs it demands, which of several inputs it
 * binds and what it releases. A test fills the grid table first, because the constructor checks
 * its inputs and sets up its states there; it then reports through errorCode or throws.
 * Precipitation, tracers and lakes are linked in later calls on the finished model. Bindings are
 * compared by pointer, so the values in those grids do not matter.
 */
#include <gtest/gtest.h>

#include <memory>

#include "framework/tracer_settings.h"
#include "snow/schneemodellklasse.h"
#include "unit/process_model_fixture.h"
#include "unit/snow/snow_test_fixture.h"

namespace fluvor {
namespace {

using test::ProcessModelFixture;
using test::SnowControlText;
using test::SnowGrids;
using test::SnowSectionValues;
using test::ThrownCode;

// The 0 at the head of the section switches the model off. It must add no grid to the table, and
// the calls below have to return normally although no grid or method stands behind them.
TEST(SnowModel, SwitchedOffModelHasNoStorageMethodOrLinks) {
    ProcessModelFixture f("[snow_model]\n0\n1440\n");
    const auto namesBefore = f.GridNames();
    int errorCode = -1;
    schneemodellklasse snow(errorCode, f.context, nullptr, 200, "snow_model");
    EXPECT_EQ(errorCode, 0);
    EXPECT_EQ(f.GridNames(), namesBefore);
    EXPECT_EQ(snow.GetSnowStorageGrid(), nullptr);
    EXPECT_EQ(snow.GetMethod(), 0);
    snow.SetQg(nullptr);
    EXPECT_EQ(snow.initialised, 0);
    snow.BindPrecipitationInput(true);
    snow.InitLakeModel("[lake_model]");
    snow.BindLayeredSnowGrids(true, nullptr, 0);
    snow.ReadStorageContent(f.diag.dir.file("storage.txt"), 1);
    // The heat transfer flag is kept even while the model is off.
    snow.SetHeatTransferActive(true);
    EXPECT_TRUE(snow.IsHeatTransferActive());
    EXPECT_FALSE(snow.IsLayeredSnowActive());
    snow.SetInitialised(1);
    snow.DeleteModule();
    // With no storages to fill, ReadStorageContent() must not leave a file behind.
    EXPECT_FALSE(std::filesystem::exists(f.diag.dir.file("storage.txt")));
    EXPECT_NE(f.diag.Console().find("deleting module snow_model"), std::string::npos);
}

TEST(SnowModel, MissingSectionIsAControlFileError) {
    ProcessModelFixture f("[other_section]\n1\n60\n");
    int errorCode = -1;
    // The same code arrives by both ways, as the thrown value and in errorCode, which the
    // constructor sets before it throws.
    EXPECT_EQ(ThrownCode([&] { schneemodellklasse(errorCode, f.context, nullptr, 0, "snow_model"); }), 17);
    EXPECT_EQ(errorCode, 17);
}

TEST(SnowModel, FreshStateGridsAreZeroInsideTheZonesAndNodataOutside) {
    SnowGrids g(3, 4, SnowControlText(SnowSectionValues(5)));
    g.AddMethodInputs();
    // Set before Make(), since the new state grids take their nodata cells from the zones.
    g.Grid("zones")[2][3] = -9999;
    int errorCode = -1;
    const auto snow = g.Make(errorCode);
    ASSERT_EQ(errorCode, 0) << g.Console();
    for (const char* name : {"snowstorage_solid", "snowstorage_liquid", "snow_storage_total", "days_snow", "snow_age",
                             "snow_fraction", "rain_fraction", "snowcover_outflow", "melt_from_snowcover"}) {
        double** grid = g.Grid(name);
        ASSERT_NE(grid, nullptr) << name;
        for (int r = 1; r <= 3; ++r)
            for (int c = 1; c <= 4; ++c) EXPECT_EQ(grid[r][c], r == 2 && c == 3 ? -9999 : 0.0) << name << r << c;
    }
    // The temperatures of the energy balance start unknown everywhere; the
    // balance itself at 0.
    EXPECT_EQ(g.Grid("snowtemp")[1][1], -9999);
    EXPECT_EQ(g.Grid("surftemp")[1][1], -9999);
    // Cell (2,3) lies outside the zones, yet this grid holds 0 there and not nodata.
    EXPECT_EQ(g.Grid("EnergyBalance")[2][3], 0.0);
    EXPECT_EQ(snow->GetSnowStorageGrid(), g.Grid("snowstorage_solid"));
    // No slides with method 5.
    EXPECT_EQ(g.Grid("elev_order_row"), nullptr);
    EXPECT_EQ(g.Grid("input_mass"), nullptr);
    snow->DeleteModule();
    // A null pointer means the name has left the table: the model removes the grid it created.
    EXPECT_EQ(g.Grid("snowstorage_solid"), nullptr);
}

TEST(SnowModel, StateGridsAlreadyInTheTableAreUsedUnchangedAndStoredOnesRead) {
    std::vector<std::string> values = SnowSectionValues(1);
    // With this value at 1 the model starts from stored state grids and reads their files, instead
    // of setting the states to 0.
    values[41] = "1";
    SnowGrids g(2, 3, SnowControlText(values));
    // A standard grid of that name stands for the file named in the section.
    test::TestGrid& solid = g.Add("snowstorage_solid", 7.0);
    test::WriteFile(g.diag.dir.file("liquid.asc"),
                    "ncols 3\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 100\nNODATA_value -9999\n"
                    "1 2 3\n4 -9999 6\n");
    for (const char* file : {"total.asc", "days.asc", "age.asc"})
        test::WriteFile(g.diag.dir.file(file),
                        "ncols 3\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 100\nNODATA_value -9999\n"
                        "1 1 1\n1 1 1\n");
    g.context.InitialStateDirectory = g.diag.dir.path().string() + "/";
    int errorCode = -1;
    const auto snow = g.Make(errorCode);
    ASSERT_EQ(errorCode, 0) << g.Console();
    EXPECT_EQ(snow->GetSnowStorageGrid(), solid.data());
    EXPECT_EQ(solid[1][1], 7.0);
    // No solid.asc was written here, so a construction that succeeds shows that the file of a grid
    // already present is not asked for.
    EXPECT_FALSE(std::filesystem::exists(g.diag.dir.file("solid.asc")));
    double** liquid = g.Grid("snowstorage_liquid");
    EXPECT_EQ(liquid[1][1], 1.0);
    EXPECT_EQ(liquid[2][3], 6.0);
    // The hole is filled with 0.
    EXPECT_EQ(liquid[2][2], 0.0);
    snow->DeleteModule();
    EXPECT_EQ(g.Grid("snowstorage_liquid"), nullptr);
    // A grid the model made is released, but the solid storage belongs to the test and stays in
    // the table at the same address.
    EXPECT_EQ(g.Grid("snowstorage_solid"), solid.data());
}

// A basin whose first row lies outside the zones: its own rows start below
// the grid's first row, while the state grids read from files hold them all,
// and are released as they were made.
TEST(SnowModel, StateGridsReadAboveTheOwnRowsAreReleasedWhole) {
    std::vector<std::string> values = SnowSectionValues(5);
    values[41] = "1";
    SnowGrids g(3, 2, SnowControlText(values));
    g.AddMethodInputs();
    g.Grid("zones")[1][1] = g.Grid("zones")[1][2] = -9999;
    g.context.firstOwnRow = 2;
    for (const char* file : {"solid.asc", "liquid.asc", "total.asc", "days.asc", "age.asc", "snowtemp.asc",
                             "surftemp.asc"})
        test::WriteFile(g.diag.dir.file(file), "ncols 2\nnrows 3\nxllcorner 0\nyllcorner 0\ncellsize 100\n"
                                               "NODATA_value -9999\n-9999 -9999\n4 5\n6 7\n");
    g.context.InitialStateDirectory = g.diag.dir.path().string() + "/";
    int errorCode = -1;
    const auto snow = g.Make(errorCode);
    ASSERT_EQ(errorCode, 0) << g.Console();
    // Rows keep their place in the whole grid: 7 is the last value of the file's third row and
    // lands in row 3, not shifted up by the row outside the zones.
    EXPECT_EQ(g.Grid("snowstorage_solid")[3][2], 7.0);
    EXPECT_EQ(g.Grid("surftemp")[2][1], 4.0);
    snow->DeleteModule();
    EXPECT_EQ(g.Grid("snowstorage_solid"), nullptr);
}

TEST(SnowModel, RequiredInputsEndConstructionWithThirtyThree) {
    struct Case {
        int method;
        int interval;
        const char* missing;
    };
    // Each case leaves out one grid its method needs. The first depends on the interval as well:
    // method 1 asks for the night temperature at a daily step of 1440 minutes, while other tests
    // build method 1 without it.
    for (const Case& c : {Case{1, 1440, "temperature_night"}, Case{4, 60, "vapor_pressure"},
                          Case{5, 60, "cloudiness"}, Case{5, 60, "snow_evaporation"},
                          Case{11, 60, "snow_evaporation"},
                          Case{10, 60, "deposition_index"}, Case{8, 60, "slope_angle"}}) {
        SnowGrids g(2, 2, SnowControlText(SnowSectionValues(c.method), c.interval));
        g.interval = c.interval;
        g.AddMethodInputs(c.missing);
        int errorCode = -1;
        EXPECT_EQ(ThrownCode([&] { g.Make(errorCode); }), 33) << c.missing << g.Console();
        EXPECT_EQ(errorCode, 33);
        EXPECT_NE(g.Console().find(c.missing), std::string::npos) << g.Console();
    }
    // With the night temperature a daily step constructs.
    SnowGrids daily(2, 2, SnowControlText(SnowSectionValues(1), 1440));
    daily.interval = 1440;
    daily.Add("temperature_night", -2.0);
    int errorCode = -1;
    EXPECT_NE(daily.Make(errorCode), nullptr);
    EXPECT_EQ(errorCode, 0) << daily.Console();
}

TEST(SnowModel, SlideMethodsRankTheCellsFromTheTop) {
    SnowGrids g(3, 3, SnowControlText(SnowSectionValues(8)));
    g.AddMethodInputs();
    double** elevation = g.Grid("elevation");
    for (int r = 1; r <= 3; ++r)
        for (int c = 1; c <= 3; ++c) elevation[r][c] = (r - 1) * 3 + c;
    // Slopes at, above and below the deposition limit of 55 degrees.
    double** slope = g.Grid("slope_angle");
    slope[1][1] = 55;
    slope[1][2] = 70;
    slope[1][3] = 11;
    int errorCode = -1;
    const auto snow = g.Make(errorCode);
    ASSERT_EQ(errorCode, 0) << g.Console();
    // The two grids together form a list read row by row: slot (1,1) holds the position of the
    // highest cell, slot (3,3) that of the lowest. Slot (2,1) is the fourth, so it names the cell
    // of elevation 6, row 2 and column 3.
    double** row = g.Grid("elev_order_row");
    double** col = g.Grid("elev_order_col");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row[1][1], 3);
    EXPECT_EQ(col[1][1], 3);
    EXPECT_EQ(row[3][3], 1);
    EXPECT_EQ(col[3][3], 1);
    EXPECT_EQ(row[2][1], 2);
    EXPECT_EQ(col[2][1], 3);
    // The limit falls in a straight line to 0 at 55 degrees: 11 degrees give 1 - 0.2 = 0.8, and 70
    // degrees would give -0.27 but are held at 0. Cell (2,2) keeps the slope of 10 it started
    // with.
    double** maxDeposition = g.Grid("max_deposition");
    EXPECT_EQ(maxDeposition[1][1], 0.0);
    EXPECT_EQ(maxDeposition[1][2], 0.0);
    EXPECT_DOUBLE_EQ(maxDeposition[1][3], 1.0 - 11.0 / 55.0);
    EXPECT_DOUBLE_EQ(maxDeposition[2][2], 1.0 - 10.0 / 55.0);
    for (const char* name : {"input_mass", "mobile_mass", "deposition"}) EXPECT_NE(g.Grid(name), nullptr) << name;
    EXPECT_TRUE(snow->wholeGrid);
}

TEST(SnowModel, InputsAreBoundByPrecedence) {
    // The list present names the grids added beyond the basic ones; the last three fields name the
    // grid each input has to point to, with a null wind where none is bound.
    struct Case {
        int method;
        bool canopyFirst;
        std::vector<const char*> present;
        const char* precipitation;
        const char* temperature;
        const char* wind;
    };
    // Throughfall is taken only when the canopy comes first and the grid exists; otherwise
    // precipitation is used. For temperature the canopy's grid goes before the corrected one, and
    // that before the plain one.
    const Case cases[] = {
        {2, false, {"throughfall0"}, "precipitation", "temperature", "wind_speed"},
        {2, true, {"throughfall0"}, "throughfall0", "temperature", "wind_speed"},
        {2, true, {}, "precipitation", "temperature", "wind_speed"},
        {2, true, {"Snow_canopy_temperature", "corr_temperature", "Snow_canopy_wind"}, "precipitation",
         "Snow_canopy_temperature", "Snow_canopy_wind"},
        {2, false, {"corr_temperature"}, "precipitation", "corr_temperature", "wind_speed"},
        {1, false, {}, "precipitation", "temperature", nullptr},
    };
    for (const Case& c : cases) {
        SnowGrids g(2, 2, SnowControlText(SnowSectionValues(c.method)));
        for (const char* name : c.present) g.Add(name, 0.0);
        int errorCode = -1;
        const auto snow = g.Make(errorCode);
        ASSERT_EQ(errorCode, 0) << g.Console();
        snow->BindPrecipitationInput(c.canopyFirst);
        EXPECT_EQ(snow->precipitationInput, g.Grid(c.precipitation)) << c.precipitation;
        EXPECT_EQ(snow->airTemperature, g.Grid(c.temperature)) << c.temperature;
        EXPECT_EQ(snow->windSpeed, c.wind ? g.Grid(c.wind) : nullptr);
        EXPECT_EQ(snow->canopyFirst, c.canopyFirst);
    }
    // Humidity and radiation of the energy balance, canopy first.
    SnowGrids g(2, 2, SnowControlText(SnowSectionValues(5)));
    g.AddMethodInputs();
    g.Add("Snow_canopy_rh", 0.0);
    g.Add("Snow_canopy_unload_solid", 0.0);
    int errorCode = -1;
    const auto snow = g.Make(errorCode);
    snow->BindPrecipitationInput(true);
    EXPECT_EQ(snow->humidity, g.Grid("Snow_canopy_rh"));
    EXPECT_EQ(snow->radiation, g.Grid("AspectCorrectedGlobalRadiation"));
    EXPECT_EQ(snow->canopyUnload, g.Grid("Snow_canopy_unload_solid"));
    // No grid for the canopy's long-wave radiation was added, so the pointer stays null instead of
    // ending in an error.
    EXPECT_EQ(snow->canopyLongwave, nullptr);
}

TEST(SnowModel, TracerInputPrefersTheIrrigationGrid) {
    SnowGrids g(2, 2, SnowControlText(SnowSectionValues(1)));
    g.Add("concflux_tracer_1_input", 0.0);
    g.Add("concflux_tracer_2_irrigation", 0.0);
    g.Add("concflux_tracer_3_input", 0.0);
    g.Add("concflux_tracer_3_irrigation", 0.0);
    int errorCode = -1;
    const auto snow = g.Make(errorCode);
    // Tracers are numbered from 1, so three of them need four entries, with slot 0 left unused.
    // They share one name, which shows that the grids are found by number.
    std::vector<TracerSpec> tracers(4);
    for (TracerSpec& t : tracers) t.name = "tra";
    snow->CreateTracerGrids(errorCode, 3, tracers.data(), nullptr, 0);
    ASSERT_EQ(errorCode, 0) << g.Console();
    EXPECT_EQ(snow->tracerInflow[1], g.Grid("concflux_tracer_1_input"));
    EXPECT_EQ(snow->tracerInflow[2], g.Grid("concflux_tracer_2_irrigation"));
    EXPECT_EQ(snow->tracerInflow[3], g.Grid("concflux_tracer_3_irrigation"));
    snow->DeleteTracerGrids();

    SnowGrids none(2, 2, SnowControlText(SnowSectionValues(1)));
    const auto lonely = none.Make(errorCode);
    // A tracer with neither grid ends in the same code 33 as a missing model input.
    EXPECT_EQ(ThrownCode([&] { lonely->CreateTracerGrids(errorCode, 1, tracers.data(), nullptr, 0); }), 33);
}

// Lake codes alone decide whether lakes are wanted, and then make the ponding grid compulsory:
// without the codes the switch stays 0 with a message, with both grids it is 1, and codes without
// ponding throw 28.
TEST(SnowModel, LakeSwitchAndGrids) {
    {
        SnowGrids g(2, 2, SnowControlText(SnowSectionValues(1)));
        int errorCode = -1;
        const auto snow = g.Make(errorCode);
        snow->InitLakeModel("[lake_model]");
        EXPECT_EQ(snow->lakeSwitch, 0);
        EXPECT_NE(g.Console().find("no LAKE-grid was found in snow_model"), std::string::npos);
    }
    {
        SnowGrids g(2, 2, SnowControlText(SnowSectionValues(1)));
        g.Add("lake_codes", 1.0);
        g.Add("ponding_storage_top", 0.0);
        int errorCode = -1;
        const auto snow = g.Make(errorCode);
        snow->InitLakeModel("[lake_model]");
        EXPECT_EQ(snow->lakeSwitch, 1);
        EXPECT_EQ(snow->lakeCodes, g.Grid("lake_codes"));
        EXPECT_EQ(snow->ponding, g.Grid("ponding_storage_top"));
    }
    {
        SnowGrids g(2, 2, SnowControlText(SnowSectionValues(1)));
        g.Add("lake_codes", 1.0);
        int errorCode = -1;
        const auto snow = g.Make(errorCode);
        EXPECT_EQ(ThrownCode([&] { snow->InitLakeModel("[lake_model]"); }), 28);
        EXPECT_NE(g.Console().find("LAKE-grid was found, but no POND-Grid."), std::string::npos);
    }
    {
        // Hydrologic response units copy their master cells: no lakes.
        SnowGrids g(2, 2, SnowControlText(SnowSectionValues(1)));
        // No ponding grid is added here, so a model that still turned its lakes on would throw 28
        // as in the block above.
        g.Add("lake_codes", 1.0);
        g.Add("HydrologicResponseUnits", 1.0);
        g.Add("MasterHydrologicResponseUnits", 1.0);
        g.context.spinUpSwitch = 1;
        int errorCode = -1;
        const auto snow = g.Make(errorCode);
        ASSERT_EQ(errorCode, 0) << g.Console();
        snow->InitLakeModel("[lake_model]");
        EXPECT_EQ(snow->lakeSwitch, 0);
        EXPECT_EQ(snow->hruGrid, g.Grid("HydrologicResponseUnits"));
    }
}

}  // namespace
}  // namespace fluvor
