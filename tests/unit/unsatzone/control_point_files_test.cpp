#include <gtest/gtest.h>
#include <omp.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "unit/unsatzone/soil_model_fixture.h"

namespace fluvor {
namespace {

using test::SoilBasin;
using test::SoilBlock;
using test::SoilSection;

// The tab-separated numbers of every row after the header.
std::vector<std::vector<double>> Rows(const std::string& text) {
    std::vector<std::vector<double>> rows;
    const std::vector<std::string> lines = test::SplitLines(text);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        if (lines[i].empty()) continue;
        std::vector<double> row;
        std::istringstream in(lines[i]);
        for (std::string v; std::getline(in, v, '\t');) row.push_back(std::strtod(v.c_str(), nullptr));
        rows.push_back(row);
    }
    return rows;
}

struct ControlPointRun {
    static constexpr int kLayers = 4;
    SoilBasin basin;
    std::unique_ptr<unsatzonmodellklasse> model;

    explicit ControlPointRun(const std::string& control, const std::vector<double>& subbasinCodes = {})
        : basin(2, 3, Section(control), {SoilBlock(1, kLayers, 0.25)}, subbasinCodes) {
        int errorCode = -1;
        model = basin.Make(errorCode);
        EXPECT_EQ(errorCode, 0) << basin.Console();
        model->SelectWaterInputGrid(false);
    }
    static std::string Section(const std::string& control) {
        SoilSection s;
        s.row["control"] = control;
        return s.Text();
    }
    // One sub-step at hour h of 5 May 2001 with rain and evapotranspiration.
    void Step(int h) {
        for (int r = 1; r <= 2; ++r)
            for (int c = 1; c <= 3; ++c) {
                model->waterInput[r][c] = h < 2 ? 6.0 : 0;
                model->potTranspiration[1][r][c] = 0.2;
                model->potEvaporation[r][c] = 0.05;
            }
        test::ClearRealEvapotranspiration(*model);
        model->ComputeSoilSubStep(0, h, 5, 5, 2001, 1);
    }
    std::string File(const std::string& name) { return basin.File(name); }
};

// Control point 2 3: after three sub-steps and a flush each of the six files
// holds its header and one row per sub-step, dated and as wide as the layers
// (etr-detail one more, Otherdata 6 per land-use layer + 18); the values are
// those of the cell: the state after the sub-step, and the per-layer
// evaporation, transpiration and interflow sum to the cell's totals.
TEST(ControlPointFiles, OneRowPerSubStepWithTheCellsValues) {
    omp_set_num_threads(1);
    ControlPointRun run("2 3");
    const int N = ControlPointRun::kLayers;
    for (int h = 0; h < 3; ++h) run.Step(h);
    // Nothing reaches the files before a flush.
    EXPECT_TRUE(Rows(run.File("theta.txt")).empty());
    run.model->FlushStatistics();

    struct Expect {
        const char* file;
        std::size_t values;
    };
    for (const Expect& e : {Expect{"qbot.txt", N}, Expect{"theta.txt", N}, Expect{"hhyd.txt", N},
                            Expect{"other.txt", 6 + 18}, Expect{"etr.txt", N + 1}, Expect{"interflow.txt", N}}) {
        const auto rows = Rows(run.File(e.file));
        ASSERT_EQ(rows.size(), 3u) << e.file;
        for (std::size_t h = 0; h < 3; ++h) {
            ASSERT_EQ(rows[h].size(), 4 + e.values) << e.file;
            EXPECT_EQ(rows[h][0], 2001);
            EXPECT_EQ(rows[h][1], 5);
            EXPECT_EQ(rows[h][2], 5);
            EXPECT_EQ(rows[h][3], static_cast<double>(h)) << e.file;
        }
    }
    unsatzonmodellklasse& m = *run.model;
    const auto last = [&](const char* file) { return Rows(run.File(file)).back(); };
    const auto near = [](double written, double value) {
        EXPECT_NEAR(written, value, 1e-5 * std::abs(value) + 1e-12);
    };
    for (int k = 1; k <= N; ++k) {
        near(last("theta.txt")[3 + k], m.theta.stack[2][3][k]);
        near(last("hhyd.txt")[3 + k], m.hydraulicHeads.stack[2][3][k]);
        near(last("qbot.txt")[3 + k], m.qDown.stack[2][3][k]);
    }
    const std::vector<double> other = last("other.txt");
    near(other[4], m.directflow.grid[2][3]);
    near(other[5], m.interflow.grid[2][3]);
    near(other[6], m.baseflow.grid[2][3]);
    near(other[17], m.groundwaterDistance.grid[2][3]);
    near(other[26], 0.3);  // root depth of land-use layer 1
    // One inner step per sub-step (method 2): the layer values are the
    // sub-step's amounts.
    const std::vector<double> etr = last("etr.txt");
    near(etr[4], m.realEvaporation[2][3]);
    double transpired = 0, lateral = 0;
    const std::vector<double> qi = last("interflow.txt");
    for (int k = 1; k <= N; ++k) transpired += etr[4 + k], lateral += qi[3 + k];
    EXPECT_NEAR(transpired, m.realTranspiration[1][2][3], 1e-5 * m.realTranspiration[1][2][3]);
    EXPECT_GT(transpired, 0);
    EXPECT_NEAR(lateral, m.interflow.grid[2][3], 1e-5 * m.interflow.grid[2][3] + 1e-12);

    // The diagnostics report the bytes of the batch; a flush without new rows
    // leaves every file as it was.
    EXPECT_NE(run.basin.Console().find("(" + std::to_string((N + 4) * 3 * 8) + " of 2097152 buffer-bytes)"),
              std::string::npos);
    const std::string before = run.File("other.txt") + run.File("etr.txt") + run.File("theta.txt");
    run.model->FlushStatistics();
    EXPECT_EQ(run.File("other.txt") + run.File("etr.txt") + run.File("theta.txt"), before);
}

// Which rows the control cell gets, one per sub-step: a cell outside the zone
// grid is not computed, yet its files (made at the start) get their rows, the
// state as the stacks hold it and no fluxes of a column; in
// hydrologic-response-unit mode the solver's three files get none (a member
// cell takes its state from its unit's master after the solver), the state
// files do.
TEST(ControlPointFiles, RowsOfAControlCellOutsideTheZonesAndInUnitMode) {
    omp_set_num_threads(1);
    const int N = ControlPointRun::kLayers;
    struct Case {
        const char* name;
        std::vector<double> codes;
        bool unitMode;
        std::size_t stateRows, solverRows;
    };
    const Case cases[] = {{"outside the zone grid", {1, 1, 1, 1, 1, -9999}, false, 2, 2},
                          {"unit mode", {}, true, 2, 0}};
    for (const Case& k : cases) {
        ControlPointRun run("2 3", k.codes);
        test::TestGrid units(2, 3, 1.0);
        if (k.unitMode) run.model->hruGrid = run.model->masterHruGrid = units.data();
        run.Step(0);
        run.Step(1);
        run.model->FlushStatistics();
        for (const char* file : {"qbot.txt", "theta.txt", "hhyd.txt"}) {
            const auto rows = Rows(run.File(file));
            ASSERT_EQ(rows.size(), k.stateRows) << k.name << " " << file;
            for (std::size_t h = 0; h < rows.size(); ++h) {
                ASSERT_EQ(rows[h].size(), 4u + N) << k.name << " " << file;
                EXPECT_EQ(rows[h][3], static_cast<double>(h)) << k.name << " " << file;
            }
        }
        const auto theta = Rows(run.File("theta.txt"));
        for (int l = 1; l <= N && !theta.empty(); ++l)
            EXPECT_NEAR(theta.back()[3 + l], run.model->theta.stack[2][3][l], 1e-5 * std::abs(run.model->theta.stack[2][3][l]))
                << k.name;
        for (const char* file : {"other.txt", "etr.txt", "interflow.txt"})
            EXPECT_EQ(Rows(run.File(file)).size(), k.solverRows) << k.name << " " << file;
        if (k.solverRows == 0) continue;
        // No column ran: no evaporation, transpiration or interflow.
        for (const char* file : {"etr.txt", "interflow.txt"})
            for (const auto& row : Rows(run.File(file)))
                for (std::size_t v = 4; v < row.size(); ++v) EXPECT_EQ(row[v], 0.0) << k.name << " " << file;
        EXPECT_EQ(Rows(run.File("other.txt")).back()[7], 0.0) << "infiltration of " << k.name;
    }
}

// Without a control point no file is made; a file that can no longer be
// appended to ends the flush with 65 and its name.
TEST(ControlPointFiles, NoControlPointAndAFileThatCannotBeAppended) {
    omp_set_num_threads(1);
    {
        ControlPointRun run("0 0");
        run.Step(0);
        run.model->FlushStatistics();
        EXPECT_FALSE(std::filesystem::exists(run.basin.grids.diag.dir.file("theta.txt")));
    }
    ControlPointRun run("1 1");
    run.Step(0);
    const std::string path = run.basin.grids.diag.dir.file("hhyd.txt");
    std::filesystem::remove(path);
    std::filesystem::create_directory(path);
    int thrown = 0;
    try {
        run.model->FlushStatistics();
    } catch (int code) {
        thrown = code;
    }
    EXPECT_EQ(thrown, 65);
    EXPECT_NE(run.basin.Console().find("error opening file " + path), std::string::npos)
        << run.basin.Console();
}

}  // namespace
}  // namespace fluvor
