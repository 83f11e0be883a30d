/*
 * Reads one grid file into a model-sized grid whose rows and columns count from 1. Open settles
 * the file's path, recognises its format, reads the header and compares it with the model, and
 * these results steer each later read. ReadWholeGrid serves all formats: it either copies cells in
 * place or resamples a foreign grid, then replaces the marks for missing values by the model's
 * no-data value in one closing pass. ReadBinaryRows does the same for a range of rows in a binary
 * file that already has the model's geometry. Open must therefore come before the reads, and Close
 * ends the use of the stream.
 */
#include "gridio/grid_file_reader.h"

#include <cmath>
#include <algorithm>
#include <charconv>
#include <cstring>
#include <vector>
#include <utility>

#include "framework/state_file_draft.h"
#include "framework/zone_ranking.h"
#include "gridio/ascii_grid_header.h"
#include "gridio/cell_value_check.h"
#include "gridio/gif_raster_reader.h"
#include "gridio/gif_value_mapping.h"
#include "gridio/grid_buffer.h"
#include "gridio/grid_io_report.h"
#include "gridio/netcdf_grid_reader.h"
#include "gridio/netcdf_variable_names.h"
#include "gridio/prefix_directory.h"
#include "gridio/resample_grid.h"

namespace fluvor {

namespace {

// Both codes go to ReportFatal with the message; ReadGif also throws the read code directly.
constexpr int kReadCode = 22;
constexpr int kCloseCode = 23;
// Single-precision rows are read in blocks of about this size.
constexpr std::size_t kFloatBlockBytes = std::size_t{1} << 18;

// Largest grid side taken from a header; anything beyond is no grid.
constexpr double kMaxSide = 2147483647.0;

// Tests only that the value is finite and in range; the callers floor it first, which makes it
// whole. With kMaxSide as the upper bound the value fits an int.
bool IsWholeNumberIn(double value, double low, double high) {
    return std::isfinite(value) && value >= low && value <= high;
}

}  // namespace

// Repeats the loss a value suffers when it is stored, so that it can be compared exactly with what
// comes back from a file. An ASCII cell size of 0.0083333333 becomes the text 0.008333 and is read
// back as 0.008333.
double AsStoredIn(double value, GridFormat format) {
    switch (format) {
        case GridFormat::Float32:
            return static_cast<double>(static_cast<float>(value));
        case GridFormat::Ascii: {
            // The headers' "%lf": six decimals, read back.
            char digits[400];
            // The largest double has 309 digits before the point, so with sign, point and six
            // decimals the text stays well below 400 characters. Should the conversion fail, the
            // value is returned unchanged.
            const auto written = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, 6);
            double read = value;
            if (written.ec == std::errc()) std::from_chars(digits, written.ptr, read);
            return read;
        }
        // Cuts towards zero, unlike the floor in SameCorner: -3.5 becomes -3, not -4.
        case GridFormat::Netcdf:
            return std::trunc(value);
        default:
            return value;
    }
}

// The comparison is exact on purpose: the only difference accepted is the one that storing the
// model's value in this format produces.
bool SameCellsize(double fileCellsize, double modelCellsize, GridFormat format) {
    return fileCellsize == modelCellsize || fileCellsize == AsStoredIn(modelCellsize, format);
}

// The corner is tried against the plain model value and against its stored form, since storing can
// move a value across a whole unit. A model corner of -3.5 read from netCDF as -3 fails the first
// test (floors -3 and -4) and passes the second, where the model value has been cut to -3 as well.
bool SameCorner(double fileCorner, double modelCorner, double modelCellsize, GridFormat format) {
    const auto near = [&](double model) {
        if (std::floor(fileCorner) != std::floor(model)) return false;
        // netCDF coordinates are read as whole numbers: the whole part is all
        // there is to compare.
        return format == GridFormat::Netcdf || std::fabs(fileCorner - model) < modelCellsize / 2;
    };
    return near(modelCorner) || near(AsStoredIn(modelCorner, format));
}

// The geometry is copied, so later changes to the caller's object have no effect here. The writer
// is kept only as a pointer and has to outlive this reader.
GridFileReader::GridFileReader(DiagWriter* writerIn, const GridGeometry& modelIn, std::string moduleNameIn)
    : writer(writerIn), model(modelIn), moduleName(std::move(moduleNameIn)) {}

// Runs the steps in a fixed order: path, opening, format, header, geometry. Each one uses what the
// step before it left in the members.
void GridFileReader::Open(const std::string& nameIn, const std::string& directory, bool verbose) {
    name = nameIn;
    address.clear();
    // A netCDF address names its file before the "<"; the file is what is
    // opened and recognised.
    const auto open = name.find('<');
    // For "rain.nc<depth>3" the address keeps the whole text and name becomes "rain.nc". A "<" at
    // the very start leaves no file part, so such a name is taken as a plain file name.
    if (open != std::string::npos && open > 0) {
        address = name;
        name.erase(open);
    }
    PrefixDirectory(directory, name);
    if (address.empty()) name = FileOrItsNetcdfCopy(name);
    // A file of a state not wholly in place is refused before it is read,
    // also where only its draft is there.
    NoteStateFileRead(name);
    OpenWithRetries(file, name, writer);
    Detect();
    // Detect leaves the stream wherever its last test ended, and the header has to be read from
    // the first byte.
    file.Rewind();
    if (verbose) ReportEntry(writer, "reading ", name, " for ", moduleName, "...");
    ReadHeader();
    TestGeometry();
    // The name is exchanged only now, because everything above needs the bare file. ReadNetcdf
    // hands name to the netCDF reader, which thus receives the variable and step too.
    if (!address.empty()) {
        PrefixDirectory(directory, address);
        name = address;
    }
}

// Tries the tests from the most to the least specific: signatures and keywords, then the usual
// no-data value in a binary header, and last the model's own no-data value. The first match wins,
// so changing the order can change how a file is recognised.
void GridFileReader::Detect() {
    char start[kAsciiGridSignatureBytes] = {};
    const std::size_t got = file.ReadBytes(start, sizeof start);
    // The fifth byte stays zero and ends the text. As start is zeroed too, a file shorter than
    // four bytes gives a shorter string rather than stray characters.
    char text[5] = {};
    std::memcpy(text, start, 4);
    const std::size_t length = std::strlen(text);
    // Classic netCDF files begin with "CDF"; netCDF-4 files are HDF5 files, whose signature has
    // "HDF" after one leading byte, hence the text + 1.
    if (length > 2 && (std::strncmp(text + 1, "HDF", 3) == 0 || std::strncmp(text, "CDF", 3) == 0)) {
        format = GridFormat::Netcdf;
        return;
    }
    if (StartsWithAsciiGridKeyword(start, got)) {
        format = GridFormat::Ascii;
        return;
    }
    // Only values that were really read decide.
    file.Rewind();
    double doubles[12];
    // Twelve values are asked for but six are enough, as the no-data value is among the first six.
    // A float32 header alone has 12 * 4 = 48 bytes, which is just six doubles.
    const bool sixDoubles = file.ReadValues(doubles, 12) >= 6;
    if (sixDoubles && doubles[kHeaderNodata] == kFileNodata) {
        format = GridFormat::Float64;
        return;
    }
    file.Rewind();
    float floats[6];
    const bool sixFloats = file.ReadValues(floats, 6) == 6;
    // The constant is narrowed to float first, so that both sides have the same rounding.
    if (sixFloats && floats[kHeaderNodata] == static_cast<float>(kFileNodata)) {
        format = GridFormat::Float32;
        return;
    }
    // Both GIF versions, GIF87a and GIF89a, share these four characters.
    if (std::strcmp(text, "GIF8") == 0) {
        format = GridFormat::Gif;
        return;
    }
    // The program's own binary files of a run whose no-data value is another.
    if (sixDoubles && WrittenWithModelNodata(doubles, model)) {
        format = GridFormat::Float64;
        return;
    }
    if (sixFloats && WrittenWithModelNodata(floats, model)) {
        format = GridFormat::Float32;
        return;
    }
    // A failed read can look like an unknown format, so it is reported first. No format has been
    // found here, and nothing may go on after either message.
    if (file.ReadFailed()) ReportFatal(writer, kReadCode, "FATAL: error reading ", name);
    ReportFatal(writer, kReadCode, "FATAL: could not recognise file format (neither ascii, nor single, double, or GIF) for ",
                name);
}

void GridFileReader::ReadHeader() {
    header.fill(0);
    switch (format) {
        case GridFormat::Ascii:
            ReadAsciiGridHeader(file, name, writer, header);
            break;
        case GridFormat::Float64:
            if (file.ReadValues(header.data(), 12) != 12)
                ReportFatal(writer, kReadCode, "FATAL: error reading double value from the header of ", name);
            break;
        case GridFormat::Float32:
            // The values are read one at a time so that the message can name the one that is
            // missing, counted from 1.
            for (int i = 0; i < 12; ++i) {
                float value = 0;
                if (file.ReadValues(&value, 1) != 1)
                    ReportFatal(writer, kReadCode, "FATAL: error reading double value #", i + 1,
                                " from the header of ", name);
                header[static_cast<std::size_t>(i)] = value;
            }
            break;
        case GridFormat::Gif:
        case GridFormat::Netcdf:
            // These formats bring no grid header of this kind, so the model's stands in. Their
            // real size and position are dealt with in ReadGif and ReadNetcdf.
            header = HeaderOf(model);
            break;
    }
}

// Decides between reading cells in place and resampling. A header that differs from the model is
// not an error as long as it describes a grid.
void GridFileReader::TestGeometry() {
    if (format == GridFormat::Gif || format == GridFormat::Netcdf) {
        modelGeometry = true;
        return;
    }
    // Sizes are compared by their whole part. A no-data value above the model's also makes the
    // grid foreign; a NaN no-data value does not, as any comparison with NaN is false.
    modelGeometry = std::floor(header[kHeaderNcols]) == model.ncols &&
                    std::floor(header[kHeaderNrows]) == model.nrows &&
                    SameCorner(header[kHeaderXll], model.xll, model.cellsize, format) &&
                    SameCorner(header[kHeaderYll], model.yll, model.cellsize, format) &&
                    SameCellsize(header[kHeaderCellsize], model.cellsize, format) &&
                    !(header[kHeaderNodata] > model.nodata);
    if (modelGeometry) return;
    // A foreign grid is read whole with the size its header gives: that header
    // must describe a grid.
    if (!IsWholeNumberIn(std::floor(header[kHeaderNcols]), 1, kMaxSide) ||
        !IsWholeNumberIn(std::floor(header[kHeaderNrows]), 1, kMaxSide) || !std::isfinite(header[kHeaderXll]) ||
        !std::isfinite(header[kHeaderYll]) || !(header[kHeaderCellsize] > 0) ||
        !std::isfinite(header[kHeaderCellsize]))
        ReportFatal(writer, kReadCode, "FATAL: the header of ", name, " describes no grid (ncols ",
                    header[kHeaderNcols], ", nrows ", header[kHeaderNrows], ", xllcorner ", header[kHeaderXll],
                    ", yllcorner ", header[kHeaderYll], ", cellsize ", header[kHeaderCellsize], ")");
}

template <typename NoValue>
void GridFileReader::ClearCellsWithoutValue(double** grid, int fromRow, int toRow, NoValue noValue,
                                            std::vector<char>* holes) const {
    const double nodata = model.nodata;
    for (int r = fromRow; r <= toRow; ++r) {
        double* row = grid[r];
        // The pointer is set back by one so that marks can be indexed by the column, which counts
        // from 1. With 10 columns, row 2 and column 1 lead to element 10, the first of the second
        // row. The holes vector must already have its full size.
        char* marks = holes ? holes->data() + static_cast<std::size_t>(r - 1) * model.ncols - 1 : nullptr;
        for (int c = 1; c <= model.ncols; ++c)
            if (noValue(row[c])) {
                row[c] = nodata;
                if (marks) marks[c] = 1;
            }
    }
}

// Meant for a binary file for which HasModelGeometry is true, since the model's column count sets
// the row length in the file.
void GridFileReader::ReadBinaryRows(double** grid, int fromRow, int toRow) {
    ReadBinaryValues(grid, fromRow, toRow, model.ncols, "FATAL: error reading double grid ");
    const double fileNodata = header[kHeaderNodata];
    // When both no-data values agree the cells are already right, and the pass over them is saved.
    if (fileNodata != model.nodata)
        ClearCellsWithoutValue(grid, fromRow, toRow, [fileNodata](double v) { return v == fileNodata; }, nullptr);
}

// Fills rows fromRow..toRow from a binary file with ncols values a row, stored after a header of
// 12 values. No-data values are left as the file has them; the callers replace them. The failure
// text is the start of each message.
void GridFileReader::ReadBinaryValues(double** grid, int fromRow, int toRow, int ncols, const char* failure) {
    if (toRow < fromRow) return;
    const auto count = static_cast<std::size_t>(ncols);
    const std::size_t valueBytes = ValueBytes(format);
    // A file too short for its rows fails before any of them is read.
    const long long needed = (12LL + static_cast<long long>(toRow) * ncols) * static_cast<long long>(valueBytes);
    // A negative size skips this check; the row counts returned by the reads then reveal a short
    // file. For float32 with 100 columns and rows 3 to 4, needed is (12 + 400) * 4 = 1648 bytes
    // and offset is (12 + 200) * 4 = 848.
    const long long size = file.Size();
    if (size >= 0 && size < needed) ReportFatal(writer, kReadCode, failure, name);
    const long long offset = (12LL + static_cast<long long>(fromRow - 1) * ncols) * static_cast<long long>(valueBytes);
    const auto rowCount = static_cast<std::size_t>(toRow - fromRow + 1);
    std::vector<void*> rows;
    if (format == GridFormat::Float64) {
        rows.resize(rowCount);
        // Doubles need no conversion, so they are read straight into the grid. The + 1 skips the
        // unused column 0.
        for (std::size_t k = 0; k < rowCount; ++k) rows[k] = grid[fromRow + static_cast<int>(k)] + 1;
        if (file.ReadRowsAt(offset, rows.data(), rowCount, count * valueBytes) != rowCount)
            ReportFatal(writer, kReadCode, failure, name);
        for (std::size_t k = 0; k < rowCount; ++k) {
            const double* const row = static_cast<const double*>(rows[k]);
            // The result is an index from 0, and one equal to count means that all values are
            // finite. The message counts columns from 1, hence the + 1 there.
            const std::size_t c = FirstNonFinite(row, count);
            if (c < count)
                ReportNonFiniteCell(writer, failure, name, fromRow + static_cast<int>(k), static_cast<int>(c) + 1, -1,
                                    row[c]);
        }
        return;
    }
    // Single precision goes through a block of rows that stays in the cache
    // while it is widened.
    const std::size_t blockRows = std::max<std::size_t>(1, kFloatBlockBytes / (count * sizeof(float)));
    // The buffer is a member, so its memory is reused by later calls, such as a caller reading a
    // grid in several row ranges.
    floatRow.resize(std::min(blockRows, rowCount) * count);
    for (std::size_t first = 0; first < rowCount; first += blockRows) {
        const std::size_t rowsNow = std::min(blockRows, rowCount - first);
        rows.resize(rowsNow);
        for (std::size_t k = 0; k < rowsNow; ++k) rows[k] = floatRow.data() + k * count;
        if (file.ReadRowsAt(offset + static_cast<long long>(first * count * sizeof(float)), rows.data(), rowsNow,
                            count * sizeof(float)) != rowsNow)
            ReportFatal(writer, kReadCode, failure, name);
        for (std::size_t k = 0; k < rowsNow; ++k) {
            double* const row = grid[fromRow + static_cast<int>(first + k)] + 1;
            const float* const values = floatRow.data() + k * count;
            for (std::size_t c = 0; c < count; ++c) row[c] = values[c];
            const std::size_t c = FirstNonFinite(row, count);
            if (c < count)
                ReportNonFiniteCell(writer, failure, name, fromRow + static_cast<int>(first + k),
                                    static_cast<int>(c) + 1, -1, row[c]);
        }
    }
}

// Reads the cells in sequence from where the header ended, so it can run only once after Open and
// has to start with row 1.
void GridFileReader::ReadAsciiValues(double** grid, int nrows, int ncols) {
    // A file that declares NaN its no-data value marks its cells without a
    // value with it; anywhere else NaN is no number to compute with.
    const bool nanMarksNoValue = std::isnan(header[kHeaderNodata]);
    for (int r = 1; r <= nrows; ++r) {
        double* row = grid[r];
        for (int c = 1; c <= ncols; ++c) {
            if (!file.ReadNumber(row[c]))
                ReportFatal(writer, kReadCode, "FATAL: error reading ascii grid ", name, " in ASCII-Format in row ", r,
                            ", col ", c);
            // Infinite values are refused in every case, NaN only when the header does not declare
            // it as the no-data value.
            if (!std::isfinite(row[c]) && !(nanMarksNoValue && std::isnan(row[c])))
                ReportNonFiniteCell(writer, "FATAL: error reading ascii grid ", name, r, c, -1, file.LastNumberText());
        }
    }
}

void GridFileReader::ReadModelGrid(double** grid) {
    if (format == GridFormat::Ascii)
        ReadAsciiValues(grid, model.nrows, model.ncols);
    else
        ReadBinaryValues(grid, 1, model.nrows, model.ncols, "FATAL: error reading double grid ");
}

// Reads the file at its own size into a buffer, then resamples it onto the model grid.
// TestGeometry has already ensured that both sides are between 1 and the largest int.
void GridFileReader::ReadForeignGrid(double** grid, double** mask) {
    const int ncols = static_cast<int>(header[kHeaderNcols]);
    const int nrows = static_cast<int>(header[kHeaderNrows]);
    if (format == GridFormat::Ascii) {
        // Every value takes at least two bytes but the last: a file that cannot
        // hold the header's cells is read only to find where it ends, before
        // memory for them is sought.
        const long long size = file.Size();
        // The product is formed in double because two int sides can exceed an int. A grid of 10 by
        // 10 cells needs at least 199 bytes, and (199 + 1) / 2 = 100 just lets it pass.
        if (size >= 0 && static_cast<double>(ncols) * nrows > (static_cast<double>(size) + 1) / 2) {
            double value = 0;
            long long k = 0;
            while (file.ReadNumber(value)) ++k;
            // k values were read, so the next one is missing: with 10 columns and k = 23 that is
            // row 3, column 4.
            ReportFatal(writer, kReadCode, "FATAL: error reading ascii grid ", name, " in ASCII-Format in row ",
                        k / ncols + 1, ", col ", k % ncols + 1);
        }
    } else {
        const long long size = file.Size();
        // Computed in double, since sides near the limit would overflow even a 64-bit byte count.
        // The check comes before the buffer is allocated, so a wrong header does not claim memory
        // for cells the file lacks.
        const double needed = (12.0 + static_cast<double>(ncols) * nrows) * ValueBytes(format);
        if (size >= 0 && static_cast<double>(size) < needed)
            ReportFatal(writer, kReadCode, "FATAL: error reading (irregular) float  grid ", name);
    }
    GridBuffer source(writer, nrows, ncols, kFileNodata);
    double** values = source.Rows();
    if (format == GridFormat::Ascii)
        ReadAsciiValues(values, nrows, ncols);
    else
        ReadBinaryValues(values, 1, nrows, ncols, "FATAL: error reading (irregular) float  grid ");
    // The file's own no-data cells are no values, whatever number marks them.
    const double fileNodata = header[kHeaderNodata];
    // Resampling gets a single mark for missing cells, which ReadWholeGrid later recognises in its
    // result.
    for (int r = 1; r <= nrows; ++r)
        for (int c = 1; c <= ncols; ++c)
            if (IsFileNodata(values[r][c], fileNodata)) values[r][c] = kFileNodata;
    // The grid is mapped with its corner's whole units.
    ResampleGrid(values, 1, ncols, 1, nrows, std::floor(header[kHeaderXll]), std::floor(header[kHeaderYll]),
                 header[kHeaderCellsize],
                 model.xll, model.yll, model.cellsize, grid, 1, model.ncols, 1, model.nrows, mask);
}

// Decodes the image through a reader of its own, opened by name, and resamples the raster. The
// palette indices become values only afterwards, on the model grid.
void GridFileReader::ReadGif(double** grid, ForeignRaster& foreign, const GifMapping& gif) {
    try {
        GifRasterReader reader(name);
        int width = 0, height = 0;
        reader.ReadScreenSize(width, height);
        GridBuffer raster(writer, height, width, kFileNodata);
        reader.Decode(raster.Rows());
        reader.Release();
        if (foreign.xll == 0) foreign.xll = 255000;
        if (foreign.yll == 0) foreign.yll = -160000;
        if (foreign.cellsize == 0) foreign.cellsize = 1000;
        ResampleGrid(raster.Rows(), 1, width, 1, height, foreign.xll, foreign.yll, foreign.cellsize, model.xll,
                     model.yll, model.cellsize, grid, 1, model.ncols, 1, model.nrows, foreign.mask);
    } catch (const GifFormatError& error) {
        if (writer) ReportGifReadError(*writer, name, error.what());
        // The failure leaves as the plain int 22, so a handler for GifFormatError further up will
        // not see it.
        throw kReadCode;
    }
    MapGifValues(grid, 1, model.ncols, 1, model.nrows, gif.f1, gif.x1, gif.f2, gif.x2, gif.threshold);
}

// Reads the field, then either copies it cell by cell or resamples it, depending on resampled,
// which ReadWholeGrid must have set before the call.
void GridFileReader::ReadNetcdf(double** grid, const ForeignRaster& foreign, NetcdfGridReader* netcdf,
                                double** domain) {
    NetcdfGridReader ownReader(writer);
    // A reader passed in by the caller is preferred; the local one serves only when there is none.
    if (!netcdf) netcdf = &ownReader;
    std::vector<double> values;
    int rows = 0, cols = 0, steps = 0;
    double xll = model.xll, yll = model.yll, cellsize = model.cellsize, missing = model.nodata;
    netcdf->ReadGrid(values, name, rows, cols, xll, yll, cellsize, missing, steps, 0);
    // The field is in values: the file is let go at once.
    netcdf->Close(name);
    // Kept for ReadWholeGrid, whose closing pass needs it to find the empty cells of a field that
    // was copied in place.
    netcdfMissing = missing;
    if (!resampled) {
        if (rows != model.nrows || cols != model.ncols)
            ReportFatal(writer, kReadCode,
                        "FATAL: error assigning cell values from a netCDF file to Fluvor grids from file ", name,
                        ". number of columns (", cols, ") and/or rows (", rows,
                        ") in nc-file not matching those in Fluvor (", model.ncols, " and ", model.nrows,
                        " resp.).\n",
                        " If the error occurs in interpolation method 9, please define xllcorner, yllcorner and "
                        "cellsize in the x-, y- and z header rows of the input file for interpolation");
        double** mask = foreign.mask ? foreign.mask : domain;
        for (int r = 1; r <= rows; ++r) {
            const double* maskRow = mask ? mask[r] : nullptr;
            for (int c = 1; c <= cols; ++c) {
                // The field is stored column after column: with 3 rows, the cell in row 1 and
                // column 2 is element (2 - 1) * 3 + 0 = 3.
                const double v = values[static_cast<std::size_t>(c - 1) * rows + (r - 1)];
                const bool masked = maskRow && !ValidZoneCell(maskRow[c], model.nodata);
                // Cells outside the mask have no value as missing ones do.
                grid[r][c] = masked ? missing : v;
            }
        }
        return;
    }
    // Resampling needs at least one cell and a positive cell size. The negated comparison also
    // refuses NaN.
    if (rows < 1 || cols < 1 || !(cellsize > 0))
        ReportFatal(writer, kReadCode, "FATAL: the netCDF field ", name, " has no cells or no cell size (", cols,
                    " columns, ", rows, " rows, cell size ", cellsize, ")");
    GridBuffer source(writer, rows, cols, kFileNodata);
    double** field = source.Rows();
    for (int c = 1; c <= cols; ++c)
        for (int r = 1; r <= rows; ++r) {
            const double v = values[static_cast<std::size_t>(c - 1) * rows + (r - 1)];
            field[r][c] = IsFileNodata(v, missing) ? kFileNodata : v;
        }
    // The coordinates of the program's netCDF files are cell edges, and the
    // resampling works between cell centres: the corner is the coordinate.
    ResampleGrid(field, 1, cols, 1, rows, xll, yll, cellsize, model.xll, model.yll, model.cellsize, grid, 1,
                 model.ncols, 1, model.nrows, foreign.mask);
}

// Sets resampled, lets the reader for the format fill the grid, and then clears the cells without
// a value. The test in that last pass has to fit the way the grid was read, so a new way of
// reading needs its own mark there.
void GridFileReader::ReadWholeGrid(double** grid, ForeignRaster& foreign, const GifMapping& gif,
                                   NetcdfGridReader* netcdf, double** domain, std::vector<char>* holes) {
    // A netCDF field is copied in place only while all three references are 9999; setting a single
    // one is enough to have it resampled. GIF is named separately because TestGeometry reports the
    // model geometry for it.
    resampled = format == GridFormat::Gif || !modelGeometry ||
                (format == GridFormat::Netcdf &&
                 !(foreign.xll == 9999 && foreign.yll == 9999 && foreign.cellsize == 9999));
    switch (format) {
        case GridFormat::Gif:
            ReadGif(grid, foreign, gif);
            break;
        case GridFormat::Netcdf:
            ReadNetcdf(grid, foreign, netcdf, domain);
            break;
        default:
            if (modelGeometry)
                ReadModelGrid(grid);
            else
                ReadForeignGrid(grid, foreign.mask);
    }
    // Each way of reading leaves its own mark where the file has no value:
    // resampling (and the mapping of GIF values) -9999 or a mask's no-data
    // value below it, a netCDF field its missing value, a grid read cell by
    // cell the file's no-data value, whatever number that is.
    if (holes) holes->assign(static_cast<std::size_t>(model.nrows) * static_cast<std::size_t>(model.ncols), 0);
    // The comparison is <= because a mask's no-data value may lie below -9999. The in-place
    // branches test for the declared value alone, so lower numbers survive there.
    if (resampled) {
        ClearCellsWithoutValue(grid, 1, model.nrows, [](double v) { return v <= kFileNodata; }, holes);
    } else if (format == GridFormat::Netcdf) {
        const double missing = netcdfMissing;
        ClearCellsWithoutValue(grid, 1, model.nrows, [missing](double v) { return IsFileNodata(v, missing); }, holes);
    } else {
        const double fileNodata = header[kHeaderNodata];
        ClearCellsWithoutValue(grid, 1, model.nrows, [fileNodata](double v) { return IsFileNodata(v, fileNodata); },
                               holes);
    }
}

// For a netCDF address the message shows the whole address, as Open has put it into name.
void GridFileReader::Close() {
    if (!file.Close()) ReportFatal(writer, kCloseCode, "FATAL: error closing grid ", name);
}

}  // namespace fluvor
