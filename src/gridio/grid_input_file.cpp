#include "gridio/grid_input_file.h"

#include <sys/stat.h>
#include <sys/uio.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "framework/regular_file.h"
#include "gridio/grid_io_report.h"

namespace fluvor {

namespace {

constexpr std::size_t kTextBufferBytes = std::size_t{1} << 20;
// Numbers are parsed in the buffer while at least this many bytes follow.
constexpr std::size_t kLongestInPlaceNumber = 1024;
constexpr int kOpenFailedCode = 21;

// The white space of "%s" and "%lf" in the C locale.
bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }

}  // namespace

const char* ParseScanfDouble(const char* first, const char* last, double& value) {
    const char* p = first;
    bool negative = false;
    if (p < last && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    // from_chars reads no '+' and no "0x"; both are taken off here, and a second
    // sign is no number.
    if (p < last && (*p == '+' || *p == '-')) return nullptr;
    double parsed = 0;
    std::from_chars_result result{};
    const bool hex = last - p >= 3 && p[0] == '0' && (p[1] | 0x20) == 'x' && (IsHexDigit(p[2]) || p[2] == '.');
    if (hex)
        result = std::from_chars(p + 2, last, parsed, std::chars_format::hex);
    else
        result = std::from_chars(p, last, parsed);
    if (result.ec == std::errc::invalid_argument) return nullptr;
    // scanf has already taken an exponent mark (and its sign) when it finds no
    // digits after it: "1e 2" is 1 and then 2.
    const char exponentMark = hex ? 'p' : 'e';
    const char* mark = result.ptr;
    if (mark < last && (*mark | 0x20) == exponentMark && ((*p >= '0' && *p <= '9') || *p == '.')) {
        const char* after = mark + 1;
        if (after < last && (*after == '+' || *after == '-')) ++after;
        if (after == last || *after < '0' || *after > '9') result.ptr = after;
    }
    if (result.ec == std::errc::result_out_of_range) {
        // Overflow and underflow are rare enough to take the library's way,
        // which gives infinity, zero or a subnormal as "%lf" does.
        const std::string text(first, result.ptr);
        value = std::strtod(text.c_str(), nullptr);
        return result.ptr;
    }
    value = negative ? -parsed : parsed;
    return result.ptr;
}

GridInputFile::~GridInputFile() {
    if (file) std::fclose(file);
}

bool GridInputFile::Open(const std::string& path) {
    Close();
    file = IsRegularFile(path) ? std::fopen(path.c_str(), "rb") : nullptr;
    begin = end = 0;
    atEnd = false;
    readFailed = false;
    return file != nullptr;
}

bool GridInputFile::Close() {
    if (!file) return true;
    const int result = std::fclose(file);
    file = nullptr;
    begin = end = 0;
    return result == 0;
}

void GridInputFile::Rewind() {
    if (file) std::rewind(file);
    begin = end = 0;
    atEnd = false;
}

bool GridInputFile::Seek(long long offset) {
    begin = end = 0;
    atEnd = false;
    return file && fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
}

long long GridInputFile::Size() const {
    if (!file) return -1;
    struct stat status {};
    if (fstat(fileno(file), &status) != 0) return -1;
    return static_cast<long long>(status.st_size);
}

std::size_t GridInputFile::ReadBytes(void* destination, std::size_t bytes) {
    if (!file) return 0;
    auto* out = static_cast<char*>(destination);
    const std::size_t buffered = std::min(bytes, end - begin);
    if (buffered > 0) {
        std::memcpy(out, buffer.data() + begin, buffered);
        begin += buffered;
    }
    if (buffered == bytes) return bytes;
    const std::size_t got = std::fread(out + buffered, 1, bytes - buffered, file);
    if (got < bytes - buffered && std::ferror(file)) readFailed = true;
    return buffered + got;
}

std::size_t GridInputFile::ReadRowsAt(long long offset, void* const* rows, std::size_t rowCount,
                                      std::size_t rowBytes) {
    if (!file || rowBytes == 0) return 0;
    // The stream's buffer is bypassed: the bytes go from the page cache into
    // the rows, and the stream is set after them when done.
    constexpr std::size_t kRowsPerCall = IOV_MAX;
    std::vector<iovec> pieces;
    std::size_t done = 0;
    std::size_t doneBytes = 0;  // of the row read only in part
    long long at = offset;
    while (done < rowCount) {
        const std::size_t batch = std::min(kRowsPerCall, rowCount - done);
        pieces.resize(batch);
        for (std::size_t k = 0; k < batch; ++k)
            pieces[k] = iovec{static_cast<char*>(rows[done + k]), rowBytes};
        pieces[0].iov_base = static_cast<char*>(pieces[0].iov_base) + doneBytes;
        pieces[0].iov_len -= doneBytes;
        const ssize_t got = ::preadv(fileno(file), pieces.data(), static_cast<int>(batch), static_cast<off_t>(at));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        at += got;
        const std::size_t total = doneBytes + static_cast<std::size_t>(got);
        done += total / rowBytes;
        doneBytes = total % rowBytes;
    }
    Seek(at);
    return done;
}

bool GridInputFile::FillBuffer() {
    if (!file || atEnd) return false;
    if (buffer.empty()) buffer.resize(kTextBufferBytes);
    if (begin > 0) {
        std::memmove(buffer.data(), buffer.data() + begin, end - begin);
        end -= begin;
        begin = 0;
    }
    // A single word longer than the buffer makes room for itself.
    if (end == buffer.size()) buffer.resize(buffer.size() * 2);
    const std::size_t got = std::fread(buffer.data() + end, 1, buffer.size() - end, file);
    if (got == 0) {
        atEnd = true;
        readFailed = readFailed || std::ferror(file) != 0;
        return false;
    }
    end += got;
    return true;
}

bool GridInputFile::SkipSpace() {
    for (;;) {
        while (begin < end && IsSpace(buffer[begin])) ++begin;
        if (begin < end) return true;
        if (!FillBuffer()) return false;
    }
}

std::size_t GridInputFile::TokenEnd() {
    std::size_t scanned = begin;
    for (;;) {
        while (scanned < end && !IsSpace(buffer[scanned])) ++scanned;
        if (scanned < end || atEnd) return scanned;
        // The word may go on beyond the buffered bytes.
        const std::size_t offset = scanned - begin;
        if (!FillBuffer()) return end;
        scanned = begin + offset;
    }
}

bool GridInputFile::ReadWord(std::string& word) {
    if (!SkipSpace()) return false;
    const std::size_t stop = TokenEnd();
    word.assign(buffer.data() + begin, stop - begin);
    begin = stop;
    return true;
}

bool GridInputFile::ParseNextNumber(double& value, std::size_t& length) {
    if (!SkipSpace()) return false;
    // A number is parsed where it stands in the buffer: the parse stops at the
    // white space after it as it would at the end of its word. Only a number
    // that runs up to the end of the buffered bytes is first completed.
    if (!atEnd && end - begin < kLongestInPlaceNumber) FillBuffer();
    const char* const buffered = buffer.data() + begin;
    const char* const bufferEnd = buffer.data() + end;
    const char* const parsed = ParseScanfDouble(buffered, bufferEnd, value);
    if (parsed != bufferEnd || atEnd) {
        if (!parsed) return false;
        length = static_cast<std::size_t>(parsed - buffered);
        return true;
    }
    const std::size_t stop = TokenEnd();
    const char* first = buffer.data() + begin;
    const char* next = ParseScanfDouble(first, buffer.data() + stop, value);
    if (!next) return false;
    length = static_cast<std::size_t>(next - first);
    return true;
}

bool GridInputFile::ReadNumber(double& value) {
    std::size_t length = 0;
    if (!ParseNextNumber(value, length)) return false;
    lastNumberBegin = begin;
    lastNumberLength = length;
    begin += length;
    return true;
}

bool GridInputFile::NextIsNumber() {
    double value = 0;
    std::size_t length = 0;
    return ParseNextNumber(value, length);
}

std::string GridInputFile::LastNumberText() const {
    // The parsed bytes stay in the buffer until the next read moves them.
    if (lastNumberBegin + lastNumberLength > end) return {};
    return std::string(buffer.data() + lastNumberBegin, lastNumberLength);
}

void OpenWithRetries(GridInputFile& file, const std::string& name, DiagWriter* writer, int attempts,
                     std::chrono::milliseconds wait) {
    for (int attempt = 1; attempt < attempts; ++attempt) {
        if (file.Open(name)) return;
        ReportEntry(writer, "FATAL: error opening ", name, ". Will try again in ", static_cast<long long>(wait.count()),
                    " ms... (retriesleft = ", attempts - attempt, ")");
        std::this_thread::sleep_for(wait);
    }
    if (file.Open(name)) return;
    ReportFatal(writer, kOpenFailedCode, "FATAL: still error opening ", name, " - no retry.");
}

}  // namespace fluvor
