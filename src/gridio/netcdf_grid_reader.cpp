#include "gridio/netcdf_grid_reader.h"

#include <charconv>
#include <cmath>
#include <exception>
#include <limits>
#include <string_view>

#include <netcdf>

#include "framework/diag_writer.h"
#include "gridio/netcdf_variable_names.h"

namespace fluvor {

namespace {

constexpr int kReadFailedCode = 26;
constexpr int kTooManyFilesCode = 1100;
// Cell size reported when the file gives none and a single row leaves nothing
// to measure it by.
constexpr double kSingleRowCellsize = 10.0;

// An input name taken apart: "file<variable>step", or a plain file name.
struct Address {
    std::string file;
    std::string variable;
    std::string step;
    bool hasVariable = false;
};

Address SplitAddress(const std::string& text) {
    const auto open = text.find('<');
    if (open != std::string::npos && open > 0) {
        const auto close = text.find('>', open + 1);
        if (close != std::string::npos)
            return {text.substr(0, open), text.substr(open + 1, close - open - 1), text.substr(close + 1), true};
    }
    return {text, {}, {}, false};
}

// The step of an address must be a whole number: a typing error would otherwise
// read record 0 without a word.
bool ParseStep(std::string_view text, int& step) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return false;
    text = text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
    if (text.front() == '+') text.remove_prefix(1);
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), step);
    return error == std::errc() && end == text.data() + text.size();
}

bool Contains(const std::string& name, std::string_view part) { return name.find(part) != std::string::npos; }

bool IsCoordinateName(const std::string& name) { return name == "x" || name == "y" || name == "t"; }

// Where the grid's rows, columns and records sit in a variable.
struct Layout {
    int rows = 0;
    int cols = 0;
    int steps = 0;
    bool columnsFirst = false;  // stored as (t, x, y) rather than (t, y, x)
};

enum class DimRole { none, x, y, t };

// A dimension's role by the letters of its name, "x" before "y" before "t".
DimRole RoleOf(const std::string& name) {
    if (Contains(name, "x")) return DimRole::x;
    if (Contains(name, "y")) return DimRole::y;
    if (Contains(name, "t")) return DimRole::t;
    return DimRole::none;
}

// A variable fits when it has exactly a record dimension followed by one column
// and one row dimension, each holding at least one cell; anything else would
// leave the grid's size undefined.
bool MatchLayout(const netCDF::NcVar& var, Layout& layout, std::string& found) {
    const auto dims = var.getDims();
    for (std::size_t i = 0; i < dims.size(); ++i)
        found += (i ? ", " : "") + dims[i].getName() + " (" + std::to_string(dims[i].getSize()) + ")";
    if (dims.size() != 3 || RoleOf(dims[0].getName()) != DimRole::t) return false;
    const DimRole second = RoleOf(dims[1].getName());
    const DimRole third = RoleOf(dims[2].getName());
    if (!((second == DimRole::x && third == DimRole::y) || (second == DimRole::y && third == DimRole::x)))
        return false;
    constexpr auto kMaxCount = static_cast<std::size_t>(std::numeric_limits<int>::max());
    const std::size_t xSize = dims[second == DimRole::x ? 1 : 2].getSize();
    const std::size_t ySize = dims[second == DimRole::x ? 2 : 1].getSize();
    const std::size_t tSize = dims[0].getSize();
    if (xSize < 1 || ySize < 1 || xSize > kMaxCount || ySize > kMaxCount || tSize > kMaxCount ||
        xSize > kMaxCount / ySize)
        return false;
    layout.cols = static_cast<int>(xSize);
    layout.rows = static_cast<int>(ySize);
    layout.steps = static_cast<int>(tSize);
    layout.columnsFirst = second == DimRole::x;
    return true;
}

// The attributes that turn stored numbers into values.
struct Packing {
    double scale = 1.0;
    double offset = 0.0;
    double cellsize = -1.0;
    bool hasCellsize = false;
    double missing = 0.0;
    bool hasMissing = false;
    double fill = 0.0;
    bool hasFill = false;
};

Packing ReadPacking(const netCDF::NcFile& file, const netCDF::NcVar& var) {
    Packing p;
    const int count = var.getAttCount();
    for (int i = 0; i < count; ++i) {
        const netCDF::NcVarAtt att(file, var, i);
        const nc_type type = att.getType().getId();
        // A text attribute cannot carry a number; notes such as
        // "missing_value_comment" are passed over.
        if (type == NC_CHAR || type == NC_STRING || att.getAttLength() < 1) continue;
        const std::string name = att.getName();
        double* target = nullptr;
        bool* given = nullptr;
        if (Contains(name, "scale_factor")) {
            target = &p.scale;
        } else if (Contains(name, "add_offset")) {
            target = &p.offset;
        } else if (Contains(name, "missing_value")) {
            target = &p.missing;
            given = &p.hasMissing;
        } else if (Contains(name, "default_cellsize")) {
            target = &p.cellsize;
            given = &p.hasCellsize;
        } else if (name == "_FillValue") {
            target = &p.fill;
            given = &p.hasFill;
        }
        if (!target) continue;
        std::vector<double> values(att.getAttLength());
        att.getValues(values.data());
        *target = values[0];
        if (given) *given = true;
    }
    return p;
}

// Whether a stored value equals a missing value given as double; compared in the
// stored type, so that a float field matches a double attribute it was meant to.
template <typename T>
struct MissingTest {
    MissingTest(bool given, double value) {
        active = given && std::abs(value) <= static_cast<double>(std::numeric_limits<T>::max());
        stored = active ? static_cast<T>(value) : T{};
    }
    bool Matches(T v) const { return active && v == stored; }
    bool active = false;
    T stored{};
};

// Puts a record into column order (west to east, each column north to south),
// scaling every value except missing ones.
template <typename T>
void Arrange(const std::vector<T>& raw, std::vector<double>& out, const Layout& layout, bool reverseRows,
             const Packing& p, double missingOut) {
    const MissingTest<T> missing(p.hasMissing, p.missing);
    const MissingTest<T> fill(p.hasFill, p.fill);
    const std::size_t rows = static_cast<std::size_t>(layout.rows);
    const std::size_t cols = static_cast<std::size_t>(layout.cols);
    for (std::size_t c = 0; c < cols; ++c) {
        double* column = out.data() + c * rows;
        for (std::size_t k = 0; k < rows; ++k) {
            const std::size_t r = reverseRows ? rows - 1 - k : k;
            const T v = layout.columnsFirst ? raw[c * rows + r] : raw[r * cols + c];
            column[k] = (missing.Matches(v) || fill.Matches(v)) ? missingOut
                                                                 : static_cast<double>(v) * p.scale + p.offset;
        }
    }
}

// The library gives each variable a chunk cache of a fixed size (16 MiB by
// default). A record in chunks larger than that passes by the cache, so a
// record read again is decompressed again, and the cost per cell jumps once
// records outgrow it; the cache of a variable therefore holds a whole record.
// Resizing a cache drops what it holds: each variable is sized once.
void HoldWholeRecords(const netCDF::NcVar& var, std::size_t recordBytes) {
    std::size_t bytes = 0, slots = 0;
    float preemption = 0;
    if (nc_get_var_chunk_cache(var.getParentGroup().getId(), var.getId(), &bytes, &slots, &preemption) != NC_NOERR ||
        bytes >= recordBytes)
        return;
    // Room for the record plus a part of the next one; a failure (a file
    // without chunks) leaves the library's cache as it is.
    nc_set_var_chunk_cache(var.getParentGroup().getId(), var.getId(), recordBytes + recordBytes / 4, slots,
                           preemption);
}

template <typename T>
void ReadRecord(const netCDF::NcVar& var, int timeIndex, const Layout& layout, bool reverseRows, const Packing& p,
                double missingOut, std::vector<T>& raw, std::vector<double>& values) {
    const auto rows = static_cast<std::size_t>(layout.rows);
    const auto cols = static_cast<std::size_t>(layout.cols);
    const std::vector<std::size_t> start{static_cast<std::size_t>(timeIndex), 0, 0};
    const std::vector<std::size_t> count{1, layout.columnsFirst ? cols : rows, layout.columnsFirst ? rows : cols};
    raw.resize(rows * cols);
    var.getVar(start, count, raw.data());
    values.resize(rows * cols);
    Arrange(raw, values, layout, reverseRows, p, missingOut);
}

}  // namespace

NetcdfGridReader::NetcdfGridReader(DiagWriter* writerIn) : writer(writerIn) {}

NetcdfGridReader::~NetcdfGridReader() = default;

netCDF::NcFile& NetcdfGridReader::OpenFile(const std::string& fileName) {
    auto it = openFiles.find(fileName);
    if (it == openFiles.end()) {
        if (openFiles.size() >= static_cast<std::size_t>(kMaxOpenFiles)) {
            *writer << "FATAL: more than " << kMaxOpenFiles
                    << " different netCDF files can not be hold open at the same time. If you read time series of "
                       "input grids from netCDF, please put all the single nc files into one large file or into "
                       "some groups of files"
                    << "[end-entry]";
            throw kTooManyFilesCode;
        }
        auto file = std::make_unique<netCDF::NcFile>(fileName, netCDF::NcFile::read);
        it = openFiles.emplace(fileName, std::move(file)).first;
    }
    currentFile = it->second.get();
    return *currentFile;
}

void NetcdfGridReader::Close(const std::string& address) {
    const std::string file = SplitAddress(address).file;
    const auto it = openFiles.find(file);
    if (it == openFiles.end()) return;
    if (currentFile == it->second.get()) currentFile = nullptr;
    openFiles.erase(it);
    recordCaches.erase(file);
}

void NetcdfGridReader::ReadGrid(std::vector<double>& values, const std::string& address, int& rows, int& cols,
                                double& xll, double& yll, double& cellsize, double& missingValue, int& timeSteps,
                                int timeIndex) {
    // A file this read opened is closed again when the read fails, whichever
    // way it fails: a file that cannot be read is not held for the rest of
    // the run.
    const std::size_t filesBefore = openFiles.size();
    std::string openedFile;
    struct ReleaseOnFailure {
        NetcdfGridReader& reader;
        const std::size_t& filesBefore;
        std::string& file;
        bool succeeded = false;
        ~ReleaseOnFailure() {
            if (succeeded || reader.openFiles.size() == filesBefore) return;
            if (reader.currentFile == reader.openFiles[file].get()) reader.currentFile = nullptr;
            reader.openFiles.erase(file);
            reader.recordCaches.erase(file);
        }
    } release{*this, filesBefore, openedFile};
    try {
        const Address a = SplitAddress(address);
        if (a.hasVariable && !ParseStep(a.step, timeIndex)) {
            *writer << "FATAL: the time step \"" << a.step << "\" of the netCDF address \"" << address
                    << "\" is not a whole number." << "[end-entry]";
            throw kReadFailedCode;
        }
        openedFile = a.file;
        const netCDF::NcFile& file = OpenFile(a.file);

        std::string name;
        netCDF::NcVar var;
        if (a.hasVariable) {
            name = a.variable;
            var = file.getVar(name);
        } else {
            name = NcVariableName(a.file);
            var = file.getVar(name);
            if (var.isNull()) var = file.getVar(NcVariableNameNoDots(a.file));
            if (var.isNull()) {
                *writer << "INFO: netcdf input file names should be provided as filename<varname>timestep (example: "
                           "\"temperature.nc<tair>12\")."
                        << "[end-entry]";
                // File order, not name order: the first field the file defines.
                const int count = file.getVarCount();
                for (int id = 0; id < count && var.isNull(); ++id) {
                    const netCDF::NcVar candidate(file, id);
                    if (!IsCoordinateName(candidate.getName())) var = candidate;
                }
            }
        }
        if (var.isNull()) {
            *writer << "FATAL: cannot find variable \"" << name << "\" in file \"" << address
                    << "\" for reading from netCDF." << "[end-entry]";
            throw kReadFailedCode;
        }
        name = var.getName();

        Layout layout;
        std::string found;
        if (!MatchLayout(var, layout, found)) {
            *writer << "FATAL: cannot match the dimensions of variable \"" << name << "\" in netCDF file \""
                    << address << "\": a time dimension followed by an x and a y dimension (names containing "
                    << "\"t\", \"x\" and \"y\"), each not empty, are needed; the variable has " << found << "."
                    << "[end-entry]";
            throw kReadFailedCode;
        }
        if (timeIndex < 0 || timeIndex >= layout.steps) {
            *writer << "FATAL: time step " << timeIndex << " is outside the " << layout.steps
                    << " time steps of variable \"" << name << "\" in netCDF file \"" << address << "\"."
                    << "[end-entry]";
            throw kReadFailedCode;
        }

        const Packing packing = ReadPacking(file, var);

        // Coordinates are whole numbers to the model; each must run along its own
        // dimension, else its first or last value says nothing about the grid.
        auto coordinate = [&](const char* coordName, int length) {
            std::vector<double> v;
            const netCDF::NcVar cv = file.getVar(coordName);
            if (cv.isNull()) return v;
            if (cv.getDimCount() != 1 || cv.getDim(0).getSize() != static_cast<std::size_t>(length)) {
                *writer << "FATAL: cannot match the dimensions of variable \"" << name << "\" in netCDF file \""
                        << address << "\": the coordinate variable \"" << coordName << "\" does not hold "
                        << length << " values." << "[end-entry]";
                throw kReadFailedCode;
            }
            v.resize(static_cast<std::size_t>(length));
            cv.getVar(v.data());
            return v;
        };

        double newCellsize = packing.hasCellsize ? packing.cellsize : -1.0;
        double newYll = yll;
        bool reverseRows = true;
        // The rows' order by the coordinates as stored: cut to whole numbers,
        // those of a grid in degrees would all be alike.
        const std::vector<double> rawY = coordinate("y", layout.rows);
        std::vector<double> y = rawY;
        for (double& value : y) value = std::trunc(value);
        if (!y.empty()) {
            const bool northFirst = y.size() >= 2 && rawY[1] < rawY[0];
            const double step = y.size() >= 2 ? (northFirst ? y[0] - y[1] : y[1] - y[0]) : kSingleRowCellsize;
            newYll = northFirst ? y.back() : y.front();
            if (!packing.hasCellsize) newCellsize = step;
            reverseRows = !northFirst;
        }
        const std::vector<double> x = coordinate("x", layout.cols);

        if (recordCaches[a.file].insert(var.getId()).second) {
            const std::size_t valueBytes = var.getType().getId() == NC_DOUBLE ? sizeof(double) : sizeof(float);
            HoldWholeRecords(var, static_cast<std::size_t>(layout.rows) * static_cast<std::size_t>(layout.cols) *
                                      valueBytes);
        }

        const double missingOut = packing.hasMissing ? packing.missing : packing.hasFill ? packing.fill : missingValue;
        if (var.getType().getId() == NC_DOUBLE)
            ReadRecord<double>(var, timeIndex, layout, reverseRows, packing, missingOut, storedDoubles, values);
        else
            ReadRecord<float>(var, timeIndex, layout, reverseRows, packing, missingOut, storedFloats, values);

        rows = layout.rows;
        cols = layout.cols;
        timeSteps = layout.steps;
        yll = newYll;
        if (!x.empty()) xll = std::trunc(x.front());
        cellsize = newCellsize;
        missingValue = missingOut;
        release.succeeded = true;
    } catch (const std::exception& e) {
        *writer << "FATAL: exception occured when reading from netCDF file " << address
                << ". Internal message is: " << std::string(e.what()) << "[end-entry]";
        throw kReadFailedCode;
    }
}

}  // namespace fluvor
