// What the grid and stack operations of modelobject take from the object: its
// geometry, the zone grid that marks the model domain, its netCDF adapters
// (made on first use) and the latitude and longitude grids netCDF output
// carries.
#pragma once

#include <cstdint>
#include <string>

#include "gridio/grid_file_header.h"

namespace fluvor {

class modelobject;
class NetcdfGridReader;
class NetcdfGridWriter;

GridGeometry GeometryOf(const modelobject& object);

// The grid of grid-table entry 1 (the zone grid), or null.
double** ZoneGridOf(const modelobject& object);
// The file name of grid-table entry 1, or "".
std::string ZoneFileNameOf(const modelobject& object);

NetcdfGridReader& NetcdfReaderOf(modelobject& object);
NetcdfGridWriter& NetcdfWriterOf(modelobject& object);

// The standard grids "latitude" and "longitude" when the configuration
// registered them (entry 1 records where), else null.
double** LatitudeGridOf(const modelobject& object);
double** LongitudeGridOf(const modelobject& object);

// Gives every process what process 0 found out about a file (collective): the
// name used in messages, two numbers (the format code and one more) and
// header values 1..6; a barrier follows.
void ShareFileFacts(std::string& label, std::int64_t (&facts)[2], GridFileHeader& header);

}  // namespace fluvor
