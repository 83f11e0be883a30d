// The first fault of a loop over rows that runs on many threads, in row
// order, carried to the calling thread: the thread that finds a fault records
// it with what the report needs, rows after the first faulty row known so far
// are not begun, rows before it still run. After the loop the calling thread
// reports the fault once and throws, and the fault reported is the one a loop
// on one thread would have met first, whatever the number of threads.
#pragma once

#include <atomic>
#include <limits>
#include <mutex>

namespace fluvor {

template <typename Detail>
class FirstRowError {
public:
    // Whether row still needs to run: no fault is known in an earlier row.
    bool Pending(long row) const { return row < firstRow.load(std::memory_order_acquire); }

    // Records the first fault of row (a row stops at its first fault).
    void Record(long row, const Detail& what) {
        const std::lock_guard<std::mutex> lock(mutex);
        if (row < firstRow.load(std::memory_order_relaxed)) {
            detail = what;
            firstRow.store(row, std::memory_order_release);
        }
    }

    bool Failed() const { return firstRow.load(std::memory_order_acquire) != kNone; }
    long Row() const { return firstRow.load(std::memory_order_acquire); }
    // The fault of the first faulty row; valid after the loop when Failed().
    const Detail& First() const { return detail; }

private:
    static constexpr long kNone = std::numeric_limits<long>::max();
    std::atomic<long> firstRow{kNone};
    std::mutex mutex;
    Detail detail{};
};

}  // namespace fluvor
