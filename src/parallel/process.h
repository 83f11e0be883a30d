// The process layer: the one interface through which the program talks to other
// processes. Two implementations exist: one wraps MPI (fluvormpi64), the other is a
// single process for which every collective is the identity (fluvorvzo64, tests).
// The implementation is chosen when the program is linked; no other file includes
// <mpi.h> or asks the preprocessor which build it is.
#pragma once

#include <cstddef>
#include <cstdint>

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

// Ends every process of the run with the given code; does not return.
[[noreturn]] void abort(int code);

// Seconds since an arbitrary point, monotonic.
double wallTime();

}  // namespace fluvor::parallel
