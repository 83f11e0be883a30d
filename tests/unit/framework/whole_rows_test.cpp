#include "framework/whole_rows.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include <unistd.h>

#include "unit/framework/diag_capture.h"

namespace fluvor {
namespace {

using test::DiagCapture;
using test::ReadFile;
using test::ScratchDir;
using test::ThrownCode;
using test::WriteFile;

// A stand-in for write(2): each call takes at most the next of its planned
// byte counts, and a planned -1 fails with the planned errno, as a full disk
// or an interrupted call does. What it takes reaches the file.
struct PlannedWrite {
    long take;
    int error = 0;
};
std::vector<PlannedWrite> plan;
std::vector<std::size_t> offered;

ssize_t Planned(int fd, const void* data, std::size_t bytes) {
    offered.push_back(bytes);
    const std::size_t call = offered.size() - 1;
    const PlannedWrite next = call < plan.size() ? plan[call] : PlannedWrite{-1, ENOSPC};
    if (next.take < 0) {
        errno = next.error;
        return -1;
    }
    return ::write(fd, data, std::min(bytes, static_cast<std::size_t>(next.take)));
}

// Rows of about 30 bytes, many times stdio's buffer of 4 KiB together.
std::string Rows(int count) {
    RowText text;
    for (int r = 0; r < count; ++r) text.Printf("2025\t1\t%d\t%d\t%.6f\t%g\n", 1 + r / 24, r % 24, r * 0.125, -r * 1e-3);
    return text.Text();
}

TEST(WholeRows, ABatchReachesItsFileInOneWrite) {
    ScratchDir dir;
    const std::string path = dir.file("rows.txt");
    WriteFile(path, "YY\tMM\tDD\tHH\n");
    const std::string rows = Rows(2000);
    ASSERT_GT(rows.size(), 10u * 4096);
    plan = {{static_cast<long>(rows.size())}};
    offered.clear();
    EXPECT_EQ(AppendWholeRows(path, rows, Planned), RowAppend::kWritten);
    EXPECT_EQ(offered, std::vector<std::size_t>{rows.size()});
    // Compared whole, without printing thousands of rows on a failure.
    EXPECT_TRUE(ReadFile(path) == "YY\tMM\tDD\tHH\n" + rows);

    // A file not there yet is created.
    offered.clear();
    EXPECT_EQ(AppendWholeRows(dir.file("new.txt"), rows, Planned), RowAppend::kWritten);
    EXPECT_TRUE(ReadFile(dir.file("new.txt")) == rows);
}

// Whatever part of a batch the system takes before a write fails, the file
// ends where the batch began, at its last whole row; a write that is only
// interrupted or short is carried on to the end.
TEST(WholeRows, AFailedWriteLeavesTheFileAtItsLastWholeRow) {
    const std::string before = "YY\tMM\tDD\tHH\n2025\t1\t1\t0\t1.5\n";
    const std::string rows = Rows(300);
    const long firstRow = static_cast<long>(rows.find('\n')) + 1;
    const long size = static_cast<long>(rows.size());
    struct Case {
        const char* name;
        std::vector<PlannedWrite> plan;
        RowAppend outcome;
        std::string content;
    };
    const std::vector<Case> cases = {
        {"full before the batch", {{-1, ENOSPC}}, RowAppend::kNotWritten, before},
        {"full inside the first row", {{firstRow / 2}, {-1, ENOSPC}}, RowAppend::kNotWritten, before},
        {"full after the first row", {{firstRow}, {-1, ENOSPC}}, RowAppend::kNotWritten, before},
        {"file size limit inside the last row", {{size - 3}, {-1, EFBIG}}, RowAppend::kNotWritten, before},
        {"a write that takes nothing", {{0}}, RowAppend::kNotWritten, before},
        {"interrupted, then written", {{-1, EINTR}, {size}}, RowAppend::kWritten, before + rows},
        {"taken in two parts", {{size / 3}, {size}}, RowAppend::kWritten, before + rows},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        const std::string path = dir.file("rows.txt");
        WriteFile(path, before);
        plan = c.plan;
        offered.clear();
        EXPECT_EQ(AppendWholeRows(path, rows, Planned), c.outcome) << c.name;
        const std::string content = ReadFile(path);
        EXPECT_TRUE(content == c.content) << c.name << ": " << content.size() << " bytes, not " << c.content.size();
    }
}

TEST(WholeRows, FailuresAreReportedWithTheFileAndTheirCodes) {
    ScratchDir dir;
    DiagCapture diag;
    const RowAppendFailures failures{"FATAL: cannot open ", 15, "FATAL: cannot write ", 16};
    const std::string missing = dir.file("no/such/folder/rows.txt");
    EXPECT_EQ(ThrownCode([&] { AppendWholeRows(&diag.writer, missing, "1\n", failures); }), 15);
    EXPECT_NE(diag.Console().find("cannot open " + missing), std::string::npos) << diag.Console();
    if (::access("/dev/full", W_OK) == 0) {
        EXPECT_EQ(ThrownCode([&] { AppendWholeRows(&diag.writer, "/dev/full", "1\n", failures); }), 16);
        EXPECT_NE(diag.Console().find("cannot write /dev/full"), std::string::npos) << diag.Console();
    }
    EXPECT_EQ(ThrownCode([&] { AppendWholeRows(nullptr, dir.file("rows.txt"), "1\n", failures); }), -1);
    EXPECT_EQ(ReadFile(dir.file("rows.txt")), "1\n");
    // A file that cannot be cut back still takes its rows: a user who sends
    // a series to /dev/null or to a pipe.
    EXPECT_EQ(ThrownCode([&] { AppendWholeRows(&diag.writer, "/dev/null", "1\n", failures); }), -1);
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    const std::string pipePath = "/proc/self/fd/" + std::to_string(pipeEnds[1]);
    EXPECT_EQ(ThrownCode([&] { AppendWholeRows(&diag.writer, pipePath, "2\n", failures); }), -1);
    char got[3] = {};
    EXPECT_EQ(::read(pipeEnds[0], got, 2), 2);
    EXPECT_STREQ(got, "2\n");
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
}

}  // namespace
}  // namespace fluvor
