// The runoff state of the surface routing in the storage content file: the
// flow-time queues of direct runoff and interflow and the outflows of the
// linear storages, so that water in transit to the outlets survives a
// restart. Values carry 17 significant digits: a restarted run continues
// exactly. Every process holds part of the queues; they are summed and
// written once by process 0, and on reading process 0 takes them back while
// the others start empty, so the sums stay the same.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "framework/state_file_draft.h"
#include "framework/state_file_section.h"
#include "framework/stored_number.h"
#include "gridio/prefix_directory.h"
#include "gridio/row_exchange.h"
#include "surface/surfaceroutingclass.h"

namespace fluvor {

namespace {

constexpr int kStorageContentError = 71;
constexpr int kWriteError = 18;
constexpr const char* kSection = "SurfaceRoutingModel";
constexpr const char* kNotInitialised =
    ". This means that the actual model run will not initialize the flow travel time zones for direct runoff and "
    "interflow, as it was before version 9.08.06.";

// Drops the rest of a line with its newline, so that the label behind the numbers is not parsed
// and the next read starts on a fresh line.
void SkipLine(std::FILE* f) {
    int ch;
    while ((ch = std::fgetc(f)) != EOF && ch != '\n') {
    }
}

}  // namespace

// Ends in a throw of kStorageContentError, so callers need no else branch after it. A stored value
// of NaN in the message means that no number could be read.
void surfaceroutingclass::StorageMismatch(const std::string& what, double current, double stored) {
    std::string path = storageContentFile;
    PrefixDirectory(InitialStateDirectory, path);
    WriteEntry("FATAL: error in storage file content reading ", what, " in ", path,
               ":\nvalue in actual control is:   ", current, "\nbut value in storage file is: ", stored,
               "\nFluvor throws...", "[end-entry]");
    throw kStorageContentError;
}

// Reads the next number from openStorageFile, which ReadStorageContent sets while it parses the
// records. The tolerance is relative to the stored value: stored 200 against 200.001 differs by
// 5e-6 and passes, against 200.01 by 5e-5 and throws. With a stored 0 the current value must be
// exactly 0.
void surfaceroutingclass::CheckStoredValue(double current, const std::string& what) {
    double stored = 0;
    if (openStorageFile == nullptr || !ReadStoredNumber(openStorageFile, stored, writer, what, storageContentFile))
        StorageMismatch(what, current, std::nan(""));
    const bool mismatch = stored != 0 ? std::fabs((stored - current) / stored) > 1e-5 : current != 0;
    if (mismatch) StorageMismatch(what, current, stored);
}

void surfaceroutingclass::ReadStorageContent(const std::optional<std::string>& fileName, int readFlag) {
    if (flowControl == 0 || !fileName) return;
    storageContentFile = *fileName;
    // The name is kept before this return because WriteStorageContent builds its output path from
    // it even when nothing is to be read.
    if (readFlag == 0 || readFlag == 2 || readFlag == 4) return;
    const std::size_t m = static_cast<std::size_t>(zoneCount);
    std::string path = storageContentFile;
    PrefixDirectory(InitialStateDirectory, path);
    // This gathers and scatters over the processes, so each must reach it before process 0 goes on
    // alone; it opens the file by itself and closes it again.
    ReadStoredVelocities(path);
    // Cleared are the three fields that WriteStorageContent sums; zonenwert and rel are written
    // from process 0 without summing and stay as they are.
    if (processNumber != 0) {
        // The stored records are process 0's: the others start empty.
        for (auto* component : {&zoneFZT_QD, &zoneFZT_QI})
            for (auto& queues : *component)
                for (std::size_t i = 1; i <= m && i < queues.size(); ++i)
                    for (int z = 1; z <= queues[i].ZoneCount(); ++z) queues[i][z].n = queues[i][z].sx = queues[i][z].RelCellSum = 0;
        return;
    }
    std::FILE* f = OpenStateFile(path);
    if (f == nullptr) {
        WriteEntry("WARNING: error opening storage content file ", path, kNotInitialised, "[end-entry]");
        return;
    }
    char line[2401];
    bool found = false;
    while (!found && std::fgets(line, sizeof line, f)) found = std::strstr(line, kSection) != nullptr;
    if (!found) {
        std::fclose(f);
        WriteEntry("WARNING: error locking for the section [", kSection, "] in ", path, kNotInitialised, "[end-entry]");
        return;
    }
    // CheckStoredValue reads through this member, so it is set back to null on both ways out,
    // before the file is closed.
    openStorageFile = f;
    try {
        const auto readInt = [&](const std::string& what, double current) {
            int v = 0;
            if (std::fscanf(f, "%d", &v) != 1) StorageMismatch(what, current, std::nan(""));
            return v;
        };
        if (const int v = readInt("number of subbasins", zoneCount); v != zoneCount)
            StorageMismatch("number of subbasins", zoneCount, v);
        SkipLine(f);
        if (const int v = readInt("number of tracers", tracerCount); v != tracerCount)
            StorageMismatch("number of tracers", tracerCount, v);
        SkipLine(f);
        // The runoff in transit is counted in steps: a state of another step
        // cannot continue (files written before the step was kept do not say).
        if (double step = 0; ReadOptionalStoredTimeStep(f, step, writer, path) && step != timeInterval)
            StorageMismatch("the time step in minutes", timeInterval, step);
        const auto readRecord = [&](FlowTimeZone& r, const char* what) {
            const int got =
                ReadStoredNumbers(f, {&r.n, &r.sx, &r.zonenwert, &r.rel, &r.RelCellSum}, writer, what, path);
            if (got != 5) StorageMismatch(what, 5, got);
            SkipLine(f);
        };
        // The nesting mirrors WriteStorageContent: tracer, sub-basin, flow-time zone with QD
        // before QI, then the two storage outflows. A change on one side needs the same change on
        // the other.
        for (int t = 0; t <= tracerCount; ++t) {
            if (const int v = readInt("actual tracers(0=runoff)", t); v != t)
                StorageMismatch("actual tracers(0=runoff)", t, v);
            SkipLine(f);
            const std::size_t ts = static_cast<std::size_t>(t);
            for (std::size_t i = 1; i <= m; ++i) {
                const int s = static_cast<int>(i);
                int zone = 0, zones = 0;
                if (std::fscanf(f, "%d%d", &zone, &zones) != 2 || zone != s) StorageMismatch("actual zone", s, zone);
                SkipLine(f);
                // Must come before the loop below, which uses the stored number of zones as index
                // limit for the queues.
                if (zones != maxzeit[i])
                    StorageMismatch("the number of flow-time zones (maxzeit) of sub-basin " + std::to_string(s) +
                                        ", which follows the time step and the flow times",
                                    maxzeit[i], zones);
                for (int z = 1; z <= zones; ++z) {
                    readRecord(zoneFZT_QD[ts][i][z], "number of fields for zonal statistics QD");
                    readRecord(zoneFZT_QI[ts][i][z], "number of fields for zonal statistics QI");
                }
                for (auto [store, what] : {std::pair{QDd, "QDd"}, std::pair{QIi, "QIi"}}) {
                    if (!ReadStoredNumber(f, store[t][s], writer, what, path))
                        StorageMismatch(what, store[t][s], std::nan(""));
                    SkipLine(f);
                }
            }
        }
    } catch (...) {
        // A throw from StorageMismatch lands here as well: the file is closed and the code passed
        // on to the caller.
        openStorageFile = nullptr;
        std::fclose(f);
        throw;
    }
    openStorageFile = nullptr;
    std::fclose(f);
}

// The summing and the gathering involve every process, so all have to call this with the same
// FlowPathMethod and queue sizes, though process 0 alone writes. Both are done before the other
// processes return.
void surfaceroutingclass::WriteStorageContent(bool append) {
    const std::size_t m = static_cast<std::size_t>(zoneCount);
    // n, sx and RelCellSum of every stored record summed over the processes
    // (the shares are the same on all).
    std::vector<double> sums;
    for (auto* component : {&zoneFZT_QD, &zoneFZT_QI})
        for (auto& queues : *component)
            for (std::size_t i = 1; i <= m; ++i)
                for (int z = 1; z <= queues[i].ZoneCount(); ++z)
                    sums.insert(sums.end(), {queues[i][z].n, queues[i][z].sx, queues[i][z].RelCellSum});
    MPISumOverProcesses(*this, sums.data(), static_cast<int>(sums.size()));
    // Every process takes part; process 0 gets the whole stack.
    double*** velocities = FlowPathMethod <= 4 ? MPIGatherStackCopy(*this, stackIndex[kVelocity]) : nullptr;
    // The destructor frees the gathered stack on each way out, including the early return just
    // below and an exception.
    struct StackCopy {
        surfaceroutingclass& owner;
        double*** stack;
        ~StackCopy() {
            if (stack != nullptr) owner.free_matrix3d(stack, 1, owner.nrows);
        }
    } velocityCopy{*this, velocities};
    if (processNumber != 0) return;
    // Unpacks in the loop order in which sums was filled, three values per record: zone 1 of the
    // first queue takes sums[0] to sums[2], zone 2 takes sums[3] to sums[5]. The printing below
    // then reads the totals from process 0's queues.
    std::size_t k = 0;
    for (auto* component : {&zoneFZT_QD, &zoneFZT_QI})
        for (auto& queues : *component)
            for (std::size_t i = 1; i <= m; ++i)
                for (int z = 1; z <= queues[i].ZoneCount(); ++z) {
                    queues[i][z].n = sums[k++];
                    queues[i][z].sx = sums[k++];
                    queues[i][z].RelCellSum = sums[k++];
                }
    std::string path = storageContentFile;
    PrefixDirectory(DefaultOutputDirectory, path);
    path = StateFileWritePath(path);
    std::FILE* f = std::fopen(path.c_str(), append ? "a" : "w");
    if (f == nullptr) WriteError(path, kWriteError);
    std::fprintf(f, "[%s]\n%d (number of subasins)\n%d (number of tracers)\n", kSection, zoneCount, tracerCount);
    WriteStoredTimeStep(f, timeInterval);
    for (int t = 0; t <= tracerCount; ++t) {
        std::fprintf(f, "%d (0=runoff, 1...9 = tracers)\n", t);
        const std::size_t ts = static_cast<std::size_t>(t);
        for (std::size_t i = 1; i <= m; ++i) {
            const int s = static_cast<int>(i);
            // The QD count also serves as index limit for the QI queue, so both queues of a
            // sub-basin need the same number of zones.
            const int zones = zoneFZT_QD[ts][i].ZoneCount();
            std::fprintf(f, "%d %d (zone %d and maxzeit)\n", s, zones, s);
            for (int z = 1; z <= zones; ++z)
                for (const auto& [queue, label] : {std::pair{&zoneFZT_QD[ts][i], "QD"}, std::pair{&zoneFZT_QI[ts][i], "QI"}}) {
                    const FlowTimeZone& r = (*queue)[z];
                    std::fprintf(f, "%.17g %.17g %.17g %.17g %.17g (zoneFZT_%s.n/.sx/.zonenwert/.rel/.RelCellSum)\n",
                                 r.n, r.sx, r.zonenwert, r.rel, r.RelCellSum, label);
                }
            std::fprintf(f, "%.17g (QDd[%d][%d])\n%.17g (QIi[%d][%d])\n", QDd[t][s], t, s, QIi[t][s], t, s);
        }
    }
    // The block goes last, since the record reader stops after the storage outflows and does not
    // look at it; ReadVelocityBlock finds it by its marker.
    if (velocities != nullptr) WriteStoredVelocities(f, velocities);
    std::fprintf(f, "\n");
    // The error flag must be read before fclose ends the stream. fclose flushes the buffer, so a
    // full disk may show up only there; it stands first in the condition so that the file is
    // closed even after an earlier failure.
    const bool failed = std::ferror(f) != 0;
    if (std::fclose(f) != 0 || failed) WriteError(path, kWriteError);
}

namespace {

// Written by WriteStoredVelocities and searched for by ReadVelocityBlock; with a different text,
// files already written would be treated as having no velocities.
constexpr const char* kVelocityBlock = "(cells with surface velocities)";

}  // namespace

void surfaceroutingclass::WriteStoredVelocities(std::FILE* f, double*** whole) const {
    // Only cells that move water: the others start from the first guess
    // either way.
    const auto moving = [&](int r, int c) {
        for (int d = 1; d <= 8; ++d)
            if (whole[r][c][d] > 0) return true;
        return false;
    };
    // Counted in a pass of its own because the number stands ahead of the rows; the same test in
    // both passes makes it equal the rows written.
    long count = 0;
    for (int r = 1; r <= nrows; ++r)
        for (int c = 1; c <= ncols; ++c) count += moving(r, c);
    std::fprintf(f, "%ld %s\n", count, kVelocityBlock);
    for (int r = 1; r <= nrows; ++r)
        for (int c = 1; c <= ncols; ++c) {
            if (!moving(r, c)) continue;
            std::fprintf(f, "%d %d", r, c);
            for (int d = 1; d <= 8; ++d) std::fprintf(f, " %.17g", whole[r][c][d]);
            std::fprintf(f, " (row, column, velocities 1..8)\n");
        }
}

void surfaceroutingclass::ReadStoredVelocities(const std::string& path) {
    if (FlowPathMethod > 4) return;
    // Process 0 wrote the velocities of every process's cells, into its own
    // file alone: it reads them into a whole copy of the stack, which holds
    // every cell as it stands now, and hands each process its cells back.
    const int index = stackIndex[kVelocity];
    GatheredStack whole(*this, MPIGatherStackCopy(*this, index));
    if (processNumber == 0) ReadVelocityBlock(path, whole.get());
    MPIScatterStack(*this, index, whole.get());
    if (processNumber != 0) return;
    double*** velocity = stacks[kVelocity];
    const int lastLevel = (*gridTable)[index].levels;
    for (int r = firstOwnRow; r <= lastOwnRow; ++r)
        for (int c = 1; c <= ncols; ++c)
            if (OwnCell(r, c)) std::copy_n(whole.get()[r][c], lastLevel + 1, velocity[r][c]);
}

void surfaceroutingclass::ReadVelocityBlock(const std::string& path, double*** whole) const {
    std::FILE* f = std::fopen(path.c_str(), "rt");
    if (f == nullptr) return;  // a warning follows when the records are read
    char line[2401];
    bool inSection = false;
    // -1 means no block found yet, so a stored count of 0 also ends the search and then reads no
    // rows.
    long count = -1;
    // The block ends the section; a file of a run without it has none, and
    // the cells start from the first guess.
    while (count < 0 && std::fgets(line, sizeof line, f)) {
        if (!inSection) {
            inSection = std::strstr(line, kSection) != nullptr;
            continue;
        }
        // A bracket opens the next section, whose lines must not be taken for this one's.
        if (line[0] == '[') break;
        if (std::strstr(line, kVelocityBlock) != nullptr && std::sscanf(line, "%ld", &count) != 1) count = -1;
    }
    for (long k = 0; k < count && std::fgets(line, sizeof line, f); ++k) {
        int r = 0, c = 0, used = 0;
        double v[9] = {};
        // %n stores how many characters were consumed and does not add to the result, so 2 means
        // that both numbers were read; the velocities start at line + used.
        if (std::sscanf(line, "%d %d%n", &r, &c, &used) != 2) break;
        const char* at = line + used;
        bool complete = true;
        for (int d = 1; d <= 8 && complete; ++d) {
            char* end = nullptr;
            v[d] = std::strtod(at, &end);
            // strtod leaves end at the start if it finds no number. A row with seven velocities
            // meets the label at the eighth, becomes incomplete and is skipped.
            complete = end != at;
            at = end;
        }
        for (int d = 1; d <= 8 && complete; ++d)
            if (!std::isfinite(v[d])) ReportStoredNotFinite(writer, "flow velocities of a cell", line, path, -1);
        // The range tests come before zoneGrid[r][c] so that it is not indexed outside the grid. A
        // skipped row still counts towards count.
        if (!complete || r < 1 || r > nrows || c < 1 || c > ncols || zoneGrid[r][c] == nodata) continue;
        for (int d = 1; d <= 8; ++d) whole[r][c][d] = v[d];
    }
    std::fclose(f);
}

}  // namespace fluvor
