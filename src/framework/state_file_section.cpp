/*
 * Opens files of a run's state, finds the section behind a header line and moves numbers and grid
 * rows through them as text. The readers go on from the stream's current position, so values must
 * be read in the order they were written. Content that is missing or of another shape comes back
 * as null or false, while a value that must not be used is thrown as an int.
 */
#include "framework/state_file_section.h"

#include <cstring>

#include "framework/diag_writer.h"
#include "framework/state_file_draft.h"

#include "framework/stored_number.h"

namespace fluvor {

namespace {

constexpr int kStorageContentError = 71;

void SkipRestOfLine(std::FILE* file) {
    int ch = 0;
    while ((ch = std::fgetc(file)) != EOF && ch != '\n') {
    }
}

}  // namespace

std::string ProcessStorageFileName(const std::string& name, int process) {
    return name + "_" + std::to_string(process);
}

std::FILE* OpenStateFile(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rt");
    if (!file) return nullptr;
    // NoteStateFileRead can throw to end the run; the stream is a plain pointer, so it is closed
    // here before the exception goes on.
    try {
        NoteStateFileRead(path);
    } catch (...) {
        std::fclose(file);
        throw;
    }
    return file;
}

std::FILE* OpenStateSection(const std::string& path, const char* header) {
    std::FILE* file = OpenStateFile(path);
    if (!file) return nullptr;
    char line[2401];
    // The search starts at the top of the file and takes the first line containing header anywhere
    // in it.
    while (std::fgets(line, sizeof line, file))
        if (std::strstr(line, header)) return file;
    std::fclose(file);
    return nullptr;
}

bool ReadStateNumbers(std::FILE* file, double* values, int count, DiagWriter* writer, const std::string& what,
                      const std::string& path) {
    for (int i = 0; i < count; ++i)
        if (!ReadStoredNumber(file, values[i], writer, what, path)) return false;
    // Without this the next number read would meet the trailing comment, such as "(first and last
    // row, columns)", and fail.
    SkipRestOfLine(file);
    return true;
}

void WriteStateGridRows(std::FILE* file, double** grid, int firstRow, int lastRow, int ncols) {
    std::fprintf(file, "%d %d %d (first and last row, columns)\n", firstRow, lastRow, ncols);
    for (int r = firstRow; r <= lastRow; ++r) {
        for (int c = 1; c <= ncols; ++c) std::fprintf(file, c < ncols ? "%.17g " : "%.17g\n", grid[r][c]);
    }
}

bool ReadStateGridRows(std::FILE* file, double** grid, int firstRow, int lastRow, int ncols, DiagWriter* writer,
                       const std::string& what, const std::string& path, const StateCellOwners& cells) {
    double shape[3] = {};
    if (!ReadStateNumbers(file, shape, 3, writer, what, path)) return false;
    // The shape is compared before any cell is stored, so a mismatch leaves grid untouched; a
    // value missing later leaves it partly overwritten.
    if (shape[0] != firstRow || shape[1] != lastRow || shape[2] != ncols) return false;
    for (int r = firstRow; r <= lastRow; ++r)
        for (int c = 1; c <= ncols; ++c) {
            double value = 0;
            if (!ReadStoredNumber(file, value, writer, what, path)) return false;
            // Null owners switch the no-data check off.
            const bool computed = cells.owners != nullptr && cells.owners[r][c] == cells.process;
            if (computed && value == cells.nodata) {
                if (writer)
                    *writer << "FATAL: error in storage file content reading " << what << " in " << path
                            << ": the cell in row " << r << ", column " << c
                            << " that this process computes holds the no-data value " << value
                            << " (a state of another split of the cells among the MPI processes)" << "[end-entry]";
                throw kStorageContentError;
            }
            grid[r][c] = value;
        }
    SkipRestOfLine(file);
    return true;
}

}  // namespace fluvor
