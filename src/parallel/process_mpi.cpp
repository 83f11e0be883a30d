// MPI implementation of the process layer. This is the only translation unit of
// the program that includes <mpi.h>.
#include "parallel/process.h"

#include <mpi.h>

#include <climits>
#include <cstdlib>

namespace fluvor::parallel {

namespace {

int cachedRank = 0;
int cachedSize = 1;

// MPI counts are int; the program never sends more than INT_MAX values in one
// call, but a silent truncation would corrupt data, so larger counts are split.
template <typename T, typename F>
void inChunks(T* values, std::size_t count, F&& op) {
    while (count > 0) {
        const int n = count > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(count);
        op(values, n);
        values += n;
        count -= static_cast<std::size_t>(n);
    }
}

template <typename T>
void bcast(T* values, std::size_t count, MPI_Datatype type, int root) {
    inChunks(values, count, [&](T* p, int n) { MPI_Bcast(p, n, type, root, MPI_COMM_WORLD); });
}

template <typename T>
void reduce(T* values, std::size_t count, MPI_Datatype type, MPI_Op op) {
    inChunks(values, count, [&](T* p, int n) {
        MPI_Allreduce(MPI_IN_PLACE, p, n, type, op, MPI_COMM_WORLD);
    });
}

}  // namespace

void init(int* argc, char*** argv) {
    int already = 0;
    MPI_Initialized(&already);
    if (!already) {
        int provided = 0;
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

void abort(int code) {
    if (initialized()) MPI_Abort(MPI_COMM_WORLD, code);
    std::_Exit(code);
}

double wallTime() { return MPI_Wtime(); }

}  // namespace fluvor::parallel
