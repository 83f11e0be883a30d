// The rows of the files a run appends to as it goes (statistics, discharge,
// special output, reservoir, abstraction and control-point series): a batch of
// rows is formatted in memory and reaches its file in one write, so that a run
// killed between two batches, or a disk that fills during one, never leaves a
// file ending inside a row. stdio would hand the same text to the file in
// pieces of its buffer size.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace fluvor {

// The text of whole rows, built with printf formats.
class RowText {
public:
    void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void Put(std::string_view part) { text.append(part); }
    void Put(char c) { text.push_back(c); }
    const std::string& Text() const { return text; }

private:
    std::string text;
};

enum class RowAppend { kWritten, kNotOpened, kNotWritten };

// The system's write(2), or a stand-in that fails as a full device does.
using WriteCall = ssize_t (*)(int fd, const void* data, std::size_t bytes);

// Appends text (whole rows, each ending in a line feed) to the file at path,
// created when missing. The text goes in one write; should the system take
// only part of it (a full disk, a file size limit), the rest is offered again,
// and a write that fails cuts the file back to where the batch began: either
// all of the batch's rows are in the file or none is, and a caller that keeps
// them can write them again later without doubling any. kNotWritten also for a
// failed close, after which the text may be in the file.
RowAppend AppendWholeRows(const std::string& path, std::string_view text, WriteCall write = nullptr);

class DiagWriter;

// How a writer of rows reports a failed append: the message before the file's
// path and the exit code, for a file that cannot be opened and for one that
// cannot take the rows.
struct RowAppendFailures {
    const char* notOpened;
    int notOpenedCode;
    const char* notWritten;
    int notWrittenCode;
};

// AppendWholeRows; a failure writes "<message><path>[end-entry]" (when there
// is a writer) and throws its code.
void AppendWholeRows(DiagWriter* writer, const std::string& path, std::string_view text,
                     const RowAppendFailures& failures);

}  // namespace fluvor
