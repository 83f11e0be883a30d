#include "surface/siltingupclass.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "config/hru_record.h"
#include "framework/tracer_settings.h"
#include "support/tracer_fixtures.h"
#include "surface/silting_up_kernels.h"
#include "unit/surface/silting_up_fixture.h"

namespace fluvor {
namespace {

using test::SiltingUpBasin;
using test::SiltingUpSection;

// The built-in formulas of method 2 written as expressions; the parameters
// come from the soil's SU_PAR01..08 (A..H) as the fixture's loam holds them.
const std::string kMethod2AsExpressions =
    "SiltingUpExpressions\n{\n"
    "  X = A;\n"
    "  Y = B*K^C*(100*L)^D;\n"
    "  Z = (O>0)*E*(100*L)^F*K^G*(O+(O<=0))^H;\n"
    "  W = (P>0.05)*(P<76.2)*(11.89+8.73*LOG10(P+(P<=0.05))) + (P>=76.2)*28.33;\n"
    "  V = (Y+(X-Y)*EXP(-Z*Q))*R/60;\n"
    "}\n";
const std::string kMethod2Parameters = "65\n12.2\n0.52\n-0.64\n0.013\n-1.03\n0.7\n-0.19\n";

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Rain of step s (mm per hour) on cell (r, c): dry spells, showers, a storm.
double Rain(int s, int r, int c) {
    const double v = std::fmod(0.37 * s + 0.11 * r + 0.07 * c, 1.0);
    return v < 0.3 ? 0.0 : (v < 0.95 ? 30 * v : 90);
}

// Runs hours of steps on every cell from day/month of 2001 on.
void RunSteps(SiltingUpBasin& b, int steps, long day, long month, int rows, int cols) {
    double** input = b.Grid("precipitation");
    for (int s = 0; s < steps; ++s) {
        for (int r = 1; r <= rows; ++r)
            for (int c = 1; c <= cols; ++c) input[r][c] = Rain(s, r, c);
        b.model->ComputeSiltingUp(0, s % 24, day + s / 24, month, 2001);
    }
}

bool SameBits(double** a, double** b, int rows, int cols) {
    for (int r = 1; r <= rows; ++r)
        if (std::memcmp(a[r] + 1, b[r] + 1, sizeof(double) * static_cast<std::size_t>(cols)) != 0) return false;
    return true;
}

TEST(SiltingUpModel, SectionMethodsAndSubbasinGroups) {
    struct Case {
        const char* what;
        std::string control;
        int code;
        int method;
        std::vector<double> pauses;  // sub-basins 1..8
        const char* message;
    };
    const Case cases[] = {
        {"no method line: method 1", SiltingUpSection("", "1 8", "0.5 0.9"), -1, 1,
         {0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.9}, ""},
        {"groups start at every listed code", SiltingUpSection("1 method\n", "1 3 8", "0.5 0.7 0.9"), -1, 1,
         {0.5, 0.5, 0.7, 0.7, 0.7, 0.7, 0.7, 0.9}, ""},
        {"the first value always goes to sub-basin 1", SiltingUpSection("1\n", "4 8 codes", "0.4 0.9 pauses"), -1, 1,
         {0.4, 0.4, 0.4, 0.4, 0.4, 0.4, 0.4, 0.9}, ""},
        {"method 2 reads its parameters", SiltingUpSection("2\n", "1 8", "1 1", kMethod2Parameters), -1, 2,
         {1, 1, 1, 1, 1, 1, 1, 1}, ""},
        {"a code beyond the largest", SiltingUpSection("", "1 9", "1 1"), 10, 0, {},
         "error! there is no code 9 (from "},
        {"code 0", SiltingUpSection("", "0 8", "1 1"), 10, 0, {}, "error! there is no code 0"},
        {"a code that cannot be read", SiltingUpSection("", "1 x", "1 1"), 10, 0, {}, "error reading code["},
        {"a pause that cannot be read", SiltingUpSection("", "1 8", "1 x"), 10, 0, {}, "error reading RainPause[8]"},
        {"method 2 without its parameters", SiltingUpSection("2\n", "1 8", "1 1"), 17, 0, {},
         "parameter A for method 2"},
        {"no statistics line", "[SiltingUpModel]\n1\n60\nnothing\n", 17, 0, {}, "silting disposition SDISP"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        SiltingUpBasin b(8, 3, 8, k.control);
        ASSERT_EQ(b.Build(), k.code) << b.grids.Console();
        EXPECT_NE(b.grids.Console().find(k.message), std::string::npos) << b.grids.Console();
        if (k.code != -1) continue;
        EXPECT_EQ(b.model->method, k.method);
        EXPECT_EQ(std::vector<double>(b.model->minimumRainPause.begin() + 1, b.model->minimumRainPause.end()), k.pauses);
        if (k.method == 1) {
            EXPECT_EQ(b.model->parameters.H, -0.19);
        }
        // Every grid in a free entry, in order.
        EXPECT_EQ(b.model->gridIndex[siltingupclass::kRunoff], b.model->gridIndex[0] + 4);
    }
}

TEST(SiltingUpModel, GlacierGridsAndMissingGridsStopTheConstruction) {
    for (const char* glacier : {"GlacierizedCells", "GlacierCodes"}) {
        SiltingUpBasin b(2, 2, 1, SiltingUpSection("", "1", "1"));
        b.grids.Add(glacier, 0);
        EXPECT_EQ(b.Build(), 2);
        EXPECT_NE(b.grids.Console().find("Silting-Up module cannot be used when glacier model is active"),
                  std::string::npos);
    }
    SiltingUpBasin b(2, 2, 1, SiltingUpSection("", "1", "1"));
    b.grids.table[6].gridName = "elsewhere";  // SurfStorSiltingUp
    EXPECT_EQ(b.Build(), 33);
    EXPECT_NE(b.grids.Console().find("SurfStorSiltingUp not found"), std::string::npos);
    // Its grids go into free entries only, and the table must hold them all.
    for (const int taken : {1, 3}) {
        SiltingUpBasin gap(2, 2, 1, SiltingUpSection("", "1", "1"));
        const int first = gap.grids.registered + 1;
        gap.grids.table[first + taken].gridName = "someone else's";
        gap.grids.table[first + taken].fileName = "taken.asc";
        ASSERT_EQ(gap.Build(), -1) << gap.grids.Console();
        std::vector<int> expected;
        for (int i = first; expected.size() < siltingupclass::kGrids; ++i)
            if (i != first + taken) expected.push_back(i);
        EXPECT_EQ(std::vector<int>(gap.model->gridIndex, gap.model->gridIndex + siltingupclass::kGrids), expected);
        EXPECT_EQ(*gap.grids.table[first + taken].gridName, "someone else's");
        gap.model->DeleteModule();
        EXPECT_FALSE(gap.grids.table[first].gridName.has_value());
    }
    SiltingUpBasin full(2, 2, 1, SiltingUpSection("", "1", "1"));
    for (int i = full.grids.registered + 3; i < GridTable::kFull; ++i) {
        full.grids.table[i].gridName = "filler";
        full.grids.table[i].fileName = "filler.asc";
    }
    EXPECT_EQ(full.Build(), 12);
    EXPECT_NE(full.grids.Console().find("no free grid left, allowed number of grids is (contact the author)1000!"),
              std::string::npos)
        << full.grids.Console();
    EXPECT_FALSE(full.grids.table[full.grids.registered + 1].gridName.has_value());
    // Switched off or in routing-only mode it registers nothing.
    SiltingUpBasin off(2, 2, 1, SiltingUpSection("", "1", "1"));
    off.grids.context.routingOnly = true;
    ASSERT_EQ(off.Build(), -1);
    EXPECT_EQ(off.model->GetFlowControl(), 0);
    EXPECT_FALSE(off.grids.table[off.grids.registered + 1].gridName.has_value());
}

TEST(SiltingUpModel, EveryCellKeepsItsWaterAndFollowsTheTillageDates) {
    const int rows = 4, cols = 5;
    SiltingUpBasin b(rows, cols, 2, SiltingUpSection("", "1 2", "1 0.2"));
    double** use = b.Grid("landuse1");
    for (int c = 1; c <= cols; ++c) use[4][c] = 2;  // the meadow has no tillage dates
    ASSERT_EQ(b.Build(), -1) << b.grids.Console();
    siltingupclass& m = *b.model;
    double** input = b.Grid("precipitation");
    double** store = b.Grid("SurfStorSiltingUp");
    struct Day {
        long day, month;
        double tillage;  // days since tillage on the field
    };
    // 2001: April 10 is day 100, a tillage day; April 9 lies before the
    // year's first date, 164 days after the last one (day 300) of 2000.
    // Stamped at the ends of the steps, 00 h is the last hour of the day
    // before: 00 h of 11 April is a step of 10 April, 00 h of 1 January
    // 2002 one of 31 December 2001.
    struct Step {
        long day, month, year, hour;
        double tillage;
    };
    std::vector<Step> steps;
    for (const Day& d : {Day{10, 4, 0.3}, Day{9, 4, 99 + 365 - 300.0}, Day{20, 4, 10}, Day{31, 12, 65}})
        for (int h = 1; h <= 6; ++h) steps.push_back({d.day, d.month, 2001, h, d.tillage});
    steps.push_back({11, 4, 2001, 0, 0.3});
    steps.push_back({1, 1, 2002, 0, 65});
    int step = 0;
    for (const Step& d : steps) {
        std::vector<double> before(static_cast<std::size_t>((rows + 1) * (cols + 1)));
        for (int r = 1; r <= rows; ++r)
            for (int c = 1; c <= cols; ++c) before[static_cast<std::size_t>(r * (cols + 1) + c)] = input[r][c] = Rain(step, r, c);
        m.ComputeSiltingUp(0, d.hour, d.day, d.month, d.year);
        ++step;
        for (int r = 1; r <= rows; ++r)
            for (int c = 1; c <= cols; ++c) {
                const double w = before[static_cast<std::size_t>(r * (cols + 1) + c)];
                const double R = m.grids[siltingupclass::kRunoff][r][c];
                // Without the surface routing the surface store starts each step empty.
                EXPECT_NEAR(w, input[r][c] + R, 1e-12);
                EXPECT_EQ(store[r][c], w);
                EXPECT_GE(R, 0.0);
                const bool field = r < 4;
                EXPECT_EQ(m.grids[siltingupclass::kTillage][r][c], field ? d.tillage : 0.0);
                if (!field) {
                    EXPECT_EQ(R, 0.0);
                    EXPECT_EQ(m.grids[siltingupclass::kKineticEnergy][r][c], 0.0);
                    EXPECT_EQ(m.grids[siltingupclass::kDisposition][r][c], 0.0);
                }
                EXPECT_EQ(m.grids[siltingupclass::kRainPause][r][c] == 0.0, w > 0.05);
            }
    }
}

// With the surface routing on, the water it left on the land joins the next
// step's water input. The routing registers its stacks without a 2-D grid,
// its weights behind two such entries, as here.
TEST(SiltingUpModel, WaterTheSurfaceRoutingLeftJoinsTheWaterInput) {
    const int rows = 2, cols = 3;
    SiltingUpBasin b(rows, cols, 1, SiltingUpSection("", "1", "1"));
    for (const char* stack : {"SurfaceRoutingVelocity", "SurfaceRoutingFluxes", "SurfaceRoutingWeights"})
        b.grids.Add(stack, 0).data();
    for (int i = 1; i < GridTable::kFull; ++i)
        if (b.grids.table[i].gridName && b.grids.table[i].gridName->rfind("SurfaceRouting", 0) == 0)
            b.grids.table[i].grid = nullptr;
    double** use = b.Grid("landuse1");
    for (int r = 1; r <= rows; ++r)
        for (int c = 1; c <= cols; ++c) use[r][c] = 2;  // no tillage: nothing runs off here
    ASSERT_EQ(b.Build(), -1) << b.grids.Console();
    double** input = b.Grid("precipitation");
    double** store = b.Grid("SurfStorSiltingUp");
    for (int r = 1; r <= rows; ++r)
        for (int c = 1; c <= cols; ++c) {
            input[r][c] = 2.0;
            store[r][c] = 0.25 * (r + c);
        }
    b.model->ComputeSiltingUp(0, 12, 10, 6, 2001);
    for (int r = 1; r <= rows; ++r)
        for (int c = 1; c <= cols; ++c) {
            EXPECT_DOUBLE_EQ(input[r][c], 2.0 + 0.25 * (r + c)) << r << " " << c;
            EXPECT_EQ(b.model->grids[siltingupclass::kRunoff][r][c], 0.0);
        }
}

TEST(SiltingUpModel, KineticEnergyGrowsDuringTheRainAndRestsAfterTheMinimumPause) {
    // One cell of a field, cover 0.3 + residue 0.1; 10 mm/h for two hours,
    // then dry hours: the energy adds up and is dropped once the pause
    // reaches the minimum of 2 hours.
    SiltingUpBasin b(1, 1, 1, SiltingUpSection("", "1", std::to_string(2.0 / 24)));
    ASSERT_EQ(b.Build(), -1) << b.grids.Console();
    siltingupclass& m = *b.model;
    double** input = b.Grid("precipitation");
    const double perStep = 10 * (11.89 + 8.73 * std::log10(10.0)) * (1 - 0.4);
    const double rain[] = {10, 10, 0, 0, 0, 0.04};
    const double energy[] = {perStep, 2 * perStep, 2 * perStep, 0, 0, 0};
    for (int h = 0; h < 6; ++h) {
        input[1][1] = rain[h];
        m.ComputeSiltingUp(0, h, 20, 4, 2001);
        EXPECT_NEAR(m.grids[siltingupclass::kKineticEnergy][1][1], energy[h], 1e-9) << h;
    }
    EXPECT_NEAR(m.grids[siltingupclass::kRainPause][1][1], 4.0 / 24, 1e-12);
}

// The same rain on two basins, one with method 2 and one with its formulas
// as expressions: the same grids and statistics to the bit.
TEST(SiltingUpModel, ExpressionsOfTheBuiltInFormulasGiveTheSameBits) {
    const int rows = 6, cols = 7;
    SiltingUpBasin builtIn(rows, cols, 2, SiltingUpSection("2\n", "1 2", "0.1 0.05", kMethod2Parameters));
    SiltingUpBasin expressions(rows, cols, 2, SiltingUpSection("3\n", "1 2", "0.1 0.05", kMethod2AsExpressions));
    ASSERT_EQ(builtIn.Build(), -1) << builtIn.grids.Console();
    ASSERT_EQ(expressions.Build(), -1) << expressions.grids.Console();
    RunSteps(builtIn, 48, 9, 4, rows, cols);
    RunSteps(expressions, 48, 9, 4, rows, cols);
    double runoff = 0;
    for (int g = 0; g < siltingupclass::kGrids; ++g)
        EXPECT_TRUE(SameBits(builtIn.model->grids[g], expressions.model->grids[g], rows, cols)) << g;
    EXPECT_TRUE(SameBits(builtIn.Grid("precipitation"), expressions.Grid("precipitation"), rows, cols));
    for (int r = 1; r <= rows; ++r)
        for (int c = 1; c <= cols; ++c) runoff += builtIn.model->grids[siltingupclass::kRunoff][r][c];
    EXPECT_GT(runoff, 0.0);
    builtIn.model->FlushStatistics();
    expressions.model->FlushStatistics();
    for (const char* file : {"sdisp.stat", "qdsu.stat"}) {
        const std::string a = ReadText(builtIn.grids.diag.dir.file(file));
        EXPECT_GT(a.size(), 100u);
        EXPECT_EQ(a, ReadText(expressions.grids.diag.dir.file(file))) << file;
    }
}

TEST(SiltingUpModel, ExpressionErrors) {
    struct Case {
        const char* what;
        std::string block;
        int code;
        const char* message;
    };
    const Case cases[] = {
        {"no opening brace", "SiltingUpExpressions Z=1;\n", 400, "error looking for opening bracket \"{\""},
        {"no closing brace", "SiltingUpExpressions {Z=1;\n", 401, "error looking for closing bracket \"}\""},
        {"no expression", "SiltingUpExpressions {Z=1}\n", 402, "no SiltingUpExpressios found"},
        {"Z unassigned", "SiltingUpExpressions {W=1; V=2;}\n", 403, "do not assign Z"},
    };
    for (const Case& k : cases) {
        SiltingUpBasin b(2, 2, 1, SiltingUpSection("3\n", "1", "1", k.block));
        EXPECT_EQ(b.Build(), k.code) << k.what;
        EXPECT_NE(b.grids.Console().find(k.message), std::string::npos) << b.grids.Console();
    }
    // Failures while computing, once each, in order, on four threads: a
    // basin large enough to be shared.
    const int rows = 260, cols = 260;
    const Case running[] = {
        {"an unknown function", "SiltingUpExpressions {Z=1; W=2; V=FOO(Q);}\n", 403,
         "expression V=FOO(Q) could not be parsed correctly. Parser message: Error: Unknown function FOO"},
        {"a variable of the previous cell", "SiltingUpExpressions {Z=1; W=2; V=T; T=Q;}\n", 403,
         "expression V=T could not be parsed correctly. Parser message: Error: Unknown variable T"},
    };
    const int threads = omp_get_max_threads();
    omp_set_num_threads(4);
    for (const Case& k : running) {
        SiltingUpBasin b(rows, cols, 1, SiltingUpSection("3\n", "1", "1", k.block));
        ASSERT_EQ(b.Build(), -1) << b.grids.Console();
        EXPECT_EQ(test::ThrownCode([&] { b.model->ComputeSiltingUp(0, 1, 20, 4, 2001); }), k.code) << k.what;
        const std::string console = b.grids.Console();
        const std::size_t at = console.find(k.message);
        EXPECT_NE(at, std::string::npos) << console;
        EXPECT_EQ(console.find("could not be parsed", at + std::strlen(k.message)), std::string::npos) << "reported twice:\n" << console;
    }
    omp_set_num_threads(threads);
}

TEST(SiltingUpModel, OneOrFourThreadsGiveTheSameBits) {
    const int rows = 260, cols = 260;
    const int threads = omp_get_max_threads();
    std::vector<std::unique_ptr<SiltingUpBasin>> runs;
    for (int n : {1, 4}) {
        omp_set_num_threads(n);
        runs.push_back(std::make_unique<SiltingUpBasin>(rows, cols, 3,
                                                        SiltingUpSection("3\n", "1 3", "0.1 0.05", kMethod2AsExpressions)));
        ASSERT_EQ(runs.back()->Build(), -1);
        RunSteps(*runs.back(), 3, 9, 4, rows, cols);
        runs.back()->model->FlushStatistics();
    }
    omp_set_num_threads(threads);
    for (int g = 0; g < siltingupclass::kGrids; ++g)
        EXPECT_TRUE(SameBits(runs[0]->model->grids[g], runs[1]->model->grids[g], rows, cols)) << g;
    EXPECT_EQ(ReadText(runs[0]->grids.diag.dir.file("qdsu.stat")), ReadText(runs[1]->grids.diag.dir.file("qdsu.stat")));
}

}  // namespace
}  // namespace fluvor

namespace fluvor {
namespace {

// N steps in one run and N/2 steps, the four state grids written (in double
// precision), a new run that reads them and N/2 steps more: the same bits.
TEST(SiltingUpModel, RestartFromItsStateGridsIsExact) {
    const int rows = 5, cols = 4, steps = 24;
    auto section = [](test::DiagCapture& diag, int read) {
        std::string s = SiltingUpSection("2\n", "1", "0.1", kMethod2Parameters);
        for (const char* name : {"disp.asc", "pause.asc", "ekin.asc", "tsbb.asc"})
            s.replace(s.find(name), std::strlen(name), diag.dir.file(std::string("state_") + name));
        s.replace(s.find("0 read control"), 1, std::to_string(read));
        return s;
    };
    test::DiagCapture shared;
    SiltingUpBasin whole(rows, cols, 1, section(shared, 0));
    ASSERT_EQ(whole.Build(), -1) << whole.grids.Console();
    RunSteps(whole, steps, 9, 4, rows, cols);

    SiltingUpBasin first(rows, cols, 1, section(shared, 0));
    ASSERT_EQ(first.Build(), -1);
    RunSteps(first, steps / 2, 9, 4, rows, cols);
    const char* names[] = {"disp.asc", "pause.asc", "ekin.asc", "tsbb.asc"};
    for (int g = 0; g < 4; ++g)
        first.model->WriteGridFile(shared.dir.file(std::string("state_") + names[g]), first.model->grids[g], false, true,
                                   false);

    SiltingUpBasin second(rows, cols, 1, section(shared, 1));
    ASSERT_EQ(second.Build(), -1) << second.grids.Console();
    double** input = second.Grid("precipitation");
    for (int s = steps / 2; s < steps; ++s) {
        for (int r = 1; r <= rows; ++r)
            for (int c = 1; c <= cols; ++c) input[r][c] = Rain(s, r, c);
        second.model->ComputeSiltingUp(0, s % 24, 9 + s / 24, 4, 2001);
    }
    for (int g = 0; g < siltingupclass::kGrids; ++g)
        EXPECT_TRUE(SameBits(whole.model->grids[g], second.model->grids[g], rows, cols)) << g;
    EXPECT_TRUE(SameBits(whole.Grid("precipitation"), second.Grid("precipitation"), rows, cols));
}

// In a spin-up only the master cell of a unit computes; the other cells of
// the unit take its values. A cell whose unit has no master stops the run.
TEST(SiltingUpModel, ResponseUnitsTakeTheirMasterCell) {
    for (const bool broken : {false, true}) {
        SiltingUpBasin b(2, 2, 1, SiltingUpSection("", "1", "1"));
        b.grids.context.spinUpSwitch = 1;
        HRURecord dummy, unit;
        unit.identifier = 1;
        unit.masterRow = 1;
        unit.masterColumn = 1;
        HRUList units = {&dummy, &unit};
        b.grids.context.hruList = &units;
        double** hru = b.grids.Add("HydrologicResponseUnits", 1).data();
        double** master = b.grids.Add("MasterHydrologicResponseUnits", -9999).data();
        master[1][1] = 1;
        if (broken) hru[2][2] = 7;
        ASSERT_EQ(b.Build(), -1) << b.grids.Console();
        double** input = b.Grid("precipitation");
        input[1][1] = 40;
        input[2][1] = 3;  // the cell follows its master, not its own rain
        const int code = test::ThrownCode([&] { b.model->ComputeSiltingUp(0, 1, 12, 4, 2001); });
        if (broken) {
            EXPECT_EQ(code, 3);
            EXPECT_NE(b.grids.Console().find("row 2, column 2"), std::string::npos) << b.grids.Console();
            continue;
        }
        ASSERT_EQ(code, -1) << b.grids.Console();
        EXPECT_GT(b.model->grids[siltingupclass::kRunoff][1][1], 0.0);
        for (int g = 0; g < siltingupclass::kGrids; ++g)
            for (int r = 1; r <= 2; ++r)
                for (int c = 1; c <= 2; ++c) EXPECT_EQ(b.model->grids[g][r][c], b.model->grids[g][1][1]);
        EXPECT_EQ(input[2][1], input[1][1]);
    }
}

// The solute on the land of one cell, by hand: the water standing on it
// (S mm holding the amount M, as the surface routing leaves it) and the
// step's water input (W mm at the input concentration c) mix; the runoff R
// leaves at that mix's concentration (M + W c) / (S + W), and the store keeps
// the solute of the rest, the water the soil takes in, at the same
// concentration. Without the surface routing nothing stands on the land: the
// store starts every step empty. A tracer that evaporates keeps the mix's
// concentration and leaves with it.
TEST(SiltingUpModel, SoluteOnTheLandRunsOffOrGoesIntoTheSoilWithItsWater) {
    for (const bool routing : {false, true}) {
        SCOPED_TRACE(routing ? "water standing on the land" : "no surface routing");
        SiltingUpBasin b(1, 1, 1, SiltingUpSection("", "1", "1"));
        b.grids.Add("concflux_tracer_1_input", 0);
        b.grids.Add("concflux_tracer_2_input", 0);
        if (routing) b.grids.Add("SurfaceRoutingWeights", 0);
        ASSERT_EQ(b.Build(), -1) << b.grids.Console();
        std::vector<TracerSpec> specs = test::EvaporatingAndRemainingTracers(b.grids.diag.dir.file(""));
        int code = -1;
        b.model->CreateTracerGrids(code, 2, specs.data(), nullptr, 0);
        ASSERT_EQ(code, 0) << b.grids.Console();
        double** store[3] = {nullptr, b.Grid("concstor_tracer_1_SiltingUpModel"),
                             b.Grid("concstor_tracer_2_SiltingUpModel")};
        double** flux[3] = {nullptr, b.Grid("concflux_tracer_1_SiltingUpModel"),
                            b.Grid("concflux_tracer_2_SiltingUpModel")};
        double** input = b.Grid("precipitation");
        double** standing = b.Grid("SurfStorSiltingUp");
        double in = 0, out = 0, soil = 0, runoff = 0;
        for (int h = 0; h < 24; ++h) {
            const double W = h % 3 == 0 ? 0.0 : 20 + 10 * std::sin(h);
            const double c = 4 + std::cos(h);
            // What the routing left: 3 mm at 0.5 the step before.
            const double S = routing ? 3.0 : 0.0, M = routing ? 1.5 : 0.0;
            input[1][1] = W;
            standing[1][1] = S;
            store[1][1][1] = routing ? 0.5 : 7.0;
            store[2][1][1] = routing ? M : 7.0;
            b.Grid("concflux_tracer_1_input")[1][1] = c;
            b.Grid("concflux_tracer_2_input")[1][1] = c;
            b.model->ComputeSiltingUp(0, h, 20, 4, 2001);
            const double R = b.model->grids[siltingupclass::kRunoff][1][1];
            const double A = S + W;
            ASSERT_NEAR(input[1][1], A - R, 1e-12);
            const double mix = A > 0 ? (M + W * c) / A : 0.0;
            in += M + W * c;
            runoff += R;
            if (R > 0) {
                EXPECT_NEAR(flux[2][1][1], mix, 1e-12 * mix);
                out += flux[2][1][1] * R;
                EXPECT_NEAR(flux[1][1][1], routing ? (3 * 0.5 + W * c) / A : c, 1e-12 * c);
            }
            EXPECT_NEAR(store[2][1][1], mix * (A - R), 1e-12 * (M + W * c) + 1e-300);
            soil += store[2][1][1];
        }
        ASSERT_GT(runoff, 0.0);
        EXPECT_NEAR(in, out + soil, 1e-12 * in);
        b.model->DeleteTracerGrids();
    }
}

}  // namespace
}  // namespace fluvor
