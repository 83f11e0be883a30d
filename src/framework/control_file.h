// A control file opened for positional reading: words, the rest of a line and
// scanf-style conversions into typed targets, with the end-of-file flag that
// section searching relies on.
//
// The whole file is held in memory while it is open. No text goes into a
// fixed buffer: a word read with "%s" longer than kLineLength characters does
// not convert (the caller reports it as a control-file error), and the rest of
// a line keeps at most kLineLength characters while the remainder of the line
// is passed over, so the next read always starts on the next line.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace fluvor {

// Where one conversion of a scan stores its value: "%d" and "%i" into int or
// long, "%ld" likewise, "%lf" and "%f" (and e, g, a) into double or float,
// "%s" into a string.
using ScanTarget = std::variant<int*, long*, double*, float*, std::string*>;

// The control file's name as its user wrote it: the name of its prepared
// ".intern" copy, which the programs read, without that suffix.
std::string ControlFileNameAsWritten(std::string_view path);

// The prepared copy leaves the comment lines and the "$set" lines out, so its
// lines are not those of the control file. The preprocessing records, for the
// control file as written, the line of the file that each line of the copy
// comes from (origins[k - 1] for line k of the copy) and how many lines the
// file has. Recording again (the file run once more) replaces the record.
void RecordCopyLineOrigins(const std::string& controlFileAsWritten, std::vector<long> origins, long lineCount);

// Where a text of the control file begins: the file (as the program reads it,
// the prepared copy) and the line of that file. A message names it by
// ControlFilePlace.
struct ControlTextPlace {
    std::string file;
    long line = 0;
};

// Where a text of the control file at path stands, as messages name it:
// "<file as written>, line <n>". A line of a prepared copy is named by the
// line of the control file it comes from, as the user wrote the file.
std::string ControlFilePlace(std::string_view path, long line);

// The message of a value of the control file that is no number, without
// level prefix and end marker: 'error in control file <place>: <context>
// "<value>" is no number'. Every reader that refuses such a value names it
// this way, so that a user finds it whatever section reads it.
std::string DescribeNoNumber(std::string_view place, std::string_view context, std::string_view value);

class ControlFile {
public:
    // Longest word a "%s" conversion takes and longest rest of line kept.
    static constexpr std::size_t kLineLength = 2400;

    ControlFile() = default;

    // Reads the file; false (and closed) when it cannot be read.
    bool Open(const std::string& path);
    void Close();
    bool IsOpen() const { return open; }
    const std::string& Path() const { return path; }

    // Back to the start; clears the end flag.
    void Rewind();
    // True once a read ran into the end of the file (like feof): reading the
    // last line up to its line break does not set it, reading on does.
    bool AtEnd() const { return atEnd; }

    // Reads with a scanf-style format (white space, literal characters and
    // conversions %d %i %u %f %e %g %a %s, with optional '*', width and 'l').
    // A number is a whole word of the file: "1,5" or "12abc" does not convert
    // (unless the format gives a width or a literal character after the
    // conversion, which then ends it); an integer may be written as a whole
    // number in floating-point notation (1.2E+01 is 12).
    // Returns the number of values stored, or -1 when the input ended before
    // the first conversion. A number that does not fit its target does not
    // convert. Throws std::invalid_argument when the format does not fit the
    // targets (a fault of the calling code, not of the file).
    int Scan(std::string_view format, std::initializer_list<ScanTarget> targets);

    // The next character without consuming it; -1 at the end of the file.
    int PeekChar() const { return pos < data.size() ? static_cast<unsigned char>(data[pos]) : -1; }
    // Next white-space separated word; false (word empty) at the end.
    bool ReadWord(std::string& word);
    // The rest of the current line without its line break, at most
    // kLineLength characters; the remainder of the line is passed over.
    // False (text empty) when the file is already at its end.
    bool ReadRestOfLine(std::string& text);
    // As ReadRestOfLine, keeping the whole line however long it is: for the
    // blocks whose lists of values may run to any length.
    bool ReadWholeLine(std::string& text);
    // The line (from 1) on which the next read starts.
    long LineNumber() const;
    // ControlFilePlace of that line.
    std::string Place() const { return ControlFilePlace(path, LineNumber()); }

private:
    void SkipSpace();
    // With wholeWord the number must be the whole white-space separated word.
    bool ScanInteger(ScanTarget target, char conversion, std::size_t width, bool wholeWord);
    bool ScanFloat(ScanTarget target, std::size_t width, bool wholeWord);
    bool ScanWord(ScanTarget target, std::size_t width);
    std::string_view Field(std::size_t width) const;
    void Consume(std::size_t count);

    std::string path;
    std::string data;
    std::size_t pos = 0;
    bool open = false;
    bool atEnd = false;
};

}  // namespace fluvor
