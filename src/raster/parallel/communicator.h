// The group of processes a run's exchanges and collectives talk over. The
// decomposition holds it and every exchange and collective of this folder
// takes it from there (or as a parameter), so that the one group of the
// whole run is named only where the run starts and the raster is divided.
#pragma once

#include <mpi.h>

namespace tavro {

// A non-owning handle: the run's processes stay one group from start to end,
// so the handle is copied freely and never freed.
class Communicator {
public:
  // Every process of the run.
  static Communicator World() noexcept { return Communicator(MPI_COMM_WORLD); }

  explicit Communicator(MPI_Comm handle) noexcept : handle_(handle) {}

  MPI_Comm Handle() const noexcept { return handle_; }
  int Rank() const;
  int Size() const;

private:
  MPI_Comm handle_;
};

} // namespace tavro
