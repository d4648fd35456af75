// The collectives of modules over a communicator; see collectives.h.
#include "raster/parallel/collectives.h"

#include "raster/parallel/node_group.h"

#include <mpi.h>

#include <cstddef>
#include <limits>
#include <stdexcept>

namespace tavro {
namespace {

// Maps each ReducibleValue type to its MPI datatype; the concept leaves only double for the final
// branch.
template <class T> MPI_Datatype TypeOf() {
  if constexpr (std::is_same_v<T, int>)
    return MPI_INT;
  else if constexpr (std::is_same_v<T, long>)
    return MPI_LONG;
  else if constexpr (std::is_same_v<T, long long>)
    return MPI_LONG_LONG;
  else if constexpr (std::is_same_v<T, std::uint64_t>)
    return MPI_UINT64_T;
  else
    return MPI_DOUBLE;
}

// Sum leaves the switch for the shared return below, which also gives MPI_SUM for any value
// outside the three enumerators.
MPI_Op OperationOf(Reduction op) {
  switch (op) {
  case Reduction::Max:
    return MPI_MAX;
  case Reduction::Min:
    return MPI_MIN;
  case Reduction::Sum:
    break;
  }
  return MPI_SUM;
}

} // namespace

template <ReducibleValue T> T AllReduce(T value, Reduction op, const Communicator &comm) {
  T result{};
  MPI_Allreduce(&value, &result, 1, TypeOf<T>(), OperationOf(op), comm.Handle());
  return result;
}

template <ReducibleValue T>
void AllReduce(std::span<T> values, Reduction op, const Communicator &comm) {
  if (values.empty())
    return;
  MPI_Allreduce(MPI_IN_PLACE, values.data(), static_cast<int>(values.size()), TypeOf<T>(),
                OperationOf(op), comm.Handle());
}

template <ReducibleValue T> T ReduceOnRoot(T value, Reduction op, const Communicator &comm) {
  // The result starts as this process's own value because MPI_Reduce fills the receive buffer only
  // on rank 0, so the other ranks return their value unchanged.
  T result = value;
  MPI_Reduce(&value, &result, 1, TypeOf<T>(), OperationOf(op), 0, comm.Handle());
  return comm.Rank() == 0 ? result : value;
}

void ReduceOnRootWith(std::span<double> values, MPI_User_function *combineArrays,
                      const Communicator &comm) {
  // MPI counts elements in an int, so a longer span is refused before this process enters the
  // reduction.
  if (values.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
    throw std::length_error("a reduction beyond one MPI message");
  MPI_Op op = MPI_OP_NULL;
  // The operation is created as commutative (the 1), which lets MPI combine the ranks in any
  // order. It is freed after this single reduction.
  MPI_Op_create(combineArrays, 1, &op);
  const int count = static_cast<int>(values.size());
  // Rank 0 combines into its own values in place; the other ranks only send and pass no receive
  // buffer.
  if (comm.Rank() == 0)
    MPI_Reduce(MPI_IN_PLACE, values.data(), count, MPI_DOUBLE, op, 0, comm.Handle());
  else
    MPI_Reduce(values.data(), nullptr, count, MPI_DOUBLE, op, 0, comm.Handle());
  MPI_Op_free(&op);
}

void BroadcastBytes(void *data, std::size_t size, const Communicator &comm) {
  BroadcastBytesFrom(0, data, size, comm);
}

void BroadcastBytesFrom(int root, void *data, std::size_t size, const Communicator &comm) {
  // In pieces an int can count.
  auto *bytes = static_cast<unsigned char *>(data);
  // For example, INT_MAX + 10 bytes go as one INT_MAX piece and then a 10-byte piece. Every
  // process must pass the same size so that their loops issue matching broadcasts.
  constexpr auto kPiece = static_cast<std::size_t>(std::numeric_limits<int>::max());
  while (size > 0) {
    const std::size_t piece = size < kPiece ? size : kPiece;
    MPI_Bcast(bytes, static_cast<int>(piece), MPI_BYTE, root, comm.Handle());
    bytes += piece;
    size -= piece;
  }
}

void Broadcast(std::string &text, const Communicator &comm) { BroadcastFrom(0, text, comm); }

void BroadcastFrom(int root, std::string &text, const Communicator &comm) {
  // The length goes first as a 64-bit value so that receivers can resize before the characters
  // arrive; on root the resize keeps the text as it is.
  std::uint64_t length = text.size();
  BroadcastFrom(root, length, comm);
  text.resize(static_cast<std::size_t>(length));
  BroadcastBytesFrom(root, text.data(), text.size(), comm);
}

int ProcessesOnThisNode(const Communicator &comm) { return NodeGroup(comm).Processes(); }

void Barrier(const Communicator &comm) { MPI_Barrier(comm.Handle()); }

// The templates are defined in this file, so each of the concept's five types is instantiated here
// for callers elsewhere.
#define TAVRO_REDUCTIONS(T)                                                                        \
  template T AllReduce<T>(T, Reduction, const Communicator &);                                     \
  template void AllReduce<T>(std::span<T>, Reduction, const Communicator &);                       \
  template T ReduceOnRoot<T>(T, Reduction, const Communicator &);
TAVRO_REDUCTIONS(int)
TAVRO_REDUCTIONS(long)
TAVRO_REDUCTIONS(long long)
TAVRO_REDUCTIONS(double)
TAVRO_REDUCTIONS(std::uint64_t)
#undef TAVRO_REDUCTIONS

} // namespace tavro
