/*
 * Reads the numbers of storage files one at a time and refuses those a model could not go on from.
 * ReadStoredNumber does the parsing; missing or unreadable numbers are returned to the caller as
 * false or a short count, whereas values that are present but unusable go through Fail, which
 * writes the FATAL entry and throws. The time step has a labelled line of its own that a file may
 * lack.
 */
#include "framework/stored_number.h"

#include <cctype>
#include <cmath>
#include <cstring>
#include <sstream>

#include "framework/diag_writer.h"

namespace fluvor {

namespace {
constexpr int kStorageContentError = 71;

// Throws even when writer is null; only the message is then lost. A line of 0 or less means
// unknown and is left out.
[[noreturn]] void Fail(DiagWriter* writer, const std::string& what, const std::string& text, const char* verdict,
                       const std::string& path, long line) {
    if (writer) {
        *writer << "FATAL: error in storage file content reading " << what << ": " << text << " " << verdict << " ("
                << path;
        if (line > 0) *writer << ", line " << line;
        *writer << ")" << "[end-entry]";
    }
    throw kStorageContentError;
}
}  // namespace

long LineAt(std::FILE* file, long at) {
    const long here = std::ftell(file);
    if (here < 0 || at < 0 || std::fseek(file, 0, SEEK_SET) != 0) return -1;
    long line = 1;
    for (long k = 0; k < at; ++k) {
        const int c = std::fgetc(file);
        if (c == EOF) break;
        if (c == '\n') ++line;
    }
    std::fseek(file, here, SEEK_SET);
    return line;
}

void ReportStoredNotFinite(DiagWriter* writer, const std::string& what, const std::string& text,
                           const std::string& path, long line) {
    Fail(writer, what, text, "is no finite number", path, line);
}

void ReportStoredValue(DiagWriter* writer, const std::string& what, const std::string& text,
                       const std::string& verdict, const std::string& path, long line) {
    Fail(writer, what, text, verdict.c_str(), path, line);
}

bool ReadStoredNumber(std::FILE* file, double& value, DiagWriter* writer, const std::string& what,
                      const std::string& path) {
    int c;
    // Blanks and line feeds are passed first so that start marks the number's own first character,
    // which the message's text and line number depend on.
    while ((c = std::fgetc(file)) != EOF && std::isspace(c)) {
    }
    if (c == EOF) return false;
    std::ungetc(c, file);
    const long start = std::ftell(file);
    if (std::fscanf(file, "%lf", &value) != 1) return false;
    // The %lf conversion also accepts "nan" and "inf", so a successful parse alone does not make
    // the value usable.
    if (std::isfinite(value)) return true;
    // The value as the file writes it, for the message.
    const long end = std::ftell(file);
    std::string text;
    // Copies the file's own spelling; when the offsets are unusable or the span reaches 400
    // characters, the parsed value is printed instead.
    if (start >= 0 && end > start && end - start < 400 && std::fseek(file, start, SEEK_SET) == 0) {
        text.resize(static_cast<std::size_t>(end - start));
        text.resize(std::fread(text.data(), 1, text.size(), file));
    } else {
        std::ostringstream shown;
        shown << value;
        text = shown.str();
    }
    ReportStoredNotFinite(writer, what, text, path, LineAt(file, start));
}

int ReadStoredNumbers(std::FILE* file, std::initializer_list<double*> values, DiagWriter* writer,
                      const std::string& what, const std::string& path) {
    int got = 0;
    for (double* value : values) {
        // Targets after the first missing number keep their earlier contents.
        if (!ReadStoredNumber(file, *value, writer, what, path)) break;
        ++got;
    }
    return got;
}

void CheckStoredTimeStep(double minutes, DiagWriter* writer, const std::string& path) {
    if (std::isfinite(minutes) && minutes > 0) return;
    std::ostringstream shown;
    shown << minutes;
    Fail(writer, "timestep", shown.str(), "is no time step", path, -1);
}

namespace {
constexpr const char* kTimeStepLabel = "(timestep in minutes)";
}  // namespace

void WriteStoredTimeStep(std::FILE* file, double minutes) { std::fprintf(file, "%.17g %s\n", minutes, kTimeStepLabel); }

bool ReadOptionalStoredTimeStep(std::FILE* file, double& minutes, DiagWriter* writer, const std::string& path) {
    const long at = std::ftell(file);
    char line[2401];
    // The line is only probed: without the label the stream goes back, so that the next reader
    // gets this line whole.
    if (!std::fgets(line, sizeof line, file) || std::strstr(line, kTimeStepLabel) == nullptr) {
        std::fseek(file, at, SEEK_SET);
        return false;
    }
    // A labelled line without a number leaves this NaN in place, which CheckStoredTimeStep then
    // refuses.
    minutes = std::nan("");
    std::sscanf(line, "%lf", &minutes);
    CheckStoredTimeStep(minutes, writer, path);
    return true;
}

}  // namespace fluvor
