// Speed weights, quotas with whole river links and the row-major hand-out of
// cells, on grids small enough to follow by hand.
#include "config/mpi_decomposition.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "config/river_link.h"
#include "framework/memory_handling.h"
#include "support/ascii_grid.h"
#include "unit/config/config_fixture.h"

namespace fluvor {
namespace {

constexpr double kNodata = -9999;
constexpr double kNone = kNoOwnerProcess;

TEST(MpiDecomposition, QuotasFollowTheSpeedWeights) {
    // Times 1, 2 and 4 s: weights 4/7, 2/7, 1/7 of 70 cells.
    const std::vector<double> weights = PerformanceWeights({1, 2, 4});
    EXPECT_DOUBLE_EQ(weights[0], 4.0 / 7);
    EXPECT_DOUBLE_EQ(weights[2], 1.0 / 7);
    EXPECT_EQ(ComputeQuotas(70, {}, weights).cells, (std::vector<std::int64_t>{40, 20, 10}));
    // A time of 0 (no number in the file) counts as 1 s.
    EXPECT_EQ(PerformanceWeights({0, 1}), (std::vector<double>{0.5, 0.5}));
    // Equal speeds, 10 cells: 5 each (floor(5 + 0.4999)).
    EXPECT_EQ(ComputeQuotas(10, {}, PerformanceWeights({3, 3})).cells, (std::vector<std::int64_t>{5, 5}));
}

TEST(MpiDecomposition, ATimeThatIsNoFinitePositiveNumberWeighsAsUnreadableContent) {
    // "MpiSpeedFactor.dat" read as 1e400 gives infinity, 1e-320 a denormal
    // whose inverse overflows, "nan" a NaN: each is unreadable content, raw
    // weight 1, beside a process whose time of 1 s also gives 1.
    const double inf = std::numeric_limits<double>::infinity();
    for (const double bad : {inf, -inf, 1e-320, std::numeric_limits<double>::quiet_NaN()}) {
        SCOPED_TRACE(bad);
        const std::vector<double> weights = PerformanceWeights({bad, 1});
        EXPECT_EQ(weights, (std::vector<double>{0.5, 0.5}));
        EXPECT_EQ(ComputeQuotas(10, {}, weights).cells, (std::vector<std::int64_t>{5, 5}));
        const std::vector<double> all = PerformanceWeights({bad, bad, bad});
        EXPECT_EQ(ComputeQuotas(9, {}, all).cells, (std::vector<std::int64_t>{3, 3, 3}));
    }
    // Raw weights of 1e308 are finite, but two of them overflow their sum:
    // equal times still share equally, and a time ten times as long gets a
    // tenth of the other's share.
    EXPECT_EQ(PerformanceWeights({1e-308, 1e-308}), (std::vector<double>{0.5, 0.5}));
    const std::vector<double> tenth = PerformanceWeights({1e-308, 1e-308, 1e-307});
    EXPECT_DOUBLE_EQ(tenth[0], 10.0 / 21);
    EXPECT_DOUBLE_EQ(tenth[2], 1.0 / 21);
}

TEST(MpiDecomposition, RiverLinksGoWholeToOneProcess) {
    // 20 regular cells and links of 8, 3 and 2 cells, two equal processes:
    // T = 33, process 0's share floor(16.5 + 0.4999) = 16 takes the largest
    // link (8 left), then the next while what is left exceeds the link (8 > 3:
    // 5 left; 5 > 2: 3 left). The last process takes the rest: 33 - 3 - 13.
    const CellQuotas q = ComputeQuotas(20, {8, 3, 2}, {0.5, 0.5});
    EXPECT_EQ(q.linkOwner, (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(q.cells, (std::vector<std::int64_t>{3, 17}));
    // A link larger than the share still goes to process 0, whose regular
    // quota is then 1 (1 is not above 2: the next link waits for process 1,
    // which takes 16 - 1 - 10 - 2 = 3 regular cells).
    const CellQuotas big = ComputeQuotas(4, {10, 2}, {0.5, 0.5});
    EXPECT_EQ(big.linkOwner, (std::vector<int>{0, 1}));
    EXPECT_EQ(big.cells, (std::vector<std::int64_t>{1, 3}));
}

TEST(MpiDecomposition, CellsAreHandedOutTopDownFromTheHighestProcess) {
    memory_handling memory;
    double** zone = memory.matrix(1, 2, 1, 6, 2);
    double** regions = memory.matrix(1, 2, 1, 6, 2);
    // Row 1: five valid cells and one invalid; row 2: five valid cells.
    const double cells[2][6] = {{1, 1, kNodata, 1, 1, 1}, {1, 1, 1, 1, 1, kNodata}};
    for (int r = 1; r <= 2; ++r)
        for (int c = 1; c <= 6; ++c) {
            zone[r][c] = cells[r - 1][c - 1];
            regions[r][c] = kNone;
        }
    std::vector<int> first, last;
    std::vector<std::int64_t> counts;
    AssignCells(zone, nullptr, 2, 6, kNodata, {5, 5}, regions, first, last, counts);
    const double want[2][6] = {{1, 1, kNone, 1, 1, 1}, {0, 0, 0, 0, 0, kNone}};
    for (int r = 1; r <= 2; ++r)
        for (int c = 1; c <= 6; ++c) EXPECT_EQ(regions[r][c], want[r - 1][c - 1]) << r << "," << c;
    EXPECT_EQ(first, (std::vector<int>{2, 1}));
    EXPECT_EQ(last, (std::vector<int>{2, 1}));
    EXPECT_EQ(counts, (std::vector<std::int64_t>{5, 5}));

    // Halo and strips of process 0: the cells of process 1 above its row,
    // one strip joined over the invalid cell.
    double** halo = memory.matrix(1, 2, 1, 6, 2);
    for (int r = 1; r <= 2; ++r)
        for (int c = 1; c <= 6; ++c) halo[r][c] = kNone;
    MarkHalo(regions, halo, 2, 2, 2, 6, 0);
    std::vector<int> wanted(2, 0);
    const std::vector<MPIHaloStrip> strips = ReceiveStrips(regions, halo, 1, 2, 6, wanted);
    ASSERT_EQ(strips.size(), 1u);
    EXPECT_EQ(strips[0].row, 1);
    EXPECT_EQ(strips[0].firstColumn, 1);
    EXPECT_EQ(strips[0].cellCount, 6);
    EXPECT_EQ(strips[0].peer, 1);
    EXPECT_EQ(wanted, (std::vector<int>{0, 1}));
    for (double** g : {zone, regions, halo}) memory.free_matrix(g, 1, 2, 1, 6);
}

// A zone grid whose no-data value could be a process number (exported grids
// often use 0): its no-data cells belong to no process and are never halo
// cells, a zone value below the no-data value is a valid cell, and the strips
// of process 0 name only the processes that own the cells. Zone values 1..4,
// those equal to the no-data value outside; three equal processes, the top
// one first; hand-made owners ('.' for none) and strips (row, first column,
// cells, peer).
TEST(MpiDecomposition, NoDataValueThatIsAProcessNumberOwnsNoCell) {
    const double zoneValues[2][6] = {{1, 2, 3, 4, 1, 2}, {3, 4, 1, 2, 3, 4}};
    struct Case {
        double nodata;
        const char* owners;  // row 1, then row 2
        const char* strips;
    };
    for (const Case& t : {Case{0, "222211" "110000", "1,2,3,2 1,5,2,1 2,2,1,1"},
                          Case{2, "2.221." "110.00", "1,3,2,2 1,5,1,1 2,2,1,1"},
                          Case{4, "222.11" "1.000.", "1,2,2,2 1,5,2,1"}}) {
        SCOPED_TRACE(t.nodata);
        memory_handling memory;
        double** zone = memory.matrix(1, 2, 1, 6, 2);
        double** regions = memory.matrix(1, 2, 1, 6, 2);
        double** halo = memory.matrix(1, 2, 1, 6, 2);
        std::int64_t valid = 0;
        for (int r = 1; r <= 2; ++r)
            for (int c = 1; c <= 6; ++c) {
                zone[r][c] = zoneValues[r - 1][c - 1];
                valid += zone[r][c] != t.nodata;
                regions[r][c] = halo[r][c] = kNone;
            }
        std::vector<int> first, last;
        std::vector<std::int64_t> counts;
        AssignCells(zone, nullptr, 2, 6, t.nodata, ComputeQuotas(valid, {}, PerformanceWeights({1, 1, 1})).cells,
                    regions, first, last, counts);
        std::string owners;
        for (int r = 1; r <= 2; ++r)
            for (int c = 1; c <= 6; ++c)
                owners += regions[r][c] == kNone ? '.' : static_cast<char>('0' + static_cast<int>(regions[r][c]));
        EXPECT_EQ(owners, t.owners);
        EXPECT_EQ(counts[0] + counts[1] + counts[2], valid);

        MarkHalo(regions, halo, 1, 2, 2, 6, 0);
        std::vector<int> wanted(3, 0);
        std::string strips;
        for (const MPIHaloStrip& s : ReceiveStrips(regions, halo, 1, 2, 6, wanted))
            strips += (strips.empty() ? "" : " ") + std::to_string(s.row) + "," + std::to_string(s.firstColumn) +
                      "," + std::to_string(s.cellCount) + "," + std::to_string(s.peer);
        EXPECT_EQ(strips, t.strips);
        for (double** g : {zone, regions, halo}) memory.free_matrix(g, 1, 2, 1, 6);
    }
}

// The rows are handed out apart, each from where the hand-out stands at its
// start: the result must be that of handing out the cells one by one in row
// order, whatever the quotas (several processes in one row, a process moving
// on at the last cell of a row, quotas of 0 or below, river cells that use no
// quota, more processes than rows) and however many threads share the rows.
TEST(MpiDecomposition, RowsHandedOutApartEqualTheCellByCellHandOut) {
    constexpr int rows = 13, cols = 17;
    memory_handling memory;
    double** zone = memory.matrix(1, rows, 1, cols, rows);
    double** river = memory.matrix(1, rows, 1, cols, rows);
    double** regions = memory.matrix(1, rows, 1, cols, rows);
    for (int r = 1; r <= rows; ++r)
        for (int c = 1; c <= cols; ++c) {
            zone[r][c] = (r * 5 + c * 3) % 11 == 0 || r == 4 ? kNodata : 1;
            river[r][c] = (r + 2 * c) % 9 == 0 ? 3 : 0;
        }
    const std::vector<std::vector<std::int64_t>> quotaTable = {
        {1000}, {60, 60, 60}, {17, 1, 1, 2, 150}, {50, 0, 40}, {30, -2, 5, 90}, std::vector<std::int64_t>(18, 1)};
    const int savedThreads = omp_get_max_threads();
    for (const bool withRiver : {false, true})
        for (const auto& quotas : quotaTable) {
            // One by one: a process moves on when its quota reaches exactly 0.
            const int processes = static_cast<int>(quotas.size());
            std::vector<std::int64_t> left = quotas, counts(quotas.size(), 0);
            std::vector<int> first(quotas.size(), -1), last(quotas.size(), -1);
            double expected[rows + 1][cols + 1];
            int current = processes - 1;
            for (int r = 1; r <= rows; ++r)
                for (int c = 1; c <= cols; ++c) {
                    expected[r][c] = kNone;
                    if (zone[r][c] == kNodata) continue;
                    const auto p = static_cast<std::size_t>(current);
                    expected[r][c] = current;
                    ++counts[p];
                    if (first[p] < 0) first[p] = r;
                    last[p] = r;
                    if (withRiver && river[r][c] > 0) continue;
                    if (--left[p] == 0 && current > 0) --current;
                }
            for (const int threads : {1, 3, 8}) {
                omp_set_num_threads(threads);
                for (int r = 1; r <= rows; ++r) std::fill(regions[r], regions[r] + cols + 1, 7.0);
                std::vector<int> gotFirst, gotLast;
                std::vector<std::int64_t> gotCounts;
                AssignCells(zone, withRiver ? river : nullptr, rows, cols, kNodata, quotas, regions, gotFirst, gotLast,
                            gotCounts);
                const std::string label = std::to_string(processes) + " processes, first quota " +
                                          std::to_string(quotas[0]) + (withRiver ? ", river cells" : "") + ", " +
                                          std::to_string(threads) + " threads";
                EXPECT_EQ(gotFirst, first) << label;
                EXPECT_EQ(gotLast, last) << label;
                EXPECT_EQ(gotCounts, counts) << label;
                for (int r = 1; r <= rows; ++r) {
                    ASSERT_EQ(regions[r][0], kNone) << label << ", row " << r;
                    for (int c = 1; c <= cols; ++c)
                        ASSERT_EQ(regions[r][c], expected[r][c]) << label << ", cell " << r << "," << c;
                }
            }
        }
    omp_set_num_threads(savedThreads);
    for (double** g : {zone, river, regions}) memory.free_matrix(g, 1, rows, 1, cols);
}

// The halo of a process: every valid cell of another process among the eight
// neighbours of one of its own cells in the band of rows. A patchwork of three
// processes with invalid cells, every process and several bands, against that
// definition applied cell by cell from the own cells.
TEST(MpiDecomposition, HaloCellsAreTheOtherCellsNextToOwnCells) {
    constexpr int rows = 9, cols = 11;
    memory_handling memory;
    double** regions = memory.matrix(1, rows, 1, cols, rows);
    double** halo = memory.matrix(1, rows, 1, cols, rows);
    for (int r = 1; r <= rows; ++r)
        for (int c = 1; c <= cols; ++c) regions[r][c] = (r * 7 + c * 3) % 13 == 0 ? kNone : (r * r + 2 * c) / 9 % 3;
    struct Band {
        int from, to;
    };
    for (const int own : {0, 1, 2})
        for (const Band band : {Band{1, rows}, Band{3, 5}, Band{4, 4}, Band{9, 9}}) {
            double expected[rows + 1][cols + 1];
            for (int r = 1; r <= rows; ++r)
                for (int c = 1; c <= cols; ++c) expected[r][c] = halo[r][c] = kNone;
            for (int r = band.from; r <= band.to; ++r)
                for (int c = 1; c <= cols; ++c) {
                    if (regions[r][c] != own) continue;
                    for (int nr = std::max(1, r - 1); nr <= std::min(rows, r + 1); ++nr)
                        for (int nc = std::max(1, c - 1); nc <= std::min(cols, c + 1); ++nc)
                            if (regions[nr][nc] != own && regions[nr][nc] != kNone)
                                expected[nr][nc] = regions[nr][nc];
                }
            MarkHalo(regions, halo, band.from, band.to, rows, cols, own);
            for (int r = 1; r <= rows; ++r)
                for (int c = 1; c <= cols; ++c)
                    ASSERT_EQ(halo[r][c], expected[r][c])
                        << "process " << own << ", rows " << band.from << ".." << band.to << ", cell " << r << "," << c;
        }
    memory.free_matrix(regions, 1, rows, 1, cols);
    memory.free_matrix(halo, 1, rows, 1, cols);
}

TEST(MpiDecomposition, RiverLinkCellsAreOrderedHighestFirstAndLinksBySize) {
    // Link 7: three cells, two at the same height keep their row-major order;
    // link 3 and link 5 have two cells each and keep ascending numbers.
    std::vector<RiverLinkCell> cells = {
        {1, 1, 5, 0, 0, 10, 0}, {1, 2, 7, 0, 0, 50, 0}, {1, 3, 3, 0, 0, 4, 0}, {2, 1, 7, 0, 0, 80, 0},
        {2, 2, 7, 0, 0, 50, 0}, {2, 3, 3, 0, 0, 9, 0},  {3, 1, 5, 0, 0, 11, 0},
    };
    const auto links = BuildRiverLinks(cells);
    ASSERT_EQ(links.size(), 3u);
    EXPECT_EQ(links[0]->number, 7);
    EXPECT_EQ(links[1]->number, 3);
    EXPECT_EQ(links[2]->number, 5);
    const auto& seven = links[0]->GetCells();
    ASSERT_EQ(links[0]->cellCount, 3);
    EXPECT_EQ(seven[0].row, 2);
    EXPECT_EQ(seven[0].column, 1);
    EXPECT_EQ(seven[1].row, 1);  // the earlier of the two at 50 m
    EXPECT_EQ(seven[2].row, 2);
    EXPECT_EQ(links[1]->GetCells()[0].elevation, 9);
    EXPECT_EQ(links[2]->GetLastCell().elevation, 10);
}

// The river links of a "river_links" grid exist exactly when the soil model
// re-infiltrates river water along them (its fourth value 2 or more), in the
// program without MPI as in the MPI program, so that both compute the link
// cells alike; without a soil section, or with the soil model off (its
// section then holds two values), there is nothing to re-infiltrate.
TEST(MpiDecomposition, RiverLinksAreBuiltExactlyWhenTheSoilModelReinfiltrates) {
    struct Case {
        const char* soilSection;
        std::size_t links;
    };
    for (const Case& t : {Case{"", 0}, Case{"0\n60\n", 0}, Case{"1\n60\n2\n0\n0\n", 0},
                          Case{"1\n60\n2\n1\n0\n", 0}, Case{"1\n60\n2\n2\n0\n", 2},
                          Case{"1\n60\n2\n3\n0\n", 2}}) {
        SCOPED_TRACE(t.soilSection);
        const std::string soil = *t.soilSection ? std::string("[unsatzon_model]\n") + t.soilSection : "";
        test::ConfigSequence s(
            test::BasinControl("1\nriver_links.asc river_links 0\n") + soil,
            test::BasinFiles({{"river_links.asc", test::AsciiGridText(4, 3, {1, 1, 0, 0, 0, 1, 2, 2, 0, 0, 0, 2})}}));
        ASSERT_EQ(s.ReadAll(), defaultini::kFinalStep + 1) << s.diag.Console();
        EXPECT_EQ(s.config->riverLinks.size(), t.links);
        EXPECT_NE(s.diag.Console().find("MPI river cells: " + std::to_string(t.links ? 6 : 0)), std::string::npos)
            << s.diag.Console();
    }
}

}  // namespace
}  // namespace fluvor
