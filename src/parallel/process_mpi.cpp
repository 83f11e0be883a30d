// MPI implementation of the process layer. This is the only translation unit of
// the program that includes <mpi.h>.
#include "parallel/process.h"

#include <mpi.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <vector>

namespace fluvor::parallel {

namespace {

// Carries the process layer over MPI_COMM_WORLD. init() stores rank and size in these two
// variables, and the gathers, scatters and reductions branch on them, so it has to run first.
// Arrays pass through inChunks and records through inRecordChunks, which cut a count into pieces
// that fit an int; both ends must name the same count or the pieces do not pair up. Gathers,
// scatters and record reductions are built from blocking messages, Exchange collects requests for
// a single wait, and SharedFile moves bytes at explicit offsets of one MPI file.
int cachedRank = 0;
int cachedSize = 1;

// MPI counts are int; the program never sends more than INT_MAX values in one
// call, but a silent truncation would corrupt data, so larger counts are split.
template <typename T, typename F>
void inChunks(T* values, std::size_t count, F&& op) {
    // With 3,000,000,000 values op runs twice, for 2,147,483,647 and then 852,516,353. A count of
    // zero runs it not at all, so an empty send posts no message and an empty receive waits for
    // none.
    while (count > 0) {
        const int n = count > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(count);
        op(values, n);
        values += n;
        count -= static_cast<std::size_t>(n);
    }
}

// The count fixes how many MPI_Bcast calls are made, and collectives pair by their order, so every
// process must pass the same one.
template <typename T>
void bcast(T* values, std::size_t count, MPI_Datatype type, int root) {
    inChunks(values, count, [&](T* p, int n) { MPI_Bcast(p, n, type, root, MPI_COMM_WORLD); });
}

template <typename T>
void reduce(T* values, std::size_t count, MPI_Datatype type, MPI_Op op) {
    inChunks(values, count, [&](T* p, int n) {
        // With MPI_IN_PLACE each process's values are operand and result at once. The reduction
        // works element by element, so cutting the array into pieces does not change it.
        MPI_Allreduce(MPI_IN_PLACE, p, n, type, op, MPI_COMM_WORLD);
    });
}

}  // namespace

void init(int* argc, char*** argv) {
    int already = 0;
    MPI_Initialized(&already);
    // MPI may be started only once per program, so a second call, or MPI started elsewhere, skips
    // the start and just refreshes rank and size below.
    if (!already) {
        int provided = 0;
        // FUNNELED asks for threads beside MPI on the condition that only the thread that started
        // MPI calls it.
        MPI_Init_thread(argc, argv, MPI_THREAD_FUNNELED, &provided);
    }
    MPI_Comm_rank(MPI_COMM_WORLD, &cachedRank);
    MPI_Comm_size(MPI_COMM_WORLD, &cachedSize);
}

void finalize() {
    int done = 0;
    MPI_Finalized(&done);
    int up = 0;
    MPI_Initialized(&up);
    // MPI_Initialized stays true after MPI_Finalize, so both flags are needed to make a second
    // call, or a call without init(), do nothing.
    if (up && !done) MPI_Finalize();
}

bool initialized() {
    int up = 0;
    MPI_Initialized(&up);
    return up != 0;
}

int rank() { return cachedRank; }
int size() { return cachedSize; }
bool isMpiBuild() { return true; }

void barrier() { MPI_Barrier(MPI_COMM_WORLD); }

void broadcast(double* v, std::size_t n, int root) { bcast(v, n, MPI_DOUBLE, root); }
void broadcast(int* v, std::size_t n, int root) { bcast(v, n, MPI_INT, root); }
void broadcast(std::int64_t* v, std::size_t n, int root) { bcast(v, n, MPI_INT64_T, root); }
void broadcast(char* v, std::size_t n, int root) { bcast(v, n, MPI_CHAR, root); }

void allReduceSum(double* v, std::size_t n) { reduce(v, n, MPI_DOUBLE, MPI_SUM); }
void allReduceMin(double* v, std::size_t n) { reduce(v, n, MPI_DOUBLE, MPI_MIN); }
void allReduceMax(double* v, std::size_t n) { reduce(v, n, MPI_DOUBLE, MPI_MAX); }
void allReduceSum(int* v, std::size_t n) { reduce(v, n, MPI_INT, MPI_SUM); }
void allReduceMin(int* v, std::size_t n) { reduce(v, n, MPI_INT, MPI_MIN); }
void allReduceMax(int* v, std::size_t n) { reduce(v, n, MPI_INT, MPI_MAX); }

namespace {

// The struct type of one record, resized to the record's size so that arrays
// of records step by whole records; freed when it leaves scope.
class RecordType {
public:
    explicit RecordType(const RecordLayout& layout) {
        std::vector<int> lengths;
        std::vector<MPI_Aint> offsets;
        std::vector<MPI_Datatype> types;
        for (const RecordField& f : layout.fields) {
            // Each run of fields becomes one block of the struct type: its length, its byte offset
            // in the record and its element type, at the same index of the three vectors.
            lengths.push_back(static_cast<int>(f.count));
            offsets.push_back(static_cast<MPI_Aint>(f.offset));
            types.push_back(f.int32 ? MPI_INT32_T : MPI_DOUBLE);
        }
        MPI_Datatype packed;
        MPI_Type_create_struct(static_cast<int>(lengths.size()), lengths.data(), offsets.data(), types.data(),
                               &packed);
        // The extent is the step from one record to the next in an array. A double at 0 and an int
        // at 8 end at byte 12; with a recordSize of 16 the next record is still taken from byte
        // 16.
        MPI_Type_create_resized(packed, 0, static_cast<MPI_Aint>(layout.recordSize), &type);
        // The resized type does not depend on the handle it was made from, so that one can go at
        // once; only the type that is used in messages needs the commit.
        MPI_Type_free(&packed);
        MPI_Type_commit(&type);
    }
    ~RecordType() { MPI_Type_free(&type); }
    // A copy would hold the same handle and free it a second time.
    RecordType(const RecordType&) = delete;
    RecordType& operator=(const RecordType&) = delete;
    MPI_Datatype type;
};

}  // namespace

namespace {

// Shared by all record messages. A caller's own message between the same two processes under this
// tag could be taken for records.
constexpr int kRecordTag = 31000;

// Whole records in messages of at most INT_MAX records each.
template <typename F>
void inRecordChunks(char* at, std::size_t count, MPI_Datatype type, F&& op) {
    MPI_Aint lower = 0, extent = 0;
    // The extent equals the layout's recordSize, as RecordType set it, so the byte address of
    // record number done is at + done * extent.
    MPI_Type_get_extent(type, &lower, &extent);
    std::size_t done = 0;
    while (done < count) {
        const int n = count - done > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(count - done);
        op(at + done * static_cast<std::size_t>(extent), n);
        done += static_cast<std::size_t>(n);
    }
}

// Cuts the records exactly as receiveRecords does for the same count, so each piece meets its own
// receive.
void sendRecords(char* at, std::size_t count, MPI_Datatype type, int peer) {
    inRecordChunks(at, count, type,
                   [&](char* p, int n) { MPI_Send(p, n, type, peer, kRecordTag, MPI_COMM_WORLD); });
}

void receiveRecords(char* at, std::size_t count, MPI_Datatype type, int peer) {
    inRecordChunks(at, count, type, [&](char* p, int n) {
        MPI_Recv(p, n, type, peer, kRecordTag, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
    });
}

}  // namespace

void broadcastRecords(void* records, std::size_t count, const RecordLayout& layout, int root) {
    // Returns before a type is built; count must be the same on every process, so all of them
    // leave here together.
    if (count == 0) return;
    RecordType t(layout);
    inRecordChunks(static_cast<char*>(records), count, t.type,
                   [&](char* p, int n) { MPI_Bcast(p, n, t.type, root, MPI_COMM_WORLD); });
}

// The records of every process are gathered on root and folded into root's
// own in process order: root's fields stay root's whatever the combine leaves
// alone, and the sum comes out the same in every run (an MPI reduction may
// pair the operands in any order and either way round).
void reduceRecords(void* records, std::size_t count, const RecordLayout& layout, RecordCombine combine, int root) {
    if (count == 0 || cachedSize <= 1) return;
    RecordType t(layout);
    const std::size_t bytes = count * layout.recordSize;
    // Only root needs room, one block per process. Ten records of 16 bytes from 4 processes take
    // 640 bytes, and those of process 2 start at byte 320. Root's own block stays unused, and
    // padding bytes, which do not travel, keep the zero they get here.
    std::vector<char> all(cachedRank == root ? bytes * static_cast<std::size_t>(cachedSize) : 0);
    auto* own = static_cast<char*>(records);
    if (cachedRank == root) {
        for (int p = 0; p < cachedSize; ++p)
            if (p != root) receiveRecords(all.data() + bytes * static_cast<std::size_t>(p), count, t.type, p);
        // Folding starts after every block has arrived and runs by ascending process number, so
        // the rounding of a floating-point sum does not depend on which message came first.
        for (int p = 0; p < cachedSize; ++p)
            if (p != root) combine(all.data() + bytes * static_cast<std::size_t>(p), own, count);
    } else {
        sendRecords(own, count, t.type, root);
    }
}

void send(const double* v, std::size_t n, int peer, int tag) {
    // The const_cast only fits the pointer to inChunks, which receives use too; MPI_Send reads the
    // values and does not write them.
    inChunks(const_cast<double*>(v), n, [&](double* p, int k) { MPI_Send(p, k, MPI_DOUBLE, peer, tag, MPI_COMM_WORLD); });
}
void send(const int* v, std::size_t n, int peer, int tag) {
    inChunks(const_cast<int*>(v), n, [&](int* p, int k) { MPI_Send(p, k, MPI_INT, peer, tag, MPI_COMM_WORLD); });
}
void receive(double* v, std::size_t n, int peer, int tag) {
    inChunks(v, n, [&](double* p, int k) { MPI_Recv(p, k, MPI_DOUBLE, peer, tag, MPI_COMM_WORLD, MPI_STATUS_IGNORE); });
}
void receive(int* v, std::size_t n, int peer, int tag) {
    inChunks(v, n, [&](int* p, int k) { MPI_Recv(p, k, MPI_INT, peer, tag, MPI_COMM_WORLD, MPI_STATUS_IGNORE); });
}

struct Exchange::State {
    std::vector<MPI_Request> requests;
    std::vector<MPI_Status> statuses;

    // Posts one request per piece, so a message longer than INT_MAX counts more than once in
    // pending().
    template <typename T>
    void post(T* values, std::size_t count, MPI_Datatype type, int peer, int tag, bool sending) {
        inChunks(values, count, [&](T* p, int k) {
            MPI_Request request;
            if (sending)
                MPI_Isend(p, k, type, peer, tag, MPI_COMM_WORLD, &request);
            else
                MPI_Irecv(p, k, type, peer, tag, MPI_COMM_WORLD, &request);
            // The vector may move its handles as it grows; that is harmless, because MPI follows
            // the request and not the place where its handle is kept. The caller's buffer, by
            // contrast, must not move.
            requests.push_back(request);
        });
    }
};

Exchange::Exchange() : state(std::make_unique<State>()) {}
// With messages still pending this calls MPI, so such an exchange has to be destroyed before
// finalize(); with none pending it makes no MPI call.
Exchange::~Exchange() { wait(); }

void Exchange::send(const double* v, std::size_t n, int peer, int tag) {
    state->post(const_cast<double*>(v), n, MPI_DOUBLE, peer, tag, true);
}
void Exchange::send(const int* v, std::size_t n, int peer, int tag) {
    state->post(const_cast<int*>(v), n, MPI_INT, peer, tag, true);
}
void Exchange::receive(double* v, std::size_t n, int peer, int tag) { state->post(v, n, MPI_DOUBLE, peer, tag, false); }
void Exchange::receive(int* v, std::size_t n, int peer, int tag) { state->post(v, n, MPI_INT, peer, tag, false); }

void Exchange::wait() {
    if (state->requests.empty()) return;
    state->statuses.resize(state->requests.size());
    MPI_Waitall(static_cast<int>(state->requests.size()), state->requests.data(), state->statuses.data());
    // Emptying the list lets the same exchange post a new round of messages.
    state->requests.clear();
}

std::size_t Exchange::pending() const { return state->requests.size(); }

// Gathers and scatters with counts go point to point, so that no count or
// displacement has to fit an int.
void gatherWithCounts(const double* values, std::size_t count, double* received, const std::int64_t* counts,
                      int root) {
    if (cachedRank != root) {
        // The message is tagged with root's number, which the receive below repeats.
        send(values, count, root, root);
        return;
    }
    double* at = received;
    for (int p = 0; p < cachedSize; ++p) {
        // With counts 3, 0, 2 and root 0, the values land at 0, 3 and 3: process 1 adds nothing
        // and exchanges no message. Each entry must equal the count that process passes, root's
        // own included.
        const auto n = static_cast<std::size_t>(counts[p]);
        // Root copies its share, since a blocking send to itself could wait for a receive that it
        // never reaches.
        if (p == root)
            std::copy(values, values + n, at);
        else
            receive(at, n, p, root);
        at += n;
    }
}

std::vector<std::string> gatherText(const std::string& text, int root) {
    int length = static_cast<int>(text.size());
    // Empty on every process but root, so the loops below do nothing there and the result is an
    // empty list.
    std::vector<int> lengths(cachedRank == root ? static_cast<std::size_t>(cachedSize) : 0);
    MPI_Gather(&length, 1, MPI_INT, lengths.data(), 1, MPI_INT, root, MPI_COMM_WORLD);
    std::vector<int> offsets(lengths.size());
    int total = 0;
    for (std::size_t p = 0; p < lengths.size(); ++p) {
        // Texts "ab", "" and "xyz" have lengths 2, 0, 3 and get offsets 0, 2, 2 in a string of 5.
        // The empty text still yields an entry, so the index in the result is the process number.
        offsets[p] = total;
        total += lengths[p];
    }
    std::string all(static_cast<std::size_t>(total), '\0');
    MPI_Gatherv(text.data(), length, MPI_CHAR, all.data(), lengths.data(), offsets.data(), MPI_CHAR, root,
                MPI_COMM_WORLD);
    std::vector<std::string> texts;
    for (std::size_t p = 0; p < lengths.size(); ++p)
        texts.push_back(all.substr(static_cast<std::size_t>(offsets[p]), static_cast<std::size_t>(lengths[p])));
    return texts;
}

void scatterWithCounts(const double* values, const std::int64_t* counts, double* received, std::size_t count,
                       int root) {
    if (cachedRank != root) {
        receive(received, count, root, root);
        return;
    }
    const double* at = values;
    // Sends go out in process order and at advances by each count, including root's, so values
    // must hold the shares of all processes back to back.
    for (int p = 0; p < cachedSize; ++p) {
        const auto n = static_cast<std::size_t>(counts[p]);
        if (p == root)
            std::copy(at, at + n, received);
        else
            send(at, n, p, root);
        at += n;
    }
}

struct SharedFile::State {
    MPI_File file = MPI_FILE_NULL;
};

SharedFile::SharedFile() : state(std::make_unique<State>()) {}
SharedFile::~SharedFile() {
    // Closing an MPI file is collective, so a file left open has to reach this point on every
    // process.
    if (state->file != MPI_FILE_NULL) MPI_File_close(&state->file);
}

namespace {
bool EveryProcess(bool ok) {
    int value = ok ? 1 : 0;
    // The minimum of ones and zeros is 1 only if every process passed true. All processes must
    // call this, failed ones too, or the others wait.
    MPI_Allreduce(MPI_IN_PLACE, &value, 1, MPI_INT, MPI_MIN, MPI_COMM_WORLD);
    return value == 1;
}

// File operations move at most this many bytes at once: counts are int.
constexpr std::size_t kFileChunk = std::size_t{1} << 30;
}  // namespace

bool SharedFile::open(const std::string& path, Mode mode) {
    const int amode = mode == Mode::Read ? MPI_MODE_RDONLY : (MPI_MODE_WRONLY | MPI_MODE_CREATE);
    // MPI_MODE_CREATE keeps the content of an existing file, so a shorter result would leave the
    // old tail behind. One process deletes it, and the return code is ignored because the file may
    // not exist.
    if (mode == Mode::Write && cachedRank == 0) MPI_File_delete(path.c_str(), MPI_INFO_NULL);
    // Without the barrier another process could open the old file before process 0 has deleted it.
    if (mode == Mode::Write) MPI_Barrier(MPI_COMM_WORLD);
    const int rc = MPI_File_open(MPI_COMM_WORLD, path.c_str(), amode, MPI_INFO_NULL, &state->file);
    // A null handle makes later reads and writes return false and keeps the destructor from
    // closing it.
    if (rc != MPI_SUCCESS) state->file = MPI_FILE_NULL;
    return EveryProcess(rc == MPI_SUCCESS);
}

namespace {
// Moves count bytes at offset in parts below the int limit; true when every
// byte went.
template <typename Bytes, typename Op>
bool AtOffset(MPI_File file, std::int64_t offset, Bytes* at, std::size_t count, Op&& op) {
    if (file == MPI_FILE_NULL) return false;
    while (count > 0) {
        // A transfer of 2.5 GiB goes as 1, 1 and 0.5 GiB, each at the offset advanced by what went
        // before.
        const std::size_t n = count < kFileChunk ? count : kFileChunk;
        MPI_Status status;
        if (op(file, static_cast<MPI_Offset>(offset), at, static_cast<int>(n), &status) != MPI_SUCCESS) return false;
        int done = 0;
        MPI_Get_count(&status, MPI_BYTE, &done);
        // Reading past the end of a file succeeds with fewer bytes, so the count is what reveals a
        // short file.
        if (done != static_cast<int>(n)) return false;
        at += n;
        offset += static_cast<std::int64_t>(n);
        count -= n;
    }
    return true;
}
}  // namespace

bool SharedFile::readAt(std::int64_t offset, void* bytes, std::size_t count) {
    // The transfer is independent, not collective: processes may call it any number of times, with
    // different offsets and sizes.
    return AtOffset(state->file, offset, static_cast<char*>(bytes), count,
                    [](MPI_File f, MPI_Offset o, char* p, int n, MPI_Status* s) {
                        return MPI_File_read_at(f, o, p, n, MPI_BYTE, s);
                    });
}

bool SharedFile::writeAt(std::int64_t offset, const void* bytes, std::size_t count) {
    return AtOffset(state->file, offset, static_cast<const char*>(bytes), count,
                    [](MPI_File f, MPI_Offset o, const char* p, int n, MPI_Status* s) {
                        return MPI_File_write_at(f, o, p, n, MPI_BYTE, s);
                    });
}

std::int64_t SharedFile::size() {
    MPI_Offset bytes = 0;
    if (state->file == MPI_FILE_NULL || MPI_File_get_size(state->file, &bytes) != MPI_SUCCESS) return -1;
    return static_cast<std::int64_t>(bytes);
}

bool SharedFile::close() {
    // A process without an open file counts as a success and still joins the vote below.
    bool ok = true;
    if (state->file != MPI_FILE_NULL) ok = MPI_File_close(&state->file) == MPI_SUCCESS;
    state->file = MPI_FILE_NULL;
    return EveryProcess(ok);
}

void abort(int code) {
    if (initialized()) MPI_Abort(MPI_COMM_WORLD, code);
    // Reached when MPI is not running; it ends the process without running destructors or exit
    // handlers.
    std::_Exit(code);
}

double wallTime() { return MPI_Wtime(); }

}  // namespace fluvor::parallel
