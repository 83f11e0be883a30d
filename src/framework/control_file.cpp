/*
 * Holds a control file in memory and reads it from one moving position, as words, as whole lines
 * or through scanf-style formats, and turns positions into the line numbers that messages name.
 * Open loads the bytes, and the reads then advance the shared position and raise the end flag once
 * they run into the end. Scan walks the format and hands each conversion to a typed scanner, which
 * moves the position only when its value was stored. A process-wide record, guarded by a mutex,
 * maps lines of a prepared copy back to the file as written. It has to be filled by
 * RecordCopyLineOrigins before a message is built, otherwise the copy's own line number is used.
 */
#include "framework/control_file.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <fstream>
#include <limits>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <type_traits>

#include "framework/regular_file.h"
#include "framework/string_helpers.h"

namespace fluvor {

namespace {

// The cast matters because std::isspace is undefined for negative values, which a plain char can
// hold for bytes above 127.
bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

enum class Kind { Integer, Float, Word };

Kind KindOfConversion(char conversion) {
    switch (conversion) {
    case 'd':
    case 'i':
    case 'u':
        return Kind::Integer;
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G':
    case 'a':
    case 'A':
        return Kind::Float;
    case 's':
        return Kind::Word;
    default:
        throw std::invalid_argument(std::string("unsupported scan conversion %") + conversion);
    }
}

// Checked before a target is used, so the std::get in ScanWord cannot meet another alternative of
// the variant.
bool Fits(const ScanTarget& target, Kind kind) {
    switch (kind) {
    case Kind::Integer:
        return std::holds_alternative<int*>(target) || std::holds_alternative<long*>(target);
    case Kind::Float:
        return std::holds_alternative<double*>(target) || std::holds_alternative<float*>(target);
    case Kind::Word:
        return std::holds_alternative<std::string*>(target);
    }
    return false;
}

// Stores nothing when the value lies outside the target's type. The same text may therefore fit a
// long and fail for an int, and the old value of the target stays.
template <typename Number>
bool StoreInRange(long long value, Number* target) {
    if (value < std::numeric_limits<Number>::min() || value > std::numeric_limits<Number>::max()) return false;
    *target = static_cast<Number>(value);
    return true;
}

constexpr std::string_view kCopySuffix = ".intern";

struct CopyLineOrigins {
    std::vector<long> origins;
    long lineCount = 0;
};

// Every control file preprocessed in this process, by its name as written;
// guarded, since nothing keeps the messages that name lines to one thread.
struct CopyLineRecords {
    std::mutex lock;
    // The transparent comparison std::less<> lets find take a string_view without building a
    // string.
    std::map<std::string, CopyLineOrigins, std::less<>> byFile;
};

// A function-local static is constructed on first use, and the language makes that construction
// thread-safe, so callers need no set-up order.
CopyLineRecords& Records() {
    static CopyLineRecords records;
    return records;
}

// The line of the control file as written that line of its prepared copy
// comes from; a line after the copy's last (its end) lies as far after the
// file's last line. Unchanged without a record.
long LineAsWritten(std::string_view file, long line) {
    CopyLineRecords& records = Records();
    std::lock_guard<std::mutex> guard(records.lock);
    const auto found = records.byFile.find(file);
    if (found == records.byFile.end() || line < 1) return line;
    const CopyLineOrigins& copy = found->second;
    const auto copied = static_cast<long>(copy.origins.size());
    if (line <= copied) return copy.origins[static_cast<std::size_t>(line - 1)];
    return copy.lineCount + (line - copied);
}

}  // namespace

std::string ControlFileNameAsWritten(std::string_view path) {
    if (path.ends_with(kCopySuffix)) path.remove_suffix(kCopySuffix.size());
    return std::string(path);
}

// The key must be the name without the copy suffix, since ControlFilePlace strips the suffix
// before it looks the record up.
void RecordCopyLineOrigins(const std::string& controlFileAsWritten, std::vector<long> origins, long lineCount) {
    CopyLineRecords& records = Records();
    std::lock_guard<std::mutex> guard(records.lock);
    records.byFile[controlFileAsWritten] = {std::move(origins), lineCount};
}

std::string ControlFilePlace(std::string_view path, long line) {
    const std::string file = ControlFileNameAsWritten(path);
    // Only a path with the suffix is translated; for any other path the line already counts in the
    // file as written.
    if (path.ends_with(kCopySuffix)) line = LineAsWritten(file, line);
    return file + ", line " + std::to_string(line);
}

std::string DescribeNoNumber(std::string_view place, std::string_view context, std::string_view value) {
    return "error in control file " + std::string(place) + ": " + std::string(context) + " \"" + std::string(value) +
           "\" is no number";
}

bool ControlFile::Open(const std::string& fileName) {
    // Closing first means that a failed Open leaves the object closed and empty rather than still
    // holding the previous file.
    Close();
    if (!IsRegularFile(fileName)) return false;
    std::ifstream in(fileName, std::ios::binary);
    if (!in.is_open()) return false;
    // Read through the stream itself: a failing read then marks it bad,
    // where copying its buffer would take the failure for the end.
    std::string content;
    char chunk[65536];
    // The last, shorter chunk makes read fail while gcount is still positive, so the second
    // condition keeps those bytes; the next pass gets a count of 0 and ends the loop.
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0)
        content.append(chunk, static_cast<std::size_t>(in.gcount()));
    if (in.bad()) return false;
    data = std::move(content);
    path = fileName;
    open = true;
    return true;
}

// The path is kept, so Path and Place still name the last file opened.
void ControlFile::Close() {
    data.clear();
    data.shrink_to_fit();
    pos = 0;
    open = false;
    atEnd = false;
}

// Counts the line breaks before the position, from the start of the data on every call. After
// ReadWord the break of the line is still unread and the number stays; after ReadWholeLine it is
// passed and the number is one higher.
long ControlFile::LineNumber() const {
    const std::size_t end = std::min(pos, data.size());
    return 1 + static_cast<long>(std::count(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(end), '\n'));
}

void ControlFile::Rewind() {
    pos = 0;
    atEnd = false;
}

void ControlFile::SkipSpace() {
    while (pos < data.size() && IsSpace(data[pos])) ++pos;
    if (pos >= data.size()) atEnd = true;
}

void ControlFile::Consume(std::size_t count) {
    pos += count;
    // Like formatted input, a field that reaches the end has looked past it.
    if (pos >= data.size()) atEnd = true;
}

// Looks ahead without moving the position; a width of 0 means no limit. The view points into the
// file's data and is valid only until that data changes.
std::string_view ControlFile::Field(std::size_t width) const {
    std::size_t end = pos;
    while (end < data.size() && !IsSpace(data[end]) && (width == 0 || end - pos < width)) ++end;
    return std::string_view(data).substr(pos, end - pos);
}

bool ControlFile::ReadWord(std::string& word) {
    SkipSpace();
    word = Field(0);
    Consume(word.size());
    return !word.empty();
}

bool ControlFile::ReadRestOfLine(std::string& text) {
    if (!ReadWholeLine(text)) return false;
    if (text.size() > kLineLength) text.resize(kLineLength);
    return true;
}

// An empty line returns true with empty text, so false means only that nothing was left. A last
// line without a line break also returns true, but raises the end flag at once.
bool ControlFile::ReadWholeLine(std::string& text) {
    text.clear();
    if (pos >= data.size()) {
        atEnd = true;
        return false;
    }
    const std::size_t lineEnd = data.find('\n', pos);
    const std::size_t end = lineEnd == std::string::npos ? data.size() : lineEnd;
    text.assign(data, pos, end - pos);
    pos = end;
    if (lineEnd == std::string::npos)
        atEnd = true;
    else
        ++pos;
    return true;
}

bool ControlFile::ScanInteger(ScanTarget target, char conversion, std::size_t width, bool wholeWord) {
    const std::string_view field = Field(width);
    std::size_t i = 0;
    bool negative = false;
    if (i < field.size() && (field[i] == '+' || field[i] == '-')) negative = field[i++] == '-';
    int base = 10;
    // Only %i takes the base from the prefix: "0x1F" is read as 31 and "010" as 8, while %d reads
    // "010" as 10. The prefix counts as hexadecimal only if a hex digit follows it.
    if (conversion == 'i' && i < field.size() && field[i] == '0') {
        const bool hex = i + 2 < field.size() && (field[i + 1] == 'x' || field[i + 1] == 'X') &&
                         std::isxdigit(static_cast<unsigned char>(field[i + 2]));
        base = hex ? 16 : 8;
        if (hex) i += 2;
    }
    unsigned long long magnitude = 0;
    const char* digits = field.data() + i;
    const char* fieldEnd = field.data() + field.size();
    // Parsing into an unsigned type accepts no further sign, so "+-5" does not convert here.
    const auto [digitsEnd, error] = std::from_chars(digits, fieldEnd, magnitude, base);
    const char* end = digitsEnd;
    constexpr auto kMax = static_cast<unsigned long long>(std::numeric_limits<long long>::max());
    // A negative number may be one larger in magnitude than a positive one. That single case is
    // set to the minimum directly below, because its magnitude cannot be held as a positive long
    // long and negated.
    bool read = end != digits && error == std::errc() && magnitude <= kMax + (negative ? 1 : 0);
    long long value = 0;
    if (read)
        value = negative ? (magnitude == kMax + 1 ? std::numeric_limits<long long>::min()
                                                  : -static_cast<long long>(magnitude))
                         : static_cast<long long>(magnitude);
    // A value is a whole word: "1,5" or "12abc" is no number rather than 1 or
    // 12, while a whole number in another notation (1.2E+01) is the number.
    if (wholeWord && (!read || end != fieldEnd)) {
        read = WholeInteger(std::string(field), value);
        end = fieldEnd;
    }
    if (!read) return false;
    const bool stored = std::visit(
        [value](auto* t) {
            using T = std::remove_pointer_t<decltype(t)>;
            if constexpr (std::is_same_v<T, int> || std::is_same_v<T, long>)
                return StoreInRange(value, t);
            else
                return false;
        },
        target);
    // A value that does not fit leaves the position at the start of the field, so the caller can
    // still read the word, for instance to report it.
    if (stored) Consume(static_cast<std::size_t>(end - field.data()));
    return stored;
}

bool ControlFile::ScanFloat(ScanTarget target, std::size_t width, bool wholeWord) {
    std::string_view field = Field(width);
    std::size_t skip = 0;
    // A leading plus sign is accepted like in formatted input.
    if (field.size() > 1 && field[0] == '+' && field[1] != '-' && field[1] != '+') skip = 1;
    const char* begin = field.data() + skip;
    const char* last = field.data() + field.size();
    const char* end = begin;
    bool ok = false;
    // A value of a model is a number it computes with: "nan" and "inf" are
    // no value, as a decimal beyond the range of the type is none. A value is
    // a whole word: a decimal comma ("-0,0065") is no number rather than the
    // part before it.
    if (auto* d = std::get_if<double*>(&target)) {
        double value = 0;
        const auto result = std::from_chars(begin, last, value);
        end = result.ptr;
        ok = result.ec == std::errc() && end != begin && std::isfinite(value) && (!wholeWord || end == last);
        if (ok) **d = value;
    } else if (auto* f = std::get_if<float*>(&target)) {
        float value = 0;
        const auto result = std::from_chars(begin, last, value);
        end = result.ptr;
        ok = result.ec == std::errc() && end != begin && std::isfinite(value) && (!wholeWord || end == last);
        if (ok) **f = value;
    }
    if (ok) Consume(static_cast<std::size_t>(end - field.data()));
    return ok;
}

bool ControlFile::ScanWord(ScanTarget target, std::size_t width) {
    // One character more than the limit is enough to tell an overlong word: 2400 characters are
    // stored, while 2401 are refused and stay unread.
    const std::string_view field = Field(width == 0 ? kLineLength + 1 : width);
    if (field.empty() || field.size() > kLineLength) return false;
    *std::get<std::string*>(target) = field;
    Consume(field.size());
    return true;
}

int ControlFile::Scan(std::string_view format, std::initializer_list<ScanTarget> targets) {
    auto nextTarget = targets.begin();
    int stored = 0;
    // As with scanf, -1 tells an input that ended before any value was stored from a mismatch,
    // which returns 0.
    const auto inputFailure = [&stored] { return stored == 0 ? -1 : stored; };
    for (std::size_t f = 0; f < format.size();) {
        const char c = format[f];
        // White space in the format matches any amount in the file, line breaks included, and also
        // none.
        if (IsSpace(c)) {
            SkipSpace();
            ++f;
            continue;
        }
        if (c != '%' || (f + 1 < format.size() && format[f + 1] == '%')) {
            if (c == '%') {
                // For "%%" the index moves to the second percent sign, which is then matched like
                // any other literal.
                SkipSpace();
                ++f;
            }
            if (pos >= data.size()) {
                atEnd = true;
                return inputFailure();
            }
            // A literal that does not match ends the scan without being consumed; the values
            // stored before it remain.
            if (data[pos] != c) return stored;
            Consume(1);
            ++f;
            continue;
        }
        ++f;
        const bool suppress = f < format.size() && format[f] == '*';
        if (suppress) ++f;
        std::size_t width = 0;
        while (f < format.size() && std::isdigit(static_cast<unsigned char>(format[f])))
            width = width * 10 + static_cast<std::size_t>(format[f++] - '0');
        while (f < format.size() && (format[f] == 'l' || format[f] == 'h' || format[f] == 'L')) ++f;
        // Length modifiers were passed over above because the type of the target, not the format,
        // decides the range.
        if (f >= format.size()) throw std::invalid_argument("scan format ends inside a conversion");
        const char conversion = format[f++];
        const Kind kind = KindOfConversion(conversion);

        // A suppressed conversion reads into a scratch target of its kind.
        long scratchInteger = 0;
        double scratchFloat = 0;
        std::string scratchWord;
        ScanTarget target;
        if (suppress) {
            target = kind == Kind::Integer ? ScanTarget(&scratchInteger)
                     : kind == Kind::Float ? ScanTarget(&scratchFloat)
                                           : ScanTarget(&scratchWord);
        } else {
            if (nextTarget == targets.end())
                throw std::invalid_argument("scan format has more conversions than targets");
            target = *nextTarget++;
            if (!Fits(target, kind)) throw std::invalid_argument("scan target does not fit its conversion");
        }

        SkipSpace();
        if (pos >= data.size()) return inputFailure();
        // A literal character after the conversion may end the number.
        const bool wholeWord = width == 0 && (f >= format.size() || format[f] == '%' || IsSpace(format[f]));
        const bool converted = kind == Kind::Integer ? ScanInteger(target, conversion, width, wholeWord)
                               : kind == Kind::Float ? ScanFloat(target, width, wholeWord)
                                                     : ScanWord(target, width);
        // For "3 abc" and "%d %d" the result is 1 and the next read starts at "abc".
        if (!converted) return stored;
        if (!suppress) ++stored;
    }
    return stored;
}

}  // namespace fluvor
