#include "gridio/grid_file_writer.h"

#include <algorithm>
#include <exception>
#include <type_traits>
#include <vector>

#include <omp.h>

#include "framework/model_object.h"
#include "framework/state_file_draft.h"
#include "gridio/grid_io_report.h"
#include "gridio/grid_output_file.h"
#include "gridio/netcdf_grid_writer.h"
#include "gridio/netcdf_variable_names.h"

namespace fluvor {

namespace {

constexpr int kCreateCode = 26;

}  // namespace

GridFormat ChooseOutputFormat(bool ascii, bool asDouble, bool netcdf) {
    if (netcdf) return GridFormat::Netcdf;
    if (ascii) return GridFormat::Ascii;
    return asDouble ? GridFormat::Float64 : GridFormat::Float32;
}

void MaskOutsideValidColumns(double** grid, const GridGeometry& model, const RowColumnRange* ranges) {
    for (int r = 1; r <= model.nrows; ++r) {
        double* row = grid[r];
        if (!row) continue;
        const RowColumnRange range = ranges[r];
        const bool none = range.lastColumn < 1;
        for (int c = 1; c <= model.ncols; ++c)
            if (none || c < range.firstColumn || c > range.lastColumn) row[c] = model.nodata;
    }
}

const double* RowAsWritten(double** grid, double** owners, int r, const GridGeometry& model, double* buffer) {
    const double* row = grid[r];
    if (!owners) return row;
    const double* own = owners[r];
    if (!row || !own) {
        std::fill(buffer + 1, buffer + model.ncols + 1, model.nodata);
        return buffer;
    }
    for (int c = 1; c <= model.ncols; ++c) buffer[c] = own[c] == 0 ? row[c] : model.nodata;
    return buffer;
}

void WriteAsciiGrid(const std::string& name, double** grid, const GridGeometry& model, bool absentAsNodata,
                    DiagWriter* writer, bool exact, double** owners) {
    GridOutputFile file(writer);
    if (!file.Open(name, false))
        ReportFatal(writer, kCreateCode, "FATAL: error creating ", name, " for writing in text mode.",
                    file.OpenFailure());
    std::string text;
    text.reserve(static_cast<std::size_t>(model.ncols) * 14 + 16);
    text.append("ncols\t").append(std::to_string(model.ncols));
    text.append("\nnrows\t").append(std::to_string(model.nrows));
    text.append("\nxllcorner\t");
    AppendHeaderValue(text, model.xll);
    text.append("\nyllcorner\t");
    AppendHeaderValue(text, model.yll);
    text.append("\ncellsize\t");
    AppendHeaderValue(text, model.cellsize);
    text.append("\nnodata_value\t");
    AppendF(text, model.nodata);
    text.push_back('\n');
    file.WriteText(text);
    std::vector<double> masked(owners ? static_cast<std::size_t>(model.ncols) + 1 : 0);
    for (int r = 1; r <= model.nrows; ++r) {
        text.clear();
        const double* row = RowAsWritten(grid, owners, r, model, masked.data());
        for (int c = 1; c <= model.ncols; ++c) {
            if (c > 1) text.push_back('\t');
            if (row)
                AppendG(text, row[c], exact);
            else if (absentAsNodata)
                AppendG(text, model.nodata);
            else
                text.append("-9999");
        }
        text.push_back('\n');
        file.WriteText(text);
    }
    file.Close();
}

namespace {

// Rows go to the file in blocks of about this size: one write per block costs
// the kernel far less than one per row.
constexpr std::size_t kWriteBlockBytes = std::size_t{256} << 10;
// The write and the statistics of a block are one thread's work each, its
// conversion is light: more threads would only wait at every block's end.
constexpr int kWriteThreads = 4;

// Row r of grid as ncols values of type T (an absent row as no-data values).
template <typename T>
void ConvertRow(double** grid, double** owners, const GridGeometry& model, int r, T* values) {
    const auto ncols = static_cast<std::size_t>(model.ncols);
    const double* const row = grid[r];
    const double* const own = owners ? owners[r] : nullptr;
    if (!row || (owners && !own)) {
        std::fill(values, values + ncols, static_cast<T>(model.nodata));
        return;
    }
    const auto convert = [](double v) {
        if constexpr (std::is_same_v<T, float>)
            return SinglePrecision(v);
        else
            return v;
    };
    if (own)
        for (std::size_t c = 0; c < ncols; ++c) values[c] = convert(own[c + 1] == 0 ? row[c + 1] : model.nodata);
    else
        for (std::size_t c = 0; c < ncols; ++c) values[c] = convert(row[c + 1]);
}

// Adds rows from..to to the statistics in row order: the columns of ranges
// (when given and the row has valid columns) weighted by weights (when given),
// else every column with weight 1.
void AddRowStatistics(modelobject& statistics, double** grid, double** owners, const GridGeometry& model,
                      const RowColumnRange* ranges, double** weights, int from, int to) {
    std::vector<double> masked(owners ? static_cast<std::size_t>(model.ncols) + 1 : 0);
    for (int r = from; r <= to; ++r) {
        const double* row = RowAsWritten(grid, owners, r, model, masked.data());
        if (!row) continue;
        const RowColumnRange range = ranges ? ranges[r] : RowColumnRange{};
        if (range.lastColumn < 1) {
            statistics.AddStatisticsValues(row + 1, nullptr, model.ncols);
            continue;
        }
        const double* weightRow = weights ? weights[r] : nullptr;
        const int first = std::max(range.firstColumn, 1), last = std::min(range.lastColumn, model.ncols);
        if (first <= last)
            statistics.AddStatisticsValues(row + first, weightRow ? weightRow + first : nullptr, last - first + 1);
    }
}

// The rows go to the file block by block: while one block is written, the
// next is converted (its rows shared among the threads) and added to the
// statistics. The bytes and the statistics are those of a row-by-row pass.
template <typename T>
void WriteBinaryRows(GridOutputFile& file, double** grid, double** owners, const GridGeometry& model,
                     const RowColumnRange* ranges, double** weights, modelobject& statistics) {
    const auto ncols = static_cast<std::size_t>(model.ncols);
    const int blockRows = static_cast<int>(std::max<std::size_t>(1, kWriteBlockBytes / (ncols * sizeof(T))));
    const int blockCount = (model.nrows + blockRows - 1) / blockRows;
    // The blocks are kept for the next grid: fresh pages for every file, and
    // handing them back, cost more than the file's conversion once other
    // threads are running.
    thread_local std::vector<T> blocks[2];
    const auto blockValues = static_cast<std::size_t>(std::min(blockRows, model.nrows)) * ncols;
    for (std::vector<T>& block : blocks)
        if (block.size() < blockValues) block.resize(blockValues);
    std::size_t written = 0;  // values of the block converted last
    std::exception_ptr failure;
    for (int b = 0; b <= blockCount; ++b) {
        const int from = 1 + b * blockRows, to = std::min(model.nrows, from + blockRows - 1);
        T* const converted = blocks[b % 2].data();
        const T* const pending = blocks[(b + 1) % 2].data();
        // A throw must not leave the parallel region: a failed write is
        // passed on after it.
#pragma omp parallel num_threads(std::min(omp_get_max_threads(), kWriteThreads))
        {
#pragma omp single nowait
            if (written > 0) {
                try {
                    file.WriteValues(pending, written);
                } catch (...) {
                    failure = std::current_exception();
                }
            }
#pragma omp single nowait
            AddRowStatistics(statistics, grid, owners, model, ranges, weights, from, to);
#pragma omp for schedule(dynamic, 8) nowait
            for (int r = from; r <= to; ++r)
                ConvertRow(grid, owners, model, r, converted + static_cast<std::size_t>(r - from) * ncols);
        }
        if (failure) std::rethrow_exception(failure);
        written = to >= from ? static_cast<std::size_t>(to - from + 1) * ncols : 0;
    }
}

}  // namespace

GridFileHeader WriteBinaryGrid(const std::string& name, double** grid, const GridGeometry& model, bool asDouble,
                               const RowColumnRange* ranges, double** weights, modelobject& statistics,
                               DiagWriter* writer, double** owners) {
    GridOutputFile file(writer);
    if (!file.Open(name, true))
        ReportFatal(writer, kCreateCode, "FATAL: error creating ", name, " for writing in binary mode.",
                    file.OpenFailure());
    GridFileHeader header = HeaderOf(model);
    file.WriteNumbers(header.data(), 12, asDouble);

    // The statistics are gathered by the model object's own (non-virtual)
    // operations, in the same pass as the rows are written.
    statistics.modelobject::ResetStatistics(model.nodata);
    if (model.ncols > 0 && model.nrows > 0) {
        if (asDouble)
            WriteBinaryRows<double>(file, grid, owners, model, ranges, weights, statistics);
        else
            WriteBinaryRows<float>(file, grid, owners, model, ranges, weights, statistics);
    }

    statistics.modelobject::GetStatistics(header[kHeaderCount], header[kHeaderMin], header[kHeaderMax],
                                          header[kHeaderSum], header[kHeaderMean], header[kHeaderLast]);
    file.Seek(6LL * (asDouble ? 8 : 4));
    file.WriteNumbers(header.data() + kHeaderCount, 6, asDouble);
    file.Close();
    return header;
}

void FlattenByColumns(double** grid, const GridGeometry& model, double* values, double** owners) {
    for (int c = 1; c <= model.ncols; ++c)
        for (int r = 1; r <= model.nrows; ++r)
            *values++ = grid[r] && KeepsCell(owners, r, c) ? grid[r][c] : model.nodata;
}

void WriteNetcdfRecords(NetcdfGridWriter& netcdf, const std::string& name, const GridGeometry& model, bool asDouble,
                        double** latitude, double** longitude, int records,
                        const std::function<void(int, double*)>& flatten) {
    const auto cells = static_cast<std::size_t>(model.ncols) * static_cast<std::size_t>(model.nrows);
    netcdf.SetGeoReference(model.xll, model.yll, model.cellsize);
    std::vector<double> latitudeValues, longitudeValues;
    if (latitude) {
        latitudeValues.resize(cells);
        FlattenByColumns(latitude, model, latitudeValues.data());
        netcdf.SetLatitudeValues(latitudeValues.data());
    }
    if (longitude) {
        longitudeValues.resize(cells);
        FlattenByColumns(longitude, model, longitudeValues.data());
        netcdf.SetLongitudeValues(longitudeValues.data());
    }
    // The writer keeps the coordinate arrays only by pointer: they must not
    // outlive this call in it, whatever the write does.
    struct Forget {
        NetcdfGridWriter& netcdf;
        ~Forget() {
            netcdf.SetLatitudeValues(nullptr);
            netcdf.SetLongitudeValues(nullptr);
        }
    } forget{netcdf};
    // A file of the run's state goes to its draft while the state is written.
    const std::string fileName = StateFileWritePath(AppendNcExtension(name));
    const std::string variable = NcVariableName(name);
    std::vector<double> values(cells);
    std::vector<float> floats(asDouble ? 0 : cells);
    for (int record = 0; record < records; ++record) {
        flatten(record, values.data());
        if (!asDouble) std::transform(values.begin(), values.end(), floats.begin(), SinglePrecision);
        netcdf.WriteGrid(asDouble, values.data(), floats.data(), fileName, variable, model.nodata, model.cellsize,
                         model.nrows, model.ncols);
    }
}

void WriteNetcdfGrid(NetcdfGridWriter& netcdf, const std::string& name, double** grid, const GridGeometry& model,
                     bool asDouble, double** latitude, double** longitude, double** owners) {
    WriteNetcdfRecords(netcdf, name, model, asDouble, latitude, longitude, 1,
                       [&](int, double* values) { FlattenByColumns(grid, model, values, owners); });
}

}  // namespace fluvor
