// The root zone of a continued run. Its moisture ("soil_storage") is a share
// of the usable field capacity ("available_soil_moisture"), so the water it
// holds depends on that capacity: a run that continues a state with another
// capacity (a calibration draw of the soil table's FCap, or a capacity
// derived over other root depths) would make or lose the difference. The
// storage file keeps the capacity the moisture is a share of, and the root
// depths a derived capacity was computed over.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "framework/grid_table.h"
#include "framework/state_file_section.h"
#include "gridio/prefix_directory.h"
#include "tables/soil_table_entry.h"
#include "topmodel/bodenmodellklasse.h"

namespace fluvor {

namespace {

constexpr int kStorageContentError = 71;
constexpr const char* kFieldCapacitySection = "[available_soil_moisture]";
constexpr const char* kRootDepthSection = "[available_soil_moisture_root_depth]";

}  // namespace

void bodenmodellklasse::WriteRootZoneState(std::FILE* f) const {
    std::fprintf(f, "\n%s\n", kFieldCapacitySection);
    WriteStateGridRows(f, fieldCapacity, firstOwnRow, lastOwnRow, ncols);
    if (!fieldCapacityRootDepth) return;
    std::fprintf(f, "\n%s\n", kRootDepthSection);
    WriteStateGridRows(f, fieldCapacityRootDepth, firstOwnRow, lastOwnRow, ncols);
}

void bodenmodellklasse::DeriveFieldCapacity(double** depths) {
    for (int r = firstOwnRow; r <= lastOwnRow; ++r) {
        const RowColumnRange range = rowColumnRange ? rowColumnRange[r] : RowColumnRange{1, ncols};
        for (int c = range.firstColumn; c <= range.lastColumn; ++c) {
            if (!HasZone(r, c)) continue;
            const SoilTableEntry& soil = soilTable[static_cast<std::size_t>(soilTypes[r][c])];
            fieldCapacity[r][c] = depths[r][c] > nodata ? soil.UsableFieldCapacity(depths[r][c]) : nodata;
        }
    }
    // The file the configuration wrote the derived grid to follows.
    const int index = GetGridIndex("available_soil_moisture");
    GridEntry& entry = (*gridTable)[index];
    const int ones = entry.writeOnes;
    entry.writeOnes = 1;
    WriteIntervalOutput(index, true, false);
    entry.writeOnes = ones;
}

void bodenmodellklasse::RefuseStateRootDepths(const std::string& path) const {
    // A cell whose root zone has a depth in this run must have one in the
    // state: from no depth (the no-data value) or a negative one the capacity
    // derived is none, and the moisture read would be moved to the drainage
    // storage while the root zone kept it too.
    for (int r = firstOwnRow; r <= lastOwnRow; ++r) {
        const RowColumnRange range = rowColumnRange ? rowColumnRange[r] : RowColumnRange{1, ncols};
        for (int c = range.firstColumn; c <= range.lastColumn; ++c) {
            const double depth = fieldCapacityRootDepth[r][c];
            if (!HasZone(r, c) || !(rootDepth[1][r][c] > nodata) || (std::isfinite(depth) && depth >= 0)) continue;
            char value[64];
            std::snprintf(value, sizeof value, "%.17g", depth);
            WriteEntry("FATAL: (soil model) error in storage file content reading ", kRootDepthSection, " in ", path,
                       ": ", value, " in row ", r, ", column ", c,
                       " is no root depth (metres, 0 or more), and the usable field capacity the root zone's "
                       "moisture read is a share of cannot be derived from it",
                       "[end-entry]");
            throw kStorageContentError;
        }
    }
}

void bodenmodellklasse::FitRootZoneToState(bool derived) {
    if (flowControl == 0) return;
    if (derived) {
        // The root depths of the run's first day, which the configuration
        // derived the capacity over.
        fieldCapacityRootDepth = NewGrid(nodata);
        for (int r = firstOwnRow; r <= lastOwnRow; ++r)
            for (int c = 1; c <= ncols; ++c)
                if (HasZone(r, c)) fieldCapacityRootDepth[r][c] = rootDepth[1][r][c];
    }
    if (readGrids != 1) return;

    std::string path = storageFileName;
    PrefixDirectory(InitialStateDirectory, path);
    std::FILE* section = OpenStateSection(path, kFieldCapacitySection);
    if (!section) {
        WriteEntry("INFO: no section ", kFieldCapacitySection, " in ", path,
                   ": the root zone's moisture read is a share of this run's usable field capacity", "[end-entry]");
        return;
    }
    struct Closer {
        std::FILE* f;
        ~Closer() {
            if (f) std::fclose(f);
        }
    } closer{section};
    // Cells outside the root zone's reach (no root depth) hold no capacity.
    const StateCellOwners anyValue{nullptr, processNumber, nodata};
    const auto unfit = [&](const char* what) {
        WriteEntry("FATAL: (soil model) error in storage file content reading ", what, " in ", path,
                   ": its values do not fit the rows and columns of this run", "[end-entry]");
        throw kStorageContentError;
    };
    double** stateCapacity = NewGrid(nodata);
    struct Release {
        bodenmodellklasse& model;
        double** grid;
        ~Release() { model.free_matrix(grid, model.firstOwnRow, model.lastOwnRow, 1, model.ncols); }
    } release{*this, stateCapacity};
    if (!ReadStateGridRows(section, stateCapacity, firstOwnRow, lastOwnRow, ncols, writer, kFieldCapacitySection,
                           path, anyValue))
        unfit(kFieldCapacitySection);
    if (derived) {
        // A state of a given capacity leaves this run's derivation as it is.
        if (std::FILE* depths = OpenStateSection(path, kRootDepthSection)) {
            const Closer depthsCloser{depths};
            if (!ReadStateGridRows(depths, fieldCapacityRootDepth, firstOwnRow, lastOwnRow, ncols, writer,
                                   kRootDepthSection, path, anyValue))
                unfit(kRootDepthSection);
            RefuseStateRootDepths(path);
            DeriveFieldCapacity(fieldCapacityRootDepth);
        }
    }
    // A moisture given afresh is a share of this run's capacity.
    if ((*gridTable)[GetGridIndex("soil_storage")].readCode < 1) return;

    long cells = 0;
    double area = 0, kept = 0, drained = 0;
    for (int r = firstOwnRow; r <= lastOwnRow; ++r) {
        const RowColumnRange range = rowColumnRange ? rowColumnRange[r] : RowColumnRange{1, ncols};
        for (int c = range.firstColumn; c <= range.lastColumn; ++c) {
            if (!HasZone(r, c)) continue;
            const double a = CellArea(r, c);
            area += a;
            const double before = stateCapacity[r][c], now = fieldCapacity[r][c];
            // Glacier and lake cells rest with a full root zone of any size.
            const bool resting = (iceFirn && IsGlacierCell(iceFirn[r][c], nodata)) ||
                                 (lakeCodes && static_cast<int>(lakeCodes[r][c]) != static_cast<int>(nodata));
            if (resting || before == now) continue;
            ++cells;
            const double water = before > 0 ? soilStorage[r][c] * before : 0.0;
            double spill = water;
            if (now > 0) {
                soilStorage[r][c] = water / now;
                spill = 0;
                if (soilStorage[r][c] > 1) {
                    spill = (soilStorage[r][c] - 1) * now;
                    soilStorage[r][c] = 1;
                }
                // What the evapotranspiration took since the last step, which
                // the next step refills, stays the same amount as far as the
                // root zone has room for it.
                SBold.data[r][c] = before > 0 ? std::min(1.0, SBold.data[r][c] * before / now) : soilStorage[r][c];
            }
            SUZ.data[r][c] += spill;
            kept += (water - spill) * a;
            drained += spill * a;
        }
    }
    if (cells == 0 || !(area > 0)) return;
    char amounts[200];
    std::snprintf(amounts, sizeof amounts,
                  "their root zones keep %.4f mm over the basin, %.4f mm that they cannot hold went to their drainage "
                  "storage",
                  kept / area, drained / area);
    WriteEntry("WARNING: in modul soil_model:\nthe root zone's moisture read (soil_storage) is a share of another usable "
               "field capacity (available_soil_moisture, ",
               derived ? "derived from the soil table's FCap" : "given", ") than this run's in ", cells, " cells: ",
               amounts, "[end-entry]");
}

}  // namespace fluvor
