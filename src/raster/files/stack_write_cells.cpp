// The share of the cells of a binary stack file that each process writes.
#include "raster/files/stack_write_cells.h"

#include "kernel/grid.h"

#include <mpi.h>

#include <cstddef>

namespace tavro {

namespace {

// Owner rank of the cell, or -1.
int OwnerOf(const Grid &owners, int row, int column, int processCount) {
  // A row the grid does not hold, or a column past its last, counts as having no owner rather than
  // being read.
  if (!owners.HasRow(row) || owners.LastColumn() < column)
    return -1;
  const double owner = owners[row][column];
  // Only values from 0 up to below processCount name an owner, and a fractional value is cut
  // toward zero by the cast; every other value, negative included, gives -1.
  return owner >= 0.0 && owner < processCount ? static_cast<int>(owner) : -1;
}

void Append(std::vector<CellSpan> &spans, std::int64_t cell) {
  // Extends the last span when the cell follows it directly, so that runs of cells become one
  // span: {5, 3} covers cells 5 to 7, and cell 8 makes it {5, 4}, while cell 10 starts {10, 1}.
  if (!spans.empty() && spans.back().first + spans.back().count == cell)
    ++spans.back().count;
  else
    spans.push_back({cell, 1});
}

} // namespace

std::vector<std::vector<CellSpan>> StackWriteSpans(const Grid &owners, int ncols, int nrows,
                                                   int processCount) {
  std::vector<std::vector<CellSpan>> spans(static_cast<std::size_t>(processCount));
  // Widened before multiplying so that a large raster's cell count cannot overflow int.
  const std::int64_t cells = static_cast<std::int64_t>(ncols) * nrows;
  if (cells <= 0 || processCount <= 0)
    return spans;
  // The cells before the first owned one go with it.
  int writer = 0;
  bool found = false;
  // The first pass only finds the owner of the first owned cell in file order; when no cell is
  // owned, writer stays 0 and rank 0 gets the whole raster.
  for (int r = 1; r <= nrows && !found; ++r)
    for (int c = 1; c <= ncols && !found; ++c) {
      const int owner = OwnerOf(owners, r, c, processCount);
      if (owner >= 0) {
        writer = owner;
        found = true;
      }
    }
  std::int64_t cell = 0;
  // The second pass walks the cells in row-major order, so cell equals (r - 1) * ncols + c - 1,
  // and gives each unowned cell to the last owner seen.
  for (int r = 1; r <= nrows; ++r)
    for (int c = 1; c <= ncols; ++c, ++cell) {
      const int owner = OwnerOf(owners, r, c, processCount);
      if (owner >= 0)
        writer = owner;
      // Example for one row with owners -1, 1, -1, 0: the first pass sets writer 1, and rank 1
      // gets {0, 3} and rank 0 gets {3, 1}.
      Append(spans[static_cast<std::size_t>(writer)], cell);
    }
  return spans;
}

std::vector<CellSpan> DistributeStackWriteSpans(const Grid *owners, int ncols, int nrows, int rank,
                                                int processCount, const Communicator &comm) {
  // Two numbers per span, sent as one block per rank.
  std::vector<std::int64_t> flat;
  // Counts and displacements are filled on rank 0 alone; as the root-only arguments of the
  // scatters, their zeros on the other ranks go unread.
  std::vector<int> counts(static_cast<std::size_t>(processCount), 0);
  std::vector<int> displacements(static_cast<std::size_t>(processCount), 0);
  if (rank == 0) {
    // Without owners rank 0 holds every cell and writes them all.
    const std::int64_t cells = static_cast<std::int64_t>(ncols) * nrows;
    // Without owners only the first of the per-rank lists exists, so the counts of every other
    // rank stay 0; with no cells there are no lists at all and every count is 0.
    const auto all = owners != nullptr ? StackWriteSpans(*owners, ncols, nrows, processCount)
                     : cells > 0       ? std::vector<std::vector<CellSpan>>{{{0, cells}}}
                                       : std::vector<std::vector<CellSpan>>{};
    for (std::size_t p = 0; p < all.size(); ++p) {
      displacements[p] = static_cast<int>(flat.size());
      // Both the count and the displacement are measured in int64 elements, two for each span.
      counts[p] = static_cast<int>(2 * all[p].size());
      for (const CellSpan &span : all[p]) {
        flat.push_back(span.first);
        flat.push_back(span.count);
      }
    }
  }
  int own = 0;
  // Each rank first learns how many elements it gets, so that it can size its receive buffer
  // before the variable-length scatter.
  MPI_Scatter(counts.data(), 1, MPI_INT, &own, 1, MPI_INT, 0, comm.Handle());
  std::vector<std::int64_t> received(static_cast<std::size_t>(own));
  MPI_Scatterv(flat.data(), counts.data(), displacements.data(), MPI_INT64_T, received.data(), own,
               MPI_INT64_T, 0, comm.Handle());
  std::vector<CellSpan> spans;
  // The received elements are read back in pairs of first and count, the order in which rank 0
  // packed them.
  for (std::size_t i = 0; i + 1 < received.size(); i += 2)
    spans.push_back({received[i], received[i + 1]});
  return spans;
}

} // namespace tavro
