// The collectives that modules need beside the strip exchanges: a value or a
// span agreed over all processes (largest, smallest, sum), a total on rank 0,
// a span combined element by element on rank 0 by a function of the caller's,
// broadcasts from rank 0 (or a given root) of values, spans of plain records
// and texts, and a barrier. Modules call these and never MPI itself; every process calls them
// in the same order with the same sizes, over the communicator they pass
// (by default every process of the run; a module passes its decomposition's).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <type_traits>

#include "raster/parallel/communicator.h"

namespace tavro {

enum class Reduction { Max, Min, Sum };

// The value types the reductions take: the arithmetic types the modules use.
template <class T>
concept ReducibleValue = std::is_same_v<T, int> || std::is_same_v<T, long> ||
    std::is_same_v<T, long long> || std::is_same_v<T, double> || std::is_same_v<T, std::uint64_t>;

// Collective: every process gets the reduction of all processes' values.
// Only for largest, smallest and integer sums: a sum of doubles whose
// result must not depend on the process count goes through ReduceOnRoot
// followed by a broadcast, or through the exact sums of zone_reduction.h.
template <ReducibleValue T>
T AllReduce(T value, Reduction op, const Communicator &comm = Communicator::World());
// The same element by element, in place.
template <ReducibleValue T>
void AllReduce(std::span<T> values, Reduction op, const Communicator &comm = Communicator::World());

// Collective: rank 0 gets the reduction of all processes' values; on the
// other processes the result is their own value unchanged.
template <ReducibleValue T>
T ReduceOnRoot(T value, Reduction op, const Communicator &comm = Communicator::World());

// Collective: rank 0 gets the values of every process combined element by
// element with Combine, which must give the same result in any order of the
// processes (MPI combines in an order of its own); on the other processes
// the values stay as they were.
using CombineFunction = double (*)(double, double);
void ReduceOnRootWith(std::span<double> values, MPI_User_function *combineArrays,
                      const Communicator &comm);
template <CombineFunction Combine>
void CombineArrays(void *in, void *inout, int *length, MPI_Datatype *) {
  const auto *a = static_cast<const double *>(in);
  auto *b = static_cast<double *>(inout);
  for (int i = 0; i < *length; ++i)
    b[i] = Combine(a[i], b[i]);
}
template <CombineFunction Combine>
void ReduceOnRoot(std::span<double> values, const Communicator &comm = Communicator::World()) {
  ReduceOnRootWith(values, &CombineArrays<Combine>, comm);
}

// Collective: rank 0's bytes reach every process.
void BroadcastBytes(void *data, std::size_t size, const Communicator &comm = Communicator::World());
// Collective: the bytes of the process root reach every process.
void BroadcastBytesFrom(int root, void *data, std::size_t size,
                        const Communicator &comm = Communicator::World());

// Collective: rank 0's values (or plain records: trivially copyable, sent
// as bytes) reach every process.
template <class T>
requires std::is_trivially_copyable_v<T>
void Broadcast(std::span<T> values, const Communicator &comm = Communicator::World()) {
  BroadcastBytes(values.data(), values.size_bytes(), comm);
}
template <class T>
requires std::is_trivially_copyable_v<T>
void Broadcast(T &value, const Communicator &comm = Communicator::World()) {
  Broadcast(std::span<T>(&value, 1), comm);
}
// The value of the process root reaches every process.
template <class T>
requires std::is_trivially_copyable_v<T>
void BroadcastFrom(int root, T &value, const Communicator &comm = Communicator::World()) {
  BroadcastBytesFrom(root, &value, sizeof(T), comm);
}
// Rank 0's text reaches every process (length first, then the characters).
void Broadcast(std::string &text, const Communicator &comm = Communicator::World());
// The text of the process root reaches every process.
void BroadcastFrom(int root, std::string &text, const Communicator &comm = Communicator::World());

// Collective: how many processes of the group share this process's node
// (its memory), this one included.
int ProcessesOnThisNode(const Communicator &comm = Communicator::World());

// Collective: returns when every process has called it.
void Barrier(const Communicator &comm = Communicator::World());

} // namespace tavro
