// The arithmetic of the irrigation model as plain functions of numbers: the
// amount a cell's rule applies in a step, the surface-water supply of the
// sub-basins and the cut of the amounts in a step with a shortage.
#pragma once

#include <vector>

namespace fluvor {

class IrrigationTableEntry;

// The state of a cell the rules read.
struct IrrigationCell {
    double amount = 0;        // amount of the previous step, mm
    double soilMoisture = 0;  // relative water content of the root zone
    double low = 0;           // start below this content
    double high = 0;          // stop at this content
    double etRatio = 0;       // real / potential evapotranspiration
    double rootDepth = 0;     // m
    double maxPumping = 0;    // largest groundwater withdrawal, mm per step
};

// The amount (mm per step of dt minutes) the rule applies on month/day. A
// started irrigation of methods 3 and 4 keeps its first amount until the root
// zone reaches its upper content; steps of a day or longer irrigate only while
// the start condition holds. Groundwater (origin 1) is capped by the pumping
// capacity.
double IrrigationAmount(const IrrigationTableEntry& rule, long month, long day, double dt, const IrrigationCell& cell);

// The concentration of the water on the cell after irrigation water of
// concentration irrigationConc (amount A) joins precipitation P of
// concentration inputConc; 0 when there is no water at all.
double IrrigationMixConcentration(double inputConc, double irrigationConc, double P, double A);

// One step's surface-water supply of sub-basins 1..n (index 0 unused unless
// said). Inputs: demand d (mm over the zone), area share f (f[0] = total area,
// km2), reservoir water R, river water M (both mm over the zone), receiver
// down (< 1: none), dt minutes. Optional river records: routed[k] true when k
// has routed water, flow[k] (word 0, mm per step), discharge[k] (m3/s) and
// area[k] (km2, from discharge back to depth); null pointers skip them.
struct SurfaceSupply {
    int n = 0;
    std::vector<double> demand, share, reservoir, river;
    std::vector<int> receiver;
    double dt = 1440;
    const bool* routed = nullptr;
    double* flow = nullptr;
    double* discharge = nullptr;
    const double* area = nullptr;

    // Results: reservoir share s, river withdrawal w, supplied fraction of
    // the demand (s + w) / d (1 where nothing is short).
    std::vector<double> fromReservoir, withdrawal, fraction;
    bool shortage = false;
};

// Each sub-basin takes from its reservoirs first, then from its river, once:
// w_k = max(0, min(M_k, d_k - s_k)). The withdrawal is booked on its own river
// record and on every record downstream, and lowers the river water left to
// the sub-basins downstream by w_k f_k / f_G. Sub-basins are served upstream
// first, so a confluence sees what its tributaries left.
void SupplySurfaceWater(SurfaceSupply& s);

}  // namespace fluvor
