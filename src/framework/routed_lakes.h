// The lakes the routing computes, known to the models on the land by their
// codes in "lake_codes". A lake's water is the water standing on its cells:
// the routing gathers it every step, levels it from one water level and lets
// out what stands above the lake's top. The models on the land therefore
// spill none of it themselves, nor send surface water over a lake's cells:
// water that reaches a lake joins it through its own terms.
#pragma once

#include <algorithm>
#include <utility>
#include <vector>

namespace fluvor {

class RoutedLakes {
public:
    RoutedLakes() = default;
    explicit RoutedLakes(std::vector<int> lakeCodes) : codes(std::move(lakeCodes)) {
        std::sort(codes.begin(), codes.end());
        codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
    }
    bool Empty() const { return codes.empty(); }
    // Whether a cell whose "lake_codes" value is code (no no-data value) lies
    // in one of the lakes; the routing reads the code as an integer.
    bool Holds(double code) const {
        return !codes.empty() && std::binary_search(codes.begin(), codes.end(), static_cast<int>(code));
    }
    const std::vector<int>& Codes() const { return codes; }

private:
    std::vector<int> codes;
};

}  // namespace fluvor
