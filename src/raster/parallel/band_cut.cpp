// The cut of the strips from the processes' bands of rows; see band_cut.h.
#include "raster/parallel/band_cut.h"

#include <mpi.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

#include "kernel/grid.h"
#include "raster/parallel/row_cut.h"
#include "raster/parallel/work_cut.h"

namespace tavro {
namespace {

// Every message of a pass along the bands: they pass in a fixed order
// between fixed pairs, which MPI delivers in the order sent.
constexpr int kPassTag = 0;

// The rows of band: a contiguous band holding every column; none otherwise.
StripRows HeldBand(const Grid *band, long ncols) {
  if (band == nullptr || !band->Allocated() || band->LastColumn() < ncols)
    return {1, 0};
  for (long r = band->FirstRow(); r <= band->LastRow(); ++r)
    if (!band->HasRow(r))
      return {1, 0};
  return {band->FirstRow(), band->LastRow()};
}

bool Holds(StripRows rows, long row) { return row >= rows.first && row <= rows.last; }

// What passes from band to band: counters and running sums.
struct PassState {
  std::vector<std::int64_t> integers;
  std::vector<double> reals;
};

// Hands `state` along the segments, from the top or from the bottom: the
// counter of each segment receives it from the counter of the segment
// before, applies `step` to its own segment and sends it on. Every process
// ends with the state after the last segment.
void PassAlongSegments(const ZoneBands &bands, bool fromTop, PassState &state,
                       const std::function<void(const ZoneBands::Segment &)> &step,
                       const Communicator &comm) {
  const int me = comm.Rank();
  const auto count = bands.segments.size();
  auto segment = [&](std::size_t i) -> const ZoneBands::Segment & {
    return bands.segments[fromTop ? i : count - 1 - i];
  };
  const auto integers = static_cast<int>(state.integers.size());
  const auto reals = static_cast<int>(state.reals.size());
  for (std::size_t i = 0; i < count; ++i) {
    const int counter = segment(i).counter;
    if (counter != me)
      continue;
    if (i > 0) {
      const int from = segment(i - 1).counter;
      MPI_Recv(state.integers.data(), integers, MPI_INT64_T, from, kPassTag, comm.Handle(),
               MPI_STATUS_IGNORE);
      MPI_Recv(state.reals.data(), reals, MPI_DOUBLE, from, kPassTag, comm.Handle(),
               MPI_STATUS_IGNORE);
    }
    step(segment(i));
    if (i + 1 < count) {
      const int to = segment(i + 1).counter;
      MPI_Send(state.integers.data(), integers, MPI_INT64_T, to, kPassTag, comm.Handle());
      MPI_Send(state.reals.data(), reals, MPI_DOUBLE, to, kPassTag, comm.Handle());
    }
  }
  if (count == 0)
    return;
  const int last = segment(count - 1).counter;
  MPI_Bcast(state.integers.data(), integers, MPI_INT64_T, last, comm.Handle());
  MPI_Bcast(state.reals.data(), reals, MPI_DOUBLE, last, comm.Handle());
}

// The work of the valid cells of a segment in walk order.
std::vector<double> SegmentWork(const Grid *zone, const Grid *work, const RasterShape &shape,
                                const ZoneBands::Segment &segment) {
  return WorkInWalkOrder(*zone, *work, shape, segment.rows);
}

// The work of all valid cells summed in walk order, on every process.
double WalkWorkTotal(const Grid *zone, const Grid *work, const ZoneBands &bands,
                     const RasterShape &shape, const Communicator &comm) {
  PassState state{{}, {0.0}};
  PassAlongSegments(
      bands, true, state,
      [&](const ZoneBands::Segment &segment) {
        for (const double value : SegmentWork(zone, work, shape, segment))
          state.reals[0] += value;
      },
      comm);
  return state.reals[0];
}

} // namespace

ZoneBands ShareZoneBands(const Grid *band, const RasterShape &shape, const Communicator &comm) {
  const StripRows own = HeldBand(band, shape.ncols);
  const std::array<long, 2> mine{own.first, own.last};
  const int processes = comm.Size();
  std::vector<long> all(mine.size() * static_cast<std::size_t>(processes));
  MPI_Allgather(mine.data(), static_cast<int>(mine.size()), MPI_LONG, all.data(),
                static_cast<int>(mine.size()), MPI_LONG, comm.Handle());
  ZoneBands bands;
  bands.counter.assign(static_cast<std::size_t>(shape.nrows) + 1, -1);
  // The lowest rank holding a row counts it: lower ranks overwrite.
  for (int p = processes; p-- > 0;) {
    const long first = std::max(all[2 * static_cast<std::size_t>(p)], 1L);
    const long last = std::min(all[2 * static_cast<std::size_t>(p) + 1], shape.nrows);
    for (long r = first; r <= last; ++r)
      bands.counter[static_cast<std::size_t>(r)] = p;
  }
  for (long r = 1; r <= shape.nrows; ++r) {
    const int counter = bands.counter[static_cast<std::size_t>(r)];
    if (counter < 0 && bands.firstUnheldRow == 0)
      bands.firstUnheldRow = r;
    if (bands.segments.empty() || bands.segments.back().counter != counter)
      bands.segments.push_back({{r, r}, counter});
    else
      bands.segments.back().rows.last = r;
  }
  return bands;
}

std::vector<std::int64_t> ReducedRowCells(const Grid *band, const ZoneBands &bands,
                                          const RasterShape &shape, const Communicator &comm) {
  std::vector<std::int64_t> cells(static_cast<std::size_t>(shape.nrows) + 1, 0);
  const int me = comm.Rank();
  for (const ZoneBands::Segment &segment : bands.segments) {
    if (segment.counter != me)
      continue;
    const std::vector<std::int64_t> counted = RowCellCounts(*band, shape, segment.rows);
    for (long r = segment.rows.first; r <= segment.rows.last; ++r)
      cells[static_cast<std::size_t>(r)] = counted[static_cast<std::size_t>(r)];
  }
  MPI_Allreduce(MPI_IN_PLACE, cells.data(), static_cast<int>(cells.size()), MPI_INT64_T, MPI_SUM,
                comm.Handle());
  return cells;
}

CellCountTargets BandWorkCellCounts(const Grid *zone, const Grid *work, const ZoneBands &bands,
                                    const RasterShape &shape,
                                    std::span<const std::int64_t> rowCells,
                                    std::span<const double> weights, const Communicator &comm) {
  const std::vector<std::int64_t> rowStarts = RowWalkStarts(rowCells);
  const std::int64_t cells = rowStarts.back();
  CellCountTargets result = TargetCellCounts(cells, weights);
  const double total = WalkWorkTotal(zone, work, bands, shape, comm);
  if (!result.error.empty() || !(total > 0.0) || !std::isfinite(total))
    return result;
  // The shares are taken from the bottom of the walk: the pass starts there.
  WorkScan scan(cells, total, weights);
  PassState state{scan.PackedCounts(), {scan.Taken()}};
  PassAlongSegments(
      bands, false, state,
      [&](const ZoneBands::Segment &segment) {
        scan.Unpack(state.integers, state.reals[0]);
        scan.Scan(SegmentWork(zone, work, shape, segment),
                  rowStarts[static_cast<std::size_t>(segment.rows.first)]);
        state = {scan.PackedCounts(), {scan.Taken()}};
      },
      comm);
  scan.Unpack(state.integers, state.reals[0]);
  return scan.Finish();
}

std::vector<double> BandWorkOfProcesses(const Grid *zone, const Grid *work, const ZoneBands &bands,
                                        const RasterShape &shape,
                                        std::span<const std::int64_t> rowCells,
                                        const MpiCellCounts &targets, const Communicator &comm) {
  const std::vector<std::int64_t> rowStarts = RowWalkStarts(rowCells);
  const std::vector<std::int64_t> rankStarts = RankWalkStarts(targets);
  PassState state{{}, std::vector<double>(targets.size(), 0.0)};
  PassAlongSegments(
      bands, true, state,
      [&](const ZoneBands::Segment &segment) {
        std::int64_t cell = rowStarts[static_cast<std::size_t>(segment.rows.first)];
        auto owner = static_cast<long>(targets.size()) - 1;
        for (const double value : SegmentWork(zone, work, shape, segment)) {
          while (owner > 0 && rankStarts[static_cast<std::size_t>(owner - 1)] <= cell)
            --owner;
          state.reals[static_cast<std::size_t>(owner)] += value;
          ++cell;
        }
      },
      comm);
  return state.reals;
}

void ShareRowOwners(const Grid *zone, const ZoneBands &bands, const RasterShape &shape,
                    std::span<const std::int64_t> rowCells, const MpiCellCounts &targets,
                    StripRows held, Grid &regions, const Communicator &comm) {
  const int me = comm.Rank();
  const int processes = comm.Size();
  const std::array<long, 2> mine{held.first, held.last};
  std::vector<long> all(mine.size() * static_cast<std::size_t>(processes));
  MPI_Allgather(mine.data(), static_cast<int>(mine.size()), MPI_LONG, all.data(),
                static_cast<int>(mine.size()), MPI_LONG, comm.Handle());
  auto heldBy = [&](int p) {
    return StripRows{all[2 * static_cast<std::size_t>(p)],
                     all[2 * static_cast<std::size_t>(p) + 1]};
  };
  const std::vector<std::int64_t> rowStarts = RowWalkStarts(rowCells);
  const std::vector<std::int64_t> rankStarts = RankWalkStarts(targets);
  const auto ncols = static_cast<int>(shape.ncols);
  std::vector<double> owners(static_cast<std::size_t>(shape.ncols) + 1, kNoOwner);
  // Row after row in the same order everywhere: each row's counter sends it
  // to the processes holding it, who wait for it before the next row, so
  // that one row's buffer serves and no pair waits on each other.
  for (long r = 1; r <= shape.nrows; ++r) {
    const int counter = bands.counter[static_cast<std::size_t>(r)];
    const int tag = static_cast<int>(r);
    if (counter == me) {
      MarkRowOwners(*zone, shape, r, rowStarts[static_cast<std::size_t>(r)], rankStarts, owners);
      for (int q = 0; q < processes; ++q)
        if (q != me && Holds(heldBy(q), r))
          MPI_Send(owners.data() + 1, ncols, MPI_DOUBLE, q, tag, comm.Handle());
    } else if (Holds(held, r)) {
      MPI_Recv(owners.data() + 1, ncols, MPI_DOUBLE, counter, tag, comm.Handle(),
               MPI_STATUS_IGNORE);
    }
    if (Holds(held, r))
      for (long c = 1; c <= shape.ncols; ++c)
        regions[r][c] = owners[static_cast<std::size_t>(c)];
  }
}

} // namespace tavro
