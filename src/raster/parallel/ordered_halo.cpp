// Halo cells passed along the cell order; see ordered_halo.h.
#include "raster/parallel/ordered_halo.h"

#include <mpi.h>

#include <vector>

#include "kernel/diagnostics_log.h"
#include "kernel/fatal_error.h"
#include "raster/parallel/strip_exchange.h"

namespace tavro {
namespace {

// The first cell of a halo record in the grid, which must hold its row and
// columns.
template <class GridType>
auto *RecordCells(const MpiDecomposition &d, GridType &grid, const HaloRecord &record,
                  DiagnosticsLog &log) {
  if (!grid.HasRow(record.row) || grid.LastColumn() < record.firstColumn + record.count - 1)
    ThrowFatal(log, kStripExchangeExitCode,
               Concat("MPI-Regions: the ordered halo pass needs columns ", record.firstColumn,
                      " to ", record.firstColumn + record.count - 1, " of row ", record.row,
                      " of the grid on mpi-rank ", d.rank, ", which does not hold them"));
  return grid.RasterRow(record.row) + record.firstColumn;
}

void WaitAll(std::vector<MPI_Request> &requests) {
  MPI_Waitall(static_cast<int>(requests.size()), requests.data(), MPI_STATUSES_IGNORE);
}

} // namespace

void ReceiveHaloOfEarlierOwners(const MpiDecomposition &decomposition, Grid &grid,
                                DiagnosticsLog &log) {
  std::vector<MPI_Request> requests;
  for (const HaloRecord &record : decomposition.haloReceive) {
    // An owner before this process in the cell order has the higher rank.
    if (record.peer < decomposition.rank)
      continue;
    requests.emplace_back();
    MPI_Irecv(RecordCells(decomposition, grid, record, log), record.count, MPI_DOUBLE, record.peer,
              record.row, decomposition.comm.Handle(), &requests.back());
  }
  WaitAll(requests);
}

void SendHaloToLaterHolders(const MpiDecomposition &decomposition, const Grid &grid,
                            DiagnosticsLog &log) {
  std::vector<MPI_Request> requests;
  for (const HaloRecord &record : decomposition.haloSend) {
    // The holder comes after this process when this process comes before it.
    if (record.peer > decomposition.rank)
      continue;
    requests.emplace_back();
    MPI_Isend(RecordCells(decomposition, grid, record, log), record.count, MPI_DOUBLE, record.peer,
              record.row, decomposition.comm.Handle(), &requests.back());
  }
  WaitAll(requests);
}

} // namespace tavro
