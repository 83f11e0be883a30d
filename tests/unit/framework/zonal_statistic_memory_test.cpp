// Buffers that cannot be had make the construction fail, or end the run, with
// the program's message instead of ending the process. This executable replaces the global
// allocation functions so that one large request can be refused on demand.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>

#include "framework/rout_statistic.h"
#include "framework/zonal_statistic.h"
#include "unit/framework/diag_capture.h"
#include "unit/framework/statistics_fixture.h"

// The replacements below pair malloc with free themselves; the compiler, which
// sees operator new and free meet, cannot know that.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
// Requests of at least this many bytes fail while it is not zero.
std::size_t refuseFrom = 0;
}  // namespace

void* operator new(std::size_t size) {
    if (refuseFrom != 0 && size >= refuseFrom) throw std::bad_alloc();
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace fluvor {
namespace {

TEST(ZonalStatisticMemory, RefusedArraysFailTheConstructionWithItsMessage) {
    test::DiagCapture diag;
    test::ScratchDir dir;
    auto zones = test::MakeZones({3, 7, 12}, {0.2, 0.3, 0.5});
    for (int code : {1001, 2024}) {
        int error = -1;
        refuseFrom = 2048;  // the name text of the registry takes 2400 bytes
        zonalstatistic statistic(error, &diag.writer, nullptr, 1, 1, zones.data(), 3, code, 5, dir.file("m.txt"), "",
                                 0, nullptr, 0);
        refuseFrom = 0;
        EXPECT_EQ(error, 1) << code;
        EXPECT_FALSE(statistic.IsConstructed());
        EXPECT_FALSE(statistic.IsActive());
        // Using the failed object afterwards touches nothing.
        statistic.ResetZones();
        statistic.AddValue(1, 1, 1, 1.0, 1.0);
        statistic.CompleteStep(2000, 1, 1, 1, 0, 1);
    }
    EXPECT_EQ(diag.Console(), "no free memory in zonalstatistik::zonalstatistik \n"
                              "no free memory in zonalstatistik::zonalstatistik \n");

    // The discharge statistics add their own arrays after the base ones.
    int error = -1;
    const double shares[] = {0, 0.2, 0.3, 0.5};
    refuseFrom = 2048;
    routstatistic discharge(error, &diag.writer, nullptr, 1, 1, zones.data(), shares, 3, 2001, 5, dir.file("r.txt"),
                            "", 0, nullptr, 0);
    refuseFrom = 0;
    EXPECT_EQ(error, 1);
    EXPECT_FALSE(discharge.IsActive());
}

// The row buffer grows with the rows it holds: a row it cannot take ends the
// run with the program's code of a memory shortage, and the rows it held
// still reach the file.
TEST(ZonalStatisticMemory, RefusedRowEndsTheRunWithCode81AndKeepsTheRowsBefore) {
    test::DiagCapture diag;
    test::ScratchDir dir;
    auto zones = test::MakeZones({3, 7, 12}, {0.2, 0.3, 0.5});
    const std::string path = dir.file("g.txt");
    int error = -1;
    zonalstatistic statistic(error, &diag.writer, nullptr, 1, 1, zones.data(), 3, 1001, 5, path, "", 0, nullptr, 0);
    ASSERT_EQ(error, 0);
    statistic.WriteHeader("g", "m", nullptr, 0);
    refuseFrom = 4096;
    int code = -1;
    int completed = 0;
    for (; completed < 1000 && code < 0; ++completed) {
        statistic.ResetZones();
        statistic.AddValue(1, 1, 1, completed, 1.0);
        code = test::ThrownCode([&] { statistic.CompleteStep(2000, 1, 1, 0, 0, 1); });
    }
    refuseFrom = 0;
    ASSERT_EQ(code, 81);
    EXPECT_EQ(diag.Console(), "no free memory for the rows of " + path + "\n");
    // The rows before the refused one, each with its own value.
    const std::int64_t held = statistic.GetRowCount();
    EXPECT_EQ(held, completed - 1);
    EXPECT_GT(held, 10);
    statistic.Flush();
    const auto lines = test::FileLines(path);
    ASSERT_EQ(lines.size(), 3u + static_cast<std::size_t>(held));
    for (std::int64_t r = 0; r < held; ++r)
        EXPECT_EQ(test::Number(test::SplitFields(lines[3 + static_cast<std::size_t>(r)]).back()), r) << r;
}

}  // namespace
}  // namespace fluvor
