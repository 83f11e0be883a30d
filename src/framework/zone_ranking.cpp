/*
 * Turns a grid of zone values into consecutive zone numbers with their sums, and copies the
 * outcome to the other processes. The grid is walked twice: once to collect the distinct codes and
 * valid columns, and again, after sorting, to sum cells and weights into the final records. The
 * work is done in local vectors that are moved into the ranking at the end, so a refused grid
 * leaves the earlier ranking as it was. A wrapper turns the result code into a report and a thrown
 * number.
 */
#include "framework/zone_ranking.h"

#include <algorithm>
#include <cstddef>

#include "framework/diag_writer.h"
#include "parallel/process.h"

namespace fluvor {

// Unlike ranking, validColumns is overwritten even when the grid is refused, and then holds ranges
// only for the rows finished so far. failedValue is set for CodeOutOfRange alone.
ZoneRankingResult RankZoneGrid(const ZoneGridView& view, ZoneRanking& ranking,
                               std::vector<RowColumnRange>* validColumns, double& failedValue) {
    std::vector<int> table(kMaxZoneCode + 1, 0);
    // Record 0 is kept for the totals, so zones start at 1 and a 0 in table or index can mean that
    // a code does not occur.
    std::vector<ZoneSum> records(1, ZoneSum{0, 0, 1, 1, 0});
    int maxCode = 0;
    if (validColumns) validColumns->assign(static_cast<std::size_t>(view.nrows) + 1, RowColumnRange{});

    const auto firstColumn = [&view](int row) { return view.columns ? view.columns[row].firstColumn : 1; };
    const auto lastColumn = [&view](int row) { return view.columns ? view.columns[row].lastColumn : view.ncols; };

    // First pass: the distinct codes, in the order they are met.
    for (int row = 1; row <= view.nrows; ++row) {
        const double* cells = view.grid[row];
        RowColumnRange range;
        for (int col = firstColumn(row); col <= lastColumn(row); ++col) {
            const double value = cells[col];
            if (!ValidZoneCell(value, view.nodata)) continue;
            if (range.lastColumn < 0) range.firstColumn = col;
            range.lastColumn = col;
            int code = 0;
            // NaN differs from any no-data value and so reaches this test, where it fails the
            // range comparisons and is refused.
            if (!ZoneCodeOf(value, 0, code)) {
                failedValue = value;
                return ZoneRankingResult::CodeOutOfRange;
            }
            // The first value met for a code stays in its record: with 3.7 before 3.2, both count
            // into code 3 and the record keeps 3.7.
            if (table[static_cast<std::size_t>(code)] != 0) continue;
            // The size includes record 0, so 16000 zones are accepted and the next new code is
            // refused.
            if (static_cast<int>(records.size()) > kMaxZones) return ZoneRankingResult::TooManyZones;
            records.push_back(ZoneSum{0, 0, value, 0, 0});
            table[static_cast<std::size_t>(code)] = static_cast<int>(records.size()) - 1;
            maxCode = std::max(maxCode, code);
        }
        if (validColumns) (*validColumns)[static_cast<std::size_t>(row)] = range;
    }
    const int count = static_cast<int>(records.size()) - 1;
    if (count == 0) return ZoneRankingResult::NoValidCell;

    // Ascending codes; codes are distinct, so the values sort the same way.
    std::sort(records.begin() + 1, records.end(),
              [](const ZoneSum& a, const ZoneSum& b) { return a.code < b.code; });
    // Sorting has moved the records, so the numbers in table no longer hold. For codes 2, 5 and 9
    // the index has ten entries, with 1, 2 and 3 at those codes and 0 elsewhere.
    std::vector<int> index(static_cast<std::size_t>(maxCode) + 1, 0);
    for (int zone = 1; zone <= count; ++zone) {
        int code = 0;
        ZoneCodeOf(records[static_cast<std::size_t>(zone)].code, 0, code);
        index[static_cast<std::size_t>(code)] = zone;
    }

    // Second pass: cells, weights and area weights per zone.
    for (int row = 1; row <= view.nrows; ++row) {
        const double* cells = view.grid[row];
        const double* area = view.relCellArea ? view.relCellArea[row] : nullptr;
        for (int col = firstColumn(row); col <= lastColumn(row); ++col) {
            const double value = cells[col];
            if (!ValidZoneCell(value, view.nodata)) continue;
            int code = 0;
            // The result needs no check, because the first pass visited the same cells and
            // returned on any value outside the range.
            ZoneCodeOf(value, 0, code);
            ZoneSum& zone = records[static_cast<std::size_t>(index[static_cast<std::size_t>(code)])];
            const double weight = area ? area[col] : 1.0;
            // In a ranking valueSum counts cells, whatever their weight; the grid value itself is
            // not summed.
            zone.valueSum += 1;
            zone.weightSum += weight;
            zone.areaSum += weight;
        }
    }

    double total = 0;
    for (int zone = 1; zone <= count; ++zone) total += records[static_cast<std::size_t>(zone)].weightSum;
    // Relative areas can add up to 0 although zones exist; stopping here keeps the shares below
    // from dividing by 0.
    if (total == 0) return ZoneRankingResult::NoValidCell;
    for (int zone = 1; zone <= count; ++zone) {
        ZoneSum& record = records[static_cast<std::size_t>(zone)];
        record.areaShare = record.weightSum / total;
    }
    // With a cellsize of 100 and a total weight of 500 this gives 5, the area in km2 for a
    // cellsize in metres.
    records[0].areaShare = view.cellsize * total * view.cellsize / 1000000.0;

    ranking.records = std::move(records);
    ranking.index = std::move(index);
    ranking.count = count;
    ranking.maxCode = maxCode;
    return ZoneRankingResult::Ranked;
}

void RankZoneGridOrThrow(DiagWriter* writer, const ZoneGridView& view, ZoneRanking& ranking,
                         std::vector<RowColumnRange>* validColumns, const std::string& fileName,
                         const ZoneRankingTexts& texts) {
    double failedValue = 0;
    const ZoneRankingResult result = RankZoneGrid(view, ranking, validColumns, failedValue);
    // Without a writer the failures below are still thrown, just not reported.
    if (result == ZoneRankingResult::Ranked) return;
    if (result == ZoneRankingResult::CodeOutOfRange) {
        if (writer)
            *writer << texts.badCodeHead << fileName << texts.badCodeMiddle << kMaxZoneCode << texts.badCodeTail
                    << "[end-entry]";
        throw 3;
    }
    if (result == ZoneRankingResult::TooManyZones) {
        if (writer)
            *writer << "FATAL: too much zones in " << fileName << ", (max. " << kMaxZones << texts.tooManyTail
                    << "[end-entry]";
        throw 4;
    }
    // Only NoValidCell is left at this point, and the call throws, so a normal return always means
    // Ranked.
    ReportNoValidZoneCell(writer, texts.noValidHead, fileName);
}

void ReportNoValidZoneCell(DiagWriter* writer, const char* noValidHead, const std::string& fileName) {
    if (writer) *writer << noValidHead << fileName << " are NODATA!" << "[end-entry]";
    throw 7;
}

// All processes must agree on nrows and on whether columns is given, since each broadcast has to
// be matched by the others with the same length.
void BroadcastZoneRanking(ZoneRanking& ranking, std::vector<RowColumnRange>* columns, int nrows) {
    if (parallel::size() < 2) return;
    // The two counts go first because the receiving processes size their vectors from them before
    // the data arrives.
    int counts[2] = {ranking.count, ranking.maxCode};
    parallel::broadcast(counts, 2);
    ranking.count = counts[0];
    ranking.maxCode = counts[1];
    ranking.records.resize(static_cast<std::size_t>(ranking.count) + 1);
    ranking.index.resize(static_cast<std::size_t>(ranking.maxCode) + 1);
    parallel::broadcast(ranking.index.data(), ranking.index.size());
    static_assert(sizeof(ZoneSum) == 5 * sizeof(double));
    parallel::broadcast(reinterpret_cast<double*>(ranking.records.data()), ranking.records.size() * 5);
    if (columns) {
        columns->resize(static_cast<std::size_t>(nrows) + 1);
        parallel::broadcast(reinterpret_cast<int*>(columns->data()), columns->size() * 2);
    }
}

}  // namespace fluvor
