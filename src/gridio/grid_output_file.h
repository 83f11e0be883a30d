// An output file of grid or stack data. Every write is checked: a failing one is
// "FATAL: write error <name> ! (18)" with exit code 18, a failing close "FATAL:
// error closing <name>" with 27. A file left open by a thrown code is closed by
// the destructor.
#pragma once

#include <cstddef>
#include <cstdio>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace fluvor {

class DiagWriter;

class GridOutputFile {
public:
    explicit GridOutputFile(DiagWriter* writer) : writer(writer) {}
    ~GridOutputFile();

    GridOutputFile(const GridOutputFile&) = delete;
    GridOutputFile& operator=(const GridOutputFile&) = delete;

    // Creates (or empties) name for writing; false when it cannot.
    bool Open(const std::string& name, bool binary);
    // Why the last Open failed, for the message that reports it: a line that
    // names the folder the file belongs in when that does not exist, else
    // the system's reason.
    std::string OpenFailure() const;
    void Write(const void* data, std::size_t bytes);
    template <typename T>
    void WriteValues(const T* values, std::size_t count) {
        Write(values, count * sizeof(T));
    }
    void WriteText(std::string_view text) { Write(text.data(), text.size()); }
    // count values as float64, or converted to float32.
    void WriteNumbers(const double* values, std::size_t count, bool asDouble);
    // To byte offset from the start.
    void Seek(long long offset);
    void Close();

private:
    [[noreturn]] void WriteFailed();

    DiagWriter* writer;
    std::FILE* file = nullptr;
    std::string name;
    int openError = 0;
    std::vector<float> floats;
};

// A value as a single-precision file holds it: the nearest float, and for a
// finite value beyond the range of float (an input grid's -4e38) the largest
// float of its sign, not an infinity the run never computed. NaN and the
// infinities stay as they are.
inline float SinglePrecision(double value) {
    constexpr double kLargest = std::numeric_limits<float>::max();
    if (value > kLargest && value <= std::numeric_limits<double>::max()) return std::numeric_limits<float>::max();
    if (value < -kLargest && value >= -std::numeric_limits<double>::max()) return -std::numeric_limits<float>::max();
    return static_cast<float>(value);
}

// A line for the message of a file that could not be created at path: the
// folder it belongs in when that does not exist (a run writes into the
// folders it is given and makes none), else empty.
std::string MissingFolderNote(const std::string& path);

// Appends value as "%g" formats it (six significant digits, the shorter of
// fixed and exponent notation, no trailing zeros); with exact, the fewest
// digits that read back to the same double, in the same notation.
void AppendG(std::string& text, double value, bool exact = false);

// Appends value as "%lf" formats it.
void AppendF(std::string& text, double value);

// Appends a header's corner or cell size: as "%lf" formats it where its six
// decimals read back to the value, else with the fewest decimals that do, so
// that a grid read back lies where the run's grids lie (cells of 30 arc
// seconds, 0.0083333333, are no 0.008333).
void AppendHeaderValue(std::string& text, double value);

}  // namespace fluvor
