/*
 * Answers questions about a modelobject for the grid and stack operations, mostly by reading its
 * grid table, where entry 1 also records which entries hold latitude and longitude. Lookups return
 * null or an empty string when there is no table. The netCDF adapters are kept in the object, and
 * file facts pass from process 0 to the others by broadcast.
 */
#include "gridio/model_object_io_support.h"

#include <cstdint>

#include "framework/model_object.h"
#include "gridio/netcdf_grid_reader.h"
#include "gridio/netcdf_grid_writer.h"
#include "parallel/process.h"

namespace fluvor {

GridGeometry GeometryOf(const modelobject& object) {
    return GridGeometry{object.ncols, object.nrows, object.xll, object.yll, object.cellsize, object.nodata};
}

double** ZoneGridOf(const modelobject& object) { return object.gridTable ? (*object.gridTable)[1].grid : nullptr; }

std::string ZoneFileNameOf(const modelobject& object) {
    // An empty result can mean no table or an entry without a name; callers cannot tell which.
    if (!object.gridTable) return "";
    return (*object.gridTable)[1].fileName.value_or("");
}

NetcdfGridReader& NetcdfReaderOf(modelobject& object) {
    // Later calls return the same reader, so the files it holds open and its record caches carry
    // over between reads.
    if (!object.netcdfReader)
        object.netcdfReader = OwnedComponent<NetcdfGridReader>(new NetcdfGridReader(object.writer),
                                                               [](NetcdfGridReader* reader) { delete reader; });
    return *object.netcdfReader;
}

NetcdfGridWriter& NetcdfWriterOf(modelobject& object) {
    if (!object.netcdfWriter)
        object.netcdfWriter = OwnedComponent<NetcdfGridWriter>(new NetcdfGridWriter(object.writer),
                                                               [](NetcdfGridWriter* writer) { delete writer; });
    return *object.netcdfWriter;
}

namespace {

double** RegisteredGrid(const modelobject& object, bool registered, int index) {
    // Valid indices run from 1 to kFull - 1, so a registered entry with index 0 still yields null.
    if (!object.gridTable || !registered || index < 1 || index >= GridTable::kFull) return nullptr;
    return (*object.gridTable)[index].grid;
}

}  // namespace

double** LatitudeGridOf(const modelobject& object) {
    if (!object.gridTable) return nullptr;
    const GridEntry& zone = (*object.gridTable)[1];
    return RegisteredGrid(object, zone.latitudeRegistered, zone.latitudeIndex);
}

double** LongitudeGridOf(const modelobject& object) {
    if (!object.gridTable) return nullptr;
    const GridEntry& zone = (*object.gridTable)[1];
    return RegisteredGrid(object, zone.longitudeRegistered, zone.longitudeIndex);
}

void ShareFileFacts(std::string& label, std::int64_t (&facts)[2], GridFileHeader& header) {
    // The length travels first because receivers must size their label before the characters
    // arrive: for "dem.nc" each resizes to 6.
    std::int64_t length = static_cast<std::int64_t>(label.size());
    parallel::broadcast(&length, 1);
    label.resize(static_cast<std::size_t>(length));
    parallel::broadcast(label.data(), label.size());
    parallel::broadcast(facts, 2);
    parallel::broadcast(header.data(), 6);
    parallel::barrier();
}

}  // namespace fluvor
