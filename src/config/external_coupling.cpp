// The external coupling of the configuration: the settings of
// [ExternalCoupling], the exchange grids and statistics bound to internal
// ones, the partner's grids read at the start of a coupling period, and the
// sums, means and dated copies written for the partner at its end.
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <exception>
#include <fstream>
#include <sstream>

#include "config/defaultini.h"
#include "framework/missing_value.h"
#include "gridio/prefix_directory.h"
#include "parallel/process.h"

namespace fluvor {

namespace {

// These codes are thrown as plain ints, so a handler for std::exception, such as the one in
// ReadCouplingGrids, lets them pass.
constexpr int kOpenError = 14;
constexpr int kLineError = 10;
constexpr int kReadGridMissing = 1003;
constexpr int kWriteGridMissing = 1004;
constexpr int kStatisticMissing = 1005;
constexpr int kPartnerFileError = 1001;
constexpr int kRenameError = 1002;
constexpr std::size_t kMaxWriteCode = 49;
constexpr std::size_t kNameTextShown = 150;
constexpr const char* kPossibleReason =
    "\npossible reason: parameter missing or a linefeed \nbefore the end of the parameter block";

// Write codes are compared with case. "Mean" and "Sum" must match whole, while SumTotal needs only
// its beginning to match, so "SumTotal_D" is a SumTotal and not a Sum. A code that fits none of
// them makes the current values go out unaccumulated.
bool IsMean(const std::string& code) { return code == "Mean"; }
bool IsSum(const std::string& code) { return code == "Sum"; }
bool IsSumTotal(const std::string& code) { return code.rfind("SumTotal", 0) == 0; }
bool Accumulates(const std::string& code) { return IsMean(code) || IsSum(code) || IsSumTotal(code); }
// The letters after "SumTotal_" choose the dated copies: "SumTotal_DMY" passes the daily, monthly
// and yearly tests, "SumTotal_MY" the last two, and plain "SumTotal" none.
bool DailyCopy(const std::string& code) { return code.rfind("SumTotal_D", 0) == 0; }
bool MonthlyCopy(const std::string& code) {
    return code.rfind("SumTotal_M", 0) == 0 || code.rfind("SumTotal_DM", 0) == 0;
}
bool YearlyCopy(const std::string& code) {
    return code == "SumTotal_Y" || code == "SumTotal_MY" || code.rfind("SumTotal_DMY", 0) == 0;
}

// Directory part (up to and including the last '/') and file part of a name.
std::pair<std::string, std::string> SplitPath(const std::string& name) {
    // "out/gw.grd" gives "out/" and "gw.grd". The slash stays with the directory, so the two parts
    // can be joined again without adding one.
    const auto slash = name.rfind('/');
    if (slash == std::string::npos) return {"", name};
    return {name.substr(0, slash + 1), name.substr(slash + 1)};
}

// sum + value, or no-data when either is missing: a cell the internal grid
// leaves without a value in one step has no sum for the period.
double AddAmount(double sum, double value, double nodata) {
    return IsMissingValue(sum, nodata) || IsMissingValue(value, nodata) ? nodata : sum + value;
}

// Without a dot, find returns npos and substr keeps the whole part.
std::string UpToFirstDot(const std::string& part) { return part.substr(0, part.find('.')); }

// Busy-waits until the processor clock has advanced by ticks.
void WaitClockTicks(std::clock_t ticks) {
    // The ticks are those of std::clock, CLOCKS_PER_SEC to the second, so the length of the wait
    // depends on the platform.
    const std::clock_t start = std::clock();
    while (std::clock() - start < ticks) {
    }
}

}  // namespace

void defaultini::CouplingStep() { GetCouplingParameters(); }

// Does not return: the callers go on to use the scanned values and rely on the throw to keep an
// incomplete line out of the lists.
void defaultini::CouplingLineError(const char* what) {
    WriteEntry("FATAL: -----------------error------------\n", what, name, kPossibleReason, "[end-entry]");
    throw kLineError;
}

// Reads the section strictly in the order of its lines, so the order of the reads here is the file
// format. The lists are appended to, not replaced; ReleaseCoupling empties them. The names read
// here are only text until BindCouplingGrids ties them to grids and statistics.
void defaultini::GetCouplingParameters() {
    if (!controlFile.Open(controlFilePath)) {
        WriteEntry("FATAL: error opening ", controlFilePath, "[end-entry]");
        throw kOpenError;
    }
    // Without the section, or with mode 0 below, the remaining settings keep the values they had.
    if (!FindSection("[ExternalCoupling]", false)) return;
    CouplingSettings& c = coupling;
    ReadValue(controlFile, "%d", &c.mode, "Coupling mode ", scratch2);
    if (c.mode == 0) return;
    ReadValue(controlFile, "%s", &c.semaphoreFileName, "name of the semaphore file ", scratch2);
    long interval = 0;
    ReadValue(controlFile, "%ld", &interval, "wait interval for scanning for external grids ", scratch2);
    c.waitInterval = interval;
    // The letter must stand in the first column of its line.
    std::string line;
    controlFile.ReadRestOfLine(line);
    // An empty line becomes '\0', which the test below refuses like any other character outside
    // the five letters.
    c.period = line.empty() ? '\0' : line[0];
    if (std::string("IHDMY").find(c.period) == std::string::npos || c.period == '\0')
        CouplingLineError("error reading Coupling Mode (I, H, D, M or Y) for external gw table grid ");
    ReadValue(controlFile, "%d", &c.externalTimestep, "the external model's timestep in minutes ", scratch2);

    int count = 0;
    ReadValue(controlFile, "%d", &count, "number external grids (to read)", scratch2);
    // A count of zero or less leaves the list empty. The lines are taken one at a time, so too
    // large a count ends at the first line that does not fit.
    for (int k = 0; k < count; ++k) {
        CouplingReadGrid g;
        if (controlFile.Scan("%s%s%d%d", {&g.externalName, &g.internalName, &g.fillCode, &g.renameCode}) != 4)
            CouplingLineError("error reading external (read) grid name/entity/fill code/rename code ");
        // Drops whatever follows the four values, so that the next scan starts on a new line.
        controlFile.ReadRestOfLine(scratch2);
        c.readGrids.push_back(std::move(g));
    }
    ReadValue(controlFile, "%d", &count, "number external grids (to write)", scratch2);
    for (int k = 0; k < count; ++k) {
        CouplingWriteGrid g;
        // A write code longer than kMaxWriteCode is refused, not cut, since a shortened code could
        // select another kind of output.
        if (controlFile.Scan("%s%s%s", {&g.externalName, &g.internalName, &g.writeCode}) != 3 ||
            g.writeCode.size() > kMaxWriteCode)
            CouplingLineError("error reading external (write) grid name/entity/Writecode");
        controlFile.ReadRestOfLine(scratch2);
        c.writeGrids.push_back(std::move(g));
    }
    ReadValue(controlFile, "%d", &count, "number external Stats (to write)", scratch2);
    for (int k = 0; k < count; ++k) {
        CouplingStatistic s;
        if (controlFile.Scan("%s%s%s", {&s.fileName, &s.internalName, &s.writeCode}) != 3 ||
            s.writeCode.size() > kMaxWriteCode)
            CouplingLineError("error reading external (write) Statfile name/entity/writecode");
        controlFile.ReadRestOfLine(scratch2);
        c.statistics.push_back(std::move(s));
    }
    ReadValue(controlFile, "%s", &c.informFileName, "semaphore file name for informing the external model ",
              scratch2);
    ReadValue(controlFile, "%s", &c.informContent, "semaphore Content for informing the external model ", scratch2);

    // Dated copies of two grids whose names agree up to the first '.' would
    // overwrite each other: the later one gets its number added.
    for (std::size_t k = 0; k < c.writeGrids.size(); ++k) {
        CouplingWriteGrid& g = c.writeGrids[k];
        const auto [dir, part] = SplitPath(g.externalName);
        // Each grid gets its plain file part first; only SumTotal grids go on to the comparison,
        // because only they have dated copies.
        g.datedPart = part;
        if (!IsSumTotal(g.writeCode)) continue;
        // Only earlier grids are compared, so the first of a clashing group keeps its name. The
        // first clash settles the new name and ends the search, which gives one warning per
        // renamed grid.
        for (std::size_t i = 0; i < k; ++i) {
            const CouplingWriteGrid& other = c.writeGrids[i];
            if (!IsSumTotal(other.writeCode)) continue;
            const auto [otherDir, otherPart] = SplitPath(other.externalName);
            if (otherDir != dir || UpToFirstDot(otherPart) != UpToFirstDot(part)) continue;
            const auto dot = part.find('.');
            // With "out/gw.grd" as grid 1 and "out/gw.asc" as grid 2, the second gets "gw-2.asc".
            // The number is the position among all write grids, and a name without a dot gets it
            // at its end.
            g.datedPart = part.substr(0, dot) + "-" + std::to_string(k + 1) +
                          (dot == std::string::npos ? "" : part.substr(dot));
            WriteEntry("WARNING: the dated copies of the coupling grid ", g.externalName,
                       " would have the names of those of ", other.externalName, "; they are named with ",
                       g.datedPart, " instead", "[end-entry]");
            break;
        }
    }
}

// Goes by the names from the control file alone, so it can answer before the grids are bound but
// not before GetCouplingParameters has run.
bool defaultini::HasExternalGroundwaterTable() const {
    for (const CouplingReadGrid& g : coupling.readGrids)
        if (g.internalName == "GWTableExtern") return true;
    return false;
}

// Tells whether this process sums the cell: it must lie within the column range of its row, if
// there is one, and in a zone. With several processes and a region grid, it must also carry this
// process's number, so that no two processes count the same cell. Without a zone grid no cell
// counts.
bool defaultini::CouplingCounts(int row, int col) const {
    if (rowColumnRange != nullptr && (col < rowColumnRange[row].firstColumn || col > rowColumnRange[row].lastColumn))
        return false;
    if (zoneGrid == nullptr || zoneGrid[row][col] == nodata) return false;
    return mpiRegions == nullptr || parallel::size() < 2 || mpiRegions[row][col] == processNumber;
}

// Turns the names of the settings into pointers, so the internal grids must already be allocated
// and must stay where they are while the coupling runs. Reading, summing and writing all use these
// pointers and row limits without testing them again, which is why a name that is not found ends
// the run here.
void defaultini::BindCouplingGrids(StatisticsRegistryEntry* registry, int registryCount) {
    if (coupling.mode == 0) return;
    // Index 0 means not found; mpiRegions then stays as it was, and CouplingCounts skips the
    // region test if it is null.
    if (const int index = FindGrid("MPIRegions", true)) mpiRegions = (*gridTable)[index].grid;
    // A name found on a stack has no grid and is refused below.
    for (CouplingReadGrid& g : coupling.readGrids) {
        const int index = FindGrid(g.internalName, false);
        if (index == 0 || (*gridTable)[index].grid == nullptr) {
            WriteEntry("FATAL: -----------------error------------\nerror looking for internal grid to read from ",
                       g.externalName, ", with internal name \"", g.internalName,
                       "\"\npossible reason: internal name of the grid is wrong (case sensitive!)", "[end-entry]");
            throw kReadGridMissing;
        }
        const GridEntry& e = (*gridTable)[index];
        g.grid = e.grid;
        // Models keep some grids for their own rows alone (the soil model's
        // GWTableExtern): there are no rows beside them to fill.
        g.withHalo = e.firstRow < firstOwnRow || e.lastRow > lastOwnRow;
    }
    int firstRow = 0;
    int lastRow = 0;
    LoadingRows(firstRow, lastRow);
    for (CouplingWriteGrid& g : coupling.writeGrids) {
        const int index = FindGrid(g.internalName, false);
        if (index == 0 || (*gridTable)[index].grid == nullptr) {
            WriteEntry("FATAL: -----------------error------------\nerror looking for internal grid to write to ",
                       g.externalName, " with internal name \"", g.internalName,
                       "\"\npossible reason: internal name of the grid is wrong (case sensitive!)", "[end-entry]");
            throw kWriteGridMissing;
        }
        const GridEntry& e = (*gridTable)[index];
        g.grid = e.grid;
        // The rows of this process that the internal grid holds. A grid held
        // whole on every process has rows the accumulation grid (and the zone
        // grid) does not have; none of their cells belongs to this process.
        g.firstRow = std::max<long>({1, e.firstRow, firstRow});
        // If this process loads rows 41 to 60 and the internal grid holds 1 to 100, the limits are
        // 41 and 60. Where the ranges do not overlap, firstRow exceeds lastRow and the loops over
        // the rows do nothing.
        g.lastRow = std::min<long>({nrows, e.lastRow, lastRow});
        // Allocated over the loading rows, not over the narrower g.firstRow to g.lastRow;
        // ReleaseCoupling frees it with the same bounds. An accumulation that already exists is
        // kept with its sums.
        if (Accumulates(g.writeCode) && g.accumulation == nullptr)
            g.accumulation = ZoneMaskedGrid(firstRow, lastRow, 0.0);
    }
    // Statistics are bound, summed and written by process 0 alone.
    if (processNumber != 0) return;
    for (CouplingStatistic& s : coupling.statistics) {
        bool found = false;
        for (int i = 0; i < registryCount && registry != nullptr && registry[i].InUse(); ++i) {
            std::string text = registry[i].nameText ? registry[i].nameText : "";
            // Names in the control file are read as single words, so a statistic called "ground
            // water" is asked for as "ground_water".
            for (char& ch : text)
                if (ch == ' ') ch = '_';
            // A part of the text is enough, and the first entry that holds it wins: "flow" would
            // also match an earlier "inflow". Names in the control file must be distinctive enough
            // for that.
            if (text.find(s.internalName) == std::string::npos) continue;
            // The entry is copied, so pointing it to an accumulator of its own leaves the
            // registry's entry unchanged.
            s.entry = registry[i];
            s.accumulator.assign(static_cast<std::size_t>(s.entry.valueSlots) + 1, 0.0);
            // The pointer refers to the vector's storage and is therefore taken after assign,
            // which may reallocate; the vector must not be resized while the entry is in use.
            s.entry.accumulator = s.accumulator.data();
            found = true;
            break;
        }
        if (!found) {
            WriteEntry("FATAL: -----------------error------------\nerror looking for zonal statistic with internal "
                       "name \"",
                       s.internalName, "\"\npossible reason: name of the statistic entity is wrong (case sensitive!)",
                       "[end-entry]");
            throw kStatisticMissing;
        }
    }
}

// Every process reads the grids, but only process 0 touches the files afterwards. It removes the
// semaphore last, after all grids of the list have been read and renamed or deleted. The date
// serves only to name the files that are kept.
void defaultini::ReadCouplingGrids(long year, long month, long day, long hour) {
    for (CouplingReadGrid& g : coupling.readGrids) {
        try {
            ReadGridFile(g.externalName, g.grid, g.fillCode, false, true, 0, false, false, false, g.withHalo);
        } catch (const std::exception&) {
            WriteEntry("FATAL: error reading external grid ", g.externalName, "[end-entry]");
            throw kPartnerFileError;
        }
        if (processNumber != 0) continue;
        // What is renamed or deleted is the file just read, which the reader
        // looked for under InitialStateDirectory.
        std::string path = g.externalName;
        PrefixDirectory(InitialStateDirectory, path);
        // Code 1 keeps the file under a dated name, code 0 deletes it, and any other code leaves
        // it in place.
        if (g.renameCode == 1) {
            char kept[2600];
            // "gw.grd" read for hour 12 of 7 May 2003 becomes "gw.grd_2003_05_07_12_" followed by
            // the clock count. A name too long for the buffer is cut, not written beyond it.
            std::snprintf(kept, sizeof kept, "%s_%.4ld_%.2ld_%.2ld_%.2ld_%ld", path.c_str(), year, month, day, hour,
                          static_cast<long>(std::clock()));
            if (std::rename(path.c_str(), kept) != 0) {
                WriteEntry("FATAL: error renaming external grid ", path, " nach ", kept, "[end-entry]");
                throw kRenameError;
            }
        } else if (g.renameCode == 0) {
            if (std::remove(path.c_str()) != 0) {
                WriteEntry("FATAL: error deleting external grid ", path, "[end-entry]");
                throw kRenameError;
            }
        }
    }
    if (processNumber != 0) return;
    const char* semaphore = coupling.semaphoreFileName.c_str();
    // The semaphore's name is used as given, without InitialStateDirectory. A failed removal is
    // tried once more after a short wait before it ends the run.
    if (std::remove(semaphore) != 0) {
        WaitClockTicks(100);
        if (std::remove(semaphore) != 0) {
            WriteEntry("FATAL: error deleting semaphore file ", coupling.semaphoreFileName, "[end-entry]");
            throw kPartnerFileError;
        }
    }
}

// Adds one step that does not end the period. WriteCouplingOutput adds the values of its own step,
// so calling both for the same step would count it twice.
void defaultini::AccumulateCouplingSums() {
    for (CouplingWriteGrid& g : coupling.writeGrids) {
        if (!IsMean(g.writeCode) && !IsSum(g.writeCode)) continue;
        for (int row = static_cast<int>(g.firstRow); row <= g.lastRow; ++row)
            for (int col = 1; col <= ncols; ++col)
                if (CouplingCounts(row, col))
                    g.accumulation[row][col] = AddAmount(g.accumulation[row][col], g.grid[row][col], nodata);
    }
    if (processNumber == 0)
        for (CouplingStatistic& s : coupling.statistics) {
            if (!Accumulates(s.writeCode) || s.entry.accumulator == nullptr) continue;
            // Slot 0 is left out; the values start at index 1, here as in WriteCouplingStatistics.
            for (std::int64_t i = 1; i < s.entry.valueSlots; ++i) s.entry.accumulator[i] += s.entry.currentValues[i];
        }
    // Counted on every process, since each one divides its own cells by the number of steps.
    ++coupling.stepCount;
}

// Closes a coupling period: adds the last step, turns sums into means where asked, writes the
// grids and then the statistics, and starts the next period. WriteGatheredGrid is called on every
// process, the statistics are left to process 0.
void defaultini::WriteCouplingOutput(long hour, long day, long month, long year, int, int dayEnded, int monthEnded,
                                     int yearEnded) {
    // The closing step is counted before the division, so after three calls of
    // AccumulateCouplingSums the divisor is 4, and it is 1 when there was none.
    ++coupling.stepCount;
    const double steps = coupling.stepCount;
    for (CouplingWriteGrid& g : coupling.writeGrids) {
        if (!Accumulates(g.writeCode)) {
            WriteGatheredGrid(g.externalName, g.grid);
            continue;
        }
        const bool mean = IsMean(g.writeCode);
        for (int row = static_cast<int>(g.firstRow); row <= g.lastRow; ++row)
            for (int col = 1; col <= ncols; ++col) {
                if (!CouplingCounts(row, col)) continue;
                const double sum = AddAmount(g.accumulation[row][col], g.grid[row][col], nodata);
                // No-data must not be divided: -9999 over 3 steps would become -3333 and pass for
                // a value.
                g.accumulation[row][col] = mean && !IsMissingValue(sum, nodata) ? sum / steps : sum;
            }
        WriteGatheredGrid(g.externalName, g.accumulation);
        if (IsSumTotal(g.writeCode)) {
            const std::string dir = SplitPath(g.externalName).first;
            char dated[2800];
            // The three tests are independent, so at the end of a year one "SumTotal_DMY" grid
            // gets a daily, a monthly and a yearly copy. For "out/gw.grd" the daily one is
            // "out/SumTotal_EndOf_Day_2003_12_31_gw.grd".
            if (dayEnded && DailyCopy(g.writeCode)) {
                std::snprintf(dated, sizeof dated, "%sSumTotal_EndOf_Day_%.04d_%.02d_%.02d_%s", dir.c_str(),
                              static_cast<int>(year), static_cast<int>(month), static_cast<int>(day),
                              g.datedPart.c_str());
                WriteGatheredGrid(dated, g.accumulation);
            }
            if (monthEnded && MonthlyCopy(g.writeCode)) {
                std::snprintf(dated, sizeof dated, "%sSumTotal_EndOf_Month_%.04d_%.02d_%s", dir.c_str(),
                              static_cast<int>(year), static_cast<int>(month), g.datedPart.c_str());
                WriteGatheredGrid(dated, g.accumulation);
            }
            if (yearEnded && YearlyCopy(g.writeCode)) {
                std::snprintf(dated, sizeof dated, "%sSumTotal_EndOf_Year_%.04d_%s", dir.c_str(),
                              static_cast<int>(year), g.datedPart.c_str());
                WriteGatheredGrid(dated, g.accumulation);
            }
        }
        // Means and sums start again from 0 once written, with no-data in the cells that do not
        // count here. A SumTotal is not reset and runs on through the following periods.
        if (mean || IsSum(g.writeCode))
            for (int row = static_cast<int>(g.firstRow); row <= g.lastRow; ++row)
                for (int col = 1; col <= ncols; ++col)
                    g.accumulation[row][col] = CouplingCounts(row, col) ? 0.0 : nodata;
    }
    if (processNumber == 0) WriteCouplingStatistics(hour, day, month, year, steps);
    coupling.stepCount = 0;
}

// Overwrites one text file per statistic with the values of this period, one line per zone. The
// current step is added here, as for the grids, so steps must already include it.
void defaultini::WriteCouplingStatistics(long hour, long day, long month, long year, double steps) {
    char text[64];
    for (CouplingStatistic& s : coupling.statistics) {
        StatisticsRegistryEntry& e = s.entry;
        std::ofstream out(s.fileName, std::ios::trunc);
        if (!out) {
            WriteEntry("ERROR: cannot write the coupling statistics file ", s.fileName, "[end-entry]");
            continue;
        }
        std::snprintf(text, sizeof text, "date: %04ld-%02ld-%02ld\nhour: %02ldh\n", year, month, day, hour);
        out << text;
        std::string nameText = e.nameText ? e.nameText : "";
        if (nameText.size() > kNameTextShown) nameText = nameText.substr(0, kNameTextShown) + "...";
        out << nameText << "; " << zoneCount << " zones" << '\n';
        double total = 0;
        for (std::int64_t i = 1; i < e.valueSlots; ++i) {
            // Stays the value of the current step when the write code asks for no accumulation.
            double value = e.currentValues[i];
            if (IsSum(s.writeCode)) {
                e.accumulator[i] += e.currentValues[i];
                value = e.accumulator[i];
                e.accumulator[i] = 0;
            } else if (IsSumTotal(s.writeCode)) {
                e.accumulator[i] += e.currentValues[i];
                value = e.accumulator[i];
            } else if (IsMean(s.writeCode)) {
                e.accumulator[i] += e.currentValues[i];
                value = e.accumulator[i] / steps;
                e.accumulator[i] = 0;
            }
            // Weights each zone by its area share: values 4 and 8 with shares 0.25 and 0.75 give 1
            // + 6 = 7.
            total += e.areaShares[i] * value;
            out << static_cast<long long>(e.zoneCodes[i]) << '\t' << value << '\n';
        }
        // The leading tab leaves the zone code empty and puts the total in the value column.
        out << '\t' << total << '\n';
        // Output is buffered, so a full disk may show only when it is flushed; the error is logged
        // and the run goes on.
        if (!out.flush())
            WriteEntry("ERROR: cannot write the coupling statistics file ", s.fileName, "[end-entry]");
    }
}

// Frees only the accumulation grids; the internal grids were merely pointed to. LoadingRows must
// still give the rows used at allocation, because free_matrix gets its bounds from them.
void defaultini::ReleaseCoupling() {
    int firstRow = 0;
    int lastRow = 0;
    LoadingRows(firstRow, lastRow);
    for (CouplingWriteGrid& g : coupling.writeGrids)
        if (g.accumulation) free_matrix(g.accumulation, firstRow, lastRow, 1, ncols);
    // Clears the lists and the step count too, so that reading the section again does not append
    // to old entries.
    coupling = CouplingSettings{};
}

}  // namespace fluvor
