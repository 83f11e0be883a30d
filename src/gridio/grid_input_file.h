// An input file of grid or stack data, read both as bytes (binary formats) and as
// white-space separated words and numbers (ASCII formats). Text is parsed from a
// large buffer with std::from_chars, which gives the values "%lf" gives (both
// round correctly) without a library call per value; binary values are read in
// bulk straight into the caller's rows.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace fluvor {

class DiagWriter;

// Parses one number at first the way "%lf" does (optional sign, decimal or
// hexadecimal digits, exponent, "inf", "nan"; a result beyond the range of
// double becomes what strtod makes of it) and returns the end of what it took,
// or null when no number starts at first.
const char* ParseScanfDouble(const char* first, const char* last, double& value);

class GridInputFile {
public:
    GridInputFile() = default;
    ~GridInputFile();

    GridInputFile(const GridInputFile&) = delete;
    GridInputFile& operator=(const GridInputFile&) = delete;

    // Opens path for binary reading; false when it cannot be opened.
    bool Open(const std::string& path);
    bool IsOpen() const { return file != nullptr; }
    // Closes the file; false when the close fails (a file never opened closes
    // fine).
    bool Close();
    // Back to the first byte.
    void Rewind();
    // To byte offset from the start; false when the stream cannot go there.
    bool Seek(long long offset);
    // Size of the file in bytes, or -1 when it cannot be told.
    long long Size() const;
    // A read since the file was opened failed (it did not merely reach the
    // end of the file): what was read short is no content of the file.
    bool ReadFailed() const { return readFailed; }

    // Reads up to bytes bytes and returns how many arrived.
    std::size_t ReadBytes(void* destination, std::size_t bytes);
    // Reads up to count values of T; returns the number of whole values read.
    template <typename T>
    std::size_t ReadValues(T* destination, std::size_t count) {
        return ReadBytes(destination, count * sizeof(T)) / sizeof(T);
    }

    // Reads rowCount rows of rowBytes bytes each, from byte offset on, straight
    // into rows[0 .. rowCount - 1], many rows to a system call; returns the
    // number of rows read whole. The stream then stands after what was read.
    std::size_t ReadRowsAt(long long offset, void* const* rows, std::size_t rowCount, std::size_t rowBytes);

    // "%s": the next run of characters that are not white space.
    bool ReadWord(std::string& word);
    // "%lf": the next number after white space. False at the end of the file or
    // when the text there is no number (nothing is consumed then).
    bool ReadNumber(double& value);
    // Whether ReadNumber would find a number next; nothing is consumed.
    bool NextIsNumber();
    // The text the last successful ReadNumber took, for a message naming a
    // value as the file writes it ("1e400" rather than the inf it became).
    std::string LastNumberText() const;

private:
    bool FillBuffer();
    bool SkipSpace();
    std::size_t TokenEnd();
    // The number after white space, parsed where it stands: length is how
    // many bytes from begin it takes. Nothing is consumed.
    bool ParseNextNumber(double& value, std::size_t& length);

    std::FILE* file = nullptr;
    std::vector<char> buffer;
    std::size_t begin = 0;
    std::size_t end = 0;
    bool atEnd = false;
    bool readFailed = false;
    std::size_t lastNumberBegin = 0;
    std::size_t lastNumberLength = 0;
};

// Opens name for reading; a failed open is retried attempts - 1 times, wait
// apart, each failure reported as "FATAL: error opening <name>. Will try again in
// <wait> ms... (retriesleft = <n>)". When the last attempt fails too: "FATAL:
// still error opening <name> - no retry." and exit code 21.
void OpenWithRetries(GridInputFile& file, const std::string& name, DiagWriter* writer, int attempts = 6,
                     std::chrono::milliseconds wait = std::chrono::milliseconds(200));

}  // namespace fluvor
