// The gather of per-process counts behind GatherCountsOnRoot.
#include "gather_counts.h"

#include <mpi.h>

namespace tavro {

std::vector<long> GatherCountsOnRoot(std::span<const long> own) {
  int rank = 0;
  int size = 1;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  MPI_Comm_size(MPI_COMM_WORLD, &size);
  const int count = static_cast<int>(own.size());
  std::vector<long> all(rank == 0 ? own.size() * static_cast<std::size_t>(size) : 0);
  MPI_Gather(own.data(), count, MPI_LONG, all.data(), count, MPI_LONG, 0, MPI_COMM_WORLD);
  return all;
}

} // namespace tavro
