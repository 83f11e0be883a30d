// The TOPMODEL soil model over small basins: its initial state from the
// topographic index, the base-flow recession, the water balance of every
// sub-basin and results that do not depend on the thread count.
#include <omp.h>

#include <cmath>
#include <vector>

#include "unit/topmodel/topmodel_fixture.h"

namespace fluvor::test {
namespace {

constexpr int kRows = 3;
constexpr int kCols = 4;

// ln(a / tan beta) of each cell of a 3 x 4 hillslope: upslope area a (m2
// per unit contour) and local slope, as a terrain tool would derive them.
std::vector<double> TopographicIndex() {
    const double area[kRows * kCols] = {100, 200, 300, 400, 150, 350, 700, 1200, 100, 400, 900, 2000};
    const double slope[kRows * kCols] = {0.2, 0.15, 0.1, 0.08, 0.25, 0.12, 0.07, 0.05, 0.3, 0.1, 0.05, 0.02};
    std::vector<double> index;
    for (int k = 0; k < kRows * kCols; ++k) index.push_back(std::log(area[k] / slope[k]));
    return index;
}

void Step(bodenmodellklasse& model, int step) {
    model.ComputeSoilWaterBalance(0, step % 24, 1 + step / 24, 1, 2020);
}

TEST(TopmodelSetUp, MeanIndexDeficitsAndBaseflowFromTheTopographicIndex) {
    TopmodelSection section;
    section.codes = "1 2";
    section.row["m"] = "0.03 0.05";
    section.row["Tkorr"] = "0.5 2";
    section.row["SDini"] = "0.4 0.2";
    // Left half sub-basin 1, right half 2; relative cell areas that are not 1.
    std::vector<double> codes;
    for (int r = 1; r <= kRows; ++r)
        for (int c = 1; c <= kCols; ++c) codes.push_back(c <= 2 ? 1 : 2);
    TopmodelBasin basin(kRows, kCols, section.Text(), codes);
    TestGrid& rca = basin.grids.Add("RelCellArea", 1.0);
    const std::vector<double> index = TopographicIndex();
    for (int r = 1; r <= kRows; ++r)
        for (int c = 1; c <= kCols; ++c) {
            (*basin.index)[r][c] = index[static_cast<std::size_t>((r - 1) * kCols + c - 1)];
            (*basin.fieldCapacity)[r][c] = 80 + 10 * r + c;
            rca[r][c] = 0.5 + 0.1 * c;
        }
    auto model = basin.Make();
    ASSERT_EQ(model->subbasinCount, 2);
    const double m[3] = {0, 30, 50}, T[3] = {0, 0.5, 2}, SDini[3] = {0, 0.4, 0.2};
    for (int i = 1; i <= 2; ++i) {
        double A = 0, sumIndex = 0, sumDeficit = 0;
        for (int r = 1; r <= kRows; ++r)
            for (int c = 1; c <= kCols; ++c)
                if (codes[static_cast<std::size_t>((r - 1) * kCols + c - 1)] == i) {
                    const double a = 0.5 + 0.1 * c;
                    A += a;
                    sumIndex += a * index[static_cast<std::size_t>((r - 1) * kCols + c - 1)];
                    sumDeficit += a * SDini[i] * (80 + 10 * r + c);
                }
        const double lambda = sumIndex / A, meanDeficit = sumDeficit / A;
        const double QB = 60 * 6e7 * T[i] * std::exp(-lambda) * std::exp(-meanDeficit / m[i]);
        const auto& s = model->subbasins[static_cast<std::size_t>(i)];
        EXPECT_NEAR(s.meanIndex, lambda, 1e-9 * lambda);
        EXPECT_NEAR(s.meanDeficit, meanDeficit, 1e-9 * meanDeficit);
        EXPECT_NEAR(s.QB, QB, 1e-9 * QB);
        EXPECT_NEAR(model->Qg[0][i], QB, 1e-9 * QB);
        for (int r = 1; r <= kRows; ++r)
            for (int c = 1; c <= kCols; ++c) {
                const std::size_t k = static_cast<std::size_t>((r - 1) * kCols + c - 1);
                if (codes[k] != i) continue;
                const double expected = meanDeficit - m[i] * (index[k] - lambda);
                EXPECT_NEAR(model->SD.data[r][c], expected, 1e-9 * std::fabs(meanDeficit)) << r << "," << c;
            }
    }
}

// Without input, percolation and interflow the saturated zone only drains:
// dQ/dt = -Q^2/m, so Q(t) = Q0 / (1 + Q0 t / m).
TEST(TopmodelStep, BaseflowRecessionFollowsTheAnalyticSolution) {
    // Hundreds of short steps: one thread keeps them quick.
    omp_set_num_threads(1);
    TopmodelSection section;
    section.row["m"] = "0.05";
    section.row["SDini"] = "0.3";
    section.row["Tkorr"] = "1e-6";
    TopmodelBasin basin(kRows, kCols, section.Text());
    const std::vector<double> index = TopographicIndex();
    for (int r = 1; r <= kRows; ++r)
        for (int c = 1; c <= kCols; ++c) (*basin.index)[r][c] = index[static_cast<std::size_t>((r - 1) * kCols + c - 1)];
    auto model = basin.Make();
    const double Q0 = model->Qg[0][1];
    ASSERT_GT(Q0, 0.3);
    const double m = 50;
    for (int step = 1; step <= 200; ++step) {
        Step(*model, step);
        // Qg of step k is the base flow of the deficit after k - 1 steps.
        const double expected = Q0 / (1 + Q0 * (step - 1) / m);
        ASSERT_NEAR(model->Qg[0][1], expected, 0.02 * expected) << "step " << step;
    }
}

// Over 30 days of hourly rain and evapotranspiration: the water that entered
// each sub-basin = its runoff Qg + the evapotranspiration + the change of what
// it stores (root zone, inactive root zone, drainage, interflow storage,
// direct runoff in transit and in the linear storages, slow base-flow storage,
// and the saturated zone as minus the mean deficit). Sub-basin 2 holds a
// glacier cell, whose runoff the glacier model adds to Qg, sub-basin 1 a lake
// cell; neither takes the rain that falls on it (their models do). Inactive
// root zones of several sizes make the water table take them in when it rises
// into the root zone, and give up what exceeds the gap below it.
TEST(TopmodelStep, WaterBalanceOfEverySubbasin) {
    omp_set_num_threads(1);
    TopmodelSection section;
    section.method = 2;
    section.codes = "1 2";
    section.row["m"] = "0.02 0.04";
    section.row["Tkorr"] = "1e-6 3e-6";
    section.row["SHmax"] = "5 2";
    section.row["k_ELS_QI"] = "5 12";
    section.row["k_ELS_QD"] = "3 1";
    section.row["alpha"] = "0.02 0.05";
    section.row["QBBini"] = "0.1 0";
    section.row["SUZini"] = "2 1";
    section.row["SDini"] = "0.3 0.6";
    section.row["Pgrenz"] = "3 1.5";
    section.row["Rrueck"] = "0.5 1";
    section.row["Kkorr"] = "2 1";
    std::vector<double> codes;
    for (int r = 1; r <= kRows; ++r)
        for (int c = 1; c <= kCols; ++c) codes.push_back(c <= 2 ? 1 : 2);
    section.tail = "[lake_model]\n1 switch\n1 method\n";
    TopmodelBasin basin(kRows, kCols, section.Text(), codes);
    TestGrid& flowTimes = basin.grids.Add("flow_times", 0.0);
    basin.grids.Add("ice_firn", -9999.0)[1][4] = 1;
    basin.grids.Add("lake_codes", -9999.0)[2][1] = 3;
    basin.grids.Add("max_ponding_storage", 1.0);
    basin.grids.Add("ponding_storage_top", 0.0);
    const auto resting = [](int r, int c) { return (r == 1 && c == 4) || (r == 2 && c == 1); };
    const std::vector<double> index = TopographicIndex();
    for (int r = 1; r <= kRows; ++r)
        for (int c = 1; c <= kCols; ++c) {
            (*basin.index)[r][c] = index[static_cast<std::size_t>((r - 1) * kCols + c - 1)];
            (*basin.conductivity)[r][c] = 1e-7 * r;
            (*basin.root)[r][c] = 0.2 + 0.1 * c;
            (*basin.soilStorage)[r][c] = 0.4 + 0.1 * r;
            flowTimes[r][c] = 3600.0 * (c % 3);  // zones 0 (counts to 1), 1 and 2
        }
    flowTimes[3][4] = 3 * 3600.0 - 1;
    auto model = basin.Make();
    const int n = model->subbasinCount;
    ASSERT_TRUE(model->subbasins[2].glacier);
    for (int r = 1; r <= kRows; ++r)
        for (int c = 1; c <= kCols; ++c)
            if (!resting(r, c)) {
                model->nFKia.data[r][c] = 40.0 * ((r + c) % 4);
                model->SBia.data[r][c] = 0.6;
            }

    const auto storage = [&](int i) {
        double cells = 0, A = 0;
        for (int r = 1; r <= kRows; ++r)
            for (int c = 1; c <= kCols; ++c) {
                if ((*basin.zones)[r][c] != model->subbasins[static_cast<std::size_t>(i)].code) continue;
                cells += model->soilStorage[r][c] * model->fieldCapacity[r][c] +
                         model->SBia.data[r][c] * model->nFKia.data[r][c] + model->SUZ.data[r][c] +
                         model->SIF.data[r][c];
                A += 1;
            }
        const auto& s = model->subbasins[static_cast<std::size_t>(i)];
        const FlowTimeQueue& q = model->flowTimeZones[static_cast<std::size_t>(i)];
        double transit = 0;
        for (int z = 2; z <= q.ZoneCount(); ++z) transit += q[z].sx / A;
        const double h = std::exp(-60.0 / s.p.kQD), e = std::exp(-60.0 / s.p.kQBB);
        return cells / A + transit + s.QD * h / (1 - h) + s.QBB * e / (1 - e) - s.meanDeficit;
    };
    std::vector<double> start(static_cast<std::size_t>(n) + 1), in(start.size()), out(start.size());
    for (int i = 1; i <= n; ++i) start[static_cast<std::size_t>(i)] = storage(i);
    double glacierRunoff = 0;
    for (int step = 1; step <= 30 * 24; ++step) {
        for (int r = 1; r <= kRows; ++r)
            for (int c = 1; c <= kCols; ++c) {
                const double rain = step % 37 < 6 ? 0.5 * ((step + r * c) % 9) : 0.0;
                (*basin.precipitation)[r][c] = rain;
                if (resting(r, c)) continue;
                in[static_cast<std::size_t>(codes[static_cast<std::size_t>((r - 1) * kCols + c - 1)])] += rain / 6;
            }
        // What the glacier model writes before the soil step.
        const double glacier = 0.05 * (step % 11);
        model->Qg[0][2] = glacier;
        glacierRunoff += glacier;
        Step(*model, step);
        for (int i = 1; i <= n; ++i) out[static_cast<std::size_t>(i)] += model->Qg[0][i];
        // Evapotranspiration lowers the root zone between two steps.
        for (int r = 1; r <= kRows; ++r)
            for (int c = 1; c <= kCols; ++c) {
                if (resting(r, c)) continue;
                const double et = std::min(0.15, model->soilStorage[r][c] * model->fieldCapacity[r][c]);
                model->soilStorage[r][c] -= et / model->fieldCapacity[r][c];
                out[static_cast<std::size_t>(codes[static_cast<std::size_t>((r - 1) * kCols + c - 1)])] += et / 6;
            }
    }
    // Sub-basin 2's runoff is the glacier's and that of its ice-free cells.
    out[2] -= glacierRunoff;
    for (int i = 1; i <= n; ++i) {
        const std::size_t k = static_cast<std::size_t>(i);
        const double change = storage(i) - start[k];
        ASSERT_GT(in[k], 100.0);
        EXPECT_NEAR(in[k], out[k] + change, 1e-9 * in[k]) << "sub-basin " << i;
    }
}

// The grids, the sub-basin runoff and the statistics rows of a run.
std::vector<double> RunOnThreads(int threads) {
    omp_set_num_threads(threads);
    TopmodelSection section;
    section.method = 2;
    section.row["SHmax"] = "4";
    section.row["SDini"] = "0.2";
    section.row["alpha"] = "0.01";
    const int rows = 40, cols = 30;
    TopmodelBasin basin(rows, cols, section.Text());
    for (int r = 1; r <= rows; ++r)
        for (int c = 1; c <= cols; ++c) {
            (*basin.index)[r][c] = 4 + std::log(1.0 + r * c);
            (*basin.conductivity)[r][c] = 1e-7;
            (*basin.root)[r][c] = 0.5;
        }
    auto model = basin.Make();
    std::vector<double> result;
    for (int step = 1; step <= 12; ++step) {
        for (int r = 1; r <= rows; ++r)
            for (int c = 1; c <= cols; ++c) (*basin.precipitation)[r][c] = (step * r + c) % 7;
        Step(*model, step);
        result.push_back(model->Qg[0][1]);
    }
    for (const auto* g : {&model->SD, &model->SUZ, &model->SIF, &model->SSP, &model->directflow, &model->interflow})
        for (int r = 1; r <= rows; ++r)
            for (int c = 1; c <= cols; ++c) result.push_back(g->data[r][c]);
    omp_set_num_threads(1);
    return result;
}

TEST(TopmodelStep, ResultsDoNotDependOnTheThreadCount) {
    const std::vector<double> one = RunOnThreads(1);
    const std::vector<double> four = RunOnThreads(4);
    ASSERT_EQ(one.size(), four.size());
    for (std::size_t k = 0; k < one.size(); ++k) ASSERT_EQ(one[k], four[k]) << k;
}

// Sub-basin 2 of the first two cells of row 1, sub-basin 1 of the others.
TopmodelSection TwoSubbasins() {
    TopmodelSection section;
    section.codes = "1 2";
    section.row["SDini"] = "0.2 0.2";
    return section;
}
std::vector<double> TwoSubbasinCodes() {
    std::vector<double> codes(kRows * kCols, 1.0);
    codes[0] = codes[1] = 2;
    return codes;
}

// A glacier sub-basin's runoff is the glacier model's plus that of its
// ice-free cells, which run as they would with no glacier runoff at all; its
// glacier cell rests.
TEST(TopmodelStep, GlacierSubbasinAddsTheGlacierRunoffToItsOwn) {
    const auto run = [](double glacier) {
        TopmodelBasin basin(kRows, kCols, TwoSubbasins().Text(), TwoSubbasinCodes());
        basin.grids.Add("ice_firn", -9999.0)[1][1] = 1;
        for (int r = 1; r <= kRows; ++r)
            for (int c = 1; c <= kCols; ++c) (*basin.precipitation)[r][c] = 4.0;
        auto model = basin.Make();
        std::vector<double> qg;
        for (int step = 1; step <= 3; ++step) {
            model->Qg[0][2] = glacier * step;  // written by the glacier model
            Step(*model, step);
            qg.push_back(model->Qg[0][2]);
        }
        EXPECT_GT(model->subbasins[2].QB, 0);
        EXPECT_EQ(model->soilStorage[1][1], 1);
        EXPECT_EQ(model->SUZ.data[1][1], 0);
        return qg;
    };
    const std::vector<double> iceFree = run(0), total = run(7.25);
    for (int step = 1; step <= 3; ++step) {
        EXPECT_GT(iceFree[step - 1], 0);
        EXPECT_DOUBLE_EQ(total[step - 1], 7.25 * step + iceFree[step - 1]) << step;
    }
}

// Glacier cells without the snow and glacier model would leave their
// sub-basin without the glaciers' runoff: a configuration error.
TEST(TopmodelStep, GlacierCellsNeedTheSnowModel) {
    TopmodelBasin basin(kRows, kCols, TopmodelSection{}.Text());
    basin.grids.Add("ice_firn", -9999.0)[2][2] = 1;
    auto model = basin.Make();
    EXPECT_NO_THROW(model->RequireGlacierModel(true));
    EXPECT_EQ(ThrownCode([&] { model->RequireGlacierModel(false); }), 17);
    EXPECT_NE(basin.grids.Console().find("the snow model is switched off"), std::string::npos);
}

// An "ice_firn" grid that is 0 off the glacier, as glacier grids usually
// are: only the cells with a glacier code make a sub-basin a glacier one,
// and the glacier-free sub-basin runs exactly as it would without the grid.
TEST(TopmodelStep, IceFirnZeroIsNoGlacier) {
    auto run = [](bool withGrid) {
        TopmodelBasin basin(kRows, kCols, TwoSubbasins().Text(), TwoSubbasinCodes());
        if (withGrid) {
            TestGrid& ice = basin.grids.Add("ice_firn", 0.0);
            ice[1][1] = 1;
            ice[3][4] = -9999;  // nodata among the zeros is glacier-free too
        }
        for (int r = 1; r <= kRows; ++r)
            for (int c = 1; c <= kCols; ++c) {
                (*basin.index)[r][c] = 4 + 0.3 * r + 0.2 * c;
                (*basin.conductivity)[r][c] = 1e-7;
                (*basin.root)[r][c] = 0.5;
            }
        auto model = basin.Make();
        std::vector<double> out;
        for (int step = 1; step <= 3; ++step) {
            for (int r = 1; r <= kRows; ++r)
                for (int c = 1; c <= kCols; ++c) (*basin.precipitation)[r][c] = 5.0 * step;
            Step(*model, step);
        }
        out.push_back(model->Qg[0][1]);
        out.push_back(model->subbasins[1].QB);
        out.push_back(model->subbasins[1].glacier ? 1 : 0);
        out.push_back(model->subbasins[2].glacier ? 1 : 0);
        out.push_back(model->subbasins[2].QB);
        out.push_back(model->soilStorage[1][1]);
        return out;
    };
    const std::vector<double> without = run(false), with = run(true);
    EXPECT_GT(with[0], 0);
    EXPECT_EQ(with[0], without[0]);
    EXPECT_EQ(with[1], without[1]);
    EXPECT_EQ(with[2], 0);
    EXPECT_EQ(with[3], 1);
    EXPECT_EQ(with[5], 1);  // the glacier cell holds no soil water state
}

}  // namespace
}  // namespace fluvor::test
