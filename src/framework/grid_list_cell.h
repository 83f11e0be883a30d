// A line of a list of grid files (the meteorological inputs' grid lists, the
// data assimilation's lists) whose grid-name cell is empty or blank, as a
// table's empty cell leaves it: read on, the list would name the current
// directory or the next line's first word as the grid, and the reader would
// wait for a file that never comes. Such a line ends the run with code,
// naming the list, the line and the cell's column.
#pragma once

#include <string>

#include "framework/diag_writer.h"

namespace fluvor {

[[noreturn]] inline void RefuseEmptyGridNameCell(DiagWriter* writer, const std::string& listFile, long line,
                                                 int column, int code) {
    if (writer)
        *writer << "FATAL: \nerror reading file " << listFile << ", line " << line << ": the grid name (column "
                << column << ") is empty" << "[end-entry]";
    throw code;
}

}  // namespace fluvor
