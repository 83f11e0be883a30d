// A river link: the cells of a stretch of river that carry the same number in
// the grid "river_links", highest cell first. The domain decomposition gives
// every link whole to one process, so that water re-infiltrating along a link
// never crosses processes, and tells every process about every link.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace fluvor {

struct RiverLinkCell {
    std::int32_t row = 0;
    std::int32_t column = 0;
    std::int32_t linkNumber = 0;
    // Process owning the cell in "MPIRegions" (0 until the cells are assigned).
    std::int32_t regionProcess = 0;
    // Process owning the whole link (0 until the quotas are made).
    std::int32_t linkProcess = 0;
    double elevation = 0;
    // Index of the cell in its link, 0 for the highest.
    std::int32_t position = 0;
};

// The form in which process 0 broadcasts one cell: 32 bytes, native order.
struct RiverLinkRecord {
    std::int32_t row;
    std::int32_t column;
    std::int32_t linkNumber;
    std::int32_t regionProcess;
    std::int32_t linkProcess;
    std::int32_t position;
    double elevation;
};

static_assert(sizeof(RiverLinkRecord) == 32);

class RiverLink {
public:
    RiverLink(std::int32_t number, std::int32_t owner)
        : number(number), owner(owner), cells(std::make_unique<std::vector<RiverLinkCell>>()) {}
    virtual ~RiverLink() = default;

    virtual void SetCells(std::unique_ptr<std::vector<RiverLinkCell>> newCells) { cells = std::move(newCells); }
    virtual std::vector<RiverLinkCell>& GetCells() { return *cells; }
    // The link must hold a cell.
    virtual RiverLinkCell& GetLastCell() { return cells->back(); }
    virtual void AddCell(const RiverLinkCell& cell) {
        cells->push_back(cell);
        ++cellCount;
    }

    std::int32_t number;
    std::int32_t owner;
    std::int32_t cellCount = 0;
    std::unique_ptr<std::vector<RiverLinkCell>> cells;
};

// Builds the links of the cells listed in row-major order: within a link the
// cells by elevation, highest first (equal elevations keep their order), the
// links by cell count, largest first (equal counts by ascending number).
std::vector<std::unique_ptr<RiverLink>> BuildRiverLinks(std::vector<RiverLinkCell> cells);

}  // namespace fluvor
