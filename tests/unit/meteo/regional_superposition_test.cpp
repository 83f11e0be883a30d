/*
 * Builds a small grid setup of 3 rows by 4 columns, feeds control text to the
 * RegionalSuperposition module and checks its errors, its parsing and the cell values it computes.
 * The fixture fills the shared grid table with region and weight grids on three levels and two
 * input grids; the module is then constructed from the section text, stepped, and its output read
 * back from the table by entity name. Expected sums are recomputed from the same constants that
 * filled the grids, so data and expectation must change together. Tests that get a model call
 * DeleteModule at the end, while the fixture that owns the grids still exists.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "meteo/regional_superposition.h"
#include "unit/evapo/evapo_grid_fixture.h"

namespace fluvor {
namespace {

using test::EvapoGrids;
using test::ThrownCode;

// Marks a cell without a value, in the inputs, the level grids and the expected output alike.
constexpr double N = -9999;
constexpr int kRows = 3;
constexpr int kCols = 4;

// Regions of codes 1, 2 and 5 (ranks 1, 2, 3); code 7 is no region.
const std::vector<int> kRank = {0, 1, 2, 0, 0, 3, 0, 0};

// Writes the fixed head of the section with the module switched on; the body starts where the
// NumberOfEntities line is expected.
std::string Section(const std::string& body) { return "[RegionalSuperposition]\n1 on\n60 minutes\n" + body; }

// Only input a takes the region and weight arguments. Input b keeps a valid list, so a region or
// weight error is reported for input a. Replacing the tail breaks the output settings without
// touching the inputs.
std::string Entity(const std::string& regions = "1 2 5", const std::string& weightsA = "0.8 1.0 1.2",
                   const std::string& tail = "outputgrid = total.asc ; writecode = 0 ; outputtable = total.txt ; "
                                             "statcode = 0 ;\n") {
    return "total {\n  entityinputgrid = a ; regions = " + regions + " ; weights = " + weightsA +
           " ;\n  entityinputgrid = b ; regions = 1 2 5 ; weights = 0.2 0.0 -0.2 ;\n  " + tail + "}\n";
}

// Per cell: the level-1 region and weight, the level-2 and level-3 ones.
struct Levels {
    // A region of 0 with weight 0 stands for an unused level.
    double r1, w1, r2, w2, r3, w3;
};
// Indexed from 0, whereas the grids are indexed from 1. Weights of a cell add up to 1 except where
// N appears: cell (2, 2) has 0.5 + 0.3 + 0.2. Cell (2, 4) carries the unranked code 7 and cell (2,
// 3) an N on its second level, so both skip paths are covered.
const Levels kLevels[kRows][kCols] = {
    {{1, 1, 0, 0, 0, 0}, {1, 0.7, 2, 0.3, 0, 0}, {2, 0.6, 1, 0.4, 0, 0}, {2, 1, 0, 0, 0, 0}},
    {{1, 1, 0, 0, 0, 0}, {1, 0.5, 2, 0.3, 5, 0.2}, {2, 1, N, N, 0, 0}, {7, 0.6, 2, 0.4, 0, 0}},
    {{N, N, N, N, N, N}, {5, 1, 0, 0, 0, 0}, {5, 0.8, 2, 0.2, 0, 0}, {5, 1, 0, 0, 0, 0}},
};

// Row and column count from 1, so cell (2, 2) gives 22 here and 104 in InputB.
double InputA(int r, int c) { return 10.0 * r + c; }
// The single N at (1, 4) lies in an otherwise ordinary cell, which isolates the effect of one
// missing input.
double InputB(int r, int c) { return r == 1 && c == 4 ? N : 100.0 + r * c; }

struct Superposition : EvapoGrids {
    explicit Superposition(const std::string& controlText) : EvapoGrids(kRows, kCols, controlText) {
        // Inputs a and b hold ordinary values in this cell (31 and 103), so an N in the output
        // there cannot stem from them.
        grids.front()[3][1] = N;  // outside the zones
        // The first level's region grid has no number in its name, unlike its weight grid.
        const char* regions[3] = {"regression_regions", "regression_regions2", "regression_regions3"};
        const char* weights[3] = {"regression_weights1", "regression_weights2", "regression_weights3"};
        for (int level = 0; level < 3; ++level) {
            // This reference is still written through after the next Add, so Add has to keep
            // earlier references valid.
            auto& region = Add(regions[level], 0);
            auto& weight = Add(weights[level], 0);
            for (int r = 1; r <= kRows; ++r)
                for (int c = 1; c <= kCols; ++c) {
                    const Levels& l = kLevels[r - 1][c - 1];
                    region[r][c] = level == 0 ? l.r1 : level == 1 ? l.r2 : l.r3;
                    weight[r][c] = level == 0 ? l.w1 : level == 1 ? l.w2 : l.w3;
                }
        }
        auto& a = Add("a", 0);
        auto& b = Add("b", 0);
        for (int r = 1; r <= kRows; ++r)
            for (int c = 1; c <= kCols; ++c) {
                a[r][c] = InputA(r, c);
                b[r][c] = InputB(r, c);
            }
    }
    // The 3 is the number of regions and the 7 the highest code, which is why kRank has eight
    // entries, indexed 0 to 7. errorCode is an output that is also filled when the constructor
    // throws.
    std::unique_ptr<RegionalSuperposition> Make(int& errorCode) {
        return std::make_unique<RegionalSuperposition>(errorCode, context, nullptr, 0, "RegionalSuperposition", 3, 7,
                                                       kRank.data());
    }
    // Snapshot of the table's names by slot. Comparing two snapshots reveals a grid added, removed
    // or moved; slot 0 is left out.
    std::vector<std::optional<std::string>> Names() const {
        std::vector<std::optional<std::string>> names;
        for (int i = 1; i < GridTable::kFull; ++i) names.push_back(table[i].gridName);
        return names;
    }
};

// Each case gets a fresh fixture, so nothing left by one failure can influence the next.
TEST(RegionalSuperposition, BadEntitiesEndTheConstructionWithTheirCodesAndRegisterNothing) {
    struct Case {
        const char* what;
        std::string body;
        int code;
        std::string message;
    };
    // Messages are matched as substrings, so wording and line breaks must equal the module's
    // output exactly. Code 133 covers the entity count, 134 the region list, 135 the weights, 33
    // an unknown input grid and 17 the remaining settings and structure. In the list 1 2 3, for
    // example, the 3 is rejected because kRank[3] is 0.
    const Case cases[] = {
        {"no count line", Entity(), 133, "could not read \"NumberOfEntities\" keyword in section [RegionalSuperposition]"},
        {"count unreadable", "NumberOfEntities = many;\n" + Entity(), 133,
         "could not read the number of entities from \"NumberOfEntities = many;\""},
        {"regions out of order", "NumberOfEntities = 1;\n" + Entity("1 5 2"), 134,
         "error reading regions in RegionalSuperposition entity: total, inputgrid a\nregion on position 2 in the "
         "region list should have value 2\nbut was read as 5\nAll regions must be listet in ascending order"},
        {"code without a region", "NumberOfEntities = 1;\n" + Entity("1 2 3"), 134,
         "region on position 3 was read as 3\nThere is now region with this code in the region grid\n"},
        {"too few regions", "NumberOfEntities = 1;\n" + Entity("1 2"), 134,
         "\nThe number of regions here (2) does not equal the number of\nregions in the regiongrid (3)\n"},
        {"too few weights", "NumberOfEntities = 1;\n" + Entity("1 2 5", "0.8 1.0"), 135,
         "error reading weights for regions in RegionalSuperposition entity: total, inputgrid a\nThe number of "
         "regions (3) does not equal the number of weights (2)\n"},
        {"a weight that is no number", "NumberOfEntities = 1;\n" + Entity("1 2 5", "0.8 x 1.2"), 135,
         "the weight x cannot be read as a number"},
        {"unknown input grid", "NumberOfEntities = 1;\nt {\n entityinputgrid = c ; regions = 1 2 5 ; weights = 1 1 1;\n}\n",
         33, "c not found"},
        {"write code unreadable", "NumberOfEntities = 1;\n" +
                                      Entity("1 2 5", "1 1 1", "outputgrid = t.asc ; writecode = one ; outputtable = "
                                                               "t.txt ; statcode = 0 ;\n"),
         17, "the value \" one \" of writecode cannot be read"},
        {"statcode missing", "NumberOfEntities = 1;\n" + Entity("1 2 5", "1 1 1", "outputgrid = t.asc ; writecode = 0 "
                                                                               "; outputtable = t.txt ;\n"),
         17, "entity total of section [RegionalSuperposition] has no setting \"statcode = ...;\""},
        {"second entity never closed", "NumberOfEntities = 2;\n" + Entity() + "other {\n entityinputgrid = a ;\n", 17,
         "the section [RegionalSuperposition] ends inside entity 2 of 2"},
    };
    for (const Case& c : cases) {
        Superposition s(Section(c.body));
        const auto before = s.Names();
        // Starts at a value no case expects, so a constructor that leaves it unset is noticed.
        int errorCode = -1;
        EXPECT_EQ(ThrownCode([&] { s.Make(errorCode); }), c.code) << c.what;
        EXPECT_EQ(errorCode, c.code) << c.what;
        EXPECT_NE(s.Console().find(c.message), std::string::npos) << c.what << "\n" << s.Console();
        // The last case matters most here: its first entity is complete and valid, yet its grid
        // total must not remain when the second one fails.
        EXPECT_EQ(s.Names(), before) << c.what << ": a grid stayed registered";
    }
}

TEST(RegionalSuperposition, KeysReadTheSameWithAndWithoutBlanksAroundTheirEquals) {
    // Besides dropping the blanks, the second region list is separated by commas, and both forms
    // must yield the same codes.
    const std::string tight =
        "total {\nentityinputgrid=a;regions=1 2 5;weights=0.8 1.0 1.2;\nentityinputgrid=b;regions=1,2,5;weights=0.2 "
        "0.0 -0.2;\noutputgrid=total.asc;writecode=21;outputtable=total.txt;statcode=0;\n}\n";
    const std::string spaced = Entity("1 2 5", "0.8 1.0 1.2",
                                      "outputgrid = total.asc ; writecode = 21 ; outputtable = total.txt ; statcode = 0 ;\n");
    for (const std::string& entity : {tight, spaced}) {
        // Declared before the model and therefore destroyed after it, so the context outlives its
        // user.
        Superposition s(Section("NumberOfEntities=1;\n" + entity));
        int errorCode = -1;
        const auto model = s.Make(errorCode);
        ASSERT_EQ(errorCode, 0) << s.Console();
        ASSERT_EQ(model->Entities().size(), 1u);
        const cSuperposition& e = *model->Entities()[0];
        EXPECT_EQ(e.Name(), "total");
        ASSERT_EQ(e.Inputs().size(), 2u);
        EXPECT_EQ(e.Inputs()[0].gridName, "a");
        EXPECT_EQ(e.Inputs()[1].gridName, "b");
        EXPECT_EQ(e.Inputs()[0].regionCodes, (std::vector<int>{1, 2, 5}));
        EXPECT_EQ(e.Inputs()[1].weights, (std::vector<double>{0.2, 0.0, -0.2}));
        EXPECT_EQ(e.OutputFileName(), "total.asc");
        EXPECT_EQ(e.WriteCode(), 21);
        EXPECT_EQ(e.TableFileName(), "total.txt");
        // The grid is registered under the entity's name, not under the output file name
        // total.asc.
        EXPECT_EQ(s.Grid("total"), e.OutputGrid());
        model->DeleteModule();
        EXPECT_EQ(s.Grid("total"), nullptr);
    }
}

TEST(RegionalSuperposition, OffOrWithoutEntitiesRegistersNothing) {
    // The count x is unreadable and would raise an error if it were parsed, so success shows that
    // the 0 switch ends reading before it.
    for (const std::string& text : {std::string("[RegionalSuperposition]\n0 off\n60\nNumberOfEntities = x\n"),
                                   Section("NumberOfEntities = 0;\n")}) {
        Superposition s(text);
        const auto before = s.Names();
        int errorCode = -1;
        const auto model = s.Make(errorCode);
        EXPECT_EQ(errorCode, 0) << s.Console();
        EXPECT_TRUE(model->Entities().empty());
        EXPECT_EQ(s.Names(), before);
        // Without entities the step still records its time: the first argument is the minute and
        // the third the day.
        model->SuperposeStep(30, 5, 2, 3, 2025);
        model->WriteOutputs();
        EXPECT_EQ(model->stepDay, 2);
        EXPECT_EQ(model->stepMinute, 30);
        model->DeleteModule();
    }
}

// The weight of each input for a region code.
const std::map<int, double> kWeightA = {{1, 0.8}, {2, 1.0}, {5, 1.2}};
// Repeats the default weights in Entity. Per region the two inputs' weights add up to 1, for
// instance 1.2 and -0.2 for code 5.
const std::map<int, double> kWeightB = {{1, 0.2}, {2, 0.0}, {5, -0.2}};

TEST(RegionalSuperposition, CellsSumTheInputsWeightedByTheirRegionLevels) {
    Superposition s(Section("NumberOfEntities = 1;\n" + Entity()));
    // Cell (1, 2) belongs to another process.
    auto& owners = s.Add("MPIRegions", 0);
    // Set before Make, so the ownership is already in place when the module is constructed.
    owners[1][2] = 1;
    int errorCode = -1;
    const auto model = s.Make(errorCode);
    ASSERT_EQ(errorCode, 0) << s.Console();
    double** out = s.Grid("total");
    ASSERT_NE(out, nullptr);
    // The N is present right after construction, before any step has run.
    EXPECT_EQ(out[3][1], N);
    // Two steps with unchanged inputs must give the result of one, which proves that a step
    // overwrites the output instead of adding to it. It also gives the warning a chance to appear
    // twice.
    for (int step = 0; step < 2; ++step) model->SuperposeStep(0, step, 1, 1, 2025);

    for (int r = 1; r <= kRows; ++r)
        for (int c = 1; c <= kCols; ++c) {
            const Levels& l = kLevels[r - 1][c - 1];
            double expected = 0;
            if (r == 3 && c == 1) {
                expected = N;  // outside the zones
            } else if (r == 1 && c == 2) {
                expected = 0;  // another process's cell keeps its value
            } else if (InputB(r, c) == N) {
                // Holds even though cell (1, 4) lies in region 2, where input b has weight 0: a
                // missing input is not cancelled by a zero weight.
                expected = N;
            } else {
                const std::pair<double, double> levels[3] = {{l.r1, l.w1}, {l.r2, l.w2}, {l.r3, l.w3}};
                for (const auto& [region, weight] : levels) {
                    const int code = static_cast<int>(region);
                    // The remaining levels are not rescaled. Cell (2, 4) loses the 0.6 of code 7
                    // and keeps 0.4 * 24 = 9.6.
                    if (!kWeightA.count(code)) continue;  // no region (or none of the grid)
                    // For cell (2, 2) with inputs 22 and 104, region 1 gives 0.5 * 38.4 = 19.2,
                    // region 2 gives 0.3 * 22 = 6.6 and region 5 gives 0.2 * 5.6 = 1.12, together
                    // 26.92.
                    expected += weight * (InputA(r, c) * kWeightA.at(code) + InputB(r, c) * kWeightB.at(code));
                }
            }
            EXPECT_NEAR(out[r][c], expected, 1e-12) << "row " << r << " col " << c;
        }
    // The level-1 region 7 of cell (2, 4) has no rank: one warning for the run.
    const std::string console = s.Console();
    // Cell (2, 3) comes earlier in the row and has N on its second level, yet it must not be the
    // one named: N does not count as an unknown code.
    const std::string warning = "cells whose region code is no region of the region grid (first: row 2, column 4)";
    const auto at = console.find(warning);
    EXPECT_NE(at, std::string::npos) << console;
    // Searching from one past the first hit finds a repeated warning.
    EXPECT_EQ(console.find(warning, at + 1), std::string::npos) << console;
    model->DeleteModule();
}

TEST(RegionalSuperposition, EqualWeightsOfOneRegionGiveTheMean) {
    // One region: the level-1 weights are 1 and only level 1 is read.
    Superposition s(Section("NumberOfEntities = 1;\nmean {\n entityinputgrid = a ; regions = 1 ; weights = 0.5 ;\n "
                            "entityinputgrid = b ; regions = 1 ; weights = 0.5 ;\n outputgrid = m.asc ; writecode = 0 "
                            "; outputtable = m.txt ; statcode = 0 ;\n}\n"));
    double** regions = s.Grid("regression_regions");
    double** weights = s.Grid("regression_weights1");
    for (int r = 1; r <= kRows; ++r)
        for (int c = 1; c <= kCols; ++c) {
            // Replaces the three-region layout, including the N at (3, 1), so the N expected there
            // comes from the zones alone.
            regions[r][c] = 1;
            weights[r][c] = 1;
        }
    const std::vector<int> rank = {0, 1};
    int errorCode = -1;
    // Constructed directly because Make passes the three-region setup; here there is one region
    // and the highest code is 1.
    const auto model = std::make_unique<RegionalSuperposition>(errorCode, s.context, nullptr, 0,
                                                               "RegionalSuperposition", 1, 1, rank.data());
    ASSERT_EQ(errorCode, 0) << s.Console();
    model->SuperposeStep(0, 1, 1, 1, 2025);
    double** out = s.Grid("mean");
    for (int r = 1; r <= kRows; ++r)
        for (int c = 1; c <= kCols; ++c) {
            // Cell (2, 3), for example, gives (23 + 106) / 2 = 64.5.
            const double expected =
                (r == 3 && c == 1) || InputB(r, c) == N ? N : (InputA(r, c) + InputB(r, c)) / 2;
            EXPECT_NEAR(out[r][c], expected, 1e-12) << r << " " << c;
        }
    model->DeleteModule();
}

}  // namespace
}  // namespace fluvor
