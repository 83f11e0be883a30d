/*
 * Puts bytes, number rows and text into one stdio stream, and formats numbers as text for the
 * callers' headers and rows. Open must succeed before Write, Seek or Close, since these use the
 * stream without a null check. The number and text writes all end in Write, so a short write is
 * caught in one place and leaves by a thrown code. The Append functions touch no file; they only
 * extend the caller's string.
 */
#include "gridio/grid_output_file.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "framework/state_file_draft.h"
#include "gridio/grid_io_report.h"

namespace fluvor {

namespace {

constexpr int kWriteCode = 18;
constexpr int kCloseCode = 27;

}  // namespace

GridOutputFile::~GridOutputFile() {
    if (file) std::fclose(file);
}

bool GridOutputFile::Open(const std::string& nameIn, bool binary) {
    // A file of the run's state goes to its draft while the state is written.
    name = StateFileWritePath(nameIn);
    // Cleared so that openError holds the reason of this open, not one left by an earlier call.
    errno = 0;
    file = std::fopen(name.c_str(), binary ? "wb" : "w");
    openError = file ? 0 : errno;
    return file != nullptr;
}

std::string GridOutputFile::OpenFailure() const {
    const std::string folder = MissingFolderNote(name);
    if (!folder.empty()) return folder;
    return openError != 0 ? "\n" + std::string(std::strerror(openError)) : "";
}

std::string MissingFolderNote(const std::string& path) {
    std::filesystem::path folder = std::filesystem::path(path).parent_path();
    // A bare file name has no parent part and lands in the current directory, so there is no
    // folder to miss.
    if (folder.empty()) return "";
    std::error_code error;
    if (std::filesystem::is_directory(folder, error)) return "";
    return "\nthe folder " + folder.string() + " does not exist: the run writes into the folders it is given and "
           "makes none, so create it before the run";
}

void GridOutputFile::Write(const void* data, std::size_t bytes) {
    if (bytes > 0 && std::fwrite(data, 1, bytes, file) != bytes) WriteFailed();
}

void GridOutputFile::WriteNumbers(const double* values, std::size_t count, bool asDouble) {
    if (asDouble) {
        WriteValues(values, count);
        return;
    }
    // The buffer only grows and is kept between calls, so writing row after row does not allocate
    // each time.
    if (floats.size() < count) floats.resize(count);
    for (std::size_t i = 0; i < count; ++i) floats[i] = SinglePrecision(values[i]);
    WriteValues(floats.data(), count);
}

void GridOutputFile::Seek(long long offset) {
    if (fseeko(file, static_cast<off_t>(offset), SEEK_SET) != 0) WriteFailed();
}

void GridOutputFile::Close() {
    const int result = std::fclose(file);
    // Cleared before the report throws, or the destructor would close the same stream again.
    // Buffered bytes may reach the disk only in fclose, so its result counts as much as that of a
    // write.
    file = nullptr;
    if (result != 0) ReportFatal(writer, kCloseCode, "FATAL: error closing ", name);
}

void GridOutputFile::WriteFailed() {
    ReportFatal(writer, kWriteCode, "FATAL: write error ", name, " ! (", kWriteCode, ")");
}

void AppendG(std::string& text, double value, bool exact) {
    // to_chars with a precision formats exactly as printf does with it; without
    // one it writes the shortest text that reads back to the same value.
    char digits[32];
    // For 0.1 + 0.2 the exact form gives 0.30000000000000004, the other 0.3.
    const auto result = exact ? std::to_chars(digits, digits + sizeof digits, value, std::chars_format::general)
                              : std::to_chars(digits, digits + sizeof digits, value, std::chars_format::general, 6);
    text.append(digits, result.ptr);
}

void AppendF(std::string& text, double value) {
    // The largest double takes 309 digits before the point, so a short buffer would not do.
    char digits[400];
    const auto result = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, 6);
    text.append(digits, result.ptr);
}

void AppendHeaderValue(std::string& text, double value) {
    const std::size_t from = text.size();
    AppendF(text, value);
    double back = value;
    std::from_chars(text.data() + from, text.data() + text.size(), back);
    // 0.0083333333 becomes "0.008333", which reads back different, so the text is cut back to from
    // and written again in full. NaN never equals itself and needs the second test.
    if (back == value || !std::isfinite(value)) return;
    text.resize(from);
    char digits[400];
    const auto result = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed);
    text.append(digits, result.ptr);
}

}  // namespace fluvor
