// The halo exchange split along the order of the raster's cells, for work
// that walks the cells in that order across the processes (each cell may
// read the final values of the cells before it): the cells of the highest
// rank come first, rank 0's last (see mpi_regions.h). A process first takes
// the halo cells of the processes before it, then works its own cells, then
// hands its cells to the processes after it that hold them as halo copies.
#pragma once

#include "kernel/grid.h"
#include "raster/parallel/mpi_decomposition.h"

namespace tavro {

class DiagnosticsLog;

// Collective with SendHaloToLaterHolders: every halo cell whose owner comes
// before this process in the cell order receives the owner's value; waits
// until that owner has sent it.
void ReceiveHaloOfEarlierOwners(const MpiDecomposition &decomposition, Grid &grid,
                                DiagnosticsLog &log);

// Every own cell held as a halo copy by a process after this one in the
// cell order reaches that process.
void SendHaloToLaterHolders(const MpiDecomposition &decomposition, const Grid &grid,
                            DiagnosticsLog &log);

} // namespace tavro
