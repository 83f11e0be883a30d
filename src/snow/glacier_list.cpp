// The glacier list of the dynamic glaciers: construction from the grids,
// cell scans and elevation bands, growth by a ring of cells, the annual
// balance and the spreading of the balance of lost area.
#include "snow/glacier_list.h"

#include <algorithm>
#include <cmath>

#include "framework/diag_writer.h"
#include "framework/row_column_range.h"

namespace fluvor {

namespace {
// Thrown as a plain int by BuildGlacierList when one glacier code turns up in two sub-basins.
constexpr int kSubbasinError = 84;
// Bounds the rounds of sweeping and redelineating for one glacier in GlacierBalance; a glacier
// that uses them up gets a warning in the log and the loop goes on to the next.
constexpr int kMaxBalanceIterations = 31;
// The water equivalent of the balance becomes ice volume at this density.
constexpr double kIceDensityRatio = 0.85;
// GrowGlacier treats a neighbour with less firn than this as firn-free, while the band and range
// tests elsewhere compare with exactly 0.
constexpr double kFirnFree = 1e-4;
// Marker that UpdateGlacierCellOnEvaluationDay leaves in a cell without a positive code;
// ScanGlacierCells replaces it with a real glacier code.
constexpr double kNewGlacierCell = -1.0;
}  // namespace

// The constructor reads no cells: BuildGlacierList has to run before the list holds glaciers. The
// log may be null, in which case Log does nothing.
GlacierList::GlacierList(const GlacierGrids& grids_, const GlacierListSettings& settings_, DiagWriter* log_)
    : grids(grids_), settings(settings_), log(log_) {}

template <typename... Parts>
void GlacierList::Log(const Parts&... parts) {
    if (!log) return;
    ((*log << parts), ...);
    *log << "[end-entry]";
}

// The box only grows here. A glacier that retreats keeps its wider box, which costs some extra
// visits but misses no cell. A code that is not in the list is ignored.
void GlacierList::Widen(int code, int r, int c) {
    const auto it = glacierIndexByCode.find(code);
    if (it == glacierIndexByCode.end()) return;
    CellBox& b = boxes[it->second];
    b.firstRow = std::min(b.firstRow, r);
    b.lastRow = std::max(b.lastRow, r);
    b.firstColumn = std::min(b.firstColumn, c);
    b.lastColumn = std::max(b.lastColumn, c);
}

// Visits the cells in scan order: all of them for a negative code, else the
// glacier's box widened by one cell (where it can grow).
template <typename Visit>
void GlacierList::ForCells(int code, Visit visit) const {
    int r0 = 1, r1 = grids.nrows, c0 = 1, c1 = grids.ncols;
    if (code >= 0) {
        const auto it = glacierIndexByCode.find(code);
        if (it == glacierIndexByCode.end()) return;
        const CellBox& b = boxes[it->second];
        // One cell is added on each side and cut at the grid edge: a box over rows 1 to 4 of a
        // 10-row grid is scanned from row 1 to row 5.
        r0 = std::max(1, b.firstRow - 1);
        r1 = std::min(grids.nrows, b.lastRow + 1);
        c0 = std::max(1, b.firstColumn - 1);
        c1 = std::min(grids.ncols, b.lastColumn + 1);
    }
    // The limits are local copies by now, so a visitor may insert glaciers or widen boxes without
    // changing the cells this loop goes through.
    for (int r = r0; r <= r1; ++r) {
        const int last = std::min(c1, grids.rows[r].lastColumn);
        for (int c = std::max(c0, grids.rows[r].firstColumn); c <= last; ++c)
            if (TakesPart(r, c)) visit(r, c);
    }
}

bool GlacierList::TakesPart(int r, int c) const { return grids.subbasin[r][c] != grids.nodata; }

// Looks at the four side neighbours. A neighbour outside the grid does not count, so a cell at the
// grid edge is on the margin only if a neighbour inside has another code.
bool GlacierList::OnMargin(int r, int c, double code) const {
    return (r > 1 && grids.codes[r - 1][c] != code) || (c > 1 && grids.codes[r][c - 1] != code) ||
           (r < grids.nrows && grids.codes[r + 1][c] != code) || (c < grids.ncols && grids.codes[r][c + 1] != code);
}

bool GlacierList::Selected(int wanted, double code) const {
    return wanted < 0 || static_cast<int>(code) == wanted;
}

// The glaciers are held by unique_ptr, so the pointer returned stays valid when Insert makes the
// vector grow. An unknown code gives nullptr.
Glacier* GlacierList::Find(int code) {
    const auto it = glacierIndexByCode.find(code);
    return it == glacierIndexByCode.end() ? nullptr : glaciers[it->second].get();
}

// A glacier's position in glaciers is also the position of its box, and the index map stores it.
// The three have to change together, and the position is taken before the push.
Glacier& GlacierList::Insert(int code, int subbasinCode) {
    glacierIndexByCode[code] = glaciers.size();
    auto g = std::make_unique<Glacier>(code, settings.numElevBands, settings.extraWeightFactorBand0, subbasinCode,
                                       settings.vaScaling, settings.vaExponent, 0.0, 0.0, grids.cellSize);
    glaciers.push_back(std::move(g));
    boxes.emplace_back();
    return *glaciers.back();
}

// Glaciers are listed in the order in which the row-by-row scan first meets their codes, and the
// first cell met fixes the glacier's sub-basin.
void GlacierList::BuildGlacierList() {
    glaciers.clear();
    glacierIndexByCode.clear();
    boxes.clear();
    const double cellArea = grids.cellSize * grids.cellSize;
    for (int r = 1; r <= grids.nrows; ++r)
        for (int c = grids.rows[r].firstColumn; c <= grids.rows[r].lastColumn; ++c) {
            if (!TakesPart(r, c)) continue;
            const double v = grids.codes[r][c];
            if (!(v > 0)) continue;
            const int k = static_cast<int>(v);
            const double sub = grids.subbasin[r][c];
            Glacier* g = Find(k);
            if (!g) g = &Insert(k, static_cast<int>(sub));
            if (sub != g->subbasin) {
                Log("FATAL: \n\n=======================================\n", "!!!! ERROR !!!! \n\n", "glacier ", k,
                    " is located in more than one subbasin:\n", "First cell was found in subbasin ", g->subbasin,
                    ",\n", "whereas the cell in row ", r, " and col ", c, " belongs to subbasin ", sub,
                    ".\nPlease make sure that each single glacier belongs to one specific subbasin only.");
                throw kSubbasinError;
            }
            Widen(k, r, c);
            // A cell coded for the glacier without a fraction adds no area
            // yet: the first scan of a balance gives it the size of a new
            // glacier cell and adds that area and its volume to the glacier.
            const double fraction = grids.fraction[r][c] == grids.nodata ? 0.0 : grids.fraction[r][c];
            // The range covers the firn-free part of the glacier.
            g->AddCell(grids.firn[r][c] == 0, grids.elevation[r][c], fraction * cellArea);
        }
    // Runs after the whole scan because volume and bands depend on the complete area and elevation
    // range of a glacier.
    for (auto& g : glaciers) {
        g->VolumeFromArea();
        g->oldVolume = g->newVolume;
        if (g->newVolume > g->SmallestVolume()) {
            // The area is derived back from the volume by the same scaling, so the stored pair of
            // area and volume is consistent.
            g->oldArea = GlacierAreaFromVolume(g->newVolume, g->vaScaling, g->vaExponent);
        } else {
            // A glacier at or below the smallest volume starts from the smallest volume and area
            // instead of from values near zero.
            g->oldVolume = g->SmallestVolume();
            g->oldArea = kSmallestGlacierArea;
        }
        g->CreateElevationBands();
    }
    AssignCellsToBands(-1);
}

GlacierExtent GlacierList::Extent() const {
    GlacierExtent e;
    ForCells(-1, [&](int r, int c) {
        const double g = grids.fraction[r][c];
        if (g > 0 && g != grids.nodata) {
            e.fraction += g;
            // Each share is weighted by the running number of its cell, so that two extents with
            // equal totals but other positions differ. With 10 columns, row 2 and column 3 give
            // 13, and a share of 0.5 adds 6.5.
            e.placedFraction += g * (static_cast<double>(r - 1) * grids.ncols + c);
        }
        if (const double k = grids.codes[r][c]; k > 0 && k != grids.nodata) e.codes += k;
    });
    return e;
}

namespace {

// The tolerance is relative to the larger sum: 100000 and 100000.5 count as the same, 100000 and
// 100002 do not. Two zero sums are the same because the comparison includes equality.
bool SameSum(double a, double b) {
    constexpr double kRelative = 1e-5;
    return std::abs(a - b) <= kRelative * std::max(std::abs(a), std::abs(b));
}

}  // namespace

bool SameGlacierFractions(const GlacierExtent& a, const GlacierExtent& b) {
    return SameSum(a.fraction, b.fraction) && SameSum(a.placedFraction, b.placedFraction);
}

bool SameGlacierCodes(const GlacierExtent& a, const GlacierExtent& b) { return SameSum(a.codes, b.codes); }

// The order of the list is part of what is stored: Restore puts the glaciers back in the same
// order.
std::vector<StoredGlacier> GlacierList::Stored() const {
    std::vector<StoredGlacier> stored;
    for (const auto& g : glaciers) stored.push_back({g->code, g->subbasin, g->oldArea, g->oldVolume});
    return stored;
}

// Call it after BuildGlacierList: cell counts and boxes come from the built list, order, area and
// volume from the stored one. Built glaciers that the stored list lacks follow at the end with the
// values the grids gave them.
void GlacierList::Restore(const std::vector<StoredGlacier>& stored) {
    std::vector<std::unique_ptr<Glacier>> built = std::move(glaciers);
    std::vector<CellBox> builtBoxes = std::move(boxes);
    std::map<std::int64_t, std::size_t> builtIndex = std::move(glacierIndexByCode);
    glaciers.clear();
    boxes.clear();
    glacierIndexByCode.clear();
    for (const StoredGlacier& s : stored) {
        // Where a code is stored twice, the first entry wins.
        if (glacierIndexByCode.count(s.code)) continue;
        const auto it = builtIndex.find(s.code);
        if (it != builtIndex.end()) {
            glacierIndexByCode[s.code] = glaciers.size();
            // The move leaves a null pointer in built, by which the last loop tells the glaciers
            // already taken from those still to be appended.
            glaciers.push_back(std::move(built[it->second]));
            boxes.push_back(builtBoxes[it->second]);
        } else {
            // A glacier that has lost its cells: it stays in the list, so
            // that its code stays taken and the order of the others holds.
            Insert(s.code, s.subbasin);
        }
        Glacier& g = *glaciers.back();
        g.oldArea = g.newArea = s.area;
        g.oldVolume = g.newVolume = s.volume;
    }
    for (std::size_t i = 0; i < built.size(); ++i)
        if (built[i]) {
            glacierIndexByCode[built[i]->code] = glaciers.size();
            glaciers.push_back(std::move(built[i]));
            boxes.push_back(builtBoxes[i]);
        }
}

// A neighbouring glacier of the same sub-basin lends its code, side neighbours before diagonal
// ones; requiring the same sub-basin keeps a glacier from spanning two. Otherwise the cell founds
// a glacier with a new code.
int GlacierList::NewGlacierCode(int r, int c) const {
    static const int kOffsets[8][2] = {{-1, 0}, {0, 1}, {1, 0}, {0, -1}, {-1, 1}, {1, 1}, {1, -1}, {-1, -1}};
    for (const auto& o : kOffsets) {
        const int nr = r + o[0];
        const int nc = c + o[1];
        if (nr < 1 || nr > grids.nrows || nc < 1 || nc > grids.ncols) continue;
        if (grids.codes[nr][nc] > 0 && grids.subbasin[nr][nc] == grids.subbasin[r][c])
            return static_cast<int>(grids.codes[nr][nc]);
    }
    // The map is sorted by code, so its last entry is the largest: with 17 as the highest code the
    // new one is 18.
    if (!glacierIndexByCode.empty()) return static_cast<int>(glacierIndexByCode.rbegin()->first) + 1;
    // No glacier yet: a code above every code of the grid.
    double largest = 0;
    for (int rr = 1; rr <= grids.nrows; ++rr)
        for (int cc = grids.rows[rr].firstColumn; cc <= grids.rows[rr].lastColumn; ++cc)
            largest = std::max(largest, grids.codes[rr][cc]);
    return static_cast<int>(largest) + 1;
}

// Takes a cell found by the scan into the old area and volume without letting it look like a gain
// of the year. Both volumes move by the same amount: old 10 and new 9.5 become 10.4 and 9.9 if the
// larger area has volume 10.4, and the change stays -0.5.
void GlacierList::KeepVolumeWithAddedCell(Glacier& g, double fraction) const {
    if (!(g.newVolume > 0)) return;
    const double area = g.oldArea + grids.cellSize * grids.cellSize / 1e6 * fraction;
    const double volume = GlacierVolumeFromArea(std::max(area, 0.0), g.vaScaling, g.vaExponent);
    g.newVolume += volume - g.oldVolume;
    g.oldVolume = volume;
    g.oldArea = area;
}

// Counts the cells of one glacier, or of the whole list for a negative code, and settles cells
// that lack a code or a share. Counts add up, so ResetCount has to come before a repeated scan.
void GlacierList::ScanGlacierCells(int code, bool extendRange) {
    const double cellArea = grids.cellSize * grids.cellSize;
    // After the first scan of a balance every coded cell belongs to a
    // glacier, so a scan for one glacier needs only that glacier's box.
    ForCells(code, [&](int r, int c) {
        const double c0 = grids.codes[r][c];
        if (c0 < kNewGlacierCell) return;
        const int k = static_cast<int>(c0);
        if (Glacier* g = Find(k)) {
            // The box of one glacier can contain cells of its neighbours; these are left to their
            // own scan.
            if (code >= 0 && code != k) return;
            if (grids.fraction[r][c] == grids.nodata) {
                grids.codesOld[r][c] = c0;
                // From now on the cell has a share, so a later scan takes the other branch and
                // does not shift the volume a second time.
                grids.fraction[r][c] = settings.relSizeNewGlacier;
                g->AddCell(extendRange, grids.elevation[r][c], settings.relSizeNewGlacier * cellArea);
                KeepVolumeWithAddedCell(*g, settings.relSizeNewGlacier);
            } else {
                g->AddCell(extendRange, grids.elevation[r][c], grids.fraction[r][c] * cellArea);
            }
            return;
        }
        // Code 0 (and anything between -1 and 1) is no glacier.
        if (c0 != kNewGlacierCell && k == 0) return;
        // A positive code that the list does not know is kept and founds a glacier under that
        // code.
        const int newCode = c0 == kNewGlacierCell ? NewGlacierCode(r, c) : k;
        // Written at once so that the next marked cell can find it: of two marked cells side by
        // side in an otherwise empty sub-basin, the second joins the glacier of the first.
        grids.codes[r][c] = newCode;
        grids.codesOld[r][c] = newCode;
        grids.fraction[r][c] = settings.relSizeNewGlacier;
        Glacier* g = Find(newCode);
        if (!g) g = &Insert(newCode, static_cast<int>(grids.subbasin[r][c]));
        Widen(newCode, r, c);
        KeepVolumeWithAddedCell(*g, grids.fraction[r][c]);
        g->AddCell(grids.firn[r][c] == 0, grids.elevation[r][c], grids.fraction[r][c] * cellArea);
    });
}

// Bands take the cells where the extent can change: firn-free cells that are partly covered, or
// wholly covered but on the margin. CreateElevationBands has to run first.
void GlacierList::AssignCellsToBands(int code) {
    for (auto& g : glaciers)
        if (code < 0 || g->code == code) g->ClearBands();
    ForCells(code, [&](int r, int c) {
        const double f = grids.fraction[r][c];
        const double v = grids.codes[r][c];
        if (!(f > 0) || !(v > 0) || grids.firn[r][c] > 0) return;
        // A cell with share 0.4 passes wherever it lies; one with share 1 surrounded by its own
        // glacier is left out.
        if (!(f < 1) && !OnMargin(r, c, v)) return;
        Glacier* g = Find(static_cast<int>(v));
        if (g && Selected(code, v)) g->AddCellToBand(&grids.fraction[r][c], &grids.codes[r][c], grids.elevation[r][c]);
    });
    // A glacier covered by firn up to its margin takes its margin and its
    // partly covered cells whatever their firn.
    for (auto& g : glaciers) {
        if (g->cellsInBands != 0 || !(code < 0 || g->code == code)) continue;
        ForCells(g->code, [&](int r, int c) {
            const double f = grids.fraction[r][c];
            const double v = grids.codes[r][c];
            if (!(v > 0) || static_cast<int>(v) != g->code) return;
            if (OnMargin(r, c, v) || (f >= 0 && f < 1))
                g->AddCellToBand(&grids.fraction[r][c], &grids.codes[r][c], grids.elevation[r][c]);
        });
    }
}

// Adds at most one ring of cells, with share 0, and leaves the area to be filled by later sweeps.
// The passes go from strict to loose, and the first one that adds a cell ends the growth.
void GlacierList::GrowGlacier(int code) {
    Glacier* g = Find(code);
    if (!g) return;
    g->ClearBands();
    // An empty stack gives -1, so the loop over the levels below does not run.
    const auto levels = static_cast<int>(grids.firnStack.size()) - 1;
    // Passes 1 and 3 grow only from firn-free neighbours, 2 and 4 from any. Passes 1 and 2 take
    // cells with a share of exactly 0, 3 and 4 also negative shares; 1 and 3 further require a
    // negative code.
    for (int pass = 1; pass <= 4; ++pass) {
        const bool firnFreeOnly = pass == 1 || pass == 3;
        std::vector<std::pair<int, int>> added;
        ForCells(code, [&](int r, int c) {
            const double f = grids.fraction[r][c];
            const double v = grids.codes[r][c];
            const bool candidate = pass == 1 ? (v < 0 && f == 0)
                                   : pass == 2 ? f == 0
                                   : pass == 3 ? (v < 0 && f <= 0)
                                               : f <= 0;
            if (!candidate) return;
            const int nbr[4][2] = {{r - 1, c}, {r, c + 1}, {r + 1, c}, {r, c - 1}};
            for (const auto& n : nbr) {
                if (n[0] < 1 || n[0] > grids.nrows || n[1] < 1 || n[1] > grids.ncols) continue;
                if (grids.subbasin[n[0]][n[1]] != grids.subbasin[r][c]) continue;
                // Growth starts only from wholly covered cells. Cells added in this pass have
                // share 0, so they cannot seed further cells and the ring stays one cell wide.
                if (grids.fraction[n[0]][n[1]] != 1 || grids.codes[n[0]][n[1]] != code) continue;
                const double neighbourFirn = grids.firn[n[0]][n[1]];
                if (firnFreeOnly && !(neighbourFirn < kFirnFree)) continue;
                grids.fraction[r][c] = 0;
                grids.codes[r][c] = code;
                const double firn = firnFreeOnly ? 0.0 : neighbourFirn;
                grids.firn[r][c] = firn;
                if (!grids.firnStack.empty()) grids.firnStack[0][r][c] = firn;
                // Level 0 holds the total and the other levels equal parts of it: firn 600 over 3
                // levels gives 200 in each.
                for (int l = 1; l <= levels; ++l) grids.firnStack[static_cast<std::size_t>(l)][r][c] = firn / levels;
                if (grids.firnCells) {
                    double* column = grids.firnCells[r][c];
                    column[0] = firn;
                    for (int l = 1; l <= grids.firnCellLevels; ++l) column[l] = firn / grids.firnCellLevels;
                }
                g->AddCellToBand(&grids.fraction[r][c], &grids.codes[r][c], grids.elevation[r][c]);
                added.emplace_back(r, c);
                // The first suitable neighbour, in the order above, right, below, left, decides
                // which firn the cell inherits.
                break;
            }
        });
        // The box widens after the pass, so the pass visits a fixed set.
        for (const auto& [r, c] : added) Widen(code, r, c);
        if (!added.empty()) return;
    }
}

// Rebuilds counts, bands and band cells after the extent has changed or no cell was left to
// change. With a positive remainder the glacier first grows by a ring; shrinking needs no new
// cells.
void GlacierList::Redelineate(Glacier& g, double remaining) {
    g.ResetCount();
    if (remaining <= 0) {
        Log("DEBUG: ", "shrinking the glacier...");
    } else {
        Log("DEBUG: ", "growing the glacier...");
        GrowGlacier(g.code);
    }
    ScanGlacierCells(g.code, false);
    // A lowest elevation still at 10000 means the scan has set no range, as on a glacier covered
    // by firn. The scan is repeated with every cell extending the range, after a reset so that
    // areas are not counted twice.
    if (g.minElevation == 10000.0) {
        g.ResetCount();
        ScanGlacierCells(g.code, true);
    }
    g.CreateElevationBands();
    AssignCellsToBands(g.code);
}

// Turns the year's balance into volume, the volume into area, and the area into cells to gain or
// lose. RedistributeGlacierMassBalance has to follow, as it compares the new extent with the old
// codes and shares.
void GlacierList::GlacierBalance() {
    for (auto& g : glaciers) {
        g->ResetCount();
        // Set before the scan, because the scan shifts both volumes for added cells and skips that
        // shift where the new volume is not positive.
        g->newVolume = g->oldVolume;
    }
    ScanGlacierCells(-1, false);
    for (std::size_t i = 0; i < glaciers.size(); ++i) {
        Glacier& g = *glaciers[i];
        if (g.minElevation == 10000.0) {
            g.ResetCount();
            ScanGlacierCells(g.code, true);
        }
        g.CreateElevationBands();
    }
    AssignCellsToBands(-1);

    const double cellArea = grids.cellSize * grids.cellSize;
    for (int r = 1; r <= grids.nrows; ++r)
        for (int c = grids.rows[r].firstColumn; c <= grids.rows[r].lastColumn; ++c) {
            if (!TakesPart(r, c)) continue;
            const double f = grids.fraction[r][c];
            const double v = grids.codes[r][c];
            if (!(f >= 0) || !(v >= 0)) continue;
            Glacier* g = Find(static_cast<int>(v));
            if (!g) continue;
            const double change = grids.massBalance[r][c] - grids.oldMassBalance[r][c];
            // With cellSize 100, a change of -850 on a cell half covered becomes -1000 of ice,
            // -0.5 after the share and the division by 1000, and -0.005 after the cell area of
            // 0.01.
            g->AddNewVolume(change / kIceDensityRatio * f / 1000.0 * cellArea / 1e6);
        }
    Log("DEBUG: Glacierbalance\n");

    for (std::size_t k = 0; k < glaciers.size(); ++k) {
        Glacier& g = *glaciers[k];
        g.AreaFromVolume();
        g.ComputeCellsToChange();
        double d = g.cellsToChange;
        g.ComputeShare();
        Log("DEBUG: ", "Glacier:\t", static_cast<long>(k), "\n", "Old Volume:\t", g.oldVolume, "\n",
            "New Volume:\t", g.newVolume, "\n", "Old Area:\t", g.oldArea, "\n", "New Area:\t", g.newArea, "\n");
        bool settled = false;
        for (int iteration = 0; iteration < kMaxBalanceIterations; ++iteration) {
            if (std::fabs(d) <= kGlacierCellTolerance) {
                settled = true;
                break;
            }
            const std::int64_t changeable = g.CountChangeableCells(d);
            // Without changeable cells a round is spent on redrawing the bands, and d carries over
            // unchanged to the next round.
            if (g.bands.empty() || changeable == 0) {
                Redelineate(g, d);
                continue;
            }
            const double q = g.ShareFor(d);
            Log("DEBUG: ", "number of cells to add: \t", d, "\n", "number of changeable cells: \t",
                static_cast<long>(changeable), "\n", "fraction of cells to add per iteration: \t", q);
            // The sweeps return the cells still to be changed; d above 0 means growth, below 0
            // retreat.
            d = g.ApplyShareSweeps(q, static_cast<int>(g.bands.size()) - 1);
            if (std::fabs(d) > kGlacierCellTolerance) Redelineate(g, d);
        }
        if (!settled)
            Log("WARNING: \n----------- WARNING: ----------\nThere were too many iterations when trying to remove or "
                "add glacier areas for glacier",
                static_cast<long>(k), "\n-----------------------------\n");
        Log("DEBUG: ", "---------------------------------\n\n");
        g.oldArea = g.newArea;
        g.oldVolume = g.newVolume;
    }
}

// Spreads the balance of area a glacier has lost evenly over its present area. It has to run while
// codesOld and fractionOld still describe the extent before the balance.
void GlacierList::RedistributeGlacierMassBalance(int code) {
    for (auto& g : glaciers)
        if (code < 0 || g->code == code) g->lostBalanceSum = g->newFractionSum = 0;
    for (int r = 1; r <= grids.nrows; ++r)
        for (int c = grids.rows[r].firstColumn; c <= grids.rows[r].lastColumn; ++c) {
            if (!TakesPart(r, c)) continue;
            const double o = grids.codesOld[r][c];
            if (o >= 0 && Selected(code, o))
                if (Glacier* g = Find(static_cast<int>(o))) {
                    double w = grids.fractionOld[r][c];
                    // A cell that kept its code counts only with the share it lost: 0.6 before and
                    // 0.4 now at a balance of -500 adds -100. A cell that changed its code counts
                    // with its whole old share.
                    if (grids.codes[r][c] == o) w -= grids.fraction[r][c];
                    g->lostBalanceSum += w * grids.massBalance[r][c];
                }
            const double v = grids.codes[r][c];
            if (v >= 0 && Selected(code, v))
                if (Glacier* g = Find(static_cast<int>(v))) g->newFractionSum += grids.fraction[r][c];
        }
    for (auto& g : glaciers)
        if (code < 0 || g->code == code)
            g->meanLostBalance = g->newFractionSum > 0 ? g->lostBalanceSum / g->newFractionSum : 0.0;
    // A separate pass, since the sums above need the balances before the mean is added. With a
    // lost sum of -100 and a present share sum of 10, each cell of the glacier gets -10.
    for (int r = 1; r <= grids.nrows; ++r)
        for (int c = grids.rows[r].firstColumn; c <= grids.rows[r].lastColumn; ++c) {
            if (!TakesPart(r, c)) continue;
            const double v = grids.codes[r][c];
            if (v >= 0 && Selected(code, v))
                if (Glacier* g = Find(static_cast<int>(v))) grids.massBalance[r][c] += g->meanLostBalance;
        }
}

namespace {
// Moves the snow above the limit from the part beside the glacier onto the
// glacierized part g of the cell.
double MoveExcessOntoGlacier(GlacierCellSnow& s, double limit, double g) {
    if (!(s.total > limit) || !(g > 0)) return 0;
    const double d = s.total - limit;
    // Converts depth on the land beside the glacier to depth on the glacier. For g 0.25 the weight
    // is 3: an excess of 1000 becomes 3000, and 1000 times 0.75 equals 3000 times 0.25.
    const double weight = (1 - g) / g;
    // Both shares are taken before the total shrinks, so the moved snow has the same mix of solid
    // and liquid as the pack.
    const double solidShare = s.solid / s.total;
    const double liquidShare = s.liquid / s.total;
    s.glacierTotal += d * weight;
    s.glacierSolid += d * solidShare * weight;
    s.glacierLiquid += d * liquidShare * weight;
    s.total -= d;
    s.solid -= d * solidShare;
    s.liquid -= d * liquidShare;
    // The balance is kept per area of the glacier, which took the excess of
    // its land beside it.
    s.massBalance += d * weight;
    return d;
}
}  // namespace

// A glacier cell ages its firn by one level; a cell without a glacier whose snow exceeds the limit
// gets one; other cells stay as they are. Returns the depth moved off the land beside the glacier.
double UpdateGlacierCellOnEvaluationDay(GlacierCellSnow& s, double limit, double relSizeNewGlacier, int levels) {
    const double g = s.fraction;
    double moved = 0;
    if (g > 0) {
        if (g < 1 && s.hasGlacierStorage) moved = MoveExcessOntoGlacier(s, limit, g);
        if (g >= 1) s.total = s.solid = s.liquid = 0;
        s.codeOld = s.code;
        double we = 0;
        // Runs from the oldest level down so that no layer is overwritten before it is copied.
        // With 3 levels holding 300, 200 and 100 and new snow of 400, the result is 400, 300 and
        // 200, total 900; the former last layer leaves the firn.
        for (int k = levels; k >= 2; --k) {
            s.firnLevels[k] = s.firnLevels[k - 1];
            we += s.firnLevels[k];
        }
        double& layerTotal = s.hasGlacierStorage ? s.glacierTotal : s.total;
        if (levels >= 1) {
            s.firnLevels[1] = layerTotal;
            we += s.firnLevels[1];
        }
        s.firnLevels[0] = we;
        s.firn = we;
        if (s.hasGlacierStorage)
            s.glacierTotal = s.glacierSolid = s.glacierLiquid = 0;
        else
            s.total = s.solid = s.liquid = 0;
        return moved;
    }
    if (!(s.total > limit)) return 0;
    // A cell without a glacier code (0 included) is marked for a new glacier.
    if (!(s.code > 0))
        s.code = kNewGlacierCell;
    else
        s.codeOld = s.code;
    const double gNew = relSizeNewGlacier;
    s.fraction = s.fractionOld = gNew;
    // The whole pack first becomes the glacier part's snow at the same depth, then the excess
    // beside it is added. Snow 5000, limit 4000 and share 0.2 give 5000 + 4000 = 9000 on the
    // glacier; 0.2 times 9000 plus 0.8 times 4000 is again 5000.
    s.glacierTotal = s.total;
    s.glacierLiquid = s.liquid;
    s.glacierSolid = s.solid;
    moved = MoveExcessOntoGlacier(s, limit, gNew);
    for (int k = 2; k <= levels; ++k) s.firnLevels[k] = 0;
    const double layer = s.glacierTotal;
    if (levels >= 1) s.firnLevels[1] = layer;
    s.firnLevels[0] = layer;
    s.firn = layer;
    s.glacierTotal = s.glacierSolid = s.glacierLiquid = 0;
    // Replaces what MoveExcessOntoGlacier added to the balance. Equal values make the year's
    // change zero, so GlacierBalance does not count the founding snow as growth.
    s.massBalance = s.oldMassBalance = s.firn;
    return moved;
}

// The result gives the factor for the depth on the land that remains and the share of the cell
// whose water passes to the glacier. From the share full on, a cell counts as having no land.
LandShareChange ChangeOfLandShare(double before, double after, double full) {
    const double b = std::clamp(before, 0.0, 1.0);
    const double a = std::clamp(after, 0.0, 1.0);
    LandShareChange change;
    if (b >= full) {
        // No land to hold water before; nothing on it to move.
        if (a < full) change.keep = 0;
        return change;
    }
    // No land is left, so its depth goes to zero and the whole former land share is handed over.
    if (a >= full) {
        change.keep = 0;
        change.covered = 1 - b;
    } else if (a > b) {
        change.covered = a - b;
    } else if (a < b) {
        // The water spreads over more land: from share 0.5 to 0.2 the factor is 0.5 / 0.8 = 0.625,
        // and a depth of 100 becomes 62.5. The divisor is above 0 because a is below b, which is
        // at most 1.
        change.keep = (1 - b) / (1 - a);
    }
    return change;
}

}  // namespace fluvor
