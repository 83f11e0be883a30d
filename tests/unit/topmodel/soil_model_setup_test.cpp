// Set-up of the TOPMODEL soil model: the sub-basin parameter table with its
// groups and errors, the flow-time zones, the lake option, the grids it takes
// from the registry, and the state section of the storage file.
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <vector>

#include "framework/grid_table.h"
#include "unit/topmodel/topmodel_fixture.h"

namespace fluvor::test {
namespace {

std::vector<double> EightSubbasins() {
    std::vector<double> codes;
    for (int k = 1; k <= 8; ++k) codes.push_back(k);
    return codes;
}

TEST(TopmodelParameterTable, GroupsOfSubbasinsTakeTheColumnBeforeThem) {
    struct Case {
        std::string codes, m;
        std::vector<double> expected;  // m in mm of sub-basins 1..8
    };
    const std::vector<Case> cases = {
        {"1 8", "0.05 0.08", {50, 50, 50, 50, 50, 50, 50, 80}},
        {"3 6 8", "0.01 0.02 0.03", {10, 10, 10, 10, 10, 20, 20, 30}},
    };
    for (const Case& c : cases) {
        TopmodelSection section;
        section.codes = c.codes;
        section.row["m"] = c.m;
        TopmodelBasin basin(2, 4, section.Text(), EightSubbasins());
        auto model = basin.Make();
        ASSERT_TRUE(model);
        for (int i = 1; i <= 8; ++i)
            EXPECT_DOUBLE_EQ(model->subbasins[static_cast<std::size_t>(i)].p.m, c.expected[static_cast<std::size_t>(i - 1)])
                << c.codes << " sub-basin " << i;
    }
}

TEST(TopmodelParameterTable, Conversions) {
    TopmodelSection section;
    section.row["k_ELS_QD"] = "0.0005";
    section.row["k_ELS_QI"] = "2";
    section.row["alpha"] = "0.3";
    section.row["Pgrenz"] = "4";
    TopmodelBasin basin(2, 2, section.Text(1440));
    auto model = basin.Make();
    ASSERT_TRUE(model);
    const TopmodelParameters& p = model->subbasins[1].p;
    EXPECT_DOUBLE_EQ(p.kQD, 60);  // not 0.03 minutes
    EXPECT_NEAR(p.rQI, std::exp(-1440.0 / 120), 1e-15);
    EXPECT_NEAR(p.alpha, 0.3 * 24, 1e-12);
    EXPECT_NEAR(p.Pgrenz, 4 * std::pow(24.0, 0.6), 1e-12);
    EXPECT_NEAR(p.m, 50, 1e-12);
}

TEST(TopmodelParameterTable, Errors) {
    struct Case {
        std::string what, codes, key, value, tail;
        int code;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"a code above the largest", "1 9", "m", "0.05", "", 10, "error! there is no code 9"},
        {"code 0", "0 8", "m", "0.05", "", 10, "error! there is no code 0"},
        {"a missing value", "1 8", "Tkorr", "1 x", "", 10, "error reading Tkorr[8] for soil_model"},
        {"m of 0", "1 8", "m", "0 0.05", "", 1, "m[1] for soil_model 0 is out of range, it must be above 0 m"},
        {"an initial deficit of -1e30", "1 8", "SDini", "0.3 -1e30", "", 10,
         "SDini[8] for soil_model is too far below 0: -1e+30 (a mean deficit of -1e+32 mm with m = 50 mm gives a "
         "base flow of inf mm per step"},
        {"an initial deficit of nan", "1 8", "SDini", "0.3 nan", "", 10, "error reading SDini[8] for soil_model"},
        {"an initial deficit of -inf", "1 8", "SDini", "-inf 0.3", "", 10, "error reading SDini[1] for soil_model"},
        // QB0 = 60 min x 6e7 x 1e300 x e^-6 is beyond the largest number; a
        // negative Tkorr would give a negative base flow.
        {"Tkorr of 1e300", "1 8", "Tkorr", "1e-8 1e300", "", 10,
         "Tkorr[8] for soil_model gives no base-flow scale: 1e+300"},
        {"Tkorr of -1", "1 8", "Tkorr", "-1 1e-8", "", 10,
         "Tkorr[1] for soil_model -1 is out of range, it must not be below 0"},
        // Converted values beyond the largest number: m in mm, k_ELS_QD in
        // minutes.
        {"m of 1e306", "1 8", "m", "0.05 1e306", "", 10,
         "m[8] for soil_model is too large: 1e+306 gives no finite number"},
        {"k_ELS_QD of 1e307", "1 8", "k_ELS_QD", "1e307 2", "", 10,
         "k_ELS_QD[1] for soil_model is too large: 1e+307 gives no finite number"},
        {"a slow base flow of 1e300 to start with", "1 8", "QBBini", "0 1e300", "", 10,
         "QBBini[8] for soil_model is too large: 1e+300 (1e+300 mm per step), more than"},
        // Hourly steps: alpha x 60 / 60 mm per step.
        {"a slow recharge of 1e300", "1 8", "alpha", "1e300 0", "", 10,
         "alpha[1] for soil_model is too large: 1e+300 (1e+300 mm per step), more than"},
        {"lake method 3", "1 8", "m", "0.05", "[lake_model]\n1 switch\n3 method\n", 211,
         "Error in initialization method for [lake_model]."},
    };
    for (const Case& c : cases) {
        TopmodelSection section;
        section.codes = c.codes;
        section.row[c.key] = c.value;
        section.tail = c.tail;
        TopmodelBasin basin(2, 4, section.Text(), EightSubbasins());
        if (!c.tail.empty()) {
            basin.grids.Add("lake_codes", -9999.0);
            basin.grids.Add("max_ponding_storage", 1.0);
            basin.grids.Add("ponding_storage_top", 0.0);
        }
        EXPECT_EQ(basin.FailureCode(), c.code) << c.what;
        EXPECT_NE(basin.Console().find(c.message), std::string::npos) << c.what << "\n" << basin.Console();
    }
}

// The base-flow scale QB0 = dt 6e7 Tkorr e^(-lambda bar), lambda bar the
// mean topographic index of the sub-basin's cells (two cells of index 5 and
// 8: 6.5), up to the largest runoff a step may form, the cube root of the
// largest double (about 5.64e102); Tkorr 0 gives no base flow.
TEST(TopmodelParameterTable, BaseflowScaleFromTkorr) {
    const double largest = std::cbrt(std::numeric_limits<double>::max());
    // The Tkorr whose QB0 is the largest runoff in hourly steps.
    const double limit = largest / (60 * 6e7) * std::exp(6.5);
    struct Case {
        int minutes;
        double Tkorr, QB0;  // QB0 by hand, mm per step
        int code;
    };
    const Case cases[] = {
        {60, 1e-8, 60 * 6e7 * 1e-8 * std::exp(-6.5), 0},        // 36 e^-6.5 = 0.05429
        {1440, 2.5e-9, 1440 * 6e7 * 2.5e-9 * std::exp(-6.5), 0},  // 216 e^-6.5 = 0.3257
        {60, 0, 0, 0},
        {60, 0.999 * limit, 0.999 * largest, 0},
        {60, 1.001 * limit, 0, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.minutes) + " min, Tkorr " + std::to_string(c.Tkorr));
        TopmodelSection section;
        std::ostringstream value;
        value.precision(17);
        value << c.Tkorr;
        section.row["Tkorr"] = value.str();
        TopmodelBasin basin(1, 2, section.Text(c.minutes));
        (*basin.index)[1][1] = 5;
        (*basin.index)[1][2] = 8;
        int errorCode = -1;
        auto model = basin.Make(errorCode);
        ASSERT_EQ(errorCode, c.code) << basin.Console();
        if (c.code != 0) {
            EXPECT_NE(basin.Console().find("Tkorr[1] for soil_model gives no base-flow scale"), std::string::npos)
                << basin.Console();
            continue;
        }
        EXPECT_DOUBLE_EQ(model->subbasins[1].meanIndex, 6.5);
        if (c.QB0 == 0)
            EXPECT_EQ(model->subbasins[1].QB0, 0);
        else
            EXPECT_NEAR(model->subbasins[1].QB0 / c.QB0, 1, 1e-12);
    }
}

// Below 0 the water table starts above the surface. The base flow of the
// first step, QB0 e^(-SDini nFK / m) with QB0 = dt 6e7 Tkorr e^(-lambda bar),
// must stay below the cube root of the largest double; the limit of SDini
// follows from that for the fixture's m = 50 mm, nFK = 100 mm, Tkorr = 1e-8,
// index 6 and hourly steps.
TEST(TopmodelParameterTable, NegativeInitialDeficitsUpToTheBaseflowLimit) {
    const double QB0 = 60 * 6e7 * 1e-8 * std::exp(-6.0);
    const double limit = -(std::log(std::cbrt(std::numeric_limits<double>::max())) - std::log(QB0)) * 50 / 100;
    struct Case {
        double SDini;
        int code;
    };
    for (const Case& c : {Case{-0.5, 0}, Case{0.999 * limit, 0}, Case{1.001 * limit, 10}}) {
        TopmodelSection section;
        std::ostringstream value;
        value.precision(17);
        value << c.SDini;
        section.row["SDini"] = value.str();
        TopmodelBasin basin(1, 2, section.Text());
        int errorCode = -1;
        auto model = basin.Make(errorCode);
        ASSERT_EQ(errorCode, c.code) << c.SDini << "\n" << basin.Console();
        if (c.code != 0) {
            EXPECT_NE(basin.Console().find("SDini[1] for soil_model is too far below 0"), std::string::npos)
                << basin.Console();
            continue;
        }
        const auto& s = model->subbasins[1];
        EXPECT_DOUBLE_EQ(s.meanDeficit, 100 * c.SDini);
        EXPECT_NEAR(s.QB / (QB0 * std::exp(-2 * c.SDini)), 1, 1e-12) << c.SDini;
        EXPECT_DOUBLE_EQ(model->SD.data[1][2], 100 * c.SDini);
    }
}

TEST(TopmodelSetUp, LakeMethodTwoLowersTheElevationOnLakeCellsOnly) {
    TopmodelSection section;
    section.tail = "[lake_model]\n1 switch\n2 method\n";
    TopmodelBasin basin(2, 2, section.Text());
    TestGrid& lakes = basin.grids.Add("lake_codes", -9999.0);
    basin.grids.Add("max_ponding_storage", 1.5);
    basin.grids.Add("ponding_storage_top", 0.0);
    lakes[1][2] = 0;
    lakes[2][2] = 4;
    auto model = basin.Make();
    ASSERT_TRUE(model);
    double** elevation = basin.grids.Grid("[elevation_model]");
    EXPECT_EQ(elevation[1][1], 500);
    EXPECT_EQ(elevation[2][1], 500);
    EXPECT_DOUBLE_EQ(elevation[1][2], 498.5);
    EXPECT_DOUBLE_EQ(elevation[2][2], 498.5);
    EXPECT_DOUBLE_EQ(basin.grids.Grid("max_ponding_storage")[1][1], 1500);
}

TEST(TopmodelSetUp, SixOfTheSevenSlopeGridsLeaveStabilityOff) {
    for (int present : {6, 7}) {
        TopmodelBasin basin(2, 2, TopmodelSection{}.Text());
        const char* names[] = {"root_cohesion", "soil_cohesion", "wet_soil_density", "internal_friction_angle",
                               "soil_depth", "soil_stability_index", "slope_angle"};
        for (int k = 0; k < present; ++k) basin.grids.Add(names[k], 1.0);
        auto model = basin.Make();
        ASSERT_TRUE(model);
        EXPECT_EQ(model->slopeStability, present == 7);
    }
}

// A flow time of 0 s lies within the first step: its runoff reaches the
// outlet with zone 1 instead of being lost.
TEST(TopmodelFlowTimes, ZeroFlowTimeDeliversWithTheFirstZone) {
    TopmodelSection section;
    section.row["Pgrenz"] = "0";
    TopmodelBasin basin(1, 2, section.Text());
    TestGrid& times = basin.grids.Add("flow_times", 0.0);
    times[1][2] = 7200;  // zone 2
    (*basin.fieldCapacity)[1][1] = (*basin.fieldCapacity)[1][2] = 100;
    auto model = basin.Make();
    ASSERT_TRUE(model);
    EXPECT_EQ(model->flowTimeZones[1].ZoneCount(), 2);
    (*basin.precipitation)[1][1] = 10;  // SHmax 0: all of it runs off directly
    model->ComputeSoilWaterBalance(0, 1, 1, 1, 2020);
    EXPECT_NEAR(model->subbasins[1].arriving, 10.0 / 2, 1e-12);
}

// Sub-basin code 5, the second listed, holds cell (1,2) alone: its flow
// times leave it no cell, or none in the first zone. The second error names
// the sub-basin's place in the list, the first its code.
TEST(TopmodelFlowTimes, SubbasinsWithoutCellsInTheirZonesEndTheSetUp) {
    struct Case {
        const char* what;
        double seconds;
        int code;
        const char* message;
    };
    for (const Case& c : {Case{"no data", -9999, 6, "all cells in flow time grid flow_times, sub basin 5 are NODATA!"},
                          Case{"zone 2 only", 7200, 61,
                               "Error in flow-travel-time grid: the first time zone of subbasin 2 has no cells!"}}) {
        TopmodelSection section;
        section.codes = "3 5";
        TopmodelBasin basin(1, 2, section.Text(), {3, 5});
        TestGrid& times = basin.grids.Add("flow_times", 3600.0);
        times[1][2] = c.seconds;
        EXPECT_EQ(basin.FailureCode(), c.code) << c.what;
        EXPECT_NE(basin.Console().find(c.message), std::string::npos) << c.what << ": " << basin.Console();
    }
}

// A grid the water balance reads in every cell must hold a value in every cell
// of the domain; outside it no-data is what the grids hold.
TEST(TopmodelSetUp, RequiredGridsWithoutAValueInTheDomainAreFatal) {
    for (const char* grid : {"topographic_faktor", "hydraulic_conductivity", "soil_types"}) {
        for (const bool inside : {true, false}) {
            TopmodelBasin basin(1, 2, TopmodelSection().Text(), {1, inside ? 1 : -9999});
            basin.grids.Grid(grid)[1][2] = -9999;
            if (!inside) {
                EXPECT_TRUE(basin.Make()) << grid;
                continue;
            }
            EXPECT_EQ(basin.FailureCode(), 33) << grid;
            const std::string message = std::string("the grid ") + grid + " (" + grid +
                                        ") holds no value in row 1, column 2, a cell of sub basin 1 of soil_model";
            EXPECT_NE(basin.Console().find(message), std::string::npos) << basin.Console();
        }
    }
    // A topographic index no terrain has (its exponent makes the baseflow infinite).
    for (const double value : {-1e30, 101.0, 1e300}) {
        TopmodelBasin basin(1, 2, TopmodelSection().Text());
        (*basin.index)[1][2] = value;
        EXPECT_EQ(basin.FailureCode(), 33) << value;
        EXPECT_NE(
            basin.Console().find("in row 1, column 2: a topographic index ln(a / tan b) lies between -100 and 100"),
            std::string::npos)
            << basin.Console();
    }
    TopmodelBasin steep(1, 2, TopmodelSection().Text());
    (*steep.index)[1][2] = -100;
    EXPECT_TRUE(steep.Make());
}

// The snow storage and the flow times are found wherever they stand in the
// registry, also behind an entry without a name.
TEST(TopmodelSetUp, FindsSnowAndFlowTimesBehindAGapInTheRegistry) {
    TopmodelSection section;
    section.row["QDsnow"] = "0.5";
    TopmodelBasin basin(1, 2, section.Text());
    basin.grids.Add("gap", 0.0);
    basin.grids.table[basin.grids.registered].gridName.reset();
    basin.grids.table[basin.grids.registered].fileName.reset();
    TestGrid& times = basin.grids.Add("flow_times", 3600.0);
    times[1][1] = 3 * 3600.0;
    basin.grids.Add("snowstorage_solid", 50.0);
    auto model = basin.Make();
    ASSERT_TRUE(model);
    EXPECT_EQ(model->flowTimeZones[1].ZoneCount(), 3);
    EXPECT_EQ(times[1][1], 3);
    (*basin.precipitation)[1][1] = 4;
    model->soilStorage[1][1] = 0.5;  // room for what infiltrates
    model->ComputeSoilWaterBalance(0, 1, 1, 1, 2020);
    EXPECT_DOUBLE_EQ(model->directflow.data[1][1], 2);
}

TEST(TopmodelSetUp, CellsWithoutUsableFieldCapacityStayFinite) {
    TopmodelSection section;
    section.row["SDini"] = "0.3";
    section.row["SHmax"] = "3";
    section.method = 2;
    TopmodelBasin basin(2, 2, section.Text());
    (*basin.fieldCapacity)[1][1] = 0;
    (*basin.fieldCapacity)[2][2] = -5;
    (*basin.root)[1][1] = (*basin.root)[2][2] = 0.4;
    auto model = basin.Make();
    ASSERT_TRUE(model);
    for (int step = 1; step <= 5; ++step) {
        for (int r = 1; r <= 2; ++r)
            for (int c = 1; c <= 2; ++c) (*basin.precipitation)[r][c] = 6;
        model->ComputeSoilWaterBalance(0, step, 1, 1, 2020);
    }
    for (const auto* g : {&model->SD, &model->SUZ, &model->SIF, &model->SSP, &model->SBia, &model->nFKia,
                          &model->SBold, &model->directflow, &model->interflow})
        for (int r = 1; r <= 2; ++r)
            for (int c = 1; c <= 2; ++c) EXPECT_TRUE(std::isfinite(g->data[r][c])) << r << "," << c;
    EXPECT_TRUE(std::isfinite(model->Qg[0][1]));
    EXPECT_TRUE(std::isfinite(model->subbasins[1].meanDeficit));
}

TEST(TopmodelSetUp, SubbasinWithoutAreaIsFatal) {
    TopmodelSection section;
    section.codes = "1 2";
    TopmodelBasin basin(1, 2, section.Text(), {1, 2});
    TestGrid& rca = basin.grids.Add("RelCellArea", 1.0);
    rca[1][2] = 0;
    EXPECT_EQ(basin.FailureCode(), 6);
    EXPECT_NE(basin.Console().find("sub basin 2 of soil_model has no cell with an area"), std::string::npos)
        << basin.Console();
}

// The storage section after a short run with rain on a cell of zone 3.
struct StateRun {
    explicit StateRun(TopmodelSection sectionIn) : section(std::move(sectionIn)) {
        // No deficit and no threshold: rain runs off directly.
        section.row["Pgrenz"] = "0";
        section.row["k_ELS_QD"] = "1.5";
    }
    void AddGrids(TopmodelBasin& basin) {
        TestGrid& times = basin.grids.Add("flow_times", 3600.0);
        times[1][2] = 3 * 3600.0;
    }
    TopmodelSection section;
};

TEST(TopmodelState, SectionTextAndRestartOfTheRunoffInTransit) {
    omp_set_num_threads(1);
    StateRun run{TopmodelSection{}};
    std::string written;
    std::vector<FlowTimeZone> records;
    double QD = 0, meanDeficit = 0, QBB = 0, SBold[2] = {};
    {
        TopmodelBasin basin(1, 2, run.section.Text());
        run.AddGrids(basin);
        auto model = basin.Make();
        ASSERT_TRUE(model);
        for (int step = 1; step <= 3; ++step) model->ComputeSoilWaterBalance(0, step, 1, 1, 2020);
        // Rain in the last step on the zone-3 cell only.
        (*basin.precipitation)[1][2] = 9;
        model->ComputeSoilWaterBalance(0, 4, 1, 1, 2020);
        for (int z = 1; z <= 3; ++z) records.push_back(model->flowTimeZones[1][z]);
        QD = model->subbasins[1].QD;
        meanDeficit = model->subbasins[1].meanDeficit;
        QBB = model->subbasins[1].QBB;
        SBold[0] = model->SBold.data[1][1];
        SBold[1] = model->SBold.data[1][2];
        model->SetInitialised(1);
        model->DeleteModule();
        written = basin.File("storage.txt");
    }
    // 17 significant digits: values are read back as they were.
    const auto g = [](double v) {
        char text[40];
        std::snprintf(text, sizeof text, "%.17g", v);
        return std::string(text);
    };
    const double m = 50, kQD = 90, rQI = std::exp(-60.0 / 600), Pgrenz = 0;
    std::string expected = "[soil_model]\n1 (number of subasins)\n60 (timestep in minutes)\n1\t(code)\n" + g(m) + "\t(m:\trecession constant)\n" +
                           g(1e-8) + "\t(Tkorr:\ttransmissivity scaling for saturated zone)\n" + g(1) +
                           "\t(Kkorr:\ttransmissivity scaling for unsaturated zone)\n" + g(kQD) +
                           "\t(k_ELS_QD:\trecession constant surface flow)\n" + g(0) +
                           "\t(SD_QI_lim:\tmaximum interflow storage capacity)\n" + g(rQI) +
                           "\t(k_ELS_QI:\trecession constant interflow)\n" + g(0) +
                           "\t(anffuell:\tinitial interflow storage content)\n" + g(0) +
                           "\t(anfdefi:\tinitial saturation deficit)\n" + g(Pgrenz) +
                           "\t(Pgrenz:\tthreshold precipitation intensity for starting macropore flow)\n" + g(1) +
                           "\t(rueck:\treinfiltrating fraction of infiltration excess)\n" + g(0) +
                           "\t(SR_Anteil:\tsurface runoff fraction of snowmelt)\n1 3 (zone 1 and maxzeit)\n";
    for (const FlowTimeZone& r : records)
        expected += g(r.n) + " " + g(r.sx) + " " + g(r.zonenwert) + " " + g(r.rel) + " " + g(r.RelCellSum) +
                    " (zoneFZT.n/.sx/.zonenwert/.rel/.RelCellSum)\n";
    expected += g(QD) + " (QD[1])\n" + g(meanDeficit) + " " + g(QBB) + " (meanDeficit[1] and QBB[1])\n\n";
    // The root zone's moisture after the last infiltration, row by row.
    expected += "[soil_storage_old]\n1 1 2 (first and last row, columns)\n" + g(SBold[0]) + " " + g(SBold[1]) + "\n";
    // The usable field capacity the root zone's moisture is a share of.
    expected += "\n[available_soil_moisture]\n1 1 2 (first and last row, columns)\n" + g(100) + " " + g(100) + "\n\n";
    EXPECT_EQ(written, expected);
    // Most of the 9 mm of the zone-3 cell wait in zone 3.
    EXPECT_GT(records[2].sx, 8);

    // The restarted run (state only) takes them two steps later.
    run.section.readFlag = 2;
    TopmodelBasin basin(1, 2, run.section.Text());
    run.AddGrids(basin);
    WriteFile(basin.grids.diag.dir.file("storage.txt"), written);
    basin.grids.context.InitialStateDirectory = basin.grids.diag.dir.path().string() + "/";
    auto model = basin.Make();
    ASSERT_TRUE(model) << basin.Console();
    for (int z = 1; z <= 3; ++z) {
        EXPECT_EQ(model->flowTimeZones[1][z].sx, records[static_cast<std::size_t>(z - 1)].sx);
        EXPECT_EQ(model->flowTimeZones[1][z].RelCellSum, records[static_cast<std::size_t>(z - 1)].RelCellSum);
    }
    EXPECT_EQ(model->subbasins[1].QD, QD);
    model->ComputeSoilWaterBalance(0, 5, 1, 1, 2020);
    EXPECT_EQ(model->subbasins[1].arriving, 0);
    model->ComputeSoilWaterBalance(0, 6, 1, 1, 2020);
    EXPECT_DOUBLE_EQ(model->subbasins[1].arriving, records[2].sx / 2);

    // A file written before the mean deficit was kept still loads.
    std::string old = written;
    const std::size_t line = old.find(" (meanDeficit[1]");
    ASSERT_NE(line, std::string::npos);
    const std::size_t start = old.rfind('\n', line) + 1;
    old.erase(start, old.find('\n', line) + 1 - start);
    TopmodelBasin older(1, 2, run.section.Text());
    run.AddGrids(older);
    WriteFile(older.grids.diag.dir.file("storage.txt"), old);
    older.grids.context.InitialStateDirectory = older.grids.diag.dir.path().string() + "/";
    auto fromOld = older.Make();
    ASSERT_TRUE(fromOld) << older.Console();
    EXPECT_EQ(fromOld->subbasins[1].QD, QD);
    EXPECT_EQ(fromOld->flowTimeZones[1][3].sx, records[2].sx);
}

TEST(TopmodelState, StoredParametersMustMatchTheControlFile) {
    omp_set_num_threads(1);
    StateRun run{TopmodelSection{}};
    std::string written;
    {
        TopmodelBasin basin(1, 2, run.section.Text());
        run.AddGrids(basin);
        auto model = basin.Make();
        model->ComputeSoilWaterBalance(0, 1, 1, 1, 2020);
        model->SetInitialised(1);
        model->DeleteModule();
        written = basin.File("storage.txt");
    }
    const std::string mLine = "50\t(m:";
    // ", line <n>)" of the control file's row of key.
    const auto RowPlace = [&](const std::string& key) {
        const std::string text = run.section.Text();
        const std::size_t at = text.find(" " + key + "\n");
        return ", line " + std::to_string(1 + std::count(text.begin(), text.begin() + static_cast<long>(at), '\n')) +
               ")";
    };
    ASSERT_NE(written.find(mLine), std::string::npos) << written;
    // A model whose control file gives a row its value (m in metres; the
    // section's own where empty) reading text as its storage file: its error
    // code, and what it said.
    const auto readRow = [&](const std::string& key, const std::string& value, const std::string& text,
                             std::string& console) {
        TopmodelSection section = run.section;
        section.readFlag = 2;
        if (!value.empty()) section.row[key] = value;
        TopmodelBasin basin(1, 2, section.Text());
        run.AddGrids(basin);
        WriteFile(basin.grids.diag.dir.file("storage.txt"), text);
        basin.grids.context.InitialStateDirectory = basin.grids.diag.dir.path().string() + "/";
        int errorCode = -1;
        basin.Make(errorCode);
        console = basin.Console();
        return errorCode;
    };
    const auto read = [&](const std::string& m, const std::string& text, std::string& console) {
        return readRow("m", m, text, console);
    };
    // A refusal names the file, what differs and both values.
    const auto expectRefusal = [](const std::string& console, const std::string& what, const std::string& values) {
        EXPECT_NE(console.find("error in storage file content reading " + what + " in "), std::string::npos) << console;
        EXPECT_NE(console.find("/storage.txt:\nvalue in actual control is:   " + values), std::string::npos) << console;
    };
    // A parameter row's refusal names it, its unit and its line in the
    // control file.
    const auto expectRowRefusal = [&](const std::string& console, const std::string& what, const std::string& key,
                                      const std::string& values) {
        EXPECT_NE(console.find("error in storage file content reading " + what), std::string::npos) << console;
        EXPECT_NE(console.find(RowPlace(key) + " in "), std::string::npos) << RowPlace(key) << "\n" << console;
        EXPECT_NE(console.find("/storage.txt:\nvalue in actual control is:   " + values), std::string::npos) << console;
    };
    struct Case {
        std::string storedM;
        int code;
    };
    for (const Case& c : {Case{"1000.005", 0}, Case{"1000.02", 71}, Case{"50.0004", 0}, Case{"50.001", 71}}) {
        // The control file asks for 1 m where the stored m is about 1000 mm,
        // and 0.05 m where it is about 50.
        const bool large = c.storedM.rfind("1000", 0) == 0;
        std::string text = written;
        text.replace(text.find(mLine), mLine.size(), c.storedM + "\t(m:");
        std::string console;
        EXPECT_EQ(read(large ? "1" : "0.05", text, console), c.code) << c.storedM << "\n" << console;
        if (c.code == 71)
            expectRowRefusal(console, "m of sub-basin 1 (m; control file ", "m",
                             std::string(large ? "1" : "0.05") + "\nbut value in storage file is: " +
                                 (large ? "1.00002" : "0.050001"));
    }
    // A parameter row is named as the control file gives it, in its unit:
    // QDsnow as a share, k_ELS_QI in hours (stored as the retention factor
    // e^(-60 / 600) of 10 h).
    struct Row {
        std::string key, value, what, values;
    };
    for (const Row& r : {Row{"QDsnow", "0.3", "QDsnow of sub-basin 1 (a share; control file ",
                             "0.3\nbut value in storage file is: 0"},
                         Row{"k_ELS_QI", "20", "k_ELS_QI of sub-basin 1 (h; control file ",
                             "20\nbut value in storage file is: 10"}}) {
        std::string console;
        EXPECT_EQ(readRow(r.key, r.value, written, console), 71) << r.key << "\n" << console;
        expectRowRefusal(console, r.what, r.key, r.values);
    }
    // A state of another step is refused naming the step and both values; a
    // section written before the step was kept still loads.
    const std::string stepLine = "60 (timestep in minutes)\n";
    ASSERT_NE(written.find(stepLine), std::string::npos) << written;
    for (const std::string& step : {std::string("1440 (timestep in minutes)\n"), std::string()}) {
        std::string text = written;
        text.replace(text.find(stepLine), stepLine.size(), step);
        std::string console;
        EXPECT_EQ(read("", text, console), step.empty() ? 0 : 71) << step << console;
        if (!step.empty()) expectRefusal(console, "the time step in minutes", "60\nbut value in storage file is: 1440");
    }
    // A storage file without the section, and none at all.
    for (const std::string& content : {std::string("[routing_model_v2]\n"), std::string()}) {
        TopmodelSection section = run.section;
        section.readFlag = 2;
        TopmodelBasin basin(1, 2, section.Text());
        run.AddGrids(basin);
        if (!content.empty()) WriteFile(basin.grids.diag.dir.file("storage.txt"), content);
        basin.grids.context.InitialStateDirectory = basin.grids.diag.dir.path().string() + "/";
        EXPECT_EQ(basin.FailureCode(), content.empty() ? 64 : 71) << basin.Console();
    }
}

TEST(TopmodelState, StorageFileThatCannotBeAppendedIsAWriteError) {
    TopmodelSection section;
    section.storage = "missing_dir/storage.txt";
    TopmodelBasin basin(1, 2, section.Text());
    auto model = basin.Make();
    ASSERT_TRUE(model);
    model->ComputeSoilWaterBalance(0, 1, 1, 1, 2020);
    model->SetInitialised(1);
    EXPECT_EQ(ThrownCode([&] { model->DeleteModule(); }), 18);
    EXPECT_NE(basin.Console().find("write error"), std::string::npos) << basin.Console();
    EXPECT_NE(basin.Console().find("missing_dir/storage.txt"), std::string::npos) << basin.Console();
}

}  // namespace
}  // namespace fluvor::test
