// Dynamic glaciers in the snow model's run: the cell step of Glacier-Methods
// 11 to 13 (snow on both parts of a cell, firn drained from the youngest
// layer, ice below), the annual update at the end of the evaluation day with
// its volume-area law, and a run that is split or run on more threads.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "tables/soil_table_entry.h"
#include "unit/snow/snow_test_fixture.h"

namespace fluvor {
namespace {

using test::SnowControlText;
using test::SnowGrids;
using test::SnowSectionValues;
using test::ThrownCode;

constexpr double kNodata = -9999;

// DDFice 6, DDFfirn 4, DDFsnow 3, MF 1.2, Aice 0.002..0.004, Asnow
// 0.001..0.003, kice 10 h, kfirn 100 h, ksnow 20 h, start outflows qStart.
std::string IceFirnSection(int method, int readSwitch, const std::string& evalDate,
                           const std::string& qStart = "0\n0\n0\n") {
    return "[ice_firn]\n" + std::to_string(method) + "\n6\n4\n3\n1.2\n0.002\n0.004\n0.001\n0.003\n10\n100\n20\n" +
           qStart + "firn.asc\n0\nqfirn.sta 0\nice.asc\n0\nqice.sta 0\nqglac.sta 0\nqsgl.sta 0\n" +
           std::to_string(readSwitch) + "\n3 2800 1.5\n" + evalDate +
           "\n28.5 1.36 3 2\nfirn.stk\n0\nfirnstat.sta 0\nmb.asc\n0\nmbold.asc\n0\nmb1.sta 0\nmb2.sta 0\n1.0\n"
           "snowglac.sta 0\nsolg.asc\n0\nliqg.asc\n0\ntotg.asc\n0\nmeltg.asc\n0\nstempg.asc\n0\nsurfg.asc\n0\n"
           "evapg.asc\n0\n1000 0.25\n";
}

struct Options {
    int method = 11;
    int interval = 60;
    double minToIntEnd = 60;
    int threads = 2;
    int readSwitch = 0;
    std::string stateDir;
    std::string evalDate = "30 9";
    std::string qStart = "0\n0\n0\n";
    std::vector<double> subbasins;  // per cell; all 1 when empty
    std::vector<double> elevations;  // per cell; 1000 m when empty
};

// A raster of nrows x ncols cells with the glacier fraction and code of every
// cell (row-major), snow method 1.
struct DynamicBasin {
    DynamicBasin(int nrows, int ncols, const std::vector<double>& fraction, const std::vector<double>& codes,
                 const Options& o = {})
        : g(nrows, ncols, Control(o)) {
        omp_set_num_threads(o.threads);
        g.interval = o.interval;
        g.context.minToIntEnd = o.minToIntEnd;
        g.context.InitialStateDirectory = o.stateDir.empty() ? g.diag.dir.path().string() + "/" : o.stateDir;
        if (o.interval > 720) g.Add("temperature_night", 0.0);
        g.Add("global_radiation", 150.0);
        double** f = g.Add("GlacierizedCells", 0.0).data();
        double** k = g.Add("GlacierCodes", kNodata).data();
        double** z = g.Grid("zonegrid_soilmodel");
        double** h = g.Grid("elevation");
        for (int r = 1; r <= nrows; ++r)
            for (int c = 1; c <= ncols; ++c) {
                const auto i = static_cast<std::size_t>((r - 1) * ncols + c - 1);
                f[r][c] = fraction[i];
                k[r][c] = codes[i];
                if (!o.subbasins.empty()) z[r][c] = o.subbasins[i];
                if (!o.elevations.empty()) h[r][c] = o.elevations[i];
            }
        qgRow.assign(fraction.size() + 1, 0.0);
        qg[0] = qgRow.data();
        flags.assign(fraction.size() + 1, 0);
    }
    static std::string Control(const Options& o) {
        auto values = SnowSectionValues(1);
        values[41] = std::to_string(o.readSwitch);
        return SnowControlText(values, o.interval) + IceFirnSection(o.method, o.readSwitch, o.evalDate, o.qStart);
    }
    int Make() {
        int errorCode = -1;
        const int thrown = ThrownCode([&] { snow = g.Make(errorCode); });
        if (snow) {
            snow->BindPrecipitationInput(false);
            snow->InitLakeModel("[lake_model]");
            snow->SetQg(qg);
            snow->SetGlacierRunoffFlags(flags.data());
        }
        return thrown == -1 ? 0 : thrown;
    }
    void Step(long day, long month, long hour, long year = 2025) {
        snow->ComputeSnow(0, hour, day, month, year);
        snow->FinishSnowStep(0, hour, day, month, year);
    }
    double** Grid(const std::string& name) { return g.Grid(name); }
    // Levels 0..3 of the firn stack at a cell.
    double* Firn(int r, int c) {
        for (int i = 1; i < GridTable::kFull; ++i)
            if (g.table[i].gridName && *g.table[i].gridName == "firn_WE_stack") return g.table[i].stack[r][c];
        return nullptr;
    }
    void SetFirn(int r, int c, std::vector<double> levels) {
        double sum = 0;
        for (std::size_t l = 1; l <= 3; ++l) sum += Firn(r, c)[l] = levels[l - 1];
        Firn(r, c)[0] = sum;
        Grid("firn_WE_stack")[r][c] = sum;
    }

    SnowGrids g;
    std::unique_ptr<schneemodellklasse> snow;
    std::vector<double> qgRow;
    double* qg[1] = {nullptr};
    std::vector<unsigned char> flags;
};

TEST(DynamicGlacier, ConstructionFillsTheFirnAndCopiesTheGlacierGrids) {
    // Two glacier cells at 3000 m and 2700 m; firn base 2800 m, 1.5 per metre.
    Options o;
    o.elevations = {3000, 2700, 3000};
    DynamicBasin b(1, 3, {1, 0.5, 0}, {4, 4, kNodata}, o);
    ASSERT_EQ(b.Make(), 0) << b.g.Console();
    for (int l = 1; l <= 3; ++l) {
        EXPECT_EQ(b.Firn(1, 1)[l], (3000 - 2800) * 1.5);
        EXPECT_EQ(b.Firn(1, 2)[l], 0.0);
        EXPECT_EQ(b.Firn(1, 3)[l], kNodata);
    }
    EXPECT_EQ(b.Firn(1, 1)[0], 900.0);
    EXPECT_EQ(b.Grid("firn_WE_stack")[1][1], 900.0);
    EXPECT_EQ(b.Grid("GlacierizedCellsOld")[1][2], 0.5);
    EXPECT_EQ(b.Grid("GlacierCodesOld")[1][1], 4.0);
    EXPECT_EQ(b.Grid("GlacierMassBalance")[1][1], 0.0);

    // One glacier over two sub-basins.
    Options two;
    two.subbasins = {1, 2, 2};
    DynamicBasin split(1, 3, {1, 1, 0}, {4, 4, kNodata}, two);
    EXPECT_EQ(split.Make(), 84);
    EXPECT_NE(split.g.Console().find("glacier 4 is located in more than one subbasin"), std::string::npos);
    EXPECT_EQ(split.Grid("SolidSnowStorage_onGlacier"), nullptr) << "released again";
}

// Every cell of a small raster over 400 hourly steps of changing weather:
// the snow beside the glacier and the snow on it each keep their water, the
// firn loses what melts from it, and the mass balance is what the glacier
// part gained minus what left it.
TEST(DynamicGlacier, WaterAndIceBalanceOfEveryCell) {
    for (const int method : {11, 12, 13}) {
        SCOPED_TRACE(method);
        const int nrows = 2, ncols = 3;
        Options o;
        o.method = method;
        DynamicBasin b(nrows, ncols, {0, 0.5, 1, 0.3, 1, 0}, {kNodata, 1, 1, 1, 1, kNodata}, o);
        ASSERT_EQ(b.Make(), 0) << b.g.Console();
        b.SetFirn(1, 3, {5, 3, 2});
        b.SetFirn(2, 2, {40, 0, 1});
        const int cells = nrows * ncols;
        std::vector<double> P(cells), out(cells), meltG(cells), firn(cells), ice(cells), firn0(cells);
        for (int r = 1; r <= nrows; ++r)
            for (int c = 1; c <= ncols; ++c) firn0[(r - 1) * ncols + c - 1] = b.Grid("firn_WE_stack")[r][c];
        for (int step = 0; step < 400; ++step) {
            for (int r = 1; r <= nrows; ++r)
                for (int c = 1; c <= ncols; ++c) {
                    b.Grid("temperature")[r][c] = 7 * std::sin(step * 0.05) + 0.5 * c - r;
                    b.Grid("precipitation")[r][c] = step % 7 < 3 ? 0.8 + 0.1 * r : 0.0;
                }
            b.Step(1 + step / 24, 5, step % 24);
            for (int r = 1; r <= nrows; ++r)
                for (int c = 1; c <= ncols; ++c) {
                    const int k = (r - 1) * ncols + c - 1;
                    P[k] += b.Grid("precipitation")[r][c];
                    out[k] += b.Grid("snowcover_outflow")[r][c];
                    meltG[k] += b.Grid("SnowMelt_onGlacier")[r][c];
                    firn[k] += b.Grid("melt_from_firn")[r][c];
                    ice[k] += b.Grid("melt_from_ice")[r][c];
                }
        }
        double allFirn = 0, allIce = 0;
        for (int r = 1; r <= nrows; ++r)
            for (int c = 1; c <= ncols; ++c) {
                const int k = (r - 1) * ncols + c - 1;
                const bool glacier = b.Grid("GlacierizedCells")[r][c] > 0;
                EXPECT_NEAR(P[k], b.Grid("snowstorage_solid")[r][c] + b.Grid("snowstorage_liquid")[r][c] + out[k],
                            1e-9)
                    << r << " " << c;
                const double onGlacier = b.Grid("SolidSnowStorage_onGlacier")[r][c] +
                                         b.Grid("LiquidSnowStorage_onGlacier")[r][c];
                EXPECT_NEAR(glacier ? P[k] : 0.0, onGlacier + meltG[k], 1e-9) << r << " " << c;
                EXPECT_NEAR(b.Grid("TotalSnowStorage_onGlacier")[r][c], onGlacier, 1e-12);
                if (!glacier) continue;
                EXPECT_NEAR(firn0[k] - b.Grid("firn_WE_stack")[r][c], firn[k], 1e-9) << r << " " << c;
                const double* levels = b.Firn(r, c);
                EXPECT_NEAR(levels[0], levels[1] + levels[2] + levels[3], 1e-12);
                EXPECT_NEAR(b.Grid("GlacierMassBalance")[r][c], P[k] - meltG[k] - firn[k] - ice[k], 1e-9)
                    << r << " " << c;
                allFirn += firn[k];
                allIce += ice[k];
            }
        EXPECT_GT(allFirn, 1.0);
        EXPECT_GT(allIce, 1.0);
    }
}

TEST(DynamicGlacier, FirnMeltsFromTheYoungestLayerThenIceMelts) {
    // Method 11 at 42 K above the threshold: firn melts 4 * 42 / 24 = 7 mm
    // per step, ice 6 * 42 / 24 = 10.5 mm. The second cell's glacier part is
    // still under snow: no firn or ice melt there.
    DynamicBasin b(1, 2, {1, 1}, {1, 1});
    ASSERT_EQ(b.Make(), 0) << b.g.Console();
    b.SetFirn(1, 1, {30, 20, 10});
    b.SetFirn(1, 2, {30, 20, 10});
    b.Grid("SolidSnowStorage_onGlacier")[1][2] = 1e6;
    b.Grid("TotalSnowStorage_onGlacier")[1][2] = 1e6;
    std::vector<double> levels = {30, 20, 10};
    for (int step = 0; step < 11; ++step) {
        b.Grid("temperature")[1][1] = b.Grid("temperature")[1][2] = 42;
        b.Step(1, 7, step);
        double expectedFirn = 0, expectedIce = 0;
        if (levels[0] + levels[1] + levels[2] > 0) {
            double f = 7;
            for (double& l : levels) {
                const double taken = std::min(l, f);
                l -= taken;
                f -= taken;
                expectedFirn += taken;
            }
            expectedIce = f;
        } else {
            expectedIce = 10.5;
        }
        EXPECT_NEAR(b.Grid("melt_from_firn")[1][1], expectedFirn, 1e-12) << step;
        EXPECT_NEAR(b.Grid("melt_from_ice")[1][1], expectedIce, 1e-12) << step;
        for (int l = 1; l <= 3; ++l) EXPECT_NEAR(b.Firn(1, 1)[l], levels[l - 1], 1e-12) << step;
        EXPECT_EQ(b.Grid("melt_from_firn")[1][2], 0.0);
        EXPECT_EQ(b.Grid("melt_from_ice")[1][2], 0.0);
    }
    EXPECT_EQ(levels[0] + levels[1] + levels[2], 0.0);
}

// The evaluation day on a 3 x 3 raster: glacier 1 in the first column, a
// glacier-free cell with 1400 mm of snow in the corner, codes 0 elsewhere.
TEST(DynamicGlacier, EvaluationDayLaysDownFirnAndStartsGlaciers) {
    DynamicBasin b(3, 3, {1, 0, 0, 1, 0, 0, 1, 0, 0}, {1, 0, 0, 1, 0, 0, 1, 0, 0});
    ASSERT_EQ(b.Make(), 0) << b.g.Console();
    for (int r = 1; r <= 3; ++r)
        for (int c = 1; c <= 3; ++c) b.Grid("temperature")[r][c] = -10;
    b.SetFirn(1, 1, {60, 30, 20});
    b.Grid("TotalSnowStorage_onGlacier")[1][1] = b.Grid("SolidSnowStorage_onGlacier")[1][1] = 40;
    b.Grid("snow_storage_total")[1][3] = b.Grid("snowstorage_solid")[1][3] = 1400;
    b.Grid("snowstorage_solid")[1][3] = 1300;
    b.Grid("snowstorage_liquid")[1][3] = 100;
    // An hour before the end of the day nothing happens.
    b.Step(30, 9, 22);
    EXPECT_EQ(b.Firn(1, 1)[1], 60.0);
    EXPECT_EQ(b.Grid("snow_storage_total")[1][3], 1400.0);
    EXPECT_EQ(b.Grid("GlacierizedCells")[1][3], 0.0);
    b.Step(30, 9, 23);
    // The snow of the glacier becomes the youngest firn; the oldest leaves.
    const double expected[] = {130, 40, 60, 30};
    for (int l = 0; l <= 3; ++l) EXPECT_EQ(b.Firn(1, 1)[l], expected[l]) << l;
    EXPECT_EQ(b.Grid("TotalSnowStorage_onGlacier")[1][1], 0.0);
    // No glacier code around it: the next code after glacier 1.
    EXPECT_EQ(b.Grid("GlacierCodes")[1][3], 2.0);
    // The new glacier is below the smallest size: it takes 0.0543 km^2,
    // 5.43 cells of 0.01 km^2, growing from its cell into those around it.
    double area = 0, water = 0;
    for (int r = 1; r <= 3; ++r)
        for (int c = 1; c <= 3; ++c)
            if (b.Grid("GlacierCodes")[r][c] == 2) {
                area += b.Grid("GlacierizedCells")[r][c];
                water += b.Grid("GlacierizedCells")[r][c] * b.Grid("GlacierMassBalance")[r][c];
            }
    EXPECT_NEAR(area, 5.43, 1e-5);
    // Its part of 0.25 took 1400 + 0.75 / 0.25 * 400 = 2600 mm, leaving
    // 1000 mm beside it; growing over the whole cell it covered those too:
    // its first firn layer holds 2600 + 0.75 * 1000 mm, no snow is left
    // beside it, and the glacier's water is the 1400 mm the cell held.
    EXPECT_EQ(b.Grid("GlacierizedCells")[1][3], 1.0);
    EXPECT_EQ(b.Grid("snow_storage_total")[1][3], 0.0);
    EXPECT_EQ(b.Grid("snowstorage_solid")[1][3] + b.Grid("snowstorage_liquid")[1][3], 0.0);
    EXPECT_NEAR(b.Firn(1, 3)[1], 2600.0 + 750, 1e-9);
    EXPECT_NEAR(water, 1400.0, 1e-9);
    EXPECT_NE(b.g.Console().find("glaciers changed"), std::string::npos);
}

// A glacier of 12 cells with a balance of -2000 mm over the year: after the
// update its area is that of the volume-area law,
// A = ((c A0^g + sum dB / 0.85 / 1000 * cell area) / c)^(1/g).
TEST(DynamicGlacier, NegativeYearShrinksToTheVolumeAreaArea) {
    std::vector<double> fraction(20, 0.0), codes(20, 0.0), elevations(20, 0.0);
    for (int k = 0; k < 20; ++k) {
        const int r = k / 5 + 1, c = k % 5 + 1;
        elevations[static_cast<std::size_t>(k)] = 2000 + 100 * (4 - r) + 10 * c;
        if (r <= 3 && c <= 4) {
            fraction[static_cast<std::size_t>(k)] = 1;
            codes[static_cast<std::size_t>(k)] = 7;
        }
    }
    Options o;
    o.elevations = elevations;
    DynamicBasin b(4, 5, fraction, codes, o);
    ASSERT_EQ(b.Make(), 0) << b.g.Console();
    for (int r = 1; r <= 4; ++r)
        for (int c = 1; c <= 5; ++c) {
            b.Grid("temperature")[r][c] = -10;
            if (fraction[static_cast<std::size_t>((r - 1) * 5 + c - 1)] > 0) b.Grid("GlacierMassBalance")[r][c] = -2000;
        }
    b.Step(30, 9, 23);
    const double cellArea = 100.0 * 100.0 / 1e6;
    const double v = 28.5 * std::pow(12 * cellArea, 1.36) + 12 * (-2000 / 0.85 / 1000) * cellArea;
    const double area = std::pow(v / 28.5, 1 / 1.36);
    double counted = 0;
    for (int r = 1; r <= 4; ++r)
        for (int c = 1; c <= 5; ++c) {
            const double g = b.Grid("GlacierizedCells")[r][c];
            if (b.Grid("GlacierCodes")[r][c] == 7) counted += g;
            if (r == 4 || c == 5) {
                EXPECT_EQ(b.Grid("GlacierCodes")[r][c], 0.0) << "outside stays 0";
            }
        }
    EXPECT_NEAR(counted, area / cellArea, 1e-5);
    EXPECT_LT(counted, 12.0);
    EXPECT_EQ(b.g.Console().find("too many iterations"), std::string::npos);
    // The year's balance starts again on the remaining glacier cells.
    for (int r = 1; r <= 3; ++r)
        for (int c = 1; c <= 4; ++c)
            EXPECT_EQ(b.Grid("OldGlacierMassBalance")[r][c], b.Grid("GlacierMassBalance")[r][c]);
}

// A new glacier in a sub-basin that had none: its melt reaches Qg from the
// next step on, through runoff storages that start empty.
TEST(DynamicGlacier, NewGlacierInAGlacierFreeSubbasinGetsRunoff) {
    Options o;
    o.subbasins = {1, 2, 2};
    o.qStart = "0.3\n0.3\n0.3\n";
    DynamicBasin b(1, 3, {1, 0, 0}, {1, kNodata, kNodata}, o);
    ASSERT_EQ(b.Make(), 0) << b.g.Console();
    for (int c = 1; c <= 3; ++c) b.Grid("temperature")[1][c] = -10;
    b.Grid("snow_storage_total")[1][3] = b.Grid("snowstorage_solid")[1][3] = 1400;
    b.qg[0][2] = -1;
    b.Step(30, 9, 23);
    EXPECT_EQ(b.qg[0][2], -1.0) << "no runoff written before the glacier";
    ASSERT_TRUE(b.snow->glacierShares[2].hasGlacier);
    EXPECT_EQ(b.snow->Qfirn[2], 0.0);
    for (int c = 1; c <= 3; ++c) b.Grid("temperature")[1][c] = 12;
    b.Step(1, 10, 0);
    // Firn melt of the new glacier cell, as the mean over the sub-basin's two
    // cells, enters the firn storage (100 h) over the glacierized share.
    double a = 0, in = 0;
    for (int c = 2; c <= 3; ++c) {
        const double g = b.Grid("GlacierizedCells")[1][c];
        a += g / 2;
        in += b.Grid("melt_from_firn")[1][c] * g / 2;
    }
    ASSERT_GT(in, 0.0);
    const double q = (1 - std::exp(-1.0 / 100)) * in / a;
    EXPECT_NEAR(b.qg[0][2], q * a, 1e-12);
}

// The evaluation day ends with the step whose interval holds its midnight:
// daily records stamped at their start (00 h of 30 September, 1440 minutes to
// the end of the step) or at their end (00 h of 1 October, 0 minutes) both
// run the update once a year. Steps that pass over its end (records with a
// gap across the midnight) warn instead, once a year.
TEST(DynamicGlacier, TheStepThatEndsTheEvaluationDayRunsTheUpdateOrAWarningSaysItDidNot) {
    struct Step {
        long day, month, hour;
    };
    struct Case {
        const char* what;
        int interval;
        double minToIntEnd;
        std::vector<Step> steps;
        bool warns;
    };
    const std::vector<Step> days = {{28, 9, 0}, {29, 9, 0}, {30, 9, 0}, {1, 10, 0}, {2, 10, 0}, {3, 10, 0}};
    const Case cases[] = {
        {"daily, stamped at the start", 1440, 1440, days, false},
        {"daily, stamped at the end", 1440, 0, days, false},
        {"hourly with a gap", 60, 60, {{30, 9, 21}, {30, 9, 22}, {1, 10, 0}, {1, 10, 1}, {2, 10, 5}}, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Options o;
        o.interval = k.interval;
        o.minToIntEnd = k.minToIntEnd;
        DynamicBasin b(1, 2, {1, 0}, {1, kNodata}, o);
        ASSERT_EQ(b.Make(), 0) << b.g.Console();
        for (const long year : {2025L, 2026L})
            for (const Step& s : k.steps) b.Step(s.day, s.month, s.hour, year);
        const std::string console = b.g.Console();
        EXPECT_EQ(test::Occurrences(console, "did not run"), k.warns ? 2 : 0) << console;
        EXPECT_EQ(test::Occurrences(console, "glaciers changed"), k.warns ? 0 : 2) << console;
    }
}

// The forcing of the runs below: a cold September with snow, then warm
// October days.
void Force(DynamicBasin& b, int step, int nrows, int ncols) {
    for (int r = 1; r <= nrows; ++r)
        for (int c = 1; c <= ncols; ++c) {
            b.Grid("temperature")[r][c] = (step < 150 ? -3.0 : 9.0) + 4 * std::sin(step * 0.26 + r) - 0.3 * c;
            b.Grid("precipitation")[r][c] = (step + r + 2 * c) % 5 < 2 ? 3.0 + c : 0.0;
        }
}

// The basin of the runs below: two glaciers on rising ground.
DynamicBasin* NewRunBasin(int nrows, int ncols, const Options& base) {
    std::vector<double> fraction, codes, elevations;
    for (int r = 1; r <= nrows; ++r)
        for (int c = 1; c <= ncols; ++c) {
            const bool glacier = c <= 2 || (r == 1 && c == ncols);
            fraction.push_back(glacier ? ((r + c) % 3 == 0 ? 0.6 : 1.0) : 0.0);
            codes.push_back(glacier ? (c <= 2 ? 1 : 2) : 0);
            elevations.push_back(2700 + 40 * r + 25 * c);
        }
    Options o = base;
    o.elevations = elevations;
    return new DynamicBasin(nrows, ncols, fraction, codes, o);
}

std::vector<double> Snapshot(DynamicBasin& b, int nrows, int ncols) {
    std::vector<double> v;
    for (const char* name : {"snowstorage_solid", "snowstorage_liquid", "SolidSnowStorage_onGlacier",
                             "LiquidSnowStorage_onGlacier", "GlacierizedCells", "GlacierCodes", "GlacierMassBalance",
                             "OldGlacierMassBalance", "melt_from_ice", "melt_from_firn", "SnowMelt_onGlacier"})
        for (int r = 1; r <= nrows; ++r)
            for (int c = 1; c <= ncols; ++c) v.push_back(b.Grid(name)[r][c]);
    for (int r = 1; r <= nrows; ++r)
        for (int c = 1; c <= ncols; ++c)
            for (int l = 0; l <= 3; ++l) v.push_back(b.Firn(r, c)[l]);
    return v;
}

// Hourly steps from 25 September over the evaluation day, 240 a year: steps
// 240 to 479 run the same days of the next year.
void RunSteps(DynamicBasin& b, int from, int to, int nrows, int ncols, std::vector<double>& qg) {
    for (int step = from; step < to; ++step) {
        Force(b, step % 240, nrows, ncols);
        const int day = 25 + step % 240 / 24;
        b.Step(day <= 30 ? day : day - 30, day <= 30 ? 9 : 10, step % 24, 2025 + step / 240);
        qg.push_back(b.qg[0][1]);
    }
}

TEST(DynamicGlacier, OneAndFourThreadsGiveTheSameBits) {
    const int nrows = 9, ncols = 5;
    std::vector<double> results[2], qg[2];
    const int threads[] = {1, 4};
    for (int k = 0; k < 2; ++k) {
        Options o;
        o.threads = threads[k];
        std::unique_ptr<DynamicBasin> b(NewRunBasin(nrows, ncols, o));
        ASSERT_EQ(b->Make(), 0) << b->g.Console();
        RunSteps(*b, 0, 240, nrows, ncols, qg[k]);
        results[k] = Snapshot(*b, nrows, ncols);
    }
    omp_set_num_threads(omp_get_num_procs());
    ASSERT_EQ(results[0].size(), results[1].size());
    EXPECT_EQ(std::memcmp(results[0].data(), results[1].data(), results[0].size() * sizeof(double)), 0);
    EXPECT_EQ(qg[0], qg[1]);
}

// A run split before the evaluation day, and one split after it that meets
// the next year's: the second half starts from the state the first half
// wrote (the grids, the firn stack, and the storage file with the runoff
// storages and the glacier list) and ends as the whole run does, to the bit.
TEST(DynamicGlacier, SplitRunContinuesExactly) {
    const int nrows = 4, ncols = 5;
    struct Case {
        int steps, half;
    };
    for (const Case k : {Case{240, 96}, Case{480, 264}}) {
        SCOPED_TRACE(k.half);
        std::vector<double> whole, split;
        std::unique_ptr<DynamicBasin> a(NewRunBasin(nrows, ncols, Options{}));
        ASSERT_EQ(a->Make(), 0) << a->g.Console();
        a->snow->ReadStorageContent(std::string("storage.txt"), 0);
        RunSteps(*a, 0, k.steps, nrows, ncols, whole);
        ASSERT_NE(a->g.Console().find("glaciers changed"), std::string::npos);

        std::unique_ptr<DynamicBasin> first(NewRunBasin(nrows, ncols, Options{}));
        ASSERT_EQ(first->Make(), 0);
        first->snow->ReadStorageContent(std::string("storage.txt"), 0);
        RunSteps(*first, 0, k.half, nrows, ncols, split);
        // The state: binary grids of double precision under the names of the
        // sections, the firn stack, and the storage file.
        test::ScratchDir states;
        const std::pair<const char*, const char*> files[] = {
            {"snowstorage_solid", "solid.asc"},          {"snowstorage_liquid", "liquid.asc"},
            {"snow_storage_total", "total.asc"},          {"days_snow", "days.asc"},
            {"snow_age", "age.asc"},                      {"GlacierMassBalance", "mb.asc"},
            {"OldGlacierMassBalance", "mbold.asc"},       {"SolidSnowStorage_onGlacier", "solg.asc"},
            {"LiquidSnowStorage_onGlacier", "liqg.asc"}, {"TotalSnowStorage_onGlacier", "totg.asc"}};
        for (const auto& [name, file] : files)
            first->snow->WriteGridFile(states.file(file), first->Grid(name), false, true, false);
        for (int i = 1; i < GridTable::kFull; ++i)
            if (first->g.table[i].gridName && *first->g.table[i].gridName == "firn_WE_stack")
                first->snow->WriteStackFile(states.file("firn.stk"), first->g.table[i].stack, 3, false, true,
                                            false);
        std::vector<double> fraction, codes;
        for (int r = 1; r <= nrows; ++r)
            for (int c = 1; c <= ncols; ++c) {
                fraction.push_back(first->Grid("GlacierizedCells")[r][c]);
                codes.push_back(first->Grid("GlacierCodes")[r][c]);
            }
        first->snow->DeleteModule();
        std::filesystem::copy_file(first->g.diag.dir.file("storage.txt"), states.file("storage.txt"));

        const auto restart = [&](std::vector<double>& qg) {
            Options o;
            o.readSwitch = 1;
            o.stateDir = states.path().string() + "/";
            std::unique_ptr<DynamicBasin> second(NewRunBasin(nrows, ncols, o));
            for (int r = 1; r <= nrows; ++r)
                for (int c = 1; c <= ncols; ++c) {
                    const auto i = static_cast<std::size_t>((r - 1) * ncols + c - 1);
                    second->Grid("GlacierizedCells")[r][c] = fraction[i];
                    second->Grid("GlacierCodes")[r][c] = codes[i];
                }
            EXPECT_EQ(second->Make(), 0) << second->g.Console();
            second->snow->ReadStorageContent(std::string("storage.txt"), 1);
            RunSteps(*second, k.half, k.steps, nrows, ncols, qg);
            return second;
        };
        std::unique_ptr<DynamicBasin> second = restart(split);
        const std::vector<double> x = Snapshot(*a, nrows, ncols), y = Snapshot(*second, nrows, ncols);
        ASSERT_EQ(x.size(), y.size());
        EXPECT_EQ(std::memcmp(x.data(), y.data(), x.size() * sizeof(double)), 0);
        EXPECT_EQ(split, whole);
        a->snow->DeleteModule();
        second->snow->DeleteModule();
        const std::string stored = test::ReadFile(a->g.diag.dir.file("storage.txt"));
        EXPECT_NE(stored.find("(number of glaciers)"), std::string::npos) << stored;
        EXPECT_EQ(test::ReadFile(second->g.diag.dir.file("storage.txt")), stored);

        // The glacier grids the run started from, where the first half's
        // update changed them, are not the state's: refused.
        // A run on the glacier grids the first half started from that reads
        // the state: its exit code and what it said.
        const auto refusal = [&](std::string& console) {
            Options o;
            o.readSwitch = 1;
            o.stateDir = states.path().string() + "/";
            std::unique_ptr<DynamicBasin> stale(NewRunBasin(nrows, ncols, o));
            EXPECT_EQ(stale->Make(), 0) << stale->g.Console();
            const int code = ThrownCode([&] { stale->snow->ReadStorageContent(std::string("storage.txt"), 1); });
            console = stale->g.Console();
            return code;
        };
        std::string console;
        if (k.half > 240) {
            EXPECT_EQ(refusal(console), 71);
            EXPECT_NE(console.find("holds a glacierized area of"), std::string::npos) << console;
        }

        // A storage file written before the glacier list was kept still
        // reads: its glaciers come from the grids.
        std::string older = test::ReadFile(states.file("storage.txt"));
        older.erase(older.find("\n", older.rfind("(TG code and Qsnow_slr value)")) + 1);
        test::WriteFile(states.file("storage.txt"), older + "\n");
        std::vector<double> fromOlder;
        std::unique_ptr<DynamicBasin> third = restart(fromOlder);
        EXPECT_EQ(third->g.Console().find("FATAL"), std::string::npos) << third->g.Console();

        // A count of glaciers beyond what the file can hold (a damaged digit)
        // is refused before anything is made for so many.
        std::string damaged = stored;
        const std::size_t count = damaged.find(" (number of glaciers)");
        const std::size_t start = damaged.rfind('\n', count) + 1;
        damaged.replace(start, count - start, "1000000000");
        test::WriteFile(states.file("storage.txt"), damaged);
        EXPECT_EQ(refusal(console), 71);
        EXPECT_NE(console.find("reading number of glaciers in " + states.file("storage.txt") +
                               ": 1000000000 glaciers, but the rest of the file ("),
                  std::string::npos)
            << console;
    }
}

// The dump mode on a cell of a dynamic glacier whose snow-layer stacks hold a
// gap: after the cell's own values and its glacier fraction the file holds
// the snow of its glacierized part (solid, liquid, evaporation) and its firn
// column, levels 0..3.
TEST(DynamicGlacier, DumpOfAGlacierCellHoldsItsGlacierPartAndFirn) {
    DynamicBasin b(1, 2, {0.5, 0}, {1, kNodata});
    std::vector<std::unique_ptr<test::TestStack>> stacks;
    for (const char* name : {"SnowWaterEquivalentSolid", "SnowWaterEquivalentLiquid", "SnowLayerThickness",
                             "SnowDensity", "Temperature_Stack_Snow"})
        stacks.push_back(std::make_unique<test::TestStack>(b.g, name, 0.0));
    b.g.Add("upperIndexSnow", 1.0);
    ASSERT_EQ(b.Make(), 0) << b.g.Console();
    std::vector<SoilTableEntry> table(2);
    table[0].layerCount = table[1].layerCount = 3;
    table[1].thickness.assign(4, 0.1);
    table[1].DryDensity.assign(4, 500);
    b.snow->BindLayeredSnowGrids(true, table.data(), -1);
    b.snow->SetDumpMode(true, true, false, 0);
    b.SetFirn(1, 1, {5, 3, 2});
    b.Grid("SolidSnowStorage_onGlacier")[1][1] = 7;
    b.Grid("TotalSnowStorage_onGlacier")[1][1] = 7;
    b.Grid("snowstorage_solid")[1][1] = b.Grid("snow_storage_total")[1][1] = 40;
    (*stacks[0])(1, 1)[0] = 40;
    (*stacks[0])(1, 1)[1] = 30;
    (*stacks[0])(1, 1)[3] = 10;
    for (int c = 1; c <= 2; ++c) b.Grid("temperature")[1][c] = -10;
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(b.g.diag.dir.path());
    EXPECT_EQ(ThrownCode([&] { b.Step(10, 1, 6); }), 199);
    std::filesystem::current_path(previous);
    const std::string dump = test::ReadFile(b.g.diag.dir.file("MPI_0_swes(1)_dump_row_1_col_1_2025011006.dmp"));
    // Four stack columns of 4 levels, the upper index, six values, one land
    // use, elevation and input, the glacier fraction: 27 values; then the
    // glacier part (3), the firn levels (4) and five date integers.
    ASSERT_EQ(dump.size(), (27 + 3 + 4) * 8u + 5 * 4u);
    std::vector<double> v(34);
    std::memcpy(v.data(), dump.data(), 34 * 8);
    EXPECT_EQ(v[26], 0.5);
    EXPECT_EQ(v[27], b.Grid("SolidSnowStorage_onGlacier")[1][1]);
    EXPECT_EQ(v[28], b.Grid("LiquidSnowStorage_onGlacier")[1][1]);
    EXPECT_EQ(v[29], b.Grid("SnowEvaporation_onGlacier")[1][1]);
    EXPECT_GT(v[27], 0.0);
    const double firn[] = {10, 5, 3, 2};
    for (int l = 0; l <= 3; ++l) EXPECT_EQ(v[static_cast<std::size_t>(30 + l)], firn[l]) << l;
}

}  // namespace
}  // namespace fluvor
