// Types that model objects refer to and that the parts of the program owning
// them define: the framework holds them by pointer only, so it needs no more
// than their names here.
#pragma once

#include <vector>

namespace fluvor {

// The value of "MPIRegions" and "MPIHalo" at a cell that no process owns. It
// can never be a process number, whatever the zone grid's no-data value: a
// grid with NODATA_value 0 or 2 would otherwise give its outside cells to
// process 0 or 2.
inline constexpr double kNoOwnerProcess = -1.0;

// Statistics record of one zone (five doubles).
struct ZoneSum;
// First and last valid column of every grid row.
struct RowColumnRange;
// One run of cells of a row exchanged between two MPI processes.
struct MPIHaloStrip;
// Statistics file of a grid per zone.
class zonalstatistic;
// netCDF adapter objects each model object owns.
class NetcdfGridWriter;
class NetcdfGridReader;
// Entries of the parameter tables.
class LanduseTableEntry;
class SoilTableEntry;
class MultiLayerLanduseEntry;
class IrrigationTableEntry;
// Hydrologic response units of the spin-up mode; the list owns nothing.
struct HRURecord;
using HRUList = std::vector<HRURecord*>;

}  // namespace fluvor
