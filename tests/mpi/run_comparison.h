// Runs one control file with fluvorvzo64 and with fluvormpi64 under mpirun in
// two copies of a basin and compares what the two runs wrote: every text file
// byte for byte (time stamps of the model log left out), every grid on the
// model domain. The MPI copy gets a speed file, so the split is the same in
// every run: an even one, or (CompareWithOpenMpRunAtSplit) the cells per
// process a test chooses. Process models use it for their MPI equality tests.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iomanip>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "mpi/mpi_run.h"
#include "support/ascii_grid.h"
#include "support/test_support.h"
#include "support/time_limit.h"

namespace fluvor::test {

struct RunComparison {
    int serialExit = -1;
    int mpiExit = -1;
    std::string output;                    // what the runs printed, for failure messages
    std::vector<std::string> compared;     // files compared, relative to the run directory
    std::vector<std::string> differences;  // one line per difference found
};

namespace detail {

inline std::set<std::string> FilesBelow(const std::filesystem::path& root) {
    std::set<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        if (entry.is_regular_file()) files.insert(std::filesystem::relative(entry.path(), root).string());
    return files;
}

// Files that differ by design: the diagnostics (banner and process count),
// the decomposition itself (and the record of it a restart takes) and the
// speed file.
inline bool Excluded(const std::string& name) {
    const std::string base = std::filesystem::path(name).filename().string();
    // The heat transfer writes the lower-boundary temperatures it makes once
    // per process, each file holding that process's cells.
    return base.rfind("Fluvor_Diag", 0) == 0 || base.rfind("MPIRegions_", 0) == 0 || base == "MpiSpeedFactor.dat" ||
           base == "MpiDecomposition.dat" ||
           base.rfind("T_Lower_Boundary_Condition_", 0) == 0;
}

// The model log stamps each line with the local time before ": ".
inline std::string WithoutTimeStamps(const std::string& text) {
    std::string out;
    for (const std::string& line : SplitLines(text)) {
        const auto at = line.find(": ");
        out += (at == std::string::npos ? line : line.substr(at + 2)) + "\n";
    }
    return out;
}

struct AsciiGrid {
    std::vector<std::string> header;
    std::vector<std::string> cells;
};

inline bool ParseAsciiGrid(const std::string& text, AsciiGrid& grid) {
    std::istringstream in(text);
    std::string key, value;
    for (int i = 0; i < 6; ++i) {
        if (!(in >> key >> value)) return false;
        grid.header.push_back(key + " " + value);
    }
    if (grid.header[0].rfind("ncols", 0) != 0) return false;
    for (std::string cell; in >> cell;) grid.cells.push_back(cell);
    return true;
}

// The working directories of an MPI run at a chosen split: a program reads
// the speed of its process from "MpiSpeedFactor.dat" in its working directory
// and gives the processes cells in proportion to 1 / speed. Process 0 runs in
// runDir; each other process in a directory of its own whose entries link to
// runDir's, so that every process reads and writes the run's files.
class SplitDirectories {
public:
    SplitDirectories(const std::filesystem::path& runDir, const std::string& control,
                     const std::vector<long>& cellsPerProcess) {
        dirs.push_back(runDir);
        for (std::size_t p = 0; p < cellsPerProcess.size(); ++p) {
            if (p > 0) {
                own.push_back(std::make_unique<ScratchDir>("process" + std::to_string(p)));
                const std::filesystem::path dir = own.back()->path();
                for (const auto& entry : std::filesystem::directory_iterator(runDir))
                    if (entry.path().filename() != "MpiSpeedFactor.dat")
                        std::filesystem::create_symlink(entry.path(), dir / entry.path().filename());
                // Process 0 writes the prepared control file the others read.
                const std::string prepared = control + ".intern";
                if (!std::filesystem::is_symlink(dir / prepared))
                    std::filesystem::create_symlink(runDir / prepared, dir / prepared);
                dirs.push_back(dir);
            }
            std::ostringstream speed;
            speed << std::setprecision(17) << 1.0 / static_cast<double>(cellsPerProcess[p]) << "\n";
            WriteFile((dirs.back() / "MpiSpeedFactor.dat").string(), speed.str());
        }
    }
    const std::vector<std::filesystem::path>& WorkDirs() const { return dirs; }

private:
    std::vector<std::filesystem::path> dirs;
    std::vector<std::unique_ptr<ScratchDir>> own;
};

// Cells per process as process 0 reports them in its diagnostics in runDir
// ("MPI num cells: ", and a total with the river-link cells it keeps whole).
inline std::map<long, long> CellsPerProcess(const std::filesystem::path& runDir) {
    std::map<long, long> counts;
    const std::string diag = ReadFile((runDir / "Fluvor_Diag_0.xml").string());
    const std::regex cells("MPI num cells: (\\d+) for instance: (\\d+)"), total("total: (\\d+) for instance (\\d+)");
    for (const std::regex* line : {&cells, &total})
        for (std::sregex_iterator m(diag.begin(), diag.end(), *line), end; m != end; ++m)
            counts[std::stol((*m)[2].str())] = std::stol((*m)[1].str());
    return counts;
}

}  // namespace detail

// What the OpenMP run in serialDir and the MPI run in mpiDir wrote, compared
// into result.compared and result.differences: every text file byte for byte
// (time stamps of the model log left out), every grid on the model domain
// that zoneGrid (an ASCII grid, relative to serialDir) marks. inputs are the
// files the runs started from: one the MPI run's directory lacks is no output.
inline void CompareOutputs(const std::filesystem::path& serialDir, const std::filesystem::path& mpiDir,
                           const std::string& zoneGrid, const std::set<std::string>& inputs, RunComparison& result) {
    detail::AsciiGrid zones;
    detail::ParseAsciiGrid(ReadFile((serialDir / zoneGrid).string()), zones);
    const std::string nodata = zones.header.size() == 6 ? zones.header[5].substr(zones.header[5].find(' ') + 1) : "";
    const std::set<std::string> serialFiles = detail::FilesBelow(serialDir);
    const std::set<std::string> mpiFiles = detail::FilesBelow(mpiDir);
    for (const std::string& name : mpiFiles)
        if (!serialFiles.count(name) && !detail::Excluded(name))
            result.differences.push_back(name + ": written only by the MPI run");
    for (const std::string& name : serialFiles) {
        if (detail::Excluded(name) || (inputs.count(name) && !mpiFiles.count(name))) continue;
        if (!mpiFiles.count(name)) {
            result.differences.push_back(name + ": not written by the MPI run");
            continue;
        }
        result.compared.push_back(name);
        std::string a = ReadFile((serialDir / name).string()), b = ReadFile((mpiDir / name).string());
        if (std::filesystem::path(name).filename().string().rfind("modell_", 0) == 0) {
            a = detail::WithoutTimeStamps(a);
            b = detail::WithoutTimeStamps(b);
        }
        if (a == b) continue;
        // Outside the domain the gathered grid holds no-data where no process
        // owns a cell; inside it every cell must be the same.
        detail::AsciiGrid ga, gb;
        if (detail::ParseAsciiGrid(a, ga) && detail::ParseAsciiGrid(b, gb) && ga.header == gb.header &&
            ga.cells.size() == gb.cells.size() && ga.cells.size() == zones.cells.size()) {
            std::size_t bad = 0;
            for (std::size_t i = 0; i < ga.cells.size(); ++i)
                if (zones.cells[i] != nodata && ga.cells[i] != gb.cells[i]) ++bad;
            if (bad == 0) continue;
            result.differences.push_back(name + ": " + std::to_string(bad) + " cells of the domain differ");
            continue;
        }
        // Binary grids and stacks: the geometry in the header and every
        // level of every cell of the domain (the header's statistics cover
        // cells outside it too).
        BinaryGrid ba, bb;
        // The run's no-data value, which the headers carry: the zone grid's
        // when it is -9999 or lower, else -9999.
        const double zoneNodata = nodata.empty() ? -9999 : std::stod(nodata);
        const double gridNodata = zoneNodata <= -9999 ? zoneNodata : -9999;
        if (ParseBinaryGrid(a, ba, gridNodata) && ParseBinaryGrid(b, bb, gridNodata) &&
            ba.cells.size() == zones.cells.size() * ba.levels && bb.cells.size() == ba.cells.size()) {
            std::size_t bad = 0;
            for (int k : {0, 1, 2, 3, 4, 5})
                if (ba.header[static_cast<std::size_t>(k)] != bb.header[static_cast<std::size_t>(k)]) ++bad;
            if (ba.levels != bb.levels) ++bad;
            for (std::size_t i = 0; i < ba.cells.size(); ++i)
                if (zones.cells[i / ba.levels] != nodata && ba.cells[i] != bb.cells[i]) ++bad;
            if (bad == 0) continue;
            result.differences.push_back(name + ": " + std::to_string(bad) + " header values or domain cells differ");
            continue;
        }
        result.differences.push_back(name + ": contents differ");
    }
}

// basin: the directory whose files the runs start from (copied twice);
// zoneGrid: its ASCII zone grid, relative to basin, which says where the model
// domain is.
// partnerScript: a shell script (in basin) started beside each run in its
// directory, as a coupled partner model is; empty for none.
// inspect, when given, sees the directory of the OpenMP run before it is
// removed (to check that a fixture shows what it is meant to show). options
// are appended to both command lines (" -mode:routing"). inspectBoth, when
// given, sees the directories of both runs (to judge differences it allows).
// cellsPerProcess, when not empty, chooses the split: process p computes
// cellsPerProcess[p] cells, river-link cells included (one process per entry;
// processes is not used), and the comparison fails unless process 0 reports
// that split.
inline RunComparison CompareWithOpenMpRun(
    const std::filesystem::path& basin, const std::string& control, const std::string& zoneGrid, int processes,
    const std::string& partnerScript = "",
    const std::function<void(const std::filesystem::path& serialRun)>& inspect = {},
    const std::string& options = "",
    const std::function<void(const std::filesystem::path& serialRun, const std::filesystem::path& mpiRun)>&
        inspectBoth = {},
    const std::vector<long>& cellsPerProcess = {}) {
    RunComparison result;
    ScratchDir serial("serial"), parallel("parallel");
    for (const ScratchDir* dir : {&serial, &parallel})
        std::filesystem::copy(basin, dir->path(), std::filesystem::copy_options::recursive);
    WriteFile(parallel.file("MpiSpeedFactor.dat"), "1\n");
    const detail::SplitDirectories split(parallel.path(), control, cellsPerProcess);
    const std::set<std::string> inputs = detail::FilesBelow(serial.path());

    // Two threads a process: the runs must agree whatever the thread count,
    // and more threads than cores only slow a loaded machine down.
    // The partner runs beside the program; the program's exit code counts.
    const auto beside = [&](const std::string& command) {
        if (partnerScript.empty()) return command;
        return "(sh " + ShellQuote(partnerScript) + " > partner.log 2>&1 & " + command + "; code=$?; wait; exit $code)";
    };
    const auto s = RunCommand(beside("OMP_NUM_THREADS=2 " + TimeLimit(1200) +
                                     ShellQuote(ProgramPath("fluvorvzo64")) + " " + ShellQuote(control) + options + " </dev/null"),
                              serial.path());
    const std::string args = ShellQuote(control) + options;
    const auto m = RunCommand(
        beside("OMP_NUM_THREADS=2 " +
               (cellsPerProcess.empty() ? MpiCommand(processes, ProgramPath("fluvormpi64"), args, 1200)
                                        : MpiCommandInDirectories(split.WorkDirs(), ProgramPath("fluvormpi64"), args, 1200))),
        parallel.path());
    result.serialExit = s.exitCode;
    result.mpiExit = m.exitCode;
    result.output = s.output + "\n---- mpirun ----\n" + m.output;

    if (!cellsPerProcess.empty()) {
        std::map<long, long> wanted;
        for (std::size_t p = 0; p < cellsPerProcess.size(); ++p) wanted[static_cast<long>(p)] = cellsPerProcess[p];
        const std::map<long, long> split = detail::CellsPerProcess(parallel.path());
        if (split != wanted) {
            std::string cells;
            for (const auto& [process, count] : split) cells += " " + std::to_string(process) + ":" + std::to_string(count);
            result.differences.push_back("Fluvor_Diag_0.xml: not the chosen split, cells of each process:" + cells);
        }
    }

    CompareOutputs(serial.path(), parallel.path(), zoneGrid, inputs, result);
    if (inspect) inspect(serial.path());
    if (inspectBoth) inspectBoth(serial.path(), parallel.path());
    return result;
}

// The comparison at a chosen split: process p computes cellsPerProcess[p]
// cells, the processes' rows following each other from the last process's
// (first rows) to process 0's.
inline RunComparison CompareWithOpenMpRunAtSplit(const std::filesystem::path& basin, const std::string& control,
                                                 const std::string& zoneGrid,
                                                 const std::vector<long>& cellsPerProcess) {
    return CompareWithOpenMpRun(basin, control, zoneGrid, static_cast<int>(cellsPerProcess.size()), "", {}, "", {},
                                cellsPerProcess);
}

// Both runs ended with exit code 0, at least atLeastFiles files were compared
// and none differed, but those whose difference names besides (when given).
inline void ExpectSameOutputs(const RunComparison& r, std::size_t atLeastFiles, const std::string& besides = "") {
    ASSERT_EQ(r.serialExit, 0) << r.output;
    ASSERT_EQ(r.mpiExit, 0) << r.output;
    EXPECT_GE(r.compared.size(), atLeastFiles);
    std::string differences;
    for (const std::string& d : r.differences)
        if (besides.empty() || d.find(besides) == std::string::npos) differences += d + "\n";
    EXPECT_EQ(differences, "");
}

}  // namespace fluvor::test
