// Single-process implementation of the process layer: every collective is the
// identity, the process number is 0.
#include "parallel/process.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <vector>

namespace fluvor::parallel {

namespace {
// Lets the program run as one process without MPI. Broadcasts and reductions leave the caller's
// values as they are, while gathers and scatters copy input to output. Messages pass through one
// mailbox keyed by tag alone, which the free functions and Exchange share: Post copies bytes in
// and Take removes the oldest entry. A send must therefore come before its receive or, with
// Exchange, before wait(). SharedFile works on a stdio stream that it positions before each
// transfer.
bool started = false;

// Messages a process sends to itself, by tag, in the order sent.
std::map<int, std::deque<std::vector<char>>>& Mailbox() {
    static std::map<int, std::deque<std::vector<char>>> box;
    return box;
}

void Post(const void* values, std::size_t bytes, int tag) {
    const auto* at = static_cast<const char*>(values);
    // The bytes are copied, so the caller may reuse its buffer as soon as the send returns.
    Mailbox()[tag].emplace_back(at, at + bytes);
}

// A receive without a matching send would wait for ever with MPI; alone, it
// is a fault of the caller and ends the program.
void Take(void* values, std::size_t bytes, int tag) {
    // A tag not seen before gets an empty queue here, which the next check reports as a missing
    // send.
    auto& queue = Mailbox()[tag];
    // Sizes must agree exactly: a send of 3 doubles queues 24 bytes, and a receive of 2 asks for
    // 16 and ends the program.
    if (queue.empty() || queue.front().size() != bytes) {
        std::fprintf(stderr, "receive of %zu bytes with tag %d has no matching send\n", bytes, tag);
        std::abort();
    }
    std::memcpy(values, queue.front().data(), bytes);
    queue.pop_front();
}
}  // namespace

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

void broadcastRecords(void*, std::size_t, const RecordLayout&, int) {}
// There are no other records to fold in, so combine is not called.
void reduceRecords(void*, std::size_t, const RecordLayout&, RecordCombine, int) {}

void send(const double* v, std::size_t n, int, int tag) { Post(v, n * sizeof(double), tag); }
void send(const int* v, std::size_t n, int, int tag) { Post(v, n * sizeof(int), tag); }
void receive(double* v, std::size_t n, int, int tag) { Take(v, n * sizeof(double), tag); }
void receive(int* v, std::size_t n, int, int tag) { Take(v, n * sizeof(int), tag); }

struct Exchange::State {
    // A receive is only noted when posted and carried out in wait(), because its send may be
    // posted after it. The pointer is the caller's and must stay valid until then.
    struct Pending {
        void* values;
        std::size_t bytes;
        int tag;
    };
    std::vector<Pending> receives;
};

Exchange::Exchange() : state(std::make_unique<State>()) {}
Exchange::~Exchange() { wait(); }
void Exchange::send(const double* v, std::size_t n, int, int tag) { Post(v, n * sizeof(double), tag); }
void Exchange::send(const int* v, std::size_t n, int, int tag) { Post(v, n * sizeof(int), tag); }
void Exchange::receive(double* v, std::size_t n, int, int tag) {
    state->receives.push_back({v, n * sizeof(double), tag});
}
void Exchange::receive(int* v, std::size_t n, int, int tag) { state->receives.push_back({v, n * sizeof(int), tag}); }
void Exchange::wait() {
    // Receives run in the order posted, so two with the same tag take the first and the second
    // message sent under it.
    for (const auto& r : state->receives) Take(r.values, r.bytes, r.tag);
    state->receives.clear();
}
// A send is complete once its bytes are in the mailbox, so only receives can be pending.
std::size_t Exchange::pending() const { return state->receives.size(); }

void gatherWithCounts(const double* values, std::size_t count, double* received, const std::int64_t*, int) {
    // The length comes from count; the array of counts is not read.
    std::copy(values, values + count, received);
}
std::vector<std::string> gatherText(const std::string& text, int) { return {text}; }
void scatterWithCounts(const double* values, const std::int64_t*, double* received, std::size_t count, int) {
    std::copy(values, values + count, received);
}

struct SharedFile::State {
    std::FILE* file = nullptr;
};

SharedFile::SharedFile() : state(std::make_unique<State>()) {}
SharedFile::~SharedFile() {
    if (state->file) std::fclose(state->file);
}

bool SharedFile::open(const std::string& path, Mode mode) {
    // "wb" creates the file or empties an existing one.
    state->file = std::fopen(path.c_str(), mode == Mode::Read ? "rb" : "wb");
    return state->file != nullptr;
}

bool SharedFile::readAt(std::int64_t offset, void* bytes, std::size_t count) {
    if (!state->file || fseeko(state->file, static_cast<off_t>(offset), SEEK_SET) != 0) return false;
    // With an element size of 1 the return value is a number of bytes, so a short file gives
    // false.
    return std::fread(bytes, 1, count, state->file) == count;
}

bool SharedFile::writeAt(std::int64_t offset, const void* bytes, std::size_t count) {
    if (!state->file || fseeko(state->file, static_cast<off_t>(offset), SEEK_SET) != 0) return false;
    return std::fwrite(bytes, 1, count, state->file) == count;
}

std::int64_t SharedFile::size() {
    if (!state->file) return -1;
    // The position is saved and put back, so asking for the size does not move the stream.
    const off_t here = ftello(state->file);
    if (fseeko(state->file, 0, SEEK_END) != 0) return -1;
    const off_t end = ftello(state->file);
    fseeko(state->file, here, SEEK_SET);
    return static_cast<std::int64_t>(end);
}

bool SharedFile::close() {
    // Closing with nothing open is a success, so a second close() does no harm.
    if (!state->file) return true;
    // fclose writes out what is still buffered, so a full disk may show only here.
    const bool ok = std::fclose(state->file) == 0;
    state->file = nullptr;
    return ok;
}

void abort(int code) { std::exit(code); }

double wallTime() {
    using clock = std::chrono::steady_clock;
    // The clock's starting point is arbitrary; only differences between two calls mean anything.
    return std::chrono::duration<double>(clock::now().time_since_epoch()).count();
}

}  // namespace fluvor::parallel
