// Single-process implementation of the process layer: every collective is the
// identity, the process number is 0.
#include "parallel/process.h"

#include <chrono>
#include <cstdlib>

namespace fluvor::parallel {

namespace {
bool started = false;
}

void init(int*, char***) { started = true; }
void finalize() {}
bool initialized() { return started; }

int rank() { return 0; }
int size() { return 1; }
bool isMpiBuild() { return false; }

void barrier() {}

void broadcast(double*, std::size_t, int) {}
void broadcast(int*, std::size_t, int) {}
void broadcast(std::int64_t*, std::size_t, int) {}
void broadcast(char*, std::size_t, int) {}

void allReduceSum(double*, std::size_t) {}
void allReduceMin(double*, std::size_t) {}
void allReduceMax(double*, std::size_t) {}
void allReduceSum(int*, std::size_t) {}
void allReduceMin(int*, std::size_t) {}
void allReduceMax(int*, std::size_t) {}

void abort(int code) { std::exit(code); }

double wallTime() {
    using clock = std::chrono::steady_clock;
    return std::chrono::duration<double>(clock::now().time_since_epoch()).count();
}

}  // namespace fluvor::parallel
