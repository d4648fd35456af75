// The collectives that modules need beside the strip exchanges: a value or a
// span agreed over all processes (largest, smallest, sum), a total on rank 0,
// broadcasts from rank 0 of values, spans of plain records and texts, and a
// barrier. Modules call these and never MPI itself; every process calls them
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

// Collective: rank 0's bytes reach every process.
void BroadcastBytes(void *data, std::size_t size, const Communicator &comm = Communicator::World());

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
// Rank 0's text reaches every process (length first, then the characters).
void Broadcast(std::string &text, const Communicator &comm = Communicator::World());

// Collective: returns when every process has called it.
void Barrier(const Communicator &comm = Communicator::World());

} // namespace tavro
