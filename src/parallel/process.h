// The process layer: the one interface through which the program talks to other
// processes. Two implementations exist: one wraps MPI (fluvormpi64), the other is a
// single process for which every collective is the identity (fluvorvzo64, tests).
// The implementation is chosen when the program is linked; no other file includes
// <mpi.h> or asks the preprocessor which build it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace fluvor::parallel {

// Starts the layer (MPI_Init in the MPI build). Safe to call more than once.
void init(int* argc, char*** argv);
// Ends the layer (MPI_Finalize in the MPI build) after every process arrived.
void finalize();
bool initialized();

// Number of this process (0 .. size()-1) and number of processes. Before init()
// they are 0 and 1.
int rank();
int size();
// True in the program built with MPI; used for the banner and the diagnostics
// file name, never to choose an algorithm.
bool isMpiBuild();

void barrier();

// Broadcasts count values from root to every process.
void broadcast(double* values, std::size_t count, int root = 0);
void broadcast(int* values, std::size_t count, int root = 0);
void broadcast(std::int64_t* values, std::size_t count, int root = 0);
void broadcast(char* bytes, std::size_t count, int root = 0);

// In-place reductions over all processes; every process receives the result.
void allReduceSum(double* values, std::size_t count);
void allReduceMin(double* values, std::size_t count);
void allReduceMax(double* values, std::size_t count);
void allReduceSum(int* values, std::size_t count);
void allReduceMin(int* values, std::size_t count);
void allReduceMax(int* values, std::size_t count);

// Whole records of plain fields travel as one MPI struct type: the record's
// size and its runs of doubles or 32-bit ints at their byte offsets, so that
// padding is skipped and every field keeps its own representation.
struct RecordField {
    std::size_t offset = 0;
    std::size_t count = 1;
    bool int32 = false;  // else double
};
struct RecordLayout {
    std::size_t recordSize = 0;
    std::vector<RecordField> fields;
};
// Folds count records of `in` into `inout`.
using RecordCombine = void (*)(const void* in, void* inout, std::size_t count);

// Broadcasts count records from root.
void broadcastRecords(void* records, std::size_t count, const RecordLayout& layout, int root = 0);
// Folds the count records of every other process into root's, in process
// order, with combine(theirs, root's); the records of the other processes are
// left as they were.
void reduceRecords(void* records, std::size_t count, const RecordLayout& layout, RecordCombine combine,
                   int root = 0);

// Blocking point-to-point messages. A send and its receive name the same
// count, tag and type; counts past the int limit of a message travel in parts.
void send(const double* values, std::size_t count, int peer, int tag);
void send(const int* values, std::size_t count, int peer, int tag);
void receive(double* values, std::size_t count, int peer, int tag);
void receive(int* values, std::size_t count, int peer, int tag);

// Non-blocking messages posted together and completed by one wait. The
// requests and statuses are held per exchange, as many as were posted. The
// buffers must stay in place until wait() returns; the destructor waits for
// whatever is still pending.
class Exchange {
public:
    Exchange();
    ~Exchange();
    Exchange(const Exchange&) = delete;
    Exchange& operator=(const Exchange&) = delete;

    void send(const double* values, std::size_t count, int peer, int tag);
    void send(const int* values, std::size_t count, int peer, int tag);
    void receive(double* values, std::size_t count, int peer, int tag);
    void receive(int* values, std::size_t count, int peer, int tag);
    // Completes every message posted so far.
    void wait();
    // Messages posted and not yet completed.
    std::size_t pending() const;

private:
    struct State;
    std::unique_ptr<State> state;
};

// Gather to root: every process sends its count values; root receives
// counts[p] values of process p, one after another in process order.
// Scatter is the inverse. counts is read on root only.
void gatherWithCounts(const double* values, std::size_t count, double* received, const std::int64_t* counts,
                      int root = 0);
void scatterWithCounts(const double* values, const std::int64_t* counts, double* received, std::size_t count,
                       int root = 0);

// Gather of text to root: root receives every process's text, in process
// order; the others receive nothing.
std::vector<std::string> gatherText(const std::string& text, int root = 0);

// A file every process opens together and reads or writes at byte offsets of
// its own. Every operation reports whether it did all it was asked, so that a
// short file or a full disk is an error of the caller, never silent zeros.
class SharedFile {
public:
    enum class Mode { Read, Write };
    SharedFile();
    ~SharedFile();
    SharedFile(const SharedFile&) = delete;
    SharedFile& operator=(const SharedFile&) = delete;

    // Collective. False on every process when one of them could not open it;
    // Write creates the file, or empties it.
    bool open(const std::string& path, Mode mode);
    bool readAt(std::int64_t offset, void* bytes, std::size_t count);
    bool writeAt(std::int64_t offset, const void* bytes, std::size_t count);
    // Size in bytes, -1 when unknown.
    std::int64_t size();
    // Collective. False when closing failed on any process.
    bool close();

private:
    struct State;
    std::unique_ptr<State> state;
};

// Ends every process of the run with the given code; does not return.
[[noreturn]] void abort(int code);

// Seconds since an arbitrary point, monotonic.
double wallTime();

}  // namespace fluvor::parallel
