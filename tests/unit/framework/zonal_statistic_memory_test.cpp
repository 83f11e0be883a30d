// Buffers that cannot be had make the construction fail with the program's
// message instead of ending the process. This executable replaces the global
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

TEST(ZonalStatisticMemory, RefusedRowBufferFailsTheConstructionWithItsMessage) {
    test::DiagCapture diag;
    test::ScratchDir dir;
    auto zones = test::MakeZones({3, 7, 12}, {0.2, 0.3, 0.5});
    for (int code : {1001, 2024}) {
        int error = -1;
        refuseFrom = 1 << 20;  // the row buffer takes about 2 MiB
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
    refuseFrom = 1 << 20;
    routstatistic discharge(error, &diag.writer, nullptr, 1, 1, zones.data(), shares, 3, 2001, 5, dir.file("r.txt"),
                            "", 0, nullptr, 0);
    refuseFrom = 0;
    EXPECT_EQ(error, 1);
    EXPECT_FALSE(discharge.IsActive());
}

}  // namespace
}  // namespace fluvor
