#include "evapo/irrigation_kernels.h"

#include <algorithm>
#include <cstddef>

#include "tables/irrigation_table_entry.h"

namespace fluvor {

namespace {

// m3/s from mm over km2 in a step of dt minutes: 1 mm km2 = 1000 m3.
double DepthToDischarge(double mm, double km2, double dt) { return mm * km2 / (dt * 0.06); }

// The amount a rule by soil moisture or evapotranspiration ratio applies when
// `start` holds (root zone refilled to the upper content) and keeps until it
// stops. A root zone that already holds more than the upper content has
// nothing to refill: the ratio of evapotranspiration starts a rule whatever
// the soil holds, and a negative amount would be booked as water drawn from
// the wells or the rivers that no cell ever receives.
double ControlledAmount(bool start, double dt, const IrrigationCell& cell) {
    if (start) {
        if (cell.amount != 0) return cell.amount;
        return std::max(0.0, (cell.high - cell.soilMoisture) * cell.rootDepth * 1000.0 * dt / 1440.0);
    }
    if (dt >= 1440.0 || cell.soilMoisture >= cell.high) return 0.0;
    return cell.amount;
}

}  // namespace

double IrrigationAmount(const IrrigationTableEntry& rule, long month, long day, double dt, const IrrigationCell& cell) {
    double A = cell.amount;
    switch (rule.method) {
        case 1:
        case 2:
            A = 0.0;
            for (int m = 1; m <= rule.tabcnt; ++m)
                if (rule.month[static_cast<std::size_t>(m)] == month && rule.day[static_cast<std::size_t>(m)] == day) {
                    A = rule.amount[static_cast<std::size_t>(m)] * dt / 1440.0;
                    break;
                }
            break;
        case 3:
            A = ControlledAmount(cell.soilMoisture < cell.low, dt, cell);
            break;
        case 4:
            A = ControlledAmount(cell.etRatio < rule.minRatioETRtoETP, dt, cell);
            break;
        default:
            break;
    }
    if (rule.origin == 1) A = std::min(A, cell.maxPumping);
    return A;
}

double IrrigationMixConcentration(double inputConc, double irrigationConc, double P, double A) {
    const double water = P + A;
    if (water == 0.0) return 0.0;
    return (P * inputConc + A * irrigationConc) / water;
}

void SupplySurfaceWater(SurfaceSupply& s) {
    const int n = s.n;
    const std::size_t size = static_cast<std::size_t>(n) + 1;
    s.fromReservoir.assign(size, 0.0);
    s.withdrawal.assign(size, 0.0);
    s.fraction.assign(size, 1.0);
    s.shortage = false;
    if (n < 1) return;
    auto down = [&](int k) {
        const int o = s.receiver[static_cast<std::size_t>(k)];
        return o >= 1 && o <= n ? o : 0;
    };
    // Hops to the outlet; a sub-basin upstream of another always has more. A
    // cycle in the network is cut after n hops.
    std::vector<int> hops(size, 0), order;
    for (int k = 1; k <= n; ++k) {
        int h = 0;
        for (int g = down(k); g >= 1 && h <= n; g = down(g)) ++h;
        hops[static_cast<std::size_t>(k)] = h;
        order.push_back(k);
    }
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return hops[static_cast<std::size_t>(a)] > hops[static_cast<std::size_t>(b)]; });

    const double total = s.share[0];
    auto book = [&](int g, double withdrawn) {
        if (s.routed == nullptr || s.discharge == nullptr || !s.routed[g]) return;
        double& q = s.discharge[g];
        q -= withdrawn;
        const double depth = s.area[g] != 0 ? q / s.area[g] * s.dt * 0.06 : 0.0;
        if (depth >= 0) {
            s.flow[g] = depth;
        } else {
            s.flow[g] = 0;
            q = 0;
        }
    };
    for (const int k : order) {
        const std::size_t i = static_cast<std::size_t>(k);
        const double d = s.demand[i], R = s.reservoir[i];
        s.fromReservoir[i] = R > 0 ? std::min(d, R) : 0.0;
        const double w = std::max(0.0, std::min(s.river[i], d - s.fromReservoir[i]));
        s.withdrawal[i] = w;
        s.river[i] -= w;
        if (w <= 0) continue;
        const double withdrawn = DepthToDischarge(w, total, s.dt) * s.share[i];
        book(k, withdrawn);
        for (int g = down(k), h = 0; g >= 1 && h < n; g = down(g), ++h) {
            const std::size_t j = static_cast<std::size_t>(g);
            if (s.share[j] > 0) s.river[j] = std::max(0.0, s.river[j] - w * s.share[i] / s.share[j]);
            book(g, withdrawn);
        }
    }
    for (int k = 1; k <= n; ++k) {
        const std::size_t i = static_cast<std::size_t>(k);
        const double d = s.demand[i];
        const double supplied = s.fromReservoir[i] + s.withdrawal[i];
        if (d > 1e-8 && supplied < d * (1.0 - 1e-12)) {
            s.fraction[i] = supplied / d;
            s.shortage = true;
        }
    }
}

}  // namespace fluvor
