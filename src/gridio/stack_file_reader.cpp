/*
 * Reads a stack file (ascii, float32, float64 or netCDF) into the model's memory after checking
 * that it fits the model's grid. Open resolves the name, recognises the format from the file's
 * first bytes and settles lastLevel, so a caller can size the stack before ReadWholeStack fills
 * it. The header array serves the ascii and binary formats, while a netCDF stack is judged by the
 * measures its reader returns with level 0. The ascii path reads on from where the header ended,
 * whereas the binary path seeks to its rows. Failures are reported with the file's name and, for
 * cell values, the place where reading stopped.
 */
#include "gridio/stack_file_reader.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "framework/state_file_draft.h"
#include "gridio/cell_value_check.h"
#include "gridio/grid_file_reader.h"
#include "gridio/grid_io_report.h"
#include "gridio/netcdf_grid_reader.h"
#include "gridio/netcdf_variable_names.h"
#include "gridio/prefix_directory.h"

namespace fluvor {

namespace {

constexpr int kOpenCode = 21;
constexpr int kReadCode = 22;
constexpr int kCloseCode = 23;
constexpr int kGeometryCode = 24;

// The last count characters of text (all of it when shorter).
std::string LastCharacters(const std::string& text, std::size_t count) {
    return text.size() > count ? text.substr(text.size() - count) : text;
}

}  // namespace

// A reader passed in stays the caller's and must outlive this object, whose destructor still uses
// it. Without one, ownNetcdf holds a private reader, so netcdf is not null after construction.
StackFileReader::StackFileReader(DiagWriter* writerIn, const GridGeometry& modelIn, std::string moduleNameIn,
                                 std::string domainFileNameIn, NetcdfGridReader* netcdfIn)
    : writer(writerIn),
      model(modelIn),
      moduleName(std::move(moduleNameIn)),
      domainFileName(std::move(domainFileNameIn)),
      netcdf(netcdfIn) {
    if (!netcdf) {
        ownNetcdf = std::make_unique<NetcdfGridReader>(writer);
        netcdf = ownNetcdf.get();
    }
}

// A netCDF stack stays open from its first level to its last; a stack that
// is refused or not read to its end is let go here.
StackFileReader::~StackFileReader() {
    if (format == GridFormat::Netcdf) netcdf->Close(name);
}

// The steps depend on each other: Detect fills format and header, lastLevel comes from the header,
// and CheckLevelCount needs both. From here on name is the resolved file, which the messages and
// the netCDF reader use.
void StackFileReader::Open(const std::string& nameIn, const std::string& directory) {
    name = nameIn;
    PrefixDirectory(directory, name);
    name = FileOrItsNetcdfCopy(name);
    // A file of a state not wholly in place is refused before it is read,
    // also where only its draft is there.
    NoteStateFileRead(name);
    if (!file.Open(name)) ReportFatal(writer, kOpenCode, "FATAL: error opening ", name);
    ReportEntry(writer, "reading ", name, " for ", moduleName, "...");
    Detect();
    // The netCDF reader works by name, so the plain file is let go first. lastLevel is then set
    // from the number of levels found, not from the header.
    if (format == GridFormat::Netcdf) {
        file.Close();
        TestNetcdfGeometry();
        return;
    }
    // Limited before the cast, since a double outside the range of int has no defined conversion.
    // The upper limit leaves room for lastLevel + 1. A NaN falls through min and max to -1, which
    // CheckLevelCount refuses, as it does any negative value; 3.7 becomes 3.
    lastLevel = static_cast<int>(std::max(-1.0, std::min(std::floor(header[kHeaderLast]), 2147483646.0)));
    TestGeometry();
    CheckLevelCount();
}

// Tries the text signatures first, then the no-data field of a binary header as float64 and as
// float32, and last the model's own no-data value in both widths. Each new attempt rewinds,
// because the one before has moved the file position.
void StackFileReader::Detect() {
    header.fill(0);
    // The sixth character stays zero, so the five bytes read form a terminated string.
    char text[6] = {};
    file.ReadBytes(text, 5);
    const std::size_t length = std::strlen(text);
    if (length > 2 && (std::strncmp(text + 1, "HDF", 3) == 0 || std::strncmp(text, "CDF", 3) == 0)) {
        format = GridFormat::Netcdf;
        // Stands in for a header the file does not have in this form; TestNetcdfGeometry compares
        // the netcdf fields instead.
        header = HeaderOf(model);
        return;
    }
    if (std::strcmp(text, "stack") == 0) {
        format = GridFormat::Ascii;
        // ReadAsciiHeader reads the first keyword again together with its number.
        file.Rewind();
        ReadAsciiHeader();
        return;
    }
    file.Rewind();
    const std::size_t doubles = file.ReadValues(header.data(), 12);
    if (doubles == 12 && header[kHeaderNodata] == kFileNodata) {
        format = GridFormat::Float64;
        return;
    }
    // A float32 stack of a few cells is shorter than a float64 header: the
    // float32 test is made whenever the float64 one fails.
    file.Rewind();
    float floats[12];
    const std::size_t singles = file.ReadValues(floats, 12);
    const auto takeFloats = [&] {
        format = GridFormat::Float32;
        for (int i = 0; i < 12; ++i) header[static_cast<std::size_t>(i)] = floats[i];
    };
    if (singles == 12 && floats[kHeaderNodata] == static_cast<float>(kFileNodata)) {
        takeFloats();
        return;
    }
    // The program's own binary stacks of a run whose no-data value is another.
    if (doubles == 12 && WrittenWithModelNodata(header.data(), model)) {
        format = GridFormat::Float64;
        return;
    }
    if (singles == 12 && WrittenWithModelNodata(floats, model)) {
        takeFloats();
        return;
    }
    // A file too short for either header is a read error, one long enough but without a known mark
    // is an unknown format. A 60-byte file holds 12 floats but just 7 doubles, so it gets the
    // second message.
    if (file.ReadFailed() || (doubles < 12 && singles < 12)) ReportFatal(writer, kReadCode, "FATAL: error reading from ", name);
    ReportFatal(writer, kReadCode,
                "FATAL: Error: could not recognize file format (ascii, single float or double float) for stack ",
                name);
}

// Takes 12 pairs of word and number. The words are not compared with anything: the position of a
// pair decides which header field it fills.
void StackFileReader::ReadAsciiHeader() {
    std::string keyword;
    for (int j = 0; j < 12; ++j)
        if (!file.ReadWord(keyword) || !file.ReadNumber(header[static_cast<std::size_t>(j)]))
            ReportFatal(writer, kReadCode, "FATAL: error reading ascii value #", j + 1, " from ", name);
}

void StackFileReader::TestGeometry() {
    // A float32 header holds the no-data value rounded, so the model's value is rounded the same
    // way first; -9999.9, for example, has no exact float32 form. A NaN in a compared field equals
    // nothing and is refused.
    const bool same = std::floor(header[kHeaderNcols]) == model.ncols &&
                      std::floor(header[kHeaderNrows]) == model.nrows &&
                      SameCorner(header[kHeaderXll], model.xll, model.cellsize, format) &&
                      SameCorner(header[kHeaderYll], model.yll, model.cellsize, format) &&
                      SameCellsize(header[kHeaderCellsize], model.cellsize, format) &&
                      header[kHeaderNodata] == (format == GridFormat::Float32
                                                    ? static_cast<double>(static_cast<float>(model.nodata))
                                                    : model.nodata);
    if (same) return;
    ReportEntry(writer, "FATAL: ", name, " has not the specified grid measures (in ", moduleName, ")\n",
                LastCharacters(domainFileName, 35), " ", LastCharacters(name, 35), "\n", model.ncols, " ",
                ExactText(header[kHeaderNcols]), "\n", model.nrows, " ", ExactText(header[kHeaderNrows]), "\n",
                ExactText(model.xll), " ", ExactText(header[kHeaderXll]), "\n", ExactText(model.yll), " ",
                ExactText(header[kHeaderYll]), "\n", ExactText(model.cellsize), " ",
                ExactText(header[kHeaderCellsize]), "\n", ExactText(model.nodata), " ",
                ExactText(header[kHeaderNodata]));
    // The file is closed before the throw, and a failing close is reported with its own code
    // instead.
    if (!file.Close()) ReportFatal(writer, kCloseCode, "FATAL: error closing stack (1) ", name);
    throw kGeometryCode;
}

void StackFileReader::CheckLevelCount() {
    if (lastLevel < 0)
        ReportFatal(writer, kReadCode, "FATAL: the number of levels in the header of ", name, " is not valid (",
                    header[kHeaderLast], ")");
    // Memory for the levels is sought only when the file can hold them.
    const long long size = file.Size();
    // Without a known size the check is skipped, and a short file shows up while its rows are
    // read.
    if (size < 0) return;
    // Computed in double, because the product of columns, levels and rows may exceed an int.
    const double rowValues = static_cast<double>(model.ncols) * (lastLevel + 1.0);
    if (format == GridFormat::Ascii) {
        // Each value takes at least one character, and a separator stands between two, so n values
        // need 2n - 1 bytes: 20 bytes hold at most 10. The header's text is left out of the
        // estimate. With too many values, the counting pass below finds the cell at which they
        // end.
        if (rowValues * model.nrows <= (static_cast<double>(size) + 1) / 2) return;
        ReadAsciiRows(nullptr);
        return;
    }
    const double rowBytes = rowValues * ValueBytes(format);
    const double available = static_cast<double>(size) - 12.0 * ValueBytes(format);
    if (rowBytes * model.nrows <= available) return;
    // First row that is not complete. With float32, 10 columns and 3 levels a row takes 120 bytes;
    // a file of 1000 bytes has 952 after the header, so 7 rows are whole and row 8 is named.
    const int row = static_cast<int>(std::floor(available / rowBytes)) + 1;
    ReportFatal(writer, kReadCode, format == GridFormat::Float32 ? "FATAL: error reading float stack "
                                                                 : "FATAL: error reading double stack ",
                name, "at row ", row);
}

// The measures are set to the model's before each call, so nothing left by one level's read
// carries over to the next. The number of levels is kept from level 0 alone.
void StackFileReader::ReadNetcdfLevel(int level, std::vector<double>& values) {
    int steps = 0;
    netcdfXll = model.xll;
    netcdfYll = model.yll;
    netcdfCellsize = model.cellsize;
    netcdfMissing = model.nodata;
    netcdf->ReadGrid(values, name, netcdfRows, netcdfCols, netcdfXll, netcdfYll, netcdfCellsize, netcdfMissing,
                     steps, level);
    if (level == 0) netcdfLevels = steps;
}

// Level 0 is read whole to learn the measures, and its values stay in netcdfLevel0 so that
// ReadWholeStack need not read them again. The missing value is not compared, since
// CopyNetcdfLevel translates it.
void StackFileReader::TestNetcdfGeometry() {
    ReadNetcdfLevel(0, netcdfLevel0);
    lastLevel = netcdfLevels - 1;
    const bool same = netcdfCols == model.ncols && netcdfRows == model.nrows &&
                      SameCorner(netcdfXll, model.xll, model.cellsize, format) &&
                      SameCorner(netcdfYll, model.yll, model.cellsize, format) &&
                      netcdfCellsize == model.cellsize &&
                      netcdfLevels >= 1;
    if (same) return;
    ReportFatal(writer, kGeometryCode, "FATAL: \nError: ", name, " has not the specified stack measures (in ",
                moduleName, ")\n", LastCharacters(domainFileName, 125), " <--vs.--> ", LastCharacters(name, 125),
                "\n expected ncols: ", model.ncols, " <-> read from stack: ", netcdfCols,
                "\n expected nrows: ", model.nrows, " <-> read from stack: ", netcdfRows,
                "\n expected xll:   ", ExactText(model.xll), " <-> read from stack: ", ExactText(netcdfXll),
                "\n expected yll:   ", ExactText(model.yll), " <-> read from stack: ", ExactText(netcdfYll),
                "\n expected cs:", ExactText(model.cellsize), " <-> read from stack: ", ExactText(netcdfCellsize),
                "\n expected levels:", lastLevel, " <-> read from stack: ", lastLevel + 1,
                "\n\n netCDF stacks that are not meteorologic input data must still match the model domain "
                "structure as given by the first grid and the soil table");
}

void StackFileReader::CopyNetcdfLevel(double*** stack, int level, const std::vector<double>& values) const {
    for (int r = 1; r <= model.nrows; ++r)
        for (int c = 1; c <= model.ncols; ++c) {
            // The values lie column after column: with 3 rows, row 2 of column 3 is at 2 * 3 + 1 =
            // 7. This relies on the rows and columns having matched the model's.
            const double v = values[static_cast<std::size_t>(c - 1) * model.nrows + (r - 1)];
            stack[r][c][level] = IsFileNodata(v, netcdfMissing) ? model.nodata : v;
        }
}

// Reads from the current position, which must be just behind the header, with the level running
// fastest, then the cell, then the row.
void StackFileReader::ReadAsciiRows(double*** stack) {
    // Without a stack the values are only counted, to find where the file ends.
    double scratch = 0;
    for (int r = 1; r <= model.nrows; ++r)
        for (int c = 1; c <= model.ncols; ++c)
            for (int k = 0; k <= lastLevel; ++k) {
                double& value = stack ? stack[r][c][k] : scratch;
                if (!file.ReadNumber(value))
                    ReportFatal(writer, kReadCode, "FATAL: error reading ascii stack ", name, "at row ", r,
                                ", column ", c, ", level ", k);
                if (!std::isfinite(value))
                    ReportNonFiniteCell(writer, "FATAL: error reading ascii stack ", name, r, c, k,
                                        file.LastNumberText());
            }
}

void StackFileReader::ReadBinaryRows(double*** stack, int fromRow, int toRow) {
    const int bytes = ValueBytes(format);
    const auto count = static_cast<std::size_t>(model.ncols) * static_cast<std::size_t>(lastLevel + 1);
    const char* failure =
        format == GridFormat::Float32 ? "FATAL: error reading float stack " : "FATAL: error reading double stack ";
    // Counted in 64 bits, as offsets in large stacks exceed an int. Row 3 of a float32 stack with
    // 10 columns and 3 levels starts at (12 + 2 * 30) * 4 = 288.
    if (!file.Seek((12LL + static_cast<long long>(fromRow - 1) * static_cast<long long>(count)) * bytes))
        ReportFatal(writer, kReadCode, failure, name, "at row ", fromRow);
    if (format == GridFormat::Float32) floatRow.resize(count);
    for (int r = fromRow; r <= toRow; ++r) {
        // The levels of cells 1..ncols of a row lie one after another from cell
        // 1, level 0, as in the file.
        double* row = stack[r][1];
        if (format == GridFormat::Float64) {
            if (file.ReadValues(row, count) != count) ReportFatal(writer, kReadCode, failure, name, "at row ", r);
        } else {
            if (file.ReadValues(floatRow.data(), count) != count)
                ReportFatal(writer, kReadCode, failure, name, "at row ", r);
            for (std::size_t i = 0; i < count; ++i) row[i] = floatRow[i];
        }
        // A float32 stack holds the model's no-data value rounded to float32.
        const double fileNodata = header[kHeaderNodata];
        // Exact comparison works because header and cells were widened from the same float32
        // value. It comes before the test for finite values, so a cell is judged by what the model
        // will see.
        if (fileNodata != model.nodata)
            for (std::size_t i = 0; i < count; ++i)
                if (row[i] == fileNodata) row[i] = model.nodata;
        const std::size_t levels = static_cast<std::size_t>(lastLevel + 1);
        const std::size_t i = FirstNonFinite(row, count);
        // Turns the flat index back into a cell and a level: with 3 levels, i = 7 is cell 3, level
        // 1.
        if (i < count)
            ReportNonFiniteCell(writer, failure, name, r, static_cast<int>(i / levels) + 1, static_cast<int>(i % levels),
                                row[i]);
    }
}

// Needs a successful Open and a stack of nrows rows, ncols cells and lastLevel + 1 levels.
void StackFileReader::ReadWholeStack(double*** stack) {
    switch (format) {
        case GridFormat::Netcdf: {
            CopyNetcdfLevel(stack, 0, netcdfLevel0);
            // Frees the memory of level 0 before the other levels are read, so a netCDF stack can
            // be read whole just once per Open.
            netcdfLevel0 = {};
            std::vector<double> values;
            for (int k = 1; k <= lastLevel; ++k) {
                ReadNetcdfLevel(k, values);
                CopyNetcdfLevel(stack, k, values);
            }
            netcdf->Close(name);
            return;
        }
        case GridFormat::Ascii:
            ReadAsciiRows(stack);
            return;
        default:
            ReadBinaryRows(stack, 1, model.nrows);
    }
}

// Closes the plain file, with the caller's text put before the name on failure. The netCDF reader
// is closed by ReadWholeStack or the destructor.
void StackFileReader::Close(const char* failure) {
    if (!file.Close()) ReportFatal(writer, kCloseCode, failure, name);
}

}  // namespace fluvor
