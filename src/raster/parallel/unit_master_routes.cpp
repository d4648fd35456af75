// The masters of spin-up units over all processes: the smallest raster index
// of each unit's cells wins, and every process that holds a unit without its
// master tells the master's owner which units it needs.
#include "raster/parallel/unit_master_routes.h"

#include <mpi.h>

#include <climits>
#include <cstdint>

namespace tavro {
namespace {

using Cell = UnitMasterRoutes::Cell;

// The layout of MPI_LONG_INT, for MPI_MINLOC.
struct IndexAndRank {
  long index;
  int rank;
};

// A process without a cell of a unit loses every minimum comparison; when no process holds one,
// the index stays at this value and turns back into the empty cell.
constexpr long kNoCell = LONG_MAX;

// Rows and columns count from 1, row 0 meaning no cell: with ncols 10, row 3, column 4 give (3 -
// 1) * 10 + 3 = 23.
long RasterIndex(const Cell &cell, long ncols) {
  return cell.row == 0 ? kNoCell : (cell.row - 1L) * ncols + (cell.column - 1L);
}

// The inverse of RasterIndex: 23 with ncols 10 gives row 23 / 10 + 1 = 3, column 23 % 10 + 1 = 4.
Cell CellAt(long index, long ncols) {
  if (index == kNoCell)
    return {};
  return {static_cast<std::int32_t>(index / ncols + 1),
          static_cast<std::int32_t>(index % ncols + 1)};
}

// Per unit the smallest raster index of a held cell and the rank holding it.
std::vector<IndexAndRank> FirstCellsOverAllProcesses(std::span<const Cell> firstOwnCells,
                                                     long ncols, int rank, MPI_Comm comm) {
  // Each process enters its own first index and its rank; the reduction keeps the smallest index
  // and, on a tie, the smaller rank.
  std::vector<IndexAndRank> first(firstOwnCells.size());
  for (std::size_t u = 0; u < first.size(); ++u)
    first[u] = {RasterIndex(firstOwnCells[u], ncols), rank};
  // Collective: every process must pass a list of the same length, and all receive the same
  // result.
  MPI_Allreduce(MPI_IN_PLACE, first.data(), static_cast<int>(first.size()), MPI_LONG_INT,
                MPI_MINLOC, comm);
  return first;
}

// The units each process needs from this one, whose masters it owns: every
// process sends the numbers of the units it needs to each master's owner.
std::vector<std::vector<std::int64_t>>
UnitsNeededFromMe(const std::vector<std::vector<std::int64_t>> &neededFrom, MPI_Comm comm) {
  const int processes = static_cast<int>(neededFrom.size());
  std::vector<int> sendCounts(static_cast<std::size_t>(processes));
  std::vector<int> sendStarts(static_cast<std::size_t>(processes));
  std::vector<std::int64_t> outgoing;
  // The per-process lists are laid end to end, their starts serving as displacements for the
  // all-to-all.
  for (int q = 0; q < processes; ++q) {
    const auto &units = neededFrom[static_cast<std::size_t>(q)];
    sendStarts[static_cast<std::size_t>(q)] = static_cast<int>(outgoing.size());
    sendCounts[static_cast<std::size_t>(q)] = static_cast<int>(units.size());
    outgoing.insert(outgoing.end(), units.begin(), units.end());
  }
  std::vector<int> receiveCounts(static_cast<std::size_t>(processes));
  // Counts go first, so each process can size its receive buffer and displacements before the unit
  // numbers move.
  MPI_Alltoall(sendCounts.data(), 1, MPI_INT, receiveCounts.data(), 1, MPI_INT, comm);
  std::vector<int> receiveStarts(static_cast<std::size_t>(processes));
  // Receive starts are the running sums of the counts: counts 2, 0, 3 give starts 0, 2, 2 and a
  // total of 5.
  int total = 0;
  for (int q = 0; q < processes; ++q) {
    receiveStarts[static_cast<std::size_t>(q)] = total;
    total += receiveCounts[static_cast<std::size_t>(q)];
  }
  std::vector<std::int64_t> incoming(static_cast<std::size_t>(total));
  MPI_Alltoallv(outgoing.data(), sendCounts.data(), sendStarts.data(), MPI_INT64_T, incoming.data(),
                receiveCounts.data(), receiveStarts.data(), MPI_INT64_T, comm);
  // The received unit numbers are split back by sending process, keeping the order each sender
  // listed them in.
  std::vector<std::vector<std::int64_t>> neededBy(static_cast<std::size_t>(processes));
  for (int q = 0; q < processes; ++q) {
    const auto start = incoming.begin() + receiveStarts[static_cast<std::size_t>(q)];
    neededBy[static_cast<std::size_t>(q)].assign(
        start, start + receiveCounts[static_cast<std::size_t>(q)]);
  }
  return neededBy;
}

} // namespace

UnitMasterPlan PlanUnitMasters(std::span<const Cell> firstOwnCells, long ncols,
                               const Communicator &comm) {
  const int rank = comm.Rank();
  const int processes = comm.Size();
  const std::vector<IndexAndRank> first =
      FirstCellsOverAllProcesses(firstOwnCells, ncols, rank, comm.Handle());

  UnitMasterPlan plan;
  plan.masters.resize(first.size());
  plan.routes.source.resize(first.size());
  std::vector<std::vector<std::int64_t>> neededFrom(static_cast<std::size_t>(processes));
  std::vector<std::vector<Cell>> standIns(static_cast<std::size_t>(processes));
  for (std::size_t u = 0; u < first.size(); ++u) {
    // Every process learns every unit's master, including units it holds no cell of.
    plan.masters[u] = CellAt(first[u].index, ncols);
    const Cell own = firstOwnCells[u];
    // A unit this process does not hold takes part in no route.
    if (own.row == 0)
      continue;
    plan.routes.source[u] = own;
    if (first[u].rank != rank) {
      neededFrom[static_cast<std::size_t>(first[u].rank)].push_back(static_cast<std::int64_t>(u));
      standIns[static_cast<std::size_t>(first[u].rank)].push_back(own);
    }
  }
  const std::vector<std::vector<std::int64_t>> neededBy =
      UnitsNeededFromMe(neededFrom, comm.Handle());
  // Per peer at most one receive and one send: receives from the master owners this process needs,
  // sends to the processes that asked for units whose masters it owns.
  for (int q = 0; q < processes; ++q) {
    const auto peer = static_cast<std::size_t>(q);
    if (!standIns[peer].empty())
      plan.routes.receives.push_back({q, std::move(standIns[peer])});
    if (neededBy[peer].empty())
      continue;
    UnitMasterRoutes::Message message{q, {}};
    message.cells.reserve(neededBy[peer].size());
    for (const std::int64_t unit : neededBy[peer])
      message.cells.push_back(plan.masters[static_cast<std::size_t>(unit)]);
    plan.routes.sends.push_back(std::move(message));
  }
  return plan;
}

} // namespace tavro
