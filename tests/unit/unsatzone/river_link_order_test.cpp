// Re-infiltration of river water along a river link: the cells of the link
// draw on their sub-basin's river one after another in link order, through the
// pseudo-row of the process handling the link.
#include <gtest/gtest.h>
#include <omp.h>

#include <cstring>
#include <memory>
#include <vector>

#include "config/river_link.h"
#include "unit/unsatzone/soil_model_fixture.h"
#include "unsatzone/river_storage_record.h"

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
struct LinkBasin {
    explicit LinkBasin(const std::vector<int>& order, int interaction = 2, double linkCode = 1)
        : basin(1, 4, Section(interaction), {SoilBlock(1, 10, 0.1)}) {
        test::TestGrid& elevation = *basin.elevation;
        for (int c = 1; c <= 4; ++c) elevation[1][c] = 500 + c;
        basin.grids.Add("river_depth", 0.3);
        basin.grids.Add("river_width", 5.0);
        basin.grids.Add("kolmation", 1e-5);
        test::TestGrid& links = basin.grids.Add("river_links", -9999.0);
        auto link = std::make_unique<RiverLink>(static_cast<std::int32_t>(linkCode), 0);
        for (std::size_t k = 0; k < order.size(); ++k) {
            links[1][order[k]] = linkCode;
            link->AddCell({1, order[k], static_cast<std::int32_t>(linkCode), 0, 0, 500.0 + order[k],
                           static_cast<std::int32_t>(k)});
        }
        // One process: it sends its link cells to itself and receives them.
        lists.assign(1, *link->cells);
        ownedLinks.push_back(std::move(link));
        for (const auto& l : ownedLinks) linkList.push_back(l.get());
    }
    static std::string Section(int interaction) {
        SoilSection s;
        s.row["swi"] = std::to_string(interaction);
        return s.Text();
    }
    std::unique_ptr<unsatzonmodellklasse> Make() {
        int errorCode = -1;
        auto m = std::make_unique<unsatzonmodellklasse>(errorCode, basin.grids.context, nullptr, 0, "unsatzon_model",
                                                        &linkList, &lists, &lists, 1);
        EXPECT_EQ(errorCode, 0) << basin.Console();
        m->groundwaterModelOn = 1;
        m->CreateTracerGrids(errorCode, 0, nullptr, nullptr, 0);
        EXPECT_EQ(errorCode, 0) << basin.Console();
        m->SelectWaterInputGrid(false);
        return m;
    }

    SoilBasin basin;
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
// river lost is what the cells gained, and every cell's water balances.
TEST(RiverLinkOrder, TheFirstCellInLinkOrderDrainsAShortRiverAndTheWaterBalances) {
    constexpr double discharge = 1e-4;  // m3/s, one sub-step
    struct Case {
        std::vector<int> order;
    };
    for (const Case& t : {Case{{1, 2, 3}}, Case{{3, 2, 1}}, Case{{2, 3, 1}}}) {
        SCOPED_TRACE(t.order.front());
        omp_set_num_threads(2);
        LinkBasin b(t.order);
        auto m = b.Make();
        m->prepareMPIReinfiltration();
        RiverStorageRecord& river = m->GetRiverStorageRecords()[1];
        river.discharge = discharge;
        river.velocity = 1;
        for (int c = 1; c <= 4; ++c) m->waterInput[1][c] = 0;
        std::vector<double> before;
        for (int c = 1; c <= 4; ++c) before.push_back(test::ColumnWater(*m, 1, c));
        m->BeginSoilStep(0, 0, 1, 1, 2001, 0);
        m->ComputeSoilSubStep(0, 0, 1, 1, 2001, 1);
        m->FinishSoilStep(0, 0, 1, 1, 2001, 0);

        // All the river had, as mm over the first cell.
        const double drained = discharge * kStep / (kCellsize * kCellsize) * 1000;
        double gained = 0;
        for (int c = 1; c <= 4; ++c) {
            const double in = m->riverInfiltrationGrid.grid[1][c];
            gained += in;
            EXPECT_NEAR(in, c == t.order.front() ? drained : 0.0, 1e-12 * drained) << "column " << c;
            const double out = m->directflow.grid[1][c] + m->interflow.grid[1][c] + m->baseflow.grid[1][c] +
                               m->realTranspiration[0][1][c] + m->realEvaporation[1][c] +
                               m->riverExfiltrationGrid.grid[1][c];
            const double change = test::ColumnWater(*m, 1, c) - before[static_cast<std::size_t>(c - 1)];
            EXPECT_NEAR(change, in - out, 1e-9 * before[static_cast<std::size_t>(c - 1)]) << "column " << c;
        }
        // Word 13 after the step: the river water the cells took, m3/s.
        EXPECT_NEAR(river.withdrawal * kStep, gained / 1000 * kCellsize * kCellsize, 1e-12 * drained);
        EXPECT_LE(river.withdrawal, river.discharge);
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
