// Ranking of the codes of a zone grid: the distinct codes in ascending order,
// each with its number of cells, weight and share of the area, a table from
// code to zone number and, per row, the first and last valid column.
//
// The configuration ranks the sub-basin zones of the run and the process models
// that keep zones of their own rank theirs; both use this one implementation,
// so a cell counts into the same zone everywhere. The rule: the code of a cell
// is its value truncated toward zero (3.7 is zone 3, whose record keeps 3.7 as
// its value). Values from -0.5 up to 0 count as code 0; anything below -0.5 or
// above the largest code would index outside the table and is refused.
#pragma once

#include <string>
#include <vector>

#include "framework/row_column_range.h"
#include "framework/zone_sum.h"

namespace fluvor {

inline constexpr int kMaxZoneCode = 32767;
inline constexpr int kMaxZones = 16000;

// A cell of a zone grid is valid when its value is not the no-data value,
// whatever that value is (0 and other codes included): the cells that count
// into zones and the cells the domain decomposition gives to a process.
inline bool ValidZoneCell(double value, double nodata) { return value != nodata; }

// The code of a zone-grid value; false when the value lies outside the codes
// minCode..kMaxZoneCode.
inline bool ZoneCodeOf(double value, int minCode, int& code) {
    if (!(value >= minCode - 0.5) || !(value < kMaxZoneCode + 1.0)) return false;
    code = value < 0 ? 0 : static_cast<int>(value);
    return code >= minCode;
}

struct ZoneRanking {
    // Record 0 holds the total area (km2) in areaShare; records 1..count the
    // zones in ascending code: weight sum, number of cells, value, area share,
    // area weight.
    std::vector<ZoneSum> records;
    // Code -> zone number (1..count), 0 for codes that do not occur; entries
    // 0..maxCode.
    std::vector<int> index;
    int count = 0;
    int maxCode = 0;
};

enum class ZoneRankingResult {
    Ranked,
    CodeOutOfRange,  // failedValue holds the value
    TooManyZones,
    NoValidCell,  // no zone, or a weight sum of 0
};

struct ZoneGridView {
    double** grid = nullptr;
    int nrows = 0;
    int ncols = 0;
    double nodata = 0;
    double cellsize = 0;
    // The columns to visit per row; null visits columns 1..ncols.
    const RowColumnRange* columns = nullptr;
    // Relative cell areas weighting each cell; null weighs every cell 1.
    double** relCellArea = nullptr;
};

// Ranks the zones of the grid's valid cells (value != nodata). When
// validColumns is not null it receives the valid column range of rows
// 0..nrows (rows without a valid cell: (0, -1)). Leaves ranking untouched
// unless the result is Ranked.
ZoneRankingResult RankZoneGrid(const ZoneGridView& view, ZoneRanking& ranking,
                               std::vector<RowColumnRange>* validColumns, double& failedValue);

// The wording of the failure reports, which differs between the zone grid
// of the run and a model's own one: "<badCodeHead><file><badCodeMiddle>32767
// <badCodeTail>", "FATAL: too much zones in <file>, (max. 16000<tooManyTail>"
// and "<noValidHead><file> are NODATA!".
struct ZoneRankingTexts {
    const char* badCodeHead;
    const char* badCodeMiddle;
    const char* badCodeTail;
    const char* tooManyTail;
    const char* noValidHead;
};

class DiagWriter;

// RankZoneGrid, with a failure reported to writer in the given wording and
// thrown as its code: 3 (code out of range), 4 (too many zones), 7 (no valid
// cell).
void RankZoneGridOrThrow(DiagWriter* writer, const ZoneGridView& view, ZoneRanking& ranking,
                         std::vector<RowColumnRange>* validColumns, const std::string& fileName,
                         const ZoneRankingTexts& texts);

// The report of a zone grid without a valid cell, "<noValidHead><file> are
// NODATA!", thrown as 7.
[[noreturn]] void ReportNoValidZoneCell(DiagWriter* writer, const char* noValidHead, const std::string& fileName);

// Hands process 0's ranking (and, when given, its column ranges for rows
// 0..nrows) to every other process. Does nothing with a single process.
void BroadcastZoneRanking(ZoneRanking& ranking, std::vector<RowColumnRange>* columns, int nrows);

}  // namespace fluvor
