// Rank and size of a communicator; see communicator.h.
#include "raster/parallel/communicator.h"

namespace tavro {

int Communicator::Rank() const {
  int rank = 0;
  MPI_Comm_rank(handle_, &rank);
  return rank;
}

int Communicator::Size() const {
  int size = 1;
  MPI_Comm_size(handle_, &size);
  return size;
}

} // namespace tavro
