// A lake or reservoir of the routing network, as far as the models outside the
// routing model see it: its code, its level-volume relation, its stored volume
// and water level, and the ponding water of its lake cells. The routing model
// fills in how the relation and the lake cells are computed.
#pragma once

#include <vector>

namespace fluvor {

class SP_class {
public:
    virtual ~SP_class() = default;

    // Volume (m3) at a water level (m above sea level), interpolated linearly
    // in the level-volume table; 0 when the lake is not modelled.
    virtual double GetVolumeFromLevel(double level) = 0;
    // Sets the water level from the volume and the ponding storage of every
    // lake cell held by this process from that level; returns the number of
    // wet lake cells. Changes nothing (and returns 0) when the lake is not
    // modelled.
    virtual long SetLakeVolume(double volume) = 0;
    // Cells of "lake_codes" that hold this reservoir's code; 0 when the lake
    // is not modelled.
    virtual long GetLakeCellCount() const = 0;

    // The code its cells hold in "lake_codes".
    int reservoirCode = 0;
    // Element 0: the stored water volume (m3); the others: tracer contents.
    std::vector<double> storage = std::vector<double>(1, 0.0);
    // m above sea level.
    double waterLevel = 0;
};

}  // namespace fluvor
