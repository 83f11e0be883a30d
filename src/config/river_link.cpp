/*
 * Sorts the cells by link number and falling elevation, cuts the sorted run into links wherever
 * the number changes, and then orders the finished links by size.
 */
#include "config/river_link.h"

#include <algorithm>

namespace fluvor {

std::vector<std::unique_ptr<RiverLink>> BuildRiverLinks(std::vector<RiverLinkCell> cells) {
    std::stable_sort(cells.begin(), cells.end(), [](const RiverLinkCell& a, const RiverLinkCell& b) {
        if (a.linkNumber != b.linkNumber) return a.linkNumber < b.linkNumber;
        return a.elevation > b.elevation;
    });
    std::vector<std::unique_ptr<RiverLink>> links;
    for (const RiverLinkCell& cell : cells) {
        if (links.empty() || links.back()->number != cell.linkNumber)
            links.push_back(std::make_unique<RiverLink>(cell.linkNumber, 0));
        links.back()->AddCell(cell);
    }
    // The sort is stable, so links of equal cell count keep the ascending number order left by the
    // first sort.
    std::stable_sort(links.begin(), links.end(), [](const std::unique_ptr<RiverLink>& a,
                                                    const std::unique_ptr<RiverLink>& b) {
        return a->cellCount > b->cellCount;
    });
    return links;
}

}  // namespace fluvor
