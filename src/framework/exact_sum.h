// A sum of doubles that comes out the same whatever order its terms are added
// in: by one thread or many, on one process or several. Each term is held as a
// 128-bit fixed-point number with 62 fraction bits, and integers add without
// rounding. A term of magnitude 2^-10 or more is held exactly; smaller terms
// lose what lies below 2^-62. A term too large for the fixed part (2^40 or
// more), an infinity or a NaN goes to a plain double beside it, so that such
// values still show in the result as they would in a plain sum.
#pragma once

#include <cmath>
#include <cstdint>
#include <type_traits>
#include <vector>

namespace fluvor {

class ExactSum {
public:
    __extension__ using Fixed = __int128;

    void Add(double term) {
        if (std::fabs(term) < kFixedLimit) {
            // Both parts convert without loss: the whole part (truncated by the
            // conversion) is below 2^40, the fraction times 2^62 below 2^62.
            const auto whole = static_cast<std::int64_t>(term);
            fixed += static_cast<Fixed>(whole) * kOne +
                     static_cast<std::int64_t>((term - static_cast<double>(whole)) * 0x1p62);
        } else {
            rest += term;
        }
    }
    void Add(const ExactSum& other) {
        fixed += other.fixed;
        rest += other.rest;
    }
    void Clear() {
        fixed = 0;
        rest = 0;
    }
    // The sum, rounded once to the nearest double.
    double Value() const { return static_cast<double>(fixed) * 0x1p-62 + rest; }

    // The sum as four doubles that add exactly over up to 1024 processes (three
    // limbs of 43 bits and the plain part), for a reduction of doubles.
    static constexpr int kPackedSize = 4;
    void Pack(double* out) const {
        out[0] = static_cast<double>(static_cast<std::int64_t>(fixed & kLimbMask));
        out[1] = static_cast<double>(static_cast<std::int64_t>((fixed >> kLimbBits) & kLimbMask));
        out[2] = static_cast<double>(static_cast<std::int64_t>(fixed >> (2 * kLimbBits)));
        out[3] = rest;
    }
    void Unpack(const double* in) {
        fixed = static_cast<Fixed>(static_cast<std::int64_t>(in[2])) * (static_cast<Fixed>(1) << (2 * kLimbBits)) +
                static_cast<Fixed>(static_cast<std::int64_t>(in[1])) * (static_cast<Fixed>(1) << kLimbBits) +
                static_cast<std::int64_t>(in[0]);
        rest = in[3];
    }

private:
    static constexpr double kFixedLimit = 0x1p40;
    static constexpr Fixed kOne = static_cast<Fixed>(1) << 62;
    static constexpr int kLimbBits = 43;
    static constexpr Fixed kLimbMask = (static_cast<Fixed>(1) << kLimbBits) - 1;

    Fixed fixed = 0;
    double rest = 0;
};

// The three sums of a zone record, held exactly.
struct ExactZoneSum {
    ExactSum weight;
    ExactSum value;
    ExactSum area;

    void Clear() {
        weight.Clear();
        value.Clear();
        area.Clear();
    }
    void Add(const ExactZoneSum& other) {
        weight.Add(other.weight);
        value.Add(other.value);
        area.Add(other.area);
    }
};

// A row block's own share of a model's queue sums: the direct runoff and the
// interflow per sub-basin and zone, the baseflow per sub-basin.
struct BlockQueueSums {
    std::vector<std::vector<ExactZoneSum>> direct, interflow;
    std::vector<ExactZoneSum> baseflow;
    // The baseflow's solute less what irrigation pumped out of it.
    std::vector<ExactZoneSum> baseflowNet;
};

// Zone records per sub-basin and zone (or per sub-basin alone) that a row
// block of a cell loop adds on its own thread. ShapeLike sizes them like the
// sums they go to, every record zero; MoveInto adds them there and clears
// them. The sums are exact, so neither the blocks nor their order change a
// digit. ForEachRecord visits every record in a fixed order.
template <typename Records>
void ShapeLike(Records& mine, const Records& target) {
    if constexpr (std::is_same_v<Records, std::vector<ExactZoneSum>>) {
        if (mine.size() != target.size()) mine.assign(target.size(), ExactZoneSum{});
    } else {
        if (mine.size() != target.size()) mine.resize(target.size());
        for (std::size_t i = 0; i < target.size(); ++i) ShapeLike(mine[i], target[i]);
    }
}
template <typename Records, typename Visit>
void ForEachRecord(Records& records, Visit&& visit) {
    if constexpr (std::is_same_v<Records, std::vector<ExactZoneSum>>) {
        for (ExactZoneSum& record : records) visit(record);
    } else {
        for (auto& inner : records) ForEachRecord(inner, visit);
    }
}
template <typename Records>
void MoveInto(Records& mine, Records& target) {
    if constexpr (std::is_same_v<Records, std::vector<ExactZoneSum>>) {
        for (std::size_t i = 0; i < mine.size() && i < target.size(); ++i) {
            target[i].Add(mine[i]);
            mine[i].Clear();
        }
    } else {
        for (std::size_t i = 0; i < mine.size() && i < target.size(); ++i) MoveInto(mine[i], target[i]);
    }
}

}  // namespace fluvor
