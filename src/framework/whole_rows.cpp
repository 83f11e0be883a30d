/*
 * Formats rows into a string and appends that string to a file as one batch. RowText collects the
 * text; the first AppendWholeRows does the system calls and returns an outcome, and the second
 * turns a failed outcome into a message and a thrown code.
 */
#include "framework/whole_rows.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>

#include "framework/diag_writer.h"

namespace fluvor {

void RowText::Printf(const char* format, ...) {
    char small[256];
    va_list args;
    va_start(args, format);
    va_list again;
    // The first vsnprintf uses up args, so a second pass over the same arguments needs its own
    // copy, taken beforehand.
    va_copy(again, args);
    const int length = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    // The terminator needs a byte too: 255 characters fit, 256 take the second pass. A negative
    // length, a formatting error, appends nothing.
    if (length >= 0 && static_cast<std::size_t>(length) < sizeof small) {
        text.append(small, static_cast<std::size_t>(length));
    } else if (length >= 0) {
        const std::size_t at = text.size();
        // One byte more than the text, because vsnprintf also writes a terminator; the second
        // resize drops it again.
        text.resize(at + static_cast<std::size_t>(length) + 1);
        std::vsnprintf(text.data() + at, static_cast<std::size_t>(length) + 1, format, again);
        text.resize(at + static_cast<std::size_t>(length));
    }
    va_end(again);
}

RowAppend AppendWholeRows(const std::string& path, std::string_view text, WriteCall write) {
    if (write == nullptr) write = ::write;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0) return RowAppend::kNotOpened;
    // Where the batch begins: the file's end, as its last whole row left it
    // (none for a pipe or a terminal, which take the rows as they come).
    const off_t start = ::lseek(fd, 0, SEEK_END);
    std::size_t done = 0;
    bool failed = false;
    // A partial write advances done and the loop offers the rest; an interrupted call is repeated,
    // and a result of 0 counts as a failure, which keeps the loop from spinning.
    while (!failed && done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n > 0)
            done += static_cast<std::size_t>(n);
        else if (n < 0 && errno == EINTR)
            continue;
        else
            failed = true;
    }
    // Back to the last whole row before the batch.
    if (failed && done > 0 && start >= 0) (void)::ftruncate(fd, start);
    const bool closed = ::close(fd) == 0;
    return failed || !closed ? RowAppend::kNotWritten : RowAppend::kWritten;
}

void AppendWholeRows(DiagWriter* writer, const std::string& path, std::string_view text,
                     const RowAppendFailures& failures) {
    const RowAppend outcome = AppendWholeRows(path, text);
    if (outcome == RowAppend::kWritten) return;
    const bool opened = outcome != RowAppend::kNotOpened;
    if (writer) *writer << (opened ? failures.notWritten : failures.notOpened) << path << "[end-entry]";
    throw opened ? failures.notWrittenCode : failures.notOpenedCode;
}

}  // namespace fluvor
