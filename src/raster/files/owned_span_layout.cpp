// Each process's share of a per-cell file, from the runs of owned cells.
#include "raster/files/owned_span_layout.h"

#include "kernel/grid.h"

#include <mpi.h>

#include <algorithm>
#include <array>
#include <limits>

namespace tavro {

// Previous and Next give -1 when this rank is not in fileOrder, or at the start or end of it.
int OwnedSpanLayout::Previous() const {
  const auto at = std::find(fileOrder.begin(), fileOrder.end(), rank);
  return at == fileOrder.end() || at == fileOrder.begin() ? -1 : *(at - 1);
}

int OwnedSpanLayout::Next() const {
  const auto at = std::find(fileOrder.begin(), fileOrder.end(), rank);
  return at == fileOrder.end() || at + 1 == fileOrder.end() ? -1 : *(at + 1);
}

// The owners grid holds rank numbers as doubles. Rows below 1, rows it does not hold, and rows
// narrower than ncols are skipped. A cell's index is 0-based and row-major: with 10 columns, row 3
// column 4 is 23.
OwnedRun FindOwnedRun(const Grid &owners, int firstRow, int lastRow, int ncols, int rank) {
  const double own = static_cast<double>(rank);
  // First, last and count are the same whichever thread scans which rows.
  long long first = std::numeric_limits<long long>::max();
  long long last = -1;
  long long count = 0;
#pragma omp parallel for schedule(static) reduction(min : first) reduction(max : last)            \
    reduction(+ : count)
  for (int r = std::max(firstRow, 1); r <= lastRow; ++r) {
    if (!owners.HasRow(r) || owners.LastColumn() < ncols)
      continue;
    const auto row = owners[r];
    for (int c = 1; c <= ncols; ++c) {
      if (row[c] != own)
        continue;
      const long long cell = static_cast<long long>(r - 1) * ncols + (c - 1);
      first = std::min(first, cell);
      last = std::max(last, cell);
      ++count;
    }
  }
  OwnedRun run;
  // With no owned cell the run keeps first -1, last -1, count 0.
  if (count > 0)
    run = {first, last, count};
  return run;
}

OwnedSpanLayout LayoutFromRuns(const std::vector<OwnedRun> &runs, const std::vector<bool> &known,
                               long long cells, int rank) {
  OwnedSpanLayout layout;
  layout.rank = rank;
  layout.spans.assign(runs.size(), CellSpan{});
  // Any process that is not known, no cells, or no runs gives a layout that is not usable, with
  // every span of count 0.
  if (cells <= 0 || runs.empty() || std::find(known.begin(), known.end(), false) != known.end())
    return layout;
  std::vector<int> order;
  for (std::size_t p = 0; p < runs.size(); ++p)
    if (runs[p].count > 0)
      order.push_back(static_cast<int>(p));
  // Ranks that own cells, sorted by their first owned cell, give the file order.
  std::sort(order.begin(), order.end(), [&](int a, int b) {
    return runs[static_cast<std::size_t>(a)].first < runs[static_cast<std::size_t>(b)].first;
  });
  // When no process owns a cell, rank 0 takes the whole file.
  if (order.empty()) {
    layout.spans[0] = {0, cells};
    layout.fileOrder = {0};
    layout.usable = true;
    return layout;
  }
  // The first span begins at 0, and each one runs up to the next run's first cell, the last up to
  // cells. With 100 cells, rank 0 owning 10..39 and rank 1 owning 50..89, the spans are rank 0 {0,
  // 50} and rank 1 {50, 50}.
  for (std::size_t i = 0; i < order.size(); ++i) {
    const OwnedRun &run = runs[static_cast<std::size_t>(order[i])];
    const bool last = i + 1 == order.size();
    const long long next = last ? cells : runs[static_cast<std::size_t>(order[i + 1])].first;
    // Another process's cell inside this run: the runs interleave.
    if (!last && run.last >= next)
      return layout;
    const long long begin = i == 0 ? 0 : run.first;
    layout.spans[static_cast<std::size_t>(order[i])] = {begin, next - begin};
  }
  layout.fileOrder = std::move(order);
  layout.usable = true;
  return layout;
}

OwnedSpanLayout ShareOwnedSpanLayout(const Grid *owners, int firstRow, int lastRow, int ncols,
                                     int nrows, int rank, int processCount, bool ready,
                                     const Communicator &comm) {
  // Null owners give an empty run and a readiness of 0, which makes the layout unusable on every
  // process.
  const OwnedRun own =
      owners != nullptr ? FindOwnedRun(*owners, firstRow, lastRow, ncols, rank) : OwnedRun{};
  // first, last, count, and whether the process can write its cells.
  const std::array<long long, 4> mine{own.first, own.last, own.count,
                                      owners != nullptr && ready ? 1 : 0};
  std::vector<long long> all(4 * static_cast<std::size_t>(processCount));
  // Collective over comm: each process adds four values, and all receive the same table, so every
  // process works out the same layout.
  MPI_Allgather(mine.data(), 4, MPI_LONG_LONG, all.data(), 4, MPI_LONG_LONG, comm.Handle());
  std::vector<OwnedRun> runs(static_cast<std::size_t>(processCount));
  std::vector<bool> known(static_cast<std::size_t>(processCount));
  for (std::size_t p = 0; p < runs.size(); ++p) {
    runs[p] = {all[4 * p], all[4 * p + 1], all[4 * p + 2]};
    known[p] = all[4 * p + 3] != 0;
  }
  // The cell count is formed in long long so that ncols * nrows cannot overflow int.
  return LayoutFromRuns(runs, known, static_cast<long long>(ncols) * nrows, rank);
}

} // namespace tavro
