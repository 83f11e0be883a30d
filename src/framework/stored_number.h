// Numbers of the storage content files (the states a run carries to the
// next). A stored value that is no finite number would be restored into the
// stores and written back at the end, and a stored time step of 0 would
// divide every converted value by zero: the readers take their numbers
// through these helpers, which end the reading with the file's message.
#pragma once

#include <cstdio>
#include <initializer_list>
#include <string>

namespace fluvor {

class DiagWriter;

// The next number of file as "%lf" reads it: false (nothing consumed but
// white space) when none stands there. A number that is not finite (NaN,
// infinity, a decimal beyond the range of double) ends the reading with
// "FATAL: error in storage file content reading <what>: <value as written>
// is no finite number (<path>, line <n>)", code 71.
bool ReadStoredNumber(std::FILE* file, double& value, DiagWriter* writer, const std::string& what,
                      const std::string& path);

// ReadStoredNumber of each of values in turn; the number read before the
// first that is missing.
int ReadStoredNumbers(std::FILE* file, std::initializer_list<double*> values, DiagWriter* writer,
                      const std::string& what, const std::string& path);

// A stored time step in minutes, already read: it must be a positive
// finite number, else the message above with "is no time step".
void CheckStoredTimeStep(double minutes, DiagWriter* writer, const std::string& path);

// The line "<minutes> (timestep in minutes)" that ties a section's runoff in
// transit (flow-time zones counted in steps) to the step it was computed for.
void WriteStoredTimeStep(std::FILE* file, double minutes);
// Reads that line when it stands at the file's position (true); a section of
// earlier runs without it is left as it was (false). A step that is no
// positive finite number ends the reading as CheckStoredTimeStep does.
bool ReadOptionalStoredTimeStep(std::FILE* file, double& minutes, DiagWriter* writer, const std::string& path);

// The same end for a value a reader took on its own way (the text as the
// file writes it).
[[noreturn]] void ReportStoredNotFinite(DiagWriter* writer, const std::string& what, const std::string& text,
                                        const std::string& path, long line);
// The same end for a finite value outside the range of what it holds:
// "... <text> <verdict> (<path>, line <n>)".
[[noreturn]] void ReportStoredValue(DiagWriter* writer, const std::string& what, const std::string& text,
                                    const std::string& verdict, const std::string& path, long line);

// Line number (1-based) of the byte offset at of file; -1 when the file
// cannot tell. The file position is kept.
long LineAt(std::FILE* file, long at);

}  // namespace fluvor
