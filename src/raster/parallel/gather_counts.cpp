// The gather of per-process counts behind GatherCountsOnRoot.
#include "gather_counts.h"

#include <mpi.h>

namespace tavro {

std::vector<long> GatherCountsOnRoot(std::span<const long> own, const Communicator &comm) {
  const int rank = comm.Rank();
  const int size = comm.Size();
  const int count = static_cast<int>(own.size());
  // Only rank 0 receives, so only it sizes the buffer: with 3 values on 4 ranks that is 12 slots,
  // rank k's values at 3k to 3k+2.
  std::vector<long> all(rank == 0 ? own.size() * static_cast<std::size_t>(size) : 0);
  MPI_Gather(own.data(), count, MPI_LONG, all.data(), count, MPI_LONG, 0, comm.Handle());
  return all;
}

} // namespace tavro
