// Re-infiltration of river water along a river link: the cells of the link
// draw on their sub-basin's river one after another in link order, through the
// pseudo-row of the process handling the link.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <set>
#include <vector>

#include "config/river_link.h"
#include "framework/river_storage_record.h"
#include "framework/tracer_settings.h"
#include "unit/unsatzone/soil_model_fixture.h"

namespace fluvor {
namespace {

using test::SoilBasin;
using test::SoilBlock;
using test::SoilSection;

constexpr double kCellsize = 100;  // m, the fixture's
constexpr double kStep = 3600;     // s, one sub-step of 60 minutes

// One row of four cells in sub-basin 1, the table 0.5 m deep below a river
// 0.3 m deep in every cell, so the river loses water into the ground; the cells of
// `order` (columns) form link 1 in that order, the others are no link cells.
// With a tracer the rain brings it at the concentration of the grid
// "concflux_tracer_1_input" into soils that hold 2 units per mm of water; the
// first groundwater layer lies within the columns (an aquifer of no
// thickness below them), so each column holds all of its own tracer.
struct LinkBasin {
    explicit LinkBasin(const std::vector<int>& order, int interaction = 2, double linkCode = 1,
                       double riverDepth = 0.3, bool tracer = false)
        : LinkBasin({order}, 4, {}, interaction, linkCode, riverDepth, tracer) {}
    // Several links on one row of `columns` cells in the sub-basins `zones`
    // (all 1 when empty): link k numbered linkCode + k, its cells the columns
    // of orders[k] in that order, the links in the list in the order given.
    LinkBasin(const std::vector<std::vector<int>>& orders, int columns, const std::vector<double>& zones,
              int interaction, double linkCode, double riverDepth, bool tracer)
        : basin(1, columns, Section(interaction, zones.empty() ? 1 : static_cast<int>(zones.back())),
                {SoilBlock(1, 10, 0.1)}, zones) {
        if (tracer) {
            TracerSpec t;
            t.name = "chl";
            t.maxConc = 1e6;
            t.soilIni = t.gwIni = 2;
            t.path = "trc_";
            t.statExt = "sta";
            t.gridExt = "stk";
            tracers = {TracerSpec{}, t};
            basin.grids.Add("concflux_tracer_1_input", 0.0);
            basin.grids.Add("concstor_tracer_1_layer_1_groundwater_flow", 0.0);
            basin.grids.Add("soluteexchange_tracer_1_layer_1_groundwater_flow", 0.0);
            basin.grids.Add("aquifer_thickness_1", 0.0);
        }
        test::TestGrid& elevation = *basin.elevation;
        for (int c = 1; c <= columns; ++c) elevation[1][c] = 500 + c;
        basin.grids.Add("river_depth", riverDepth);
        basin.grids.Add("river_width", 5.0);
        basin.grids.Add("kolmation", 1e-5);
        test::TestGrid& links = basin.grids.Add("river_links", -9999.0);
        // One process: it sends its link cells to itself and receives them.
        lists.assign(1, {});
        for (std::size_t l = 0; l < orders.size(); ++l) {
            const auto code = static_cast<std::int32_t>(linkCode) + static_cast<std::int32_t>(l);
            auto link = std::make_unique<RiverLink>(code, 0);
            for (std::size_t k = 0; k < orders[l].size(); ++k) {
                const int c = orders[l][k];
                links[1][c] = code;
                link->AddCell({1, c, code, 0, 0, 500.0 + c, static_cast<std::int32_t>(k)});
            }
            lists[0].insert(lists[0].end(), link->cells->begin(), link->cells->end());
            ownedLinks.push_back(std::move(link));
        }
        for (const auto& l : ownedLinks) linkList.push_back(l.get());
    }
    // Sub-basins 1..subbasins, all with the fixture's parameters.
    static std::string Section(int interaction, int subbasins = 1) {
        SoilSection s;
        s.row["swi"] = std::to_string(interaction);
        for (int z = 2; z <= subbasins; ++z) {
            s.row["codes"] += " " + std::to_string(z);
            for (std::string& p : s.parameters) p += " " + p.substr(0, p.find(' '));
        }
        return s.Text();
    }
    std::unique_ptr<unsatzonmodellklasse> Make() {
        int errorCode = -1;
        auto m = std::make_unique<unsatzonmodellklasse>(errorCode, basin.grids.context, nullptr, 0, "unsatzon_model",
                                                        &linkList, &lists, &lists, 1);
        EXPECT_EQ(errorCode, 0) << basin.Console();
        m->groundwaterModelOn = 1;
        m->CreateTracerGrids(errorCode, static_cast<int>(tracers.size()) - (tracers.empty() ? 0 : 1),
                             tracers.empty() ? nullptr : tracers.data(), nullptr, 0);
        EXPECT_EQ(errorCode, 0) << basin.Console();
        m->SelectWaterInputGrid(false);
        return m;
    }

    SoilBasin basin;
    std::vector<TracerSpec> tracers;  // entry 0 unused
    std::vector<std::unique_ptr<RiverLink>> ownedLinks;
    std::vector<RiverLink*> linkList;
    unsatzonmodellklasse::LinkCellLists lists;
};

// Every value of the cell record over the basin's cells, in record order.
std::vector<double> RecordValues(unsatzonmodellklasse& m) {
    std::vector<double> v;
    for (const unsatzonmodellklasse::CellRecordEntry& e : m.CellRecordEntries())
        for (int c = 1; c <= 4; ++c) {
            if (e.grid) v.push_back(e.grid[1][c]);
            for (int k = 0; e.stack && k < e.levels; ++k) v.push_back(e.stack[1][c][k]);
        }
    return v;
}

// The water that left the column of cell (1, c) in the step, mm: runoff,
// real evapotranspiration and exfiltration into the river.
double WaterOut(unsatzonmodellklasse& m, int c) {
    return m.directflow.grid[1][c] + m.interflow.grid[1][c] + m.baseflow.grid[1][c] + m.realTranspiration[0][1][c] +
           m.riverExfiltrationGrid.grid[1][c];
}

TEST(RiverLinkOrder, SetUpKeepsEveryCellAndLaysTheLinkOutInLinkOrder) {
    LinkBasin b({3, 1, 2});
    auto m = b.Make();
    const std::vector<double> before = RecordValues(*m);
    const int length = m->prepareMPIReinfiltration();
    const std::vector<double> after = RecordValues(*m);
    ASSERT_EQ(before.size(), after.size());
    EXPECT_EQ(std::memcmp(before.data(), after.data(), before.size() * sizeof(double)), 0);
    // One value per grid, levels 0..N per stack.
    int expected = 0;
    for (const auto& e : m->CellRecordEntries()) expected += e.grid ? 1 : m->layerCount + 1;
    EXPECT_EQ(length, expected);
    EXPECT_TRUE(m->PseudoRowInUse());
    ASSERT_EQ(m->PseudoRowCells(), 3);
    // The first value of the record is the elevation: the pseudo-row holds
    // the link's cells in link order.
    EXPECT_EQ(m->row0Values[0], (std::vector<double>{503, 501, 502}));
    // The grids are back in their rows: row 0 of the elevation is not the
    // pseudo-row's storage.
    EXPECT_NE(b.basin.elevation->data()[0], m->row0Values[0].data());

    // Without re-infiltration there is no pseudo-row.
    for (const int interaction : {0, 1}) {
        LinkBasin off({3, 1, 2}, interaction);
        auto n = off.Make();
        EXPECT_EQ(n->prepareMPIReinfiltration(), 0);
        EXPECT_FALSE(n->PseudoRowInUse());
    }
}

// The river carries less than one cell could take: the first cell of the
// link in link order drains it, the cells after it find it empty. What the
// river lost is what the cells gained, and every cell's water balances with
// the rain it took (a cell left out keeps its water). Links of different
// sub-basins draw on different rivers: they are computed side by side, each
// in its own link order, whatever the number of threads.
TEST(RiverLinkOrder, TheFirstCellInLinkOrderDrainsAShortRiverAndTheWaterBalances) {
    constexpr double discharge = 1e-4;  // m3/s, each river, one sub-step
    constexpr double rain = 0.5;        // mm on every cell
    // All a river had, as mm over the first cell.
    const double drained = discharge * kStep / (kCellsize * kCellsize) * 1000;
    struct Case {
        std::vector<std::vector<int>> orders;  // link k in sub-basin k + 1
        int threads;
    };
    const Case cases[] = {{{{1, 2, 3}}, 2}, {{{3, 2, 1}}, 2}, {{{2, 3, 1}}, 2},
                          {{{3, 1, 2}, {5, 6, 4}}, 1}, {{{3, 1, 2}, {5, 6, 4}}, 2}, {{{3, 1, 2}, {5, 6, 4}}, 4}};
    for (const Case& t : cases) {
        SCOPED_TRACE(testing::Message() << t.orders.size() << " links, first cell " << t.orders.front().front()
                                        << ", " << t.threads << " threads");
        omp_set_num_threads(t.threads);
        const int columns = t.orders.size() == 1 ? 4 : 6;
        std::vector<double> zones;
        for (std::size_t l = 0; l < t.orders.size(); ++l) zones.insert(zones.end(), 3, static_cast<double>(l + 1));
        if (t.orders.size() == 1) zones.clear();
        LinkBasin b(t.orders, columns, zones, 2, 1, 0.3, false);
        auto m = b.Make();
        m->prepareMPIReinfiltration();
        RiverStorageRecord* rivers = m->GetRiverStorageRecords();
        const int links = static_cast<int>(t.orders.size());
        for (int s = 1; s <= links; ++s) rivers[s].discharge = discharge, rivers[s].velocity = 1;
        for (int c = 1; c <= columns; ++c) m->waterInput[1][c] = rain;
        std::vector<double> before;
        for (int c = 1; c <= columns; ++c) before.push_back(test::ColumnWater(*m, 1, c));
        m->BeginSoilStep(0, 0, 1, 1, 2001, 0);
        test::ClearRealEvapotranspiration(*m);
        m->ComputeSoilSubStep(0, 0, 1, 1, 2001, 1);
        m->FinishSoilStep(0, 0, 1, 1, 2001, 0);

        std::vector<double> gained(static_cast<std::size_t>(links) + 1, 0.0);
        for (int l = 1; l <= links; ++l)
            for (const int c : t.orders[static_cast<std::size_t>(l - 1)]) {
                const double in = m->riverInfiltrationGrid.grid[1][c];
                gained[static_cast<std::size_t>(l)] += in;
                EXPECT_NEAR(in, c == t.orders[static_cast<std::size_t>(l - 1)].front() ? drained : 0.0,
                            1e-12 * drained)
                    << "column " << c;
            }
        for (int c = 1; c <= columns; ++c) {
            const double in = m->riverInfiltrationGrid.grid[1][c];
            const double change = test::ColumnWater(*m, 1, c) - before[static_cast<std::size_t>(c - 1)];
            EXPECT_NEAR(change, rain + in - WaterOut(*m, c), 1e-9 * before[static_cast<std::size_t>(c - 1)])
                << "column " << c;
        }
        // Word 13 after the step: the river water the cells took, m3/s.
        for (int s = 1; s <= links; ++s) {
            EXPECT_NEAR(rivers[s].withdrawal * kStep, gained[static_cast<std::size_t>(s)] / 1000 * kCellsize * kCellsize,
                        1e-12 * drained)
                << "river " << s;
            EXPECT_LE(rivers[s].withdrawal, rivers[s].discharge) << "river " << s;
        }
    }
}

// River water brings the river's tracer into the cells that take it: the
// record holds the river's water (word 0, mm) and, past it, the tracer's
// concentration. Every column keeps its tracer mass over two steps: what it
// holds more is what the rain and the river water brought less what its
// runoff took away. One thread or three alike.
TEST(RiverLinkOrder, RiverWaterBringsTheRiversTracerAndEachColumnKeepsItsTracerMass) {
    constexpr double rain = 0.1, rainConcentration = 1.5, riverConcentration = 5;
    for (const int threads : {1, 3}) {
        SCOPED_TRACE(threads);
        omp_set_num_threads(threads);
        LinkBasin b({3, 1, 2}, 2, 1, 0.3, true);
        auto m = b.Make();
        m->prepareMPIReinfiltration();
        RiverStorageRecord& river = m->GetRiverStorageRecords()[1];
        double** rainTracer = b.basin.grids.Grid("concflux_tracer_1_input");
        const auto& tracer = m->tracerGridSets[1];
        const auto columnSolute = [&](int c) {
            double s = 0;
            for (int l = 0; l <= m->layerCount; ++l) s += tracer.stack.stack[1][c][l];
            return s;
        };
        std::vector<double> before(5), in(5), out(5);
        for (int c = 1; c <= 4; ++c) before[static_cast<std::size_t>(c)] = columnSolute(c);
        double riverWater = 0;
        for (int step = 0; step < 2; ++step) {
            river.discharge = 2e-3;
            river.velocity = 0.5;
            river.routedFlow[0] = 0.4;
            river.routedFlow[1] = riverConcentration;
            for (int c = 1; c <= 4; ++c) m->waterInput[1][c] = rain, rainTracer[1][c] = rainConcentration;
            m->BeginSoilStep(0, step, 1, 1, 2001, 0);
            test::ClearRealEvapotranspiration(*m);
            m->ComputeSoilSubStep(0, step, 1, 1, 2001, 1);
            m->FinishSoilStep(0, step, 1, 1, 2001, 0);
            for (int c = 1; c <= 4; ++c) {
                const auto i = static_cast<std::size_t>(c);
                const double fromRiver = m->riverInfiltrationGrid.grid[1][c];
                riverWater += fromRiver;
                in[i] += rain * rainConcentration + fromRiver * riverConcentration;
                out[i] += tracer.direct.grid[1][c] * m->directflow.grid[1][c] +
                          tracer.interflowConc.grid[1][c] * m->interflow.grid[1][c] + tracer.baseflowSolute.grid[1][c];
            }
        }
        for (int c = 1; c <= 4; ++c) {
            const auto i = static_cast<std::size_t>(c);
            EXPECT_NEAR(columnSolute(c) - before[i], in[i] - out[i], 1e-9 * before[i]) << "column " << c;
        }
        // The river did give water, and with it most of the tracer gained.
        EXPECT_GT(riverWater * riverConcentration, 2 * 4 * rain * rainConcentration);
    }
}

// The link cells are computed in row 0, the pseudo-row, which holds only the
// grids and stacks of the cell record. Row 0 of every other grid and stack is
// poisoned: a grid the cell step reads but the record misses would bring the
// poison into the link cells (and from there into the river), so every cell
// and every river record must come out bit for bit as in the run without
// poison. NaN, and a plain positive value for the reads that a clamp such as
// max(0, x) would let NaN pass unseen.
TEST(RiverLinkOrder, NoGridTheCellStepReadsIsMissingFromTheCellRecord) {
    const auto run = [](double poison, bool tracer) {
        LinkBasin b({3, 1, 2}, 2, 1, 0.3, tracer);
        auto m = b.Make();
        m->prepareMPIReinfiltration();
        RiverStorageRecord* rivers = m->GetRiverStorageRecords();
        rivers[1].discharge = 2e-3;
        rivers[1].velocity = 0.5;
        rivers[1].routedFlow[0] = 0.4;
        rivers[1].routedFlow[1] = 5;
        GridTable& table = b.basin.grids.table;
        if (poison != 0) {
            std::set<double**> grids;
            std::set<double***> stacks;
            for (const unsatzonmodellklasse::CellRecordEntry& e : m->CellRecordEntries()) {
                grids.insert(e.grid);
                stacks.insert(e.stack);
            }
            for (int i = 1; i < GridTable::kEntries; ++i) {
                GridEntry& e = table[i];
                if (e.grid && e.grid[0] && !grids.count(e.grid)) std::fill(e.grid[0], e.grid[0] + 5, poison);
                if (e.stack && e.stack[0] && !stacks.count(e.stack))
                    for (int c = 1; c <= 4; ++c)
                        if (e.stack[0][c]) std::fill(e.stack[0][c], e.stack[0][c] + e.levels, poison);
            }
        }
        for (int step = 0; step < 2; ++step) {
            m->BeginSoilStep(0, step, 1, 1, 2001, 0);
            test::ClearRealEvapotranspiration(*m);
            m->ComputeSoilSubStep(0, step, 1, 1, 2001, 1);
            m->FinishSoilStep(0, step, 1, 1, 2001, 0);
        }
        // Row 1 of every grid and stack of the table, then the river.
        std::vector<double> out;
        for (int i = 1; i < GridTable::kEntries; ++i) {
            GridEntry& e = table[i];
            if (e.grid && e.grid[1]) out.insert(out.end(), e.grid[1] + 1, e.grid[1] + 5);
            for (int c = 1; e.stack && e.stack[1] && c <= 4; ++c)
                out.insert(out.end(), e.stack[1][c], e.stack[1][c] + e.levels);
        }
        out.push_back(rivers[1].withdrawal);
        return out;
    };
    // With a tracer, its column and the grids of other models it reads and
    // writes travel too.
    for (const bool tracer : {false, true}) {
        SCOPED_TRACE(tracer);
        const std::vector<double> clean = run(0, tracer);
        for (const double poison : {std::numeric_limits<double>::quiet_NaN(), 777.0}) {
            SCOPED_TRACE(poison);
            const std::vector<double> poisoned = run(poison, tracer);
            ASSERT_EQ(clean.size(), poisoned.size());
            std::size_t differing = 0;
            for (std::size_t k = 0; k < clean.size(); ++k)
                differing += std::memcmp(&clean[k], &poisoned[k], sizeof(double)) != 0 ? 1 : 0;
            EXPECT_EQ(differing, 0u);
        }
        // The river gave water: the link cells did take part.
        EXPECT_GT(clean.back(), 0.0);
    }
}

// Exfiltration into the rivers alone (interaction 1): a river cut below the
// table drains the groundwater above its bed at kolmation x head difference x
// width / cellsize, and a river above the table takes none of its water back
// into the ground; the river record is never drawn on. Each cell's water
// balances with what it gave the river.
TEST(RiverLinkOrder, InteractionOneDrainsTheTableIntoTheRiverAndTakesNothingBack) {
    struct Case {
        double riverDepth;  // m; the table starts 0.5 m below the surface
        bool gaining;
    };
    for (const Case& t : {Case{0.8, true}, Case{0.3, false}}) {
        SCOPED_TRACE(t.riverDepth);
        LinkBasin b({1, 2}, 1, 1, t.riverDepth);
        auto m = b.Make();
        EXPECT_EQ(m->prepareMPIReinfiltration(), 0);
        RiverStorageRecord& river = m->GetRiverStorageRecords()[1];
        river.discharge = 10;
        river.velocity = 1;
        for (int c = 1; c <= 4; ++c) m->waterInput[1][c] = 0;
        std::vector<double> before, tableAbove;
        for (int c = 1; c <= 4; ++c) {
            before.push_back(test::ColumnWater(*m, 1, c));
            // Height of the table above the river bed, m.
            tableAbove.push_back(m->groundwaterDistance.grid[1][c] + t.riverDepth);
        }
        ASSERT_EQ(tableAbove[0] > 0, t.gaining);
        m->BeginSoilStep(0, 0, 1, 1, 2001, 0);
        test::ClearRealEvapotranspiration(*m);
        m->ComputeSoilSubStep(0, 0, 1, 1, 2001, 1);
        m->FinishSoilStep(0, 0, 1, 1, 2001, 0);
        for (int c = 1; c <= 4; ++c) {
            const double k = 1e-5, width = 5;  // the fixture's kolmation (1/s) and river width (m)
            const double exfiltration =
                t.gaining ? k * tableAbove[static_cast<std::size_t>(c - 1)] * width / kCellsize * kStep * 1000 : 0;
            const double out = m->riverExfiltrationGrid.grid[1][c];
            EXPECT_NEAR(out, exfiltration, 1e-9 + 1e-9 * exfiltration) << "column " << c;
            EXPECT_EQ(m->riverInfiltrationGrid.grid[1][c], 0.0) << "column " << c;
            const double gone = WaterOut(*m, c);
            const double change = test::ColumnWater(*m, 1, c) - before[static_cast<std::size_t>(c - 1)];
            EXPECT_NEAR(change, -gone, 1e-9 * before[static_cast<std::size_t>(c - 1)]) << "column " << c;
        }
        EXPECT_EQ(river.withdrawal, 0.0);
    }
}

// A river-link code that names no sub-basin ends the sub-step with 199 and
// its message, whatever the number of threads.
TEST(RiverLinkOrder, ALinkCodeOutsideTheSubbasinsIsFatal) {
    omp_set_num_threads(4);
    LinkBasin b({2, 4}, 2, 7);
    auto m = b.Make();
    m->prepareMPIReinfiltration();
    int code = 0;
    try {
        test::ClearRealEvapotranspiration(*m);
        m->ComputeSoilSubStep(0, 0, 1, 1, 2001, 1);
    } catch (int c) {
        code = c;
    }
    EXPECT_EQ(code, 199);
    EXPECT_NE(b.basin.Console().find("There is a river link \"7\" from the river link grid"), std::string::npos)
        << b.basin.Console();
}

}  // namespace
}  // namespace fluvor
