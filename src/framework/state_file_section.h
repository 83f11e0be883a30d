// Sections of the storage content file that carry state added after the file
// format was first used. A file written before a section existed still
// loads: the reader finds no section, says so in an INFO line and the piece
// starts as a cold start does. Grids go row by row, with 17 significant
// digits so that a restart continues exactly.
#pragma once

#include <cstdio>
#include <string>

namespace fluvor {

class DiagWriter;

// The storage content file of process p, from the name the control file
// gives: every process of a run keeps its own, "<name>_<p>".
std::string ProcessStorageFileName(const std::string& name, int process);

// The mark of a state written by a spin-up, which computes neither the
// surface routing, the groundwater model, the irrigation nor the lakes: a
// model of those that finds the mark knows its state was not left out by a
// file of earlier runs.
constexpr const char* kSpinUpStateSection = "[spin_up_state]";

// A file of the state at path opened for reading; null when it cannot be
// opened. A file of a state not wholly in place ends the run before it is
// read (NoteStateFileRead). The returned file is closed by the caller.
std::FILE* OpenStateFile(const std::string& path);

// The storage content file at path opened for reading and placed just behind
// the line holding header; null when the file cannot be opened or holds no
// such line (the caller reports it). The returned file is closed by the
// caller.
std::FILE* OpenStateSection(const std::string& path, const char* header);

// Reads count numbers from the current line on (the rest of that line, a
// comment, is skipped); false when fewer are found. A number that is not
// finite ends the run with the storage files' message (what names it).
bool ReadStateNumbers(std::FILE* file, double* values, int count, DiagWriter* writer, const std::string& what,
                      const std::string& path);

// Rows first..last of a grid, columns 1..ncols, one line each.
void WriteStateGridRows(std::FILE* file, double** grid, int firstRow, int lastRow, int ncols);

// Which cells of the rows a process computes: those whose owner in owners
// (the grid "MPIRegions") is process. A state holds the no-data value in the
// cells its process did not compute.
struct StateCellOwners {
    double** owners;
    int process;
    double nodata;
};

// The rows written by WriteStateGridRows; false when the rows or columns
// stored are not those given, or a value is missing. The no-data value in a
// cell this process computes (a state written on another split of the cells)
// ends the run: "FATAL: error in storage file content reading <what> in
// <path>: ...", code 71.
bool ReadStateGridRows(std::FILE* file, double** grid, int firstRow, int lastRow, int ncols, DiagWriter* writer,
                       const std::string& what, const std::string& path, const StateCellOwners& cells);

}  // namespace fluvor
