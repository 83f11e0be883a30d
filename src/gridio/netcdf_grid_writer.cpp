#include "gridio/netcdf_grid_writer.h"

#include <exception>
#include <vector>

#include <netcdf>

#include "framework/diag_writer.h"

namespace fluvor {

namespace {

constexpr int kWriteFailedCode = 26;
constexpr int kDeflateLevel = 3;

netCDF::NcVar DefineField(const netCDF::NcFile& file, const std::string& name, bool asDouble, double missingValue) {
    const std::vector<netCDF::NcDim> dims{file.getDim("t"), file.getDim("x"), file.getDim("y")};
    const netCDF::NcVar var = file.addVar(name, asDouble ? netCDF::NcType(netCDF::ncDouble) : netCDF::NcType(netCDF::ncFloat), dims);
    var.setCompression(false, true, kDeflateLevel);
    var.putAtt("missing_value", netCDF::ncDouble, missingValue);
    return var;
}

void PutRecord(const netCDF::NcVar& var, std::size_t record, bool asDouble, const double* doubleValues,
               const float* floatValues, int nrows, int ncols) {
    const std::vector<std::size_t> start{record, 0, 0};
    const std::vector<std::size_t> count{1, static_cast<std::size_t>(ncols), static_cast<std::size_t>(nrows)};
    if (asDouble)
        var.putVar(start, count, doubleValues);
    else
        var.putVar(start, count, floatValues);
}

// Edges of the cells along one axis: origin + i * cellsize, i counted from 0 on
// the first cell stored, or from the last one when descending.
std::vector<double> CellEdges(double origin, double cellsize, int count, bool descending) {
    std::vector<double> values(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        values[static_cast<std::size_t>(i)] = origin + (descending ? count - 1 - i : i) * cellsize;
    return values;
}

}  // namespace

NetcdfGridWriter::NetcdfGridWriter(DiagWriter* writerIn) : writer(writerIn) {}

NetcdfGridWriter::~NetcdfGridWriter() = default;

void NetcdfGridWriter::SetGeoReference(double xllIn, double yllIn, double cellsizeIn) {
    xll = xllIn;
    yll = yllIn;
    cellsize = cellsizeIn;
}

void NetcdfGridWriter::SetLatitudeValues(const double* values) {
    hasLatitude = values != nullptr;
    latitudeValues = values;
}

void NetcdfGridWriter::SetLongitudeValues(const double* values) {
    hasLongitude = values != nullptr;
    longitudeValues = values;
}

void NetcdfGridWriter::Fail(const std::string& fileName, const std::string& reason) {
    *writer << "FATAL: error creating " << fileName << " for writing in netCDF: " << reason << "[end-entry]";
    throw kWriteFailedCode;
}

void NetcdfGridWriter::WriteGrid(bool asDouble, const double* doubleValues, const float* floatValues,
                                 const std::string& fileName, const std::string& variableName, double missingValue,
                                 double cellsizeIn, int nrows, int ncols) {
    // A zero-length x or y would be taken as a second unlimited dimension.
    if (nrows < 1 || ncols < 1)
        Fail(fileName, "a grid of " + std::to_string(nrows) + " rows and " + std::to_string(ncols) +
                           " columns holds no cells");
    if (asDouble ? doubleValues == nullptr : floatValues == nullptr) Fail(fileName, "no values were given");

    const auto key = std::make_pair(fileName, variableName);
    try {
        if (writtenFiles.count(fileName)) {
            netCDF::NcFile file(fileName, netCDF::NcFile::write);
            // Records of another size would land scrambled in the file's grid.
            const std::size_t fileCols = file.getDim("x").getSize();
            const std::size_t fileRows = file.getDim("y").getSize();
            if (fileCols != static_cast<std::size_t>(ncols) || fileRows != static_cast<std::size_t>(nrows))
                Fail(fileName, "the file holds grids of " + std::to_string(fileRows) + " rows and " +
                                   std::to_string(fileCols) + " columns, not of " + std::to_string(nrows) +
                                   " rows and " + std::to_string(ncols) + " columns");
            const auto defined = definedVariables.find(key);
            if (defined != definedVariables.end()) {
                const std::size_t record = defined->second;
                file.getVar("t").putVar({record}, static_cast<int>(record));
                PutRecord(file.getVar(variableName), record, asDouble, doubleValues, floatValues, nrows, ncols);
                file.close();
                ++defined->second;
            } else {
                const netCDF::NcVar var = DefineField(file, variableName, asDouble, missingValue);
                PutRecord(var, 0, asDouble, doubleValues, floatValues, nrows, ncols);
                file.close();
                definedVariables[key] = 1;
            }
            return;
        }

        netCDF::NcFile file(fileName, netCDF::NcFile::replace, netCDF::NcFile::nc4);
        const netCDF::NcDim xDim = file.addDim("x", static_cast<std::size_t>(ncols));
        const netCDF::NcDim yDim = file.addDim("y", static_cast<std::size_t>(nrows));
        const netCDF::NcDim tDim = file.addDim("t");
        const netCDF::NcVar xVar = file.addVar("x", netCDF::ncDouble, xDim);
        xVar.putAtt("units", "m East of reference point");
        const netCDF::NcVar yVar = file.addVar("y", netCDF::ncDouble, yDim);
        yVar.putAtt("units", "m North of reference point");
        const netCDF::NcVar tVar = file.addVar("t", netCDF::ncInt, tDim);
        const netCDF::NcVar var = DefineField(file, variableName, asDouble, missingValue);
        var.putAtt("default_cellsize", netCDF::ncDouble, cellsizeIn);
        const std::vector<netCDF::NcDim> xy{xDim, yDim};
        netCDF::NcVar latVar;
        netCDF::NcVar lonVar;
        if (hasLatitude) {
            latVar = file.addVar("lat", netCDF::ncDouble, xy);
            latVar.putAtt("units", "degrees north");
        }
        if (hasLongitude) {
            lonVar = file.addVar("lon", netCDF::ncDouble, xy);
            lonVar.putAtt("units", "degrees east");
        }

        // West edges of the columns; south edges of the rows, northernmost first.
        xVar.putVar(CellEdges(xll, cellsize, ncols, false).data());
        yVar.putVar(CellEdges(yll, cellsize, nrows, true).data());
        tVar.putVar({0}, 0);
        PutRecord(var, 0, asDouble, doubleValues, floatValues, nrows, ncols);
        if (hasLatitude) latVar.putVar(latitudeValues);
        if (hasLongitude) lonVar.putVar(longitudeValues);
        file.close();
        writtenFiles.insert(fileName);
        definedVariables[key] = 1;
    } catch (const std::exception& e) {
        Fail(fileName, e.what());
    }
}

}  // namespace fluvor
