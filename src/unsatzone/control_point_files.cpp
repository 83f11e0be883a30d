// The control point's detail files: rows of the one followed cell, held in
// memory and appended to their files in batches (when a buffer is full, when
// the statistics are flushed and at the end of the run), so that following a
// cell costs one file open per two megabytes of rows rather than one per step.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "framework/ctrl_c_shield.h"
#include "framework/whole_rows.h"
#include "unsatzone/column_inner_step.h"
#include "unsatzone/soil_column_workspace.h"
#include "unsatzone/unsatzonmodellklasse.h"

namespace fluvor {

namespace {

constexpr int kPointAppendError = 65;
constexpr int kPointCreateError = 62;
// Upper bound for the memory of one detail file's buffered rows. MakeTemperaturePointFile divides
// it by the bytes of a row to get the row capacity.
constexpr std::int64_t kPointBufferBytes = 2097152;

}  // namespace

bool unsatzonmodellklasse::HeatPointFileOn() const { return HeatOn() && heat.method > 0; }

// A control row of 0 or less means that no cell is followed. The row tests come first so that the
// region grid is read only for a row this process owns; without a region grid the row alone
// decides.
bool unsatzonmodellklasse::FollowsControlCell() const {
    return controlRow > 0 && controlRow >= firstOwnRow && controlRow <= lastOwnRow &&
           (mpiRegions == nullptr || mpiRegions[controlRow][controlColumn] == processNumber);
}

// With both unit grids present the answer is false even where this process owns the control cell.
bool unsatzonmodellklasse::SolverGivesControlRows() const {
    const bool unitMode = hruGrid != nullptr && masterHruGrid != nullptr;
    return !unitMode && FollowsControlCell();
}

// Appends one row to each of the three solver files for a step without solver results. The factor
// 0 turns the fluxes into zeros, so one array can stand for all four. The other members of rest
// stay null: whatever AppendSolverPointRows comes to read from its arrays must also be set here.
void unsatzonmodellklasse::AppendRestingSolverPointRows(int r, int c, SoilColumnWorkspace& w) {
    w.Clear();
    InnerStepArrays rest{};
    rest.q = rest.qi = rest.qt = rest.qe = w[SoilColumnWorkspace::kFlux];
    AppendSolverPointRows(r, c, rest, 0);
}

// Copies valuesPerRow numbers, slot 0 included, so the caller's array must be at least that long.
// It does not test the capacity; AppendStatePointRows does that once the rows of a step are in.
void unsatzonmodellklasse::AppendPointRow(PointFile& p, const double* values) {
    const auto slots = static_cast<std::size_t>(p.valuesPerRow);
    if (p.values.empty()) {
        p.values.reserve(static_cast<std::size_t>(p.capacity) * slots);
        p.dates.reserve(static_cast<std::size_t>(p.capacity) * 5);
    }
    // Five date parts are stored per row although only four are printed; WritePointFile steps
    // through them with the same stride of 5.
    p.dates.insert(p.dates.end(), pointDate, pointDate + 5);
    p.values.insert(p.values.end(), values, values + slots);
    ++p.rowCount;
}

// Prints slots first..last of each buffered row behind its date. A last of 0 stands for the number
// of soil layers; a file whose slots are not layers must pass its own last slot. An empty buffer
// returns at once, so repeated calls add nothing.
void unsatzonmodellklasse::WritePointFile(PointFile& p, int first, int last) {
    if (p.rowCount == 0) return;
    CtrlCShield shield;
    WriteEntry("write ", p.fileName, "[end-entry]");
    const int to = last == 0 ? layerCount : last;
    const auto slots = static_cast<std::size_t>(p.valuesPerRow);
    RowText text;
    for (std::int64_t i = 0; i < p.rowCount; ++i) {
        const std::int64_t* d = &p.dates[static_cast<std::size_t>(i) * 5];
        text.Printf("%ld\t%ld\t%ld\t%ld", static_cast<long>(d[0]), static_cast<long>(d[1]), static_cast<long>(d[2]),
                    static_cast<long>(d[3]));
        const double* v = &p.values[static_cast<std::size_t>(i) * slots];
        for (int k = first; k <= to; ++k) text.Printf("\t%g", v[k]);
        text.Put('\n');
    }
    AppendPointRows(p.fileName, text.Text());
    WriteEntry("(", static_cast<std::int64_t>(layerCount + 4) * p.rowCount * 8, " of ", kPointBufferBytes,
               " buffer-bytes)", "[end-entry]");
    // The buffer is emptied only after the append has returned. Clearing keeps the vectors'
    // memory, so the next batch fills the same storage.
    p.rowCount = 0;
    p.dates.clear();
    p.values.clear();
}

void unsatzonmodellklasse::AppendPointRows(const std::string& fileName, std::string_view rows) {
    // Rows that did not reach the disk must not be reported as written.
    AppendWholeRows(writer, fileName, rows,
                    {"FATAL: \nerror opening file ", kPointAppendError, "FATAL: \nerror writing file ", kPointAppendError});
}

// Builds the rows of three files from one scratch row, which must therefore hold the widest of
// them. Fluxes are multiplied by f; grids are taken as they are, and an absent one gives nodata so
// that the columns keep their places.
void unsatzonmodellklasse::AppendSolverPointRows(int r, int c, const InnerStepArrays& a, double f) {
    const int N = layerCount;
    std::vector<double> row(static_cast<std::size_t>(std::max(pointFiles[kPointOther].valuesPerRow, N + 1)), 0.0);
    const auto at = [&](const OwnedGrid& g) { return g.grid ? g.grid[r][c] : nodata; };
    const auto of = [&](double** g) { return g ? g[r][c] : nodata; };
    const auto layer = [&](const std::vector<double**>& grids, int l) {
        return static_cast<std::size_t>(l) < grids.size() ? of(grids[static_cast<std::size_t>(l)]) : nodata;
    };
    // Fluxes count positive upward, so the one at index 0 is turned round. Subtracting from 0.0
    // rather than negating keeps a zero flux from being printed as -0. The two fixed nodata
    // entries hold their columns open.
    const double other[18] = {at(directflow),   at(interflow),       at(baseflow),
                              0.0 - a.q[0] * f, nodata,              nodata,
                              at(groundwaterRecharge), at(capillaryUprise), at(percolation),
                              at(macroporeInfiltration), at(drainageFlow), at(pondingStorage),
                              at(infiltrationExcess), at(groundwaterDistance), at(groundwaterLevel),
                              at(rootGrid),     of(albedo),          of(evaporationResistance)};
    for (int k = 0; k < 18; ++k) row[static_cast<std::size_t>(k) + 1] = other[k];
    // Each land use layer takes six slots after the 18 fixed ones: layer 1 fills 19 to 24, layer 2
    // fills 25 to 30. The row length of this file must thus be at least 19 + 6 * landuseLayers, 31
    // for two layers.
    for (int l = 1; l <= landuseLayers; ++l) {
        const double six[6] = {layer(leafAreaIndex, l),       layer(coverage, l),  layer(canopyResistance, l),
                               layer(interceptResistance, l), layer(rootDepth, l), layer(roughness, l)};
        for (int k = 0; k < 6; ++k) row[static_cast<std::size_t>(18 + 6 * (l - 1) + k + 1)] = six[k];
    }
    AppendPointRow(pointFiles[kPointOther], row.data());

    // Evaporation leaves from the layers near the surface; the file keeps it
    // in one value beside the transpiration per layer.
    double evaporation = 0;
    for (int l = 1; l <= N; ++l) evaporation += a.qe[l];
    row[0] = evaporation * f;
    for (int l = 1; l <= N; ++l) row[static_cast<std::size_t>(l)] = a.qt[l] * f;
    AppendPointRow(pointFiles[kPointEtr], row.data());
    // The scratch row still holds the evaporation sum in slot 0 from the row before.
    row[0] = 0;
    for (int l = 1; l <= N; ++l) row[static_cast<std::size_t>(l)] = a.qi[l] * f;
    AppendPointRow(pointFiles[kPointInterflow], row.data());
}

// Appends the state rows and then empties every full buffer, those of the solver files included.
// It therefore belongs after AppendSolverPointRows within a step.
void unsatzonmodellklasse::AppendStatePointRows() {
    if (!FollowsControlCell()) return;
    const int r = controlRow, c = controlColumn;
    struct Source {
        PointFile* file;
        double*** stack;
    };
    const Source sources[] = {{&pointFiles[kPointQbottom], qDown.stack},
                              {&pointFiles[kPointTheta], theta.stack},
                              {&pointFiles[kPointHhyd], hydraulicHeads.stack},
                              {&temperaturePoint, HeatPointFileOn() ? soilTemperature.stack : nullptr}};
    for (const Source& s : sources)
        if (s.stack) AppendPointRow(*s.file, s.stack[r][c]);
    for (const Source& s : sources)
        if (s.stack && s.file->rowCount >= s.file->capacity) WritePointFile(*s.file, 1, 0);
    // The transpiration file starts at slot 0, where the evaporation sum lies, and the file of
    // mixed values ends at its own last slot instead of the last layer.
    for (PointFileKind k : {kPointOther, kPointEtr, kPointInterflow}) {
        PointFile& p = pointFiles[k];
        if (p.rowCount >= p.capacity) WritePointFile(p, k == kPointEtr ? 0 : 1, k == kPointOther ? p.valuesPerRow - 1 : 0);
    }
}

void unsatzonmodellklasse::WriteAllPointFiles() {
    if (!FollowsControlCell()) return;
    for (PointFileKind k : {kPointQbottom, kPointTheta, kPointHhyd, kPointOther, kPointEtr, kPointInterflow}) {
        PointFile& p = pointFiles[k];
        WritePointFile(p, k == kPointEtr ? 0 : 1, k == kPointOther ? p.valuesPerRow - 1 : 0);
    }
    if (HeatPointFileOn()) WritePointFile(temperaturePoint, 1, 0);
}

// Opening with "w" discards an existing file, so this must come before the first batch of rows.
// Only the process that owns the control cell creates it.
void unsatzonmodellklasse::MakeTemperaturePointFile() {
    if (!HeatPointFileOn() || controlRow <= 0 || controlRow < firstOwnRow || controlRow > lastOwnRow) return;
    if (mpiRegions != nullptr && mpiRegions[controlRow][controlColumn] != processNumber) return;
    PointFile& p = temperaturePoint;
    p.fileName = heat.temperaturePointFile;
    std::string header = "YY\tMM\tDD\tHH\ttemper[" + std::to_string(controlRow) + "][" + std::to_string(controlColumn) + "]";
    for (int k = 1; k <= layerCount; ++k) header += "[" + std::to_string(k) + "]\t";
    std::FILE* file = std::fopen(p.fileName.c_str(), "w");
    const bool ok = file != nullptr && std::fputs((header + "\n").c_str(), file) >= 0;
    // Buffered text may fail to reach the disk only on closing, so the result of fclose counts as
    // well as that of fputs.
    const bool closed = file != nullptr && std::fclose(file) == 0;
    if (!ok || !closed) {
        WriteEntry("FATAL: error opening file for soil temperatures (single point details) \n-> check disk space or "
                   "user rights",
                   "[end-entry]");
        throw kPointCreateError;
    }
    p.rowCount = 0;
    p.valuesPerRow = layerCount + 1;
    // Eight bytes per layer value and 40 for the five date parts: 20 layers give 200 bytes and a
    // capacity of 10485 rows. A row larger than the whole buffer still gets a capacity of 1.
    const std::int64_t bytes = 8L * layerCount + 40;
    p.capacity = bytes > kPointBufferBytes ? 1 : kPointBufferBytes / bytes;
}

}  // namespace fluvor
